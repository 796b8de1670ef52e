/*
 * Moves the settings of one group between the INI file and a tySettings, driven by one table. A
 * row of cRows names section, key, text form, default and the function that finds the field, so
 * TSettingsReader and TSettingsWriter walk the same rows in opposite directions. The order of the
 * rows carries meaning: the rows of a list directly follow its count, and a time that must be
 * later directly follows the one it is compared with. Reading makes a scrambler on first need;
 * saving makes one beforehand for groups with secrets.
 */
#include "settingstable.h"

#include <algorithm>
#include <optional>

#include "common/trace.h"
#include "config/inifile.h"
#include "config/scrambling.h"

namespace {

using namespace std::string_literals;
using G = TSettingGroup;
using F = TSettingForm;
using P = TSettingPresence;

// The field at the end of a path of members of tySettings.
template <auto... pPath> tySettingField Field(tySettings& pSettings, std::size_t)
{
    // A fold over member pointers: Field<cICI, cAPI, &tyAPI::ClientID> goes from the settings to
    // FICI, from there to API and then to ClientID. The type of the resulting pointer picks the
    // alternative of tySettingField, which must be the one the row's form takes out with std::get.
    // The unnamed index gives Field and EntryField the same signature.
    return &(pSettings.*....*pPath);
}

// The field of one entry of a list of tySettings.
template <auto pList, auto... pPath>
tySettingField EntryField(tySettings& pSettings, std::size_t pEntry)
{
    // With no path after the list the fold is the entry itself, as for the strings of
    // EntryField<cIgnore>. pEntry is not checked: the list must already be longer.
    return &((pSettings.*pList)[pEntry].*....*pPath);
}

template <auto pList> std::size_t ListSize(const tySettings& pSettings)
{
    return (pSettings.*pList).size();
}

// assign, not resize: entries from an earlier read are replaced by fresh ones, so nothing old
// shows through.
template <auto pList> void ListResize(tySettings& pSettings, std::size_t pCount)
{
    (pSettings.*pList).assign(pCount, {});
}

// A section of the file and the group its rows are read and stored with.
struct tySection {
    // Several sections may share a group: Organizations and Teams are read and saved by one call.
    TSettingGroup Group;
    const char* Name;
};
constexpr tySection cITSM{G::sgITSM, "VarnelITSM"};
constexpr tySection cSMTP{G::sgSMTP, "SMTP"};
constexpr tySection cOrganizations{G::sgOrgaAndTeams, "Organizations"};
constexpr tySection cTeams{G::sgOrgaAndTeams, "Teams"};
constexpr tySection cFilters{G::sgFilters, "Filters"};
constexpr tySection cWorkingTime{G::sgWorkingTime, "WorkingTime"};
// Read and kept with the instance's settings: no dialog edits it.
constexpr tySection cMonitoring{G::sgITSM, "Monitoring"};

using tyDefault = decltype(tySettingRow::Default);
using tyFieldOf = decltype(tySettingRow::Field);

// A row by what every row names; what only some rows name follows it.
struct TRow : tySettingRow {
    // cRows holds tySettingRow, so what is built here is copied down to that base; a data member
    // added to TRow would be lost.
    TRow(const tySection& pSection, const char* pKey, TSettingForm pForm, tyDefault pDefault,
         tyFieldOf pField)
        : tySettingRow{.Group = pSection.Group,
                       .Section = pSection.Name,
                       .Key = pKey,
                       .Form = pForm,
                       .Default = std::move(pDefault),
                       .Field = pField}
    {}
    TRow& Optional()
    {
        Presence = P::spOptional;
        return *this;
    }
    // An empty text deletes the key instead of leaving a blank line. Only the text form acts on
    // this; other forms write as usual.
    TRow& WhenSet()
    {
        Presence = P::spWhenSet;
        return *this;
    }
    // The bounds apply in both directions: an integer from the file is clamped on reading, one
    // from the program on storing. For a count they limit the number of entries read.
    TRow& Range(std::int32_t pMin, std::int32_t pMax = std::numeric_limits<std::int32_t>::max())
    {
        Min = pMin;
        Max = pMax;
        return *this;
    }
    TRow& NotStoredWhenZero()
    {
        ZeroNotStored = true;
        return *this;
    }
    // The main loops pass over such a row; it is handled once per entry, with the index added to
    // its key. It must stand directly below its count row or another entry row of that list.
    TRow& OfEntry()
    {
        Entry = true;
        return *this;
    }
    // The comparison is with the row just above in cRows, so nothing may be put between the two.
    // Both need the time-of-day form, as the reader takes both fields as std::int32_t and may fall
    // back on both defaults.
    TRow& LaterThanPrevious()
    {
        AfterPrevious = true;
        return *this;
    }
};

// The count of a list of tySettings; the list's rows follow it.
template <auto pList>
TRow Count(const tySection& pSection, const char* pKey, const char* pNoEntryGives = nullptr)
{
    // The row has no field function, so it must not reach ReadValue or WriteValue, which call
    // Field before they look at the form; both main loops turn sfCount aside first.
    TRow lRow = TRow(pSection, pKey, F::sfCount, 0, nullptr).Range(0, cMaxSettingEntries);
    lRow.NoEntryGives = pNoEntryGives;
    lRow.Size = ListSize<pList>;
    lRow.Resize = ListResize<pList>;
    return lRow;
}

using tyITSM = tyVarnelITSM;
using tyAPI = tyAPIAccess;
using tyOrga = tyRestOrganization;
using tyTeam = tyRestTeam;
using tyWT = tyWorkingTime;
constexpr auto cICI = &tySettings::FICI;
constexpr auto cAPI = &tyVarnelITSM::API;
constexpr auto cSmtp = &tySettings::FSmtp;
constexpr auto cOrgas = &tySettings::FSelectedOrganizations;
constexpr auto cTeamList = &tySettings::FSelectedTeams;
constexpr auto cIgnore = &tySettings::FStatusToIgnore;
constexpr auto cWT = &tySettings::FWorkingTime;

// The ceilings and the options of "Send Mail" default to what their records
// hold before any settings are read.
const tyVarnelITSM cOwnITSM;
// Both records must stay above cRows: objects of one source file are initialised in the order of
// their definitions, and the table copies defaults out of them.
const tySMTPserver cOwnSMTP;

// clang-format off
const std::vector<tySettingRow> cRows = {
    // ---- the instance and its API access
    TRow(cITSM, "SaaS",          F::sfBool,     true,    Field<cICI, &tyITSM::SaaS>),
    TRow(cITSM, "Instance",      F::sfText,     "acme"s, Field<cICI, &tyITSM::Instance>),
    TRow(cITSM, "ClientID",      F::sfText,     ""s,     Field<cICI, cAPI, &tyAPI::ClientID>),
    TRow(cITSM, "ClientSecret",  F::sfSecret,   ""s,     Field<cICI, cAPI, &tyAPI::ClientSecret>),
    TRow(cITSM, "Username",      F::sfText,     ""s,     Field<cICI, cAPI, &tyAPI::Username>),
    TRow(cITSM, "Password",      F::sfSecret,   ""s,     Field<cICI, cAPI, &tyAPI::Password>),
    TRow(cITSM, "TokenRequest",  F::sfDateTime, 0.0,     Field<cICI, cAPI, &tyAPI::TokenRequest>),
    TRow(cITSM, "TokenValidity", F::sfInteger,  24,      Field<cICI, cAPI, &tyAPI::TokenValidity>),
    // A token that does not unscramble (one stored in clear by an earlier
    // installation) is no token: the next command simply asks for a new one.
    TRow(cITSM, "Token",         F::sfToken,    ""s,     Field<cICI, cAPI, &tyAPI::Token>),
    // Bounds of a command. Files that never named them keep not naming them
    // while they are the defaults.
    TRow(cITSM, "MaxParallelRequests", F::sfInteger, 6, Field<cICI, &tyITSM::MaxParallelRequests>)
        .Optional().Range(1, 32).NotStoredWhenZero(),
    TRow(cITSM, "MaxTickets",    F::sfInteger,  cOwnITSM.MaxTickets,
         Field<cICI, &tyITSM::MaxTickets>).Optional().Range(1),
    TRow(cITSM, "MaxOperators",  F::sfInteger,  cOwnITSM.MaxOperators,
         Field<cICI, &tyITSM::MaxOperators>).Optional().Range(1),
    TRow(cITSM, "RunTimeLimit",  F::sfInteger,  cDefaultRunTimeLimit,
         Field<cICI, &tyITSM::RunTimeLimit>).Optional().Range(1, 86400).NotStoredWhenZero(),
    TRow(cMonitoring, "MetricsFile", F::sfText, ""s,     Field<cICI, &tyITSM::MetricsFile>)
        .Optional(),

    // ---- the mail server and the options of "Send Mail"
    TRow(cSMTP, "Server",        F::sfText,     ""s,     Field<cSmtp, &tySMTPserver::Server>),
    TRow(cSMTP, "Port",          F::sfInteger,  465,     Field<cSmtp, &tySMTPserver::Port>),
    TRow(cSMTP, "UseSSL",        F::sfBool,     true,    Field<cSmtp, &tySMTPserver::UseSSL>),
    TRow(cSMTP, "UserName",      F::sfText,     ""s,     Field<cSmtp, &tySMTPserver::UserName>),
    TRow(cSMTP, "Password",      F::sfSecret,   ""s,     Field<cSmtp, &tySMTPserver::Password>),
    TRow(cSMTP, "DefaultTo",     F::sfText,     ""s,     Field<cSmtp, &tySMTPserver::DefaultTo>),
    TRow(cSMTP, "DefaultCC",     F::sfText,     ""s,     Field<cSmtp, &tySMTPserver::DefaultCC>),
    // No empty "From=" line; but a sender that was cleared must not come back
    // from an older line at the next start.
    TRow(cSMTP, "From",          F::sfText,     ""s,     Field<cSmtp, &tySMTPserver::From>)
        .WhenSet(),
    TRow(cSMTP, "SkipEmptyReport", F::sfBool,   cOwnSMTP.SkipEmptyReport,
         Field<cSmtp, &tySMTPserver::SkipEmptyReport>).Optional(),
    TRow(cSMTP, "SendToFound",   F::sfBool,     cOwnSMTP.SendToFound,
         Field<cSmtp, &tySMTPserver::SendToFound>).Optional(),
    TRow(cSMTP, "MaxFoundReceivers", F::sfInteger, cOwnSMTP.MaxFoundReceivers,
         Field<cSmtp, &tySMTPserver::MaxFoundReceivers>).Optional().Range(0),
    TRow(cSMTP, "PlainTextPart", F::sfBool,     cOwnSMTP.PlainTextPart,
         Field<cSmtp, &tySMTPserver::PlainTextPart>).Optional(),
    TRow(cSMTP, "SkipUnchangedReport", F::sfBool, cOwnSMTP.SkipUnchangedReport,
         Field<cSmtp, &tySMTPserver::SkipUnchangedReport>).Optional(),
    TRow(cSMTP, "ResendUnchangedAfter", F::sfTimeOfDay, "08:00"s,
         Field<cSmtp, &tySMTPserver::ResendUnchangedAfter>).Optional(),
    TRow(cSMTP, "MarkNewTickets", F::sfBool,   cOwnSMTP.MarkNewTickets,
         Field<cSmtp, &tySMTPserver::MarkNewTickets>).Optional(),
    TRow(cSMTP, "DigestPerReceiver", F::sfBool, cOwnSMTP.DigestPerReceiver,
         Field<cSmtp, &tySMTPserver::DigestPerReceiver>).Optional(),

    // ---- the organizations and teams chosen. Entries left beyond the new
    // count by a longer list stay: reading stops at "Nb".
    Count<cOrgas>(cOrganizations, "Nb"),
    TRow(cOrganizations, "id_",   F::sfInteger, -1,  EntryField<cOrgas, &tyOrga::id>).OfEntry(),
    TRow(cOrganizations, "name_", F::sfText,    ""s, EntryField<cOrgas, &tyOrga::name>).OfEntry(),
    TRow(cOrganizations, "ticketingModuleEnabled_", F::sfBool, false,
         EntryField<cOrgas, &tyOrga::ticketingModuleEnabled>).OfEntry(),
    Count<cTeamList>(cTeams, "Nb"),
    TRow(cTeams, "id_",           F::sfInteger, -1,  EntryField<cTeamList, &tyTeam::id>).OfEntry(),
    TRow(cTeams, "name_",         F::sfText,    ""s, EntryField<cTeamList, &tyTeam::name>)
        .OfEntry(),

    // ---- the filters of the report
    TRow(cFilters, "NbMinutes",   F::sfInteger, 15,      Field<&tySettings::FNbMinutes>),
    TRow(cFilters, "NbDays",      F::sfInteger, 14,      Field<&tySettings::FNbDays>),
    Count<cIgnore>(cFilters, "NbIgnore", "Planned (without SLA)"),
    TRow(cFilters, "Status_",     F::sfText,    ""s,     EntryField<cIgnore>).OfEntry(),

    // ---- the working-time calendar
    TRow(cWorkingTime, "Enabled", F::sfZeroOrOne, false, Field<cWT, &tyWT::Enabled>),
    TRow(cWorkingTime, "Days",    F::sfDays,    "1,2,3,4,5"s, Field<cWT, &tyWT::Days>),
    TRow(cWorkingTime, "Start",   F::sfTimeOfDay, "08:00"s, Field<cWT, &tyWT::StartMinute>),
    TRow(cWorkingTime, "End",     F::sfTimeOfDay, "18:00"s, Field<cWT, &tyWT::EndMinute>)
        .LaterThanPrevious(),
    TRow(cWorkingTime, "Holidays", F::sfHolidays, ""s,   Field<cWT, &tyWT::Holidays>),
    TRow(cWorkingTime, "SendOnlyInWorkingTime", F::sfZeroOrOne, false,
         Field<cWT, &tyWT::SendOnlyInWorkingTime>).Optional(),
};
// clang-format on

bool HasSecret(TSettingGroup pGroup)
{
    // Tells SaveSettings whether the writer needs a scrambler. A new form that is stored scrambled
    // has to be added here, or the writer would get a null pointer for a group without another
    // secret.
    return std::any_of(cRows.begin(), cRows.end(), [pGroup](const tySettingRow& pRow) {
        return pRow.Group == pGroup && (pRow.Form == F::sfSecret || pRow.Form == F::sfToken);
    });
}

// The rows of the list whose count is row pCount: [pCount + 1, end).
std::size_t EntriesEnd(std::size_t pCount)
{
    // Relies on position alone: the list ends at the first row not marked Entry. For "NbIgnore" at
    // index i, "Status_" is i + 1 and "Enabled" of the working time ends the list, so the result
    // is i + 2.
    std::size_t lEnd = pCount + 1;
    while (lEnd < cRows.size() && cRows[lEnd].Entry)
        ++lEnd;
    return lEnd;
}

// std::get throws when the default has another type, so rows of the text, secret, token, time,
// days and holidays forms need a std::string, hence the s suffix in the table.
const std::string& DefaultText(const tySettingRow& pRow)
{
    return std::get<std::string>(pRow.Default);
}

std::int32_t InRange(const tySettingRow& pRow, std::int32_t pValue)
{
    return std::clamp(pValue, pRow.Min, pRow.Max);
}

// Reads the rows of one group in table order. Single rows go straight to ReadValue, count rows to
// ReadList, which calls ReadValue for the entries. The result of ReadValue serves only to judge a
// pair of times; reading goes on after a false.
class TSettingsReader {
public:
    explicit TSettingsReader(const std::string& pFichINI)
        : FIni(pFichINI)
        , FFichINI(pFichINI)
    {}

