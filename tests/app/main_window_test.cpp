// The main window built for real under the offscreen platform: its commands,
// pictures and grid, the timer armed by the command line, and the one error
// path every command runs through.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/mainwindow.h"
#include "app/svgimage.h"
#include "appcore/session.h"
#include "common/datetime.h"
#include "common/filereading.h"
#include "common/trace.h"
#include "config/scrambling.h"
#include "dialogs/apidialog.h"
#include "dialogs/dialogtestutil.h"
#include "dialogs/loadingwindow.h"
#include "followup/ticketgridmodel.h"
#include "report/htmltextfiles.h"
#include "rest/restclient.h"
#include "rest/serviceclient.h"
#include "rest/ticketpagework.h"
#include "support/namedchild.h"
#include "support/simrestart.h"
#include "support/smtpsink.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

// Every window of these tests lives in a data folder of its own.
class MainWindowTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so FTemp, FRest and FErrors start
    // fresh. SetUp runs after these members exist and before the test body creates a window, so
    // the environment, the canned service and the document opener are in place when the window's
    // constructor runs.
    void SetUp() override
    {
        // The window takes its data folder from this variable, so it must be set before NewWindow.
        // Two windows created one after the other in the same test share the folder, which lets a
        // second start find what the first one saved.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(FTemp.File("config")));
        // The about box's update check fails at once on a closed loopback port.
        qputenv("PEL_UPDATE_URL", "https://127.0.0.1:1/");
        // A service that refuses every request: the commands stop without a token.
        FRest.SetTransport([](const tyRestExchange&, TRESTResponse& pResponse) {
            // The same refusal answers whatever request goes through FRest, without any network. A
            // test that needs a working service passes a TdmRest of its own to SetRest after
            // NewWindow.
            pResponse.FStatusCode = 401;
            pResponse.FStatusText = "Unauthorized";
            pResponse.FContent = R"({"error":"invalid_grant"})";
        });
        // A click on the status line opens a document; the empty function keeps that from starting
        // a real program. A test that wants to see the path installs a recording function over
        // this one.
        TfrmMain::SetOpenDocumentFunction([](const QString&) {});
    }
    // The environment and the opener belong to the whole process, not to the fixture, so what is
    // left here would reach the next test. The windows are locals of the test bodies and are
    // already destroyed when this runs.
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("PEL_UPDATE_URL");
        TfrmMain::SetOpenDocumentFunction({});
    }

    // Builds a window and then attaches it to the fixture. The constructor already runs
    // FormCreate, so what fails in there is met before the error handler exists and does not land
    // in FErrors; such failures are checked through the trace and FStartFailures instead.
    std::unique_ptr<TfrmMain> NewWindow(const QStringList& pArguments = {},
                                        const std::string& pProfile = {})
    {
        auto lWindow = std::make_unique<TfrmMain>("pelVarnelITSM_Tickets", pArguments, Now(),
                                                  nullptr, pProfile);
        lWindow->SetErrorHandler(
            [this](const std::string& pMessage) { FErrors.push_back(pMessage); });
        // The session gets only the address, so the TdmRest must outlive the window. FRest does,
        // as a member of the fixture; tests with a TdmRest of their own declare it before the
        // window, so that it is destroyed after it.
        lWindow->Session().SetRest(&FRest);
        // Returns at once with an empty name, as Qt's file dialog does when it is cancelled, so
        // pressing "bbtSaveGrid" neither waits for a user nor names a file.
        lWindow->SetSaveFileNameFunction([] { return QString(); });
        return lWindow;
    }

    TTempDir FTemp;
    TdmRest FRest;
    std::vector<std::string> FErrors;
};

// The text Qt draws for a caption: "&&" is one "&", a single "&" marks the
// mnemonic and is not drawn.
QString ShownText(const QString& pCaption)
{
    // An ampersand with a character after it is skipped and that character is copied, whatever it
    // is: "Status && Priorities" gives "Status & Priorities", and "&Close" gives "Close". A lone
    // ampersand at the very end has nothing after it and is copied itself.
    QString lShown;
    for (qsizetype i = 0; i < pCaption.size(); ++i) {
        if (pCaption[i] == QLatin1Char('&') && i + 1 < pCaption.size())
            ++i;
        lShown += pCaption[i];
    }
    return lShown;
}

// Whether the icon draws anything at 24 pixels.
bool DrawsSomething(const QIcon& pIcon)
{
    // One pixel with some opacity is enough. An icon without a picture gives a null image of
    // height 0, so the loops do not run and the answer is false.
    const QImage lImage = pIcon.pixmap(QSize(24, 24)).toImage();
    for (int y = 0; y < lImage.height(); ++y)
        for (int x = 0; x < lImage.width(); ++x)
            if (qAlpha(lImage.pixel(x, y)) > 0)
                return true;
    return false;
}

// The model behind the window's grid, the one the retrieval fills.
TTicketGridModel* GridModel(const TfrmMain& pWindow)
{
    // qobject_cast gives null for a missing model as well as for a model of another class. Both
    // throw, so callers use the pointer without a check, and the exception fails the test that
    // asked.
    auto* lModel =
        qobject_cast<TTicketGridModel*>(Named<QTableView>(&pWindow, "asgTickets")->model());
    if (!lModel)
        throw std::logic_error("the grid shows no ticket model");
    return lModel;
}

// Every cell of the window's grid, row by row, then its column widths.
std::vector<QString> GridCellsAndWidths(const TfrmMain& pWindow)
{
    // One flat list lets two grids be compared with a single ==, contents and layout together. The
    // header row is part of it: a grid of one ticket has 2 rows, so with n columns the list holds
    // 2 * n texts followed by n widths.
    std::vector<QString> lCells;
    const TTicketGridModel& lModel = *GridModel(pWindow);
    for (int lRow = 0; lRow < lModel.GridRowCount(); ++lRow)
        for (int lColumn = 0; lColumn < lModel.GridColumnCount(); ++lColumn)
            lCells.push_back(lModel.CellText(lRow, lColumn));
    for (int lColumn = 0; lColumn < lModel.GridColumnCount(); ++lColumn)
        lCells.push_back(
            QString::number(Named<QTableView>(&pWindow, "asgTickets")->columnWidth(lColumn)));
    return lCells;
}

// The buttons of the left column from top to bottom, bbtAbout last but one
// and bbtClose last.
std::vector<QPushButton*> Buttons(const TfrmMain& pWindow)
{
    // Named throws when a name is not found, so the list is complete whenever it is returned. The
    // tests go through it to check that the commands are switched off and on together; a new
    // button has to be added here to be covered by them.
    std::vector<QPushButton*> lButtons;
    for (const char* lName :
         {"bbtVarnelItsmApi", "bbtGET_Organization_List", "bbtStatusAndProperties", "bbtGetTickets",
          "bbtSaveGrid", "bbtTexts", "bbtFilter", "bbtGenerateMail", "bbtSmtpServer", "bbtSendMail",
          "bbtAbout", "bbtClose"})
        lButtons.push_back(Named<QPushButton>(&pWindow, lName));
    return lButtons;
}

// mapTo needs pWindow to be an ancestor of pWidget. The result is relative to the window whatever
// panels lie between, so positions of widgets in different panels can be compared.
QPoint TopLeftIn(const QWidget* pWidget, const QWidget* pWindow)
{
    return pWidget->mapTo(pWindow, QPoint(0, 0));
}

std::vector<std::string> TraceSince(size_t pFirst)
{
    const std::vector<std::string> lAll = TraceTexts();
    return {lAll.begin() + static_cast<std::ptrdiff_t>(std::min(pFirst, lAll.size())), lAll.end()};
}

bool Contains(const std::vector<std::string>& pLines, const std::string& pText)
{
    // Looks for a part of a line, so the indentation that the trace puts before nested entries
    // does not matter. No lines at all gives false.
    return std::any_of(pLines.begin(), pLines.end(),
                       [&](const std::string& p) { return p.find(pText) != std::string::npos; });
}

} // namespace

// ---------------------------------------------------------------- commands

// Every control is reachable under the name the rest of the program knows
// it by, once, with its kind; the unattended run's timer is the session's.
TEST_F(MainWindowTest, ControlsCarryTheirOwnNamesOnce)
{
    auto lWindow = NewWindow();
    EXPECT_EQ(lWindow->objectName(), QStringLiteral("frmMain"));
    // Searching for QObject rather than for the expected class also counts a widget, action or
    // layout of another kind that carries the same name, which a typed search would miss.
    const auto Count = [&](const char* pName) {
        return lWindow->findChildren<QObject*>(QString::fromLatin1(pName)).size();
    };
    for (const QPushButton* lButton : Buttons(*lWindow))
        EXPECT_EQ(Count(lButton->objectName().toLatin1().constData()), 1)
            << lButton->objectName().toStdString();
    EXPECT_EQ(Buttons(*lWindow).size(), 12u);
    struct tyControl {
        const char* Name;
        std::function<bool(QObject*)> OfItsKind;
    };
    const tyControl cControls[] = {
        {"asgTickets", [](QObject* p) { return qobject_cast<QTableView*>(p) != nullptr; }},
        {"lblStatus", [](QObject* p) { return qobject_cast<QLabel*>(p) != nullptr; }},
        {"imgStatus", [](QObject* p) { return qobject_cast<QLabel*>(p) != nullptr; }},
        {"imgBigBrother", [](QObject* p) { return dynamic_cast<TSvgImage*>(p) != nullptr; }},
        {"imgBigBrotherRed", [](QObject* p) { return dynamic_cast<TSvgImage*>(p) != nullptr; }},
        {"pmAbout", [](QObject* p) { return qobject_cast<QMenu*>(p) != nullptr; }},
        {"mnuLibrairies", [](QObject* p) { return qobject_cast<QAction*>(p) != nullptr; }},
        {"Timer", [](QObject* p) { return qobject_cast<QTimer*>(p) != nullptr; }},
    };
    for (const tyControl& lControl : cControls) {
        const QList<QObject*> lFound =
            lWindow->findChildren<QObject*>(QString::fromLatin1(lControl.Name));
        // The assertion has to come before front(), which needs a list that is not empty. More
        // than one find fails too, even if the first has the right kind.
        ASSERT_EQ(lFound.size(), 1) << lControl.Name;
        EXPECT_TRUE(lControl.OfItsKind(lFound.front())) << lControl.Name;
    }
    // Comparing addresses shows that the window has no second timer: the child found by name and
    // the one the session starts are the same object. The line below it fixes that Named throws on
    // an unknown name, on which the other tests rely when they use its result unchecked.
    EXPECT_EQ(Named<QTimer>(lWindow.get(), "Timer"), &lWindow->Session().StartTimer());
    EXPECT_THROW(Named<QPushButton>(lWindow.get(), "bbtNoSuchButton"), std::logic_error);
}

