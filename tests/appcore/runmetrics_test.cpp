// The metrics file's own text: the time of the last report sent read back
// from a previous file (which may have been edited, cut or be another
// program's), and the numbers written in the format's C form.
#include <gtest/gtest.h>

#include "appcore/runmetrics.h"

namespace {

TEST(RunMetrics, LastReportSentReadsBackOnlyItsOwnPlainLine)
{
    tyRunMetrics lMetrics;
    lMetrics.LastReportSent = 1798804800.25;
    const std::string lOwn = RunMetricsText(lMetrics);
    EXPECT_EQ(LastReportSentIn(lOwn), 1798804800.25);

    const std::string lName = "pelvarnelitsm_last_report_sent_timestamp_seconds";
    const struct {
        const char* Name;
        std::string Text;
        double Time;
    } cRows[] = {
        {"empty", "", 0},
        {"no such line", "pelvarnelitsm_run_exit_status 0\n", 0},
        {"the last line without its line end", "# x\n" + lName + " 1700000000", 1700000000},
        {"CR LF line ends", lName + " 1700000000\r\n", 0},
        {"after other lines", "a 1\n# HELP " + lName + " x\n" + lName + " 12.5\n", 12.5},
        {"a longer name", lName + "_x 1700000000\n", 0},
        {"labels", lName + "{a=\"b\"} 1700000000\n", 0},
        {"no value", lName + " \n", 0},
        {"not a number", lName + " soon\n", 0},
        {"a number and more", lName + " 17e8 1\n", 0},
        {"negative", lName + " -5\n", 0},
        {"the first plain line counts", lName + " x\n" + lName + " 42\n" + lName + " 43\n", 42},
        {"a huge file's line far down", std::string(500000, '#') + "\n" + lName + " 7\n", 7},
    };
    for (const auto& lRow : cRows)
        EXPECT_EQ(LastReportSentIn(lRow.Text), lRow.Time) << lRow.Name;
}

TEST(RunMetrics, NumbersKeepTheirDigitsAndThePoint)
{
    tyRunMetrics lMetrics;
    lMetrics.EndTime = 1798804800.125;
    lMetrics.Duration = 0.5;
    lMetrics.TicketsRead = 200000;
    const std::string lText = RunMetricsText(lMetrics);
    EXPECT_NE(lText.find("\npelvarnelitsm_run_end_timestamp_seconds 1798804800.125\n"),
              std::string::npos)
        << lText;
    EXPECT_NE(lText.find("\npelvarnelitsm_run_duration_seconds 0.5\n"), std::string::npos);
    EXPECT_NE(lText.find("\npelvarnelitsm_run_tickets_read 200000\n"), std::string::npos);
    EXPECT_EQ(lText.back(), '\n');
    std::size_t lStart = 0;
    for (std::size_t lEnd; (lEnd = lText.find('\n', lStart)) != std::string::npos;
         lStart = lEnd + 1) {
        const std::string lLine = lText.substr(lStart, lEnd - lStart);
        if (lLine.starts_with("#"))
            continue;
        // The value: plain digits and a point, neither an exponent nor a comma.
        const std::string lValue = lLine.substr(lLine.rfind(' ') + 1);
        EXPECT_EQ(lValue.find_first_not_of("0123456789."), std::string::npos) << lLine;
    }
}

} // namespace