    void Read(TSettingGroup pGroup, tySettings& pSettings)
    {
        bool lPreviousRead = true;
        for (std::size_t i = 0; i < cRows.size(); ++i) {
            const tySettingRow& lRow = cRows[i];
            if (lRow.Group != pGroup || lRow.Entry)
                continue;
            if (lRow.Form == F::sfCount) {
                ReadList(i, pSettings);
                continue;
            }
            const bool lRead = ReadValue(lRow, 0, pSettings);
            if (lRow.AfterPrevious) {
                const tySettingRow& lBefore = cRows[i - 1];
                int& lFirst = *std::get<std::int32_t*>(lBefore.Field(pSettings, 0));
                int& lSecond = *std::get<std::int32_t*>(lRow.Field(pSettings, 0));
                // The pair falls back together when either text is unreadable or the order is
                // wrong. Start=19:00 without an End line meets the default 18:00, which is not
                // later, so the result is 08:00 to 18:00.
                if (!lPreviousRead || !lRead || lSecond <= lFirst) {
                    ParseTimeOfDay(DefaultText(lBefore), lFirst);
                    ParseTimeOfDay(DefaultText(lRow), lSecond);
                }
            }
            lPreviousRead = lRead;
        }
    }

private:
    void ReadList(std::size_t pCountRow, tySettings& pSettings)
    {
        const tySettingRow& lRow = cRows[pCountRow];
        const std::size_t lEnd = EntriesEnd(pCountRow);
        const std::size_t lCount = EntryCount(lRow);
        // Holds for a missing count line too, as the default is 0. "NbIgnore" at 0 thus gives one
        // status, "Planned (without SLA)", and leaves the "Status_" lines unread. The first row of
        // such a list must be a text.
        if (lCount == 0 && lRow.NoEntryGives) {
            lRow.Resize(pSettings, 1);
            *std::get<std::string*>(cRows[pCountRow + 1].Field(pSettings, 0)) = lRow.NoEntryGives;
            return;
        }
        // Must come before the loop: EntryField indexes the list without a check.
        lRow.Resize(pSettings, lCount);
        for (std::size_t n = 0; n < lCount; ++n)
            for (std::size_t j = pCountRow + 1; j < lEnd; ++j)
                ReadValue(cRows[j], n, pSettings);
    }

