// Every command of the main window pressed once against the simulator and a
// real SMTP server, with distinctive secrets and hostile service data: no
// secret in clear in any file left behind or in the mail, the data folder
// and secret files private, service text escaped in the report, shown as
// plain text in the grid and the dialogs, and a workbook saved under an
// awkward file name.
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sys/stat.h>
#include <typeinfo>

#include "app/mainwindow.h"
#include "common/datetime.h"
#include "common/secretmask.h"
#include "followup/ticketgridmodel.h"
#include "report/textfilecodec.h"
#include "rest/serviceclient.h"
#include "support/namedchild.h"
#include "support/smtpsink.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

// The keys name the secret in a failure message and serve the cSecrets.at() lookups. The values
// are long and distinctive, so a match in a file can't be chance. The test later copies this map
// and adds the session tokens.
const std::map<std::string, std::string> cSecrets = {
    {"client secret", "Csec-Interactive-4Kq8Zp"},
    {"API password", "Apw-Interactive-9Lm2Wx"},
    {"SMTP password", "Spw-Interactive-3Hd7Rt"},
};
// These three names are sent along with the secrets but stay out of cSecrets, so the files left
// behind may show them.
const char* const cClientId = "audit-client";
const char* const cUsername = "audit-user";
const char* const cSmtpUser = "reporter";

// Service text that a browser or a rich-text label would take for markup.
const std::string cHostile = R"(<script>alert("x")</script> & 'q' <b>bold</b>)";

// Gives the local time pSecondsAgo seconds back, with milliseconds and a numeric UTC offset, so
// the age of a ticket stays the same whatever day or time zone the test runs in.
std::string ServiceTime(qint64 pSecondsAgo)
{
    const QDateTime lWhen = QDateTime::currentDateTime().addSecs(-pSecondsAgo);
    // Minutes east of UTC. The sign is written apart and the parts come from the absolute value:
    // -12600 s gives -210 minutes, hence "-03:30". Without std::abs the remainder would carry a
    // second minus sign.
    const int lOffset = lWhen.offsetFromUtc() / 60;
    return lWhen.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
           QString::asprintf("%c%02d:%02d", lOffset < 0 ? '-' : '+', std::abs(lOffset) / 60,
                             std::abs(lOffset) % 60)
               .toStdString();
}

// Returns pText as a quoted JSON string. Backslashes and double quotes are escaped and nothing
// else, so the text must hold no control characters.
std::string Json(const std::string& pText)
{
    // Backslashes go first: done after the quotes, the step would double the backslash just put
    // before each quote and end the string early.
    return QString::fromStdString(pText)
        .replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
        .replace(QStringLiteral("\""), QStringLiteral("\\\""))
        .prepend(QLatin1Char('"'))
        .append(QLatin1Char('"'))
        .toStdString();
}

