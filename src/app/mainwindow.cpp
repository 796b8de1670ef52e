#include "app/mainwindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <stdexcept>

#include "app/svgimage.h"
#include "appcore/unattendedrun.h"
#include "common/trace.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/apidialog.h"
#include "dialogs/applicationtitle.h"
#include "dialogs/chooseorgadialog.h"
#include "dialogs/filtersdialog.h"
#include "dialogs/htmltextsdialog.h"
#include "dialogs/librariesdialog.h"
#include "dialogs/loadingwindow.h"
#include "dialogs/smtpdialog.h"
#include "dialogs/statusprioritiesdialog.h"
#include "resources/glyphs.h"

namespace {

constexpr int cClientWidth = 784;
constexpr int cClientHeight = 561;
constexpr int cColumnWidth = 193;
constexpr int cRowHeight = 41;
constexpr int cRowMargin = 4;
constexpr int cButtonHeight = 33;
constexpr int cColumnPadding = 5;
constexpr int cStatusHeight = 22;
constexpr int cStatusIconSize = 16;

// A tooltip with markup in it would be drawn as markup: the status text goes
// as rich text made from plain text, which also wraps a long one.
QString StatusToolTipHtml(const QString& pText)
{
    return Qt::convertFromPlainText(QString::fromStdString(StatusToolTip(pText.toStdString())),
                                    Qt::WhiteSpaceNormal);
}

// Grid look: white fixed cells, light grid lines, blue-grey selection, bold header.
const char* const cGridStyle = R"(
QTableView#asgTickets {
    background: #FFFFFF;
    gridline-color: #D4D4D4;
    border: 1px solid #ABABAB;
    selection-background-color: #A5B9D1;
    selection-color: #000000;
}
QTableView#asgTickets QHeaderView::section {
    background: #FFFFFF;
    color: #3B3B3B;
    font-weight: bold;
    font-size: 11px;
    border: none;
    border-right: 1px solid #ABABAB;
    border-bottom: 1px solid #ABABAB;
    padding: 0px 5px;
}
)";

QPushButton* NewButton(QWidget* pParent, const char* pName, const char* pCaption,
                       const char* pGlyph)
{
    auto* lButton = new QPushButton(QString::fromUtf8(pCaption), pParent);
    lButton->setObjectName(QString::fromLatin1(pName));
    lButton->setIcon(GlyphIcon(QString::fromLatin1(pGlyph)));
    lButton->setIconSize(QSize(cGlyphSize24, cGlyphSize24));
    lButton->setFixedHeight(cButtonHeight);
    return lButton;
}

// One row of the left column: 41 pixels high, buttons inside a 4-pixel margin.
QHBoxLayout* NewRow(QWidget* pParent, QVBoxLayout* pColumn, const char* pName)
{
    auto* lRow = new QWidget(pParent);
    lRow->setObjectName(QString::fromLatin1(pName));
    lRow->setFixedHeight(cRowHeight);
    auto* lLayout = new QHBoxLayout(lRow);
    lLayout->setContentsMargins(cRowMargin, cRowMargin, cRowMargin, cRowMargin);
    lLayout->setSpacing(cRowMargin);
    pColumn->addWidget(lRow);
    return lLayout;
}

} // namespace

