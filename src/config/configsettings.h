// The routines that read and store the settings groups of the configuration
// file, by the records the rest of the program holds them in; their keys,
// defaults and forms are the rows of config/settingstable.h. Each opens the
// file by its path, reads or writes its keys in a fixed order, and closes it.
// Reads never fail: missing keys give their defaults. A store replaces the
// file once with all its keys; a refused write throws TIniWriteError ("Unable
// to write to <path>") and leaves the previous file, and a key file that
// cannot be made for the secrets throws EFileWriteError before anything is
// written.
#pragma once

#include <string>
#include <vector>

#include "config/workingtimeforms.h"
#include "records/restrecords.h"

// Section "VarnelITSM"; the three secrets are unscrambled. A client secret or
// password that does not unscramble reads as empty with an error in the
// trace; such a token reads as empty, silently.
void ReadConfigITSM(const std::string& pFichINI, tyVarnelITSM& pICI);
// Section "SMTP"; the password is unscrambled (as the secrets above).
void ReadConfigSMTP(const std::string& pFichINI, tySMTPserver& pSmtp);
// Sections "Organizations" and "Teams"; counts are taken between 0 and 10,000.
void ReadConfigOrgaAndTeams(const std::string& pFichINI, tyRestOrganizations& pOrganizations,
                            tyRestTeams& pTeams);
// Section "Filters"; no stored entry gives the one entry "Planned (without SLA)".
void ReadConfigFilters(const std::string& pFichINI, int& pNbMinutes, int& pNbDays,
                       TStringList& pStatusToIgnore);

void SaveConfigITSM(const std::string& pFichINI, const tyVarnelITSM& pICI);
void SaveConfigOrgaAndTeams(const std::string& pFichINI, const tyRestOrganizations& pOrganizations,
                            const tyRestTeams& pTeams);
// "From" is written only when set; an empty one removes an older line.
void SaveConfigSMTP(const std::string& pFichINI, const tySMTPserver& pSmtp);
void SaveConfigFilters(const std::string& pFichINI, int pNbMinutes, int pNbDays,
                       const TStringList& pStatusToIgnore);

// Section "WorkingTime": Enabled (0 or 1), Days, Start, End, Holidays. A value
// that does not read, or an End not after Start, keeps the default.
tyWorkingTime ReadConfigWorkingTime(const std::string& pFichINI);
void SaveConfigWorkingTime(const std::string& pFichINI, const tyWorkingTime& pCalendar);

// The settings without which no token can be asked for, by the names of the
// API dialog's fields: the instance and the four credentials, each blank
// once trimmed. Empty: complete.
std::vector<std::string> MissingInstanceSettings(const tyVarnelITSM& pICI);