// One organization, team and operator, statuses and priorities, and two
// tickets that the report lists (one unassigned, one not updated for weeks),
// all named with hostile text.
std::string Scenario()
{
    // These four already carry their JSON quotes, so they are joined into the objects below
    // without further ones.
    const std::string lOrg = Json("Org " + cHostile);
    const std::string lTeam = Json("Team " + cHostile);
    const std::string lStatus = Json("New " + cHostile);
    const std::string lPriority = Json("High " + cHostile + " [P2]");
    // pUser is inserted as raw JSON, either null or an object; pCreated and pUpdated are ages in
    // seconds.
    auto lTicket = [&](int pId, const std::string& pUser, qint64 pCreated, qint64 pUpdated) {
        return "{\"id\":" + std::to_string(pId) + ",\"type\":\"INCIDENT\",\"title\":" +
               Json("Title " + std::to_string(pId) + " " + cHostile) +
               ",\"description\":\"\",\"organization\":{\"id\":7,\"name\":" + lOrg +
               "},\"assignedUser\":" + pUser + ",\"assignedTeam\":{\"id\":3,\"name\":" + lTeam +
               "},\"creationDate\":\"" + ServiceTime(pCreated) + "\",\"lastUpdate\":\"" +
               ServiceTime(pUpdated) + "\",\"priority\":{\"id\":2,\"reference\":" + lPriority +
               "},\"status\":{\"id\":1,\"reference\":" + lStatus + ",\"category\":\"NEW\"}}";
    };
    const std::string lUser = "{\"id\":31,\"name\":" + Json("Zoé " + cHostile) + "}";
    // The ids tie the parts together: organization 7 owns the tickets and is linked to team 3,
    // whose member is operator 31. Ticket 1001 is an hour old and unassigned; ticket 1002 was
    // created 40 days ago and last updated 30 days ago.
    return "{\"organizations\":[{\"id\":7,\"name\":" + lOrg +
           ",\"monitoringAndInfrastructureModuleEnabled\":false,\"passwordModuleEnabled\":false,"
           "\"ticketingModuleEnabled\":true}],"
           "\"teams\":[{\"id\":3,\"name\":" +
           lTeam + ",\"remarks\":\"\",\"members\":[" + lUser +
           "],\"organizations\":[{\"id\":7,\"name\":" + lOrg +
           "}]}],"
           "\"operators\":[{\"id\":31,\"firstName\":\"Zoé\",\"lastName\":" +
           Json(cHostile) +
           ",\"status\":\"ACTIVE\",\"notificationEmail\":\"zroux@servicedesk.example\","
           "\"teams\":[{\"id\":3,\"name\":" +
           lTeam +
           "}]}],"
           "\"objects\":[{\"id\":1,\"module\":\"TICKETING\",\"type\":\"TICKET_STATUS\","
           "\"reference\":" +
           lStatus +
           "},{\"id\":2,\"module\":\"TICKETING\",\"type\":\"TICKET_PRIORITY\","
           "\"subType\":\"Incident\",\"reference\":" +
           lPriority + "}],\"tickets\":{\"7\":[" + lTicket(1001, "null", 3600, 3600) + "," +
           lTicket(1002, lUser, 40 * 86400, 30 * 86400) + "]}}";
}

// Reads the raw bytes, without any decoding; a file that can't be opened gives an empty string.
std::string ReadFile(const QString& pPath)
{
    QFile lFile(pPath);
    if (!lFile.open(QIODevice::ReadOnly))
        return {};
    return lFile.readAll().toStdString();
}

// Where a secret shows: in every form the trace masks, or as UTF-16.
std::vector<std::string> Forms(const std::string& pSecret)
{
    std::vector<std::string> lForms = SecretEchoForms(pSecret);
    const QString lText = QString::fromStdString(pSecret);
    // The length is passed explicitly because each ASCII character has a zero byte in UTF-16,
    // which would end a C string after one character. The 23 characters of the client secret give
    // 46 bytes, in the byte order of the machine.
    lForms.emplace_back(reinterpret_cast<const char*>(lText.utf16()), lText.size() * 2);
    return lForms;
}

// Collects the tokens the client really sent, from the simulator's record of its requests. A token
// used for many requests comes back once.
std::set<std::string> BearerTokens(const std::string& pRequestsJson)
{
    std::set<std::string> lTokens;
    // Matches a whole JSON string that starts with the scheme, in either case of its first letter,
    // and captures what follows up to the closing quote.
    static const QRegularExpression cBearer(QStringLiteral("\"[Bb]earer ([^\"]+)\""));
    auto lMatches = cBearer.globalMatch(QString::fromStdString(pRequestsJson));
    while (lMatches.hasNext())
        lTokens.insert(lMatches.next().captured(1).toStdString());
    return lTokens;
}