TEST_F(MainWindowTest, CommandsInTheirOrderWithCaptionsAndGlyphs)
{
    struct tyCommand {
        const char* Name;
        QString Caption; // as set, "&&" for one "&"
        QString Shown;
        int Row; // 41-pixel row of the left column, 9 = bottom row
    };
    // The order of the entries matters: the loop compares a button only with the entry before it,
    // so two commands that share a row, as in rows 4, 5 and 9, must stand next to each other, the
    // left one first.
    const tyCommand cCommands[] = {
        {"bbtVarnelItsmApi", QStringLiteral("Varnel ITSM API"), QStringLiteral("Varnel ITSM API"),
         1},
        {"bbtGET_Organization_List", QStringLiteral("Organizations && Teams"),
         QStringLiteral("Organizations & Teams"), 2},
        {"bbtStatusAndProperties", QStringLiteral("Status && Priorities"),
         QStringLiteral("Status & Priorities"), 3},
        {"bbtGetTickets", QStringLiteral("Get tickets"), QStringLiteral("Get tickets"), 4},
        {"bbtSaveGrid", QString(), QString(), 4},
        {"bbtTexts", QStringLiteral("Texts"), QStringLiteral("Texts"), 5},
        {"bbtFilter", QStringLiteral("Filters"), QStringLiteral("Filters"), 5},
        {"bbtGenerateMail", QStringLiteral("Generate Mail"), QStringLiteral("Generate Mail"), 6},
        {"bbtSmtpServer", QStringLiteral("SMPT Server"), QStringLiteral("SMPT Server"), 7},
        {"bbtSendMail", QStringLiteral("Send Mail"), QStringLiteral("Send Mail"), 8},
        {"bbtAbout", QString(), QString(), 9},
        {"bbtClose", QStringLiteral("&Close"), QStringLiteral("Close"), 9},
    };
    auto lWindow = NewWindow();
    lWindow->show();
    // Geometry is read only once the window is really up, because the layouts give the buttons
    // their final places when the window is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    EXPECT_EQ(lWindow->windowTitle(), QStringLiteral("Varnel ITSM tickets follow-up"));
    EXPECT_EQ(lWindow->size(), QSize(784, 561));
    EXPECT_EQ(lWindow->font().pointSize(), 9);
    EXPECT_EQ(lWindow->font().families().value(0), QStringLiteral("Segoe UI"));

    const QWidget* lColumn = lWindow->findChild<QWidget*>(QStringLiteral("pnlCommands"));
    ASSERT_NE(lColumn, nullptr);
    EXPECT_EQ(lColumn->width(), 193);
    EXPECT_EQ(lColumn->palette().color(QPalette::Window), lColumn->palette().color(QPalette::Dark));

    const QPushButton* lPrevious = nullptr;
    int lPreviousRow = 0;
    for (const auto& lCommand : cCommands) {
        auto* lButton = lWindow->findChild<QPushButton*>(QString::fromLatin1(lCommand.Name));
        ASSERT_NE(lButton, nullptr) << lCommand.Name;
        EXPECT_EQ(lButton->text(), lCommand.Caption) << lCommand.Name;
        EXPECT_EQ(ShownText(lButton->text()), lCommand.Shown) << lCommand.Name;
        EXPECT_TRUE(DrawsSomething(lButton->icon())) << lCommand.Name;
        EXPECT_EQ(lButton->iconSize(), QSize(24, 24)) << lCommand.Name;
        EXPECT_EQ(lButton->height(), 33) << lCommand.Name;
        const QPoint lAt = TopLeftIn(lButton, lWindow.get());
        EXPECT_GE(lAt.x(), 4) << lCommand.Name;
        EXPECT_LE(lAt.x() + lButton->width(), 193 - 4) << lCommand.Name;
        // Rows 1 to 8 hang from the top, row 9 from the bottom edge. Row 4 begins at 3 * 41 = 123,
        // so its buttons stand at 127; the bottom row begins at 561 - 41 = 520, its buttons at
        // 524. A height of 33 with 4 pixels above and below fills the 41 of a row.
        const int lRowTop = lCommand.Row <= 8 ? (lCommand.Row - 1) * 41 : 561 - 41;
        EXPECT_EQ(lAt.y(), lRowTop + 4) << lCommand.Name;
        // Buttons of one row may touch but not overlap: after one at x = 4 with a width of 33, the
        // next must have x > 36, so 37 is the first place allowed.
        if (lPrevious && lPreviousRow == lCommand.Row) {
            EXPECT_GT(lAt.x(), TopLeftIn(lPrevious, lWindow.get()).x() + lPrevious->width() - 1)
                << lCommand.Name << " right of " << lPrevious->objectName().toStdString();
        }
        lPrevious = lButton;
        lPreviousRow = lCommand.Row;
    }
    EXPECT_EQ(Named<QPushButton>(lWindow.get(), "bbtSaveGrid")->size(), QSize(33, 33));
    EXPECT_EQ(Named<QPushButton>(lWindow.get(), "bbtAbout")->size(), QSize(33, 33));
    // An odd number of pixels cannot be split into two equal widths, hence the tolerance of one.
    EXPECT_NEAR(Named<QPushButton>(lWindow.get(), "bbtTexts")->width(),
                Named<QPushButton>(lWindow.get(), "bbtFilter")->width(), 1)
        << "two halves";

    // "&&" gives no mnemonic; "&Close" gives Alt+C.
    EXPECT_TRUE(
        Named<QPushButton>(lWindow.get(), "bbtGET_Organization_List")->shortcut().isEmpty());
    EXPECT_EQ(Named<QPushButton>(lWindow.get(), "bbtClose")->shortcut(),
              QKeySequence(Qt::ALT | Qt::Key_C));

    EXPECT_EQ(Named<QMenu>(lWindow.get(), "pmAbout")->objectName(), QStringLiteral("pmAbout"));
    EXPECT_EQ(Named<QAction>(lWindow.get(), "mnuLibrairies")->objectName(),
              QStringLiteral("mnuLibrairies"));
    EXPECT_EQ(Named<QAction>(lWindow.get(), "mnuLibrairies")->text(), QStringLiteral("Librairies"));
    // The about button's right-click menu.
    emit Named<QPushButton>(lWindow.get(), "bbtAbout")->customContextMenuRequested(QPoint(5, 5));
    // The signal is emitted directly, so this covers the connection to the menu, not the mouse
    // event before it. The handler has to open the menu without waiting for a choice; otherwise
    // this line would be reached only after the menu had closed again.
    EXPECT_TRUE(Named<QMenu>(lWindow.get(), "pmAbout")->isVisible());
    Named<QMenu>(lWindow.get(), "pmAbout")->hide();

    // Centred on the screen.
    const QRect lScreen = lWindow->screen()->availableGeometry();
    // The Manhattan length adds the horizontal and vertical distances, so 25 pixels to the side
    // and 15 down still pass. The frame is measured, not just the inner area, and rounding and the
    // frame's borders fall within the tolerance.
    EXPECT_LE((lWindow->frameGeometry().center() - lScreen.center()).manhattanLength(), 40);
}

// Each command reaches its handler, which traces its entry and exit.
// Windows of several profiles may be open at once: the title tells which
// profile each one shows, and the window works on that profile's folder.
TEST_F(MainWindowTest, TitleNamesTheProfile)
{
    auto lWindow = NewWindow({}, "cust-a");
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    EXPECT_EQ(lWindow->windowTitle(),
              QStringLiteral("Varnel ITSM tickets follow-up (profile cust-a)"));
    EXPECT_EQ(lWindow->Session().dmMain().Folder().Path(),
              FTemp.File("config") + "/Pellor/pelVarnelITSM/profiles/cust-a/");
    // A profile name is not an argument of the run: with an empty argument list the window stays
    // interactive even though a profile is given.
    EXPECT_FALSE(lWindow->Session().UnattendedStart());
}

