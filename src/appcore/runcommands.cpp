// The commands of a run: "Get tickets", "Save grid", "Generate Mail" and
// "Send Mail", the presses of the unattended run, and the service steps that
// every command asking the service shares.
#include "appcore/commands.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "appcore/programstate.h"
#include "common/atomicfile.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "config/configsettings.h"
#include "config/workingtimeforms.h"
#include "followup/colors.h"
#include "followup/selection.h"
#include "followup/ticketretrieval.h"
#include "followup/workbookexport.h"
#include "records/querynames.h"
#include "report/htmltextfiles.h"
#include "report/lastreport.h"
#include "report/mailmessage.h"
#include "report/reportfiles.h"
#include "report/reportgeneration.h"
#include "report/reportmail.h"
#include "report/reporttext.h"
#include "rest/ensuretoken.h"
#include "rest/resterrors.h"
#include "rest/serviceclient.h"

namespace {

// The number of addresses in a typed receiver list ("a@x, b@y").
std::size_t AddressCount(const std::string& pList)
{
    tyMailAddresses lAddresses;
    std::string lError;
    ParseMailAddresses(pList, lAddresses, lError);
    return lAddresses.size();
}

// With no ticket ever read, a failure before the first query leaves every
// followed organization unread: the report must not tell its readers that
// all is well. Tickets of an earlier retrieval keep what they missed.
void MarkUnreadOrganizations(TdmMain& pState, TFailureKind pKind, const std::string& pReason)
{
    if (pState.FExtractionTickets != 0 || !pState.FTicketFailures.empty())
        return;
    for (const tyRestOrganization& lOrganization : pState.FSelectedOrganizations)
        pState.FTicketFailures.push_back(
            {lOrganization.name, cQueryAllTickets, 0, 0, pKind, pReason});
}

// The same, when the token the last step asked for was not obtained.
void MarkUnreadForLackOfToken(TdmMain& pState)
{
    const auto lToken =
        std::find_if(pState.FFailures.begin(), pState.FFailures.end(),
                     [](const tyFailure& pFailure) { return pFailure.Subject == cSubjectToken; });
    if (lToken != pState.FFailures.end())
        MarkUnreadOrganizations(pState, lToken->Kind, "no token: " + lToken->Reason);
}

} // namespace

TCommands::TCommands(TdmMain& pState)
    : FState(pState)
{}

// ---------------------------------------------------------------- service steps

TdmRest& TCommands::Rest()
{
    if (!FRest)
        throw std::logic_error("The REST container does not exist");
    return *FRest;
}

std::unique_ptr<IProgress> TCommands::NewProgress()
{
    if (FSeams.NewProgress)
        return FSeams.NewProgress();
    return std::make_unique<TNullProgress>();
}

void TCommands::ShowStatus(const tyCommandStatus& pStatus)
{
    if (FSeams.ShowStatus)
        FSeams.ShowStatus(pStatus);
}

tyFailures TCommands::TakeRestFailures()
{
    return Rest().TakeFailures();
}

void TCommands::ServiceStep(const std::function<void()>& pStep,
                            const std::function<void()>& pShowFailure)
{
    try {
        pStep();
        KeepRenewedToken();
    } catch (const ERestError& lError) {
        KeepRenewedTokenOnError();
        RecordTokenFailure(lError.Kind(), lError.what());
        pShowFailure();
        throw; // the caller's error path shows it as before
    } catch (const EJsonReadError& lError) {
        KeepRenewedTokenOnError();
        RecordTokenFailure(TFailureKind::fkWrongAnswer, lError.what());
        pShowFailure();
        throw;
    } catch (...) {
        KeepRenewedTokenOnError();
        throw;
    }
}

void TCommands::KeepRenewedToken()
{
    if (FRest)
        ::KeepRenewedToken(*FRest, FState.FICI, [this] { FState.SaveConfigITSM(); });
}

void TCommands::KeepRenewedTokenOnError()
{
    try {
        KeepRenewedToken();
    } catch (const std::exception& lError) {
        // The error being passed on says more; this one is traced.
        SendDebugError(lError.what());
    }
}

