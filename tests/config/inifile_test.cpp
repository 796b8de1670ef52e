#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "common/regional.h"
#include "common/trace.h"
#include "config/inifile.h"
#include "confighelpers.h"
#include "support/tempdir.h"

namespace {

const std::string cLong2047(2047, 'x');
const std::string cLong5000 = std::string(4999, 'y') + "z";

struct tyReadCase {
    const char* Name;
    std::string File;
    const char* Section;
    const char* Key;
    std::string Default;
    std::string Expected;
};

} // namespace

// Text reads: the value forms a hand-edited or older file may hold.
TEST(IniFile, ReadsTextValuesAsTheProfileFunctionsDo)
{
    const std::vector<tyReadCase> lCases = {
        {"names ignore letter case", "[VarnelITSM]\nInstance=acme2\n", "varnelitsm", "INSTANCE",
         "d", "acme2"},
        {"non-ASCII names ignore letter case", "[Statut]\nRÉSOLU=5\n", "STATUT", "résolu", "d",
         "5"},
        {"blanks around key and value", "[S]\n  k  =   v w   \n", "S", "k", "d", "v w"},
        {"blanks around the section name", "[ S ]\nk=v\n", "S", "k", "d", "v"},
        {"double quotes dropped", "[S]\nk= \"  v  \" \n", "S", "k", "d", "  v  "},
        {"single quotes dropped", "[S]\nk='v'\n", "S", "k", "d", "v"},
        {"only one pair of quotes", "[S]\nk=\"\"v\"\"\n", "S", "k", "d", "\"v\""},
        {"unmatched quote kept", "[S]\nk=\"v\n", "S", "k", "d", "\"v"},
        {"empty value is empty, not the default", "[S]\nk=\n", "S", "k", "d", ""},
        {"value holding '='", "[S]\nk=a=b\n", "S", "k", "d", "a=b"},
        {"missing key gives the default", "[S]\nk=v\n", "S", "other", "d", "d"},
        {"missing section gives the default", "[S]\nk=v\n", "T", "k", "d", "d"},
        {"first of two sections wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "j", "d", "d"},
        {"first of two keys wins", "[S]\nk=1\nK=2\n", "S", "k", "d", "1"},
        {"key before any section is not read", "k=1\n[S]\n", "S", "k", "d", "d"},
        {"comment is not a key", "[S]\n;k=1\n", "S", ";k", "d", "d"},
        {"garbage lines are skipped", "[S]\nnothing here\n[broken\nk=v\n", "S", "k", "d", "v"},
        {"CRLF line ends", "[S]\r\nk=v\r\nj=w\r\n", "S", "k", "d", "v"},
        {"no line end at the end", "[S]\nk=v", "S", "k", "d", "v"},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "d", "v"},
        {"Windows-1252 file", "[S]\nk=Caf\xE9 \x80 \x9C\n", "S", "k", "d", "Café € œ"},
        {"2047 characters", "[S]\nk=" + cLong2047 + "\n", "S", "k", "d", cLong2047},
        {"longer values read whole", "[S]\nk=" + cLong5000 + "\n", "S", "k", "d", cLong5000},
    };
    TTempDir lDir;
    int lIndex = 0;
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        const std::string lPath = lDir.File("read" + std::to_string(lIndex++) + ".ini");
        WriteFileBytes(lPath, lCase.File);
        EXPECT_EQ(TIniFile(lPath).ReadString(lCase.Section, lCase.Key, lCase.Default),
                  lCase.Expected);
    }
}

