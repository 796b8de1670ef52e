// Known secrets and control characters, kept out of the trace and the run log
// by the one rule both apply.
#include <gtest/gtest.h>

#include "appcore/dmmain.h"
#include "common/trace.h"
#include "support/tempdir.h"

namespace {

class TraceSecrets : public testing::Test {
protected:
    void SetUp() override
    {
        ClearTraceSecrets();
        for (const char* lSecret : {"demo-secret", "x", "p%26ss+word", "p&ss word"})
            AddTraceSecret(lSecret);
    }
    void TearDown() override { ClearTraceSecrets(); }
};

TEST_F(TraceSecrets, WholeValuesOnlyAndControlCharactersShown)
{
    struct tyCase {
        const char* Text;
        const char* Redacted;
    };
    const tyCase cCases[] = {
        {"grant_type=password&client_secret=demo-secret&password=p%26ss+word&scope=public-api",
         "grant_type=password&client_secret=***&password=***&scope=public-api"},
        {"{\"password\":\"p&ss word\"}", "{\"password\":\"***\"}"},
        // Inside a longer word the value is something else.
        {"smtp://nonexistent.invalid:25", "smtp://nonexistent.invalid:25"},
        {"demo-secrets demo-secret_2 xdemo-secret", "demo-secrets demo-secret_2 xdemo-secret"},
        {"x", "***"},
        {"user x, next", "user ***, next"},
        {"caf\xC3\xA9x", "caf\xC3\xA9x"},
        {"bell\a tab\t esc\x1b[2J del\x7f end\r\n",
         "bell\\x07 tab\t esc\\x1b[2J del\\x7f end\\x0d\\x0a"},
        {"plain text", "plain text"},
    };
    for (const tyCase& lCase : cCases)
        EXPECT_EQ(RedactSecrets(lCase.Text), lCase.Redacted) << lCase.Text;
}

TEST_F(TraceSecrets, TraceAndRunLogApplyTheSameRule)
{
    TTempDir lDir;
    SendDebugClear();
    TraceSetStreamFile(lDir.File("trace.log"));
    AddTraceSecret("t0ken-value");
    SendDebugError("Erreur API : HTTP 500 Bearer t0ken-value\a");
    TraceSetStreamFile({});
    ASSERT_FALSE(TraceTexts().empty());
    EXPECT_EQ(TraceTexts().back(), "Erreur API : HTTP 500 Bearer ***\\x07");
    EXPECT_EQ(ReadFileBytes(lDir.File("trace.log")).find("t0ken-value"), std::string::npos);

    TdmMain lState("pelVarnelITSM_Tickets", 46000.5);
    lState.AddLogLine(" - ERROR: the report could not be sent: 554 t0ken-value\x1b[0m");
    ASSERT_EQ(lState.FslLog.size(), 1u);
    const std::string& lLine = lState.FslLog.back();
    EXPECT_TRUE(lLine.ends_with(" - ERROR: the report could not be sent: 554 ***\\x1b[0m"))
        << lLine;
}

} // namespace