bool TCommands::InstanceConfigured(const std::string& pCommand)
{
    const std::string lMissing = FState.InstanceNotConfigured();
    if (lMissing.empty())
        return true;
    SendDebugWarning(pCommand + ": the instance is not configured: " + lMissing);
    ShowStatus({pCommand + ": the instance is not configured: " + lMissing, true});
    return false;
}

void TCommands::RecordTokenFailure(TFailureKind pKind, const std::string& pReason)
{
    FState.FFailures = TakeRestFailures();
    for (const tyFailure& lFailure : FState.FFailures)
        if (lFailure.Subject == cSubjectToken)
            return; // the REST container said it already
    FState.FFailures.push_back({cSubjectToken, "", 0, 0, pKind, pReason});
}

// ---------------------------------------------------------------- run commands

void TCommands::GetTickets()
{
    TdmMain& lState = FState;
    lState.FFailures.clear();
    ShowStatus(RunningStatus(TRunningCommand::rcGetTickets));
    // With nothing followed nothing is asked anyway: that is what to say.
    if (!lState.FSelectedOrganizations.empty() && !InstanceConfigured("Get tickets"))
        return;
    TakeRestFailures();
    tyGetTicketsData lData{lState.FSelectedOrganizations, lState.FICI,
                           lState.RunLog().FslLog,        lState.FTickets,
                           lState.FExtractionTickets,     FSeams.PrepareTickets};
    if (FSeams.TicketPageWork)
        lData.FPageWork = FSeams.TicketPageWork();
    const std::unique_ptr<IProgress> lProgress = NewProgress();
    bool lLoaded = false;
    try {
        ServiceStep(
            [&] {
                lLoaded =
                    ::GetTickets(Rest(), lData, *lProgress, [&lState] { lState.SaveConfigITSM(); });
            },
            [&] {
                MarkUnreadForLackOfToken(lState);
                ShowStatus(GetTicketsStatus(TTicketsEnd::teNoToken, 0,
                                            lState.FSelectedOrganizations.size(),
                                            lState.FFailures));
            });
    } catch (const EFileWriteError&) {
        // The token could not be kept (a read-only data folder); the caller's
        // error path shows the error with its path, which the report's
        // readers need not see.
        MarkUnreadOrganizations(lState, TFailureKind::fkWriteRefused,
                                "the configuration could not be written");
        throw;
    }
    lState.FFailures = TakeRestFailures();
    if (!lLoaded) {
        MarkUnreadForLackOfToken(lState);
        // The tickets of the last retrieval stay, and so does what they miss.
        ShowStatus(GetTicketsStatus(lState.FSelectedOrganizations.empty()
                                        ? TTicketsEnd::teNoOrganization
                                        : TTicketsEnd::teNoToken,
                                    0, lState.FSelectedOrganizations.size(), lState.FFailures));
        return;
    }
    lState.FTicketFailures.clear();
    for (const tyFailure& lFailure : lState.FFailures)
        if (IsTicketRetrievalFailure(lFailure))
            lState.FTicketFailures.push_back(lFailure);
    if (FSeams.ShowTickets)
        FSeams.ShowTickets(lState.FTickets);
    ShowStatus(GetTicketsStatus(TTicketsEnd::teLoaded, lState.FTickets.size(),
                                lState.FSelectedOrganizations.size(), lState.FFailures));
}

void TCommands::SaveGrid(const TTicketGridModel& pGrid, const std::vector<int>& pColumnWidthsPx)
{
    FState.FFailures.clear();
    const std::string lFile = FSeams.SaveFileName ? FSeams.SaveFileName() : std::string();
    if (lFile.empty()) {
        ShowStatus({"Grid not saved", false});
        return;
    }
    ExportGridToWorkbook(pGrid, pColumnWidthsPx, lFile);
    ShowStatus({"Grid saved to " + lFile, false});
}

