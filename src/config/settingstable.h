// Every setting of the configuration file, one row each: its section, key,
// stored form, default and range. Reading and storing both go through these
// rows, so a key or a default is stated here and nowhere else.
//
// Reads never fail: a missing or malformed value gives the row's default. A
// store writes its group's rows in table order in one replacement of the file
// (all or, on TIniWriteError or a secret that cannot be scrambled, none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "config/workingtimeforms.h"
#include "records/restrecords.h"

// The settings as the program holds them.
struct tySettings {
    tyVarnelITSM FICI;
    tySMTPserver FSmtp;
    tyRestOrganizations FSelectedOrganizations;
    tyRestTeams FSelectedTeams;
    int FNbMinutes = 0;
    int FNbDays = 0;
    TStringList FStatusToIgnore;
    tyWorkingTime FWorkingTime; // the rules' optional calendar
};

// The rows read and stored together, as the settings dialogs store them.
enum class TSettingGroup { sgITSM, sgSMTP, sgOrgaAndTeams, sgFilters, sgWorkingTime };

// How a value is held in the file.
enum class TSettingForm {
    sfText,
    sfInteger,
    sfBool,     // the file's own boolean form
    sfDateTime, // days since 1899-12-30
    // Scrambled (config/scrambling.h). One that does not unscramble reads as
    // empty with an error in the trace.
    sfSecret,
    // Scrambled; one that does not unscramble reads as empty, silently.
    sfToken,
    sfZeroOrOne, // a boolean stored as the integer 1 (on) or 0 (off)
    sfDays,      // working days, "1,2,3,4,5"
    sfTimeOfDay, // "08:00"
    sfHolidays,  // "2026-12-25,2027-01-01"
    // The number of entries of the list whose rows follow (sfEntry rows);
    // taken between 0 and cMaxSettingEntries.
    sfCount,
};

// When a store writes a row.
enum class TSettingPresence {
    spAlways,
    // Files that never named the key keep not naming it while the value is
    // the default; once there, the key is kept up to date.
    spOptional,
    // Written when not empty; an empty value removes an older line.
    spWhenSet,
};

// The field a row reads into and stores from; entry rows name the field of
// one entry.
using tySettingField = std::variant<bool*, std::int32_t*, double*, std::string*, std::vector<int>*,
                                    std::vector<std::int64_t>*>;

// Counts come from a file that may have been edited by hand; a huge one must
// not make the program build millions of empty entries.
inline constexpr int cMaxSettingEntries = 10000;

struct tySettingRow {
    TSettingGroup Group;
    const char* Section;
    // The key; for an entry of a list, the key's prefix before the entry's
    // number ("id_" gives "id_0", "id_1", ...).
    const char* Key;
    TSettingForm Form;
    // sfBool, sfZeroOrOne: bool; sfInteger, sfCount: std::int32_t; sfDateTime:
    // double; every text form: its text.
    std::variant<bool, std::int32_t, double, std::string> Default;
    TSettingPresence Presence = TSettingPresence::spAlways;
    // Integers: a value read or stored is taken into [Min, Max].
    std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    // Integers: 0 is "not from the settings" and never stored.
    bool ZeroNotStored = false;
    // The row belongs to the list of the sfCount row before it.
    bool Entry = false;
    // sfTimeOfDay: read together with the row before, and must be later than
    // it; when either does not read, both keep their defaults.
    bool AfterPrevious = false;
    // sfCount: a list whose file names no entry reads as this one entry (its
    // first row's text); nullptr: as an empty list.
    const char* NoEntryGives = nullptr;
    // The field of tySettings (of entry pEntry for an entry row).
    tySettingField (*Field)(tySettings& pSettings, std::size_t pEntry) = nullptr;
    // sfCount: the length of the list, and its replacement by so many empty entries.
    std::size_t (*Size)(const tySettings& pSettings) = nullptr;
    void (*Resize)(tySettings& pSettings, std::size_t pCount) = nullptr;
};

// Every row, grouped, in the order a store writes them.
const std::vector<tySettingRow>& SettingRows();

// The key of pRow in the file: entry rows add their entry's number.
std::string SettingKey(const tySettingRow& pRow, std::size_t pEntry);

// Reads the rows of pGroup into pSettings; other fields are left as they are.
void ReadSettings(const std::string& pFichINI, TSettingGroup pGroup, tySettings& pSettings);
// Stores the rows of pGroup. A refused write throws TIniWriteError ("Unable
// to write to <path>") and leaves the previous file; a key file that cannot be
// made for the secrets throws EFileWriteError before anything is written.
void SaveSettings(const std::string& pFichINI, TSettingGroup pGroup, const tySettings& pSettings);
