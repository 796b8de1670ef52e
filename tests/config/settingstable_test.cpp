// The settings table, row by row: every test loops over SettingRows(), so a
// row added to the table is covered without a line here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <set>

#include "common/trace.h"
#include "config/inifile.h"
#include "config/settingstable.h"
#include "confighelpers.h"
#include "support/tempdir.h"

namespace {

const std::vector<TSettingGroup> cGroups = {TSettingGroup::sgITSM, TSettingGroup::sgSMTP,
                                            TSettingGroup::sgOrgaAndTeams, TSettingGroup::sgFilters,
                                            TSettingGroup::sgWorkingTime};

// Entries given to every list: more than one, so that the entries' keys and
// fields are told apart.
constexpr std::size_t cEntries = 3;

bool IsInteger(const tySettingRow& pRow)
{
    return pRow.Form == TSettingForm::sfInteger;
}

// A field as text, to compare and to show.
std::string Shown(const tySettingField& pField)
{
    return std::visit(
        [](const auto* pValue) -> std::string {
            using tyValue = std::decay_t<decltype(*pValue)>;
            if constexpr (std::is_same_v<tyValue, bool>)
                return *pValue ? "true" : "false";
            else if constexpr (std::is_same_v<tyValue, std::string>)
                return "\"" + *pValue + "\"";
            else if constexpr (std::is_arithmetic_v<tyValue>)
                return std::to_string(*pValue);
            else {
                std::string lText = "{";
                for (const auto lItem : *pValue)
                    lText += std::to_string(lItem) + ";";
                return lText + "}";
            }
        },
        pField);
}

// Puts the row's default into its field, in the field's own form.
void SetDefault(const tySettingRow& pRow, std::size_t pEntry, tySettings& pSettings)
{
    const tySettingField lField = pRow.Field(pSettings, pEntry);
    switch (pRow.Form) {
    case TSettingForm::sfDays:
        ASSERT_TRUE(ParseWorkingDays(std::get<std::string>(pRow.Default),
                                     *std::get<std::vector<int>*>(lField)));
        break;
    case TSettingForm::sfTimeOfDay:
        ASSERT_TRUE(
            ParseTimeOfDay(std::get<std::string>(pRow.Default), *std::get<std::int32_t*>(lField)));
        break;
    case TSettingForm::sfHolidays:
        ASSERT_TRUE(ParseHolidays(std::get<std::string>(pRow.Default),
                                  *std::get<std::vector<std::int64_t>*>(lField)));
        break;
    case TSettingForm::sfZeroOrOne:
        *std::get<bool*>(lField) = std::get<bool>(pRow.Default);
        break;
    default:
        std::visit(
            [&](auto* pValue) {
                using tyValue = std::decay_t<decltype(*pValue)>;
                if constexpr (std::is_same_v<tyValue, std::int32_t> ||
                              std::is_same_v<tyValue, bool> || std::is_same_v<tyValue, double> ||
                              std::is_same_v<tyValue, std::string>)
                    *pValue = std::get<tyValue>(pRow.Default);
                else
                    FAIL() << pRow.Key << ": no default of this form";
            },
            lField);
    }
}

// A value of row pIndex (entry pEntry) that is neither its default nor any
// other row's value, within the row's range: a row that read or stored
// another row's field or key gives itself away.
void SetDistinct(const tySettingRow& pRow, std::size_t pIndex, std::size_t pEntry,
                 tySettings& pSettings)
{
    if (pRow.Form == TSettingForm::sfCount) {
        pRow.Resize(pSettings, cEntries);
        return;
    }
    const int lSalt = static_cast<int>(pIndex * 10 + pEntry);
    const tySettingField lField = pRow.Field(pSettings, pEntry);
    switch (pRow.Form) {
    case TSettingForm::sfText:
    case TSettingForm::sfSecret:
    case TSettingForm::sfToken:
        *std::get<std::string*>(lField) = "value " + std::to_string(lSalt) + " Société";
        break;
    case TSettingForm::sfInteger: {
        const std::int32_t lDefault = std::get<std::int32_t>(pRow.Default);
        std::int32_t lValue = std::clamp(lDefault + 1 + lSalt, pRow.Min, pRow.Max);
        if (lValue == lDefault)
            lValue = std::clamp(lDefault - 1 - lSalt, pRow.Min, pRow.Max);
        *std::get<std::int32_t*>(lField) = lValue;
        break;
    }
    case TSettingForm::sfBool:
    case TSettingForm::sfZeroOrOne:
        *std::get<bool*>(lField) = !std::get<bool>(pRow.Default);
        break;
    case TSettingForm::sfDateTime:
        *std::get<double*>(lField) = 46000.25 + lSalt;
        break;
    case TSettingForm::sfDays:
        *std::get<std::vector<int>*>(lField) = {2, 4, 6 + lSalt % 2};
        break;
    case TSettingForm::sfTimeOfDay:
        SetDefault(pRow, pEntry, pSettings);
        *std::get<std::int32_t*>(lField) += 30 + lSalt % 60; // still within the day
        break;
    case TSettingForm::sfHolidays:
        *std::get<std::vector<std::int64_t>*>(lField) = {46000 + lSalt, 46100 + lSalt};
        break;
    case TSettingForm::sfCount:
        break;
    }
}

// Every row of the table with the entries it has in pSettings: pVisit(row,
// its index, entry) for each value, count rows once with entry 0.
template <typename tyVisit> void ForEachValue(const tySettings& pSettings, tyVisit pVisit)
{
    const std::vector<tySettingRow>& lRows = SettingRows();
    std::size_t lEntries = 0;
    for (std::size_t i = 0; i < lRows.size(); ++i) {
        if (lRows[i].Form == TSettingForm::sfCount)
            lEntries = lRows[i].Size(pSettings);
        if (!lRows[i].Entry) {
            pVisit(lRows[i], i, 0);
            continue;
        }
        for (std::size_t n = 0; n < lEntries; ++n)
            pVisit(lRows[i], i, n);
    }
}

// Settings whose lists have their entries, all of them empty.
tySettings Counted()
{
    tySettings lSettings;
    for (std::size_t i = 0; i < SettingRows().size(); ++i)
        if (SettingRows()[i].Form == TSettingForm::sfCount)
            SetDistinct(SettingRows()[i], i, 0, lSettings);
    return lSettings;
}

tySettings Distinct()
{
    tySettings lSettings = Counted();
    ForEachValue(lSettings, [&](const tySettingRow& pRow, std::size_t pIndex, std::size_t pEntry) {
        if (pRow.Form != TSettingForm::sfCount)
            SetDistinct(pRow, pIndex, pEntry, lSettings);
    });
    return lSettings;
}

tySettings ReadAll(const std::string& pFichINI, tySettings pInto)
{
    for (const TSettingGroup lGroup : cGroups)
        ReadSettings(pFichINI, lGroup, pInto);
    return pInto;
}

std::string ValueOf(const tySettingRow& pRow, std::size_t pEntry, const tySettings& pSettings)
{
    tySettings lCopy = pSettings;
    if (pRow.Form == TSettingForm::sfCount)
        return std::to_string(pRow.Size(lCopy));
    return Shown(pRow.Field(lCopy, pEntry));
}

class SettingsTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("PEL_PASSPHRASE_FILE");
        FRegional.Decimal('.');
        SendDebugClear();
    }
    void TearDown() override { ::unsetenv("PEL_PASSPHRASE_FILE"); }

    // A file that has every section of the table and no key.
    void WriteSectionsOnly() const
    {
        std::string lText;
        std::set<std::string> lSeen;
        for (const tySettingRow& lRow : SettingRows())
            if (lSeen.insert(lRow.Section).second)
                lText += "[" + std::string(lRow.Section) + "]\r\n";
        WriteFileBytes(FIni, lText);
    }

    TRegionalGuard FRegional;
    TTempDir FDir;
    std::string FIni = FDir.File("pelVarnelITSM_Tickets.ini");
};

} // namespace

