// The interactive commands under faults of the service: each row presses one
// command of a fresh main window (its dialogs closed as soon as they show)
// while the simulator answers one of the command's requests with a fault.
// Checked: the command ends (short time-outs), nothing escapes to the user,
// the trace holds the line the failure gives, and the configuration file
// keeps every setting.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/mainwindow.h"
#include "common/datetime.h"
#include "common/runstop.h"
#include "common/trace.h"
#include "config/scrambling.h"
#include "report/htmltextfiles.h"
#include "rest/serviceclient.h"
#include "support/hostileserver.h"
#include "support/namedchild.h"
#include "support/smtpsink.h"
#include "support/suitesimulator.h"
#include "support/tempdir.h"
#include "support/tracetexts.h"
#include "support/varnelsim.h"

namespace {

// The configuration less the token cache, which any command may renew; the
// secrets unscrambled (each store scrambles them anew).
std::vector<std::string> StoredSettings(const std::string& pIni)
{
    // Reads the file itself, not the state of a window, so the tests see what the commands really
    // left on disk.
    QFile lFile(QString::fromStdString(pIni));
    EXPECT_TRUE(lFile.open(QIODevice::ReadOnly));
    const TScrambler lScrambler(pIni);
    std::vector<std::string> lLines;
    for (const QByteArray& lLine : lFile.readAll().split('\n')) {
        std::string lText = lLine.trimmed().toStdString();
        // The equals sign is part of the match, so a longer key that merely begins with Token
        // stays in the comparison.
        if (lText.starts_with("Token=") || lText.starts_with("TokenRequest="))
            continue;
        // Only the value is replaced and the key is kept, so each secret is compared as plain
        // text. The match is by line alone, so it applies in whichever section the key stands.
        for (const char* lSecret : {"ClientSecret=", "Password="})
            if (lText.starts_with(lSecret))
                lText = lSecret + lScrambler.DecryptOrEmpty(lText.substr(std::strlen(lSecret)));
        lLines.push_back(lText);
    }
    return lLines;
}

class CommandFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gSim = StartSuiteSimulator({{}, "organizations=2,tickets=30,seed=4", 0, {}});
        // A stalled answer must end the command within seconds.
        TRESTClient::SetDefaultTimeouts(3, 2);
    }
    static void TearDownTestSuite()
    {
        TRESTClient::SetDefaultTimeouts(30, 60);
        StopSuiteSimulator(gSim);
    }
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(FTemp.File("config")));
        TfrmMain::SetOpenDocumentFunction([](const QString&) {});
        TdmRest lRest;
        auto lWindow = NewWindow(lRest);
        TdmMain& lState = lWindow->Session().dmMain();
        gSim->UseFor(lState.FICI);
        lState.SaveConfigITSM();
        lState.FSelectedOrganizations = {{101, "First", false, false, true},
                                         {102, "Second", false, false, true}};
        lState.FSelectedTeams = {{201, {}, "Desk", {}, ""}};
        lState.SaveConfigOrgaAndTeams();
        FIni = lState.Folder().FFichINI;
    }
    void TearDown() override
    {
        gSim->ClearFaults();
        ResetRunStop(); // a failed case must not stop the next tests' requests
        TRESTClient::SetIdleHook({});
        TRESTClient::SetDefaultTimeouts(3, 2);
        TfrmMain::SetOpenDocumentFunction({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<TfrmMain> NewWindow(TdmRest& pRest)
    {
        auto lWindow = std::make_unique<TfrmMain>("pelVarnelITSM_Tickets", QStringList(), Now());
        lWindow->SetErrorHandler(
            [this](const std::string& pMessage) { FErrors.push_back(pMessage); });
        lWindow->Session().SetRest(&pRest);
        lWindow->SetSaveFileNameFunction([] { return QString(); });
        return lWindow;
    }

    static TVarnelSim* gSim;
    // One folder per test, so each test starts from the configuration that SetUp has just written.
    TTempDir FTemp;
    std::string FIni;
    std::vector<std::string> FErrors;
};
TVarnelSim* CommandFaults::gSim = nullptr;

using TPress = std::function<void(TfrmMain&)>;
const TPress cOrganizationsAndTeams = [](TfrmMain& p) {
    Named<QPushButton>(&p, "bbtGET_Organization_List")->click();
};
const TPress cStatusAndPriorities = [](TfrmMain& p) {
    Named<QPushButton>(&p, "bbtStatusAndProperties")->click();
};
const TPress cGetTickets = [](TfrmMain& p) { Named<QPushButton>(&p, "bbtGetTickets")->click(); };
const TPress cReport = [](TfrmMain& p) {
    Named<QPushButton>(&p, "bbtGetTickets")->click();
    Named<QPushButton>(&p, "bbtGenerateMail")->click();
};

} // namespace

TEST_F(CommandFaults, CommandsEndAndTraceWhatFailed)
{
    // In the first row two token requests are answered with 503 and the third is served. The trace
    // tells of attempt 2 of 3, and Retry-After 0 makes the wait 0 s. The organizations 401 row is
    // not traced as an HTTP error: its body is an object where an array is expected. Stalls last
    // 20000 ms, far beyond the short time-outs. Where the trace text is empty, the row asks only
    // that the command ends and the settings stay.
    const struct {
        const char* Name;
        TPress Press;
        std::string Rule;  // members of the one fault rule
        std::string Trace; // a line the failure writes ("": none required)
    } cRows[] = {
        // First: no token is cached yet, so this one asks for it.
        {"token endpoint 503 with Retry-After, then served", cGetTickets,
         R"("path":"/oauth/token","action":"status","status":503,"headers":{"Retry-After":"0"},"times":2)",
         "HTTP 503 Service Unavailable: new attempt 2 of 3 in 0 s"},
        {"organizations 503", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"status","status":503)",
         "Erreur API : HTTP 503 Service Unavailable"},
        {"organizations 401 with a JSON error", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"status","status":401)",
         "Format JSON incorrect, tableau attendu."},
        {"organizations empty", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"empty")", "Réponse API vide."},
        {"organizations truncated", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"invalidJson")", "Réponse JSON invalide."},
        {"organizations wrong kind", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"wrongKind")",
         "Format JSON incorrect, tableau attendu."},
        {"organizations wrong member types", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"wrongTypes")", "Erreur API : "},
        {"organizations huge", cOrganizationsAndTeams,
         R"("path":"/api/organization/list","action":"huge","bytes":30000000)", ""},
        {"teams reset mid-body", cOrganizationsAndTeams, R"("path":"/api/teams","action":"reset")",
         "Erreur API : "},
        {"team detail of the wrong kind", cOrganizationsAndTeams,
         R"("pathPrefix":"/api/teams/","action":"wrongKind")",
         "Format JSON incorrect, objet attendu."},
        {"team detail stalled", cOrganizationsAndTeams,
         R"("pathPrefix":"/api/teams/","action":"stall","ms":20000,"times":1)", "Erreur API : "},
        {"operators element that is no object", cOrganizationsAndTeams,
         R"("path":"/api/operators/list","action":"nonObjectElement")", "Erreur API : "},
        {"statuses 500", cStatusAndPriorities,
         R"("path":"/api/repository/objects","action":"status","status":500)",
         "Erreur API : HTTP 500 Internal Server Error"},
        {"statuses truncated (read silently)", cStatusAndPriorities,
         R"("path":"/api/repository/objects","action":"invalidJson")", ""},
        {"tickets 502", cGetTickets,
         R"("path":"/api/ticket/list/open","action":"status","status":502)",
         "Erreur API : HTTP 502 Bad Gateway"},
        {"tickets empty", cGetTickets, R"("path":"/api/ticket/list/open","action":"empty")",
         "RESTResponse.Content = \"\""},
        {"tickets stalled", cGetTickets,
         R"("path":"/api/ticket/list/open","action":"stall","ms":20000,"times":1)",
         "Erreur API : "},
        {"tickets huge", cGetTickets,
         R"("path":"/api/ticket/list/open","action":"huge","bytes":30000000,"times":1)", ""},
        {"operators of the report reset", cReport,
         R"("path":"/api/operators/list","action":"reset")", "Erreur API : "},
    };
    // Taken once before the rows, so each row is compared with the starting configuration and not
    // with what an earlier row left.
    const std::vector<std::string> lBefore = StoredSettings(FIni);
    // A modal dialog blocks click() in its own event loop. The timer keeps firing in that loop, so
    // each dialog is closed within about 20 ms, as is one that opens after it.
    QTimer lCloser;
    QObject::connect(&lCloser, &QTimer::timeout, [] {
        if (QWidget* lDialog = QApplication::activeModalWidget())
            lDialog->close();
    });
    lCloser.start(20);
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        FErrors.clear();
        // The simulator takes a JSON array of rules; a row supplies the members of its single
        // object.
        gSim->SetFaults("[{" + lRow.Rule + "}]");
        {
            // The window must be gone before the settings are read below, so that anything it
            // writes on its way out is covered. It is destroyed before lRest, in reverse order of
            // declaration.
            TdmRest lRest;
            auto lWindow = NewWindow(lRest);
            lRow.Press(*lWindow);
            if (!lRow.Trace.empty()) {
                EXPECT_TRUE(TraceHas(lRow.Trace)) << "trace line missing: " << lRow.Trace;
            }
            // A command that failed must also release the window, or the next press would find it
            // busy.
            EXPECT_FALSE(lWindow->CommandRunning());
        }
        gSim->ClearFaults();
        EXPECT_EQ(FErrors, std::vector<std::string>{});
        const std::vector<std::string> lAfter = StoredSettings(FIni);
        // Each earlier line must still be present. Added lines and a changed order are accepted,
        // since a command may store more than was there.
        for (const std::string& lSetting : lBefore)
            EXPECT_NE(std::find(lAfter.begin(), lAfter.end(), lSetting), lAfter.end())
                << "setting lost: " << lSetting;
    }
}

