/*
 * Moves each settings group between the caller's records and the configuration file, with a
 * temporary tySettings as the carrier. A read lets ReadSettings fill the carrier for one
 * TSettingGroup, then hands the matching fields to the caller; a save fills those fields first,
 * then calls SaveSettings for the same group. No state outlives a call, so each read goes back to
 * ReadSettings. MissingInstanceSettings stands apart: it checks a record in memory and touches no
 * file.
 */
#include "configsettings.h"

#include "common/textutil.h"
#include "config/settingstable.h"

void ReadConfigITSM(const std::string& pFichINI, tyVarnelITSM& pICI)
{
    tySettings lSettings;
    // The caller's record goes in before the read, so a field that ReadSettings leaves alone comes
    // back with the caller's value. Until it is moved back, pICI is in a moved-from state.
    lSettings.FICI = std::move(pICI);
    ReadSettings(pFichINI, TSettingGroup::sgITSM, lSettings);
    pICI = std::move(lSettings.FICI);
}

void ReadConfigSMTP(const std::string& pFichINI, tySMTPserver& pSmtp)
{
    tySettings lSettings;
    lSettings.FSmtp = std::move(pSmtp);
    ReadSettings(pFichINI, TSettingGroup::sgSMTP, lSettings);
    pSmtp = std::move(lSettings.FSmtp);
}

void ReadConfigOrgaAndTeams(const std::string& pFichINI, tyRestOrganizations& pOrganizations,
                            tyRestTeams& pTeams)
{
    tySettings lSettings;
    ReadSettings(pFichINI, TSettingGroup::sgOrgaAndTeams, lSettings);
    // The carrier started fresh, so these lists replace what the caller held and are not appended
    // to it.
    pOrganizations = std::move(lSettings.FSelectedOrganizations);
    pTeams = std::move(lSettings.FSelectedTeams);
}

void ReadConfigFilters(const std::string& pFichINI, int& pNbMinutes, int& pNbDays,
                       TStringList& pStatusToIgnore)
{
    tySettings lSettings;
    ReadSettings(pFichINI, TSettingGroup::sgFilters, lSettings);
    pNbMinutes = lSettings.FNbMinutes;
    pNbDays = lSettings.FNbDays;
    pStatusToIgnore = std::move(lSettings.FStatusToIgnore);
}

tyWorkingTime ReadConfigWorkingTime(const std::string& pFichINI)
{
    tySettings lSettings;
    ReadSettings(pFichINI, TSettingGroup::sgWorkingTime, lSettings);
    return lSettings.FWorkingTime;
}

void SaveConfigITSM(const std::string& pFichINI, const tyVarnelITSM& pICI)
{
    tySettings lSettings;
    lSettings.FICI = pICI;
    SaveSettings(pFichINI, TSettingGroup::sgITSM, lSettings);
}

void SaveConfigOrgaAndTeams(const std::string& pFichINI, const tyRestOrganizations& pOrganizations,
                            const tyRestTeams& pTeams)
{
    tySettings lSettings;
    lSettings.FSelectedOrganizations = pOrganizations;
    lSettings.FSelectedTeams = pTeams;
    // Both lists must be in the carrier by now: one left out would be passed with its default from
    // tySettings.
    SaveSettings(pFichINI, TSettingGroup::sgOrgaAndTeams, lSettings);
}

void SaveConfigSMTP(const std::string& pFichINI, const tySMTPserver& pSmtp)
{
    tySettings lSettings;
    lSettings.FSmtp = pSmtp;
    SaveSettings(pFichINI, TSettingGroup::sgSMTP, lSettings);
}

void SaveConfigFilters(const std::string& pFichINI, int pNbMinutes, int pNbDays,
                       const TStringList& pStatusToIgnore)
{
    tySettings lSettings;
    lSettings.FNbMinutes = pNbMinutes;
    lSettings.FNbDays = pNbDays;
    lSettings.FStatusToIgnore = pStatusToIgnore;
    SaveSettings(pFichINI, TSettingGroup::sgFilters, lSettings);
}

void SaveConfigWorkingTime(const std::string& pFichINI, const tyWorkingTime& pCalendar)
{
    tySettings lSettings;
    lSettings.FWorkingTime = pCalendar;
    SaveSettings(pFichINI, TSettingGroup::sgWorkingTime, lSettings);
}

std::vector<std::string> MissingInstanceSettings(const tyVarnelITSM& pICI)
{
    std::vector<std::string> lMissing;
    // Pointers avoid copying the secrets, and the order here is the order of the result.
    const std::pair<const std::string*, const char*> cFields[] = {
        {&pICI.Instance, "instance"},
        {&pICI.API.ClientID, "client ID"},
        {&pICI.API.ClientSecret, "client secret"},
        {&pICI.API.Username, "API operator username"},
        {&pICI.API.Password, "API operator password"},
    };
    for (const auto& [lValue, lName] : cFields)
        if (Trimmed(*lValue).empty())
            lMissing.emplace_back(lName);
    return lMissing;
}