TEST(IniFile, ReadsIntegersAndBooleansOrTheirDefaults)
{
    struct tyCase {
        const char* Value;
        int Integer;  // with default 7
        bool Boolean; // with default true
    };
    const std::vector<tyCase> lCases = {
        {"10", 10, true},
        {"-7", -7, true},
        {"+3", 3, true},
        {"0", 0, false},
        {"2", 2, true},
        {" 42 ", 42, true},
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"$ff", 255, true},
        {"$FFFFFFFF", -1, true},
        {"-$10", -16, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 7, true},
        {"$100000000", 7, true},
        {"", 7, true},
        {"12abc", 7, true},
        {"1.5", 7, true},
        {"yes", 7, true},
        {"0x", 7, true},
        {"$", 7, true},
        {"--1", 7, true},
        {"\"5\"", 5, true},
    };
    TTempDir lDir;
    std::string lFile = "[S]\n";
    for (size_t i = 0; i < lCases.size(); ++i)
        lFile += "k" + std::to_string(i) + "=" + lCases[i].Value + "\n";
    WriteFileBytes(lDir.File("c.ini"), lFile);
    const TIniFile lIni(lDir.File("c.ini"));
    for (size_t i = 0; i < lCases.size(); ++i) {
        SCOPED_TRACE(std::string("value \"") + lCases[i].Value + "\"");
        EXPECT_EQ(lIni.ReadInteger("S", "k" + std::to_string(i), 7), lCases[i].Integer);
        EXPECT_EQ(lIni.ReadBool("S", "k" + std::to_string(i), true), lCases[i].Boolean);
    }
    EXPECT_FALSE(lIni.ReadBool("S", "missing", false));
}

TEST(IniFile, MissingOrUnreadableFileReadsAsDefaults)
{
    TTempDir lDir;
    std::filesystem::create_directory(lDir.File("adir.ini"));
    WriteFileBytes(lDir.File("plain"), "x");
    for (const std::string& lPath :
         {lDir.File("none.ini"), lDir.File("adir.ini"), lDir.File("plain/below.ini")}) {
        SCOPED_TRACE(lPath);
        const TIniFile lIni(lPath);
        EXPECT_EQ(lIni.ReadString("S", "k", "d"), "d");
        EXPECT_EQ(lIni.ReadInteger("S", "k", 24), 24);
        EXPECT_FALSE(lIni.SectionExists("S"));
        EXPECT_TRUE(lIni.ReadSections().empty());
    }
}

// Writes keep the file's order and its foreign lines; new keys go to the end
// of their section, new sections to the end of the file.
TEST(IniFile, WritesKeepOrderAndForeignLines)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("w.ini");
    WriteFileBytes(lPath, "; kept comment\n[A]\nx=1\ngarbage line\n\n[B]\ny=2\n");
    TIniFile lIni(lPath);
    lIni.WriteString("A", "z", "3");
    lIni.WriteString("a", "X", "9");
    lIni.WriteInteger("C", "w", -4);
    lIni.WriteBool("c", "on", true);
    lIni.WriteBool("C", "off", false);
    lIni.WriteString("C", "v", "a\nb=c\r\n[D]");
    EXPECT_EQ(ReadFileBytes(lPath), "; kept comment\n[A]\nx=9\ngarbage line\nz=3\n\n[B]\ny=2\n"
                                    "[C]\nw=-4\non=1\noff=0\nv=a%0Ab=c%0D%0A[D]\n");
    EXPECT_EQ(lIni.ReadSections(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(lIni.ReadSectionKeys("c"), (std::vector<std::string>{"w", "on", "off", "v"}));
    EXPECT_FALSE(lIni.SectionExists("D"));
    // A value's line breaks read back as written, without adding lines.
    EXPECT_EQ(lIni.ReadString("c", "V", ""), "a\nb=c\r\n[D]");

    lIni.EraseSection("b");
    lIni.DeleteKey("C", "ON");
    lIni.WriteString("B", "y", "back");
    lIni.WriteString("C", "blank", "");
    EXPECT_EQ(ReadFileBytes(lPath), "; kept comment\n[A]\nx=9\ngarbage line\nz=3\n\n"
                                    "[C]\nw=-4\noff=0\nv=a%0Ab=c%0D%0A[D]\nblank=\n[B]\ny=back\n");
    EXPECT_TRUE(lIni.ValueExists("C", "blank"));
    EXPECT_EQ(lIni.ReadString("C", "blank", "d"), "");

    // A blank key name is never stored: nothing could read it back.
    lIni.WriteString("C", "  ", "lost");
    EXPECT_EQ(lIni.ReadSectionKeys("C"), (std::vector<std::string>{"w", "off", "v", "blank"}));
}

TEST(IniFile, RewritesCarriedOverFilesAsUtf8AndKeepsTheirLineEnds)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("old.ini");
    WriteFileBytes(lPath, "[S]\r\nname=Caf\xE9\r\n");
    TIniFile lIni(lPath);
    lIni.WriteString("S", "other", "Noël");
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\r\nname=Café\r\nother=Noël\r\n");
    EXPECT_EQ(TIniFile(lPath).ReadString("s", "NAME", ""), "Café");
}