// A full disk while "Generate Mail" writes the report files: the failure
// reaches the user as the file's write error, the command ends, and the
// configuration keeps every setting.
TEST_F(CommandFaults, ReportFilesOnAFullDisk)
{
    const std::vector<std::string> lBefore = StoredSettings(FIni);
    TdmRest lRest;
    auto lWindow = NewWindow(lRest);
    Named<QPushButton>(lWindow.get(), "bbtGetTickets")->click();
    ASSERT_FALSE(lWindow->Session().dmMain().FTickets.empty());
    ASSERT_EQ(FErrors, std::vector<std::string>{});

    // Files may not grow past a few bytes while the command runs; the write
    // that reaches the limit fails instead of ending this process.
    const auto lOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lOld{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &lOld), 0);
    rlimit lFull = lOld;
    lFull.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lFull), 0);
    Named<QPushButton>(lWindow.get(), "bbtGenerateMail")->click();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lOld), 0);
    std::signal(SIGXFSZ, lOldHandler);

    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_TRUE(FErrors[0].starts_with("Unable to write to ")) << FErrors[0];
    EXPECT_FALSE(lWindow->CommandRunning());
    const std::vector<std::string> lAfter = StoredSettings(FIni);
    for (const std::string& lSetting : lBefore)
        EXPECT_NE(std::find(lAfter.begin(), lAfter.end(), lSetting), lAfter.end())
            << "setting lost: " << lSetting;
}

