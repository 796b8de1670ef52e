// The routines that read and store the settings groups of the configuration
// file. Each opens the file by its path, reads or writes its keys in a fixed
// order, and closes it; a refused write throws TIniWriteError.
#pragma once

#include <string>
#include <vector>

#include "rest/restrecords.h"

using TStringList = std::vector<std::string>;

// Section "VarnelITSM"; the three secrets are unscrambled.
void ReadConfigITSM(const std::string& pFichINI, tyVarnelITSM& pICI);
// Section "SMTP"; the password is unscrambled.
void ReadConfigSMTP(const std::string& pFichINI, tySMTPserver& pSmtp);
// Sections "Organizations" and "Teams".
void ReadConfigOrgaAndTeams(const std::string& pFichINI, tyRestOrganizations& pOrganizations,
                            tyRestTeams& pTeams);
// Section "Filters".
void ReadConfigFilters(const std::string& pFichINI, int& pNbMinutes, int& pNbDays,
                       TStringList& pStatusToIgnore);

void SaveConfigITSM(const std::string& pFichINI, const tyVarnelITSM& pICI);
void SaveConfigOrgaAndTeams(const std::string& pFichINI, const tyRestOrganizations& pOrganizations,
                            const tyRestTeams& pTeams);
void SaveConfigSMTP(const std::string& pFichINI, const tySMTPserver& pSmtp);
void SaveConfigFilters(const std::string& pFichINI, int pNbMinutes, int pNbDays,
                       const TStringList& pStatusToIgnore);
