// Colours and short priority codes kept in the configuration file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "common/trace.h"
#include "config/inifile.h"
#include "followup/colors.h"
#include "followup/statuspriorities.h"
#include "support/filereplacements.h"
#include "support/tempdir.h"

namespace {

// Checks how colours and priority codes are looked up in, added to and saved into an ini file in a
// temporary folder. A typical test seeds the file as raw bytes, runs lookups or a save, then
// compares the returned values, the file and the trace lines. Lookups go through free functions,
// which have written by the time they return, or through a TColorSettings object, whose additions
// need Commit. Reparsed and TFileReplacements then show what a restart would find and how often
// the file was replaced. Trace lines outlast a run, so a count over one run needs SendDebugClear
// before it.
class ColorSettingsTest : public testing::Test {
protected:
    std::string Ini() const { return FTemp.File("pelVarnelITSM_Tickets.ini"); }
    std::string Content() const { return ReadFileBytes(Ini()); }
    // The fallback "<missing>" tells an absent key from one stored with an empty value, which both
    // matter for priority texts.
    std::string Read(const std::string& pSection, const std::string& pKey) const
    {
        return TIniFile(Ini()).ReadString(pSection, pKey, "<missing>");
    }
    bool HasLine(const std::string& pLine) const
    {
        // The added line break lets the first line of the file match as well. The text must fill a
        // whole line that ends in LF or CRLF, so "P1=1" does not match inside "P1=1987060", and a
        // last line without a line break is not found.
        const std::string lContent = "\n" + Content();
        return lContent.find("\n" + pLine + "\n") != std::string::npos ||
               lContent.find("\n" + pLine + "\r\n") != std::string::npos;
    }

    // The file as a later start reads it: parsed afresh from another path,
    // not answered from what this process wrote.
    std::string Reparsed() const
    {
        // The counter gives each copy a path not used before in this test. It is mutable because
        // the method is const.
        const std::string lCopy = FTemp.File("copy" + std::to_string(++FCopies) + ".ini");
        WriteFileBytes(lCopy, Content());
        return lCopy;
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    static std::size_t TraceLinesWith(const std::string& pText)
    {
        std::size_t lCount = 0;
        for (const auto& lLine : TraceTexts())
            lCount += lLine.find(pText) != std::string::npos ? 1 : 0;
        return lCount;
    }

    TTempDir FTemp;
    mutable int FCopies = 0;
};

// Seed with a section the colour code has no business with. Tests read it back to prove that a
// write kept the rest of the file.
const std::string cInstance = "[VarnelITSM]\nInstance=acme2\nToken=kept\n";

// Distinct names of exactly pChars characters, each character of pFill.
std::vector<std::string> Names(std::size_t pCount, std::size_t pChars, const std::string& pFill)
{
    std::vector<std::string> lNames;
    for (std::size_t i = 0; i < pCount; ++i) {
        // The running number makes the names distinct even when the fill is the same. It is not
        // cut, so pChars must be at least as long as the number and its dash.
        std::string lName = std::to_string(i) + "-";
        // Counts characters, not bytes, which works because the prefix is ASCII. For pChars 256
        // and a 4-byte fill, "0-" is followed by 254 fills: 256 characters in 1018 bytes.
        for (std::size_t lChars = lName.size(); lChars < pChars; ++lChars)
            lName += pFill;
        lNames.push_back(std::move(lName));
    }
    return lNames;
}

TEST_F(ColorSettingsTest, FirstLookupWritesTheDefaultBack)
{
    struct tyCase {
        const char* Type;
        const char* Value;
        TColor Expected;
        const char* Line;
    };
    // A colour number holds blue in the high byte and red in the low one, the reverse of HTML
    // order. 64B5F6 becomes $F6B564, which is 16168292 in the file.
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
        // The section has to be created too, since the file starts without it.
        EXPECT_TRUE(HasLine(std::string("[") + lCase.Type + "]")) << Content();
    }
}

TEST_F(ColorSettingsTest, StoredValuesAreReadAndNotRewritten)
{
    // Covers the number forms a person may type: decimal, hexadecimal after "$" or "0x", and
    // negative. "red" is no number, so its lookup gives white, yet the text stays in the file
    // instead of being replaced by a default.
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
    // Comparing the whole text catches a rewrite that would alter spelling, for example $1E51F4
    // turned into 1987060 or "p2" into "P2".
    const std::string lBefore = Content();
    for (const auto& lCase : lCases)
        EXPECT_EQ(GetSavedColor(Ini(), lCase.Type, lCase.Value), lCase.Expected) << lCase.Value;
    EXPECT_EQ(Content(), lBefore);
}

TEST_F(ColorSettingsTest, AnEmptyCodeIsNeverStored)
{
    EXPECT_EQ(GetSavedColor(Ini(), "Priority", ""), clWhite);
    EXPECT_EQ(Read("Priority", ""), "<missing>");
    // Looks at the raw text as well, because a line such as "=16777215" has no key name and might
    // not show up through the reader.
    EXPECT_EQ(Content().find('='), std::string::npos) << Content();
}

TEST_F(ColorSettingsTest, ChangesMadeByAnotherProgramAreSeen)
{
    // This lookup stores the default, so an answer remembered from it would be wrong after the
    // next line. The free function has to look at the file again on its next call, unlike a
    // TColorSettings object, which remembers within one command.
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "New"), HtmlToColor("E57373"));
    WriteFileBytes(Ini(), "[Status]\nNew=12345678\n");
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "New"), 12345678);
}