// Gives the test a temporary configuration folder and windows whose error messages and opened
// documents are collected in the fixture instead of being shown.
class InteractiveAudit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const TTestCA& lCA = TVarnelSim::TestCA();
        // OpenSSL takes its trusted authorities from this variable, so the certificates signed by
        // the test authority can be verified. It is set before the first connection and replaces a
        // value already there.
        setenv("SSL_CERT_FILE", lCA.CaFile().c_str(), 1);
    }

    void SetUp() override
    {
        // Must be set before a window is created, so that settings are read and written below the
        // temporary folder and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(FTemp.File("config")));
        // A loopback address, so a request to it never leaves the machine.
        qputenv("PEL_UPDATE_URL", "https://127.0.0.1:1/");
        // The function is static and outlives the fixture, while the lambda holds this; TearDown
        // has to replace it.
        TfrmMain::SetOpenDocumentFunction(
            [this](const QString& pPath) { FOpened.push_back(pPath.toStdString()); });
    }
    void TearDown() override
    {
        TfrmMain::SetOpenDocumentFunction({});
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("PEL_UPDATE_URL");
    }

    // The window keeps a pointer to pRest and does not own it, so the caller must declare the
    // TdmRest before the window, to have it destroyed after.
    std::unique_ptr<TfrmMain> NewWindow(TdmRest& pRest)
    {
        auto lWindow = std::make_unique<TfrmMain>("pelVarnelITSM_Tickets", QStringList(), Now());
        lWindow->SetErrorHandler(
            [this](const std::string& pMessage) { FErrors.push_back(pMessage); });
        lWindow->Session().SetRest(&pRest);
        return lWindow;
    }

    TTempDir FTemp;
    std::vector<std::string> FErrors;
    std::vector<std::string> FOpened;
};

// What a dialog shows of the service: list entries as the raw text, and no
// label that would read the hostile text as markup.
void CheckDialogShowsPlainText(QWidget* pDialog, std::vector<std::string>& pSeen)
{
    // findChildren searches the whole tree below the dialog, so lists nested in tabs or panels are
    // included.
    for (const QListWidget* lList : pDialog->findChildren<QListWidget*>())
        for (int i = 0; i < lList->count(); ++i)
            pSeen.push_back(lList->item(i)->text().toStdString());
    for (const QAbstractItemView* lView : pDialog->findChildren<QAbstractItemView*>()) {
        // A delegate of our own must draw text, not interpret it.
        const QAbstractItemDelegate* lDelegate = lView->itemDelegate();
        EXPECT_NE(lDelegate, nullptr);
    }
    for (const QLabel* lLabel : pDialog->findChildren<QLabel*>()) {
        // A QLabel guesses its format by default and would render such text as rich text, so a
        // label holding it must be set to plain text explicitly. Labels without the tag are left
        // alone.
        if (lLabel->text().contains(QStringLiteral("<script>"))) {
            EXPECT_EQ(lLabel->textFormat(), Qt::PlainText)
                << lLabel->objectName().toStdString() << " " << pDialog->objectName().toStdString();
        }
    }
}

} // namespace

