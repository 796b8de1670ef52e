#include "configsettings.h"

#include <algorithm>

#include "common/textutil.h"
#include "common/trace.h"
#include "config/inifile.h"
#include "config/scrambling.h"

namespace {

const std::string cITSM = "VarnelITSM";
const std::string cSMTP = "SMTP";
const std::string cOrganizations = "Organizations";
const std::string cTeams = "Teams";
const std::string cFilters = "Filters";
const std::string cDefaultStatusToIgnore = "Planned (without SLA)";
const std::string cMaxParallelRequests = "MaxParallelRequests";
constexpr int cDefaultMaxParallelRequests = 6;
constexpr int cLimitMaxParallelRequests = 32;
const std::string cMaxTickets = "MaxTickets";
const std::string cMaxOperators = "MaxOperators";
constexpr int cDefaultMaxTickets = 200000;
constexpr int cDefaultMaxOperators = 20000;
const std::string cRunTimeLimit = "RunTimeLimit";
constexpr int cLimitRunTimeLimit = 86400;
const std::string cSkipEmptyReport = "SkipEmptyReport";
const std::string cSendToFound = "SendToFound";
const std::string cMaxFoundReceivers = "MaxFoundReceivers";
const std::string cPlainTextPart = "PlainTextPart";

// Counts come from a file that may have been edited by hand; a huge one must
// not make the program build millions of empty entries.
constexpr int cMaxEntries = 10000;

int EntryCount(const TIniFile& pIni, const std::string& pSection, const std::string& pKey)
{
    const int lCount = pIni.ReadInteger(pSection, pKey, 0);
    if (lCount > cMaxEntries) {
        SendDebugWarning("\"" + pKey + "\" of section \"" + pSection +
                         "\" = " + std::to_string(lCount) + ": only the first " +
                         std::to_string(cMaxEntries) + " entries are read.");
        return cMaxEntries;
    }
    return std::max(lCount, 0);
}

// A stored secret that does not unscramble (damaged, edited by hand, or
// scrambled by another installation) reads as empty; the trace says which.
std::string ReadSecret(const TIniFile& pIni, const TScrambler& pScrambler,
                       const std::string& pSection, const std::string& pKey,
                       const std::string& pDefault)
{
    if (auto lClear = pScrambler.TryDecrypt(pIni.ReadString(pSection, pKey, pDefault))) {
        // Known from now on, sent or not in this run: a peer may quote it all the same.
        AddTraceSecret(*lClear);
        return std::move(*lClear);
    }
    SendDebugError("\"" + pKey + "\" of section \"" + pSection +
                   "\" does not unscramble with this installation's pass phrase; it is "
                   "taken as empty.");
    return {};
}

std::string Indexed(const char* pPrefix, size_t pIndex)
{
    return pPrefix + std::to_string(pIndex);
}

// A key that files need not name: a file that never named it keeps not
// naming it while the value is the default; once there, it is kept up to date.
void WriteOptionalInteger(TIniFile& pIni, const std::string& pSection, const std::string& pKey,
                          int pValue, int pDefault)
{
    if (pValue != pDefault || pIni.ValueExists(pSection, pKey))
        pIni.WriteInteger(pSection, pKey, pValue);
}

void WriteOptionalBool(TIniFile& pIni, const std::string& pSection, const std::string& pKey,
                       bool pValue, bool pDefault)
{
    if (pValue != pDefault || pIni.ValueExists(pSection, pKey))
        pIni.WriteBool(pSection, pKey, pValue);
}

} // namespace

void ReadConfigITSM(const std::string& pFichINI, tyVarnelITSM& pICI)
{
    const TIniFile lIni(pFichINI);
    const TScrambler lScrambler(pFichINI);
    pICI.SaaS = lIni.ReadBool(cITSM, "SaaS", true);
    pICI.Instance = lIni.ReadString(cITSM, "Instance", "acme");
    pICI.API.ClientID = lIni.ReadString(cITSM, "ClientID", "");
    pICI.API.ClientSecret = ReadSecret(lIni, lScrambler, cITSM, "ClientSecret", "");
    pICI.API.Username = lIni.ReadString(cITSM, "Username", "");
    pICI.API.Password = ReadSecret(lIni, lScrambler, cITSM, "Password", "");
    pICI.API.TokenRequest = lIni.ReadDateTime(cITSM, "TokenRequest", 0);
    pICI.API.TokenValidity = lIni.ReadInteger(cITSM, "TokenValidity", 24);
    // A token that does not unscramble (one stored in clear by an earlier
    // installation) is no token: the next command simply asks for a new one.
    pICI.API.Token = lScrambler.DecryptOrEmpty(lIni.ReadString(cITSM, "Token", ""));
    AddTraceSecret(pICI.API.Token);
    pICI.MaxParallelRequests =
        std::clamp(lIni.ReadInteger(cITSM, cMaxParallelRequests, cDefaultMaxParallelRequests), 1,
                   cLimitMaxParallelRequests);
    pICI.MaxTickets = std::max(lIni.ReadInteger(cITSM, cMaxTickets, cDefaultMaxTickets), 1);
    pICI.MaxOperators = std::max(lIni.ReadInteger(cITSM, cMaxOperators, cDefaultMaxOperators), 1);
    pICI.RunTimeLimit = std::clamp(lIni.ReadInteger(cITSM, cRunTimeLimit, cDefaultRunTimeLimit), 1,
                                   cLimitRunTimeLimit);
}