// The status line after each fault: what the user reads instead of a silent
// command. Each row presses its commands in a fresh window; a row's text is
// checked by its beginning and end, so that a finer cause from a lower layer
// may fill the middle.
TEST_F(CommandFaults, StatusLineTellsEachFault)
{
    const int lClosedPort = ClosedLoopbackPort();
    const TTestCA& lCA = TVarnelSim::TestCA();
    TSmtpSink lRefusing(
        {TSinkTls::Plain, TSinkAuth::Refuse, "desk", "right", lCA.ServerCert(), lCA.ServerKey()});
    enum class TSetup { None, ClosedInstance, ClosedSmtp, RefusedLogin, ReportIsAFolder };
    const TPress cSend = [](TfrmMain& p) {
        Named<QPushButton>(&p, "bbtGetTickets")->click();
        Named<QPushButton>(&p, "bbtGenerateMail")->click();
        Named<QPushButton>(&p, "bbtSendMail")->click();
    };
    const struct {
        const char* Name;
        TPress Press;
        TSetup Setup;
        std::string Rule; // one fault rule of the simulator ("": none)
        std::string Begins;
        std::string Ends;
        bool Failure;
        bool DialogMayOpen;
        bool ReadsAll = false; // the same text as without fault: no ticket lost
    } cRows[] = {
        {"no fault", cGetTickets, TSetup::None, "", "", " open tickets from 2 organizations", false,
         false},
        {"service unreachable", cGetTickets, TSetup::ClosedInstance, "",
         "Get tickets: no token could be obtained (", ". Details in the trace.", true, false},
        {"service unreachable for the statuses", cStatusAndPriorities, TSetup::ClosedInstance, "",
         "Could not load the statuses and priorities: ", "", true, false},
        {"service unreachable for the organizations", cOrganizationsAndTeams,
         TSetup::ClosedInstance, "", "Could not load the organizations and teams: ", "", true,
         false},
        {"token refused", cGetTickets, TSetup::None,
         R"("path":"/oauth/token","action":"status","status":401)",
         "Get tickets: no token could be obtained", ". Details in the trace.", true, false},
        // The "all tickets" query of the first organization alone.
        {"one page answering 500", cGetTickets, TSetup::None,
         R"("path":"/api/ticket/list/open","action":"status","status":500,)"
         R"("bodyContains":"\"organizationId\":101,\"page\":0,\"pageSize\":500,\"sort\"")",
         "Get tickets: 1 of 6 queries failed \u2014 First (all tickets at page 1): HTTP 500. "
         "Details in the trace.",
         "", true, false},
        {"one organization's answers not JSON", cGetTickets, TSetup::None,
         R"("path":"/api/ticket/list/open","action":"invalidJson",)"
         R"("bodyContains":"\"organizationId\":102,")",
         "Get tickets: 3 of 6 queries failed \u2014 Second: not JSON. Details in the trace.", "",
         true, false},
        {"pages with invalid UTF-8 bytes", cGetTickets, TSetup::None,
         R"("path":"/api/ticket/list/open","action":"invalidUtf8")", "",
         " open tickets from 2 organizations", false, false, true},
        {"pages with a byte-order mark", cGetTickets, TSetup::None,
         R"("path":"/api/ticket/list/open","action":"byteOrderMark")", "",
         " open tickets from 2 organizations", false, false, true},
        // Nothing was read: the report must not pass for one with nothing to say.
        {"token refused, then the report", cReport, TSetup::None,
         R"("path":"/oauth/token","action":"status","status":401)",
         "Report: 0 unassigned, 0 without update, 0 > 10 exchanges; 0 To, 0 Cc \u2014 incomplete: "
         "the tickets of First and Second could not all be read",
         "", true, false},
        {"statuses unreachable", cStatusAndPriorities, TSetup::None,
         R"("path":"/api/repository/objects","action":"status","status":500)",
         "Could not load the statuses and priorities", "", true, false},
        {"organizations unreachable", cOrganizationsAndTeams, TSetup::None,
         R"("path":"/api/organization/list","action":"status","status":503)",
         "Could not load the organizations and teams", "", true, false},
        {"SMTP connection refused", cSend, TSetup::ClosedSmtp, "", "Report not sent: ", "", true,
         false},
        {"SMTP login refused", cSend, TSetup::RefusedLogin, "", "Report not sent: ", "", true,
         false},
        {"data folder refuses the report", cReport, TSetup::ReportIsAFolder, "",
         "Report files not written: Unable to write to ", "", true, false},
    };
    bool lDialogShown = false;
    QTimer lCloser;
    QObject::connect(&lCloser, &QTimer::timeout, [&] {
        if (QWidget* lDialog = QApplication::activeModalWidget()) {
            lDialogShown = true;
            lDialog->close();
        }
    });
    lCloser.start(20);
    std::string lFaultFree; // the text of the first row
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        FErrors.clear();
        lDialogShown = false;
        gSim->SetFaults(lRow.Rule.empty() ? "[]" : "[{" + lRow.Rule + "}]");
        TdmRest lRest;
        auto lWindow = NewWindow(lRest);
        TdmMain& lState = lWindow->Session().dmMain();
        lState.FICI.API.Token.clear(); // every row asks for its own token
        lState.FSmtp = {"127.0.0.1", lRefusing.Port(),          false, "desk",
                        "wrong",     "supervisor@desk.example", "",    ""};
        const std::string lReport =
            ReportBasePath(lState.Folder().FFichINI, lState.ProgramFile()) + ".html";
        switch (lRow.Setup) {
        case TSetup::None:
        case TSetup::RefusedLogin:
            break;
        case TSetup::ClosedInstance:
            lState.FICI.Instance = "localhost:" + std::to_string(lClosedPort);
            break;
        case TSetup::ClosedSmtp:
            lState.FSmtp.Port = lClosedPort;
            break;
        case TSetup::ReportIsAFolder:
            QFile::remove(QString::fromStdString(lReport));
            QDir().mkpath(QString::fromStdString(lReport));
            break;
        }
        lRow.Press(*lWindow);
        if (lRow.Setup == TSetup::ReportIsAFolder)
            QDir(QString::fromStdString(lReport)).removeRecursively();
        gSim->ClearFaults();

        const std::string lText = Named<QLabel>(lWindow.get(), "lblStatus")->text().toStdString();
        EXPECT_TRUE(lText.starts_with(lRow.Begins)) << lText;
        EXPECT_TRUE(lText.ends_with(lRow.Ends)) << lText;
        EXPECT_FALSE(lText.empty());
        EXPECT_EQ(Named<QLabel>(lWindow.get(), "imgStatus")->isVisibleTo(lWindow.get()),
                  lRow.Failure)
            << lText;
        if (!lRow.DialogMayOpen) {
            EXPECT_FALSE(lDialogShown) << "no dialog over lists that could not be read";
        }
        // What escaped a command is in the status line as well.
        if (!FErrors.empty()) {
            EXPECT_NE(lText.find(FErrors.back()), std::string::npos) << FErrors.back();
        }
        if (lRow.Setup == TSetup::ClosedSmtp || lRow.Setup == TSetup::RefusedLogin) {
            EXPECT_EQ(lText, "Report not sent: " + lState.FMailError);
        }
        if (lRow.Setup == TSetup::None && !lRow.Failure) {
            EXPECT_EQ(lText, std::to_string(lState.FTickets.size()) +
                                 " open tickets from 2 organizations");
        }
        if (lFaultFree.empty())
            lFaultFree = lText;
        if (lRow.ReadsAll) {
            EXPECT_EQ(lText, lFaultFree);
        }
    }
    EXPECT_TRUE(lRefusing.Mails().empty());
}

