// Colours and short priority codes kept in the configuration file.
#include <gtest/gtest.h>

#include "config/inifile.h"
#include "followup/colors.h"
#include "support/tempdir.h"

namespace {

// Each test gets its own fixture object and so its own temporary folder; nothing written by one
// test reaches another. Checks look at the file both as raw bytes and through TIniFile, because
// some rules concern the exact text and others the stored value.
class ColorSettingsTest : public testing::Test {
protected:
    std::string Ini() const { return FTemp.File("pelVarnelITSM_Tickets.ini"); }
    std::string Content() const { return ReadFileBytes(Ini()); }
    std::string Read(const std::string& pSection, const std::string& pKey) const
    {
        // The default "<missing>" separates an absent key from one stored with an empty value,
        // which reads as "". A new TIniFile is built per call, so no reader object is carried over
        // from before a change.
        return TIniFile(Ini()).ReadString(pSection, pKey, "<missing>");
    }
    bool HasLine(const std::string& pLine) const
    {
        // The leading line break lets the first line of the file match like any other. Requiring a
        // break on both sides means a whole line must match, with either LF or CRLF endings.
        const std::string lContent = "\n" + Content();
        return lContent.find("\n" + pLine + "\n") != std::string::npos ||
               lContent.find("\n" + pLine + "\r\n") != std::string::npos;
    }

    TTempDir FTemp;
};

TEST_F(ColorSettingsTest, FirstLookupWritesTheDefaultBack)
{
    struct tyCase {
        const char* Type;
        const char* Value;
        TColor Expected;
        const char* Line;
    };
    // The stored number is the decimal TColor, not the HTML digits: 64B5F6 swaps to 0xF6B564,
    // which is 16168292. Even a plain white fallback is written, so unknown values become visible
    // and editable in the file.
    const std::vector<tyCase> lCases = {
        {"Status", "In progress", 14330015, "In progress=14330015"},
        {"Status", "On hold", 16777215, "On hold=16777215"},
        {"Priority", "P1", 1987060, "P1=1987060"},
        {"Priority", "P5", HtmlToColor("64B5F6"), "P5=16168292"},
        {"Other", "x", clWhite, "x=16777215"}, // whatever the type
    };
    for (const auto& lCase : lCases) {
        EXPECT_EQ(GetSavedColor(Ini(), lCase.Type, lCase.Value), lCase.Expected) << lCase.Value;
        EXPECT_TRUE(HasLine(lCase.Line)) << lCase.Line << "\n" << Content();
        EXPECT_TRUE(HasLine(std::string("[") + lCase.Type + "]")) << Content();
    }
}

TEST_F(ColorSettingsTest, StoredValuesAreReadAndNotRewritten)
{
    // The values cover decimal, both hexadecimal prefixes, a negative number and a word. An
    // existing entry wins over the built-in table even when unreadable: "red" gives white, not the
    // table's #EF9A9A for "Canceled", and is left in place.
    WriteFileBytes(Ini(), "[Status]\n"
                          "New=255\n"
                          "Waiting=$1E51F4\n"
                          "To do=0x1E51F4\n"
                          "Canceled=red\n"
                          "Solved=-1\n"
                          "[priority]\n"
                          "p2=65280\n");
    struct tyCase {
        const char* Type;
        const char* Value;
        TColor Expected;
    };
    const std::vector<tyCase> lCases = {
        {"Status", "New", 255},
        {"Status", "Waiting", 0x1E51F4},
        {"Status", "To do", 0x1E51F4},
        {"Status", "Canceled", clWhite}, // not a number
        {"Status", "Solved", -1},
        {"Priority", "P2", 65280}, // section and key names ignore letter case
    };
    const std::string lBefore = Content();
    for (const auto& lCase : lCases)
        EXPECT_EQ(GetSavedColor(Ini(), lCase.Type, lCase.Value), lCase.Expected) << lCase.Value;
    EXPECT_EQ(Content(), lBefore);
}

TEST_F(ColorSettingsTest, AnEmptyCodeIsNeverStored)
{
    EXPECT_EQ(GetSavedColor(Ini(), "Priority", ""), clWhite);
    EXPECT_EQ(Read("Priority", ""), "<missing>");
    // Searching the raw text covers every section and does not depend on how TIniFile treats an
    // empty key.
    EXPECT_EQ(Content().find('='), std::string::npos) << Content();
}

TEST_F(ColorSettingsTest, ChangesMadeByAnotherProgramAreSeen)
{
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "New"), HtmlToColor("E57373"));
    WriteFileBytes(Ini(), "[Status]\nNew=12345678\n");
    // The first lookup stored the default, then the file was replaced. Returning 12345678 requires
    // reading the file again at each lookup instead of remembering the earlier colour.
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "New"), 12345678);
}