TEST_F(MainWindowTest, EveryCommandRunsItsTracedHandler)
{
    struct tyCase {
        const char* Handler;
        std::function<void(TfrmMain&)> Press;
    };
    const tyCase cCases[] = {
        {"bbtGET_Organization_ListClick",
         [](TfrmMain& p) { Named<QPushButton>(&p, "bbtGET_Organization_List")->click(); }},
        {"bbtStatusAndPropertiesClick",
         [](TfrmMain& p) { Named<QPushButton>(&p, "bbtStatusAndProperties")->click(); }},
        {"bbtGetTicketsClick",
         [](TfrmMain& p) { Named<QPushButton>(&p, "bbtGetTickets")->click(); }},
        {"bbtSaveGridClick", [](TfrmMain& p) { Named<QPushButton>(&p, "bbtSaveGrid")->click(); }},
        {"bbtTextsClick", [](TfrmMain& p) { Named<QPushButton>(&p, "bbtTexts")->click(); }},
        {"bbtFilterClick", [](TfrmMain& p) { Named<QPushButton>(&p, "bbtFilter")->click(); }},
        {"bbtGenerateMailClick",
         [](TfrmMain& p) { Named<QPushButton>(&p, "bbtGenerateMail")->click(); }},
        {"bbtSmtpServerClick",
         [](TfrmMain& p) { Named<QPushButton>(&p, "bbtSmtpServer")->click(); }},
        {"bbtSendMailClick", [](TfrmMain& p) { Named<QPushButton>(&p, "bbtSendMail")->click(); }},
        {"bbtAboutClick", [](TfrmMain& p) { Named<QPushButton>(&p, "bbtAbout")->click(); }},
        {"mnuLibrairiesClick", [](TfrmMain& p) { Named<QAction>(&p, "mnuLibrairies")->trigger(); }},
        {"bbtVarnelItsmApiClick",
         [](TfrmMain& p) {
             // The timer has to be queued before the click, because click() returns only when the
             // modal dialog has closed. The dialog's own event loop then runs the queued function,
             // which closes it.
             QTimer::singleShot(0, [] {
                 if (auto* lDialog = QApplication::activeModalWidget())
                     lDialog->close();
             });
             Named<QPushButton>(&p, "bbtVarnelItsmApi")->click();
         }},
    };
    auto lWindow = NewWindow();
    // Every dialog a command opens is closed again as soon as it shows.
    QTimer lCloser;
    // This timer fires inside the event loop of whichever modal dialog is open and closes the
    // topmost one, so boxes that follow each other go one after the other. With no dialog open a
    // tick does nothing.
    QObject::connect(&lCloser, &QTimer::timeout, [] {
        if (auto* lDialog = QApplication::activeModalWidget())
            lDialog->close();
    });
    lCloser.start(20);
    for (const auto& lCase : cCases) {
        // Both values are noted before the press: the size marks where this command's lines begin,
        // the depth gives the indentation they must have, four spaces for each level and none at
        // depth 0.
        const size_t lFirst = TraceTexts().size();
        const int lDepth = TraceDepth();
        lCase.Press(*lWindow);
        const auto lLines = TraceSince(lFirst);
        const std::string lName = std::string("TfrmMain.") + lCase.Handler;
        ASSERT_GE(lLines.size(), 2u) << lName;
        // The first and the last line written during the press must be the handler's own entry and
        // exit, so whatever else the command traces lies between them. The size check above keeps
        // front() and back() off an empty list.
        EXPECT_EQ(lLines.front(),
                  std::string(static_cast<size_t>(lDepth) * 4, ' ') + "Entering " + lName);
        EXPECT_EQ(lLines.back(),
                  std::string(static_cast<size_t>(lDepth) * 4, ' ') + "Exiting " + lName);
        // An entry without its exit would leave the depth one higher and shift the indentation of
        // the commands that follow, so the balance is checked after each one.
        EXPECT_EQ(TraceDepth(), lDepth);
    }
    // None of the handlers may let an error out, although the service refuses requests and the
    // dialogs are closed without an answer: a refusal or a cancelled dialog is an ordinary end of
    // a command.
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(MainWindowTest, CloseButtonClosesTheWindow)
{
    auto lWindow = NewWindow();
    lWindow->show();
    ASSERT_TRUE(lWindow->isVisible());
    // A real mouse event is sent rather than click(). Closing may only hide the window: lWindow
    // still owns the object and reads it in the next line, so it must not delete itself on
    // closing.
    QTest::mouseClick(Named<QPushButton>(lWindow.get(), "bbtClose"), Qt::LeftButton);
    EXPECT_FALSE(lWindow->isVisible());
}

// ---------------------------------------------------------------- pictures and grid

TEST_F(MainWindowTest, PicturesShareOnePlaceTheRedOneHidden)
{
    auto lWindow = NewWindow();
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    TSvgImage* lPicture = Named<TSvgImage>(lWindow.get(), "imgBigBrother");
    TSvgImage* lRedPicture = Named<TSvgImage>(lWindow.get(), "imgBigBrotherRed");
    EXPECT_TRUE(lPicture->isVisible());
    EXPECT_FALSE(lRedPicture->isVisible());
    EXPECT_TRUE(lPicture->IsLoaded());
    EXPECT_TRUE(lRedPicture->IsLoaded());
    // Between the last command row and the bottom row.
    const QPoint lAt = TopLeftIn(lPicture, lWindow.get());
    // Eight rows of 41 pixels end at 328 and the bottom row begins at 520, so the picture has at
    // most 192 pixels of height between them.
    EXPECT_GE(lAt.y(), 8 * 41);
    EXPECT_LE(lAt.y() + lPicture->height(), 561 - 41);
    EXPECT_GT(lPicture->PictureRect().width(), 100);

    // The unattended run swaps them: the red one then takes the same place.
    lPicture->hide();
    lRedPicture->show();
    // The change of visibility reaches the layout as an event, so the events must run before the
    // places are compared. The hidden picture keeps the geometry it had last, which makes it the
    // reference for the red one.
    QApplication::processEvents();
    EXPECT_EQ(lRedPicture->geometry(), lPicture->geometry());
}

TEST_F(MainWindowTest, GridIsTheEmptyDesignedGridUntilFilled)
{
    auto lWindow = NewWindow();
    QTableView* lGrid = lWindow->findChild<QTableView*>(QStringLiteral("asgTickets"));
    ASSERT_NE(lGrid, nullptr);
    ASSERT_NE(qobject_cast<TTicketGridModel*>(lGrid->model()), nullptr);
    EXPECT_EQ(lGrid->model()->rowCount(), TTicketGridModel::cDesignedRows);
    EXPECT_EQ(lGrid->model()->columnCount(), TTicketGridModel::cDesignedColumns);
    for (int lRow = 0; lRow < lGrid->model()->rowCount(); ++lRow)
        for (int lColumn = 0; lColumn < lGrid->model()->columnCount(); ++lColumn)
            EXPECT_TRUE(lGrid->model()->index(lRow, lColumn).data().toString().isEmpty());
    // This window is not shown in the test, so isVisible() would be false for all its children.
    // isVisibleTo asks instead whether the header would appear if the window did.
    EXPECT_FALSE(lGrid->verticalHeader()->isVisibleTo(lWindow.get()));
    EXPECT_FALSE(lGrid->horizontalHeader()->isVisibleTo(lWindow.get()));
    EXPECT_EQ(lGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(lGrid->isSortingEnabled());

    // The header row shows only when the model says it is fixed.
    GridModel(*lWindow)->SetTickets(tyRestTickets(2));
    EXPECT_TRUE(lGrid->horizontalHeader()->isVisibleTo(lWindow.get()));
    EXPECT_EQ(lGrid->horizontalHeader()->height(), 22);
    // Going back to an empty list must take the header away again, so its visibility follows the
    // model in both directions and is not merely switched on by the first tickets.
    GridModel(*lWindow)->SetTickets({});
    EXPECT_FALSE(lGrid->horizontalHeader()->isVisibleTo(lWindow.get()));
}

// The arrows move within the grid; Tab and Shift+Tab leave it, from any
// cell, filled or not, and come back to it.
TEST_F(MainWindowTest, TabLeavesTheGridArrowsMoveWithinIt)
{
    auto lWindow = NewWindow();
    lWindow->show();
    // Qt reports a focus widget only for the active window. Without the activation and the wait,
    // focusWidget() would be null and the key presses below would prove nothing.
    QApplication::setActiveWindow(lWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(lWindow.get()));
    QTableView* lGrid = Named<QTableView>(lWindow.get(), "asgTickets");
    // The empty grid has to come first, because filling it is not undone: the first pass tests the
    // designed grid, the second the one with three tickets. The last row and column are read again
    // in each pass, since the fill changes them.
    for (const int lTickets : {0, 3}) {
        if (lTickets > 0) // else the empty grid as designed
            GridModel(*lWindow)->SetTickets(tyRestTickets(static_cast<std::size_t>(lTickets)));
        const int lLastRow = lGrid->model()->rowCount() - 1;
        const int lLastColumn = lGrid->model()->columnCount() - 1;
        // The arrow test further down ends in row 1, so a second row must exist.
        ASSERT_GE(lLastRow, 1);
        // The point holds (column, row), hence the y() before the x() where the index is made. The
        // two opposite corners are where a table that uses Tab to step between cells would wrap
        // around, so leaving the grid is tested in both directions from both ends.
        for (const QPoint lCell : {QPoint(0, 0), QPoint(lLastColumn, lLastRow)}) {
            for (const auto lKey : {Qt::Key_Tab, Qt::Key_Backtab}) {
                lGrid->setFocus(Qt::OtherFocusReason);
                lGrid->setCurrentIndex(lGrid->model()->index(lCell.y(), lCell.x()));
                QTest::keyClick(lGrid, lKey,
                                lKey == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* lNow = QApplication::focusWidget();
                EXPECT_NE(lNow, lGrid) << lTickets << " tickets, key " << lKey;
                ASSERT_NE(lNow, nullptr);
                // The opposite key is sent to the widget that received the focus, not to the grid,
                // so this checks that the grid can be reached again from its neighbours on either
                // side.
                QTest::keyClick(lNow, lKey == Qt::Key_Tab ? Qt::Key_Backtab : Qt::Key_Tab,
                                lKey == Qt::Key_Tab ? Qt::ShiftModifier : Qt::NoModifier);
                EXPECT_EQ(QApplication::focusWidget(), lGrid)
                    << "back from " << lNow->objectName().toStdString();
            }
        }
        lGrid->setFocus(Qt::OtherFocusReason);
        lGrid->setCurrentIndex(lGrid->model()->index(0, 0));
        QTest::keyClick(lGrid, Qt::Key_Right);
        QTest::keyClick(lGrid, Qt::Key_Down);
        EXPECT_EQ(lGrid->currentIndex(), lGrid->model()->index(1, 1)) << lTickets;
        EXPECT_EQ(QApplication::focusWidget(), lGrid);
    }
}

// Every column fits its widest text, header or cell, with 5 pixels each side.
TEST_F(MainWindowTest, ColumnsSizedToTheirContent)
{
    auto lWindow = NewWindow();
    QTableView* lGrid = Named<QTableView>(lWindow.get(), "asgTickets");
    tyRestTickets lTickets(2);
    lTickets[0].id = 1234567;
    lTickets[0].title = "A rather long ticket title that needs a wide column";
    lTickets[1].id = 7;
    lTickets[1].title = "Short";
    // As "Get tickets" ends: the grid filled, its columns sized to their content.
    lWindow->Session().Commands().Seams().ShowTickets(lTickets);

    // This font must be the one the window gives its header: bold and 11 pixels high. The measured
    // widths are compared for equality, so a change of the header's style has to be repeated here.
    QFont lHeaderFont = lGrid->font();
    lHeaderFont.setBold(true);
    lHeaderFont.setPixelSize(11);
    const QFontMetrics lHeader(lHeaderFont);
    const QFontMetrics lCells(lGrid->font());
    const TTicketGridModel& lModel = *GridModel(*lWindow);
    for (int lColumn = 0; lColumn < lModel.columnCount(); ++lColumn) {
        // The header text is the starting value, so a column whose cells are all empty or narrow
        // still fits its title. The cells are measured with the grid's own font, which differs
        // from the header's.
        int lWidest =
            lHeader.horizontalAdvance(lModel.headerData(lColumn, Qt::Horizontal).toString());
        for (int lRow = 0; lRow < lModel.rowCount(); ++lRow)
            lWidest = std::max(
                lWidest, lCells.horizontalAdvance(lModel.index(lRow, lColumn).data().toString()));
        // The 10 is the 5 pixels on each side: a widest text of 120 pixels needs a column of
        // exactly 130. Equality also catches columns that are too wide.
        EXPECT_EQ(lGrid->columnWidth(lColumn), lWidest + 10) << lColumn;
    }
    EXPECT_GE(lGrid->columnWidth(TTicketGridModel::colTitle),
              lCells.horizontalAdvance(QString::fromStdString(lTickets[0].title.str())) + 10);
}

// The rows and column widths the window makes while "Get tickets" builds its
// list give the grid of the whole list filled at once. Rows made for another
// list are never shown.
TEST_F(MainWindowTest, GridMadeDuringTheRetrievalIsTheGridOfItsList)
{
    auto lWindow = NewWindow();
    tyRestTickets lTickets(12);
    // The title lengths run 1, 4, 7, 10, 13 and start again, but the last ticket has 20. With the
    // longer organization name also coming only from ticket 6 on, widths taken from the first part
    // alone would be too small for the whole list.
    for (int i = 0; i < 12; ++i) {
        lTickets[i].id = 1000 + i;
        // The widest title in the last part.
        lTickets[i].title = std::string(i == 11 ? 20 : static_cast<size_t>(3 * (i % 5) + 1), 'W');
        lTickets[i].organization.name = i < 6 ? "Alpha" : "Cobalt and partners";
        lTickets[i].creationDate = "2024-03-0" + std::to_string(1 + i % 9) + "T10:00:00Z";
    }
    const auto Grid = [&] { return GridCellsAndWidths(*lWindow); };
    tyCommandSeams& lSeams = lWindow->Session().Commands().Seams();
    lSeams.ShowTickets(lTickets); // nothing made aside
    // The reference is taken from a fill with no rows prepared, and the ways of preparing them
    // below must reproduce it cell for cell and width for width.
    const std::vector<QString> lExpected = Grid();
    lSeams.ShowTickets({});
    // The emptied grid must differ from the reference; otherwise the comparison after the prepared
    // fill could succeed on what the first fill left behind.
    ASSERT_NE(Grid(), lExpected);

    tyRestTickets lSoFar;
    // The ends cut the list into [0, 5), the empty part [5, 5) and [5, 12). The part without
    // tickets is there on purpose: it must neither add rows nor disturb those already made.
    for (const size_t lEnd : {size_t{5}, size_t{5}, size_t{12}}) {
        const size_t lFirst = lSoFar.size();
        lSoFar.insert(lSoFar.end(), lTickets.begin() + static_cast<long>(lFirst),
                      lTickets.begin() + static_cast<long>(lEnd));
        // The call gets the whole list so far and the index where its new part begins, so the
        // receiver can tell whether the part continues the rows it already has.
        lSeams.PrepareTickets(lSoFar, lFirst);
    }
    lSeams.ShowTickets(lSoFar);
    EXPECT_EQ(Grid(), lExpected);

    // Made for one list, shown with another: the other one's grid.
    lSeams.PrepareTickets(lTickets, 0);
    lSeams.ShowTickets({lTickets[3]});
    // Rows for all twelve tickets are waiting, but the list shown holds only ticket 3. Two rows,
    // the header and id 1003, show that the waiting rows were checked against the list and
    // dropped.
    EXPECT_EQ(GridModel(*lWindow)->GridRowCount(), 2);
    EXPECT_EQ(GridModel(*lWindow)->CellText(1, TTicketGridModel::colId), "1003");
    // A part that does not go on from the rows made so far starts them anew.
    lSeams.PrepareTickets(tyRestTickets(lTickets.begin(), lTickets.begin() + 3), 0);
    // Rows 0 to 2 exist and this part claims to begin at 7. Simply appending it would leave out
    // tickets 3 to 6, so the comparison with the reference shows whether the gap was noticed.
    lSeams.PrepareTickets(lTickets, 7);
    lSeams.ShowTickets(lTickets);
    EXPECT_EQ(Grid(), lExpected);
}

// The rows and widths the workers make page by page, added as the pages
// join the list, give the grid of the whole list filled at once. A page that
// did not join whole (the ceiling cut it: its widest ticket was dropped) or
// that never reached the grid (a page missed) has its rows made again here.
TEST_F(MainWindowTest, PagesMadeByTheWorkersGiveTheGridOfTheList)
{
    auto lWindow = NewWindow();
    tyRestTickets lTickets(12);
    // The longer user name begins at ticket 7, in the middle of the second page, and the titles
    // have at most 13 letters. The final widths therefore depend on more than one page, and on the
    // page that is cut.
    for (int i = 0; i < 12; ++i) {
        lTickets[i].id = 2000 + i;
        lTickets[i].title = std::string(static_cast<size_t>(3 * (i % 5) + 1), 'W');
        lTickets[i].assignedUser.name = i < 7 ? "Ann Lee" : "Maximilian Oberhauser-Wendt";
        lTickets[i].creationDate = "2024-03-1" + std::to_string(i % 9) + "T10:00:00Z";
    }
    // Its 60-letter title and 80-letter name are wider than those of the kept tickets. If the
    // widths measured for its page were taken over as they are, the columns would come out too
    // wide and the comparison would fail.
    tyRestTicket lDropped;
    lDropped.id = 9999;
    lDropped.title = std::string(60, 'W');
    lDropped.assignedUser.name = std::string(80, 'M');
    const auto Grid = [&] { return GridCellsAndWidths(*lWindow); };
    tyCommandSeams& lSeams = lWindow->Session().Commands().Seams();
    lSeams.ShowTickets(lTickets);
    const std::vector<QString> lExpected = Grid();

    // Pages [0, 5), [5, 9) read with one more ticket than the ceiling kept, [9, 12).
    const std::vector<tyRestTickets> lRead = {
        {lTickets.begin(), lTickets.begin() + 5},
        {lTickets[5], lTickets[6], lTickets[7], lTickets[8], lDropped},
        {lTickets.begin() + 9, lTickets.end()}};
    // Each pass empties the grid and asks for a new work object, so nothing made in the first pass
    // can help the second, in which the first page is not handed over.
    for (const bool lMissed : {false, true}) {
        lSeams.ShowTickets({});
        ASSERT_NE(Grid(), lExpected);
        const std::shared_ptr<ITicketPageWork> lWork = lSeams.TicketPageWork();
        ASSERT_TRUE(lWork);
        // There is one slot for each page, created before the threads start. Each worker writes
        // only its own slot and the vector does not grow meanwhile, so no lock is needed; the
        // slots are read after all workers are joined.
        std::vector<std::shared_ptr<void>> lMade(lRead.size());
        std::vector<std::thread> lWorkers;
        // The index is captured by value because the loop changes it while the threads run. The
        // rest may be captured by reference, since the threads are joined before those variables
        // go out of scope.
        for (size_t i = 0; i < lRead.size(); ++i)
            lWorkers.emplace_back([&, i] { lMade[i] = lWork->Make(lRead[i]); });
        for (std::thread& lWorker : lWorkers)
            lWorker.join();
        tyRestTickets lList;
        // The pages are taken in the order of the list, on the test's own thread, whatever order
        // the workers finished in. The list grows from 0 to 5, 9 and 12 tickets.
        for (size_t i = 0; i < lRead.size(); ++i) {
            const size_t lFirst = lList.size();
            lList.insert(lList.end(), lRead[i].begin(),
                         lRead[i].begin() + static_cast<long>(i == 1 ? 4 : lRead[i].size()));
            // Taken gets the number of tickets read as well as the list and the page's first
            // index. For the second page that is 5 read while the list grew from 5 to 9, so only 4
            // joined, and the receiver can see that its rows do not fit.
            if (!(lMissed && i == 0))
                lWork->Taken(std::move(lMade[i]), lRead[i].size(), lList, lFirst);
        }
        // A preparation of the whole list from index 0 comes after the pages. It must leave the
        // right rows whether they were all made by the workers or have to be made here, as after
        // the missed page.
        lSeams.PrepareTickets(lList, 0); // the organization merged
        lSeams.ShowTickets(lList);
        EXPECT_EQ(Grid(), lExpected) << (lMissed ? "a page missed" : "every page");
    }
}

// A new "Get tickets" shows the grid from its first row and column.
TEST_F(MainWindowTest, NewTicketsScrollTheGridBackToTheTopLeft)
{
    auto lWindow = NewWindow();
    QTableView* lGrid = Named<QTableView>(lWindow.get(), "asgTickets");
    lWindow->show();
    // 300 rows and titles of 150 wide letters exceed the window in both directions, so both scroll
    // bars have room to move.
    tyRestTickets lTickets(300);
    for (size_t i = 0; i < lTickets.size(); ++i) {
        lTickets[i].id = static_cast<std::int32_t>(i + 1);
        lTickets[i].title = std::string(150, 'W');
    }
    // As "Get tickets" ends: the grid filled, its columns sized to their content.
    lWindow->Session().Commands().Seams().ShowTickets(lTickets);
    QApplication::processEvents();
    QScrollBar* lHorizontal = lGrid->horizontalScrollBar();
    QScrollBar* lVertical = lGrid->verticalScrollBar();
    lGrid->scrollToBottom();
    lHorizontal->setValue(lHorizontal->maximum());
    // Both bars must really have moved; if they still stood at 0, the zeros expected at the end
    // would say nothing. The events are processed before and after because the view may update its
    // scroll ranges only then.
    ASSERT_GT(lHorizontal->value(), 0);
    ASSERT_GT(lVertical->value(), 0);

    // As "Get tickets" ends: the grid filled, its columns sized to their content.
    lWindow->Session().Commands().Seams().ShowTickets(lTickets);
    QApplication::processEvents();
    EXPECT_EQ(lHorizontal->value(), 0);
    EXPECT_EQ(lVertical->value(), 0);
}

// The commands are off while a command waits for the network, and look as
// usual behind a modal dialog, which blocks them anyway.
TEST_F(MainWindowTest, CommandsStayEnabledBehindAModalDialog)
{
    auto lWindow = NewWindow();
    lWindow->show();
    Named<QPushButton>(lWindow.get(), "bbtFilter")->setFocus();
    const auto lAllEnabled = [&] {
        for (QPushButton* lButton : Buttons(*lWindow))
            if (!lButton->isEnabled())
                return false;
        return true;
    };
    // lBehindDialog starts as false and is set only inside the dialog's event loop, so a command
    // or timer that did not run fails the test. The other two start as true and are overwritten by
    // what the command finds.
    bool lBeforeDialog = true, lBehindDialog = false, lAfterDialog = true;
    lWindow->RunCommand("TfrmMain.TestCommand", [&] {
        lBeforeDialog = !Named<QPushButton>(lWindow.get(), "bbtGetTickets")->isEnabled();
        QDialog lDialog(lWindow.get());
        // exec() blocks, so the look at the buttons is queued first and runs in the dialog's loop.
        // Rejecting the dialog there lets exec() return, after which the command is still running
        // and the buttons must be off again.
        QTimer::singleShot(0, &lDialog, [&] {
            lBehindDialog = lAllEnabled();
            lDialog.reject();
        });
        lDialog.exec();
        lAfterDialog = !Named<QPushButton>(lWindow.get(), "bbtGetTickets")->isEnabled();
    });
    EXPECT_TRUE(lBeforeDialog) << "enabled while the command could wait for the network";
    EXPECT_TRUE(lBehindDialog) << "greyed behind the modal dialog";
    EXPECT_TRUE(lAfterDialog) << "enabled again before the command ended";
    EXPECT_TRUE(lAllEnabled());
    // Disabling the focused button makes Qt move the focus elsewhere, so the window has to
    // remember it and give it back after the command. The window's own focusWidget() is asked,
    // which works without the window being active.
    EXPECT_EQ(lWindow->focusWidget(), Named<QPushButton>(lWindow.get(), "bbtFilter"))
        << "the focus was not given back";

    // A real command opening its dialog: Filters.
    bool lEnabledInFilters = false;
    // Queued before the click for the same reason as above. Here the buttons are examined behind a
    // dialog that the program opens itself, with the click going through the normal handler.
    QTimer::singleShot(0, [&] {
        lEnabledInFilters = lAllEnabled();
        if (auto* lDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            lDialog->reject();
    });
    QTest::mouseClick(Named<QPushButton>(lWindow.get(), "bbtFilter"), Qt::LeftButton);
    EXPECT_TRUE(lEnabledInFilters);
}

// Every window shows the application's icon.
TEST_F(MainWindowTest, EveryWindowShowsTheApplicationIcon)
{
    auto lWindow = NewWindow();
    EXPECT_FALSE(lWindow->windowIcon().isNull());
    EXPECT_FALSE(lWindow->windowIcon().pixmap(QSize(32, 32)).isNull());
    TfrmSetVarnelItsmConfig lApi;
    TfrmLoading lLoading;
    QDialog lOther(lWindow.get());
    // Two of these windows have no parent and one has, so the icon has to reach them through the
    // application. Copies of one icon share its cache key, so equal keys mean the same icon and
    // not merely a similar one.
    for (QWidget* lOtherWindow : std::initializer_list<QWidget*>{&lApi, &lLoading, &lOther})
        EXPECT_EQ(lOtherWindow->windowIcon().cacheKey(), lWindow->windowIcon().cacheKey())
            << lOtherWindow->metaObject()->className();
}

// ---------------------------------------------------------------- start of the unattended run

TEST_F(MainWindowTest, FirstShowArmsTheTimerOnlyForARealArgument)
{
    struct tyCase {
        QStringList Arguments;
        bool Armed;
    };
    // One argument that is not empty is enough, at any position, and a single space counts as not
    // empty. Empty strings do not count, however many there are.
    const tyCase cCases[] = {
        {{}, false},
        {{QString()}, false},
        {{QString(), QString()}, false},
        {{QStringLiteral("auto")}, true},
        {{QString(), QStringLiteral("x")}, true},
        {{QStringLiteral(" ")}, true},
        {{QStringLiteral("a"), QStringLiteral("b")}, true},
    };
    for (const auto& lCase : cCases) {
        // Only the first showing can arm the timer, so each case needs a new window.
        auto lWindow = NewWindow(lCase.Arguments);
        QTimer* lTimer = lWindow->findChild<QTimer*>(QStringLiteral("Timer"));
        ASSERT_NE(lTimer, nullptr);
        EXPECT_FALSE(lTimer->isActive()) << "disabled at creation";
        EXPECT_EQ(lTimer->interval(), 100);
        lWindow->show();
        // No event loop is run by the test between show() and this check, so the timer is seen as
        // it was armed, before its 100 milliseconds end.
        EXPECT_EQ(lTimer->isActive(), lCase.Armed)
            << lCase.Arguments.join(QLatin1Char('|')).toStdString();
        // Only the first showing arms it.
        lTimer->stop();
        // The timer was stopped by hand just before, so if it is active after the second showing,
        // that showing must have started it.
        lWindow->hide();
        lWindow->show();
        EXPECT_FALSE(lTimer->isActive());
    }
}

TEST_F(MainWindowTest, TimerFiresOnceIntoTimerTimer)
{
    auto lWindow = NewWindow({QStringLiteral("auto")});
    // Noted after the window is created, because FormCreate begins the trace anew and an earlier
    // index would no longer fit.
    const size_t lFirst = TraceTexts().size();
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Contains(TraceSince(lFirst), "Exiting TfrmMain.TimerTimer"); }));
    EXPECT_FALSE(Named<QTimer>(lWindow.get(), "Timer")->isActive());
    // One more round of events gives a wrongly repeated timer call the chance to show up before
    // the entries are counted. The count covers the time since before the window was shown.
    QApplication::processEvents();
    const auto lLines = TraceSince(lFirst);
    EXPECT_EQ(std::count_if(lLines.begin(), lLines.end(),
                            [](const std::string& p) {
                                return p.find("Entering TfrmMain.TimerTimer") != std::string::npos;
                            }),
              1);
}

// ---------------------------------------------------------------- error path

TEST_F(MainWindowTest, ErrorEscapingACommandIsTracedShownAndTheProgramGoesOn)
{
    struct tyCase {
        const char* Name;
        std::function<void()> Throw;
        std::string Message;
    };
    // The last case throws an int, which a handler for std::exception does not catch. It needs the
    // catch for anything else, and since there is no text to take from it the message is fixed.
    const tyCase cCases[] = {
        {"runtime error", [] { throw std::runtime_error("Unable to write to /x/y.ini"); },
         "Unable to write to /x/y.ini"},
        {"logic error", [] { throw std::logic_error("Bad state"); }, "Bad state"},
        {"not an exception", [] { throw 42; }, "Unknown error"},
    };
    auto lWindow = NewWindow();
    for (const auto& lCase : cCases) {
        // Cleared for each case, so the one error expected is that of this case. The trace size
        // noted next is used as an index into TraceMessages as well, so texts and messages must
        // correspond one to one.
        FErrors.clear();
        const size_t lFirst = TraceTexts().size();
        const int lDepth = TraceDepth();
        bool lDisabledInside = false;
        lWindow->RunCommand("TfrmMain.TestCommand", [&] {
            // Set to true only when the command body runs and then kept true only while each
            // button but "bbtClose" is found disabled. A body that did not run leaves it false and
            // fails the check after the command.
            lDisabledInside = true;
            for (QPushButton* lButton : Buttons(*lWindow))
                if (lButton != Named<QPushButton>(lWindow.get(), "bbtClose"))
                    lDisabledInside = lDisabledInside && !lButton->isEnabled();
            // The user can still close the window during a command, so this button is left out of
            // the locking.
            EXPECT_TRUE(Named<QPushButton>(lWindow.get(), "bbtClose")->isEnabled());
            EXPECT_TRUE(lWindow->CommandRunning());
            lCase.Throw();
        });
        EXPECT_TRUE(lDisabledInside) << lCase.Name;
        // RunCommand has to stop the exception itself: if it let it through, the test would end at
        // the call. The error arrives once, with its own text.
        ASSERT_EQ(FErrors.size(), 1u) << lCase.Name;
        EXPECT_EQ(FErrors[0], lCase.Message);
        for (QPushButton* lButton : Buttons(*lWindow))
            EXPECT_TRUE(lButton->isEnabled())
                << lCase.Name << " " << lButton->objectName().toStdString();
        EXPECT_FALSE(lWindow->CommandRunning());
        EXPECT_EQ(TraceDepth(), lDepth);

        const auto lMessages = TraceMessages();
        std::vector<tyTraceMessage> lNew(lMessages.begin() + static_cast<std::ptrdiff_t>(lFirst),
                                         lMessages.end());
        // Exactly three messages, in this order: entry, exit, error. The exit comes before the
        // error because leaving the command's scope during the throw writes it before the error is
        // handled, so the error line lies outside the command and the depth is already restored.
        ASSERT_EQ(lNew.size(), 3u) << lCase.Name;
        EXPECT_EQ(lNew[0].Text, std::string(static_cast<size_t>(lDepth) * 4, ' ') +
                                    "Entering TfrmMain.TestCommand");
        EXPECT_EQ(lNew[1].Text, std::string(static_cast<size_t>(lDepth) * 4, ' ') +
                                    "Exiting TfrmMain.TestCommand");
        EXPECT_EQ(lNew[2].Kind, TTraceKind::Error);
        EXPECT_NE(lNew[2].Text.find(lCase.Message), std::string::npos);
    }
    // The next command runs normally.
    bool lRan = false;
    lWindow->RunCommand("TfrmMain.Next", [&] { lRan = true; });
    EXPECT_TRUE(lRan);
    // Still the single error of the last case, since the list was cleared at the start of that
    // case and the successful command adds nothing.
    EXPECT_EQ(FErrors.size(), 1u);
}

TEST_F(MainWindowTest, CommandInsideACommandLeavesTheErrorToTheOuterOne)
{
    auto lWindow = NewWindow();
    bool lStillDisabled = false;
    bool lAfterInner = false;
    lWindow->RunCommand("TfrmMain.Outer", [&] {
        // An inner command that succeeds ends while the outer one is still running. Only the
        // outermost command may switch the buttons on again, which the next line checks.
        lWindow->RunCommand("TfrmMain.Inner", [] {});
        lStillDisabled = !Named<QPushButton>(lWindow.get(), "bbtGetTickets")->isEnabled();
        lWindow->RunCommand("TfrmMain.Inner", [] { throw std::runtime_error("inner failed"); });
        lAfterInner = true;
    });
    EXPECT_TRUE(lStillDisabled) << "an inner command must not re-enable the buttons";
    // The inner command passes its exception on instead of handling it, so the rest of the outer
    // body is skipped. The outer command then reports it, and the list holds it once rather than
    // once for each level.
    EXPECT_FALSE(lAfterInner);
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(FErrors[0], "inner failed");
    EXPECT_TRUE(Named<QPushButton>(lWindow.get(), "bbtGetTickets")->isEnabled());
}

// "Varnel ITSM API" stores the settings when the dialog is confirmed, and
// only then; a refused write reaches the error path.
TEST_F(MainWindowTest, VarnelItsmApiStoresOnlyWhenConfirmed)
{
    struct tyCase {
        const char* Name;
        bool Confirm;
        bool IniInAFile; // the configuration path lies below a plain file
        bool Stored;
        bool Error;
    };
    const tyCase cCases[] = {
        {"OK", true, false, true, false},
        {"Cancel", false, false, false, false},
        {"OK, unwritable", true, true, false, true},
    };
    for (const auto& lCase : cCases) {
        FErrors.clear();
        // Each case gets a data folder named after it, so a "newinst" stored by the confirmed case
        // cannot be found by the cancelled one.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(FTemp.File(lCase.Name)));
        auto lWindow = NewWindow();
        // A reference into the session's state: assigning to it below redirects where this window
        // writes its configuration, after the window has already read its settings from the normal
        // place.
        std::string& lFichINI = lWindow->Session().dmMain().Folder().FFichINI;
        if (lCase.IniInAFile) {
            // A path that goes through a plain file cannot be opened by any user, root included,
            // so the refused write does not depend on the rights of the account that runs the
            // tests.
            WriteFileBytes(FTemp.File("plain"), "x");
            lFichINI = FTemp.File("plain/pelVarnelITSM_Tickets.ini");
        }
        lWindow->Session().dmMain().FICI.API.Token = "cached-token";
        const tyVarnelITSM lBefore = lWindow->Session().dmMain().FICI;
        // Queued before the click and run by the dialog's event loop. It fills in the fields and
        // ends the dialog with one of its two buttons, after which the click below returns.
        QTimer::singleShot(0, [&] {
            auto* lDialog =
                qobject_cast<TfrmSetVarnelItsmConfig*>(QApplication::activeModalWidget());
            ASSERT_NE(lDialog, nullptr);
            lDialog->edtInstance->setText(QStringLiteral("newinst"));
            lDialog->ledtClientID->setText(QStringLiteral("id"));
            lDialog->ledtClientSecret->setText(QStringLiteral("secret"));
            lDialog->ledtApiOperatorUsername->setText(QStringLiteral("user"));
            lDialog->ledtApiOperatorPassword->setText(QStringLiteral("pw"));
            // setText() moves no focus, so the dialog's handling of a field being left is called
            // by hand, after the fields are filled and before a button is pressed.
            lDialog->ledtExit();
            QTest::mouseClick(lCase.Confirm ? lDialog->bbtOk : lDialog->bbtCancel, Qt::LeftButton);
        });
        QTest::mouseClick(Named<QPushButton>(lWindow.get(), "bbtVarnelItsmApi"), Qt::LeftButton);

        const std::string lIni = ReadFileBytes(lFichINI);
        EXPECT_EQ(lIni.find("newinst") != std::string::npos, lCase.Stored) << lCase.Name;
        // Confirming changes the settings in memory even when the write is refused: the "OK,
        // unwritable" case expects "newinst" here and nothing stored in the file. Cancel leaves
        // the instance and the token as they were.
        EXPECT_EQ(lWindow->Session().dmMain().FICI.Instance,
                  lCase.Confirm ? "newinst" : lBefore.Instance)
            << lCase.Name;
        // A token of the earlier access is dropped with it.
        EXPECT_EQ(lWindow->Session().dmMain().FICI.API.Token, lCase.Confirm ? "" : "cached-token")
            << lCase.Name;
        EXPECT_EQ(lIni.find("secret"), std::string::npos) << "stored in clear";
        EXPECT_EQ(FErrors.size(), lCase.Error ? 1u : 0u) << lCase.Name;
        if (lCase.Error && !FErrors.empty()) {
            EXPECT_NE(FErrors[0].find("plain"), std::string::npos) << FErrors[0];
        }
        EXPECT_TRUE(Named<QPushButton>(lWindow.get(), "bbtVarnelItsmApi")->isEnabled());
    }
}

// Without a handler nothing may wait for an answer that cannot come.
TEST_F(MainWindowTest, NoMessageBoxWhereNobodyCanAnswerIt)
{
    auto lWindow = NewWindow();
    lWindow->SetErrorHandler({});
    bool lBoxSeen = false;
    QTimer lWatch;
    // If a box did open, RunCommand would wait for its answer and the test would hang. The watcher
    // closes it and notes that it was there, so the test ends and fails instead.
    QObject::connect(&lWatch, &QTimer::timeout, [&] {
        if (QWidget* lModal = QApplication::activeModalWidget()) {
            lBoxSeen = true;
            lModal->close();
        }
    });
    // An interval of 0 fires on each pass of an event loop. Without a box no nested loop is
    // started by the command, so the watcher has nothing to see and lBoxSeen stays false.
    lWatch.start(0);
    lWindow->RunCommand("TfrmMain.Failing", [] { throw std::runtime_error("nobody to tell"); });
    lWatch.stop();
    EXPECT_FALSE(lBoxSeen);
    EXPECT_TRUE(Named<QPushButton>(lWindow.get(), "bbtGetTickets")->isEnabled());
}

// ---------------------------------------------------------------- window life

// "Send Mail" outside working time, with the report held to it, asks in a
// box of the window whose default is "No"; "No" sends nothing and says so,
// "Yes" goes on to the sending (here to a mail server never set up).
TEST_F(MainWindowTest, SendMailOutsideWorkingTimeAsksFirst)
{
    TFixedClock lClock(EncodeDateTime(2027, 1, 9, 12, 0)); // a Saturday
    SetClock(&lClock);
    // The destructor puts the clock back even when an assertion ends the test early. It is
    // declared after lClock and so destroyed before it, which keeps the program from holding a
    // pointer to a clock that is gone.
    struct TClockBack {
        ~TClockBack() { SetClock(nullptr); }
    } lClockBack;
    auto lWindow = NewWindow();
    lWindow->show();
    TdmMain& lState = lWindow->Session().dmMain();
    lState.FWorkingTime.SendOnlyInWorkingTime = true;
    auto* lStatus = lWindow->findChild<QLabel*>(QStringLiteral("lblStatus"));
    ASSERT_NE(lStatus, nullptr);
    for (const QMessageBox::StandardButton lAnswer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(lAnswer == QMessageBox::No ? "No" : "Yes");
        // Set again in each pass, so the second answer also starts with a report to send whatever
        // the first pass did with it.
        lState.FHtmlContent.assign(6, "<p>report</p>");
        bool lAsked = false;
        // Registered before the click, because the click does not return until the box is
        // answered. lAsked tells afterwards that the box really came.
        WhenTopModal<QMessageBox>([&lAsked, lAnswer](QMessageBox* pBox) {
            lAsked = true;
            EXPECT_EQ(pBox->objectName(), QStringLiteral("Confirm"));
            EXPECT_TRUE(pBox->text().startsWith(QStringLiteral("It is outside working time")));
            EXPECT_EQ(pBox->defaultButton(), pBox->button(QMessageBox::No));
            pBox->button(lAnswer)->click();
        });
        Named<QPushButton>(lWindow.get(), "bbtSendMail")->click();
        EXPECT_TRUE(lAsked);
        // The flag describes the latest attempt: true after "No", and false again after "Yes"
        // although the clock still says Saturday.
        EXPECT_EQ(lState.FOutsideWorkingTime, lAnswer == QMessageBox::No);
        if (lAnswer == QMessageBox::No)
            EXPECT_EQ(lStatus->text(), QStringLiteral("Report not sent: outside working time"));
        else
            EXPECT_NE(lStatus->text(), QStringLiteral("Report not sent: outside working time"));
    }
}

TEST_F(MainWindowTest, CreationAndDestructionAreTracedAndBalanced)
{
    // These are declared outside the inner scope because they are needed after the window is
    // destroyed, when its session can no longer be asked.
    int lDepth = 0;
    std::string lTraceLog;
    {
        auto lWindow = NewWindow();
        const auto lLines = TraceTexts();
        ASSERT_FALSE(lLines.empty());
        // The text has no indentation in front, so FormCreate is entered at depth 0, even when
        // earlier tests in the same process have left lines in the trace.
        EXPECT_EQ(lLines.front(), "Entering TfrmMain.FormCreate") << "the trace starts empty";
        EXPECT_EQ(lLines.back(), "Exiting TfrmMain.FormCreate");
        EXPECT_TRUE(Contains(lLines, "FFichINI = \"" + FTemp.File("config") +
                                         "/Pellor/pelVarnelITSM/pelVarnelITSM_Tickets.ini\""));
        lDepth = TraceDepth();
        lTraceLog = lWindow->Session().dmMain().Folder().TraceLogPath();
    }
    EXPECT_EQ(lDepth, 0);
    EXPECT_EQ(TraceDepth(), 0);
    // The file is read only after the window is gone, because the save message and the exit of
    // FormDestroy are written during the destruction.
    const std::string lSaved = ReadFileBytes(lTraceLog);
    EXPECT_NE(lSaved.find("Entering TfrmMain.FormCreate"), std::string::npos);
    EXPECT_NE(lSaved.find("Save log to \"" + lTraceLog + "\""), std::string::npos);
    EXPECT_NE(lSaved.find("Exiting TfrmMain.FormDestroy"), std::string::npos);
}

// The window comes up with the report texts read; a text that cannot be
// read is reported, gets its default, and the window opens all the same.
TEST_F(MainWindowTest, CreationReadsTheReportTexts)
{
    const std::string lFolder = FTemp.File("config") + "/Pellor/pelVarnelITSM/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(lFolder)));
    WriteFileBytes(lFolder + "pelVarnelITSM_Tickets_1.html", "<h2>Own title</h2>\n");
    {
        auto lWindow = NewWindow();
        // The line end of the file is not part of the text: "<h2>Own title</h2>\n" gives one entry
        // without the newline and no empty entry after it.
        EXPECT_EQ(lWindow->Session().dmMain().FHtmlTexts.Unassigned_Title,
                  TStringList{"<h2>Own title</h2>"});
        EXPECT_FALSE(lWindow->Session().dmMain().FHtmlTexts.Why.empty()) << "built-in wording";
    }
    // A folder where a text file should be cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(lFolder + "pelVarnelITSM_Tickets_2.html")));
    // The second window starts in the same folder, where the first text is still a proper file. So
    // it can be seen that the text that fails gets its default while the other keeps its own
    // wording.
    auto lWindow = NewWindow();
    bool lTraced = false;
    for (const auto& lMessage : TraceMessages())
        lTraced = lTraced || (lMessage.Kind == TTraceKind::Error &&
                              lMessage.Text.find("_2.html") != std::string::npos);
    EXPECT_TRUE(lTraced);
    // Only the folder in place of the second text counts as a failure. Texts that have no file at
    // all use the built-in wording and are not reported.
    ASSERT_EQ(lWindow->Session().dmMain().FStartFailures.size(), 1u);
    EXPECT_EQ(lWindow->Session().dmMain().FHtmlTexts.Unassigned_With,
              DefaultHtmlTexts().Unassigned_With);
    EXPECT_EQ(lWindow->Session().dmMain().FHtmlTexts.Unassigned_Title,
              TStringList{"<h2>Own title</h2>"});
    ASSERT_EQ(FErrors.size(), 0u) << "no handler was installed yet: the trace alone";
    EXPECT_TRUE(Named<QPushButton>(lWindow.get(), "bbtGetTickets")->isEnabled());
}

// Local files that could not be used at start are shown once the window is
// shown, all in one message: in the application's standard error message
// when a report text is among them, else on the status line. The unattended
// run leaves them to its run log.
TEST_F(MainWindowTest, StartFailuresShownOnceAfterTheWindowIsShown)
{
    const std::string lFolder = FTemp.File("config") + "/Pellor/pelVarnelITSM/";
    const std::string lIni = lFolder + "pelVarnelITSM_Tickets.ini";
    const std::string lKey = lFolder + "pelVarnelITSM_Tickets.key";
    const std::string lText1 = lFolder + "pelVarnelITSM_Tickets_1.html";
    const std::string lText5 = lFolder + "pelVarnelITSM_Tickets_5.html";
    const std::string lText8 = lFolder + "pelVarnelITSM_Tickets_8.html";
    const auto lFolderAt = [](const std::string& pPath) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(pPath)));
    };
    // Opening a FIFO for reading normally waits until somebody writes to it. Nobody does here, so
    // a start that opened it in the plain way would hang rather than fail.
    const auto lFifoAt = [](const std::string& pPath) {
        ASSERT_EQ(::mkfifo(pPath.c_str(), 0600), 0);
    };
    // truncate sets the size without writing the data, so the file is one byte over the limit at
    // no cost. One byte is enough to show on which side of the limit refusal begins.
    const auto lTooLargeAt = [](const std::string& pPath) {
        WriteFileBytes(pPath, "");
        ASSERT_EQ(::truncate(pPath.c_str(), static_cast<off_t>(cMaxOwnFileSize) + 1), 0);
    };
    // lchown changes the owner of the link itself and not of its target, so the file behind it
    // still belongs to the user who runs the test. The next helper is the reverse: its own link to
    // a file given away.
    const auto lLinkOfAnotherUserAt = [&](const std::string& pPath) {
        WriteFileBytes(FTemp.File("shared.ini"), "[SMTP]\nHost=h\n");
        std::filesystem::create_symlink(FTemp.File("shared.ini"), pPath);
        ASSERT_EQ(::lchown(pPath.c_str(), 65534, 65534), 0);
    };
    const auto lLinkToAnotherUsersFileAt = [&](const std::string& pPath) {
        WriteFileBytes(FTemp.File("theirs.ini"), "[SMTP]\nHost=h\n");
        ASSERT_EQ(::chown(FTemp.File("theirs.ini").c_str(), 65534, 65534), 0);
        std::filesystem::create_symlink(FTemp.File("theirs.ini"), pPath);
    };
    // A stored secret that needs the key file, which is a link to nothing.
    const auto lSecretWithoutKey = [&](const std::string&) {
        // The secret is encrypted for a path in a folder of its own, so the work leaves lFolder
        // alone. The place of lKey must still be free, since create_symlink fails on a name that
        // exists.
        const TTempDir lOther;
        WriteFileBytes(lIni, "[VarnelITSM]\nClientSecret=" +
                                 TScrambler(lOther.File("o.ini")).Encrypt("s3cr3t") + "\n");
        std::filesystem::create_symlink(FTemp.File("nowhere.key"), lKey);
    };
    struct tyBroken {
        std::string Path;
        std::function<void(const std::string&)> Make;
        std::string Reason;
    };
    struct tyCase {
        const char* Name;
        std::vector<tyBroken> Broken;
        bool Message; // else the status line
        bool NeedsRoot = false;
    };
    // Message is true exactly where a report text is among the broken files. The last case mixes
    // the configuration with two texts, and all three then belong in the one message.
    const std::vector<tyCase> lCases = {
        {"nothing broken", {}, false},
        {"report text is a folder", {{lText1, lFolderAt, "not a regular file"}}, true},
        {"report text is a FIFO", {{lText5, lFifoAt, "not a regular file"}}, true},
        {"report text too large",
         {{lText8, lTooLargeAt, "larger than " + std::to_string(cMaxOwnFileSize) + " bytes"}},
         true},
        {"configuration is a FIFO", {{lIni, lFifoAt, "not a regular file"}}, false},
        {"configuration is a link of another user",
         {{lIni, lLinkOfAnotherUserAt, "a symbolic link of another user"}},
         false,
         true},
        {"configuration links to a file of another user",
         {{lIni, lLinkToAnotherUsersFileAt, "a symbolic link to a file of another user"}},
         false,
         true},
        {"key file is a link to nothing",
         {{lKey, lSecretWithoutKey, "a symbolic link to a missing file"}},
         false},
        {"configuration and two report texts",
         {{lIni, lFifoAt, "not a regular file"},
          {lText1, lFolderAt, "not a regular file"},
          {lText5, lFifoAt, "not a regular file"}},
         true},
    };
    for (const tyCase& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        if (lCase.NeedsRoot && ::geteuid() != 0)
            continue; // only root can give a file away
        // The folder is emptied for each case, so that broken files of the case before do not add
        // failures to this one.
        std::filesystem::remove_all(lFolder);
        lFolderAt(lFolder);
        for (const tyBroken& lBroken : lCase.Broken)
            lBroken.Make(lBroken.Path);
        // Both kinds of start meet the same broken files, which are made once for the pair. The
        // program must therefore leave them as they are at the first start.
        for (const bool lUnattended : {false, true}) {
            SCOPED_TRACE(lUnattended ? "unattended" : "interactive");
            FErrors.clear();
            auto lWindow =
                NewWindow(lUnattended ? QStringList{QStringLiteral("auto")} : QStringList{});
            auto* lStatus = lWindow->findChild<QLabel*>(QStringLiteral("lblStatus"));
            auto* lIcon = lWindow->findChild<QLabel*>(QStringLiteral("imgStatus"));
            ASSERT_NE(lStatus, nullptr);
            ASSERT_NE(lIcon, nullptr);
            EXPECT_TRUE(lStatus->text().isEmpty()) << "nothing before the window is shown";
            const size_t lFirst = TraceTexts().size();
            lWindow->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
            if (lUnattended) {
                // The unattended run starts from its timer after the window is shown, so its log
                // is looked at only when the handler has ended.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return Contains(TraceSince(lFirst), "Exiting TfrmMain.TimerTimer"); }));
            }
            // Shown again: still once.
            lWindow->hide();
            lWindow->show();
            // The events run for 20 milliseconds, which gives a second message from the repeated
            // showing time to arrive before the errors are counted.
            QTest::qWait(20);
            const std::string lShown = lStatus->text().toStdString();
            if (lUnattended || lCase.Broken.empty()) {
                EXPECT_EQ(FErrors.size(), 0u);
                for (const tyBroken& lBroken : lCase.Broken) {
                    EXPECT_EQ(lShown.find(lBroken.Path), std::string::npos) << lShown;
                    if (lUnattended) {
                        EXPECT_TRUE(Contains(lWindow->Session().dmMain().RunLog().FslLog,
                                             " - ERROR: " + lBroken.Path + ": " + lBroken.Reason));
                    }
                }
                // The unattended run writes results of its own on the status line, so an empty
                // line can be asked only of the interactive start.
                if (!lUnattended) {
                    EXPECT_TRUE(lShown.empty()) << lShown;
                }
                continue;
            }
            // The text to search is the status line, or the error message when a report text is
            // broken. Either way all the failures of the case must be found in that single text,
            // each with its path and reason.
            std::string lText = lShown;
            if (lCase.Message) {
                ASSERT_EQ(FErrors.size(), 1u) << "one message for all of them";
                lText = FErrors[0];
                EXPECT_TRUE(lShown.empty()) << "not shown twice: " << lShown;
            } else {
                EXPECT_EQ(FErrors.size(), 0u);
                EXPECT_TRUE(lIcon->isVisibleTo(lWindow.get())) << "shown as a failure";
            }
            for (const tyBroken& lBroken : lCase.Broken)
                EXPECT_NE(lText.find("Unable to read \"" + lBroken.Path + "\": " + lBroken.Reason),
                          std::string::npos)
                    << lText;
        }
    }
}

