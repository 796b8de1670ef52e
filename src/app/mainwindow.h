// The main window: the commands in the left column, the ticket grid on the
// right. The run itself (its state, the commands, the REST container, the exit
// status) is a TSession the window holds and lends the seams of a window to.
// Each command handler runs through RunCommand, the one place where an error
// that escapes a command is caught, traced and shown; the program goes on.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/session.h"
#include "appcore/ticketgrid.h"

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class TSvgImage;

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // pProgramFile: the executable's file name without its folder (names the
    // data files). pArguments: the command-line arguments after the program,
    // --profile NAME left out. pStartTime: local start time of the program
    // (names the run log). pProfile: the profile whose data folder is used
    // ("" for none); the title shows it.
    // FormCreate runs here: the trace is emptied and the configuration read.
    TfrmMain(const std::string& pProgramFile, const QStringList& pArguments, TDateTime pStartTime,
             QWidget* pParent = nullptr, const std::string& pProfile = {});
    // FormDestroy runs here: lists freed, trace log saved, trace closed.
    ~TfrmMain() override;

    // The run this window shows: its state, commands, REST container and
    // exit status.
    TSession& Session() { return *FSession; }

    // Runs one command: traces pName's entry and exit, keeps the command
    // buttons disabled while it waits for the network (so that none starts
    // inside another; behind a modal dialog, which blocks them anyway, they
    // look as usual), and
    // when an error escapes, traces it with SendDebugError and shows it with
    // ShowError. A command run inside another one passes its error on to the
    // outer one instead.
    void RunCommand(std::string_view pName, const std::function<void()>& pBody);
    bool CommandRunning() const { return FCommandDepth > 0; }

    // Where the errors that escape a command go instead of the message box
    // (tests, the unattended run). An empty handler restores the default.
    using TErrorHandler = std::function<void(const std::string& pMessage)>;
    void SetErrorHandler(TErrorHandler pHandler) { FErrorHandler = std::move(pHandler); }

    // Opens a file with the desktop's default application (the report in the
    // browser). Tests replace it so that nothing is started.
    using TOpenDocumentFunction = std::function<void(const QString& pPath)>;
    static void SetOpenDocumentFunction(TOpenDocumentFunction pFunction);
    // Asks where to save the workbook ("" when cancelled). Tests replace it.
    using TSaveFileNameFunction = std::function<QString()>;
    void SetSaveFileNameFunction(TSaveFileNameFunction pFunction);

public slots:
    void bbtVarnelItsmApiClick();
    void bbtGET_Organization_ListClick();
    void bbtStatusAndPropertiesClick();
    void bbtGetTicketsClick();
    void bbtSaveGridClick();
    void bbtTextsClick();
    void bbtFilterClick();
    void bbtGenerateMailClick();
    void bbtSmtpServerClick();
    void bbtSendMailClick();
    void bbtAboutClick();
    void mnuLibrairiesClick();
    void TimerTimer();
    // Another copy of the program was started: restore, raise and activate.
    void BringToFront();

protected:
    // Shows what escaped a command: the installed handler, else a message box
    // in an interactive session. With no one to answer a box (unattended run,
    // no display) the trace alone carries the message.
    virtual void ShowError(const std::string& pMessage);
    void showEvent(QShowEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    // A modal dialog opened or closed over this window (see SetCommandsEnabled).
    bool event(QEvent* pEvent) override;

private:
    // The buttons of the left column from top to bottom, bbtAbout last but
    // one and bbtClose last.
    std::vector<QPushButton*> Buttons() const;
    // Shows pStatus on the status line (a failure with its icon and colour).
    void ShowStatus(const tyCommandStatus& pStatus);
    // What the grid is drawn in: its cells, its header, and a padding of 5
    // pixels on each side of a text.
    tyGridFonts GridFonts() const;

    void FormCreate();
    void FormShow();
    // The local files that could not be used at start, once, in one message:
    // the application's standard error message when a report text is among
    // them, else the status line.
    void ShowStartFailures();
    void FormDestroy();
    void CreateControls();
    QWidget* CreateCommandColumn();
    void CreateGrid(QBoxLayout& pPlace);
    QWidget* CreateStatusRow(QWidget* pParent);
    void ConnectCommandSeams();
    void SetCommandsEnabled(bool pEnabled);
    void UpdateGridHeader();
    QFont GridHeaderFont() const;
    void SetColumnWidths(const std::vector<int>& pWidths);
    static TOpenDocumentFunction& OpenDocumentFunction();
    static void OpenDocument(const QString& pPath);
    QString SaveFileName();

    // ---- controls, under the names the rest of the program knows them by
    // (their object names too)
    QPushButton* bbtVarnelItsmApi = nullptr;
    QPushButton* bbtGET_Organization_List = nullptr;
    QPushButton* bbtStatusAndProperties = nullptr;
    QPushButton* bbtGetTickets = nullptr;
    QPushButton* bbtSaveGrid = nullptr;
    QPushButton* bbtTexts = nullptr;
    QPushButton* bbtFilter = nullptr;
    QPushButton* bbtGenerateMail = nullptr;
    QPushButton* bbtSmtpServer = nullptr;
    QPushButton* bbtSendMail = nullptr;
    QPushButton* bbtAbout = nullptr;
    QPushButton* bbtClose = nullptr;
    QMenu* pmAbout = nullptr;
    QAction* mnuLibrairies = nullptr;
    TSvgImage* imgBigBrother = nullptr;
    TSvgImage* imgBigBrotherRed = nullptr;
    QTableView* asgTickets = nullptr;
    // The status line under the grid: what the last command did. Clicking it
    // opens the trace log.
    QLabel* lblStatus = nullptr;
    QLabel* imgStatus = nullptr; // the warning icon beside a failure

    // A child of this window: it goes with it, after FormDestroy.
    TSession* FSession = nullptr;
    TTicketGridModel* FGridModel = nullptr;
    std::unique_ptr<TTicketGridFeed> FGridFeed;
    QBoxLayout* FGridPlace = nullptr; // the grid's panel
    TErrorHandler FErrorHandler;
    TSaveFileNameFunction FSaveFileName;
    int FCommandDepth = 0;
    bool FFailureShown = false; // the running command showed a failure on the status line
    bool FShown = false;
    bool FBlockedByModal = false;
    QPointer<QWidget> FFocusBeforeOff;
};
