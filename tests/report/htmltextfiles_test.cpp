/*
 * Tests the codec that turns a text file's bytes into UTF-8 lines and back, and the reading and
 * saving of the report's wording blocks built on it. ReadHtmlTexts fills a tyHtmlTexts from the
 * files "_1.html" to "_8.html" beside a base path, taking the built-in wording where a file is
 * missing or refused, and SaveHtmlTexts writes the blocks back. The same tyHtmlTexts has to go
 * from the read to the save, because it carries the encoding found for each file. The files are
 * made in a temporary folder, as links, FIFOs and directories too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "buildconfig.h"
#include "common/filereading.h"
#include "report/htmltextfiles.h"
#include "report/textfilecodec.h"
#include "support/tempdir.h"

namespace {

struct tyDecodeCase {
    const char* Name;
    // A std::string rather than a plain literal, because UTF-16 text holds zero bytes: those cases
    // pass the length 12, without which the string would end at the first zero. Literals are split
    // where a letter such as "a" follows an escape, as "\xFEa" would be read as one escape.
    std::string Bytes;
    TTextEncoding Encoding;
    // In UTF-8 whatever the file's encoding. A final line end closes the last line and adds none
    // after it: "b\n\n" gives "b" and one empty line.
    TStringList Lines;
};

// "é" is U+00E9, "€" U+20AC.
const tyDecodeCase cDecodeCases[] = {
    {"EmptyFile", "", TTextEncoding::Utf8, {}},
    {"OnlyCrLf", "\r\n", TTextEncoding::Utf8, {""}},
    {"Utf8NoMark",
     "caf\xC3\xA9\r\n\xE2\x82\xAC",
     TTextEncoding::Utf8,
     {"caf\xC3\xA9", "\xE2\x82\xAC"}},
    {"Utf8Mark",
     "\xEF\xBB\xBF"
     "caf\xC3\xA9\r\n",
     TTextEncoding::Utf8Bom,
     {"caf\xC3\xA9"}},
    {"Utf16LE",
     std::string("\xFF\xFE"
                 "a\0\xE9\0\r\0\n\0b\0",
                 12),
     TTextEncoding::Utf16LE,
     {"a\xC3\xA9", "b"}},
    {"Utf16BE",
     std::string("\xFE\xFF\0a\0\xE9\0\r\0\n\0b", 12),
     TTextEncoding::Utf16BE,
     {"a\xC3\xA9", "b"}},
    {"Windows1252",
     "caf\xE9 \x80\x93\r\n",
     TTextEncoding::Windows1252,
     {"caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9C"}},
    {"Utf8CutAtEnd", "ok\xC3", TTextEncoding::Windows1252, {"ok\xC3\x83"}},
    {"MixedLineEnds", "a\rb\nc\r\n\r\nd", TTextEncoding::Utf8, {"a", "b", "c", "", "d"}},
    {"CrCrLf", "a\r\r\nb\n\n", TTextEncoding::Utf8, {"a", "", "b", ""}},
};

class DecodeTextFileTest : public testing::TestWithParam<tyDecodeCase> {};

TEST_P(DecodeTextFileTest, GivesLinesAndEncoding)
{
    const tyDecodedTextFile lFile = DecodeTextFile(GetParam().Bytes);
    EXPECT_EQ(lFile.Encoding, GetParam().Encoding);
    EXPECT_EQ(lFile.Lines, GetParam().Lines);
}

// The case's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, DecodeTextFileTest, testing::ValuesIn(cDecodeCases),
                         [](const auto& pInfo) { return std::string(pInfo.param.Name); });

struct tyEncodeCase {
    const char* Name;
    TTextEncoding Encoding;
    TStringList Lines;
    std::string Bytes;
};

// The last line gets its CR LF too, so {"caf\xC3\xA9", ""} ends in two of them, while a file
// without lines is its mark alone.
const tyEncodeCase cEncodeCases[] = {
    {"Utf8", TTextEncoding::Utf8, {"caf\xC3\xA9", ""}, "caf\xC3\xA9\r\n\r\n"},
    {"Utf8Mark", TTextEncoding::Utf8Bom, {"\xC3\xA9"}, "\xEF\xBB\xBF\xC3\xA9\r\n"},
    {"Utf16LE", TTextEncoding::Utf16LE, {"\xC3\xA9"}, std::string("\xFF\xFE\xE9\0\r\0\n\0", 8)},
    {"Utf16BE", TTextEncoding::Utf16BE, {"\xC3\xA9"}, std::string("\xFE\xFF\0\xE9\0\r\0\n", 8)},
    {"Windows1252", TTextEncoding::Windows1252, {"\xE2\x82\xAC\xC3\xA9"}, "\x80\xE9\r\n"},
    // A character beyond the code page would be lost: the file becomes UTF-8.
    {"Windows1252Overflow",
     TTextEncoding::Windows1252,
     {"\xC3\xA9 \xE2\x9C\x93"},
     "\xC3\xA9 \xE2\x9C\x93\r\n"},
    {"NoLines", TTextEncoding::Utf8Bom, {}, "\xEF\xBB\xBF"},
};

class EncodeTextFileTest : public testing::TestWithParam<tyEncodeCase> {};

TEST_P(EncodeTextFileTest, WritesMarkAndCrLf)
{
    EXPECT_EQ(EncodeTextFile(GetParam().Lines, GetParam().Encoding), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, EncodeTextFileTest, testing::ValuesIn(cEncodeCases),
                         [](const auto& pInfo) { return std::string(pInfo.param.Name); });

TEST(HtmlTextFiles, BasePathIsConfigurationFolderAndProgramName)
{
    EXPECT_EQ(ReportBasePath("/data/Pellor/pelVarnelITSM/pelVarnelITSM_Tickets.ini",
                             "pelVarnelITSM_Tickets"),
              "/data/Pellor/pelVarnelITSM/pelVarnelITSM_Tickets");
    // The program name takes the place of the configuration file's name, here "x", and loses its
    // ".exe".
    EXPECT_EQ(ReportBasePath("/data/x.ini", "pelVarnelITSM_Tickets_debug.exe"),
              "/data/pelVarnelITSM_Tickets_debug");
}

TEST(HtmlTextFiles, DefaultsHoldTheBuiltInWording)
{
    const tyHtmlTexts lTexts = DefaultHtmlTexts();
    EXPECT_EQ(lTexts.Unassigned_Title, TStringList{"<h2>Unassigned</h2>"});
    ASSERT_EQ(lTexts.WithoutUpdate_With.size(), 2u);
    EXPECT_EQ(lTexts.WithoutUpdate_With[0],
              "<p>These tickets have not been updated for more than %NBDAYS% days.</p>");
    ASSERT_EQ(lTexts.More10.size(), 5u);
    // The link's start comes from the build configuration, so the expected text is put together
    // from the same macro instead of being written out.
    EXPECT_EQ(lTexts.More10[2], std::string("<p>The explanation for this message is described in "
                                            "<a href=\"") +
                                    PEL_KNOWLEDGE_BASE_URL +
                                    "/public/kb/VarnelITSM/article/39\" target=\"_blank\">this "
                                    "article</a>.</p>");
    ASSERT_EQ(lTexts.Why.size(), 11u);
    EXPECT_EQ(lTexts.Why[1], "<p>The first reason: you have an active account in the <a "
                             "href=\"%VARNEL_ITSM%\" target=\"_blank\">Varnel ITSM</a> "
                             "application.</p>");
    // The two blanks in front of the list items belong to the wording and must not be trimmed.
    EXPECT_EQ(lTexts.Why[6].substr(0, 6), "  <li>");
    EXPECT_EQ(lTexts.Why[7].substr(0, 6), "  <li>");
    EXPECT_EQ(lTexts.Why[10].substr(0, 40), "<p>If you are copied on this email, it m");
}

TEST(HtmlTextFiles, MissingFileGivesDefaultEmptyFileEmptyBlock)
{
    TTempDir lDir;
    const std::string lBase = lDir.File("prog");
    // An empty file is a choice of the user's and gives an empty block; a missing one means that
    // nothing was chosen and gives the default.
    WriteFileBytes(lBase + "_2.html", "");
    WriteFileBytes(lBase + "_7.html", "\xEF\xBB\xBF<h2>Plus de 10</h2>\r\n");
    // A link to a missing target counts as a missing file.
    std::filesystem::create_symlink(lDir.File("nowhere"), lBase + "_8.html");

    tyHtmlTexts lTexts;
    // A value from before the call, to show that a missing file sets the default rather than
    // leaving the block as it was.
    lTexts.Unassigned_Title = {"old"};
    ReadHtmlTexts(lBase, lTexts);

    const tyHtmlTexts lDefaults = DefaultHtmlTexts();
    EXPECT_EQ(lTexts.Unassigned_Title, lDefaults.Unassigned_Title);
    EXPECT_TRUE(lTexts.Unassigned_With.empty());
    EXPECT_EQ(lTexts.More10, TStringList{"<h2>Plus de 10</h2>"});
    // Encodings counts from zero: the file "_7.html" has index 6.
    EXPECT_EQ(lTexts.Encodings[6], TTextEncoding::Utf8Bom);
    EXPECT_EQ(lTexts.Why, lDefaults.Why);
}

TEST(HtmlTextFiles, SaveWritesEachBlockInTheEncodingItWasReadIn)
{
    TTempDir lDir;
    const std::string lBase = lDir.File("prog");
    const std::string lUtf16 = std::string("\xFF\xFE"
                                           "x\0\xE9\0\r\0\n\0",
                                           10);
    const std::string lUtf16BE = std::string("\xFE\xFF\0y\0\r\0\n", 8);
    // Ends in an empty line, which has to survive the way through the list of lines and back.
    const std::string l1252 = "caf\xE9\r\n\r\n";
    const std::string lUtf8Bom = "\xEF\xBB\xBF\xE2\x82\xAC\r\n";
    WriteFileBytes(lBase + "_1.html", lUtf16);
    WriteFileBytes(lBase + "_3.html", lUtf16BE);
    WriteFileBytes(lBase + "_4.html", l1252);
    WriteFileBytes(lBase + "_5.html", lUtf8Bom);
    // Lone LF and CR lines come back with CR LF.
    WriteFileBytes(lBase + "_6.html", "a\nb\rc");

    tyHtmlTexts lTexts;
    ReadHtmlTexts(lBase, lTexts);
    // Saves the very object that was read, since the encodings of the files are held in it.
    SaveHtmlTexts(lBase, lTexts);

    EXPECT_EQ(ReadFileBytes(lBase + "_1.html"), lUtf16);
    EXPECT_EQ(ReadFileBytes(lBase + "_3.html"), lUtf16BE);
    EXPECT_EQ(ReadFileBytes(lBase + "_4.html"), l1252);
    EXPECT_EQ(ReadFileBytes(lBase + "_5.html"), lUtf8Bom);
    EXPECT_EQ(ReadFileBytes(lBase + "_6.html"), "a\r\nb\r\nc\r\n");
    // A default block is written as UTF-8 without mark.
    EXPECT_EQ(ReadFileBytes(lBase + "_2.html"), "<p>These tickets are not yet assigned.</p>\r\n");
    const std::string lWhy = ReadFileBytes(lBase + "_8.html");
    // The first 40 characters are the whole first line: 38 of heading and the CR LF.
    EXPECT_EQ(lWhy.substr(0, 40), "<h2>Why did I receive this email?</h2>\r\n");

    // An edited block keeps its file's encoding; an emptied one stays empty after reading.
    lTexts.Unassigned_Title = {"\xC3\xA9t\xC3\xA9"};
    // This is the block of "_6.html". Its file has to stay, with nothing in it: were it removed,
    // the next read would bring the default wording back.
    lTexts.WithoutUpdate_Without.clear();
    SaveHtmlTexts(lBase, lTexts);
    // 12 bytes: the mark of 2, three characters of 2 each, and CR LF as 4.
    EXPECT_EQ(ReadFileBytes(lBase + "_1.html"), std::string("\xFF\xFE\xE9\0t\0\xE9\0\r\0\n\0", 12));
    tyHtmlTexts lAgain;
    ReadHtmlTexts(lBase, lAgain);
    EXPECT_TRUE(lAgain.WithoutUpdate_Without.empty());
    EXPECT_EQ(lAgain.Unassigned_Title, lTexts.Unassigned_Title);
}

TEST(HtmlTextFiles, RefusedWriteNamesThePath)
{
    TTempDir lDir;
    // The folder is not created, so the first file written already fails and its path is the one
    // in the message.
    const std::string lBase = lDir.File("missing-folder/prog");
    try {
        SaveHtmlTexts(lBase, DefaultHtmlTexts());
        FAIL() << "no error";
    } catch (const std::runtime_error& lError) {
        EXPECT_EQ(std::string(lError.what()), "Unable to write to " + lBase + "_1.html");
    }
}

// What stands at a text's place but cannot be read costs that block its
// wording only: the others are read, nothing blocks or floods the run, and
// the failure is recorded.
TEST(HtmlTextFiles, UnreadableFileGivesThatBlockItsDefault)
{
    TTempDir lDir;
    const std::string lBase = lDir.File("prog");
    std::filesystem::create_directory(lBase + "_3.html");
    ASSERT_EQ(::mkfifo((lBase + "_5.html").c_str(), 0600), 0); // no writer: a plain open waits
    // This device never comes to an end, so reading until the end of the file would not return.
    std::filesystem::create_symlink("/dev/zero", lBase + "_6.html");
    // One byte over the limit is enough to be refused.
    WriteFileBytes(lBase + "_7.html", std::string(cMaxOwnFileSize + 1, 'x'));
    WriteFileBytes(lBase + "_8.html", "<p>mine</p>\r\n");

    tyHtmlTexts lTexts;
    const tyFailures lFailures = ReadHtmlTexts(lBase, lTexts);

    const tyHtmlTexts lDefaults = DefaultHtmlTexts();
    EXPECT_EQ(lTexts.Unassigned_Without, lDefaults.Unassigned_Without);
    EXPECT_EQ(lTexts.WithoutUpdate_With, lDefaults.WithoutUpdate_With);
    EXPECT_EQ(lTexts.WithoutUpdate_Without, lDefaults.WithoutUpdate_Without);
    EXPECT_EQ(lTexts.More10, lDefaults.More10);
    EXPECT_EQ(lTexts.Why, TStringList{"<p>mine</p>"});
    ASSERT_EQ(lFailures.size(), 4u);
    // The failures come in the order of the file numbers.
    const char* cSuffixes[] = {"_3.html", "_5.html", "_6.html", "_7.html"};
    for (size_t i = 0; i < lFailures.size(); ++i) {
        EXPECT_EQ(lFailures[i].Subject, lBase + cSuffixes[i]);
        EXPECT_EQ(lFailures[i].Kind, TFailureKind::fkReadRefused);
        EXPECT_FALSE(lFailures[i].Reason.empty());
    }
    EXPECT_EQ(lFailures[0].Reason, "not a regular file");
    EXPECT_EQ(lFailures[3].Reason, "larger than " + std::to_string(cMaxOwnFileSize) + " bytes");

    // Saving after that writes the default over none of them, but a block the
    // user edited replaces its file.
    lTexts.More10 = {"<p>edited</p>"};
    // The save relies on what the read noted in lTexts: a block that fell back to its default
    // after a refusal is skipped while unchanged, whereas More10, changed above, is written over
    // the file that was too large.
    ASSERT_NO_THROW(SaveHtmlTexts(lBase, lTexts));
    EXPECT_TRUE(std::filesystem::is_directory(lBase + "_3.html"));
    EXPECT_TRUE(std::filesystem::is_fifo(lBase + "_5.html"));
    EXPECT_TRUE(std::filesystem::is_symlink(lBase + "_6.html"));
    EXPECT_EQ(ReadFileBytes(lBase + "_7.html"), "<p>edited</p>\r\n");
    EXPECT_EQ(ReadFileBytes(lBase + "_8.html"), "<p>mine</p>\r\n");
    // A file that was merely missing is no failure, so its default is written out.
    EXPECT_TRUE(std::filesystem::is_regular_file(lBase + "_1.html")) << "a missing one is made";
}

// Saving keeps a text that is a link of the user's: the target gets the new
// content (atomically, with the mode the user gave it), the link stays a
// link. A text file of the user's keeps its mode too; a link to nothing is
// replaced by a file of the program's, private.
TEST(HtmlTextFiles, SaveWritesThroughTheUsersLink)
{
    TTempDir lDir;
    const std::string lBase = lDir.File("prog");
    std::filesystem::create_directory(lDir.File("shared"));
    const std::string lShared = lDir.File("shared/title.html");
    // The three files stand for three cases: a link with a target, a link without one, and a plain
    // file. The modes 0644 and 0640 differ from the 0600 of new files, so a mode that was not
    // carried over shows.
    WriteFileBytes(lShared, "<h2>old</h2>\r\n");
    ::chmod(lShared.c_str(), 0644);
    std::filesystem::create_symlink(lShared, lBase + "_1.html");
    std::filesystem::create_symlink(lDir.File("nowhere"), lBase + "_2.html");
    WriteFileBytes(lBase + "_3.html", "<p>old</p>\r\n");
    ::chmod((lBase + "_3.html").c_str(), 0640);

    tyHtmlTexts lTexts = DefaultHtmlTexts();
    lTexts.Unassigned_Title = {"<h2>new</h2>"};
    lTexts.Unassigned_With = {"<p>with</p>"};
    lTexts.Unassigned_Without = {"<p>without</p>"};
    SaveHtmlTexts(lBase, lTexts);
    // Gives the permission bits alone; stat follows links, so a link would report its target's
    // mode.
    const auto ModeOf = [](const std::string& pPath) {
        struct stat lStat {};
        EXPECT_EQ(::stat(pPath.c_str(), &lStat), 0) << pPath;
        return lStat.st_mode & 0777;
    };

    EXPECT_TRUE(std::filesystem::is_symlink(lBase + "_1.html"));
    EXPECT_EQ(ReadFileBytes(lShared), "<h2>new</h2>\r\n");
    EXPECT_EQ(ModeOf(lShared), 0644u);
    EXPECT_EQ(std::filesystem::directory_iterator(lDir.File("shared"))->path(), lShared)
        << "no temporary left beside the target";
    EXPECT_FALSE(std::filesystem::is_symlink(lBase + "_2.html"));
    EXPECT_EQ(ReadFileBytes(lBase + "_2.html"), "<p>with</p>\r\n");
    EXPECT_EQ(ModeOf(lBase + "_2.html"), 0600u);
    EXPECT_EQ(ReadFileBytes(lBase + "_3.html"), "<p>without</p>\r\n");
    EXPECT_EQ(ModeOf(lBase + "_3.html"), 0640u);
    EXPECT_EQ(ModeOf(lBase + "_4.html"), 0600u) << "a text the program makes is private";
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(lDir.File("nowhere")));
}

// A text that is a link to a file of the user is read through it; a link or
// a target of another user is not.
TEST(HtmlTextFiles, LinkedTextOnlyWhenLinkAndTargetAreTheUsers)
{
    TTempDir lDir;
    const std::string lBase = lDir.File("prog");
    const std::string lShared = lDir.File("shared.html");
    WriteFileBytes(lShared, "<p>shared</p>\r\n");
    std::filesystem::create_symlink(lShared, lBase + "_1.html");
    tyHtmlTexts lTexts;
    // A link as such is no failure while it and its target belong to the user.
    EXPECT_TRUE(ReadHtmlTexts(lBase, lTexts).empty());
    EXPECT_EQ(lTexts.Unassigned_Title, TStringList{"<p>shared</p>"});

    // Giving a file away normally takes root, so the second half is skipped for other users; the
    // first half has run by then. The link itself keeps its owner, which leaves the target's owner
    // as the one difference between the two reads.
    if (::chown(lShared.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    const tyFailures lFailures = ReadHtmlTexts(lBase, lTexts);
    ASSERT_EQ(lFailures.size(), 1u);
    // The refused read also replaces what the first one had put into the same object.
    EXPECT_EQ(lTexts.Unassigned_Title, DefaultHtmlTexts().Unassigned_Title);
}

} // namespace