TEST_F(MainWindowTest, BringToFrontRestoresAMinimisedWindow)
{
    auto lWindow = NewWindow();
    lWindow->showMinimized();
    ASSERT_TRUE(lWindow->isMinimized());
    lWindow->BringToFront();
    // Qt counts a minimised window as visible, so this is the check that shows the change; the
    // next one only makes sure that the window was not hidden.
    EXPECT_FALSE(lWindow->isMinimized());
    EXPECT_TRUE(lWindow->isVisible());
}

TEST_F(MainWindowTest, ProcessMessagesRunsPendingEvents)
{
    bool lRan = false;
    // Queued on purpose: a direct call would run at once and set lRan without any events being
    // processed.
    QMetaObject::invokeMethod(
        qApp, [&] { lRan = true; }, Qt::QueuedConnection);
    TSession::ProcessMessages();
    EXPECT_TRUE(lRan);
}

// ---------------------------------------------------------------- status line

// The line under the grid says what the last command did; a failure shows
// with its icon and colour, and a click opens the trace log.
TEST_F(MainWindowTest, StatusLineUnderTheGridSaysWhatTheLastCommandDid)
{
    std::vector<QString> lOpened;
    TfrmMain::SetOpenDocumentFunction([&](const QString& pPath) { lOpened.push_back(pPath); });
    auto lWindow = NewWindow();
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    auto* lStatus = lWindow->findChild<QLabel*>(QStringLiteral("lblStatus"));
    ASSERT_NE(lStatus, nullptr);
    // Causes from files and servers are shown on this line, and plain text keeps Qt from reading
    // markup in them.
    EXPECT_EQ(lStatus->textFormat(), Qt::PlainText);
    EXPECT_EQ(lWindow->size(), QSize(784, 561)) << "the designed size";
    // Right of the command column, below the grid, inside the window.
    const QPoint lAt = TopLeftIn(lStatus, lWindow.get());
    EXPECT_GE(lAt.x(), 193);
    EXPECT_GE(lAt.y(),
              TopLeftIn(Named<QTableView>(lWindow.get(), "asgTickets"), lWindow.get()).y() +
                  Named<QTableView>(lWindow.get(), "asgTickets")->height());
    EXPECT_LE(lAt.y() + lStatus->height(), 561);
    EXPECT_TRUE(lStatus->text().isEmpty());

    // Nothing is followed in a fresh data folder.
    Named<QPushButton>(lWindow.get(), "bbtGetTickets")->click();
    EXPECT_EQ(lStatus->text().toStdString(),
              "Get tickets: no organization is followed; choose them with \"Organizations & "
              "Teams\"");
    EXPECT_TRUE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible());
    // Taken while a failure is shown, as the value with which the colour of a success is compared
    // below. The test does not fix a particular colour, only that the two differ.
    const QColor lFailureColour = lStatus->palette().color(lStatus->foregroundRole());

    lWindow->Session().Commands().Seams().ShowStatus(
        {"180 open tickets from 3 organizations", false});
    EXPECT_FALSE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible());
    EXPECT_NE(lStatus->palette().color(lStatus->foregroundRole()), lFailureColour);

    // An error that escapes a command shows there too.
    lWindow->RunCommand("TfrmMain.TestCommand",
                        [] { throw std::runtime_error("Unable to write to /x/y.html"); });
    EXPECT_EQ(lStatus->text(), QStringLiteral("Unable to write to /x/y.html"));
    EXPECT_TRUE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible());

    QTest::mouseClick(lStatus, Qt::LeftButton);
    // One click opens one document, and the path handed over is that of this window's own trace
    // log.
    EXPECT_EQ(lOpened, std::vector<QString>{QString::fromStdString(
                           lWindow->Session().dmMain().Folder().TraceLogPath())});
}