TEST(IniFile, EachWriteReplacesTheFileAtOnceWithMode0600)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("m.ini");
    WriteFileBytes(lPath, "[S]\nold=1\n");
    ::chmod(lPath.c_str(), 0644);
    // The old version stays whole for whoever still has it open: the file is
    // replaced, never rewritten in place.
    const int lOld = ::open(lPath.c_str(), O_RDONLY);
    ASSERT_GE(lOld, 0);

    TIniFile lIni(lPath);
    lIni.WriteString("S", "a", "1");
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\nold=1\na=1\n"); // on disk before the next write
    lIni.WriteString("S", "b", "2");
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\nold=1\na=1\nb=2\n");

    char lBuffer[64] = {};
    EXPECT_EQ(::pread(lOld, lBuffer, sizeof lBuffer - 1, 0), 10);
    EXPECT_STREQ(lBuffer, "[S]\nold=1\n");
    ::close(lOld);
    struct stat lAfter {};
    ::stat(lPath.c_str(), &lAfter);
    EXPECT_EQ(lAfter.st_mode & 07777, 0600u);
    size_t lEntries = 0;
    for ([[maybe_unused]] const auto& lEntry : std::filesystem::directory_iterator(lDir.Path()))
        ++lEntries;
    EXPECT_EQ(lEntries, 1u) << "no temporary file left behind";
}

TEST(IniFile, RefusedWriteThrowsAndLeavesThePreviousFile)
{
    TTempDir lDir;
    WriteFileBytes(lDir.File("regular"), "not a folder");
    std::filesystem::create_directory(lDir.File("folder.ini"));
    // Paths the file system refuses even to root.
    for (const std::string& lPath : {lDir.File("regular/config.ini"), lDir.File("folder.ini"),
                                     lDir.File("missing/config.ini")}) {
        SCOPED_TRACE(lPath);
        TIniFile lIni(lPath);
        EXPECT_EQ(ExpectWriteError(lPath, [&] { lIni.WriteString("S", "k", "v"); }), 0);
        EXPECT_EQ(ExpectWriteError(lPath,
                                   [&] {
                                       TIniFile::TBatch lBatch(lIni);
                                       lIni.WriteInteger("S", "n", 1);
                                       lBatch.Commit();
                                   }),
                  0);
        EXPECT_FALSE(lIni.Updating());
        EXPECT_EQ(lIni.ReadString("S", "k", "d"), "d");
    }

    // A full disk (file-size limit): the previous version stays, whole.
    const std::string lPath = lDir.File("full.ini");
    const std::string lPrevious = "[S]\nk=old\n";
    WriteFileBytes(lPath, lPrevious);
    EXPECT_EQ(TIniFile(lPath).ReadString("S", "k", ""), "old");
    const std::string lBig(4096, 'b');
    EXPECT_EQ(RunWithFileSizeLimit(1024,
                                   [&] {
                                       TIniFile lIni(lPath);
                                       return ExpectWriteError(
                                           lPath, [&] { lIni.WriteString("S", "k", lBig); });
                                   }),
              0);
    EXPECT_EQ(ReadFileBytes(lPath), lPrevious);
    // A batch is all or nothing: its small keys are not on disk either.
    EXPECT_EQ(RunWithFileSizeLimit(1024,
                                   [&] {
                                       TIniFile lIni(lPath);
                                       return ExpectWriteError(lPath, [&] {
                                           TIniFile::TBatch lBatch(lIni);
                                           lIni.WriteString("S", "first", "1");
                                           lIni.WriteString("S", "k", lBig);
                                           lIni.WriteString("S", "last", "3");
                                           lBatch.Commit();
                                       });
                                   }),
              0);
    EXPECT_EQ(ReadFileBytes(lPath), lPrevious);
    EXPECT_EQ(TIniFile(lPath).ReadString("S", "k", ""), "old");
}