// What is stored comes back, every value of every row, and the file holds
// the rows' keys and no other.
TEST_F(SettingsTable, EveryRowComesBackFromTheFile)
{
    const tySettings lSaved = Distinct();
    for (const TSettingGroup lGroup : cGroups)
        SaveSettings(FIni, lGroup, lSaved);
    const tySettings lRead = ReadAll(FIni, tySettings{});

    const TIniFile lIni(FIni);
    std::set<std::pair<std::string, std::string>> lRowKeys;
    ForEachValue(lSaved, [&](const tySettingRow& pRow, std::size_t pIndex, std::size_t pEntry) {
        const std::string lKey = SettingKey(pRow, pEntry);
        lRowKeys.insert({pRow.Section, lKey});
        // The row's own value, made apart: two rows that share a field or a
        // key leave one of them with the other's.
        tySettings lOwn = Counted();
        SetDistinct(pRow, pIndex, pEntry, lOwn);
        EXPECT_EQ(ValueOf(pRow, pEntry, lRead), ValueOf(pRow, pEntry, lOwn))
            << pRow.Section << "/" << lKey;
        EXPECT_TRUE(lIni.ValueExists(pRow.Section, lKey)) << pRow.Section << "/" << lKey;
    });
    for (const std::string& lSection : lIni.ReadSections())
        for (const std::string& lKey : lIni.ReadSectionKeys(lSection))
            EXPECT_TRUE(lRowKeys.count({lSection, lKey}))
                << "not a row: " << lSection << "/" << lKey;
    for (const auto& lMessage : TraceMessages())
        EXPECT_NE(lMessage.Kind, TTraceKind::Error) << lMessage.Text;
}

