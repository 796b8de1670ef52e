// The routines that read and store the settings groups of the configuration
// file. Each opens the file by its path, reads or writes its keys in a fixed
// order, and closes it. Reads never fail: missing keys give their defaults.
// A store replaces the file once with all its keys; a refused write throws
// TIniWriteError ("Unable to write to <path>") and leaves the previous file,
// and a key file that cannot be made for the secrets throws EFileWriteError
// before anything is written.
#pragma once

#include <string>
#include <vector>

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

// The settings without which no token can be asked for, by the names of the
// API dialog's fields: the instance and the four credentials, each blank
// once trimmed. Empty: complete.
std::vector<std::string> MissingInstanceSettings(const tyVarnelITSM& pICI);