TEST(IniFile, BatchWritesOnceAtCommitAndDropsItsChangesOnAnException)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("b.ini");
    WriteFileBytes(lPath, "[S]\nk=0\n");
    TIniFile lIni(lPath);
    {
        TIniFile::TBatch lBatch(lIni);
        lIni.WriteString("S", "k", "1");
        lIni.EraseSection("T");
        lIni.WriteInteger("T", "n", 5);
        EXPECT_EQ(lIni.ReadInteger("T", "n", 0), 5) << "the batch's reads see its changes";
        EXPECT_EQ(ReadFileBytes(lPath), "[S]\nk=0\n") << "nothing on disk before the commit";
        EXPECT_EQ(TIniFile(lPath).ReadString("S", "k", ""), "0");
        lBatch.Commit();
    }
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\nk=1\n[T]\nn=5\n");

    try {
        TIniFile::TBatch lBatch(lIni);
        lIni.WriteString("S", "k", "2");
        throw std::runtime_error("a step of the batch failed");
    } catch (const std::runtime_error&) { // expected: the batch must leave the file as it was
    }
    EXPECT_FALSE(lIni.Updating());
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\nk=1\n[T]\nn=5\n");
    EXPECT_EQ(lIni.ReadString("S", "k", ""), "1");

    // Nested updates write once, at the outermost end.
    lIni.BeginUpdate();
    lIni.BeginUpdate();
    lIni.WriteString("S", "k", "3");
    lIni.EndUpdate();
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\nk=1\n[T]\nn=5\n");
    lIni.EndUpdate();
    EXPECT_EQ(ReadFileBytes(lPath), "[S]\nk=3\n[T]\nn=5\n");
}

// Reads come from a cache; a change made by someone else must still be seen.
TEST(IniFile, ReadsSeeChangesMadeOutsideTheProgram)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("ext.ini");
    WriteFileBytes(lPath, "[S]\nk=1\n");
    const TIniFile lIni(lPath);
    EXPECT_EQ(lIni.ReadInteger("S", "k", 0), 1);

    // Same size, same inode: only the modification time tells.
    WriteFileBytes(lPath, "[S]\nk=2\n");
    struct timespec lTimes[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    ::utimensat(AT_FDCWD, lPath.c_str(), lTimes, 0);
    EXPECT_EQ(lIni.ReadInteger("S", "k", 0), 2);

    // Another object on the same path sees our writes at once.
    TIniFile(lPath).WriteInteger("S", "k", 3);
    EXPECT_EQ(lIni.ReadInteger("S", "k", 0), 3);

    std::filesystem::remove(lPath);
    EXPECT_EQ(lIni.ReadInteger("S", "k", 0), 0);
}

