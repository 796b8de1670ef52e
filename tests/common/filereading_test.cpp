// Reading the program's own files: only regular files, never blocked by a
// FIFO, never flooded by a device, links by their rule; and the shared text
// helpers.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/filereading.h"
#include "common/textutil.h"
#include "support/tempdir.h"

using TState = tyFileContent::TState;

TEST(FileReading, OnlyRegularFilesWithinTheCap)
{
    TTempDir lDir;
    const std::string lFile = lDir.File("plain.txt");
    WriteFileBytes(lFile, "abc\r\n");
    const std::string lFifo = lDir.File("fifo");
    ASSERT_EQ(::mkfifo(lFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(lDir.File("folder").c_str(), 0700), 0);

    struct tyCase {
        std::string Path;
        std::size_t Cap;
        TState State;
        const char* Reason;
    };
    const tyCase cCases[] = {
        {lFile, 100, TState::Read, ""},
        {lFile, 5, TState::Read, ""},
        {lFile, 4, TState::Refused, "larger than 4 bytes"},
        {lDir.File("missing"), 100, TState::Missing, ""},
        // A FIFO with no writer would block a plain open for ever.
        {lFifo, 100, TState::Refused, "not a regular file"},
        {"/dev/zero", 100, TState::Refused, "not a regular file"},
        {lDir.File("folder"), 100, TState::Refused, "not a regular file"},
    };
    for (const auto& lCase : cCases) {
        const tyFileContent lContent =
            ReadRegularFile(lCase.Path, TLinkRule::lrNoFollow, lCase.Cap);
        EXPECT_EQ(lContent.State, lCase.State) << lCase.Path;
        EXPECT_EQ(lContent.Reason, lCase.Reason) << lCase.Path;
        EXPECT_EQ(lContent.Bytes, lCase.State == TState::Read ? "abc\r\n" : "") << lCase.Path;
    }
    EXPECT_THROW(ReadWholeFile("/dev/zero"), EFileReadError);
    EXPECT_THROW(ReadWholeFile(lDir.File("missing")), EFileReadError);
    EXPECT_EQ(ReadWholeFile(lFile), "abc\r\n");
}

TEST(FileReading, LinksByTheirRule)
{
    TTempDir lDir;
    const std::string lTarget = lDir.File("target.txt");
    WriteFileBytes(lTarget, "shared");
    const std::string lLink = lDir.File("link.txt");
    std::filesystem::create_symlink(lTarget, lLink);
    const std::string lDangling = lDir.File("dangling.txt");
    std::filesystem::create_symlink(lDir.File("nowhere"), lDangling);

    EXPECT_EQ(ReadRegularFile(lLink, TLinkRule::lrOwnedLink).Bytes, "shared");
    const tyFileContent lRefused = ReadRegularFile(lLink, TLinkRule::lrNoFollow);
    EXPECT_EQ(lRefused.State, TState::Refused);
    EXPECT_EQ(lRefused.Reason, "a symbolic link");
    // A link to nothing is a missing file for the rule that follows links.
    EXPECT_EQ(ReadRegularFile(lDangling, TLinkRule::lrOwnedLink).State, TState::Missing);
    EXPECT_EQ(ReadRegularFile(lDangling, TLinkRule::lrNoFollow).State, TState::Refused);

    // Another user's target (only root can give a file away).
    if (::chown(lTarget.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    const tyFileContent lForeign = ReadRegularFile(lLink, TLinkRule::lrOwnedLink);
    EXPECT_EQ(lForeign.State, TState::Refused);
    EXPECT_EQ(lForeign.Reason, "a symbolic link to a file of another user");
    ASSERT_EQ(::chown(lTarget.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::lchown(lLink.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ReadRegularFile(lLink, TLinkRule::lrOwnedLink).Reason,
              "a symbolic link of another user");
}

TEST(TextUtil, TrimAndWindows1252)
{
    EXPECT_EQ(Trimmed(" \t\r\n\x01 a b \x1f\x7f \t"), "a b \x1f\x7f");
    EXPECT_EQ(Trimmed("   "), "");
    EXPECT_EQ(Trimmed("\xC3\xA9"), "\xC3\xA9"); // bytes of UTF-8 are no blanks

    // Every byte maps to a character that maps back to the byte.
    for (int lByte = 0; lByte < 256; ++lByte)
        EXPECT_EQ(UnicodeToWindows1252(Windows1252ToUnicode(static_cast<unsigned char>(lByte))),
                  lByte);
    EXPECT_EQ(Windows1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(Windows1252ToUnicode(0x81), u'\u0081'); // undefined: the C1 control
    EXPECT_EQ(UnicodeToWindows1252(U'\u0100'), -1);
    EXPECT_EQ(Windows1252ToUtf8("\x80\xE9"
                                "a"),
              "\xE2\x82\xAC\xC3\xA9"
              "a");
}