void TCommands::GenerateMail()
{
    TdmMain& lState = FState;
    lState.FFailures.clear();
    ShowStatus(RunningStatus(TRunningCommand::rcGenerateMail));
    const std::string lBase = ReportBasePath(lState.Folder().FFichINI, lState.ProgramFile());
    // A run in which the selection dialog was never opened (the unattended
    // run) still needs the operators to find the receivers.
    if (lState.FTeamsOperators.empty())
        LoadOperatorsForReceivers();
    // The statuses and codes the report meets for the first time are stored
    // together once it is made.
    TColorSettings lColors(lState.Folder().FFichINI);
    tyReportInput lInput{lState.FTickets,
                         lState.FExtractionTickets,
                         Now(),
                         lState.FNbMinutes,
                         lState.FNbDays,
                         lState.FStatusToIgnore,
                         lState.FSelectedOrganizations,
                         lState.FSelectedTeams,
                         lState.FOperators,
                         lState.FTeamsOperators,
                         lState.FHtmlTexts,
                         TdmRest::GetVarnelItsmUrl(lState.FICI),
                         lColors};
    lInput.WorkingTime = lState.FWorkingTime;
    // The report tells its readers which organizations' tickets it may miss.
    lInput.Failures = lState.FTicketFailures;
    const std::optional<tyReportTickets> lPrevious =
        lState.FSmtp.MarkNewTickets ? LastSentReport() : std::nullopt;
    if (lPrevious)
        lInput.PreviousReport = &*lPrevious;
    lState.FSlRecipientTo.clear();
    lState.FRecipientTo.clear();
    lState.FSlRecipientCc.clear();
    lState.FRecipientCC.clear();
    TReportGenerator lGenerator(lInput);
    tyReportOutput lOutput = lGenerator.Generate();
    lState.FReportTickets = lState.FSmtp.SkipUnchangedReport || lState.FSmtp.MarkNewTickets
                                ? ReportTickets(lState.FTickets, lGenerator.Lists())
                                : tyReportTickets{};
    // The state holds the whole report before any file is written, so a
    // refused file leaves a report that "Send Mail" can still send.
    lState.FHtmlContent = std::move(lOutput.HtmlContent);
    lState.FTextContent = lState.FSmtp.PlainTextPart ? ReportPlainText(lGenerator) : std::string();
    lState.FSlRecipientTo = lOutput.SlRecipientTo;
    lState.FSlRecipientCc = lOutput.SlRecipientCc;
    lState.FRecipientTo = lOutput.RecipientTo;
    lState.FRecipientCC = lOutput.RecipientCC;
    lState.FNbUnassigned = lOutput.NbUnassigned;
    lState.FNbWithoutUpdate = lOutput.NbWithoutUpdate;
    lState.FNbGt10Exch = lOutput.NbGt10Exch;
    MakeDigests(lInput, lGenerator.Lists());
    lColors.Commit();
    ShowStatus(
        GenerateMailStatus({lState.FNbUnassigned, lState.FNbWithoutUpdate, lState.FNbGt10Exch,
                            lState.FSlRecipientTo.size(), lState.FSlRecipientCc.size()},
                           lState.FTicketFailures, lState.FFailures));
    // The unattended run keeps the report in memory only: no file, no browser.
    if (lState.FAutomatic)
        return;
    lOutput.HtmlContent = lState.FHtmlContent; // the files' own copy
    try {
        WriteReportFiles(lBase, lOutput);
    } catch (const std::exception& lError) {
        // Recorded and shown, then left to the caller's error path.
        lState.FFailures.push_back(
            {"report files", "", 0, 0, TFailureKind::fkWriteRefused, lError.what()});
        ShowStatus({std::string("Report files not written: ") + lError.what(), true});
        throw;
    }
    if (FSeams.OpenDocument)
        FSeams.OpenDocument(lBase + ".html");
}