TEST(IniFile, DateTimeFollowsTheRegionalDecimalSeparator)
{
    TRegionalGuard lRegional;
    TTempDir lDir;
    const std::string lPath = lDir.File("d.ini");
    struct tyCase {
        char Separator;
        TDateTime Value;
        const char* Written;
    };
    const std::vector<tyCase> lCases = {
        {'.', 46000.5, "46000.5"}, {',', 46000.5, "46000,5"},
        {'.', 46000.0, "46000"},   {'.', 46000.123456789012345, "46000.123456789"},
        {',', -1.25, "-1,25"},     {'.', 0, "0"},
    };
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Written);
        lRegional.Decimal(lCase.Separator);
        TIniFile lIni(lPath);
        lIni.WriteDateTime("S", "t", lCase.Value);
        EXPECT_EQ(ReadFileBytes(lPath), std::string("[S]\nt=") + lCase.Written + "\n");
        EXPECT_NEAR(lIni.ReadDateTime("S", "t", -9), lCase.Value, 1e-9);
    }

    // Written under one separator, read under the other: does not convert.
    WriteFileBytes(lPath, "[S]\ncomma=46000,5\npoint=46000.5\nexp=4.6E4\ngrouped=46 000\nx=abc\n"
                          "empty=\n");
    lRegional.Decimal('.');
    const TIniFile lIni(lPath);
    EXPECT_EQ(lIni.ReadDateTime("S", "comma", 0), 0);
    EXPECT_EQ(lIni.ReadDateTime("S", "point", 0), 46000.5);
    EXPECT_EQ(lIni.ReadDateTime("S", "exp", 0), 46000);
    EXPECT_EQ(lIni.ReadDateTime("S", "grouped", 0), 0);
    EXPECT_EQ(lIni.ReadDateTime("S", "x", 7), 7);
    EXPECT_EQ(lIni.ReadDateTime("S", "empty", 7), 7);
    lRegional.Decimal(',');
    EXPECT_EQ(lIni.ReadDateTime("S", "comma", 0), 46000.5);
    EXPECT_EQ(lIni.ReadDateTime("S", "point", 0), 0);
}

// Names and values from outside (the service's status and priority names)
// can neither start a section, end a key early, turn into a comment nor add
// lines, and read back as they were given; ordinary ones are written as is.
TEST(IniFile, NamesAndValuesFromOutsideReadBackAndRewriteNothing)
{
    struct tyCase {
        const char* Name;
        const char* Value;
        const char* Line; // as stored in section [S]
    };
    const tyCase cCases[] = {
        {"Planned (without SLA)", "1", "Planned (without SLA)=1"},
        {"50% done", "100%", "50% done=100%"},
        {"a]b [c]", "[x]", "a]b [c]=[x]"},
        {"Caf\xC3\xA9 #1; x", "v", "Caf\xC3\xA9 #1; x=v"},
        {"[P1] Critical", "P1", "%5BP1] Critical=P1"},
        {"[Filters]", "0", "%5BFilters]=0"},
        {";comment", "c", "%3Bcomment=c"},
        {"#hash", "h", "%23hash=h"},
        {"a=b", "c=d", "a%3Db=c=d"},
        {"line\r\nbreak", "two\nlines\rhere", "line%0D%0Abreak=two%0Alines%0Dhere"},
        {" padded\t", "p", "%20padded%09=p"},
        {"%5B", "%0A and %25", "%255B=%250A and %2525"},
        {"%zz %41", "%41", "%zz %41=%41"},
        {"tab\tinside", "t", "tab%09inside=t"},
    };
    TTempDir lDir;
    for (const auto& lCase : cCases) {
        const std::string lPath = lDir.File("escape.ini");
        WriteFileBytes(lPath, "[S]\nNbMinutes=15\n[T]\nk=v\n");
        {
            TIniFile lIni(lPath);
            lIni.WriteString("S", lCase.Name, lCase.Value);
        }
        EXPECT_EQ(ReadFileBytes(lPath),
                  std::string("[S]\nNbMinutes=15\n") + lCase.Line + "\n[T]\nk=v\n")
            << lCase.Name;
        const TIniFile lIni(lPath);
        EXPECT_EQ(lIni.ReadSections(), (std::vector<std::string>{"S", "T"})) << lCase.Name;
        EXPECT_EQ(lIni.ReadSectionKeys("S"), (std::vector<std::string>{"NbMinutes", lCase.Name}))
            << lCase.Name;
        EXPECT_EQ(lIni.ReadString("S", lCase.Name, "default"), lCase.Value) << lCase.Name;
        EXPECT_EQ(lIni.ReadInteger("S", "NbMinutes", 0), 15) << lCase.Name;
        EXPECT_EQ(lIni.ReadString("T", "k", ""), "v") << lCase.Name;
    }

    // A section name is escaped the same way, "]" included.
    TTempDir lOther;
    const std::string lPath = lOther.File("sections.ini");
    TIniFile lIni(lPath);
    lIni.WriteString("a]b\n[c", "k", "1");
    EXPECT_EQ(ReadFileBytes(lPath), "[a%5Db%0A[c]\nk=1\n");
    EXPECT_EQ(lIni.ReadSections(), (std::vector<std::string>{"a]b\n[c"}));
    EXPECT_EQ(lIni.ReadString("A]B\n[C", "K", ""), "1");
}