// A file without keys, and one that names only the counts of its lists, give
// every row's default, whatever the fields held before.
TEST_F(SettingsTable, AbsentKeysGiveEveryRowsDefault)
{
    WriteSectionsOnly();
    const tySettings lEmpty = ReadAll(FIni, Distinct());
    tySettings lExpected;
    ForEachValue(lEmpty, [&](const tySettingRow& pRow, std::size_t pIndex, std::size_t pEntry) {
        if (pRow.Form == TSettingForm::sfCount) {
            EXPECT_EQ(ValueOf(pRow, 0, lEmpty), pRow.NoEntryGives ? "1" : "0") << pRow.Key;
            if (pRow.NoEntryGives) {
                EXPECT_EQ(ValueOf(SettingRows()[pIndex + 1], 0, lEmpty),
                          "\"" + std::string(pRow.NoEntryGives) + "\"")
                    << pRow.Section << ": the entry of a list the file does not name";
            }
            return;
        }
        if (pRow.Entry)
            return; // the one entry of a list that names none is checked with its count
        SetDefault(pRow, 0, lExpected);
        EXPECT_EQ(ValueOf(pRow, 0, lEmpty), ValueOf(pRow, 0, lExpected)) << pRow.Key;
    });

    // Entries the count names and the file does not hold.
    {
        TIniFile lIni(FIni);
        for (const tySettingRow& lRow : SettingRows())
            if (lRow.Form == TSettingForm::sfCount)
                lIni.WriteInteger(lRow.Section, lRow.Key, 2);
    }
    const tySettings lCounted = ReadAll(FIni, Distinct());
    ForEachValue(lCounted, [&](const tySettingRow& pRow, std::size_t, std::size_t pEntry) {
        if (pRow.Form == TSettingForm::sfCount) {
            EXPECT_EQ(ValueOf(pRow, 0, lCounted), "2") << pRow.Section << "/" << pRow.Key;
            return;
        }
        if (!pRow.Entry)
            return;
        tySettings lEntryDefaults = lCounted;
        SetDefault(pRow, pEntry, lEntryDefaults);
        EXPECT_EQ(ValueOf(pRow, pEntry, lCounted), ValueOf(pRow, pEntry, lEntryDefaults))
            << pRow.Section << "/" << SettingKey(pRow, pEntry);
    });
}

