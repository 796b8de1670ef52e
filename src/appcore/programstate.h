// What the commands of a run share: the run state and the settings (whose
// fields keep the names the rest of the program knows them by), the data
// folder and the run log; and the window-free steps of the main window's
// creation and settings. The run's owner (TSession) holds one; the traced routines keep
// the main window's qualified names.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "appcore/runlog.h"
#include "appcore/runstate.h"
#include "config/datafolder.h"
#include "config/settingstable.h"

class TKeyDerivationAhead;

class TdmMain : public tyRunState, public tySettings {
public:
    // pProgramFile: the executable's file name without its folder.
    // pStartTime: local start time of the program (names the run log).
    // pProfile: the profile whose data folder is used ("" for none).
    TdmMain(std::string pProgramFile, TDateTime pStartTime, std::string pProfile = {});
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

    // The run log (AddLogLine, SaveRunLog, FslLog, FLogFile).
    TRunLog& RunLog() { return FRunLog; }
    const TRunLog& RunLog() const { return FRunLog; }
    // The data folder and its files' names (FFichINI, TraceLogPath).
    TDataFolder& Folder() { return FFolder; }
    const TDataFolder& Folder() const { return FFolder; }
    // The settings, as the settings table reads and stores them.
    tySettings& Settings() { return *this; }
    const tySettings& Settings() const { return *this; }

    // "yyyymmdd_hhmmss" (".zzz" with milliseconds) of the current local time.
    static std::string Timestamp(bool pWithMs);
    const std::string& ProgramFile() const { return FFolder.ProgramFile(); }

private:
    // The report, its receivers, the texts and the run log, as at creation.
    void ClearLists();
    void RecordStartFailure(const std::string& pPath, TFailureKind pKind,
                            const std::string& pReason);

    TDataFolder FFolder;
    TRunLog FRunLog;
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