void ReadConfigSMTP(const std::string& pFichINI, tySMTPserver& pSmtp)
{
    const TIniFile lIni(pFichINI);
    const TScrambler lScrambler(pFichINI);
    const std::string lDefaultPassword;
    pSmtp.Server = lIni.ReadString(cSMTP, "Server", "");
    pSmtp.Port = lIni.ReadInteger(cSMTP, "Port", 465);
    pSmtp.UseSSL = lIni.ReadBool(cSMTP, "UseSSL", true);
    pSmtp.UserName = lIni.ReadString(cSMTP, "UserName", "");
    pSmtp.Password =
        ReadSecret(lIni, lScrambler, cSMTP, "Password", lScrambler.Encrypt(lDefaultPassword));
    pSmtp.DefaultTo = lIni.ReadString(cSMTP, "DefaultTo", "");
    pSmtp.DefaultCC = lIni.ReadString(cSMTP, "DefaultCC", "");
    pSmtp.From = lIni.ReadString(cSMTP, "From", "");
    const tySMTPserver lDefaults;
    pSmtp.SkipEmptyReport = lIni.ReadBool(cSMTP, cSkipEmptyReport, lDefaults.SkipEmptyReport);
    pSmtp.SendToFound = lIni.ReadBool(cSMTP, cSendToFound, lDefaults.SendToFound);
    pSmtp.MaxFoundReceivers =
        std::max(0, lIni.ReadInteger(cSMTP, cMaxFoundReceivers, lDefaults.MaxFoundReceivers));
    pSmtp.PlainTextPart = lIni.ReadBool(cSMTP, cPlainTextPart, lDefaults.PlainTextPart);
}

void ReadConfigOrgaAndTeams(const std::string& pFichINI, tyRestOrganizations& pOrganizations,
                            tyRestTeams& pTeams)
{
    const TIniFile lIni(pFichINI);
    pOrganizations.assign(static_cast<size_t>(EntryCount(lIni, cOrganizations, "Nb")), {});
    for (size_t n = 0; n < pOrganizations.size(); ++n) {
        auto& lOrganization = pOrganizations[n];
        lOrganization.id = lIni.ReadInteger(cOrganizations, Indexed("id_", n), -1);
        lOrganization.name = lIni.ReadString(cOrganizations, Indexed("name_", n), "");
        lOrganization.ticketingModuleEnabled =
            lIni.ReadBool(cOrganizations, Indexed("ticketingModuleEnabled_", n), false);
    }
    pTeams.assign(static_cast<size_t>(EntryCount(lIni, cTeams, "Nb")), {});
    for (size_t n = 0; n < pTeams.size(); ++n) {
        pTeams[n].id = lIni.ReadInteger(cTeams, Indexed("id_", n), -1);
        pTeams[n].name = lIni.ReadString(cTeams, Indexed("name_", n), "");
    }
}

void ReadConfigFilters(const std::string& pFichINI, int& pNbMinutes, int& pNbDays,
                       TStringList& pStatusToIgnore)
{
    const TIniFile lIni(pFichINI);
    pNbMinutes = lIni.ReadInteger(cFilters, "NbMinutes", 15);
    pNbDays = lIni.ReadInteger(cFilters, "NbDays", 14);
    const int lCount = EntryCount(lIni, cFilters, "NbIgnore");
    pStatusToIgnore.clear();
    if (lCount <= 0) {
        pStatusToIgnore.push_back(cDefaultStatusToIgnore);
        return;
    }
    for (size_t n = 0; n < static_cast<size_t>(lCount); ++n)
        pStatusToIgnore.push_back(lIni.ReadString(cFilters, Indexed("Status_", n), ""));
}

// Each store writes its keys in one replacement of the file: all of them or,
// when the file cannot be written (or a secret cannot be scrambled), none.