    // The number is not clamped at once, so that the warning can quote it. A negative count, such
    // as -3, becomes 0 through Min before the cast to an unsigned type.
    std::size_t EntryCount(const tySettingRow& pRow) const
    {
        const int lCount =
            FIni.ReadInteger(pRow.Section, pRow.Key, std::get<std::int32_t>(pRow.Default));
        if (lCount > pRow.Max) {
            SendDebugWarning("\""s + pRow.Key + "\" of section \"" + pRow.Section +
                             "\" = " + std::to_string(lCount) + ": only the first " +
                             std::to_string(pRow.Max) + " entries are read.");
            return static_cast<std::size_t>(pRow.Max);
        }
        return static_cast<std::size_t>(std::max(lCount, pRow.Min));
    }

    const TScrambler& Scrambler()
    {
        if (!FScrambler)
            FScrambler.emplace(FFichINI);
        return *FScrambler;
    }

    // False when a text form does not read: the field then has the default.
    bool ReadValue(const tySettingRow& pRow, std::size_t pEntry, tySettings& pSettings)
    {
        const std::string lKey = SettingKey(pRow, pEntry);
        const tySettingField lField = pRow.Field(pSettings, pEntry);
        switch (pRow.Form) {
        case F::sfText:
            *std::get<std::string*>(lField) =
                FIni.ReadString(pRow.Section, lKey, DefaultText(pRow));
            return true;
        case F::sfInteger:
            *std::get<std::int32_t*>(lField) = InRange(
                pRow, FIni.ReadInteger(pRow.Section, lKey, std::get<std::int32_t>(pRow.Default)));
            return true;
        case F::sfBool:
            *std::get<bool*>(lField) =
                FIni.ReadBool(pRow.Section, lKey, std::get<bool>(pRow.Default));
            return true;
        case F::sfDateTime:
            *std::get<double*>(lField) =
                FIni.ReadDateTime(pRow.Section, lKey, std::get<double>(pRow.Default));
            return true;
        case F::sfSecret:
            *std::get<std::string*>(lField) = ReadSecret(pRow, lKey);
            return true;
        case F::sfToken: {
            std::string& lToken = *std::get<std::string*>(lField);
            lToken =
                Scrambler().DecryptOrEmpty(FIni.ReadString(pRow.Section, lKey, DefaultText(pRow)));
            AddTraceSecret(lToken);
            return true;
        }
        // Only 1 is true; 0, 2 or -1 give false.
        case F::sfZeroOrOne:
            *std::get<bool*>(lField) =
                FIni.ReadInteger(pRow.Section, lKey, std::get<bool>(pRow.Default) ? 1 : 0) == 1;
            return true;
        case F::sfDays: {
            auto& lDays = *std::get<std::vector<int>*>(lField);
            ParseWorkingDays(DefaultText(pRow), lDays);
            return ParseWorkingDays(FIni.ReadString(pRow.Section, lKey, DefaultText(pRow)), lDays);
        }
        // Parsed into a copy, so a text that fails cannot leave a half-read time in the field,
        // which keeps the default.
        case F::sfTimeOfDay: {
            int& lMinute = *std::get<std::int32_t*>(lField);
            ParseTimeOfDay(DefaultText(pRow), lMinute);
            int lRead = lMinute;
            if (!ParseTimeOfDay(FIni.ReadString(pRow.Section, lKey, DefaultText(pRow)), lRead))
                return false;
            lMinute = lRead;
            return true;
        }
        case F::sfHolidays: {
            auto& lHolidays = *std::get<std::vector<std::int64_t>*>(lField);
            ParseHolidays(DefaultText(pRow), lHolidays);
            return ParseHolidays(FIni.ReadString(pRow.Section, lKey, DefaultText(pRow)), lHolidays);
        }
        case F::sfCount:
            break;
        }
        return true;
    }

