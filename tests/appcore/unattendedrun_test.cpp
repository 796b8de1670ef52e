/*
 * Drives RunUnattended with a fake in place of the window and checks three results: the order of
 * the presses, the bytes or texts of the run log, and the exit status. The fake and the run share
 * one TdmMain: each press leaves log lines, counts, recipients or failures there, and the expected
 * logs show the run turning these into lines. The fixture freezes the clock so that time stamps
 * can be compared exactly. Clock, stop request and run deadline live outside the fixture's
 * objects, so they have to be put back before another run relies on them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <stdexcept>

#include "appcore/programstate.h"
#include "appcore/unattendedrun.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "common/runstop.h"
#include "records/querynames.h"
#include "support/runlog.h"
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
        // Recorded before anything can throw, so a press that fails still shows in FCalls.
        FCalls += "get;";
        // The hook runs before the press writes anything: if it throws, the log gets no figures
        // and the state keeps what it held before.
        During("get");
        if (FThrowInGet)
            throw std::runtime_error("Couldn't connect to server");
        FState.RunLog().AddLogLine(" - * Acme ....................... : 3");
        if (FBlockEnd) { // the real retrieval ends its block with the total and a blank line
            FState.RunLog().AddLogLine(" - * Nb tickets: 3");
            // Put straight into the list, not through AddLogLine, so that this line carries no
            // time stamp; the test of the warnings expects a bare "\r\n" there.
            FState.RunLog().FslLog.emplace_back();
        }
        // Assigned even when empty, which clears the failures of an earlier run on the same state.
        // The generate press overwrites FFailures, but no later press of this fake touches
        // FTicketFailures.
        FState.FFailures = FGetFailures;
        FState.FTicketFailures = FGetFailures;
    }
    void PressGenerateMail() override
    {
        FCalls += "generate;";
        During("generate");
        // The three counts differ, as do the numbers of recipients (2 and 1), so figures swapped
        // in the log would fail the comparison.
        FState.FNbUnassigned = 1;
        FState.FNbWithoutUpdate = 2;
        FState.FNbGt10Exch = 3;
        FState.FSlRecipientTo = {"a@x.example", "b@x.example"};
        FState.FSlRecipientCc = {"c@x.example"};
        FState.FHtmlContent = TStringList(10, "<p>");
        FState.FFailures = FGenerateFailures;
    }
    // An empty text means the mail went; any other text is the reason it did not, which the run
    // logs as an error and turns into cExitMailFailed.
    std::string PressSendMail() override
    {
        FCalls += "send;";
        During("send");
        return FMailError;
    }
    bool TokenHeld() override { return FToken; }
    void During(const std::string& pStage)
    {
        // Calling an empty std::function throws std::bad_function_call, which would look like a
        // failed press in tests that set no hook.
        if (FDuring)
            FDuring(pStage);
    }

    // Held by reference: the state must outlive the fake, and what a press writes is what the run
    // then reads.
    TdmMain& FState;
    std::string FCalls;
    bool FThrowInGet = false;
    bool FToken = true;
    std::string FMailError;
    bool FBlockEnd = false;
    tyFailures FGetFailures;
    tyFailures FGenerateFailures;
    std::function<void(const std::string&)> FDuring; // called as each press starts
};

class UnattendedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed formats keep the stamps independent of the machine's locale: the clock set below
        // is always written as "30/08/2025 14:05:09".
        SetRegional({QLatin1Char('.'), QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm"),
                     QStringLiteral("HH:mm:ss")});
        FClock.Set(EncodeDateTime(2025, 8, 30, 14, 5, 9));
        SetClock(&FClock);
        FState.RunLog().FLogFile = FDir.File("run.log");
        FState.FICI.Instance = "itsm.test";
        FState.FICI.API = {"client", "secret", "user", "password", 0, 24, ""};
        FState.FSelectedOrganizations.resize(1);
        // Must not reach the file: the first test compares the whole log, which has to start at
        // BEGIN.
        FState.RunLog().FslLog = {"left over from an interactive command"};
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so it is withdrawn before the
        // member is destroyed.
        SetClock(nullptr);
        // A stop request left standing would end the next test's run before its first stage.
        ResetRunStop();
    }
    // Gives the lines without their stamps, each still starting with " - ", so that tests can
    // compare texts alone.
    std::vector<std::string> LogTexts() const
    {
        return RunLogTexts(ReadFileBytes(FState.RunLog().FLogFile));
    }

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
    // Neither the fixture nor the fake sets this flag, so the run itself must.
    EXPECT_TRUE(FState.FAutomatic);
    const std::string lStamp = "30/08/2025 14:05:09";
    const std::string lExpected =
        lStamp + " - BEGIN\r\n" + lStamp + " - Retrieve all tickets\r\n" + lStamp +
        " - * Acme ....................... : 3\r\n" + lStamp + " - Generate email\r\n" + lStamp +
        " - * Unassigned: 1\r\n" + lStamp + " - * Without update: 2\r\n" + lStamp +
        " - * >10 exchanges: 3\r\n" + lStamp + " - * To: 2\r\n" + lStamp + " - * Cc: 1\r\n" +
        lStamp + " - Send email\r\n" + lStamp + " - END\r\n";
    EXPECT_EQ(ReadFileBytes(FState.RunLog().FLogFile), lExpected);
}

// A retrieval that throws does not cut the run short: the later stages are still pressed, and the
// status stays cExitError although the mail went.
TEST_F(UnattendedRun, AnEscapedErrorIsLoggedAndTheRunStillEnds)
{
    TFakeCommands lCommands(FState);
    lCommands.FThrowInGet = true;
    EXPECT_EQ(RunUnattended(FState, lCommands), cExitError);
    EXPECT_EQ(lCommands.FCalls, "picture;get;generate;send;");
    const std::string lLog = ReadFileBytes(FState.RunLog().FLogFile);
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
        const std::string lLog = ReadFileBytes(FState.RunLog().FLogFile);
        const auto lError = lLog.find(" - ERROR: the report could not be sent: Login denied\r\n");
        // Stops here if the line is missing: npos is the largest value, so the first order check
        // below would pass against it.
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
    FState.RunLog().FLogFile = FDir.Path(); // a folder cannot be replaced by a file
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
    // With an empty query and page 0 the log line names just the source: "reference lists:
    // connection reset", without the " / page" part the two others have.
    const tyFailure lOperators{"reference lists", "", 0, 0, TFailureKind::fkTransport,
                               "connection reset"};
    const std::string lStamp = "30/08/2025 14:05:09";
    {
        TFakeCommands lCommands(FState);
        lCommands.FBlockEnd = true;
        lCommands.FGetFailures = {lPage, lSearch};
        lCommands.FGenerateFailures = {lOperators};
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitIncomplete);
        const std::string lLog = ReadFileBytes(FState.RunLog().FLogFile);
        // The warnings belong to the block they concern: after its total, before the blank line
        // that closes it, in the order of the list.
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
        // A missing token also outranks the incomplete status, though the mail itself went.
        TFakeCommands lCommands(FState);
        lCommands.FGetFailures = {lPage};
        lCommands.FToken = false;
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitNoToken);
    }
    {
        // FGetFailures is left empty, so the press clears the ticket failures of the blocks above;
        // without that this run would end as incomplete.
        TFakeCommands lCommands(FState);
        lCommands.FGenerateFailures = {lOperators};
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitOk)
            << "only missing tickets make the run incomplete";
    }
}

// A stop request met before a stage, or one that cut a stage short (with or
// without an error escaping it), ends the run there: nothing after it runs,
// the log says so and ends, and the status is the stop's.
TEST_F(UnattendedRun, AStopEndsTheRunWhereItIsWithoutSending)
{
    const struct {
        const char* Name;
        const char* Stage; // "" : before the run
        bool Throws;
        std::string Calls;
        std::vector<std::string> Tail; // the log from " - Retrieve all tickets"
    } cRows[] = {
        {"before the run",
         "",
         false,
         "picture;",
         {" - Retrieve all tickets", " - * WARNING: stopped (SIGHUP)", " - END"}},
        {"during the retrieval, its error escaping",
         "get",
         true,
         "picture;get;",
         {" - Retrieve all tickets", " - * WARNING: stopped (SIGHUP)", " - END"}},
        {"during the retrieval, nothing escaping",
         "get",
         false,
         "picture;get;",
         {" - Retrieve all tickets", " - * Acme ....................... : 3",
          " - * WARNING: stopped (SIGHUP)", " - END"}},
        {"during the report",
         "generate",
         true,
         "picture;get;generate;",
         {" - Retrieve all tickets", " - * Acme ....................... : 3", " - Generate email",
          " - * WARNING: stopped (SIGHUP)", " - END"}},
        {"during the sending", "send", true, "picture;get;generate;send;", {}},
    };
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        // TearDown comes after the last row, so the request made by the row before has to be
        // dropped here.
        ResetRunStop();
        TFakeCommands lCommands(FState);
        lCommands.FMailError = "stopped"; // what an aborted sending says
        const std::string lStage = lRow.Stage;
        // Even then the picture is shown and the title of the first stage logged; the stop is met
        // before the press, so "get;" is missing from the calls.
        if (lStage.empty())
            RequestRunStop(SIGHUP);
        lCommands.FDuring = [&](const std::string& pStage) {
            if (pStage != lStage)
                return;
            RequestRunStop(SIGHUP);
            // Without the throw the press carries on after the request and writes its figures,
            // which is why that row's log has the Acme line.
            if (lRow.Throws)
                throw std::runtime_error("Transfer stopped");
        };
        EXPECT_EQ(RunUnattended(FState, lCommands), cExitStopped);
        EXPECT_EQ(lCommands.FCalls, lRow.Calls);
        std::vector<std::string> lLog = LogTexts();
        // Guards the index below: on an empty log size() - 2 would wrap around to a huge number.
        ASSERT_GE(lLog.size(), 3u);
        EXPECT_EQ(lLog.front(), " - BEGIN");
        EXPECT_EQ(lLog[lLog.size() - 2], " - * WARNING: stopped (SIGHUP)");
        EXPECT_EQ(lLog.back(), " - END");
        // Neither the escaped "Transfer stopped" nor the mail's "stopped" may show as an error,
        // since the warning already gives the cause.
        for (const std::string& lLine : lLog)
            EXPECT_FALSE(lLine.starts_with(" - ERROR: ")) << lLine;
        // The row for the sending has no tail, so just its ends are checked; begin() + 1 skips
        // BEGIN.
        if (!lRow.Tail.empty()) {
            EXPECT_EQ(std::vector<std::string>(lLog.begin() + 1, lLog.end()), lRow.Tail);
        }
    }
}

// The deadline counts from the run's start by the settings' limit; a
// retrieval it cut short gets a line naming it and the incomplete status, and
// the sending still gets time of its own. The deadline ends with the run.
TEST_F(UnattendedRun, TheDeadlineBoundsTheRunAndLeavesTheSendingItsOwnTime)
{
    using namespace std::chrono;
    const tyFailure cCut{"Acme", cQueryAllTickets,        2,
                         5,      TFailureKind::fkTimeout, "run deadline reached"};
    const struct {
        const char* Name;
        int Limit; // RunTimeLimit; 0: not from the settings
        bool Passes;
        tyFailures Failures;
        int Exit;
        bool Line;
    } cRows[] = {
        {"cut short", 5, true, {cCut}, cExitIncomplete, true},
        {"passed after the last request", 5, true, {}, cExitOk, false},
        {"not reached", 0, false, {}, cExitOk, false},
    };
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        FState.FICI.RunTimeLimit = lRow.Limit;
        TFakeCommands lCommands(FState);
        lCommands.FGetFailures = lRow.Failures;
        milliseconds lLeftInGet{}, lLeftInSend{};
        // The time left is read inside the presses because the deadline no longer exists once
        // RunUnattended returns.
        lCommands.FDuring = [&](const std::string& pStage) {
            if (pStage == "get") {
                lLeftInGet = RunTimeLeft();
                // Makes the deadline pass at once, so the test need not wait out the 5 s.
                if (lRow.Passes)
                    SetRunDeadlineIn(milliseconds(0));
            } else if (pStage == "send") {
                lLeftInSend = RunTimeLeft();
            }
        };
        EXPECT_EQ(RunUnattended(FState, lCommands), lRow.Exit);
        const seconds lLimit(lRow.Limit ? lRow.Limit : cDefaultRunTimeLimit);
        EXPECT_LE(lLeftInGet, lLimit);
        // Leaves a second for the time the run takes to reach the press: with a limit of 5, more
        // than 4 s and at most 5 s must remain. A limit of 0 is checked against
        // cDefaultRunTimeLimit.
        EXPECT_GT(lLeftInGet, lLimit - seconds(1));
        // Holds even where the deadline passed during the retrieval, so the sending must have been
        // given a new one.
        EXPECT_GE(lLeftInSend, seconds(cSendSeconds - 1));
        EXPECT_FALSE(RunDeadlineSet());
        const std::vector<std::string> lLog = LogTexts();
        const std::string lLine = " - * WARNING: run deadline: the run time limit of 5 s "
                                  "(RunTimeLimit) was reached while retrieving the tickets: the "
                                  "report lacks the tickets not read by then";
        // A passed deadline alone gives no line: the second row passes it but lost no tickets, so
        // it has neither the warning nor the incomplete status.
        EXPECT_EQ(std::find(lLog.begin(), lLog.end(), lLine) != lLog.end(), lRow.Line);
        EXPECT_EQ(lLog.back(), " - END");
    }
}
