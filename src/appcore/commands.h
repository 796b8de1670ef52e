// The commands of the main window without the window: each one's sequence
// over the state of a run (TdmMain), with small seams for what only a window
// can do (the progress window, the dialogs, the save-file question, opening a
// document, the grid and the status line). The window's handlers call these
// inside their traced error path; the unattended run presses them directly.
// The dialog commands are in settingcommands.cpp; the run commands, the
// unattended presses and the service steps they share in runcommands.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcore/commandstatus.h"
#include "appcore/unattendedrun.h"
#include "followup/progress.h"
#include "followup/workingtime.h"
#include "records/settingsrecords.h"
#include "report/htmltexts.h"
#include "report/lastreport.h"
#include "report/reportgeneration.h"
#include "report/reportmail.h"

class ITicketPageWork;
class TdmMain;
class TdmRest;
class TTicketGridModel;

// The dry run's report files: the interactive run's names with this before
// the extension ("pelVarnelITSM_Tickets_dryrun.html", ".to", ".cc").
inline constexpr const char* cDryRunFileInfix = "_dryrun";
// The argument that makes the unattended run a dry run.
inline constexpr const char* cDryRunArgument = "--dry-run";

// What the window lends the commands. Every seam may stay empty: no progress
// is shown, no dialog opens (as if cancelled), nothing is opened or asked.
struct tyCommandSeams {
    std::function<std::unique_ptr<IProgress>()> NewProgress;        // one progress window a command
    std::function<void(const std::string& pPath)> OpenDocument;     // the report in the browser
    std::function<std::string()> SaveFileName;                      // "" when cancelled
    std::function<void(const tyRestTickets& pTickets)> ShowTickets; // fills the grid
    // While "Get tickets" builds its list: the list so far, and where the
    // tickets just added begin (0: a new list). What the grid can prepare.
    std::function<void(const tyRestTickets& pTickets, std::size_t pFirst)> PrepareTickets;
    // At the start of "Get tickets": what the workers do on each page of
    // tickets as they read it, for the grid (rest/ticketpagework.h).
    std::function<std::shared_ptr<ITicketPageWork>()> TicketPageWork;
    std::function<void(const tyCommandStatus& pStatus)> ShowStatus; // the status line
    std::function<void()> ShowRunningPicture;                       // the unattended run's picture
    // A yes-or-no question; true for yes (empty: nothing is asked, as if no).
    std::function<bool(const std::string& pQuestion)> Confirm;

    // The dialogs: true, with the edited data, when the user confirmed.
    std::function<bool(tyVarnelITSM& pICI)> EditVarnelItsmConfig;
    std::function<bool(const tyRestOrganizations& pOrganizations,
                       tyRestOrganizations& pSelectedOrganizations, const tyRestTeams& pTeams,
                       tyRestTeams& pSelectedTeams,
                       const tyRestOrganizationsTeamss& pOrganizationsTeams)>
        ChooseOrga;
    std::function<bool(tyRestObjects& pStatus, tyRestObjects& pPriorities,
                       const std::string& pFichINI)>
        EditStatusAndPriorities;
    std::function<bool(int& pNbMinutes, int& pNbDays, TStringList& pStatusToIgnore,
                       tyWorkingTime& pWorkingTime)>
        EditFilters;
    std::function<bool(tyHtmlTexts& pTexts)> EditHtmlTexts;
    std::function<bool(tySMTPserver& pSmtp)> ConfigureSMTPserver;
};

class TCommands final : public IUnattendedCommands {
public:
    explicit TCommands(TdmMain& pState);

    tyCommandSeams& Seams() { return FSeams; }
    // The REST container (created after the window, destroyed before it).
    void SetRest(TdmRest* pRest) { FRest = pRest; }
    TdmRest& Rest(); // throws std::logic_error when there is none

    // The commands, each to its end; none traces its own name (the caller
    // does: the window's error path, or the presses below).
    void VarnelItsmApi();
    void OrganizationsAndTeams();
    void StatusAndPriorities();
    void GetTickets();
    // pColumnWidthsPx: the grid's column widths as shown.
    void SaveGrid(const TTicketGridModel& pGrid, const std::vector<int>& pColumnWidthsPx);
    void Texts();
    void Filters();
    void GenerateMail();
    void SmtpServer();
    void SendMail();

    // IUnattendedCommands: the presses of the unattended run, traced under
    // the names of the window's handlers.
    void ShowRunningPicture() override;
    void PressGetTickets() override;
    void PressGenerateMail() override;
    std::string PressSendMail() override;
    bool TokenHeld() override;

private:
    std::unique_ptr<IProgress> NewProgress();
    void ShowStatus(const tyCommandStatus& pStatus);
    // The failures the REST container recorded since the last call.
    tyFailures TakeRestFailures();
    // Runs a step that may ask for a token: an error of the token request
    // escaping it is recorded in the outcome and shown (pShowFailure), then
    // passed on.
    // A token renewed on the way is kept in the settings and stored, on
    // every way out.
    void ServiceStep(const std::function<void()>& pStep, const std::function<void()>& pShowFailure);
    // KeepRenewedToken over the state's settings.
    void KeepRenewedToken();
    // The same on an error path, where a refused write is only traced.
    void KeepRenewedTokenOnError();
    // False, with the reason traced and on the status line (pCommand: the
    // command's caption), when the instance is not configured: nothing may be
    // asked of the service then.
    bool InstanceConfigured(const std::string& pCommand);
    // "Generate Mail": the operators, for the receivers found, when they can
    // serve and a token can be had; what failed is recorded in FFailures.
    void LoadOperatorsForReceivers();
    void RecordTokenFailure(TFailureKind pKind, const std::string& pReason);
    // A dialog command's end: pStore and "<pWhat> stored<pDetail>" when the
    // user confirmed, else "<pWhat> unchanged".
    void StoreIfConfirmed(bool pConfirmed, const std::function<void()>& pStore,
                          const std::string& pWhat, const std::string& pDetail = {});
    // "Send Mail": the receivers held back by the settings' limit, or left
    // out, recorded as warnings of the command.
    void RecordReceiverWarnings(const tyReportReceivers& pReceivers);
    // "Generate Mail": the digests of the report just made, when the
    // settings ask for them (else none); "Send Mail": sending them, their
    // warnings recorded and added to pWarnings (digestcommands.cpp).
    void MakeDigests(const tyReportInput& pInput, const tyClassification& pLists);
    void SendDigests(tyFailures& pWarnings);
    // "Send Mail": false when the settings send only in working time and it
    // is not, unless the user (never the unattended run) confirms sending.
    bool SendsAtThisTime();
    // The dry run's sending: the report and its receivers written to files
    // beside the configuration (FDryRunFiles); std::nullopt without a report.
    std::optional<tyMailResult> WriteDryRunFiles(const tyReportReceivers& pReceivers);
    // The last report sent to the default receivers, when the settings use
    // it (SkipUnchangedReport, MarkNewTickets); else nothing, no file read.
    std::optional<tyReportTickets> LastSentReport() const;
    // "Send Mail" keeps back a report that lists the same tickets as the last
    // one sent, unless the day's resend is due.
    bool KeepsBackUnchangedReport() const;
    // After a sending: the report's tickets stored as the last one sent; a
    // refused file is a warning of the command (pWarnings too).
    void KeepSentReport(tyFailures& pWarnings);

    TdmMain& FState;
    TdmRest* FRest = nullptr;
    tyCommandSeams FSeams;
};