// A stop request while "Get tickets" waits for stalled pages (what SIGTERM,
// SIGINT and SIGHUP do in the main window: the flag, then the window closed)
// aborts the transfers at once, on the window's own handle and on the
// workers' alike; the command ends, nothing escapes and no setting is lost.
TEST_F(CommandFaults, AStopAbortsTheCommandInProgress)
{
    using namespace std::chrono;
    // Long enough that only the stop can end the stalled pages in time.
    TRESTClient::SetDefaultTimeouts(3, 60);
    TRESTClient::SetIdleHook(&TSession::ProcessMessages);
    const std::vector<std::string> lBefore = StoredSettings(FIni);
    for (const int lBound : {1, 6}) {
        SCOPED_TRACE("bound " + std::to_string(lBound));
        ResetRunStop();
        FErrors.clear();
        gSim->SetFaults(R"([{"path":"/api/ticket/list/open","action":"stall","ms":60000}])");
        TdmRest lRest;
        auto lWindow = NewWindow(lRest);
        lWindow->Session().dmMain().FICI.MaxParallelRequests = lBound;
        lWindow->show();
        QTimer::singleShot(500, [&lWindow] {
            RequestRunStop(SIGTERM);
            lWindow->close();
        });
        SendDebugClear();
        const auto lStart = steady_clock::now();
        Named<QPushButton>(lWindow.get(), "bbtGetTickets")->click();
        EXPECT_LT(steady_clock::now() - lStart, seconds(10));
        EXPECT_EQ(RunStopSignal(), SIGTERM) << "the command ended before the stop";
        EXPECT_FALSE(lWindow->CommandRunning());
        // The closing may take a turn of the event loop, as in the program.
        for (const auto lUntil = steady_clock::now() + seconds(5);
             lWindow->isVisible() && steady_clock::now() < lUntil;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(lWindow->isVisible());
        EXPECT_TRUE(TraceHas("stopped"));
        gSim->ClearFaults();
        EXPECT_EQ(FErrors, std::vector<std::string>{});
        const std::vector<std::string> lAfter = StoredSettings(FIni);
        for (const std::string& lSetting : lBefore)
            EXPECT_NE(std::find(lAfter.begin(), lAfter.end(), lSetting), lAfter.end())
                << "setting lost: " << lSetting;
    }
}