TfrmMain::TfrmMain(const std::string& pProgramFile, const QStringList& pArguments,
                   TDateTime pStartTime, QWidget* pParent, const std::string& pProfile)
    : QMainWindow(pParent)
{
    std::vector<std::string> lArguments;
    for (const QString& lArgument : pArguments)
        lArguments.push_back(lArgument.toStdString());
    // The key of the stored secrets is derived while the controls are made.
    FSession = new TSession(pProgramFile, std::move(lArguments), pStartTime, this, pProfile);
    CreateControls();
    // Several profiles may have a window open at once: each title tells which.
    if (!pProfile.empty())
        setWindowTitle(windowTitle() + QStringLiteral(" (profile ") +
                       QString::fromStdString(pProfile) + QLatin1Char(')'));
    ConnectCommandSeams();
    // The grid comes last: making it waits for the font database, which a
    // thread fills meanwhile (TFontWarmUp), and the configuration is read in
    // that time. What FormCreate may show its errors on is there already.
    FormCreate();
    CreateGrid(*FGridPlace);
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

// ---------------------------------------------------------------- controls

void TfrmMain::CreateControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Varnel ITSM tickets follow-up"));
    // The application's icon, so every window of it (dialogs included) shows
    // it in its title bar and the task switcher.
    QGuiApplication::setWindowIcon(ApplicationIcon());
    setWindowIcon(QGuiApplication::windowIcon());
    // "Segoe UI" where it is installed, the system's font family otherwise.
    QFont lFont = font();
    lFont.setFamilies({QStringLiteral("Segoe UI"), lFont.family()});
    lFont.setPointSize(9);
    setFont(lFont);

    auto* lClient = new QWidget(this);
    lClient->setObjectName(QStringLiteral("pnlClient"));
    auto* lLayout = new QHBoxLayout(lClient);
    lLayout->setContentsMargins(0, 0, 0, 0);
    lLayout->setSpacing(0);
    lLayout->addWidget(CreateCommandColumn());
    // The grid (made by CreateGrid, at the top) with the status line under
    // it; the command column keeps the whole height of the window.
    auto* lRight = new QWidget(lClient);
    lRight->setObjectName(QStringLiteral("pnlGrid"));
    FGridPlace = new QVBoxLayout(lRight);
    FGridPlace->setContentsMargins(0, 0, 0, 0);
    FGridPlace->setSpacing(0);
    FGridPlace->addWidget(CreateStatusRow(lRight));
    lLayout->addWidget(lRight, 1);
    setCentralWidget(lClient);

    connect(&FSession->StartTimer(), &QTimer::timeout, this, &TfrmMain::TimerTimer);

    resize(cClientWidth, cClientHeight);
    if (const QScreen* lScreen = screen()) {
        const QRect lArea = lScreen->availableGeometry();
        move(lArea.center() - QPoint(cClientWidth / 2, cClientHeight / 2));
    }
}