void SaveConfigITSM(const std::string& pFichINI, const tyVarnelITSM& pICI)
{
    TIniFile lIni(pFichINI);
    const TScrambler lScrambler(pFichINI);
    TIniFile::TBatch lBatch(lIni);
    lIni.WriteBool(cITSM, "SaaS", pICI.SaaS);
    lIni.WriteString(cITSM, "Instance", pICI.Instance);
    lIni.WriteString(cITSM, "ClientID", pICI.API.ClientID);
    lIni.WriteString(cITSM, "ClientSecret", lScrambler.Encrypt(pICI.API.ClientSecret));
    lIni.WriteString(cITSM, "Username", pICI.API.Username);
    lIni.WriteString(cITSM, "Password", lScrambler.Encrypt(pICI.API.Password));
    lIni.WriteDateTime(cITSM, "TokenRequest", pICI.API.TokenRequest);
    lIni.WriteInteger(cITSM, "TokenValidity", pICI.API.TokenValidity);
    lIni.WriteString(cITSM, "Token", lScrambler.Encrypt(pICI.API.Token));
    // Files that never named the bound keep not naming it while it is the
    // default; once there, the key is kept up to date.
    if (pICI.MaxParallelRequests != 0) {
        const int lMaxParallel = std::clamp(pICI.MaxParallelRequests, 1, cLimitMaxParallelRequests);
        WriteOptionalInteger(lIni, cITSM, cMaxParallelRequests, lMaxParallel,
                             cDefaultMaxParallelRequests);
    }
    WriteOptionalInteger(lIni, cITSM, cMaxTickets, std::max(pICI.MaxTickets, 1),
                         cDefaultMaxTickets);
    WriteOptionalInteger(lIni, cITSM, cMaxOperators, std::max(pICI.MaxOperators, 1),
                         cDefaultMaxOperators);
    if (pICI.RunTimeLimit != 0)
        WriteOptionalInteger(lIni, cITSM, cRunTimeLimit,
                             std::clamp(pICI.RunTimeLimit, 1, cLimitRunTimeLimit),
                             cDefaultRunTimeLimit);
    lBatch.Commit();
}

void SaveConfigOrgaAndTeams(const std::string& pFichINI, const tyRestOrganizations& pOrganizations,
                            const tyRestTeams& pTeams)
{
    TIniFile lIni(pFichINI);
    TIniFile::TBatch lBatch(lIni);
    // Entries left beyond the new count by a longer list stay: reading stops at "Nb".
    lIni.WriteInteger(cOrganizations, "Nb", static_cast<int>(pOrganizations.size()));
    for (size_t n = 0; n < pOrganizations.size(); ++n) {
        lIni.WriteInteger(cOrganizations, Indexed("id_", n), pOrganizations[n].id);
        lIni.WriteString(cOrganizations, Indexed("name_", n), pOrganizations[n].name);
        lIni.WriteBool(cOrganizations, Indexed("ticketingModuleEnabled_", n),
                       pOrganizations[n].ticketingModuleEnabled);
    }
    lIni.WriteInteger(cTeams, "Nb", static_cast<int>(pTeams.size()));
    for (size_t n = 0; n < pTeams.size(); ++n) {
        lIni.WriteInteger(cTeams, Indexed("id_", n), pTeams[n].id);
        lIni.WriteString(cTeams, Indexed("name_", n), pTeams[n].name);
    }
    lBatch.Commit();
}

void SaveConfigSMTP(const std::string& pFichINI, const tySMTPserver& pSmtp)
{
    TIniFile lIni(pFichINI);
    const TScrambler lScrambler(pFichINI);
    TIniFile::TBatch lBatch(lIni);
    lIni.WriteString(cSMTP, "Server", pSmtp.Server);
    lIni.WriteInteger(cSMTP, "Port", pSmtp.Port);
    lIni.WriteBool(cSMTP, "UseSSL", pSmtp.UseSSL);
    lIni.WriteString(cSMTP, "UserName", pSmtp.UserName);
    lIni.WriteString(cSMTP, "Password", lScrambler.Encrypt(pSmtp.Password));
    lIni.WriteString(cSMTP, "DefaultTo", pSmtp.DefaultTo);
    lIni.WriteString(cSMTP, "DefaultCC", pSmtp.DefaultCC);
    // No empty "From=" line; but a sender that was cleared must not come back
    // from an older line at the next start.
    if (!pSmtp.From.empty())
        lIni.WriteString(cSMTP, "From", pSmtp.From);
    else
        lIni.DeleteKey(cSMTP, "From");
    const tySMTPserver lDefaults;
    WriteOptionalBool(lIni, cSMTP, cSkipEmptyReport, pSmtp.SkipEmptyReport,
                      lDefaults.SkipEmptyReport);
    WriteOptionalBool(lIni, cSMTP, cSendToFound, pSmtp.SendToFound, lDefaults.SendToFound);
    WriteOptionalInteger(lIni, cSMTP, cMaxFoundReceivers, std::max(0, pSmtp.MaxFoundReceivers),
                         lDefaults.MaxFoundReceivers);
    WriteOptionalBool(lIni, cSMTP, cPlainTextPart, pSmtp.PlainTextPart, lDefaults.PlainTextPart);
    lBatch.Commit();
}

void SaveConfigFilters(const std::string& pFichINI, int pNbMinutes, int pNbDays,
                       const TStringList& pStatusToIgnore)
{
    TIniFile lIni(pFichINI);
    TIniFile::TBatch lBatch(lIni);
    lIni.WriteInteger(cFilters, "NbMinutes", pNbMinutes);
    lIni.WriteInteger(cFilters, "NbDays", pNbDays);
    lIni.WriteInteger(cFilters, "NbIgnore", static_cast<int>(pStatusToIgnore.size()));
    for (size_t n = 0; n < pStatusToIgnore.size(); ++n)
        lIni.WriteString(cFilters, Indexed("Status_", n), pStatusToIgnore[n]);
    lBatch.Commit();
}

std::vector<std::string> MissingInstanceSettings(const tyVarnelITSM& pICI)
{
    std::vector<std::string> lMissing;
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