void TCommands::LoadOperatorsForReceivers()
{
    TdmMain& lState = FState;
    // The operators give receivers only for followed teams or listed
    // tickets. They are asked for whether or not the report goes to them:
    // the receiver lists are shown, written and logged either way.
    if (lState.FSelectedTeams.empty() && lState.FTickets.empty())
        return;
    const std::string lMissing = lState.InstanceNotConfigured();
    if (!lMissing.empty()) {
        SendDebugWarning("Operators not asked for: the instance is not configured: " + lMissing);
        lState.FFailures.push_back({TdmRest::cSubjectOperators, "", 0, 0,
                                    TFailureKind::fkReadRefused,
                                    "the instance is not configured: " + lMissing});
        return;
    }
    TakeRestFailures();
    try {
        // The token as "Organizations & Teams" gets it.
        if (EnsureToken(Rest(), lState.FICI, [&lState] { lState.SaveConfigITSM(); })) {
            lState.FOperators = Rest().GET_OperatorsList(lState.FICI);
            if (!lState.FOperators.empty())
                UpdateListTeamsOperators(lState.FOperators, lState.FTeamsOperators);
        }
        KeepRenewedToken();
    } catch (const ERestError& lError) {
        // The token request failed: the report goes on without the
        // operators' receivers, the failure recorded for the status and log.
        RecordTokenFailure(lError.Kind(), lError.what());
        return;
    } catch (const EJsonReadError& lError) {
        RecordTokenFailure(TFailureKind::fkWrongAnswer, lError.what());
        return;
    } catch (const EFileWriteError& lError) {
        // The token is held for this run but could not be stored; the
        // report still goes out, saying so.
        SendDebugError(lError.what());
        lState.FFailures = TakeRestFailures();
        lState.FFailures.push_back(
            {lState.Folder().FFichINI, "", 0, 0, TFailureKind::fkWriteRefused, lError.what()});
        return;
    }
    for (tyFailure& lFailure : TakeRestFailures())
        lState.FFailures.push_back(std::move(lFailure));
}

void TCommands::SendMail()
{
    TdmMain& lState = FState;
    lState.FFailures.clear();
    ShowStatus(RunningStatus(TRunningCommand::rcSendMail));
    // No message box either way; a failure is traced by the sender, kept for
    // the unattended run's log and shown on the status line.
    lState.FMailError.clear();
    lState.FMailLeftOut.clear();
    lState.FEmptyReportSkipped = false;
    lState.FUnchangedReportSkipped = false;
    lState.FDryRunFiles.clear();
    lState.FDigestsSent = -1;
    lState.FReportSent = false;
    lState.FOutsideWorkingTime = false;
    if (ReportGenerated(lState.FHtmlContent) && !SendsAtThisTime()) {
        lState.FOutsideWorkingTime = true;
        ShowStatus({"Report not sent: outside working time", false});
        return;
    }
    if (ReportGenerated(lState.FHtmlContent) &&
        SkipsEmptyReport(lState.FSmtp, lState.FNbUnassigned, lState.FNbWithoutUpdate,
                         lState.FNbGt10Exch, lState.FTicketFailures)) {
        SendDebug("Empty report: not sent");
        lState.FEmptyReportSkipped = true;
        ShowStatus({"Empty report not sent: no ticket in the three lists", false});
        return;
    }
    if (ReportGenerated(lState.FHtmlContent) && KeepsBackUnchangedReport()) {
        SendDebug("Report unchanged: not sent");
        lState.FUnchangedReportSkipped = true;
        ShowStatus(
            {"Report unchanged: not sent (the same tickets as the last report sent)", false});
        return;
    }
    const tyReportReceivers lReceivers =
        ReportReceivers(lState.FSmtp, lState.FSlRecipientTo, lState.FSlRecipientCc);
    RecordReceiverWarnings(lReceivers);
    tyFailures lWarnings = lState.FFailures;
    std::optional<tyMailResult> lResult;
    if (lState.FDryRun)
        lResult = WriteDryRunFiles(lReceivers);
    else
        lResult =
            SendReportMail(lState.FSmtp, lState.FHtmlContent, lReceivers, lState.FTextContent);
    lState.FReportSent = lResult && lResult->Sent && !lState.FDryRun;
    if (lResult && !lResult->Sent) {
        lState.FMailError = lResult->Error.empty() ? "unknown error" : lResult->Error;
        lState.FFailures.push_back({cSubjectMail, "", 0, 0, lResult->Kind, lState.FMailError});
    }
    if (lResult && lResult->Sent && !lState.FDryRun)
        KeepSentReport(lWarnings);
    if (lResult && lResult->Sent && !lResult->LeftOut.empty()) {
        // The report went, but not to these: a warning, with the server's words.
        std::string lReason = "not sent to";
        for (const tyLeftOutReceiver& lReceiver : lResult->LeftOut) {
            lReason += (lState.FMailLeftOut.empty() ? " " : ", ") + lReceiver.Address + " (" +
                       lReceiver.Reason + ")";
            lState.FMailLeftOut.push_back(lReceiver.Address);
        }
        lState.FFailures.push_back({"receivers", "", 0, 0, TFailureKind::fkServerReply, lReason});
        lWarnings.push_back(lState.FFailures.back());
    }
    // The digests follow a report that went; a dry run sends none.
    if (lState.FSmtp.DigestPerReceiver && lResult && lResult->Sent && !lState.FDryRun)
        SendDigests(lWarnings);
    // Sent to some only: the status names those that took it.
    const bool lPartly = lResult && lResult->Sent && !lResult->LeftOut.empty();
    tyCommandStatus lStatus = SendMailStatus(
        lResult.has_value(), lState.FMailError, lPartly ? lResult->SentTo : lReceivers.To,
        lPartly ? lResult->SentCc : AddressCount(lReceivers.Cc));
    if (lResult && lResult->Sent && lState.FDryRun)
        lStatus.Text = "Dry run: report not sent, written to " + lState.FDryRunFiles.front();
    if (lState.FDigestsSent >= 0)
        lStatus.Text +=
            "; " + Counted(static_cast<std::size_t>(lState.FDigestsSent), "digest") + " sent";
    for (const tyFailure& lWarning : lWarnings) {
        lStatus.Text += "; " + lWarning.Reason;
        lStatus.Failure = true;
    }
    ShowStatus(lStatus);
}