TEST_F(ColorSettingsTest, PriorityTextSteps)
{
    // Stored values are trimmed before their length is judged: "  R3  " counts as two characters
    // and is used. "P33" and "X" have other lengths, so the code is derived from the long text and
    // replaces them.
    WriteFileBytes(Ini(), "[PriorityLong]\n"
                          "Stored two=  R3  \n"
                          "Stored three [P1]=P33\n"
                          "Stored one - P4=X\n");
    struct tyCase {
        const char* LongText;
        const char* Code;
        const char* Written; // value under the long text afterwards; nullptr: nothing written
    };
    // Text between brackets is taken trimmed and in its own letter case, whatever it says, while a
    // bare ending must be a known code and comes back in capitals. That is why "[P5]" gives P5 but
    // "- P5" gives nothing. When no code is found, no key is written, but empty brackets count as
    // a find and store an empty value.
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
        // Read after each lookup, so the check covers what the lookup stored and not merely what
        // it returned.
        EXPECT_EQ(Read("PriorityLong", lCase.LongText), lCase.Written ? lCase.Written : "<missing>")
            << lCase.LongText;
    }
}

TEST_F(ColorSettingsTest, DerivedCodesOfUnknownTextsDoNotTouchTheFile)
{
    WriteFileBytes(Ini(), "; kept comment\n[Other]\nKey=1\n");
    // The seed has a comment line and a foreign section, so a lookup that added a section or
    // dropped the comment would change this text.
    const std::string lBefore = Content();
    EXPECT_EQ(GetPriorityText(Ini(), "Medium"), "");
    EXPECT_EQ(GetPriorityText(Ini(), ""), "");
    EXPECT_EQ(Content(), lBefore);
}

TEST_F(ColorSettingsTest, SaveStatusAndPrioritiesReplaceTheirSections)
{
    WriteFileBytes(Ini(), "[VarnelITSM]\nInstance=itsm.example\n"
                          "[Status]\nOld status=1\n"
                          "[Priority]\nP9=2\n"
                          "[PriorityLong]\nOld long=P9\n");
    // Starts from sections that hold other names. After the saves those names must be gone, so a
    // save clears its section before writing and does not merge.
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
    lPriorities[2]._reference = "Incident - Low";
    // An entry without a code is still listed under its long text, with an empty value. It gives
    // no key in the Priority section, so its colour 300 is stored nowhere.
    lPriorities[2].Text = "";
    lPriorities[2].BgColor = 300;
    // Writes two sections from one list: long text to code, and code to colour. Both entries with
    // P1 share one colour key, written first as 100 and then as 200.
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
    // The old name is unknown again, so it gets its default. This lookup also adds it back to the
    // file, which is why the key lists are checked before it.
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "Old status"), DefaultColor("Status", "Old status"));
    EXPECT_EQ(GetPriorityText(Ini(), "Request - Critical [P1]"), "P1");
}