    // A stored secret that does not unscramble (damaged, edited by hand, or
    // scrambled by another installation) reads as empty; the trace says which.
    std::string ReadSecret(const tySettingRow& pRow, const std::string& pKey)
    {
        // A missing line gives the default "", which unscrambles to the empty text, so a secret
        // that was never stored raises no error.
        if (auto lClear =
                Scrambler().TryDecrypt(FIni.ReadString(pRow.Section, pKey, DefaultText(pRow)))) {
            // Known from now on, sent or not in this run: a peer may quote it all the same.
            AddTraceSecret(*lClear);
            return std::move(*lClear);
        }
        SendDebugError("\"" + pKey + "\" of section \"" + pRow.Section +
                       "\" does not unscramble with this installation's pass phrase; it is "
                       "taken as empty.");
        return {};
    }

    const TIniFile FIni;
    std::string FFichINI;
    std::optional<TScrambler> FScrambler;
};

// Writes the rows of one group in table order into an INI object that the caller owns and commits.
// That object and the scrambler must outlive the writer. The scrambler may be null only for a
// group without secret or token rows, as WriteValue uses it unchecked.
class TSettingsWriter {
public:
    TSettingsWriter(TIniFile& pIni, const TScrambler* pScrambler)
        : FIni(pIni)
        , FScrambler(pScrambler)
    {}