// Runs in three stages: a first window stores the settings, a second one runs the commands, then
// the grid, report, mail and workbook are checked. The search for secrets comes last, once the
// window is gone and its log is written.
TEST_F(InteractiveAudit, EveryCommandWithHostileDataAndDistinctiveSecrets)
{
    const std::string lScenarioFile = FTemp.File("scenario.json");
    {
        // The inner block closes the file, and so flushes it, before the simulator is given its
        // path.
        QFile lFile(QString::fromStdString(lScenarioFile));
        ASSERT_TRUE(lFile.open(QIODevice::WriteOnly));
        lFile.write(QByteArray::fromStdString(Scenario()));
    }
    // Started with the same credentials the settings below store, so the login succeeds and the
    // secrets really travel.
    TVarnelSim lSim({lScenarioFile,
                     {},
                     0,
                     {"--client-id", cClientId, "--client-secret", cSecrets.at("client secret"),
                      "--username", cUsername, "--password", cSecrets.at("API password")}});
    const TTestCA& lCA = TVarnelSim::TestCA();
    TSmtpSink lSink({TSinkTls::StartTls, TSinkAuth::On, cSmtpUser, cSecrets.at("SMTP password"),
                     lCA.ServerCert(), lCA.ServerKey()});

    // The settings, stored as the dialogs would store them.
    {
        // This window lives in a block of its own. The second window is handed none of these
        // values, so it depends on what the Save calls wrote.
        TdmRest lRest;
        auto lWindow = NewWindow(lRest);
        TdmMain& lState = lWindow->Session().dmMain();
        lState.FICI.SaaS = false;
        lState.FICI.Instance = lSim.HostPort();
        lState.FICI.API.ClientID = cClientId;
        lState.FICI.API.ClientSecret = cSecrets.at("client secret");
        lState.FICI.API.Username = cUsername;
        lState.FICI.API.Password = cSecrets.at("API password");
        lState.SaveConfigITSM();
        lState.FSmtp = {"localhost",
                        lSink.Port(),
                        true,
                        cSmtpUser,
                        cSecrets.at("SMTP password"),
                        "sup@audit.example",
                        "desk@audit.example",
                        "follow-up@audit.example"};
        lState.SaveConfigSMTP();
        // Ids 7 and 3 are those of the organization and team in Scenario().
        lState.FSelectedOrganizations = {{7, "Org " + cHostile, false, false, true}};
        lState.FSelectedTeams = {{3, {}, "Team " + cHostile, {}, ""}};
        lState.SaveConfigOrgaAndTeams();
    }

    TdmRest lRest;
    auto lWindow = NewWindow(lRest);
    const QString lExport = QString::fromStdString(FTemp.Path()) +
                            QStringLiteral("/export \"quoted\" 'single' élève & co.xlsx");
    // Stands in for the file dialog, so saving the grid goes straight to the awkward path.
    lWindow->SetSaveFileNameFunction([&] { return lExport; });

    // Every dialog is looked at, then closed (cancelled) as soon as it shows.
    std::vector<std::string> lShownInDialogs;
    // A modal dialog runs its own event loop inside click(), which would not return until the
    // dialog closes. The timer fires within that loop; without it the test would hang at the first
    // dialog.
    QTimer lCloser;
    QObject::connect(&lCloser, &QTimer::timeout, [&] {
        if (QWidget* lDialog = QApplication::activeModalWidget()) {
            CheckDialogShowsPlainText(lDialog, lShownInDialogs);
            lDialog->close();
        }
    });
    // The timer repeats, so a dialog slow to close may be read twice. Duplicates in
    // lShownInDialogs do no harm, as only presence is tested.
    lCloser.start(50);

    // The order matters: the tickets are fetched before the grid is saved, and the mail is
    // generated before it is sent.
    for (const char* lButton :
         {"bbtVarnelItsmApi", "bbtGET_Organization_List", "bbtStatusAndProperties", "bbtGetTickets",
          "bbtSaveGrid", "bbtTexts", "bbtFilter", "bbtGenerateMail", "bbtSmtpServer", "bbtSendMail",
          "bbtAbout"})
        Named<QPushButton>(lWindow.get(), lButton)->click();
    Named<QAction>(lWindow.get(), "mnuLibrairies")->trigger();
    lCloser.stop();
    // Comparing with an empty vector, rather than calling empty(), prints the messages when the
    // check fails.
    EXPECT_EQ(FErrors, std::vector<std::string>{});

    // Grid: the raw text, drawn by the plain item delegate.
    QTableView* lGrid = Named<QTableView>(lWindow.get(), "asgTickets");
    const auto* lModel = qobject_cast<const TTicketGridModel*>(lGrid->model());
    ASSERT_NE(lModel, nullptr);
    ASSERT_EQ(lModel->rowCount(), 2);
    bool lTitleShown = false;
    for (int lColumn = 0; lColumn < lModel->columnCount(); ++lColumn)
        lTitleShown = lTitleShown || lModel->data(lModel->index(0, lColumn), Qt::DisplayRole)
                                         .toString()
                                         .toStdString()
                                         .ends_with(cHostile);
    EXPECT_TRUE(lTitleShown);
    const QAbstractItemDelegate* lDelegate = lGrid->itemDelegate();
    ASSERT_NE(lDelegate, nullptr);
    // typeid on the dereferenced pointer gives the dynamic type, so a subclass with its own
    // drawing fails here too. The null check above must come first, since typeid would throw on a
    // null pointer.
    EXPECT_EQ(typeid(*lDelegate), typeid(QStyledItemDelegate));

    // The dialogs listed the service's names as they are.
    const auto lShown = [&](const std::string& pText) {
        // The whole entry must be equal, so an escaped or shortened name does not count.
        return std::find(lShownInDialogs.begin(), lShownInDialogs.end(), pText) !=
               lShownInDialogs.end();
    };
    EXPECT_TRUE(lShown("Org " + cHostile));
    EXPECT_TRUE(lShown("Team " + cHostile));

    // Report: the service's text escaped, no markup of its own.
    const std::string lData = TDataFolder::DataFolder();
    // The report file may be in any of the text encodings: read it as text.
    std::string lReport;
    for (const std::string& lLine :
         DecodeTextFile(ReadFile(QString::fromStdString(lData + "/pelVarnelITSM_Tickets.html")))
             .Lines)
        lReport += lLine + "\n";
    // Stops here if the ticket is absent, because the two checks for missing markup would pass on
    // an empty report.
    ASSERT_NE(lReport.find("Title 1001 "), std::string::npos) << lReport;
    EXPECT_EQ(lReport.find("<script"), std::string::npos);
    EXPECT_EQ(lReport.find("<b>bold</b>"), std::string::npos);
    // Shows that the hostile text was kept and escaped, not just dropped.
    EXPECT_NE(lReport.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(lReport.find("&amp;"), std::string::npos);

    // The mail went out; the workbook is there under its awkward name and
    // holds the titles.
    ASSERT_EQ(lSink.Mails().size(), 1u);
    ASSERT_TRUE(QFile::exists(lExport));
    QProcess lReader;
    // The path goes to Python as an argument of its own, with no shell between, so its quotes and
    // spaces need no escaping.
    lReader.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import openpyxl,sys\n"
                                  "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                  "print('\\n'.join(str(c.value) for r in ws.iter_rows() for c "
                                  "in r if c.value is not None))"),
                   lExport});
    // False also when the program could not start or is still running after 60 seconds.
    ASSERT_TRUE(lReader.waitForFinished(60000));
    const QString lCells = QString::fromUtf8(lReader.readAllStandardOutput());
    EXPECT_TRUE(lCells.contains(QString::fromStdString("Title 1001 " + cHostile)))
        << lCells.toStdString();

    // The trace log is written when the window goes.
    lWindow.reset();

    std::map<std::string, std::string> lSecrets = cSecrets;
    const std::set<std::string> lTokens = BearerTokens(lSim.Requests());
    // Without a token the loop below would add nothing, and the files would go unsearched for
    // tokens without notice.
    ASSERT_FALSE(lTokens.empty());
    for (const std::string& lToken : lTokens)
        lSecrets["token " + lToken.substr(0, 4)] = lToken;

    // The workbook is listed by hand because it was saved outside the two folders walked below.
    std::vector<QString> lFiles = {lExport};
    for (const QString& lFolder :
         {QString::fromStdString(lData), QString::fromStdString(lSink.Folder())}) {
        QDirIterator lIt(lFolder, QDir::Files, QDirIterator::Subdirectories);
        while (lIt.hasNext())
            lFiles.push_back(lIt.next());
    }
    // Remembers which files were searched, since a file that was never written would otherwise
    // pass as holding no secret.
    std::set<std::string> lNames;
    for (const QString& lFile : lFiles) {
        lNames.insert(QFileInfo(lFile).fileName().toStdString());
        const std::string lContent = ReadFile(lFile);
        for (const auto& [lName, lSecret] : lSecrets)
            for (const std::string& lForm : Forms(lSecret))
                EXPECT_EQ(lContent.find(lForm), std::string::npos)
                    << lName << " in " << lFile.toStdString();
    }
    for (const char* lExpected :
         {"pelVarnelITSM_Tickets.ini", "pelVarnelITSM_Tickets.key", "pelVarnelITSM_Tickets.log",
          "pelVarnelITSM_Tickets.html", "pelVarnelITSM_Tickets.to", "pelVarnelITSM_Tickets.cc"})
        EXPECT_TRUE(lNames.count(lExpected)) << lExpected;

    struct stat lStat {};
    ASSERT_EQ(stat(lData.c_str(), &lStat), 0);
    // The mask drops the file type bits and leaves the permissions, which must be exactly
    // owner-only: 0700 for the folder, 0600 for the two files below.
    EXPECT_EQ(lStat.st_mode & 0777, 0700u);
    for (const char* lName : {"/pelVarnelITSM_Tickets.ini", "/pelVarnelITSM_Tickets.key"}) {
        ASSERT_EQ(stat((lData + lName).c_str(), &lStat), 0) << lName;
        EXPECT_EQ(lStat.st_mode & 0777, 0600u) << lName;
    }
}
