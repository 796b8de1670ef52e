// The built program started unattended, as a scheduler starts it: against
// the simulator restarted on its port between two runs (the cached token is
// then refused and renewed), and with an instance never configured, which
// must not make it contact anyone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "appcore/programstate.h"
#include "common/datetime.h"
#include "support/programprocesstest.h"
#include "support/runlog.h"
#include "support/simrestart.h"
#include "support/smtpsink.h"
#include "support/varnelsim.h"

namespace {

// Starts the built program as a child process on settings stored beforehand, then judges the run
// from outside: by exit status, newest log, requests the simulator counted, mails the sink
// received and connections left waiting on listening ports. WriteSettings comes before RunProgram,
// since the two share only the data folder, and LastLog reads the result afterwards. One test runs
// the program twice around a simulator restart; the other runs it once for each way the access
// settings can be incomplete.
const tyVarnelSimOptions cData{{}, "organizations=2,tickets=30,seed=4", 0, {}};

// A loopback port that listens and never accepts: a connection attempt
// waits in its queue, where the test finds it.
class TListeningPort {
public:
    TListeningPort()
    {
        // The object owns this descriptor until the destructor closes it, which is why copying is
        // deleted: two copies would close the same number twice.
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in lAddress{};
        // The port stays 0 here, so bind lets the system pick a free one; getsockname then reads
        // back which it was, in network byte order.
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t lSize = sizeof lAddress;
        EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&lAddress), lSize), 0);
        EXPECT_EQ(::listen(FSocket, 8), 0);
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&lAddress), &lSize);
        FPort = ntohs(lAddress.sin_port);
    }
    ~TListeningPort() { ::close(FSocket); }
    TListeningPort(const TListeningPort&) = delete;
    TListeningPort& operator=(const TListeningPort&) = delete;

    int Port() const { return FPort; }
    bool ConnectionAttempted() const
    {
        // A listening socket polls as readable once a connection waits to be accepted. The timeout
        // of 0 makes this a look at the present moment, not a wait, so ask only after the program
        // has ended. Nothing accepts, so an attempt stays visible to later calls.
        pollfd lPoll{FSocket, POLLIN, 0};
        return ::poll(&lPoll, 1, 0) > 0;
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

class UnattendedProcess : public TProgramProcessTest {
protected:
    void SetUp() override
    {
        TProgramProcessTest::SetUp();
        // OpenSSL takes its default CA file from this variable, so the simulator's test
        // certificate can be verified.
        FEnvironment.insert(QStringLiteral("SSL_CERT_FILE"),
                            QString::fromStdString(TVarnelSim::TestCA().CaFile()));
    }

    // The settings as the program's own dialogs would store them (pSetup
    // fills them), in the data folder the program will use.
    void WriteSettings(const std::function<void(TdmMain&)>& pSetup)
    {
        // TdmMain finds its data folder through this variable, so it is set before the state
        // exists and removed only after the inner block has destroyed it.
        setenv("XDG_CONFIG_HOME", Temp("config").toStdString().c_str(), 1);
        {
            TdmMain lState("pelVarnelITSM_Tickets", Now());
            // FormCreate goes before pSetup: it loads what the folder holds, and would otherwise
            // work on values pSetup had already filled in.
            lState.FormCreate();
            pSetup(lState);
            lState.SaveConfigITSM();
            lState.SaveConfigSMTP();
            lState.SaveConfigOrgaAndTeams();
        }
        unsetenv("XDG_CONFIG_HOME");
    }
    QString Ini() const { return DataFolder() + QStringLiteral("/pelVarnelITSM_Tickets.ini"); }

    int RunProgram()
    {
        // Any non-empty argument selects the unattended run, so "run" is no special word.
        QProcess& lProgram = Start({QStringLiteral("run")});
        EXPECT_TRUE(lProgram.waitForFinished(cWaitMs));
        return lProgram.exitCode();
    }
    // The texts of the newest run log, without their time stamps.
    std::vector<std::string> LastLog() const
    {
        // QDir::Time sorts the newest first, so the front entry belongs to the latest run.
        const QStringList lLogs = QDir(DataFolder())
                                      .entryList({QStringLiteral("pelVarnelITSM_Tickets_*.log")},
                                                 QDir::Files, QDir::Time);
        if (lLogs.isEmpty())
            return {};
        QFile lFile(DataFolder() + QLatin1Char('/') + lLogs.front());
        EXPECT_TRUE(lFile.open(QIODevice::ReadOnly));
        return RunLogTexts(lFile.readAll().toStdString());
    }
};

bool AnyStartsWith(const std::vector<std::string>& pLines, const std::string& pPrefix)
{
    for (const std::string& lLine : pLines)
        if (lLine.starts_with(pPrefix))
            return true;
    return false;
}

} // namespace

