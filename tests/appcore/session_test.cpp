// The run's owner with no window: the command line decides the unattended
// run and arms its timer, a stop request starts a waiting run at once, the
// run keeps its exit status, and the REST container is the session's own or
// one lent to it. A Qt Core application only: timers need an event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <stdexcept>

#include "appcore/session.h"
#include "appcore/unattendedrun.h"
#include "common/datetime.h"
#include "common/filereading.h"
#include "rest/restclient.h"
#include "rest/serviceclient.h"
#include "support/tempdir.h"

namespace {

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int sArgc = 1;
        static char sName[] = "session_test";
        static char* sArgv[] = {sName, nullptr};
        static QCoreApplication sApp(sArgc, sArgv);
    }
    void SetUp() override { setenv("XDG_CONFIG_HOME", FTemp.File("config").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    std::unique_ptr<TSession> NewSession(std::vector<std::string> pArguments)
    {
        return std::make_unique<TSession>("pelVarnelITSM_Tickets", std::move(pArguments), Now());
    }

    TTempDir FTemp;
};

// Runs the event loop until pDone, for at most 5 s.
bool WaitFor(const std::function<bool()>& pDone)
{
    QElapsedTimer lClock;
    lClock.start();
    while (!pDone() && lClock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pDone();
}

} // namespace

// Any non-empty argument starts the unattended run; --dry-run is one of them
// and makes it a dry run. The timer waits until the window is shown.
TEST_F(SessionTest, ArgumentsDecideTheUnattendedRunAndItsTimer)
{
    struct tyCase {
        std::vector<std::string> Arguments;
        bool Unattended;
        bool DryRun;
    };
    const tyCase cCases[] = {
        {{}, false, false},
        {{""}, false, false},
        {{"", ""}, false, false},
        {{"auto"}, true, false},
        {{"", "x"}, true, false},
        {{" "}, true, false},
        {{"--dry-run"}, true, true},
        {{"auto", "--dry-run"}, true, true},
        {{"--dry-run="}, true, false},
        {{"--DRY-RUN"}, true, false},
    };
    for (const tyCase& lCase : cCases) {
        const std::string lName = lCase.Arguments.empty() ? "(none)" : lCase.Arguments.back();
        auto lSession = NewSession(lCase.Arguments);
        QTimer& lTimer = lSession->StartTimer();
        EXPECT_EQ(lTimer.objectName(), QStringLiteral("Timer"));
        EXPECT_EQ(lSession->findChild<QTimer*>(QStringLiteral("Timer")), &lTimer)
            << "found under whoever holds the session";
        EXPECT_FALSE(lTimer.isActive()) << lName;
        EXPECT_EQ(lTimer.interval(), 100);
        EXPECT_EQ(lSession->UnattendedStart(), lCase.Unattended) << lName;
        EXPECT_EQ(lSession->dmMain().FDryRun, lCase.DryRun) << lName;
        EXPECT_EQ(lSession->ArmUnattendedRun(), lCase.Unattended) << lName;
        EXPECT_EQ(lTimer.isActive(), lCase.Unattended) << lName;
        EXPECT_TRUE(lTimer.isSingleShot());
    }
}

// A stop request while the run waits for its timer starts it at the next
// turn of the event loop (where it meets the stop); with no run waiting
// nothing starts.
TEST_F(SessionTest, AWaitingRunStartsAtOnceOnRequest)
{
    auto lInteractive = NewSession({});
    lInteractive->ArmUnattendedRun();
    EXPECT_FALSE(lInteractive->StartWaitingRun());
    EXPECT_FALSE(lInteractive->StartTimer().isActive());

    auto lSession = NewSession({"auto"});
    int lFired = 0;
    QObject::connect(&lSession->StartTimer(), &QTimer::timeout, [&] { ++lFired; });
    EXPECT_FALSE(lSession->StartWaitingRun()) << "not armed yet";
    ASSERT_TRUE(lSession->ArmUnattendedRun());
    lSession->StartTimer().setInterval(60000); // would never fire by itself here
    ASSERT_TRUE(lSession->StartWaitingRun());
    EXPECT_TRUE(WaitFor([&] { return lFired > 0; }));
    EXPECT_EQ(lFired, 1);
    EXPECT_FALSE(lSession->StartWaitingRun()) << "it has started";
}

// The run made by the session stops the timer and keeps the run's status:
// a fresh data folder names no instance, which the log and the status say.
TEST_F(SessionTest, UnattendedRunKeepsItsExitStatus)
{
    auto lSession = NewSession({"auto"});
    lSession->FormCreate();
    ASSERT_TRUE(lSession->ArmUnattendedRun());
    EXPECT_EQ(lSession->ExitStatus(), 0);
    lSession->RunUnattended();
    EXPECT_FALSE(lSession->StartTimer().isActive()) << "the run happens once";
    EXPECT_EQ(lSession->ExitStatus(), cExitError);
    const std::string lLog = ReadFileBytes(lSession->dmMain().RunLog().FLogFile);
    EXPECT_NE(lLog.find(" - ERROR: the instance is not configured: "), std::string::npos) << lLog;
    EXPECT_NE(lLog.find(" - END"), std::string::npos);
    EXPECT_TRUE(lSession->dmMain().FAutomatic);
}

// The REST container: none at first, the session's own once made (its
// network calls let the events run while they wait), or one lent instead;
// released, the commands refuse to use any.
TEST_F(SessionTest, RestContainerOwnedOrLentAndReleased)
{
    auto lSession = NewSession({});
    EXPECT_THROW(lSession->Commands().Rest(), std::logic_error);

    lSession->CreateRest();
    TdmRest& lOwn = lSession->Commands().Rest();
    EXPECT_FALSE(lSession->Commands().TokenHeld());
    bool lRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { lRan = true; }, Qt::QueuedConnection);
    TRESTClient::CallIdleHook();
    EXPECT_TRUE(lRan) << "the idle hook runs the pending events";

    TdmRest lLent;
    lSession->SetRest(&lLent);
    EXPECT_EQ(&lSession->Commands().Rest(), &lLent);
    EXPECT_NE(&lSession->Commands().Rest(), &lOwn);

    lSession->SetRest(nullptr);
    EXPECT_THROW(lSession->Commands().Rest(), std::logic_error);
    TRESTClient::SetIdleHook({});
}
