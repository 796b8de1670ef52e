#include <gtest/gtest.h>

#include <stdexcept>

#include "appcore/dmmain.h"
#include "appcore/unattendedrun.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "support/tempdir.h"

namespace {

// Stands in for the window: each press records itself and may fail.
class TFakeCommands : public IUnattendedCommands {
public:
    explicit TFakeCommands(TdmMain& pState)
        : FState(pState)
    {}
    void ShowRunningPicture() override { FCalls += "picture;"; }
    void PressGetTickets() override
    {
        FCalls += "get;";
        if (FThrowInGet)
            throw std::runtime_error("Couldn't connect to server");
        FState.AddLogLine(" - * Acme ....................... : 3");
        if (FBlockEnd) { // the real retrieval ends its block with the total and a blank line
            FState.AddLogLine(" - * Nb tickets: 3");
            FState.FslLog.emplace_back();
        }
        FState.FFailures = FGetFailures;
        FState.FTicketFailures = FGetFailures;
    }
    void PressGenerateMail() override
    {
        FCalls += "generate;";
        FState.FNbUnassigned = 1;
        FState.FNbWithoutUpdate = 2;
        FState.FNbGt10Exch = 3;
        FState.FSlRecipientTo = {"a@x.example", "b@x.example"};
        FState.FSlRecipientCc = {"c@x.example"};
        FState.FHtmlContent = TStringList(10, "<p>");
        FState.FFailures = FGenerateFailures;
    }
    std::string PressSendMail() override
    {
        FCalls += "send;";
        return FMailError;
    }
    bool TokenHeld() override { return FToken; }

    TdmMain& FState;
    std::string FCalls;
    bool FThrowInGet = false;
    bool FToken = true;
    std::string FMailError;
    bool FBlockEnd = false;
    tyFailures FGetFailures;
    tyFailures FGenerateFailures;
};

class UnattendedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetRegional({QLatin1Char('.'), QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm"),
                     QStringLiteral("HH:mm:ss")});
        FClock.Set(EncodeDateTime(2025, 8, 30, 14, 5, 9));
        SetClock(&FClock);
        FState.FLogFile = FDir.File("run.log");
        FState.FICI.Instance = "itsm.test";
        FState.FICI.API = {"client", "secret", "user", "password", 0, 24, ""};
        FState.FSelectedOrganizations.resize(1);
        FState.FslLog = {"left over from an interactive command"};
    }
    void TearDown() override { SetClock(nullptr); }

    TTempDir FDir;
    TFixedClock FClock;
    TdmMain FState{"pelVarnelITSM_Tickets", 0};
};

} // namespace

TEST_F(UnattendedRun, WritesEveryStageInOrderAndSucceedsWhenTheMailWasSent)
{
    TFakeCommands lCommands(FState);
    EXPECT_EQ(RunUnattended(FState, lCommands), cExitOk);
    EXPECT_EQ(lCommands.FCalls, "picture;get;generate;send;");
    EXPECT_TRUE(FState.FAutomatic);
    const std::string lStamp = "30/08/2025 14:05:09";
    const std::string lExpected =
        lStamp + " - BEGIN\r\n" + lStamp + " - Retrieve all tickets\r\n" + lStamp +
        " - * Acme ....................... : 3\r\n" + lStamp + " - Generate email\r\n" + lStamp +
        " - * Unassigned: 1\r\n" + lStamp + " - * Without update: 2\r\n" + lStamp +
        " - * >10 exchanges: 3\r\n" + lStamp + " - * To: 2\r\n" + lStamp + " - * Cc: 1\r\n" +
        lStamp + " - Send email\r\n" + lStamp + " - END\r\n";
    EXPECT_EQ(ReadFileBytes(FState.FLogFile), lExpected);
}

TEST_F(UnattendedRun, AnEscapedErrorIsLoggedAndTheRunStillEnds)
{
    TFakeCommands lCommands(FState);
    lCommands.FThrowInGet = true;
    EXPECT_EQ(RunUnattended(FState, lCommands), cExitError);
    EXPECT_EQ(lCommands.FCalls, "picture;get;generate;send;");
    const std::string lLog = ReadFileBytes(FState.FLogFile);
    EXPECT_NE(lLog.find(" - Retrieve all tickets\r\n30/08/2025 14:05:09 - ERROR: Couldn't connect "
                        "to server\r\n"),
              std::string::npos);
    EXPECT_NE(lLog.find(" - END\r\n"), std::string::npos);
}

TEST_F(UnattendedRun, FailuresThatRaiseNothingStillGiveANonZeroStatus)
{
    {
        TFakeCommands lCommands(FState);
        lCommands.FMailError = "Login denied";
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitMailFailed);
        const std::string lLog = ReadFileBytes(FState.FLogFile);
        const auto lError = lLog.find(" - ERROR: the report could not be sent: Login denied\r\n");
        ASSERT_NE(lError, std::string::npos);
        EXPECT_LT(lLog.find(" - Send email"), lError);
        EXPECT_LT(lError, lLog.find(" - END"));
    }
    {
        TFakeCommands lCommands(FState);
        lCommands.FToken = false;
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitNoToken);
    }
}

TEST_F(UnattendedRun, AnUnwritableLogIsReportedThroughTheStatus)
{
    FState.FLogFile = FDir.Path(); // a folder cannot be replaced by a file
    TFakeCommands lCommands(FState);
    EXPECT_EQ(RunUnattended(FState, lCommands), cExitLogFailed);
}

// Each failure gets its line after the figures it concerns, and a report
// sent without some tickets ends with its own status; the statuses of the
// stages before it still win.
TEST_F(UnattendedRun, FailuresGiveWarningLinesAndTheIncompleteStatus)
{
    const tyFailure lPage{"Acme Logistics", cQueryAllTickets, 1, 0, TFailureKind::fkServerError,
                          "HTTP 500"};
    const tyFailure lSearch{"Beta", cQueryFrenchSearch, 2, 3, TFailureKind::fkNotJson, "not JSON"};
    const tyFailure lOperators{"reference lists", "", 0, 0, TFailureKind::fkTransport,
                               "connection reset"};
    const std::string lStamp = "30/08/2025 14:05:09";
    {
        TFakeCommands lCommands(FState);
        lCommands.FBlockEnd = true;
        lCommands.FGetFailures = {lPage, lSearch};
        lCommands.FGenerateFailures = {lOperators};
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitIncomplete);
        const std::string lLog = ReadFileBytes(FState.FLogFile);
        EXPECT_NE(lLog.find(" - * Nb tickets: 3\r\n" + lStamp +
                            " - * WARNING: Acme Logistics / all tickets / page 1: HTTP 500\r\n" +
                            lStamp +
                            " - * WARNING: Beta / French search / page 2: not JSON\r\n\r\n" +
                            lStamp + " - Generate email\r\n"),
                  std::string::npos)
            << lLog;
        EXPECT_NE(lLog.find(" - * Cc: 1\r\n" + lStamp +
                            " - * WARNING: reference lists: connection reset\r\n" + lStamp +
                            " - Send email\r\n"),
                  std::string::npos)
            << lLog;
    }
    {
        TFakeCommands lCommands(FState);
        lCommands.FGetFailures = {lPage};
        lCommands.FMailError = "Login denied";
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitMailFailed) << "not sent wins";
    }
    {
        TFakeCommands lCommands(FState);
        lCommands.FGetFailures = {lPage};
        lCommands.FToken = false;
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitNoToken);
    }
    {
        TFakeCommands lCommands(FState);
        lCommands.FGenerateFailures = {lOperators};
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitOk)
            << "only missing tickets make the run incomplete";
    }
}