// The service restarted between two starts of the program knows none of its
// tokens: "Get tickets" in the next window renews the cached one once and
// fills the grid as before.
TEST_F(MainWindowTest, GetTicketsAfterTheServiceRestartedRenewsTheTokenAndFillsTheGrid)
{
    const tyVarnelSimOptions lData{{}, "organizations=2,tickets=30,seed=4", 0, {}};
    auto lSim = std::make_unique<TVarnelSim>(lData);
    // The simulator uses a certificate of its own, so its authority file has to be made known
    // before the first request. The variable is removed again at the end of the test.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(lSim->CaFile()));
    int lRows = 0;
    {
        TdmRest lRest; // the real network
        auto lWindow = NewWindow();
        lWindow->Session().SetRest(&lRest);
        TdmMain& lState = lWindow->Session().dmMain();
        lSim->UseFor(lState.FICI);
        // The settings, and the organizations a few lines below, are saved because the second
        // window reads them from the same data folder. The first window is destroyed at the end of
        // this block, as at the end of a program run.
        lState.SaveConfigITSM();
        lState.FSelectedOrganizations = {{101, "First", false, false, true},
                                         {102, "Second", false, false, true}};
        lState.SaveConfigOrgaAndTeams();
        Named<QPushButton>(lWindow.get(), "bbtGetTickets")->click();
        lRows = GridModel(*lWindow)->GridRowCount();
        ASSERT_GT(lRows, 2);
    }
    // The port must stay the same, because the saved settings hold the address of the first
    // service. The data options are the same too, so the same number of rows can be expected
    // afterwards.
    RestartOnSamePort(lSim, lData);

    TdmRest lRest;
    auto lWindow = NewWindow();
    lWindow->Session().SetRest(&lRest);
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    ASSERT_FALSE(lWindow->Session().dmMain().FICI.API.Token.empty()) << "the cached token";
    QTest::mouseClick(Named<QPushButton>(lWindow.get(), "bbtGetTickets"), Qt::LeftButton);
    EXPECT_EQ(GridModel(*lWindow)->GridRowCount(), lRows);
    // Read from the simulator after its restart: one token request for the whole command, although
    // the cached token is no longer known to the service.
    EXPECT_EQ(lSim->RequestsTo("/oauth/token"), 1u);
    EXPECT_FALSE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible())
        << Named<QLabel>(lWindow.get(), "lblStatus")->text().toStdString();
    EXPECT_EQ(FErrors, std::vector<std::string>{});
    qunsetenv("SSL_CERT_FILE");
}

