/*
 * Turns the outcome of a run into a page of gauges and puts it in place of the previous page.
 * RunMetricsOf gathers the figures from the program state, RunMetricsText renders them through
 * TExposition, and WriteRunMetrics saves the text. The time of the last report sent lives on in
 * the metrics file: a run that sent nothing reads it back with LastReportSentIn. RunMetricsOf must
 * therefore come before WriteRunMetrics, which replaces the file that holds it.
 */
#include "runmetrics.h"

#include <array>
#include <charconv>
#include <chrono>
#include <exception>
#include <string_view>

#include "appcore/programstate.h"
#include "common/atomicfile.h"
#include "common/filereading.h"
#include "common/trace.h"

namespace {

// Has to stay equal to cMetricsPrefix plus the family name given in RunMetricsText. If one changes
// alone, LastReportSentIn no longer finds its line and the time falls to 0 at the next run that
// sends nothing.
constexpr std::string_view cLastSentName = "pelvarnelitsm_last_report_sent_timestamp_seconds";
// A metrics file is a few kilobytes; more is not one of ours.
constexpr std::size_t cMaxPreviousFile = 1024 * 1024;

// Every kind, in the order the file names them; "error" counts the errors
// that stopped a stage.
constexpr std::array cKinds = {
    TFailureKind::fkTransport,    TFailureKind::fkTimeout,      TFailureKind::fkServerError,
    TFailureKind::fkUnauthorized, TFailureKind::fkClientError,  TFailureKind::fkNotJson,
    TFailureKind::fkWrongAnswer,  TFailureKind::fkWriteRefused, TFailureKind::fkReadRefused,
    TFailureKind::fkServerReply,  TFailureKind::fkLimitReached,
};

// A new kind needs a label here and a place in cKinds: without the first it is written as "other",
// without the second it is not written at all.
const char* KindLabel(TFailureKind pKind)
{
    switch (pKind) {
    case TFailureKind::fkTransport:
        return "transport";
    case TFailureKind::fkTimeout:
        return "timeout";
    case TFailureKind::fkServerError:
        return "server_error";
    case TFailureKind::fkUnauthorized:
        return "unauthorized";
    case TFailureKind::fkClientError:
        return "client_error";
    case TFailureKind::fkNotJson:
        return "not_json";
    case TFailureKind::fkWrongAnswer:
        return "wrong_answer";
    case TFailureKind::fkWriteRefused:
        return "write_refused";
    case TFailureKind::fkReadRefused:
        return "read_refused";
    case TFailureKind::fkServerReply:
        return "server_reply";
    case TFailureKind::fkLimitReached:
        return "limit_reached";
    }
    return "other";
}

// A number as the format writes it: the shortest plain decimal that reads
// back the same (no exponent), never a locale's decimal comma.
std::string Number(double pValue)
{
    std::array<char, 400> lText{}; // room for any double written out in full
    // to_chars writes no terminating zero, so the string is built from the end it returns.
    // 1700000000.5 gives "1700000000.5" and 3.0 gives "3".
    const auto lEnd =
        std::to_chars(lText.data(), lText.data() + lText.size(), pValue, std::chars_format::fixed)
            .ptr;
    return std::string(lText.data(), lEnd);
}

// Builds the text in call order. Family sets the name that the following Sample calls use, so it
// must come before them, and the samples of one family must be finished before the next begins.
class TExposition {
public:
    void Family(const std::string& pName, const char* pHelp)
    {
        FName = cMetricsPrefix + pName;
        // The help text goes in as it stands, so it must hold no line break or backslash, which
        // the format wants escaped.
        FText += "# HELP " + FName + " " + pHelp + "\n# TYPE " + FName + " gauge\n";
    }
    void Sample(double pValue) { FText += FName + " " + Number(pValue) + "\n"; }
    // After Family("report_tickets", …), the call Sample("list", "unassigned", 3) adds
    // pelvarnelitsm_report_tickets{list="unassigned"} 3. Label values are not escaped either: pass
    // plain words.
    void Sample(const char* pLabel, const char* pLabelValue, double pValue)
    {
        FText += FName + "{" + pLabel + "=\"" + pLabelValue + "\"} " + Number(pValue) + "\n";
    }
    const std::string& Text() const { return FText; }

private:
    std::string FName;
    std::string FText;
};

double UnixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string MetricsPath(const TdmMain& pState)
{
    // MetricsFile must not be empty, as front() needs a character; both callers test that first.
    const std::string& lPath = pState.FICI.MetricsFile;
    return lPath.front() == '/' ? lPath : pState.Folder().Path() + lPath;
}

} // namespace