TEST_F(UnattendedProcess, SecondRunRenewsTheRefusedTokenAndSendsTheReport)
{
    // Held by pointer because the restart replaces the simulator object while the test goes on
    // using the same variable.
    auto lSim = std::make_unique<TVarnelSim>(cData);
    const TSmtpSink lSink({TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}});
    WriteSettings([&](TdmMain& pState) {
        lSim->UseFor(pState.FICI);
        pState.FSmtp = {"127.0.0.1", lSink.Port(), false, "", "", "supervisor@desk.example", "",
                        ""};
        pState.FSelectedOrganizations = {{101, "First", false, false, true},
                                         {102, "Second", false, false, true}};
        pState.FSelectedTeams = {{201, {}, "Desk", {}, ""}};
    });
    // Fatal on failure: the second run needs the token that this one leaves in the configuration.
    ASSERT_EQ(RunProgram(), 0) << ::testing::PrintToString(LastLog());
    EXPECT_EQ(lSim->RequestsTo("/oauth/token"), 1u);
    ASSERT_EQ(lSink.Mails().size(), 1u);
    const std::vector<std::string> lFirst = LastLog();

    // The stored settings name the port, so the new simulator must listen on the same one; the
    // same data options give it the same tickets.
    RestartOnSamePort(lSim, cData);

    EXPECT_EQ(RunProgram(), 0) << ::testing::PrintToString(LastLog());
    // Still 1, not 2: this count is the restarted simulator's own. The sink lives through both
    // runs, so its mails add up to 2.
    EXPECT_EQ(lSim->RequestsTo("/oauth/token"), 1u);
    EXPECT_EQ(lSink.Mails().size(), 2u);
    const std::vector<std::string> lSecond = LastLog();
    EXPECT_FALSE(AnyStartsWith(lSecond, " - * WARNING")) << ::testing::PrintToString(lSecond);
    EXPECT_FALSE(AnyStartsWith(lSecond, " - ERROR")) << ::testing::PrintToString(lSecond);
    EXPECT_EQ(lSecond, lFirst) << "the same figures, the same lines";
}

TEST_F(UnattendedProcess, InstanceNeverConfiguredContactsNobody)
{
    const TListeningPort lService;
    const TListeningPort lMail;
    const std::string lService127 = "127.0.0.1:" + std::to_string(lService.Port());
    // A full set of settings from which each case takes something away, so the log should name
    // just that part. Both addresses lead to the listening ports, where a contact would show.
    const auto Complete = [&](TdmMain& pState) {
        pState.FICI.SaaS = false;
        pState.FICI.Instance = lService127;
        pState.FICI.API = {"client", "secret", "user", "password", 0, 24, ""};
        pState.FSmtp = {"127.0.0.1", lMail.Port(), false, "", "", "supervisor@desk.example", "",
                        ""};
        pState.FSelectedOrganizations = {{101, "First", false, false, true}};
    };
    const struct {
        const char* Name;
        std::function<void()> Prepare;
        std::string Missing;
    } cCases[] = {
        {"fresh installation", [] {},
         "no instance, client ID, client secret, API operator username or API operator password"},
        {"no credentials",
         [&] {
             WriteSettings([&](TdmMain& pState) {
                 Complete(pState);
                 // Empties all four credentials but leaves the instance, so the expected text
                 // starts at the client ID.
                 pState.FICI.API = {};
             });
         },
         "no client ID, client secret, API operator username or API operator password"},
        {"a blank password",
         [&] {
             WriteSettings([&](TdmMain& pState) {
                 Complete(pState);
                 // Spaces and a tab count as no password at all.
                 pState.FICI.API.Password = " \t ";
             });
         },
         "no API operator password"},
        {"no instance in the file",
         [&] {
             WriteSettings(Complete);
             QFile lFile(Ini());
             ASSERT_TRUE(lFile.open(QIODevice::ReadOnly));
             QByteArray lText = lFile.readAll();
             lFile.close();
             const qsizetype lAt = lText.indexOf("Instance=");
             ASSERT_GE(lAt, 0);
             // Cuts the whole line with its line break: if it starts at 10 and the break is at 34,
             // 34 - 10 + 1 = 25 bytes go.
             lText.remove(lAt, lText.indexOf('\n', lAt) - lAt + 1);
             // The text is now shorter, so the old content must be truncated or its tail would
             // remain. The file is closed when the lambda returns, before the program reads it.
             ASSERT_TRUE(lFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
             lFile.write(lText);
         },
         "no instance in the settings"},
        {"configuration unreadable",
         [&] {
             WriteSettings(Complete);
             ASSERT_TRUE(QFile::remove(Ini()));
             ASSERT_TRUE(QDir().mkpath(Ini())); // a folder in its place
         },
         "the configuration cannot be read ("},
        // Last: the secrets stored so far cannot be read any more.
        {"key file lost",
         [&] {
             // Only the two secrets are reported missing; client ID and username stay readable
             // without the key.
             WriteSettings(Complete);
             ASSERT_TRUE(
                 QFile::remove(DataFolder() + QStringLiteral("/pelVarnelITSM_Tickets.key")));
         },
         "no client secret or API operator password"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // The key file stays: this process has its key already.
        QDir lData(DataFolder());
        // With the old logs gone, LastLog can only return the log of this case's run.
        for (const QString& lName :
             lData.entryList({QStringLiteral("*.ini"), QStringLiteral("*.log")}, QDir::Files))
            lData.remove(lName);
        // The unreadable case leaves a folder under the settings file's name, which the
        // QDir::Files filter above passes over.
        QDir(Ini()).removeRecursively();
        lCase.Prepare();
        EXPECT_EQ(RunProgram(), 3);
        const std::vector<std::string> lLog = LastLog();
        // Fatal, because front and back need at least one line.
        ASSERT_FALSE(lLog.empty());
        EXPECT_EQ(lLog.front(), " - BEGIN");
        EXPECT_EQ(lLog.back(), " - END");
        // Compared as a prefix, so the list must begin exactly here: an unexpected "no instance, "
        // before "client ID" would fail, while the rest of the sentence is free.
        EXPECT_TRUE(
            AnyStartsWith(lLog, " - ERROR: the instance is not configured: " + lCase.Missing))
            << ::testing::PrintToString(lLog);
        EXPECT_FALSE(AnyStartsWith(lLog, " - Retrieve all tickets"));
        // Both ports serve all the cases, so an attempt made in one would also fail the cases
        // after it.
        EXPECT_FALSE(lService.ConnectionAttempted());
        EXPECT_FALSE(lMail.ConnectionAttempted());
    }
}