QWidget* TfrmMain::CreateCommandColumn()
{
    auto* lColumn = new QWidget(this);
    lColumn->setObjectName(QStringLiteral("pnlCommands"));
    lColumn->setFixedWidth(cColumnWidth);
    lColumn->setAutoFillBackground(true);
    QPalette lPalette = lColumn->palette();
    lPalette.setColor(QPalette::Window, lPalette.color(QPalette::Dark)); // button shadow
    lColumn->setPalette(lPalette);
    auto* lLayout = new QVBoxLayout(lColumn);
    lLayout->setContentsMargins(0, 0, 0, 0);
    lLayout->setSpacing(0);

    bbtVarnelItsmApi = NewButton(lColumn, "bbtVarnelItsmApi", "Varnel ITSM API", "internet");
    NewRow(lColumn, lLayout, "pnlRow1")->addWidget(bbtVarnelItsmApi);
    bbtGET_Organization_List = NewButton(lColumn, "bbtGET_Organization_List",
                                         "Organizations && Teams", "building-factory-2-filled");
    NewRow(lColumn, lLayout, "pnlRow2")->addWidget(bbtGET_Organization_List);
    bbtStatusAndProperties =
        NewButton(lColumn, "bbtStatusAndProperties", "Status && Priorities", "colors-filled");
    NewRow(lColumn, lLayout, "pnlRow3")->addWidget(bbtStatusAndProperties);

    bbtGetTickets = NewButton(lColumn, "bbtGetTickets", "Get tickets", "ticket-filled");
    bbtSaveGrid = NewButton(lColumn, "bbtSaveGrid", "", "save-filled-ms-excel");
    bbtSaveGrid->setFixedWidth(cButtonHeight); // square, beside "Get tickets"
    QHBoxLayout* lRow4 = NewRow(lColumn, lLayout, "pnlRow4");
    lRow4->addWidget(bbtGetTickets, 1);
    lRow4->addWidget(bbtSaveGrid);

    bbtTexts = NewButton(lColumn, "bbtTexts", "Texts", "document-write");
    bbtFilter = NewButton(lColumn, "bbtFilter", "Filters", "filter-filled");
    QHBoxLayout* lRow5 = NewRow(lColumn, lLayout, "pnlRow5");
    lRow5->addWidget(bbtTexts, 1);
    lRow5->addWidget(bbtFilter, 1);

    bbtGenerateMail = NewButton(lColumn, "bbtGenerateMail", "Generate Mail", "mail-edit-filled");
    NewRow(lColumn, lLayout, "pnlRow6")->addWidget(bbtGenerateMail);
    bbtSmtpServer =
        NewButton(lColumn, "bbtSmtpServer", "SMPT Server", "computer-server-mail-filled");
    NewRow(lColumn, lLayout, "pnlRow7")->addWidget(bbtSmtpServer);
    bbtSendMail = NewButton(lColumn, "bbtSendMail", "Send Mail", "send-mail-back-filled");
    NewRow(lColumn, lLayout, "pnlRow8")->addWidget(bbtSendMail);

    // The two pictures share one place; the unattended run swaps them.
    auto* lPicture = new QWidget(lColumn);
    lPicture->setObjectName(QStringLiteral("pnlPicture"));
    auto* lStack = new QGridLayout(lPicture);
    lStack->setContentsMargins(cRowMargin, cRowMargin, cRowMargin, cRowMargin);
    imgBigBrother = new TSvgImage(PictureBigBrotherPath(), lPicture);
    imgBigBrother->setObjectName(QStringLiteral("imgBigBrother"));
    imgBigBrotherRed = new TSvgImage(PictureBigBrotherRedPath(), lPicture);
    imgBigBrotherRed->setObjectName(QStringLiteral("imgBigBrotherRed"));
    imgBigBrotherRed->setVisible(false);
    lStack->addWidget(imgBigBrother, 0, 0);
    lStack->addWidget(imgBigBrotherRed, 0, 0);
    lLayout->addWidget(lPicture, 1);

    bbtAbout = NewButton(lColumn, "bbtAbout", "", "button-info");
    bbtAbout->setFixedWidth(cButtonHeight);
    bbtClose = NewButton(lColumn, "bbtClose", "&Close", "exit");
    QHBoxLayout* lBottom = NewRow(lColumn, lLayout, "pnlBottom");
    lBottom->addWidget(bbtAbout);
    lBottom->addWidget(bbtClose, 1);

    pmAbout = new QMenu(this);
    pmAbout->setObjectName(QStringLiteral("pmAbout"));
    mnuLibrairies = pmAbout->addAction(QStringLiteral("Librairies"));
    mnuLibrairies->setObjectName(QStringLiteral("mnuLibrairies"));
    bbtAbout->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bbtAbout, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pPos) { pmAbout->popup(bbtAbout->mapToGlobal(pPos)); });

    connect(bbtVarnelItsmApi, &QPushButton::clicked, this, &TfrmMain::bbtVarnelItsmApiClick);
    connect(bbtGET_Organization_List, &QPushButton::clicked, this,
            &TfrmMain::bbtGET_Organization_ListClick);
    connect(bbtStatusAndProperties, &QPushButton::clicked, this,
            &TfrmMain::bbtStatusAndPropertiesClick);
    connect(bbtGetTickets, &QPushButton::clicked, this, &TfrmMain::bbtGetTicketsClick);
    connect(bbtSaveGrid, &QPushButton::clicked, this, &TfrmMain::bbtSaveGridClick);
    connect(bbtTexts, &QPushButton::clicked, this, &TfrmMain::bbtTextsClick);
    connect(bbtFilter, &QPushButton::clicked, this, &TfrmMain::bbtFilterClick);
    connect(bbtGenerateMail, &QPushButton::clicked, this, &TfrmMain::bbtGenerateMailClick);
    connect(bbtSmtpServer, &QPushButton::clicked, this, &TfrmMain::bbtSmtpServerClick);
    connect(bbtSendMail, &QPushButton::clicked, this, &TfrmMain::bbtSendMailClick);
    connect(bbtAbout, &QPushButton::clicked, this, &TfrmMain::bbtAboutClick);
    connect(mnuLibrairies, &QAction::triggered, this, &TfrmMain::mnuLibrairiesClick);
    connect(bbtClose, &QPushButton::clicked, this, &QWidget::close);
    return lColumn;
}

