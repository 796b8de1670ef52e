// The data folder of the program and the names of its files there: the
// configuration, the trace log, the run logs. A data folder that belongs to
// someone else is refused: nothing is read from it or written to it.
#pragma once

#include <optional>
#include <string>

#include "common/commontypes.h"

class TDataFolder {
public:
    // pProgramFile: the executable's file name without its folder.
    explicit TDataFolder(std::string pProgramFile);

    // The data folder with a trailing separator: $XDG_CONFIG_HOME (else
    // ~/.config) + "Pellor/pelVarnelITSM/".
    static std::string DataFolder();
    // Configuration file name for a program file: extension replaced by
    // ".ini", every "_debug" (any letter case) removed.
    static std::string IniFileName(const std::string& pProgramFile);
    // Program file name without its extension.
    static std::string BaseName(const std::string& pProgramFile);
    // Why pFolder (with its final slash) is not used at all, or nothing.
    static std::optional<std::string> Refusal(const std::string& pFolder);

    // Makes the data folder (its missing parents too) and names the
    // configuration in it. A folder of another user is refused, and so is
    // every write below it from now on: the reason is returned. Else the
    // folder is made the user's alone.
    std::optional<std::string> Prepare();

    // The trace log beside the configuration: the program's base name + ".log".
    std::string TraceLogPath() const;
    // The run log of a run started at pStartTime (local time):
    // <base name>_yyyymmdd_hhmmss.log in the data folder Prepare made.
    std::string RunLogPath(TDateTime pStartTime) const;
    // The configuration to read: none while the folder is refused, so that
    // every setting has its default.
    const std::string& ReadableFichINI() const;
    // Refuses the settings' writes while the folder is refused, under the
    // configuration's own name and before a key file is asked for
    // (EFileWriteError); every other write there is refused by
    // RefuseWritesUnder.
    void CheckWritable() const;
    bool Refused() const { return FRefused; }
    // The data folder Prepare made, with its final slash.
    const std::string& Path() const { return FFolder; }
    const std::string& ProgramFile() const { return FProgramFile; }

    // The configuration file, once Prepare named it.
    std::string FFichINI;

private:
    std::string FProgramFile;
    std::string FFolder;
    bool FRefused = false;
};