// While "Get tickets" waits for the service the status line says what runs,
// drawn then and not only once the command has ended; the result replaces it.
// A failure too long for the line is whole in its tooltip, its cause once.
TEST_F(MainWindowTest, StatusLineSaysWhatRunsThenTheWholeResult)
{
    auto lSim = std::make_unique<TVarnelSim>(
        tyVarnelSimOptions{{}, "organizations=2,tickets=20,seed=3", 100, {}});
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(lSim->CaFile()));
    TdmRest lRest;
    auto lWindow = NewWindow();
    lWindow->Session().SetRest(&lRest);
    TdmMain& lState = lWindow->Session().dmMain();
    lSim->UseFor(lState.FICI);
    lState.FSelectedOrganizations = {{101, "First", false, false, true},
                                     {102, "Second", false, false, true}};
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    QLabel* lStatus = Named<QLabel>(lWindow.get(), "lblStatus");
    lWindow->Session().Commands().Seams().ShowStatus(
        {"Report sent to supervisor@desk.example", false});

    // What the line holds while the requests wait (the program's own hook
    // then processes the window's events), and what is drawn then.
    std::vector<std::string> lWhileWaiting;
    // Called while a request waits. A text is noted only when it differs from the last one, so the
    // list shows the changes of the line and not how often the hook ran. Processing the events
    // here is what lets the label be drawn before the command ends.
    TRESTClient::SetIdleHook([&] {
        const std::string lText = lStatus->text().toStdString();
        if (lWhileWaiting.empty() || lWhileWaiting.back() != lText)
            lWhileWaiting.push_back(lText);
        TSession::ProcessMessages();
    });
    // Notes what the label holds each time it is about to be painted, which shows that the text
    // reached the screen and was not only set. Returning false lets the label paint as usual; the
    // cast holds because the filter is installed on lStatus alone.
    struct TPaints : QObject {
        std::vector<std::string> Texts;
        bool eventFilter(QObject* pWatched, QEvent* pEvent) override
        {
            if (pEvent->type() == QEvent::Paint)
                Texts.push_back(static_cast<QLabel*>(pWatched)->text().toStdString());
            return false;
        }
    } lPaints;
    lStatus->installEventFilter(&lPaints);
    const auto PressGetTickets = [&] {
        lWhileWaiting.clear();
        lPaints.Texts.clear();
        QTest::mouseClick(Named<QPushButton>(lWindow.get(), "bbtGetTickets"), Qt::LeftButton);
    };
    // The tooltip is rich text. Reading it back through a document gives what the user sees, so
    // markup in a cause must have been escaped to come out unchanged.
    const auto ToolTipText = [&] {
        QTextDocument lDocument;
        lDocument.setHtml(lStatus->toolTip());
        return lDocument.toPlainText().toStdString();
    };
    const std::string cGetting = RunningStatus(TRunningCommand::rcGetTickets).Text;

    PressGetTickets();
    // A single entry means that the running text already stood there at the first wait, in place
    // of the earlier "Report sent" line, and did not change while the requests were going on.
    EXPECT_EQ(lWhileWaiting, std::vector<std::string>{cGetting});
    EXPECT_NE(std::find(lPaints.Texts.begin(), lPaints.Texts.end(), cGetting), lPaints.Texts.end());
    const std::string lLoaded = lStatus->text().toStdString();
    EXPECT_TRUE(lLoaded.ends_with(" open tickets from 2 organizations")) << lLoaded;
    EXPECT_EQ(ToolTipText(), lLoaded + "\nClick to open the trace log");

    // The service gone, the cached token is tried on every query.
    const int lPort = lSim->Port();
    // The port is read just before, since the simulator is gone after this line. Destroying it
    // leaves nothing to answer at that address, while the window keeps its cached token.
    lSim.reset();
    PressGetTickets();
    const std::string lFailed = lStatus->text().toStdString();
    EXPECT_TRUE(lFailed.starts_with("Get tickets: 6 of 6 queries failed: ")) << lFailed;
    const std::string lPortText = std::to_string(lPort);
    const size_t lFirst = lFailed.find(lPortText);
    EXPECT_NE(lFirst, std::string::npos) << lFailed;
    // The port number serves as the mark of the cause. The second search begins behind the first
    // find, so a message that repeats the cause for each failed query would be caught.
    EXPECT_EQ(lFailed.find(lPortText, lFirst + lPortText.size()), std::string::npos)
        << "the cause once: " << lFailed;
    EXPECT_TRUE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible());

    // Shown in a narrow window, the line cuts it; the tooltip does not.
    lWindow->resize(500, lWindow->height());
    QApplication::processEvents();
    // The text needs more pixels than the label has, so the line really is cut; only then does the
    // complete tooltip in the next check mean anything.
    EXPECT_GT(lStatus->fontMetrics().horizontalAdvance(lStatus->text()), lStatus->width());
    EXPECT_EQ(ToolTipText(), lFailed + "\nClick to open the trace log");
    // Markup in a cause is shown as text, in the line and in the tooltip.
    lWindow->Session().Commands().Seams().ShowStatus(
        {"Report not sent: 550 <b>mailbox</b> unavailable & full", true});
    EXPECT_EQ(ToolTipText(), "Report not sent: 550 <b>mailbox</b> unavailable & full\nClick to "
                             "open the trace log");

    // The hook is shared by the whole program and refers to locals of this test, so it must be
    // taken out before they are gone; otherwise the next request would use them after their end.
    TRESTClient::SetIdleHook({});
    lStatus->removeEventFilter(&lPaints);
    EXPECT_EQ(FErrors, std::vector<std::string>{});
    qunsetenv("SSL_CERT_FILE");
}