void TfrmMain::CreateGrid(QBoxLayout& pPlace)
{
    FGridModel = new TTicketGridModel(this);
    FGridFeed = std::make_unique<TTicketGridFeed>(*FGridModel);
    asgTickets = new QTableView(this);
    pPlace.insertWidget(0, asgTickets, 1);
    asgTickets->setObjectName(QStringLiteral("asgTickets"));
    asgTickets->setModel(FGridModel);
    asgTickets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    asgTickets->setSortingEnabled(false);
    asgTickets->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab and Shift+Tab move on to the next field, as everywhere else; the
    // arrows move within the grid.
    asgTickets->setTabKeyNavigation(false);
    asgTickets->setWordWrap(false);
    asgTickets->verticalHeader()->setVisible(false);
    asgTickets->verticalHeader()->setDefaultSectionSize(22);
    asgTickets->horizontalHeader()->setFixedHeight(22);
    asgTickets->horizontalHeader()->setHighlightSections(false);
    asgTickets->horizontalHeader()->setSectionsClickable(false);
    asgTickets->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    asgTickets->setStyleSheet(QString::fromLatin1(cGridStyle));
    connect(FGridModel, &QAbstractItemModel::modelReset, this, &TfrmMain::UpdateGridHeader);
    // New tickets are read from their first row and column.
    connect(FGridModel, &QAbstractItemModel::modelReset, this, [this] {
        asgTickets->scrollToTop();
        asgTickets->horizontalScrollBar()->setValue(0);
    });
    UpdateGridHeader();
}

QWidget* TfrmMain::CreateStatusRow(QWidget* pParent)
{
    auto* lRow = new QWidget(pParent);
    lRow->setObjectName(QStringLiteral("pnlStatus"));
    lRow->setFixedHeight(cStatusHeight);
    auto* lLayout = new QHBoxLayout(lRow);
    lLayout->setContentsMargins(cRowMargin, 0, cRowMargin, 0);
    lLayout->setSpacing(cRowMargin);
    imgStatus = new QLabel(lRow);
    imgStatus->setObjectName(QStringLiteral("imgStatus"));
    imgStatus->setPixmap(style()
                             ->standardIcon(QStyle::SP_MessageBoxWarning)
                             .pixmap(cStatusIconSize, cStatusIconSize));
    imgStatus->setVisible(false);
    lblStatus = new QLabel(lRow);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // Names from the service are shown as they are, never read as markup.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setCursor(Qt::PointingHandCursor);
    lblStatus->setToolTip(StatusToolTipHtml({}));
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus->installEventFilter(this);
    imgStatus->installEventFilter(this);
    lLayout->addWidget(imgStatus);
    lLayout->addWidget(lblStatus, 1);
    return lRow;
}

void TfrmMain::ShowStatus(const tyCommandStatus& pStatus)
{
    // The one place the status line is set: a cause quoted from a peer may hold a secret.
    const QString lText = QString::fromStdString(RedactSecrets(pStatus.Text));
    lblStatus->setText(lText);
    // The line cuts a long text at the window's width; the tooltip holds it whole.
    lblStatus->setToolTip(StatusToolTipHtml(lText));
    lblStatus->setStyleSheet(pStatus.Failure ? QStringLiteral("color: #A4262C;") : QString());
    imgStatus->setVisible(pStatus.Failure);
    FFailureShown = FFailureShown || pStatus.Failure;
}

