// The bound on requests under way at once, and the ceilings of tickets and
// operators read by one command, as the settings file holds them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/configsettings.h"
#include "config/inifile.h"
#include "support/tempdir.h"

namespace {

// Read in binary and whole, so that the test can look for a key's name in the raw text and does
// not depend on TIniFile alone.
std::string FileText(const std::string& pPath)
{
    std::ifstream lIn(pPath, std::ios::binary);
    std::ostringstream lText;
    lText << lIn.rdbuf();
    return lText.str();
}

// Values are held within 1 to 32 on reading and on saving, and text that is no number counts as
// the default 6. The default is written only when the file already names the key: "many" is
// replaced by 6, while an absent key stays absent.
TEST(MaxParallelSetting, ReadClampedAndWrittenOnlyWhenNamedOrNotTheDefault)
{
    const struct {
        const char* Name;
        const char* Line;    // the key's line in the file, "" when absent
        int Read;            // what the program holds
        // 0 marks a value that did not come from the settings: saving it leaves the file as it
        // was, so a named 4 stays 4 and an absent key is not added.
        int SetTo;           // then set to this and saved
        const char* Written; // the value in the file afterwards, "" when absent
    } cCases[] = {
        {"absent", "", 6, 6, ""},
        {"absent, then changed", "", 6, 3, "3"},
        {"the default named", "MaxParallelRequests=6\n", 6, 6, "6"},
        {"one after the other", "MaxParallelRequests=1\n", 1, 1, "1"},
        {"back to the default", "MaxParallelRequests=4\n", 4, 6, "6"},
        {"zero", "MaxParallelRequests=0\n", 1, 1, "1"},
        {"negative", "MaxParallelRequests=-3\n", 1, 1, "1"},
        {"too many", "MaxParallelRequests=500\n", 32, 32, "32"},
        {"not a number", "MaxParallelRequests=many\n", 6, 6, "6"},
        {"too many set by the program", "", 6, 99, "32"},
        {"not from the settings", "", 6, 0, ""},
        {"not from the settings, key named", "MaxParallelRequests=4\n", 4, 0, "4"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        const TTempDir lDir;
        const std::string lIni = lDir.File("settings.ini");
        {
            // The block closes the stream, so the whole file is on disk before it is read.
            std::ofstream lOut(lIni, std::ios::binary);
            lOut << "[VarnelITSM]\nInstance=desk\n" << lCase.Line;
        }
        tyVarnelITSM lICI;
        ReadConfigITSM(lIni, lICI);
        EXPECT_EQ(lICI.MaxParallelRequests, lCase.Read);
        lICI.MaxParallelRequests = lCase.SetTo;
        SaveConfigITSM(lIni, lICI);
        const TIniFile lSaved(lIni);
        // An empty Written means that the key must be absent, which is checked through the reader
        // and in the raw text.
        if (*lCase.Written) {
            EXPECT_EQ(lSaved.ReadString("VarnelITSM", "MaxParallelRequests", ""), lCase.Written);
        } else {
            EXPECT_FALSE(lSaved.ValueExists("VarnelITSM", "MaxParallelRequests"));
            EXPECT_EQ(FileText(lIni).find("MaxParallel"), std::string::npos);
        }
        // Saving must keep the other keys of the section.
        EXPECT_EQ(lSaved.ReadString("VarnelITSM", "Instance", ""), "desk");
    }
}

// Both ceilings have a lower limit of 1, and 300000 passes unchanged, above the default of 200000.
// As with the bound, a default is written only over a key that is already there.
TEST(ReadCeilingSettings, ReadWithGenerousDefaultsAndWrittenOnlyWhenNamedOrChanged)
{
    const struct {
        const char* Name;
        const char* Lines; // the keys' lines in the file
        int Tickets;       // what the program holds
        int Operators;
        int SetTickets;             // then set to this and saved
        const char* WrittenTickets; // "" when absent
        const char* WrittenOperators;
    } cCases[] = {
        {"absent", "", 200000, 20000, 200000, "", ""},
        {"absent, then changed", "", 200000, 20000, 5000, "5000", ""},
        {"named", "MaxTickets=300000\nMaxOperators=700\n", 300000, 700, 300000, "300000", "700"},
        {"zero and negative", "MaxTickets=0\nMaxOperators=-5\n", 1, 1, 1, "1", "1"},
        {"not a number", "MaxTickets=lots\n", 200000, 20000, 200000, "200000", ""},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        const TTempDir lDir;
        const std::string lIni = lDir.File("settings.ini");
        {
            std::ofstream lOut(lIni, std::ios::binary);
            lOut << "[VarnelITSM]\nInstance=desk\n" << lCase.Lines;
        }
        tyVarnelITSM lICI;
        ReadConfigITSM(lIni, lICI);
        EXPECT_EQ(lICI.MaxTickets, lCase.Tickets);
        EXPECT_EQ(lICI.MaxOperators, lCase.Operators);
        // Only the ticket ceiling is changed. The operator ceiling is saved as it was read, so -5
        // in the file becomes 1 and an absent key stays absent.
        lICI.MaxTickets = lCase.SetTickets;
        SaveConfigITSM(lIni, lICI);
        const TIniFile lSaved(lIni);
        // The two keys are checked separately, since one may be written while the other is not:
        // after a change to 5000 only MaxTickets appears.
        for (const auto& [lKey, lWritten] : {std::pair{"MaxTickets", lCase.WrittenTickets},
                                             std::pair{"MaxOperators", lCase.WrittenOperators}}) {
            SCOPED_TRACE(lKey);
            if (*lWritten) {
                EXPECT_EQ(lSaved.ReadString("VarnelITSM", lKey, ""), lWritten);
            } else {
                EXPECT_FALSE(lSaved.ValueExists("VarnelITSM", lKey));
            }
        }
    }
}

} // namespace