TEST_F(ColorSettingsTest, UnwritableFileRaises)
{
    const std::string lMissing = FTemp.File("no/such/folder/x.ini");
    // A lookup can fail on writing because it stores the default of an unknown name. The error
    // reaches the caller instead of the colour being returned unsaved.
    EXPECT_THROW(GetSavedColor(lMissing, "Status", "New"), TIniWriteError);
    // Even an empty list needs a write, since saving it means emptying the section.
    EXPECT_THROW(SaveStatus(lMissing, {}), TIniWriteError);
}

// Every path that meets names from the service: one replacement of the file
// for the whole command, whatever the number of names, and every name listed.
TEST_F(ColorSettingsTest, NewNamesOfOneCommandAreWrittenOnce)
{
    // Both the number of names and their length sit exactly on the limits, so a limit that is off
    // by one would drop names here.
    const std::vector<std::string> lNames = Names(cMaxColorNames, cMaxColorNameChars, "n");
    std::vector<std::string> lLongTexts;
    // " [P1]" adds 5 characters, so 251 are generated to reach 256 in total. Without the
    // subtraction these texts would be refused as too long.
    for (const auto& lName : Names(cMaxColorNames, cMaxColorNameChars - 5, "l"))
        lLongTexts.push_back(lName + " [P1]");
    struct tyPath {
        const char* Name;
        const char* Section;
        std::function<void()> Run;
        // Holds a reference, so the name lists must outlive this table.
        const std::vector<std::string>& Keys;
    };
    const std::vector<tyPath> lPaths = {
        {"report lookups", "Status",
         [&] {
             // One object stands for one command: it collects the new names and writes them
             // together on Commit. The list functions below need no such call from their caller.
             TColorSettings lColors(Ini());
             for (const auto& lName : lNames)
                 EXPECT_EQ(lColors.GetSavedColor("Status", lName), clWhite);
             // Seen again in the same command: answered from memory.
             EXPECT_EQ(lColors.GetSavedColor("Status", lNames.front()), clWhite);
             lColors.Commit();
         },
         lNames},
        {"status list", "Status", [&] { StatusDisplayList(lNames, Ini()); }, lNames},
        {"priority list", "PriorityLong",
         [&] {
             const tyRestObjects lList = PrioritiesDisplayList(lLongTexts, Ini());
             EXPECT_EQ(lList.back().Text, "P1");
             EXPECT_EQ(lList.back().BgColor, HtmlToColor("F4511E"));
         },
         lLongTexts},
        {"dialog save", "Status",
         [&] {
             tyRestObjects lStatus(lNames.size());
             for (std::size_t i = 0; i < lNames.size(); ++i)
                 lStatus[i]._reference = lNames[i];
             SaveStatus(Ini(), lStatus);
         },
         lNames},
    };
    for (const auto& lPath : lPaths) {
        SCOPED_TRACE(lPath.Name);
        WriteFileBytes(Ini(), cInstance);
        // Created after the seed is written, so that the count covers what Run does.
        TFileReplacements lReplacements(Ini());
        const auto lStart = std::chrono::steady_clock::now();
        lPath.Run();
        // A loose ceiling, not a benchmark: it fails when the cost per name gets out of hand.
        EXPECT_LT(std::chrono::steady_clock::now() - lStart, std::chrono::seconds(20));
        EXPECT_EQ(lReplacements.Count(), 1);
        const TIniFile lIni(Reparsed());
        // Compares the order too: names are kept in the order in which they were met.
        EXPECT_EQ(lIni.ReadSectionKeys(lPath.Section), lPath.Keys);
        EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", ""), "acme2");
    }

    // A command that meets only known names writes nothing.
    TFileReplacements lReplacements(Ini());
    // Relies on the last path above, the dialog save, having left all of lNames in the Status
    // section. If another path came last, these names could be new and the count would not be 0.
    StatusDisplayList(lNames, Ini());
    EXPECT_EQ(lReplacements.Count(), 0);
}