// An integer outside its row's range is taken into it, read from a file
// edited by hand or stored from the program.
TEST_F(SettingsTable, IntegersAreTakenIntoTheirRowsRange)
{
    const std::int32_t cLowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t cHighest = std::numeric_limits<std::int32_t>::max();
    std::size_t lBounded = 0;
    for (const tySettingRow& lRow : SettingRows()) {
        if (!IsInteger(lRow) || lRow.Entry)
            continue;
        struct tyCase {
            bool Applies;
            std::int64_t Outside;
            std::int32_t Taken;
        };
        const tyCase cCases[] = {{lRow.Min > cLowest, std::int64_t{lRow.Min} - 1, lRow.Min},
                                 {lRow.Max < cHighest, std::int64_t{lRow.Max} + 1, lRow.Max},
                                 {lRow.Max < cHighest, std::int64_t{cHighest}, lRow.Max}};
        for (const tyCase& lCase : cCases) {
            // A 0 that is never stored is checked with the optional rows.
            if (!lCase.Applies || (lRow.ZeroNotStored && lCase.Outside == 0))
                continue;
            ++lBounded;
            const std::string lKey = std::string(lRow.Key) + " = " + std::to_string(lCase.Outside);
            WriteFileBytes(FIni, "[" + std::string(lRow.Section) + "]\r\n" + lRow.Key + "=" +
                                     std::to_string(lCase.Outside) + "\r\n");
            tySettings lRead = ReadAll(FIni, tySettings{});
            EXPECT_EQ(*std::get<std::int32_t*>(lRow.Field(lRead, 0)), lCase.Taken)
                << "read: " << lKey;

            std::remove(FIni.c_str());
            tySettings lStored = Distinct();
            *std::get<std::int32_t*>(lRow.Field(lStored, 0)) =
                static_cast<std::int32_t>(lCase.Outside);
            SaveSettings(FIni, lRow.Group, lStored);
            EXPECT_EQ(TIniFile(FIni).ReadString(lRow.Section, lRow.Key, "none"),
                      std::to_string(lCase.Taken))
                << "stored: " << lKey;
        }
    }
    EXPECT_GT(lBounded, 0u) << "no row has a range";
}

// An optional row at its default adds no line to a file that lacks it, and
// once there the line is kept up to date; a row whose 0 means "not from the
// settings" never stores that 0 and leaves the line it finds.
TEST_F(SettingsTable, OptionalRowsAreStoredOnlyOnceNamed)
{
    for (std::size_t i = 0; i < SettingRows().size(); ++i) {
        const tySettingRow& lRow = SettingRows()[i];
        for (const bool lZero : {false, true}) {
            if (lZero ? !lRow.ZeroNotStored : lRow.Presence != TSettingPresence::spOptional)
                continue;
            const std::string lCase = std::string(lRow.Key) + (lZero ? " at 0" : " at its default");
            tySettings lUnnamed = Distinct();
            if (lZero)
                *std::get<std::int32_t*>(lRow.Field(lUnnamed, 0)) = 0;
            else
                SetDefault(lRow, 0, lUnnamed);

            std::remove(FIni.c_str());
            SaveSettings(FIni, lRow.Group, lUnnamed);
            EXPECT_FALSE(TIniFile(FIni).ValueExists(lRow.Section, lRow.Key)) << lCase;

            const tySettings lNamed = Distinct();
            SaveSettings(FIni, lRow.Group, lNamed);
            SaveSettings(FIni, lRow.Group, lUnnamed);
            const tySettings lRead = ReadAll(FIni, tySettings{});
            EXPECT_EQ(ValueOf(lRow, 0, lRead), ValueOf(lRow, 0, lZero ? lNamed : lUnnamed))
                << lCase << ", stored over a line of its own";
        }
    }
}
