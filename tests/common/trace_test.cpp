/*
 * Checks the trace through nested routines and its copies on disk. Inner runs inside Outer, once
 * returning and once throwing, and the recorded lines are compared in full. The message list
 * outlives a test, so each test clears it first.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/trace.h"
#include "support/tempdir.h"

namespace {

void Inner(bool pThrow)
{
    // Its exit line must come from leaving the scope, as a throw skips the rest of the body.
    TRACE_METHOD("TTest.Inner");
    SendInteger("n", 42);
    if (pThrow)
        throw std::runtime_error("boom");
    SendBoolean("ok", true);
}

void Outer(bool pThrow)
{
    TRACE_METHOD("TTest.Outer");
    Inner(pThrow);
}

} // namespace

TEST(Trace, IndentsFourBlanksPerOpenRoutineAndBalancesOnEveryPath)
{
    SendDebugClear();
    Outer(false);
    try {
        Outer(true);
    } catch (const std::runtime_error&) { // expected: the exit lines must still be written
    }
    // Six lines, then five: the throw skips "ok". Values inside Inner stand two routines deep,
    // hence eight blanks.
    const std::vector<std::string> lExpected = {
        "Entering TTest.Outer",    "    Entering TTest.Inner", "        n = 42",
        "        ok = True",       "    Exiting TTest.Inner",  "Exiting TTest.Outer",
        "Entering TTest.Outer",    "    Entering TTest.Inner", "        n = 42",
        "    Exiting TTest.Inner", "Exiting TTest.Outer",
    };
    EXPECT_EQ(TraceTexts(), lExpected);
    EXPECT_EQ(TraceDepth(), 0);
}

TEST(Trace, KindsAndStreamFileHoldEverySentMessage)
{
    TTempDir lDir;
    SendDebugClear();
    SendDebug("before");
    // Set after "before" was sent, yet the log must hold that message too.
    TraceSetStreamFile(lDir.File("trace.log"));
    SendDebugWarning("careful");
    SendDebugError("Erreur API : x");
    const auto lMessages = TraceMessages();
    ASSERT_EQ(lMessages.size(), 3u);
    EXPECT_EQ(lMessages[1].Kind, TTraceKind::Warning);
    EXPECT_EQ(lMessages[2].Kind, TTraceKind::Error);
    const std::string lLog = ReadFileBytes(lDir.File("trace.log"));
    EXPECT_NE(lLog.find("before"), std::string::npos);
    EXPECT_NE(lLog.find("careful"), std::string::npos);
    EXPECT_NE(lLog.find("Erreur API : x"), std::string::npos);
    SendDebugSaveLog(lDir.File("copy.log"));
    EXPECT_EQ(ReadFileBytes(lDir.File("copy.log")), lLog);
    TraceSetStreamFile("");
}