// Names that would let the file grow without bound take the default colour
// and are never written; one trace line tells each reason with its count.
TEST_F(ColorSettingsTest, NamesBeyondTheLimitsAreNotStored)
{
    // Exactly 256 one-byte characters. With lWide, which has as many characters in 1018 bytes, it
    // shows that the limit counts characters and not bytes.
    const std::string lAtLimit(cMaxColorNameChars, 'a');
    const std::string lWide = Names(1, cMaxColorNameChars, "\xF0\x9F\x98\x80").front();
    // Stored names come last; the long text of each ("name [P2]") is over the limit.
    const std::vector<std::string> lNames = {
        std::string(17 * 1024 * 1024, 'h'),
        std::string(300, 'x'),
        lAtLimit + "b",
        "New" + std::string(cMaxColorNameChars, ' '),
        Names(1, cMaxColorNameChars + 1, "\xC3\xA9").front(), // 257 characters of 2 bytes
        "bad \xC3( byte",
        "lone \xED\xA0\x80 surrogate",
        "cut \xF0\x9F",
        lAtLimit,
        lWide, // 256 characters of 4 bytes
    };
    // "New" followed by 256 blanks is not among them: its length is judged as received, not after
    // trimming, and it gets white instead of the default colour of "New".
    const std::vector<std::string> lStored = {lAtLimit, lWide};
    // 5 statuses and 7 long texts too long, 3 of each not UTF-8.
    struct tyPath {
        const char* Name;
        std::function<void()> Run;
        // Expected trace lines, not names. One command reports 12 names in a single line, separate
        // lookups give 12 lines of their own, and the two saves of the dialog give one line each.
        std::size_t TooLongLines;
        std::size_t NotTextLines;
    };
    const std::vector<tyPath> lPaths = {
        {"lookups of one command",
         [&] {
             TColorSettings lColors(Ini());
             for (const auto& lName : lNames) {
                 EXPECT_EQ(lColors.GetSavedColor("Status", lName), clWhite);
                 // A refused text still yields its code, even the one of 17 MB, because the limit
                 // concerns storing and not deriving.
                 EXPECT_EQ(lColors.GetPriorityText(lName + " [P2]"), "P2");
             }
             lColors.Commit();
             EXPECT_EQ(TraceLinesWith("Colours: 12 name(s) longer than 256 characters"), 1u);
             EXPECT_EQ(TraceLinesWith("Colours: 6 name(s) not UTF-8 text"), 1u);
         },
         1, 1},
        {"one lookup at a time",
         [&] {
             for (const auto& lName : lNames) {
                 EXPECT_EQ(GetSavedColor(Ini(), "Status", lName), clWhite);
                 EXPECT_EQ(GetPriorityText(Ini(), lName + " [P2]"), "P2");
             }
         },
         12, 6},
        {"dialog save",
         [&] {
             tyRestObjects lList(lNames.size());
             for (std::size_t i = 0; i < lNames.size(); ++i) {
                 lList[i]._reference = lNames[i];
                 lList[i].Text = "P2";
                 lList[i].BgColor = clWhite;
             }
             // Must come before the loop that appends " [P2]", since both saves use the same list
             // and the statuses are expected under their plain names.
             SaveStatus(Ini(), lList);
             for (auto& lEntry : lList)
                 lEntry._reference += " [P2]";
             SavePriorities(Ini(), lList);
         },
         2, 2},
    };
    for (const auto& lPath : lPaths) {
        SCOPED_TRACE(lPath.Name);
        WriteFileBytes(Ini(), cInstance);
        // Drops the lines of the path before, which would otherwise be added to the counts below.
        SendDebugClear();
        const auto lStart = std::chrono::steady_clock::now();
        lPath.Run();
        EXPECT_LT(std::chrono::steady_clock::now() - lStart, std::chrono::seconds(20));
        EXPECT_LT(Content().size(), 64u * 1024) << "no refused name reached the file";
        const TIniFile lIni(Reparsed());
        EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", ""), "acme2");
        EXPECT_EQ(lIni.ReadString("VarnelITSM", "Token", ""), "kept");
        EXPECT_EQ(lIni.ReadSectionKeys("Status"), lStored);
        // The fallback is 0, so white can only come from a stored value.
        EXPECT_EQ(lIni.ReadInteger("Status", lWide, 0), clWhite);
        EXPECT_TRUE(lIni.ReadSectionKeys("PriorityLong").empty());
        EXPECT_EQ(TraceLinesWith("longer than 256 characters"), lPath.TooLongLines);
        EXPECT_EQ(TraceLinesWith("not UTF-8 text"), lPath.NotTextLines);
    }
}

