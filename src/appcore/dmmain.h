// The state of a run and the window-free steps of the main window's commands.
// The main window owns one; the fields keep the names the rest of the program
// knows them by, and the traced routines keep the main window's qualified names.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "followup/workingtime.h"
#include "records/failures.h"
#include "records/settingsrecords.h"
#include "report/htmltexts.h"

class TKeyDerivationAhead;

class TdmMain {
public:
    // pProgramFile: the executable's file name without its folder.
    // pStartTime: local start time of the program (names the run log).
    TdmMain(std::string pProgramFile, TDateTime pStartTime);
    ~TdmMain();

    // Steps of the main window's creation after the trace was emptied:
    // lists, file locations, then the whole configuration. A configuration
    // file that is there but cannot be read is traced and recorded in
    // FStartFailures; the settings then keep their defaults.
    void FormCreate();
    void InitFichIniLocation();
    // Starts deriving the key of the stored secrets while the windows are
    // made, so that FormCreate does not wait for all of it. Reads nothing in
    // a data folder that would be refused.
    void DeriveKeyAhead();
    // Frees the lists and saves the trace log beside the configuration.
    void FormDestroy();

    void ReadConfigITSM();
    void ReadConfigSMTP();
    void ReadConfigOrgaAndTeams();
    void ReadConfigFilters();
    // The report texts beside the configuration; a text that cannot be read
    // gets its default and is recorded in FStartFailures.
    void ReadHtmlTexts();
    void SaveConfigITSM();
    void SaveConfigOrgaAndTeams();
    void SaveConfigSMTP();
    void SaveConfigFilters();

    // What the interactive window says of FStartFailures once it is shown:
    // "Unable to read \"<path>\": <reason>" for each, in the order met (empty
    // when all could be used).
    std::vector<std::string> StartFailureLines() const;
    // A report text is among them: they go to the application's standard
    // error message, else to the status line.
    bool StartFailuresWantMessage() const { return FHtmlTextFailures > 0; }

    // Why the service may not be asked with these settings, naming what is
    // missing: the configuration could not be read, or the instance or a
    // credential was never set (the instance's built-in default does not
    // count). "" when the instance is configured.
    std::string InstanceNotConfigured() const;

    // Appends a run-log line: the regional date and time of now, then pText.
    void AddLogLine(const std::string& pText);
    // Writes FslLog to a new file FLogFile: UTF-8 without byte-order mark, CR
    // LF after every line, complete before its name appears. A name already
    // taken (another run in the same second) gets "_2", "_3", … before ".log",
    // and FLogFile says the name used. When refused, the lines and the reason
    // go to standard error and EFileWriteError ("Unable to write to <path>")
    // is thrown.
    void SaveRunLog();

    // "yyyymmdd_hhmmss" (".zzz" with milliseconds) of the current local time.
    static std::string Timestamp(bool pWithMs);

    // The data folder with a trailing separator: $XDG_CONFIG_HOME (else
    // ~/.config) + "Pellor/pelVarnelITSM/".
    static std::string DataFolder();
    // Configuration file name for a program file: extension replaced by
    // ".ini", every "_debug" (any letter case) removed.
    static std::string IniFileName(const std::string& pProgramFile);
    // Program file name without its extension.
    static std::string BaseName(const std::string& pProgramFile);
    std::string TraceLogPath() const;
    const std::string& ProgramFile() const { return FProgramFile; }

    // ---- state of a run
    tyRestOrganizations FOrganizations;
    tyRestTeams FTeams;
    tyRestOperators FOperators;
    tyRestOrganizationsTeamss FOrganizationsTeams;
    tyRestTeamsOperators FTeamsOperators;
    tyRestOrganizations FSelectedOrganizations;
    tyRestTeams FSelectedTeams;
    TDateTime FExtractionTickets = 0;
    tyRestTickets FTickets;
    TStringList FHtmlContent;
    // The report as plain text, made only when the settings send it along.
    std::string FTextContent;
    TStringList FSlRecipientTo;
    TStringList FSlRecipientCc;
    tyRestOperators FRecipientTo;
    tyRestOperators FRecipientCC;
    tySMTPserver FSmtp;
    bool FAutomatic = false;
    tyHtmlTexts FHtmlTexts;
    int FNbMinutes = 0;
    int FNbDays = 0;
    TStringList FStatusToIgnore;
    tyWorkingTime FWorkingTime; // the rules' optional calendar, section "WorkingTime"
    tyRestObjects FStatus;
    tyRestObjects FPriorities;
    std::string FFichINI;
    TStringList FslLog;
    std::string FLogFile;
    int FNbUnassigned = 0;
    int FNbWithoutUpdate = 0;
    int FNbGt10Exch = 0;
    tyVarnelITSM FICI;
    // The sending error of the last "Send Mail" ("" when sent or nothing to send).
    std::string FMailError;
    // The receivers the last "Send Mail" left out while the report went to
    // the others (refused by the server, or unable to travel).
    TStringList FMailLeftOut;
    // Local files that could not be used while the state was prepared (the
    // data folder, the configuration, the report texts); the unattended run
    // writes them to its log.
    tyFailures FStartFailures;
    // The data folder belongs to someone else: nothing is read from it or
    // written to it.
    bool FDataFolderRefused = false;
    // What went wrong in the last command (token, lists, tickets, mail, files),
    // in the order met; empty when it all went through.
    tyFailures FFailures;
    // The failures of the last "Get tickets": what the report and the
    // unattended run's exit status say was not read.
    tyFailures FTicketFailures;
    // The last "Send Mail" sent nothing: the report was empty and the
    // settings ask not to send an empty one.
    bool FEmptyReportSkipped = false;
    // "Send Mail" writes the report and its receivers to files instead of
    // sending them (the unattended run started with --dry-run).
    bool FDryRun = false;
    // The files the last "Send Mail" of a dry run wrote: report, To, Cc.
    TStringList FDryRunFiles;

private:
    // The report, its receivers, the texts and the run log, as at creation.
    void ClearLists();
    void RecordStartFailure(const std::string& pPath, TFailureKind pKind,
                            const std::string& pReason);
    // Refuses the settings routines' writes while the data folder is refused,
    // under the configuration's own name and before a key file is asked for;
    // every other write there is refused by RefuseWritesUnder.
    void CheckDataFolder() const;
    // The configuration to read: none while the data folder is refused, so
    // that every setting has its default.
    const std::string& ReadableFichINI() const;

    std::string FProgramFile;
    TDateTime FStartTime;
    // Why the configuration could not be read at start ("" when it could).
    std::string FConfigUnreadable;
    // The instance is the built-in default, not one read from the file or
    // stored since.
    bool FInstanceDefaulted = false;
    std::string FDefaultedInstance;
    std::unique_ptr<TKeyDerivationAhead> FKeyAhead;
    // How many of FStartFailures are report texts.
    std::size_t FHtmlTextFailures = 0;
};