// "Send Mail" pressed twice in the window with the same report: the second
// press sends nothing, and the status line says so.
TEST_F(MainWindowTest, SendMailTwiceHoldsBackTheUnchangedReportAndSaysSo)
{
    const TSmtpSink lSink({TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}});
    auto lWindow = NewWindow();
    tySMTPserver& lSmtp = lWindow->Session().dmMain().FSmtp;
    lSmtp = {"127.0.0.1", lSink.Port(), false, "", "", "supervisor@desk.example", "", ""};
    // Switched on explicitly, since this setting is what the second press is about.
    lSmtp.SkipUnchangedReport = true;
    lWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow.get()));
    auto* lStatus = Named<QLabel>(lWindow.get(), "lblStatus");
    Named<QPushButton>(lWindow.get(), "bbtGenerateMail")->click();
    Named<QPushButton>(lWindow.get(), "bbtSendMail")->click();
    // The first send has to succeed, as only a sent report can be the one the next is compared
    // with. The report is made without any tickets, which does not keep it from being sent.
    ASSERT_EQ(lSink.Mails().size(), 1u) << lStatus->text().toStdString();
    const QString lSent = lStatus->text();
    EXPECT_FALSE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible()) << lSent.toStdString();

    Named<QPushButton>(lWindow.get(), "bbtSendMail")->click();
    EXPECT_EQ(lSink.Mails().size(), 1u);
    EXPECT_EQ(lStatus->text().toStdString(),
              "Report unchanged: not sent (the same tickets as the last report sent)");
    // Holding a report back is an ordinary result: the line explains it, but without the failure
    // icon, and no error reaches the handler.
    EXPECT_FALSE(Named<QLabel>(lWindow.get(), "imgStatus")->isVisible());
    EXPECT_EQ(FErrors, std::vector<std::string>{});
}