bool TfrmMain::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if ((pWatched == lblStatus || pWatched == imgStatus) &&
        pEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
        OpenDocument(QString::fromStdString(FSession->dmMain().Folder().TraceLogPath()));
        return true;
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

void TfrmMain::ConnectCommandSeams()
{
    tyCommandSeams& lSeams = FSession->Commands().Seams();
    lSeams.NewProgress = [] { return std::make_unique<TLoadingProgress>(); };
    lSeams.OpenDocument = [](const std::string& pPath) {
        OpenDocument(QString::fromStdString(pPath));
    };
    lSeams.SaveFileName = [this] { return SaveFileName().toStdString(); };
    lSeams.PrepareTickets = [this](const tyRestTickets& pTickets, std::size_t pFirst) {
        FGridFeed->Prepare(pTickets, pFirst, GridFonts());
    };
    lSeams.TicketPageWork = [this] { return FGridFeed->PageWork(GridFonts()); };
    lSeams.ShowTickets = [this](const tyRestTickets& pTickets) {
        SetColumnWidths(FGridFeed->Show(pTickets, GridFonts()));
    };
    lSeams.ShowStatus = [this](const tyCommandStatus& pStatus) { ShowStatus(pStatus); };
    lSeams.Confirm = [this](const std::string& pQuestion) {
        // "No" is the default: a stray Enter sends nothing.
        QMessageBox lBox(QMessageBox::Question, ::ApplicationTitle(),
                         QString::fromStdString(pQuestion), QMessageBox::Yes | QMessageBox::No,
                         this);
        lBox.setObjectName(QStringLiteral("Confirm"));
        lBox.setDefaultButton(QMessageBox::No);
        return lBox.exec() == QMessageBox::Yes;
    };
    lSeams.ShowRunningPicture = [this] {
        imgBigBrother->hide();
        imgBigBrotherRed->show();
    };
    lSeams.EditVarnelItsmConfig = [this](tyVarnelITSM& pICI) {
        return SetVarnelItsmConfig(pICI, this);
    };
    lSeams.ChooseOrga = [this](const tyRestOrganizations& pOrganizations,
                               tyRestOrganizations& pSelectedOrganizations,
                               const tyRestTeams& pTeams, tyRestTeams& pSelectedTeams,
                               const tyRestOrganizationsTeamss& pOrganizationsTeams) {
        return ::ChooseOrga(pOrganizations, pSelectedOrganizations, pTeams, pSelectedTeams,
                            pOrganizationsTeams, this);
    };
    lSeams.EditStatusAndPriorities = [this](tyRestObjects& pStatus, tyRestObjects& pPriorities,
                                            const std::string& pFichINI) {
        return ::EditStatusAndPriorities(pStatus, pPriorities, pFichINI, this);
    };
    lSeams.EditFilters = [this](int& pNbMinutes, int& pNbDays, TStringList& pStatusToIgnore,
                                tyWorkingTime& pWorkingTime) {
        return ::EditFilters(pNbMinutes, pNbDays, pStatusToIgnore, this, &pWorkingTime);
    };
    lSeams.EditHtmlTexts = [this](tyHtmlTexts& pTexts) { return ::EditHtmlTexts(pTexts, this); };
    lSeams.ConfigureSMTPserver = [this](tySMTPserver& pSmtp) {
        return ::ConfigureSMTPserver(pSmtp, this);
    };
}

void TfrmMain::UpdateGridHeader()
{
    asgTickets->horizontalHeader()->setVisible(FGridModel->HeaderRowFixed());
}

QFont TfrmMain::GridHeaderFont() const
{
    QFont lHeaderFont = asgTickets->font();
    lHeaderFont.setBold(true);
    lHeaderFont.setPixelSize(11);
    return lHeaderFont;
}

tyGridFonts TfrmMain::GridFonts() const
{
    return {asgTickets->font(), GridHeaderFont(), cColumnPadding};
}

void TfrmMain::SetColumnWidths(const std::vector<int>& pWidths)
{
    for (int lColumn = 0; lColumn < static_cast<int>(pWidths.size()); ++lColumn)
        asgTickets->setColumnWidth(lColumn, pWidths[static_cast<std::size_t>(lColumn)]);
}

std::vector<QPushButton*> TfrmMain::Buttons() const
{
    return {bbtVarnelItsmApi,
            bbtGET_Organization_List,
            bbtStatusAndProperties,
            bbtGetTickets,
            bbtSaveGrid,
            bbtTexts,
            bbtFilter,
            bbtGenerateMail,
            bbtSmtpServer,
            bbtSendMail,
            bbtAbout,
            bbtClose};
}

void TfrmMain::SetCommandsEnabled(bool pEnabled)
{
    // While a command runs, the window takes input only when the command
    // waits for the network and lets events through: the commands are off
    // then. A modal dialog of the command blocks the window by itself, and
    // greyed commands behind it would only make the window look dead.
    const bool lEnabled = pEnabled || FBlockedByModal;
    if (!lEnabled && !FFocusBeforeOff)
        FFocusBeforeOff = focusWidget();
    // The close button stays usable: closing is how a run ends.
    for (QPushButton* lButton : Buttons())
        if (lButton != bbtClose)
            lButton->setEnabled(lEnabled);
    mnuLibrairies->setEnabled(lEnabled);
    // Disabling the focused button moved the focus on: give it back.
    if (lEnabled && FFocusBeforeOff) {
        if (FFocusBeforeOff != focusWidget())
            FFocusBeforeOff->setFocus();
        FFocusBeforeOff = nullptr;
    }
}

bool TfrmMain::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::WindowBlocked || pEvent->type() == QEvent::WindowUnblocked) {
        FBlockedByModal = pEvent->type() == QEvent::WindowBlocked;
        SetCommandsEnabled(FCommandDepth == 0);
    }
    return QMainWindow::event(pEvent);
}