TEST_F(ColorSettingsTest, PriorityTextSteps)
{
    WriteFileBytes(Ini(), "[PriorityLong]\n"
                          "Stored two=  R3  \n"
                          "Stored three [P1]=P33\n"
                          "Stored one - P4=X\n");
    struct tyCase {
        const char* LongText;
        const char* Code;
        const char* Written; // value under the long text afterwards; nullptr: nothing written
    };
    // A stored code is used only if it has two characters once trimmed; otherwise the long text
    // decides. Text between brackets is taken trimmed and keeps its letter case, while a
    // recognised two-letter ending is changed to upper case. "Stored two" contains no code itself,
    // so R3 can only come from the file.
    const std::vector<tyCase> lCases = {
        {"Critical [ P1 ]", "P1", "P1"},
        {"High - p2", "P2", "P2"},
        {"Medium", "", nullptr},
        {"Low - P5", "", nullptr}, // P5 is no recognised ending
        {"Urgent [P5]", "P5", "P5"},
        {"Odd [ long code ]", "long code", "long code"}, // any length between brackets
        {"Empty []", "", ""},                            // written although empty
        {"Reversed ] NC [", "", nullptr},                // "]" before "[", and " [" is no code
        {"Trailing blanks nc   ", "NC", "NC"},
        {"o4", "O4", "O4"},
        {"x", "", nullptr},
        {"Stored two", "R3", "R3"},        // the stored two-character code wins
        {"Stored three [P1]", "P1", "P1"}, // three characters: derived again
        {"Stored one - P4", "P4", "P4"},   // one character: derived again
    };
    for (const auto& lCase : lCases) {
        EXPECT_EQ(GetPriorityText(Ini(), lCase.LongText), lCase.Code) << lCase.LongText;
        // A nullptr expects the key to be absent, while "" expects it to be present and empty.
        // That is the difference between "Medium", where no code is found, and "Empty []", where
        // the brackets yield an empty one.
        EXPECT_EQ(Read("PriorityLong", lCase.LongText), lCase.Written ? lCase.Written : "<missing>")
            << lCase.LongText;
    }
}

TEST_F(ColorSettingsTest, DerivedCodesOfUnknownTextsDoNotTouchTheFile)
{
    WriteFileBytes(Ini(), "; kept comment\n[Other]\nKey=1\n");
    const std::string lBefore = Content();
    EXPECT_EQ(GetPriorityText(Ini(), "Medium"), "");
    EXPECT_EQ(GetPriorityText(Ini(), ""), "");
    // The comparison is byte for byte, so even a rewrite that loses the comment line or changes
    // the layout fails.
    EXPECT_EQ(Content(), lBefore);
}

TEST_F(ColorSettingsTest, SaveStatusAndPrioritiesReplaceTheirSections)
{
    WriteFileBytes(Ini(), "[VarnelITSM]\nInstance=itsm.example\n"
                          "[Status]\nOld status=1\n"
                          "[Priority]\nP9=2\n"
                          "[PriorityLong]\nOld long=P9\n");
    // The old entries differ from the new ones, so a save that merged instead of replacing would
    // leave "Old status", "P9" or "Old long" behind. The [VarnelITSM] section belongs to neither
    // save and must survive both.
    tyRestObjects lStatus(2);
    lStatus[0]._reference = "New";
    lStatus[0].BgColor = 255;
    lStatus[1]._reference = "Waiting";
    lStatus[1].BgColor = 65280;
    SaveStatus(Ini(), lStatus);

    tyRestObjects lPriorities(3);
    lPriorities[0]._reference = "Incident - Critical [P1]";
    lPriorities[0].Text = "P1";
    lPriorities[0].BgColor = 100;
    lPriorities[1]._reference = "Request - Critical [P1]";
    lPriorities[1].Text = "P1";
    lPriorities[1].BgColor = 200; // the last entry of a code decides its colour
    // A priority without a code keeps its long text with an empty value, but gets no colour entry,
    // since the colour is stored under the code.
    lPriorities[2]._reference = "Incident - Low";
    lPriorities[2].Text = "";
    lPriorities[2].BgColor = 300;
    SavePriorities(Ini(), lPriorities);

    const TIniFile lIni(Ini());
    EXPECT_EQ(lIni.ReadSectionKeys("Status"), (std::vector<std::string>{"New", "Waiting"}));
    EXPECT_EQ(lIni.ReadInteger("Status", "New", 0), 255);
    EXPECT_EQ(lIni.ReadInteger("Status", "Waiting", 0), 65280);
    EXPECT_EQ(lIni.ReadSectionKeys("PriorityLong"),
              (std::vector<std::string>{"Incident - Critical [P1]", "Request - Critical [P1]",
                                        "Incident - Low"}));
    EXPECT_EQ(lIni.ReadString("PriorityLong", "Incident - Low", "<missing>"), "");
    EXPECT_EQ(lIni.ReadSectionKeys("Priority"), (std::vector<std::string>{"P1"}));
    EXPECT_EQ(lIni.ReadInteger("Priority", "P1", 0), 200);
    EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", ""), "itsm.example");

    // The colours saved are the ones looked up afterwards.
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "Waiting"), 65280);
    // This lookup finds nothing and writes the default back under "Old status", so it has to come
    // after the check of the section's keys.
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "Old status"), DefaultColor("Status", "Old status"));
    EXPECT_EQ(GetPriorityText(Ini(), "Request - Critical [P1]"), "P1");
}

TEST_F(ColorSettingsTest, UnwritableFileRaises)
{
    // The parent folders do not exist. The lookup fails because it must store the default it has
    // just chosen, and the save fails even with an empty list, so neither error passes silently.
    const std::string lMissing = FTemp.File("no/such/folder/x.ini");
    EXPECT_THROW(GetSavedColor(lMissing, "Status", "New"), TIniWriteError);
    EXPECT_THROW(SaveStatus(lMissing, {}), TIniWriteError);
}

} // namespace