bool TCommands::SendsAtThisTime()
{
    const tyWorkingTime& lCalendar = FState.FWorkingTime;
    if (!lCalendar.SendOnlyInWorkingTime || TWorkingCalendar(lCalendar).IsWorkingMoment(Now()))
        return true;
    SendDebug("Outside working time (SendOnlyInWorkingTime)");
    // The unattended run asks nobody; a user may still send on purpose.
    return !FState.FAutomatic && FSeams.Confirm &&
           FSeams.Confirm("It is outside working time (" + WorkingDaysText(lCalendar.Days) + ", " +
                          TimeOfDayText(lCalendar.StartMinute) + "-" +
                          TimeOfDayText(lCalendar.EndMinute) +
                          "), and the report is set to be sent only within it. Send it now?");
}

void TCommands::RecordReceiverWarnings(const tyReportReceivers& pReceivers)
{
    if (pReceivers.OverLimit) {
        const std::string lReason =
            Counted(pReceivers.Found, "receiver") + " found, more than the limit of " +
            std::to_string(FState.FSmtp.MaxFoundReceivers) +
            " (MaxFoundReceivers): the report goes to the default receivers only";
        SendDebugWarning(lReason);
        FState.FFailures.push_back({"receivers", "", 0, 0, TFailureKind::fkLimitReached, lReason});
    }
    if (!pReceivers.LeftOut.empty()) {
        std::string lReason = "not an address, left out:";
        for (const std::string& lAddress : pReceivers.LeftOut)
            lReason += " \"" + lAddress + "\"";
        SendDebugWarning(lReason);
        FState.FFailures.push_back({"receivers", "", 0, 0, TFailureKind::fkWrongAnswer, lReason});
    }
}