// ---------------------------------------------------------------- error path

void TfrmMain::RunCommand(std::string_view pName, const std::function<void()>& pBody)
{
    const bool lOuter = FCommandDepth == 0;
    ++FCommandDepth;
    if (lOuter) {
        SetCommandsEnabled(false);
        FFailureShown = false;
    }
    // Restores the depth and the buttons on every way out, the rethrow included.
    struct TLeave {
        TfrmMain& Form;
        bool Outer;
        ~TLeave()
        {
            --Form.FCommandDepth;
            if (Outer)
                Form.SetCommandsEnabled(true);
        }
    };
    std::string lError;
    {
        const TLeave lLeave{*this, lOuter};
        try {
            const TTraceMethod lTrace(pName);
            pBody();
            return;
        } catch (const std::exception& pError) {
            if (!lOuter)
                throw;
            lError = pError.what();
        } catch (...) {
            if (!lOuter)
                throw;
            lError = "Unknown error";
        }
    }
    SendDebugError(lError);
    // The command's own words about its failure stay; else the error's.
    if (!FFailureShown)
        ShowStatus({lError, true});
    ShowError(lError);
}

void TfrmMain::ShowError(const std::string& pMessage)
{
    if (FErrorHandler) {
        FErrorHandler(pMessage);
        return;
    }
    // A box nobody can see or answer would stop the program for ever.
    const QString lPlatform = QGuiApplication::platformName();
    if (FSession->dmMain().FAutomatic || lPlatform == QLatin1String("offscreen") ||
        lPlatform == QLatin1String("minimal"))
        return;
    QMessageBox::critical(this, ::ApplicationTitle(), QString::fromStdString(pMessage));
}

// ---------------------------------------------------------------- window events

void TfrmMain::FormCreate()
{
    SendDebugClear(); // the trace holds this run's messages only
    // An error here (a report text that cannot be read) is shown like a
    // command's, and the window still opens with what could be read.
    RunCommand("TfrmMain.FormCreate", [this] { FSession->FormCreate(); });
}

void TfrmMain::showEvent(QShowEvent* pEvent)
{
    QMainWindow::showEvent(pEvent);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    TRACE_METHOD("TfrmMain.FormShow");
    if (!FSession->ArmUnattendedRun())
        // Once the window is on the screen, so that it owns what is shown.
        QTimer::singleShot(0, this, &TfrmMain::ShowStartFailures);
}

void TfrmMain::ShowStartFailures()
{
    // An unattended run writes them to its run log instead.
    const TdmMain& lState = FSession->dmMain();
    if (lState.FAutomatic)
        return;
    const std::vector<std::string> lLines = lState.StartFailureLines();
    if (lLines.empty())
        return;
    // One message for all of them, never one box after the other.
    const bool lMessage = lState.StartFailuresWantMessage();
    std::string lText;
    for (const std::string& lLine : lLines)
        lText += (lText.empty() ? "" : lMessage ? "\n" : "; ") + lLine;
    if (lMessage)
        ShowError(lText);
    else
        ShowStatus({lText, true});
}

void TfrmMain::FormDestroy()
{
    FSession->FormDestroy();
}