// A section full of names takes no new one, from any path; names already
// there keep being updated, and the other sections are not held back.
TEST_F(ColorSettingsTest, ASectionKeepsAtMostItsNumberOfNames)
{
    // Leaves room for two names. "new 1" and "new 2" take it, "NEW 1" finds the key of "new 1",
    // and "new 3" and "new 4" are refused, which gives the count of 2 in the trace.
    const std::vector<std::string> lOld = Names(cMaxColorNames - 2, 10, "s");
    std::string lFile = cInstance + "[Status]\n";
    for (const auto& lName : lOld)
        lFile += lName + "=1\n";
    const std::vector<std::string> lNew = {"new 1", "NEW 1", "new 2", "new 3", "new 4"};

    WriteFileBytes(Ini(), lFile);
    SendDebugClear();
    {
        TColorSettings lColors(Ini());
        for (const auto& lName : lNew)
            EXPECT_EQ(lColors.GetSavedColor("Status", lName), clWhite);
        // Asked after the section is full: a known name still gets its stored colour, and another
        // section still accepts a new one.
        EXPECT_EQ(lColors.GetSavedColor("Status", lOld.back()), 1);
        EXPECT_EQ(lColors.GetSavedColor("Priority", "P1"), HtmlToColor("F4511E"));
        lColors.Commit();
    }
    TIniFile lIni(Reparsed());
    std::vector<std::string> lKeys = lIni.ReadSectionKeys("Status");
    // Must stop the test on failure, because the next check steps back two places from the end of
    // the list.
    ASSERT_EQ(lKeys.size(), cMaxColorNames);
    // "NEW 1" is "new 1" in another letter case: no name of its own.
    EXPECT_EQ(std::vector<std::string>(lKeys.end() - 2, lKeys.end()),
              (std::vector<std::string>{"new 1", "new 2"}));
    EXPECT_EQ(lIni.ReadInteger("Priority", "P1", 0), HtmlToColor("F4511E"));
    EXPECT_EQ(TraceLinesWith("Colours: 2 name(s) beyond the 1000 names a section keeps"), 1u);

    // The dialog's save replaces the section: the first names of its list fit.
    const std::vector<std::string> lListed = Names(cMaxColorNames + 200, 8, "d");
    tyRestObjects lStatus(lListed.size());
    for (std::size_t i = 0; i < lListed.size(); ++i) {
        lStatus[i]._reference = lListed[i];
        lStatus[i].BgColor = static_cast<TColor>(i);
    }
    SendDebugClear();
    SaveStatus(Ini(), lStatus);
    lKeys = TIniFile(Reparsed()).ReadSectionKeys("Status");
    EXPECT_EQ(lKeys, std::vector<std::string>(lListed.begin(), lListed.begin() + cMaxColorNames));
    EXPECT_EQ(TraceLinesWith("Colours: 200 name(s) beyond the 1000 names"), 1u);
    // Index 999 is the last name that fits, and its colour is its index.
    EXPECT_EQ(TIniFile(Ini()).ReadInteger("Status", lListed[999], -1), 999);
}

