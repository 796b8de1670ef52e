// The about box and the libraries window as real widgets, the update
// location pointed at a local HTTPS server.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "buildconfig.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/librariesdialog.h"
#include "support/tempdir.h"
#include "updatecheck/updatecheck.h"
#include "updateserver.h"

namespace {

// Runs pAction on the modal window as soon as one is up (the test then goes
// on inside that window's own event loop).
void WhenModal(std::function<void(QWidget*)> pAction)
{
    // The timer has no parent because it must outlive this function, which returns before the
    // window opens; it deletes itself when done.
    auto* lTimer = new QTimer;
    // Shared through a pointer since the lambda's own captures are constant and may be copied.
    auto lTries = std::make_shared<int>(0);
    QObject::connect(lTimer, &QTimer::timeout, [lTimer, lTries, pAction] {
        QWidget* lModal = QApplication::activeModalWidget();
        // Up to 2000 ticks of 5 ms, so about 10 seconds, before the wait is given up as a failure.
        if (!lModal && ++*lTries < 2000)
            return;
        // Stopped before pAction runs: an action that enters an event loop would otherwise let the
        // timer fire again on the same window. It is deleted later because this code runs inside
        // its own signal.
        lTimer->stop();
        lTimer->deleteLater();
        if (lModal)
            pAction(lModal);
        else
            ADD_FAILURE() << "no modal window came up";
    });
    lTimer->start(5);
}

// Answers the next message box with pButton and keeps its text.
void AnswerMessageBox(QMessageBox::StandardButton pButton, QString* pText)
{
    // Must be called before the step that opens the box, since that step blocks until the box is
    // answered. pText is written then, so it has to outlive the box.
    WhenModal([pButton, pText](QWidget* pWindow) {
        auto* lBox = qobject_cast<QMessageBox*>(pWindow);
        ASSERT_NE(lBox, nullptr) << "not a message box";
        *pText = lBox->text();
        ASSERT_NE(lBox->button(pButton), nullptr);
        lBox->button(pButton)->click();
    });
}

std::string Inf(const std::string& pVersion, const std::string& pRunBefore)
{
    // The "\\n" puts a backslash and an n into the file, not a line break; the about box is
    // expected to turn them into one. pRunBefore is the path of an installation program, or empty
    // for none.
    return "[file1]\r\nnewversion=" + pVersion + "\r\n[update]\r\ndescr=First\\nSecond\r\n" +
           "[action]\r\nrunbefore=" + pRunBefore + "\r\n";
}

// Shares one HTTPS server among the tests and gives each its own home folder, environment and
// records of what was opened. A test serves its files first and creates the window afterwards,
// because the window looks for an update while it is constructed. Links and revealed files go to
// FOpened and FRevealed through replaced functions, so no browser or file manager starts.
class AboutBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sServer = std::make_unique<TUpdateServer>(); }
    static void TearDownTestSuite() { sServer.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started());
        FEnv.push_back(std::make_unique<TScopedEnv>("SSL_CERT_FILE", sServer->CaFile()));
        FEnv.push_back(std::make_unique<TScopedEnv>("PEL_UPDATE_URL", sServer->Url()));
        // The Downloads folder of this test only.
        FEnv.push_back(std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", FHome.Path()));
        FDownloads = FHome.File("Downloads");
        // QStandardPaths takes the download folder from this file in XDG_CONFIG_HOME, which keeps
        // downloads out of the user's real folder.
        WriteFileBytes(FHome.File("user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + FDownloads + "\"\n");
        SetOpenUrlFunction([this](const QUrl& pUrl) { FOpened.push_back(pUrl.toString()); });
        SetRevealFileFunction([this](const QString& pPath) { FRevealed.push_back(pPath); });
        // The server outlives single tests, so an update file served by an earlier one is taken
        // away here.
        sServer->Remove(InfName());
    }

    void TearDown() override
    {
        // The functions installed in SetUp capture this fixture, which is about to be destroyed;
        // they must not stay set after it.
        SetOpenUrlFunction({});
        SetRevealFileFunction({});
    }

    static std::string InfName() { return UpdateInfFileName(ProgramFileName()); }

    static std::unique_ptr<TUpdateServer> sServer;
    TTempDir FHome;
    std::string FDownloads;
    std::vector<std::unique_ptr<TScopedEnv>> FEnv;
    std::vector<QString> FOpened;
    std::vector<QString> FRevealed;
};

std::unique_ptr<TUpdateServer> AboutBoxTest::sServer;