std::optional<tyMailResult> TCommands::WriteDryRunFiles(const tyReportReceivers& pReceivers)
{
    TdmMain& lState = FState;
    if (!ReportGenerated(lState.FHtmlContent))
        return std::nullopt;
    // The files hold what the mail would have been: the report and the bare
    // addresses it would have gone to, as the mailer reads the lists.
    tyReportOutput lFiles;
    lFiles.HtmlContent = lState.FHtmlContent;
    for (const auto& [lList, lAddresses] : {std::pair{&pReceivers.To, &lFiles.SlRecipientTo},
                                            std::pair{&pReceivers.Cc, &lFiles.SlRecipientCc}}) {
        tyMailAddresses lParsed;
        std::string lError;
        if (!ParseMailAddresses(*lList, lParsed, lError))
            return tyMailResult{false, lError, TFailureKind::fkWrongAnswer};
        for (const tyMailAddress& lAddress : lParsed)
            lAddresses->push_back(lAddress.Address);
    }
    const std::string lBase =
        ReportBasePath(lState.Folder().FFichINI, lState.ProgramFile()) + cDryRunFileInfix;
    try {
        WriteReportFiles(lBase, lFiles);
    } catch (const std::exception& lError) {
        // As a mail that could not go: the run log and the exit status say so.
        return tyMailResult{false, lError.what(), TFailureKind::fkWriteRefused};
    }
    lState.FDryRunFiles = {lBase + ".html", lBase + ".to", lBase + ".cc"};
    SendDebug("Dry run: report written to \"" + lState.FDryRunFiles.front() + "\"");
    return tyMailResult{true, ""};
}

std::optional<tyReportTickets> TCommands::LastSentReport() const
{
    // No data folder made (a refused one): no report was kept either.
    if ((!FState.FSmtp.SkipUnchangedReport && !FState.FSmtp.MarkNewTickets) ||
        FState.Folder().Path().empty())
        return std::nullopt;
    return ReadLastReport(LastReportPath(FState.Folder().Path(), FState.FSmtp));
}

bool TCommands::KeepsBackUnchangedReport() const
{
    const TdmMain& lState = FState;
    // A report that may miss tickets is not the one sent: it goes, saying so.
    if (!lState.FSmtp.SkipUnchangedReport || !lState.FTicketFailures.empty())
        return false;
    const std::optional<tyReportTickets> lLast = LastSentReport();
    if (!lLast || !lLast->SameTickets(lState.FReportTickets))
        return false;
    if (ResendsUnchanged(lLast->SentAt, QDateTimeFromDateTime(Now()),
                         lState.FSmtp.ResendUnchangedAfter)) {
        SendDebug("Report unchanged, sent all the same: the first run after " +
                  TimeOfDayText(lState.FSmtp.ResendUnchangedAfter) + " today");
        return false;
    }
    return true;
}

void TCommands::KeepSentReport(tyFailures& pWarnings)
{
    TdmMain& lState = FState;
    if ((!lState.FSmtp.SkipUnchangedReport && !lState.FSmtp.MarkNewTickets) ||
        lState.Folder().Path().empty())
        return;
    tyReportTickets lSent = lState.FReportTickets;
    lSent.SentAt = QDateTimeFromDateTime(Now()).toSecsSinceEpoch();
    try {
        WriteLastReport(LastReportPath(lState.Folder().Path(), lState.FSmtp), lSent);
    } catch (const EFileWriteError& lError) {
        // The report went; the next one cannot be compared with it.
        SendDebugError(lError.what());
        lState.FFailures.push_back(
            {"last report", "", 0, 0, TFailureKind::fkWriteRefused,
             std::string("the report sent could not be kept: ") + lError.what()});
        pWarnings.push_back(lState.FFailures.back());
    }
}

// ---------------------------------------------------------------- unattended presses
// Traced under the window's handler names, so that a trace reads the same
// whether a command was pressed or run unattended.

void TCommands::ShowRunningPicture()
{
    if (FSeams.ShowRunningPicture)
        FSeams.ShowRunningPicture();
}

void TCommands::PressGetTickets()
{
    TRACE_METHOD("TfrmMain.bbtGetTicketsClick");
    GetTickets();
}

void TCommands::PressGenerateMail()
{
    TRACE_METHOD("TfrmMain.bbtGenerateMailClick");
    GenerateMail();
}

std::string TCommands::PressSendMail()
{
    TRACE_METHOD("TfrmMain.bbtSendMailClick");
    SendMail();
    return FState.FMailError;
}

bool TCommands::TokenHeld()
{
    return FRest && FRest->TokenOk();
}
