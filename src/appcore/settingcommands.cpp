// The commands that open a settings dialog through a seam and store what the
// user confirmed: the API access, the organizations and teams followed, the
// statuses and priorities, the report texts, the filters and the SMTP server.
#include "appcore/commands.h"

#include "appcore/programstate.h"
#include "common/trace.h"
#include "config/configsettings.h"
#include "followup/colors.h"
#include "followup/referencelists.h"
#include "followup/statuspriorities.h"
#include "followup/workingtime.h"
#include "report/htmltextfiles.h"
#include "rest/serviceclient.h"

// Common end of the dialog commands. Failures of an earlier command are cleared whatever the
// answer, and "stored" is shown only after pStore has returned, so a store that throws never
// claims success. pDetail is used only when confirmed.
void TCommands::StoreIfConfirmed(bool pConfirmed, const std::function<void()>& pStore,
                                 const std::string& pWhat, const std::string& pDetail)
{
    FState.FFailures.clear();
    if (!pConfirmed) {
        ShowStatus({pWhat + " unchanged", false});
        return;
    }
    pStore();
    ShowStatus({pWhat + " stored" + pDetail, false});
}

void TCommands::VarnelItsmApi()
{
    TdmMain& lState = FState;
    // The dialog edits the settings in place, so the comparisons below need this copy of the
    // values from before.
    const tyVarnelITSM lBefore = lState.FICI;
    const bool lConfirmed = FSeams.EditVarnelItsmConfig && FSeams.EditVarnelItsmConfig(lState.FICI);
    const tyAPIAccess& lAPI = lState.FICI.API;
    // Decides how much is dropped: a new password alone costs the token but keeps the lists, while
    // another SaaS or Instance value costs both.
    const bool lOtherInstance =
        lState.FICI.SaaS != lBefore.SaaS || lState.FICI.Instance != lBefore.Instance;
    if (lConfirmed &&
        (lOtherInstance || lAPI.ClientID != lBefore.API.ClientID ||
         lAPI.ClientSecret != lBefore.API.ClientSecret || lAPI.Username != lBefore.API.Username ||
         lAPI.Password != lBefore.API.Password)) {
        // A token of other settings may belong to another operator or
        // instance: the next command asks for one with these.
        lState.FICI.API.Token.clear();
        // There may be no REST container, for example after SetRest(nullptr); the settings' own
        // token is cleared in either case.
        if (FRest)
            FRest->DropToken();
        SendDebug("Token abandonné : accès modifié");
    }
    if (lConfirmed && lOtherInstance) {
        // The lists of another instance name nothing of this one.
        lState.FOrganizations.clear();
        lState.FTeams.clear();
        lState.FOperators.clear();
        lState.FOrganizationsTeams.clear();
        lState.FTeamsOperators.clear();
        lState.FStatus.clear();
        lState.FPriorities.clear();
    }
    // Comes last, so that SaveConfigITSM runs when the token of the former access is already
    // cleared.
    StoreIfConfirmed(
        lConfirmed, [this] { FState.SaveConfigITSM(); }, "Varnel ITSM API settings");
}

// Loads the reference lists from the service, lets the user choose among them and saves the
// choice. The dialog opens only after a loading without errors, so nobody chooses from lists read
// in part.
void TCommands::OrganizationsAndTeams()
{
    TdmMain& lState = FState;
    lState.FFailures.clear();
    ShowStatus(RunningStatus(TRunningCommand::rcOrganizationsAndTeams));
    if (!InstanceConfigured("Organizations & Teams"))
        return;
    TakeRestFailures(); // what an earlier use left behind concerns no command
    tyReferenceListsData lData{
        lState.FICI,       lState.FOrganizations,      lState.FTeams,
        lState.FOperators, lState.FOrganizationsTeams, lState.FTeamsOperators};
    const std::unique_ptr<IProgress> lProgress = NewProgress();
    int lErrors = 0;
    ServiceStep(
        [&] {
            lErrors = LoadReferenceLists(Rest(), lData, *lProgress,
                                         [&lState] { lState.SaveConfigITSM(); });
        },
        [&] {
            ShowStatus(
                ReferenceListsStatus("the organizations and teams", false, lState.FFailures, {}));
        });
    // Replaces the failures of this command with those the REST calls gathered, so that the status
    // line below can name them.
    lState.FFailures = TakeRestFailures();
    // Leaving here keeps the stored selection as it was, since nothing below is saved.
    if (lErrors != 0) {
        ShowStatus(
            ReferenceListsStatus("the organizations and teams", false, lState.FFailures, {}));
        return;
    }
    // The dialog is up now: "Loading…" behind it would no longer be true.
    ShowStatus({Counted(lState.FOrganizations.size(), "organization") + " and " +
                    Counted(lState.FTeams.size(), "team") + " loaded",
                false});
    // The selection is written only when the user confirms. Without a ChooseOrga seam the command
    // still loads the lists and ends with the closing status.
    if (FSeams.ChooseOrga &&
        FSeams.ChooseOrga(lState.FOrganizations, lState.FSelectedOrganizations, lState.FTeams,
                          lState.FSelectedTeams, lState.FOrganizationsTeams))
        lState.SaveConfigOrgaAndTeams();
    // Shown after a cancel too. It counts what is followed, not what was loaded: 12 teams loaded
    // with 3 selected are reported as 3.
    ShowStatus(ReferenceListsStatus("the organizations and teams", true, {},
                                    Counted(lState.FSelectedOrganizations.size(), "organization") +
                                        " and " + Counted(lState.FSelectedTeams.size(), "team") +
                                        " followed"));
}