void TfrmMain::BringToFront()
{
    TRACE_METHOD("TfrmMain.BringToFront");
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmMain::TimerTimer()
{
    RunCommand("TfrmMain.TimerTimer", [this] {
        FSession->RunUnattended();
        bbtClose->click();
    });
}

// ---------------------------------------------------------------- commands

void TfrmMain::bbtVarnelItsmApiClick()
{
    RunCommand("TfrmMain.bbtVarnelItsmApiClick", [this] { FSession->Commands().VarnelItsmApi(); });
}

void TfrmMain::bbtGET_Organization_ListClick()
{
    RunCommand("TfrmMain.bbtGET_Organization_ListClick",
               [this] { FSession->Commands().OrganizationsAndTeams(); });
}

void TfrmMain::bbtStatusAndPropertiesClick()
{
    RunCommand("TfrmMain.bbtStatusAndPropertiesClick",
               [this] { FSession->Commands().StatusAndPriorities(); });
}

void TfrmMain::bbtGetTicketsClick()
{
    RunCommand("TfrmMain.bbtGetTicketsClick", [this] { FSession->Commands().GetTickets(); });
}

void TfrmMain::bbtSaveGridClick()
{
    RunCommand("TfrmMain.bbtSaveGridClick", [this] {
        std::vector<int> lWidths;
        for (int lColumn = 0; lColumn < FGridModel->GridColumnCount(); ++lColumn)
            lWidths.push_back(asgTickets->columnWidth(lColumn));
        FSession->Commands().SaveGrid(*FGridModel, lWidths);
    });
}

void TfrmMain::bbtTextsClick()
{
    RunCommand("TfrmMain.bbtTextsClick", [this] { FSession->Commands().Texts(); });
}

void TfrmMain::bbtFilterClick()
{
    RunCommand("TfrmMain.bbtFilterClick", [this] { FSession->Commands().Filters(); });
}

void TfrmMain::bbtGenerateMailClick()
{
    RunCommand("TfrmMain.bbtGenerateMailClick", [this] { FSession->Commands().GenerateMail(); });
}

void TfrmMain::bbtSmtpServerClick()
{
    RunCommand("TfrmMain.bbtSmtpServerClick", [this] { FSession->Commands().SmtpServer(); });
}

void TfrmMain::bbtSendMailClick()
{
    RunCommand("TfrmMain.bbtSendMailClick", [this] { FSession->Commands().SendMail(); });
}

void TfrmMain::bbtAboutClick()
{
    RunCommand("TfrmMain.bbtAboutClick", [] { ShowAboutBox(); });
}

void TfrmMain::mnuLibrairiesClick()
{
    RunCommand("TfrmMain.mnuLibrairiesClick", [] { ShowLibrairies(); });
}

// ---------------------------------------------------------------- seams

TfrmMain::TOpenDocumentFunction& TfrmMain::OpenDocumentFunction()
{
    static TOpenDocumentFunction lFunction;
    return lFunction;
}

void TfrmMain::SetOpenDocumentFunction(TOpenDocumentFunction pFunction)
{
    OpenDocumentFunction() = std::move(pFunction);
}

void TfrmMain::OpenDocument(const QString& pPath)
{
    if (OpenDocumentFunction()) {
        OpenDocumentFunction()(pPath);
        return;
    }
    // Opened by the desktop's default application for the file type (the
    // browser for a report); never through a shell.
    QDesktopServices::openUrl(QUrl::fromLocalFile(pPath));
}

void TfrmMain::SetSaveFileNameFunction(TSaveFileNameFunction pFunction)
{
    FSaveFileName = std::move(pFunction);
}

QString TfrmMain::SaveFileName()
{
    if (FSaveFileName)
        return FSaveFileName();
    QFileDialog lDialog(this);
    lDialog.setObjectName(QStringLiteral("SaveDialog"));
    lDialog.setAcceptMode(QFileDialog::AcceptSave);
    lDialog.setNameFilter(QStringLiteral("Excel file (*.xlsx)"));
    lDialog.setDefaultSuffix(QStringLiteral("xlsx"));
    // The file is replaced without a question, as the command promises.
    lDialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (lDialog.exec() != QDialog::Accepted || lDialog.selectedFiles().isEmpty())
        return {};
    return lDialog.selectedFiles().constFirst();
}