TEST_F(AboutBoxTest, ShowsTheVersionAndOffersANewerOne)
{
    // The version is set as high as 65535 so that it is newer than whatever version the program is
    // built with.
    sServer->Serve(InfName(), Inf("65535.0.0.0", "C:\\Setups\\tool_setup.exe"));
    TfrmAbout102 lBox;
    EXPECT_EQ(lBox.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(lBox.size(), QSize(450, 288));
    EXPECT_EQ(lBox.lblApplicationTitle->text(), QStringLiteral("Varnel ITSM ticket tracking"));
    // Whatever font stands in for the designed one, the title and the version
    // stay inside the window, with their whole text drawn.
    for (QLabel* lLabel : {lBox.lblApplicationTitle, lBox.lblVersion}) {
        // QRect::right() is the last pixel inside, hence the + 1: a label at x = 10 that is 432
        // wide has right() 441 and ends at 442, 8 pixels before the window's edge.
        EXPECT_LE(lLabel->geometry().right() + 1, 442) << lLabel->objectName().toStdString();
        EXPECT_LE(lLabel->fontMetrics().horizontalAdvance(lLabel->text()), lLabel->width())
            << lLabel->objectName().toStdString();
    }
    EXPECT_EQ(lBox.lblVersion->text(),
              QStringLiteral("Version ") + QString::fromStdString(GetAppVersionStr()));
    EXPECT_EQ(lBox.lblBuildVersion->text(), QString::fromStdString(GetBuildVersion()));
    EXPECT_FALSE(lBox.lblWindowsVersion->text().isEmpty());
    EXPECT_EQ(lBox.lblWindowsVersion->toolTip(), lBox.lblWindowsVersion->text());
    // The window is not shown yet, so isVisible() would be false for everything in it;
    // isVisibleTo() tells whether the widget would appear along with the window.
    EXPECT_TRUE(lBox.imgBug->isVisibleTo(&lBox));

    // Nothing has run since the constructor, so the search for an update must be complete when it
    // returns.
    EXPECT_TRUE(lBox.FNewVersionAvalaible);
    EXPECT_TRUE(lBox.lblNewVersion->isVisibleTo(&lBox));
    EXPECT_EQ(lBox.lblNewVersion->text(), QStringLiteral("New version available"));
    EXPECT_EQ(lBox.lblNewVersion->geometry().right() + 1, 442);
    EXPECT_EQ(lBox.memNews->toPlainText(), QStringLiteral("First\nSecond"));
    EXPECT_EQ(lBox.memNews->document()->blockCount(), 2);
    // The setup entry depends on the update file naming an installation program, as it does here.
    EXPECT_TRUE(lBox.menSetup->isEnabled());
    EXPECT_TRUE(lBox.menCAB->isEnabled());

    // A click on the label opens the offer just below it.
    lBox.show();
    QTest::mouseClick(lBox.lblNewVersion, Qt::LeftButton);
    EXPECT_TRUE(lBox.pmNewVersion->isVisible());
    // The menu's corner is expected at the label's bottom left: a point at x 0 and one label
    // height down, converted to screen coordinates.
    EXPECT_EQ(lBox.pmNewVersion->pos(),
              lBox.lblNewVersion->mapToGlobal(QPoint(0, lBox.lblNewVersion->height())));
    lBox.pmNewVersion->hide();
}

// The system line shows in full, wrapped when it is long, between the news
// box and the build line and inside the window; the news box keeps room.
TEST_F(AboutBoxTest, SystemLineShowsInFull)
{
    TfrmAbout102 lBox;
    const QString lSystem = lBox.lblWindowsVersion->text();
    // The doubled line forces wrapping on a narrow label, and the short one after it checks that
    // the same window copes with going back to a single line.
    const QStringList lTexts = {
        lSystem,
        QStringLiteral("Debian GNU/Linux 12 (bookworm) - linux 6.1.0-18-amd64 - x86_64 (64 bits)"),
        lSystem + QStringLiteral(" ") + lSystem, QStringLiteral("Linux")};
    for (const QString& lText : lTexts) {
        // The first text is left as the constructor placed it, so the initial layout is checked as
        // well as later changes.
        if (lText != lSystem)
            lBox.ShowSystemLine(lText);
        const QLabel* lLine = lBox.lblWindowsVersion;
        EXPECT_EQ(lLine->text(), lText);
        EXPECT_EQ(lLine->toolTip(), lText);
        // Measures the text wrapped at the label's width. The height of 10000 is just ample room,
        // so that the result is the height the text really needs.
        const QRect lDrawn = lLine->fontMetrics().boundingRect(QRect(0, 0, lLine->width(), 10000),
                                                               Qt::TextWordWrap, lText);
        EXPECT_LE(lDrawn.width(), lLine->width()) << lText.toStdString();
        EXPECT_LE(lDrawn.height(), lLine->height()) << lText.toStdString();
        EXPECT_LE(lLine->geometry().right() + 1, 442) << lText.toStdString();
        EXPECT_LE(lLine->geometry().bottom(), lBox.lblBuildVersion->y()) << lText.toStdString();
        EXPECT_LT(lBox.memNews->geometry().bottom(), lLine->y()) << lText.toStdString();
        // Room for at least three lines of news must remain, however many lines the system text
        // takes.
        EXPECT_GE(lBox.memNews->height(), 3 * lBox.memNews->fontMetrics().lineSpacing());
    }
}

TEST_F(AboutBoxTest, OffersNothingWithoutANewerVersion)
{
    // The expectations vary separately: the setup entry follows the installation program named in
    // the file, even when the version is not newer, and the news box is empty only when there is
    // no file. In "1.70000.0.0" the second part does not fit in 16 bits, so the version must not
    // count as newer than the program's.
    const struct {
        const char* What;
        std::string Inf; // empty: no file at the update location
        bool SetupEnabled;
    } lCases[] = {
        {"the same version", Inf(GetAppVersionStr(), "setup.exe"), true},
        {"an older version", Inf("0.0.0.0", ""), false},
        {"a version that is not one", Inf("next", "setup.exe"), true},
        {"a part out of range", Inf("1.70000.0.0", ""), false},
        {"no update file", "", false},
    };
    for (const auto& lCase : lCases) {
        if (lCase.Inf.empty())
            sServer->Remove(InfName());
        else
            sServer->Serve(InfName(), lCase.Inf);
        // A new window for each case, because the update file is read during construction.
        TfrmAbout102 lBox;
        EXPECT_FALSE(lBox.lblNewVersion->isVisibleTo(&lBox)) << lCase.What;
        EXPECT_EQ(lBox.menSetup->isEnabled(), lCase.SetupEnabled) << lCase.What;
        EXPECT_EQ(lBox.memNews->toPlainText().isEmpty(), lCase.Inf.empty()) << lCase.What;
    }
}

TEST_F(AboutBoxTest, DownloadsTheInstallationProgramAndShowsIt)
{
    sServer->Serve(InfName(), Inf("65535.0.0.0", "C:\\Setups\\tool_setup.exe"));
    // Served under the bare file name, the last part of the Windows path given in the update file;
    // the download is expected under that same name.
    sServer->Serve("tool_setup.exe", "setup bytes");
    TfrmAbout102 lBox;
    QString lQuestion;
    // Prepared before the trigger, which returns only after the question has been answered.
    AnswerMessageBox(QMessageBox::Yes, &lQuestion);
    lBox.menSetup->trigger();

    EXPECT_EQ(lQuestion,
              QStringLiteral("File downloaded successfuly.\nOpen the download folder ?"));
    const std::string lFile = FDownloads + "/tool_setup.exe";
    EXPECT_EQ(ReadFileBytes(lFile), "setup bytes");
    // Yes must reveal the downloaded file itself, once, and not merely its folder.
    ASSERT_EQ(FRevealed.size(), 1u);
    EXPECT_EQ(FRevealed[0], QString::fromStdString(lFile));
}

TEST_F(AboutBoxTest, DownloadsTheExecutableUnderTheProgramName)
{
    // With no installation program named, the setup entry is disabled and only the executable is
    // on offer.
    sServer->Serve(InfName(), Inf("65535.0.0.0", ""));
    // The name is derived from the program's own, the same way the window is expected to ask for
    // it, so the test holds if the program is renamed.
    const std::string lCab = NewExecutableFileName(ProgramFileName());
    sServer->Serve(lCab, "cab bytes");
    TfrmAbout102 lBox;
    EXPECT_FALSE(lBox.menSetup->isEnabled());
    QString lQuestion;
    AnswerMessageBox(QMessageBox::No, &lQuestion);
    lBox.menCAB->trigger();

    EXPECT_EQ(ReadFileBytes(FDownloads + "/" + lCab), "cab bytes");
    EXPECT_FALSE(lQuestion.isEmpty());
    // The file is kept whatever the answer; No only skips showing it.
    EXPECT_TRUE(FRevealed.empty()) << "No was answered";
}

TEST_F(AboutBoxTest, AFailedDownloadSaysSoAndLeavesNoFile)
{
    sServer->Serve(InfName(), Inf("65535.0.0.0", "C:\\Setups\\gone_setup.exe"));
    // Makes sure the shared server has no such file, while the update file still names it, so the
    // offer is there but the download fails.
    sServer->Remove("gone_setup.exe");
    TfrmAbout102 lBox;
    QString lError;
    AnswerMessageBox(QMessageBox::Ok, &lError);
    lBox.menSetup->trigger();

    EXPECT_EQ(lError, QStringLiteral("Unable to download the new version"));
    // Checks that a failed download leaves neither an empty nor a partial file under the final
    // name.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(FDownloads + "/gone_setup.exe")));
    EXPECT_TRUE(FRevealed.empty());
}

TEST_F(AboutBoxTest, LinksOpenTheirPages)
{
    TfrmAbout102 lBox;
    lBox.show();
    QTest::mouseClick(lBox.lblWebSite, Qt::LeftButton);
    QTest::mouseClick(lBox.imgDonate, Qt::LeftButton);
    QTest::mouseClick(lBox.bbtEula, Qt::LeftButton);
    // Adds no entry to FOpened: four clicks are made but three addresses expected, in the order of
    // the left clicks.
    QTest::mouseClick(lBox.imgDonate, Qt::RightButton); // not a click on the link
    const std::vector<QString> lExpected{QStringLiteral(PEL_DOCUMENTATION_URL),
                                         QStringLiteral(PEL_DONATION_URL),
                                         QStringLiteral(PEL_LICENSE_URL)};
    EXPECT_EQ(FOpened, lExpected);
}

TEST_F(AboutBoxTest, OpenedModallyAndClosedByItsButton)
{
    bool lSeen = false;
    // Runs inside the event loop of ShowAboutBox(), which blocks below. The click has to close the
    // window, or that call would not return; lSeen proves that the window really was the about
    // box.
    WhenModal([&lSeen](QWidget* pWindow) {
        auto* lBox = qobject_cast<TfrmAbout102*>(pWindow);
        ASSERT_NE(lBox, nullptr);
        lSeen = true;
        QTest::mouseClick(lBox->BitBtn1, Qt::LeftButton);
    });
    ShowAboutBox();
    EXPECT_TRUE(lSeen);
}

TEST_F(AboutBoxTest, LibrariesWindowListsTheBuildComponents)
{
    TfrmLibrairies lWindow;
    EXPECT_EQ(lWindow.windowTitle(), QStringLiteral("Librairies"));
    EXPECT_EQ(lWindow.size(), QSize(360, 447));
    const QStringList lHeadings{QStringLiteral("Environnement de développement"),
                                QStringLiteral("Librairies"), QStringLiteral("Éléments graphiques"),
                                QStringLiteral("Debug"), QStringLiteral("Setup")};
    QStringList lShown;
    // Headings are numbered from 1 and looked up until a number is missing, so a gap in the
    // numbering would end the list early and fail the comparison.
    for (int i = 1;
         auto* lLabel = lWindow.findChild<QLabel*>(QStringLiteral("lblHeading%1").arg(i)); ++i) {
        EXPECT_TRUE(lLabel->font().bold());
        lShown << lLabel->text();
    }
    EXPECT_EQ(lShown, lHeadings);

    bool lQtListed = false;
    for (const tyLibraryGroup& lGroup : LibrairiesList()) {
        EXPECT_FALSE(lGroup.Links.empty()) << lGroup.Heading.toStdString();
        for (const tyLibraryLink& lLink : lGroup.Links) {
            EXPECT_TRUE(lLink.Url.startsWith(QLatin1String("https://"))) << lLink.Url.toStdString();
            // The version is joined to the text at compile time, so with Qt 6.5.0 headers the
            // entry must read "Qt 6.5.0". The flag keeps its value once a match is found.
            lQtListed = lQtListed || lLink.Name == QStringLiteral("Qt " QT_VERSION_STR);
        }
    }
    EXPECT_TRUE(lQtListed);
}

TEST_F(AboutBoxTest, LibraryLinkOpensItsPage)
{
    TfrmLibrairies lWindow;
    lWindow.show();
    auto* lFirst = lWindow.findChild<QLabel*>(QStringLiteral("lblLink1"));
    ASSERT_NE(lFirst, nullptr);
    // A click on the start of the link's text.
    const QPoint lOnText(lFirst->contentsRect().left() + 4, lFirst->height() / 2);
    QTest::mouseClick(lFirst, Qt::LeftButton, {}, lOnText);
    ASSERT_EQ(FOpened.size(), 1u);
    // Ties the label numbering to the list: the first label must open the first link of the first
    // group.
    EXPECT_EQ(FOpened[0], LibrairiesList().front().Links.front().Url);

    bool lClosed = false;
    // The same window is now opened modally; closing it through its button is what lets
    // ShowLibrairies() return.
    WhenModal([&lClosed](QWidget* pWindow) {
        auto* lModal = qobject_cast<TfrmLibrairies*>(pWindow);
        ASSERT_NE(lModal, nullptr);
        lClosed = true;
        lModal->bbtClose->click();
    });
    ShowLibrairies();
    EXPECT_TRUE(lClosed);
}

} // namespace
