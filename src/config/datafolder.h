// The data folder of the program and the names of its files there: the
// configuration, the trace log, the run logs. A data folder that belongs to
// someone else is refused: nothing is read from it or written to it. A
// profile (--profile NAME, PEL_PROFILE) gives a start a data folder of its
// own below the common one, so that several instances run side by side.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/commontypes.h"

// The command-line option and the variable that name a profile.
inline constexpr const char* cProfileOption = "--profile";
inline constexpr const char* cProfileVariable = "PEL_PROFILE";
// A profile name is a folder and a systemd instance name: it stays short.
inline constexpr std::size_t cMaxProfileName = 64;

// The profile a start asks for, and its other arguments.
struct tyProfileChoice {
    std::string Profile;                // "" = none: the common data folder
    std::vector<std::string> Arguments; // the command line without --profile NAME
    std::string Error;                  // not empty: the command line cannot be used
};

// --profile NAME (or --profile=NAME) anywhere among pArguments, else the
// variable PEL_PROFILE (set and not empty), else none. A name that is not 1
// to cMaxProfileName ASCII letters, digits, '-' and '_', or that begins
// with '-', and an option given twice or without its name, are an Error.
tyProfileChoice ChooseProfile(const std::vector<std::string>& pArguments);

class TDataFolder {
public:
    // pProgramFile: the executable's file name without its folder.
    // pProfile: a name ChooseProfile accepted, or "" for none.
    explicit TDataFolder(std::string pProgramFile, std::string pProfile = {});

    // The data folder with a trailing separator: $XDG_CONFIG_HOME (else
    // ~/.config) + "Pellor/pelVarnelITSM/", and "profiles/<pProfile>/" below
    // it for a profile.
    static std::string DataFolder(const std::string& pProfile = {});
    // Why pName cannot name a profile, or nothing.
    static std::optional<std::string> ProfileNameError(const std::string& pName);
    // Configuration file name for a program file: extension replaced by
    // ".ini", every "_debug" (any letter case) removed.
    static std::string IniFileName(const std::string& pProgramFile);
    // Program file name without its extension.
    static std::string BaseName(const std::string& pProgramFile);
    // Why pFolder (with its final slash) is not used at all, or nothing.
    static std::optional<std::string> Refusal(const std::string& pFolder);
    // Refusal of the data folder of pProfile and, for a profile, of the
    // folders above it that this program makes.
    static std::optional<std::string> ProfileRefusal(const std::string& pProfile);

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
    const std::string& Profile() const { return FProfile; }

    // The configuration file, once Prepare named it.
    std::string FFichINI;

private:
    std::string FProgramFile;
    std::string FProfile;
    std::string FFolder;
    bool FRefused = false;
};