std::string RunMetricsText(const tyRunMetrics& pMetrics)
{
    TExposition lFile;
    lFile.Family("run_end_timestamp_seconds", "When the last unattended run ended (Unix time).");
    lFile.Sample(pMetrics.EndTime);
    lFile.Family("run_duration_seconds", "How long the last unattended run took.");
    lFile.Sample(pMetrics.Duration);
    lFile.Family("run_exit_status",
                 "Exit status of the last unattended run (0 sent, 5 nothing to send, 7 sent "
                 "with warnings, 8 stopped; see the README).");
    lFile.Sample(pMetrics.ExitStatus);
    lFile.Family("run_tickets_read", "Open tickets the last run read from the service.");
    lFile.Sample(static_cast<double>(pMetrics.TicketsRead));
    lFile.Family("report_tickets", "Tickets in each list of the last run's report.");
    lFile.Sample("list", "unassigned", pMetrics.Unassigned);
    lFile.Sample("list", "without_update", pMetrics.WithoutUpdate);
    lFile.Sample("list", "more_than_10_exchanges", pMetrics.Gt10Exchanges);
    lFile.Family("report_receivers", "Receivers of the last run's report, To and Cc.");
    lFile.Sample("field", "to", static_cast<double>(pMetrics.To));
    lFile.Sample("field", "cc", static_cast<double>(pMetrics.Cc));
    lFile.Family("run_failures",
                 "Failures the last run's log names, by kind (error: an error that stopped a "
                 "stage).");
    // Goes through the kinds, not the failures, so that a kind's series stays present at 0 instead
    // of vanishing. Two timeouts and one wrong answer give timeout 2, wrong_answer 1 and 0 for the
    // others.
    for (const TFailureKind lKind : cKinds) {
        int lCount = 0;
        for (const tyFailure& lFailure : pMetrics.Failures)
            lCount += lFailure.Kind == lKind ? 1 : 0;
        lFile.Sample("kind", KindLabel(lKind), lCount);
    }
    lFile.Sample("kind", "error", pMetrics.Errors);
    lFile.Family("last_report_sent_timestamp_seconds",
                 "When the last run that sent a report ended (Unix time; 0: none known).");
    lFile.Sample(pMetrics.LastReportSent);
    return lFile.Text();
}

double LastReportSentIn(const std::string& pText)
{
    std::string_view lRest = pText;
    while (!lRest.empty()) {
        const std::size_t lEnd = lRest.find('\n');
        const std::string_view lLine = lRest.substr(0, lEnd);
        // A last line without a line feed is still examined: substr took all of it, and the empty
        // rest then ends the loop.
        lRest = lEnd == std::string_view::npos ? std::string_view() : lRest.substr(lEnd + 1);
        // The length test comes first so that the character after the name exists. The space
        // required there rules out a longer name with the same beginning, and HELP and TYPE lines
        // fail because they start with "#".
        if (lLine.size() <= cLastSentName.size() ||
            lLine.substr(0, cLastSentName.size()) != cLastSentName ||
            lLine[cLastSentName.size()] != ' ')
            continue;
        const std::string_view lValue = lLine.substr(cLastSentName.size() + 1);
        double lTime = 0;
        const auto lRead = std::from_chars(lValue.data(), lValue.data() + lValue.size(), lTime);
        // Only a plain figure counts; a hand-edited line gives no time.
        if (lRead.ec == std::errc() && lRead.ptr == lValue.data() + lValue.size() && lTime > 0)
            return lTime;
    }
    return 0;
}

tyRunMetrics RunMetricsOf(const TdmMain& pState, int pExit)
{
    tyRunMetrics lMetrics;
    lMetrics.EndTime = UnixNow();
    // Measured on the steady clock, so a system clock set during the run does not distort it;
    // FRunStarted must have been set when the run began.
    lMetrics.Duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pState.FRunStarted)
            .count();
    lMetrics.ExitStatus = pExit;
    lMetrics.TicketsRead = pState.FTickets.size();
    lMetrics.Unassigned = pState.FNbUnassigned;
    lMetrics.WithoutUpdate = pState.FNbWithoutUpdate;
    lMetrics.Gt10Exchanges = pState.FNbGt10Exch;
    lMetrics.To = pState.FSlRecipientTo.size();
    lMetrics.Cc = pState.FSlRecipientCc.size();
    lMetrics.Failures = pState.FRunFailures;
    lMetrics.Errors = pState.FRunErrors;
    if (pState.FReportSent)
        lMetrics.LastReportSent = lMetrics.EndTime;
    else if (!pState.FICI.MetricsFile.empty()) {
        const tyFileContent lPrevious =
            ReadRegularFile(MetricsPath(pState), TLinkRule::lrOwnedLink, cMaxPreviousFile);
        // When the file is in neither state, or was refused, the time stays 0; only a refusal is
        // traced.
        if (lPrevious.State == tyFileContent::TState::Read)
            lMetrics.LastReportSent = LastReportSentIn(lPrevious.Bytes);
        else if (lPrevious.State == tyFileContent::TState::Refused)
            SendDebugWarning("Previous metrics file not read: " + lPrevious.Reason);
    }
    return lMetrics;
}

std::string WriteRunMetrics(const TdmMain& pState, const tyRunMetrics& pMetrics)
{
    if (pState.FICI.MetricsFile.empty())
        return {};
    // A failed write comes back as text instead of an exception, so it does not interrupt the
    // caller.
    try {
        // Readable by the collector, which runs as another user.
        WriteFileAtomically(MetricsPath(pState), RunMetricsText(pMetrics), 0644);
        return {};
    } catch (const std::exception& lError) {
        SendDebugWarning(std::string("Metrics file: ") + lError.what());
        return lError.what();
    }
}
