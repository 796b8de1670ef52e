// The configuration and the key file reached through symbolic links: the
// user's own link to the user's own file is read and written through (the
// link stays, the target stays the owner's only); every other link is
// refused with its reason and never replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "config/inifile.h"
#include "config/scrambling.h"
#include "support/tempdir.h"

namespace {

constexpr uid_t cOtherUser = 65534;

enum class TLinkCase {
    lcOwnFile,          // the user's link to the user's file (0644 at first)
    lcOwnFileRelative,  // the same, the link's text relative to its folder
    lcOwnChain,         // the user's link to the user's link to the user's file
    lcDangling,         // the user's link to a name that holds nothing
    lcDanglingNoFolder, // the same, in a folder that is not there (not mounted)
    lcFifo,             // the user's link to a FIFO
    lcFolder,           // the user's link to a folder
    lcForeignTarget,    // the user's link to a file of another user
    lcForeignLink,      // a link of another user to the user's file
};

struct tyLinkCase {
    const char* Name;
    TLinkCase Case;
    const char* IniReason; // "" when the configuration is used through the link
    const char* KeyReason; // "" when the key file is used through the link
};

const tyLinkCase cLinkCases[] = {
    {"own file", TLinkCase::lcOwnFile, "", ""},
    {"own file, relative link", TLinkCase::lcOwnFileRelative, "", ""},
    {"own chain of links", TLinkCase::lcOwnChain, "", ""},
    // A configuration not made yet: its link is a dotfile manager's, made
    // first. A key file not there would leave the stored secrets unreadable
    // when the real one comes back, so that is refused.
    {"dangling", TLinkCase::lcDangling, "", "a symbolic link to a missing file"},
    {"dangling, no folder", TLinkCase::lcDanglingNoFolder, "", "a symbolic link to a missing file"},
    {"FIFO", TLinkCase::lcFifo, "not a regular file", "not a regular file"},
    {"folder", TLinkCase::lcFolder, "not a regular file", "not a regular file"},
    {"file of another user", TLinkCase::lcForeignTarget,
     "a symbolic link to a file of another user", "a symbolic link to a file of another user"},
    {"link of another user", TLinkCase::lcForeignLink, "a symbolic link of another user",
     "a symbolic link of another user"},
};

bool NeedsRoot(TLinkCase pCase)
{
    return pCase == TLinkCase::lcForeignTarget || pCase == TLinkCase::lcForeignLink;
}

// Makes pLink the case's link, with pContent in the file it leads to where
// there is one; returns where that file is (the name a dangling link names).
std::string MakeLink(const TTempDir& pDir, TLinkCase pCase, const std::string& pLink,
                     const std::string& pContent)
{
    namespace fs = std::filesystem;
    fs::create_directory(pDir.File("dotfiles"));
    const std::string lTarget = pDir.File("dotfiles/target");
    switch (pCase) {
    case TLinkCase::lcFifo:
        EXPECT_EQ(::mkfifo(lTarget.c_str(), 0600), 0);
        break;
    case TLinkCase::lcFolder:
        fs::create_directory(lTarget);
        break;
    case TLinkCase::lcDangling:
        break;
    case TLinkCase::lcDanglingNoFolder:
        fs::create_symlink(pDir.File("unmounted/target"), pLink);
        return pDir.File("unmounted/target");
    default:
        WriteFileBytes(lTarget, pContent);
        EXPECT_EQ(::chmod(lTarget.c_str(), 0644), 0);
    }
    if (pCase == TLinkCase::lcOwnFileRelative)
        fs::create_symlink("dotfiles/target", pLink);
    else if (pCase == TLinkCase::lcOwnChain) {
        fs::create_symlink(lTarget, pDir.File("dotfiles/middle"));
        fs::create_symlink(pDir.File("dotfiles/middle"), pLink);
    } else
        fs::create_symlink(lTarget, pLink);
    if (pCase == TLinkCase::lcForeignTarget) {
        EXPECT_EQ(::chown(lTarget.c_str(), cOtherUser, cOtherUser), 0);
    }
    if (pCase == TLinkCase::lcForeignLink) {
        EXPECT_EQ(::lchown(pLink.c_str(), cOtherUser, cOtherUser), 0);
    }
    return lTarget;
}

mode_t ModeOf(const std::string& pPath)
{
    struct stat lStat {};
    return ::stat(pPath.c_str(), &lStat) == 0 ? lStat.st_mode & 0777 : 0;
}

class OwnLinks : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("PEL_PASSPHRASE_FILE"); }
};

} // namespace