    void Write(TSettingGroup pGroup, const tySettings& pSettings)
    {
        // The rows name their fields for reading and writing alike: a store
        // reads them from a copy of its own.
        tySettings lSettings = pSettings;
        for (std::size_t i = 0; i < cRows.size(); ++i) {
            const tySettingRow& lRow = cRows[i];
            if (lRow.Group != pGroup || lRow.Entry)
                continue;
            if (lRow.Form != F::sfCount) {
                WriteValue(lRow, 0, lSettings);
                continue;
            }
            const std::size_t lCount = lRow.Size(lSettings);
            FIni.WriteInteger(lRow.Section, lRow.Key, static_cast<int>(lCount));
            const std::size_t lEnd = EntriesEnd(i);
            // Entries are numbered from 0 and written one after the other: two teams give Nb=2,
            // id_0, name_0, id_1, name_1.
            for (std::size_t n = 0; n < lCount; ++n)
                for (std::size_t j = i + 1; j < lEnd; ++j)
                    WriteValue(cRows[j], n, lSettings);
        }
    }

private:
    // For an optional row, an existing line is overwritten even with the default. With
    // "MaxParallelRequests" at 8 in the file and 6 now set, skipping the write would bring 8 back
    // at the next read.
    bool Wanted(const tySettingRow& pRow, const std::string& pKey, bool pIsDefault) const
    {
        return pRow.Presence != P::spOptional || !pIsDefault ||
               FIni.ValueExists(pRow.Section, pKey);
    }