// Same course as OrganizationsAndTeams, but both conditions count here: LoadStatusAndPriorities
// must return true and no failure may have been noted.
void TCommands::StatusAndPriorities()
{
    TdmMain& lState = FState;
    lState.FFailures.clear();
    ShowStatus(RunningStatus(TRunningCommand::rcStatusAndPriorities));
    if (!InstanceConfigured("Status & Priorities"))
        return;
    TakeRestFailures();
    tyStatusPrioritiesData lData{lState.FICI, lState.FStatus, lState.FPriorities,
                                 lState.Folder().FFichINI};
    // Starts as false so that a loading that ends before giving its result counts as failed and
    // the dialog stays closed.
    bool lToken = false;
    ServiceStep(
        [&] {
            lToken = LoadStatusAndPriorities(Rest(), lData, [&lState] { lState.SaveConfigITSM(); });
        },
        [&] {
            ShowStatus(
                ReferenceListsStatus("the statuses and priorities", false, lState.FFailures, {}));
        });
    // Must come before the test below, which reads FFailures to decide whether the dialog may
    // open.
    lState.FFailures = TakeRestFailures();
    // A list that could not be read must not look like a service without
    // statuses: the dialog opens only when nothing failed. A list the
    // service has empty opens as an empty page.
    if (!lToken || !lState.FFailures.empty()) {
        ShowStatus(
            ReferenceListsStatus("the statuses and priorities", false, lState.FFailures, {}));
        return;
    }
    ShowStatus({Counted(lState.FStatus.size(), "status", "statuses") + " and " +
                    Counted(lState.FPriorities.size(), "priority", "priorities") + " loaded",
                false});
    // The dialog works on the lists of the state themselves; both are written to the INI file
    // together, and only once confirmed.
    if (FSeams.EditStatusAndPriorities &&
        FSeams.EditStatusAndPriorities(lState.FStatus, lState.FPriorities,
                                       lState.Folder().FFichINI)) {
        SaveStatus(lState.Folder().FFichINI, lState.FStatus);
        SavePriorities(lState.Folder().FFichINI, lState.FPriorities);
    }
    // Takes the place of the "loaded" message once the dialog is closed, confirmed or not.
    ShowStatus({Counted(lState.FStatus.size(), "status", "statuses") + " and " +
                    Counted(lState.FPriorities.size(), "priority", "priorities"),
                false});
}

// The dialog changes FHtmlTexts in place, and the files are written from it only after
// confirmation. Their base path is derived from the INI file and the program file name.
void TCommands::Texts()
{
    StoreIfConfirmed(
        FSeams.EditHtmlTexts && FSeams.EditHtmlTexts(FState.FHtmlTexts),
        [this] {
            SaveHtmlTexts(ReportBasePath(FState.Folder().FFichINI, FState.ProgramFile()),
                          FState.FHtmlTexts);
        },
        "Report texts");
}

namespace {

// What the status line says of a working-time calendar just stored.
std::string WorkingTimeStored(const tyWorkingTime& pCalendar)
{
    const std::string lHours = "days " + WorkingDaysText(pCalendar.Days) + ", " +
                               TimeOfDayText(pCalendar.StartMinute) + "-" +
                               TimeOfDayText(pCalendar.EndMinute) + ", " +
                               Counted(pCalendar.Holidays.size(), "holiday");
    // A calendar that is off can still limit when the report is sent, so the hours are named in
    // that case too. Only when both settings are off does the text say "working time off".
    if (!pCalendar.Enabled)
        return pCalendar.SendOnlyInWorkingTime ? ", report sent only in working time: " + lHours
                                               : ", working time off";
    return ", working time on: " + lHours +
           (pCalendar.SendOnlyInWorkingTime ? ", report sent only then" : "");
}

} // namespace

void TCommands::Filters()
{
    // Kept from before the dialog, which edits FWorkingTime in place; it decides both whether the
    // calendar is saved and whether the status line mentions it.
    const tyWorkingTime lCalendar = FState.FWorkingTime;
    const bool lConfirmed =
        FSeams.EditFilters && FSeams.EditFilters(FState.FNbMinutes, FState.FNbDays,
                                                 FState.FStatusToIgnore, FState.FWorkingTime);
    // Capturing lCalendar by reference holds because StoreIfConfirmed calls pStore before it
    // returns. The detail is built from the values the dialog left, even on a cancel, where it
    // goes unused. With 30 minutes, 5 days, 2 statuses and an unchanged calendar it reads ": 30
    // minutes, 5 days, 2 statuses ignored".
    StoreIfConfirmed(
        lConfirmed,
        [this, &lCalendar] {
            FState.SaveConfigFilters();
            // Stored once changed only: a file without the calendar stays without it.
            if (!(FState.FWorkingTime == lCalendar))
                SaveConfigWorkingTime(FState.Folder().FFichINI, FState.FWorkingTime);
        },
        "Filters",
        ": " + Counted(FState.FNbMinutes, "minute") + ", " + Counted(FState.FNbDays, "day") + ", " +
            Counted(FState.FStatusToIgnore.size(), "status", "statuses") + " ignored" +
            (FState.FWorkingTime == lCalendar ? "" : WorkingTimeStored(FState.FWorkingTime)));
}

// A seam that is not set counts as a refusal, as in the other dialog commands: the status says
// "SMTP settings unchanged" and nothing is written.
void TCommands::SmtpServer()
{
    StoreIfConfirmed(
        FSeams.ConfigureSMTPserver && FSeams.ConfigureSMTPserver(FState.FSmtp),
        [this] { FState.SaveConfigSMTP(); }, "SMTP settings");
}