TEST_F(OwnLinks, ConfigurationThroughALink)
{
    for (const tyLinkCase& lCase : cLinkCases) {
        SCOPED_TRACE(lCase.Name);
        if (NeedsRoot(lCase.Case) && ::geteuid() != 0)
            continue; // only root can give a file away
        TTempDir lDir;
        const std::string lPath = lDir.File("pelVarnelITSM_Tickets.ini");
        const std::string lTarget =
            MakeLink(lDir, lCase.Case, lPath, "[SMTP]\nHost=mail.example\n");
        const bool lUsed = *lCase.IniReason == '\0';
        const bool lDangling =
            lCase.Case == TLinkCase::lcDangling || lCase.Case == TLinkCase::lcDanglingNoFolder;
        // Nowhere to create the target: refused, the link kept for when the
        // folder is back.
        const bool lWritable = lUsed && lCase.Case != TLinkCase::lcDanglingNoFolder;
        {
            const TIniFile lIni(lPath);
            EXPECT_EQ(lIni.ReadError(), lCase.IniReason);
            EXPECT_EQ(lIni.ReadString("SMTP", "Host", "none"),
                      lUsed && !lDangling ? "mail.example" : "none");
        }
        // Read once: a target that others could read is now the owner's only.
        if (lUsed && !lDangling) {
            EXPECT_EQ(ModeOf(lTarget), 0600u);
        }
        TIniFile lIni(lPath);
        if (lWritable) {
            lIni.WriteString("SMTP", "Port", "587");
            EXPECT_NE(ReadFileBytes(lTarget).find("Port=587"), std::string::npos);
            EXPECT_EQ(ModeOf(lTarget), 0600u);
            EXPECT_EQ(TIniFile(lPath).ReadString("SMTP", "Port", ""), "587");
            if (!lDangling) {
                EXPECT_EQ(TIniFile(lPath).ReadString("SMTP", "Host", ""), "mail.example");
            }
        } else {
            EXPECT_THROW(lIni.WriteString("SMTP", "Port", "587"), TIniWriteError);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(lPath)) << "the link was replaced";
        if (lCase.Case == TLinkCase::lcForeignTarget) {
            EXPECT_EQ(ReadFileBytes(lTarget), "[SMTP]\nHost=mail.example\n");
        }
    }
}

// A target rewritten behind the program's back, through the link, is read
// again: the cache looks at the target, not at the link.
TEST_F(OwnLinks, ConfigurationChangedThroughTheLinkIsReadAgain)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("p.ini");
    const std::string lTarget = MakeLink(lDir, TLinkCase::lcOwnFile, lPath, "[A]\nK=1\n");
    EXPECT_EQ(TIniFile(lPath).ReadString("A", "K", ""), "1");
    WriteFileBytes(lTarget, "[A]\nK=22\n");
    EXPECT_EQ(TIniFile(lPath).ReadString("A", "K", ""), "22");
    // One refusal after another: each with its own reason.
    std::filesystem::remove(lTarget);
    ASSERT_EQ(::mkfifo(lTarget.c_str(), 0600), 0);
    EXPECT_EQ(TIniFile(lPath).ReadError(), "not a regular file");
    if (::lchown(lPath.c_str(), cOtherUser, cOtherUser) != 0)
        GTEST_SKIP() << "cannot give a link to another user here";
    EXPECT_EQ(TIniFile(lPath).ReadError(), "a symbolic link of another user");
}

TEST_F(OwnLinks, KeyFileThroughALink)
{
    const std::string cPhrase = "a pass phrase kept by a dotfile manager";
    // A value in the stored form, scrambled under another installation's key.
    const TTempDir lOther;
    const std::string lElsewhere = TScrambler(lOther.File("other.ini")).Encrypt("secret");
    for (const tyLinkCase& lCase : cLinkCases) {
        SCOPED_TRACE(lCase.Name);
        if (NeedsRoot(lCase.Case) && ::geteuid() != 0)
            continue; // only root can give a file away
        TTempDir lDir;
        const std::string lIni = lDir.File("pelVarnelITSM_Tickets.ini");
        const std::string lKey = TScrambler::KeyFilePath(lIni);
        const std::string lTarget = MakeLink(lDir, lCase.Case, lKey, cPhrase);
        const TScrambler lScrambler(lIni);
        if (*lCase.KeyReason == '\0') {
            const std::string lStored = lScrambler.Encrypt("secret");
            EXPECT_EQ(lScrambler.Decrypt(lStored), "secret");
            EXPECT_EQ(ReadFileBytes(lTarget), cPhrase) << "the key was made anew";
            EXPECT_EQ(ModeOf(lTarget), 0600u);
        } else {
            try {
                lScrambler.Encrypt("secret");
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& lError) {
                EXPECT_NE(std::string(lError.what()).find(lCase.KeyReason), std::string::npos)
                    << lError.what();
            }
            // A stored secret that cannot be read says why, for the window
            // and the run log.
            EXPECT_FALSE(lScrambler.TryDecrypt(lElsewhere).has_value());
            const auto [lPath, lReason] = TScrambler::KeyError(lIni);
            EXPECT_EQ(lPath, lKey);
            EXPECT_EQ(lReason, lCase.KeyReason);
            const bool lDangling =
                lCase.Case == TLinkCase::lcDangling || lCase.Case == TLinkCase::lcDanglingNoFolder;
            EXPECT_FALSE(lDangling && std::filesystem::exists(lTarget))
                << "a key was made behind the dangling link";
        }
        EXPECT_TRUE(std::filesystem::is_symlink(lKey)) << "the link was replaced";
    }
}

// A FIFO behind the user's link is refused without being opened: opening it
// would release a program waiting to write into it.
TEST_F(OwnLinks, FifoBehindTheLinkIsNotOpened)
{
    TTempDir lDir;
    const std::string lPath = lDir.File("p.ini");
    const std::string lFifo = MakeLink(lDir, TLinkCase::lcFifo, lPath, {});
    std::atomic<bool> lReleased = false;
    std::thread lWriter([&] {
        const int lFd = ::open(lFifo.c_str(), O_WRONLY | O_CLOEXEC); // waits for a reader
        lReleased = true;
        if (lFd >= 0)
            ::close(lFd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the writer is waiting
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TIniFile(lPath).ReadError(), "not a regular file");
        EXPECT_THROW(TIniFile(lPath).WriteString("A", "K", "v"), TIniWriteError);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(lReleased) << "the FIFO was opened";
    // Lets the writer go.
    const int lReader = ::open(lFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    lWriter.join();
    if (lReader >= 0)
        ::close(lReader);
}