    void WriteValue(const tySettingRow& pRow, std::size_t pEntry, tySettings& pSettings)
    {
        const std::string lKey = SettingKey(pRow, pEntry);
        const tySettingField lField = pRow.Field(pSettings, pEntry);
        switch (pRow.Form) {
        case F::sfText: {
            const std::string& lText = *std::get<std::string*>(lField);
            if (pRow.Presence == P::spWhenSet && lText.empty())
                FIni.DeleteKey(pRow.Section, lKey);
            else if (Wanted(pRow, lKey, lText == DefaultText(pRow)))
                FIni.WriteString(pRow.Section, lKey, lText);
            break;
        }
        case F::sfInteger: {
            const std::int32_t lValue = *std::get<std::int32_t*>(lField);
            // Must precede the clamp, which would turn 0 into 1 for Range(1, 32) and store a value
            // the field does not hold. A line already in the file stays.
            if (pRow.ZeroNotStored && lValue == 0)
                break;
            const std::int32_t lStored = InRange(pRow, lValue);
            if (Wanted(pRow, lKey, lStored == std::get<std::int32_t>(pRow.Default)))
                FIni.WriteInteger(pRow.Section, lKey, lStored);
            break;
        }
        case F::sfBool: {
            const bool lValue = *std::get<bool*>(lField);
            if (Wanted(pRow, lKey, lValue == std::get<bool>(pRow.Default)))
                FIni.WriteBool(pRow.Section, lKey, lValue);
            break;
        }
        // Dates, secrets, days and holidays do not ask Wanted: they are written whatever Presence
        // says.
        case F::sfDateTime:
            FIni.WriteDateTime(pRow.Section, lKey, *std::get<double*>(lField));
            break;
        case F::sfSecret:
        case F::sfToken:
            // The nonce is new at each call, so the stored text of a secret changes with a save
            // even when the secret does not. An empty one is stored as the empty value.
            FIni.WriteString(pRow.Section, lKey,
                             FScrambler->Encrypt(*std::get<std::string*>(lField)));
            break;
        case F::sfZeroOrOne: {
            const bool lValue = *std::get<bool*>(lField);
            if (Wanted(pRow, lKey, lValue == std::get<bool>(pRow.Default)))
                FIni.WriteInteger(pRow.Section, lKey, lValue ? 1 : 0);
            break;
        }
        case F::sfDays:
            FIni.WriteString(pRow.Section, lKey,
                             WorkingDaysText(*std::get<std::vector<int>*>(lField)));
            break;
        case F::sfTimeOfDay: {
            // The comparison is between texts, so an optional row's default must be spelled as
            // TimeOfDayText spells it, or the default would not be recognised.
            const std::string lText = TimeOfDayText(*std::get<std::int32_t*>(lField));
            if (Wanted(pRow, lKey, lText == DefaultText(pRow)))
                FIni.WriteString(pRow.Section, lKey, lText);
            break;
        }
        case F::sfHolidays:
            FIni.WriteString(pRow.Section, lKey,
                             HolidaysText(*std::get<std::vector<std::int64_t>*>(lField)));
            break;
        case F::sfCount:
            break;
        }
    }