// A file grown past the read limit by an overlong line (an older build stored
// a 17 MB status name) still gives back every other setting, says so in the
// trace, and the next write leaves the line out. Past the bounds by its
// normal lines, it reads as defaults, with the reason, and is not written over.
TEST(IniFile, OverlongLinesAreSkippedAndAFileOverTheLimitKeepsItsSettings)
{
    const std::string lHuge(17 * 1024 * 1024, 'h');
    const std::string lAtLimit(cMaxIniLineSize, 'k');
    const std::string lHead = "[VarnelITSM]\nInstance=acme2\n";
    const std::string lTail = "[SMTP]\nPort=587\n";
    struct tyCase {
        const char* Name;
        std::string File;
        std::size_t Skipped;
    };
    const std::vector<tyCase> lCases = {
        {"a huge key in a section", lHead + "[Status]\n" + lHuge + "=16777215\n" + lTail, 1},
        {"a huge value", lHead + "[Status]\nNew=" + lHuge + "\n" + lTail, 1},
        {"as the first line", lHuge + "\n" + lHead + lTail, 1},
        {"as the last line, without line end", lHead + lTail + "[Status]\n" + lHuge, 1},
        {"CR LF line ends",
         "[VarnelITSM]\r\nInstance=acme2\r\n" + lHuge + "=1\r\n" + "[SMTP]\r\nPort=587\r\n", 1},
        {"several, each over the limit by one byte",
         lHead + lAtLimit + "1\n" + lAtLimit + "2\n" + lTail + lAtLimit + "3\n", 3},
        {"a line at the limit is kept", lHead + "[Long]\n" + lAtLimit.substr(2) + "=1\n" + lTail,
         0},
    };
    TTempDir lDir;
    int lIndex = 0;
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        const std::string lPath = lDir.File("big" + std::to_string(++lIndex) + ".ini");
        WriteFileBytes(lPath, lCase.File);
        SendDebugClear();
        TIniFile lIni(lPath);
        EXPECT_EQ(lIni.ReadError(), "");
        EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", ""), "acme2");
        EXPECT_EQ(lIni.ReadInteger("SMTP", "Port", 0), 587);
        std::size_t lWarnings = 0;
        for (const auto& lLine : TraceTexts())
            if (lLine.find("line(s) longer than 1048576 bytes skipped") != std::string::npos) {
                ++lWarnings;
                EXPECT_NE(lLine.find(std::to_string(lCase.Skipped) + " line(s)"), std::string::npos)
                    << lLine;
            }
        EXPECT_EQ(lWarnings, lCase.Skipped > 0 ? 1u : 0u);
        lIni.WriteString("VarnelITSM", "Token", "t");
        const std::string lWritten = ReadFileBytes(lPath);
        EXPECT_EQ(lWritten.size() < cMaxIniLineSize, lCase.Skipped > 0) << lWritten.size();
        EXPECT_EQ(lWritten.find(std::string(1000, 'h')), std::string::npos);
        const std::string lCopy = lPath + ".copy";
        WriteFileBytes(lCopy, lWritten);
        const TIniFile lRestart(lCopy);
        EXPECT_EQ(lRestart.ReadString("VarnelITSM", "Token", ""), "t");
        EXPECT_EQ(lRestart.ReadInteger("SMTP", "Port", 0), 587);
        EXPECT_EQ(lRestart.ReadSectionKeys("Long").size(), lCase.Skipped > 0 ? 0u : 1u);
    }

    // Over the limit by ordinary lines, or beyond what is ever scanned (a
    // sparse file: nothing of it is read).
    std::string lManyLines = lHead;
    while (lManyLines.size() <= cMaxOwnFileSize)
        lManyLines +=
            "[S" + std::to_string(lManyLines.size()) + "]\n" + std::string(1000, 'v') + "=1\n";
    const std::string lMany = lDir.File("many.ini");
    WriteFileBytes(lMany, lManyLines);
    const std::string lSparse = lDir.File("sparse.ini");
    WriteFileBytes(lSparse, lHead);
    ASSERT_EQ(::truncate(lSparse.c_str(), static_cast<off_t>(cMaxIniScanSize) + 1), 0);
    for (const auto& [lPath, lReason] : std::vector<std::pair<std::string, std::size_t>>{
             {lMany, cMaxOwnFileSize}, {lSparse, cMaxIniScanSize}}) {
        SCOPED_TRACE(lPath);
        const auto lSize = std::filesystem::file_size(lPath);
        const auto lTime = std::filesystem::last_write_time(lPath);
        TIniFile lIni(lPath);
        EXPECT_EQ(lIni.ReadError(), "larger than " + std::to_string(lReason) + " bytes");
        EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", "acme"), "acme");
        EXPECT_EQ(ExpectWriteError(lPath, [&] { lIni.WriteString("S", "k", "v"); }), 0);
        EXPECT_EQ(std::filesystem::file_size(lPath), lSize);
        EXPECT_EQ(std::filesystem::last_write_time(lPath), lTime);
    }
}