// Names holding what the file format cannot hold as it is are stored escaped
// and read back as they came, by lookups and by the dialog's save alike.
TEST_F(ColorSettingsTest, HostileNamesReadBackAfterARestart)
{
    using namespace std::string_literals;
    // The name with a zero byte needs the s suffix, since a plain literal would end at that byte.
    const std::vector<std::string> lNames = {
        "line\nbreak",
        "carriage\rreturn",
        "crlf\r\nend",
        "key=value",
        "[Filters]",
        "[VarnelITSM]",
        "nul\0inside"s,
        " leading blank",
        "trailing blank ",
        "\ttab\t",
        ";comment",
        "#hash",
        "%0A escape-like",
        "%3D and %",
        "Caf\xC3\xA9 \xE2\x9C\x93",
        "a]b",
        "\"quoted\"",
        "'single quoted'",
        "x\x7F\x01y",
    };
    tyRestObjects lStatus(lNames.size());
    for (std::size_t i = 0; i < lNames.size(); ++i) {
        lStatus[i]._reference = lNames[i];
        // A colour of its own for each name reveals two names that end up under one key.
        lStatus[i].BgColor = static_cast<TColor>(1000 + i);
    }
    struct tyPath {
        const char* Name;
        std::function<void()> Run;
        bool Saved; // the colours are the list's, else the defaults
    };
    const std::vector<tyPath> lPaths = {
        {"lookups",
         [&] {
             TColorSettings lColors(Ini());
             for (const auto& lName : lNames)
                 lColors.GetSavedColor("Status", lName);
             lColors.Commit();
         },
         false},
        {"dialog save", [&] { SaveStatus(Ini(), lStatus); }, true},
    };
    for (const auto& lPath : lPaths) {
        SCOPED_TRACE(lPath.Name);
        WriteFileBytes(Ini(), cInstance);
        lPath.Run();
        const std::string lRestart = Reparsed();
        const TIniFile lIni(lRestart);
        // A line break or bracket written unescaped would open a section of its own here, and
        // "[VarnelITSM]" or "key=value" could add a key to the existing one.
        EXPECT_EQ(lIni.ReadSections(), (std::vector<std::string>{"VarnelITSM", "Status"}));
        EXPECT_EQ(lIni.ReadSectionKeys("VarnelITSM"),
                  (std::vector<std::string>{"Instance", "Token"}));
        EXPECT_EQ(lIni.ReadSectionKeys("Status"), lNames);
        for (std::size_t i = 0; i < lNames.size(); ++i)
            EXPECT_EQ(GetSavedColor(lRestart, "Status", lNames[i]),
                      lPath.Saved ? static_cast<TColor>(1000 + i) : clWhite)
                << i;
        // Found again: nothing is added a second time.
        EXPECT_EQ(ReadFileBytes(lRestart), Content());
    }
    // Like the empty name, one of blanks and controls only is no key.
    EXPECT_EQ(GetSavedColor(Ini(), "Status", "\0 \t"s), clWhite);
    EXPECT_EQ(TIniFile(Reparsed()).ReadSectionKeys("Status"), lNames);
}

// The worst that the limits let the service store still reads back: every
// section full, every name and code of the longest stored form.
TEST_F(ColorSettingsTest, FullSectionsStayWithinTheReadLimit)
{
    const std::string lWide = "\xF0\x9F\x98\x80"; // 4 bytes, the longest character
    // Ten names more than a section takes, so the limit on their number is at work as well.
    const std::vector<std::string> lNames = Names(cMaxColorNames + 10, cMaxColorNameChars, lWide);
    const std::vector<std::string> lCodes = Names(cMaxColorNames + 10, cMaxColorNameChars, "=");
    tyRestObjects lList(lNames.size());
    for (std::size_t i = 0; i < lNames.size(); ++i) {
        lList[i]._reference = lNames[i];
        lList[i].Text = lNames[i]; // as long as a key can be
        // The smallest 32-bit number is the longest in decimal, 11 characters with its sign. It is
        // written as a subtraction because 2147483648 does not fit an int.
        lList[i].BgColor = -2147483647 - 1;
    }
    WriteFileBytes(Ini(), cInstance);
    SaveStatus(Ini(), lList);
    SavePriorities(Ini(), lList);
    {
        TColorSettings lColors(Ini());
        for (const auto& lCode : lCodes) // "=" is stored as three bytes
            lColors.GetSavedColor("Other", lCode);
        lColors.Commit();
    }
    const std::size_t lSize = Content().size();
    // Guards the test itself: with shorter names the check below would prove little. PriorityLong
    // alone holds two wide names per line, about 2 KB, so its 1000 lines make up some two million
    // bytes.
    EXPECT_GT(lSize, 4u * 1000 * 1000) << "the file is as full as the limits allow";
    EXPECT_LT(lSize, cMaxOwnFileSize / 2);
    const TIniFile lIni(Reparsed());
    // An empty text means that the reader took the file whole, so the key counts below are not
    // those of a partial read.
    EXPECT_EQ(lIni.ReadError(), "");
    EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", ""), "acme2");
    for (const char* lSection : {"Status", "Priority", "PriorityLong", "Other"})
        EXPECT_EQ(lIni.ReadSectionKeys(lSection).size(), cMaxColorNames) << lSection;
    // The thousandth entry is the last one kept; its value is as long as its key and must come
    // back uncut.
    EXPECT_EQ(lIni.ReadString("PriorityLong", lNames[999], ""), lNames[999]);
}

} // namespace