    TIniFile& FIni;
    const TScrambler* FScrambler;
};

} // namespace

// Hands out the table itself, not a copy. It is filled during static initialisation, so code that
// runs then in another source file must not count on it.
const std::vector<tySettingRow>& SettingRows()
{
    return cRows;
}

// Entry 2 of "id_" gives "id_2"; for a row outside a list pEntry is ignored.
std::string SettingKey(const tySettingRow& pRow, std::size_t pEntry)
{
    return pRow.Entry ? pRow.Key + std::to_string(pEntry) : std::string(pRow.Key);
}

// Only the fields of pGroup's rows are changed, so one tySettings can be filled group by group.
// The reader, with its INI object, lives just for the one statement.
void ReadSettings(const std::string& pFichINI, TSettingGroup pGroup, tySettings& pSettings)
{
    TSettingsReader(pFichINI).Read(pGroup, pSettings);
}

// Encrypt throws when no key can be had; the exception passes through here and Commit is not
// reached.
void SaveSettings(const std::string& pFichINI, TSettingGroup pGroup, const tySettings& pSettings)
{
    TIniFile lIni(pFichINI);
    std::optional<TScrambler> lScrambler;
    if (HasSecret(pGroup))
        lScrambler.emplace(pFichINI);
    // Declared after lIni, so it is destroyed first, while the INI object it was made with still
    // exists.
    TIniFile::TBatch lBatch(lIni);
    TSettingsWriter(lIni, lScrambler ? &*lScrambler : nullptr).Write(pGroup, pSettings);
    lBatch.Commit();
}