// Bytes that are not UTF-8, written as a section, key or value, must not turn
// the whole file into one read as Windows-1252: the other non-ASCII names
// and values read back as they were.
TEST(IniFile, TextThatIsNotUtf8IsStoredWithReplacementCharacters)
{
    struct tyCase {
        const char* Name;
        std::string Section;
        std::string Key;
        std::string Value;
    };
    const std::vector<tyCase> lCases = {
        {"value", "Filters", "k", "Caf\xE9"},
        {"key", "Filters", "Caf\xE9 \xFF", "v"},
        {"section", "Fil\x80ters", "k", "v"},
        {"lone surrogate", "Filters", "k", "a\xED\xA0\x80z"},
        {"cut at the end", "Filters", "k", "a\xF0\x9F"},
    };
    TTempDir lDir;
    int lIndex = 0;
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        const std::string lPath = lDir.File("mixed" + std::to_string(++lIndex) + ".ini");
        WriteFileBytes(lPath, "[Statut]\nR\xC3\xA9solu=\xE2\x82\xAC 5\n");
        TIniFile(lPath).WriteString(lCase.Section, lCase.Key, lCase.Value);
        const std::string lCopy = lPath + ".copy";
        WriteFileBytes(lCopy, ReadFileBytes(lPath));
        const TIniFile lIni(lCopy);
        EXPECT_EQ(lIni.ReadString("Statut", "R\xC3\xA9solu", ""), "\xE2\x82\xAC 5");
        EXPECT_EQ(lIni.ReadSections().size(), 2u);
        EXPECT_EQ(lIni.ReadSections()[1].find("\xEF\xBF\xBD") != std::string::npos,
                  lCase.Section != "Filters");
        const std::string lSection = lIni.ReadSections()[1];
        ASSERT_EQ(lIni.ReadSectionKeys(lSection).size(), 1u);
        const std::string lKey = lIni.ReadSectionKeys(lSection)[0];
        const std::string lValue = lIni.ReadString(lSection, lKey, "");
        EXPECT_NE((lKey + lValue + lSection).find("\xEF\xBF\xBD"), std::string::npos);
    }
}
