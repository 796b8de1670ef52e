#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "common/atomicfile.h"
#include "common/base64.h"
#include "common/trace.h"
#include "config/scrambling.h"
#include "confighelpers.h"
#include "support/tempdir.h"

namespace {

// Each test starts from the key file beside its own configuration file.
class Scrambling : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("PEL_PASSPHRASE_FILE"); }
    void TearDown() override { ::unsetenv("PEL_PASSPHRASE_FILE"); }

    TTempDir FDir;
    std::string FIni = FDir.File("pelVarnelITSM_Tickets.ini");
};

// pText with the URL-safe alphabet's "-" and "_" in place of "+" and "/",
// and a "-" at the start so that it differs even when neither occurs.
std::string UrlSafe(std::string pText)
{
    for (char& lChar : pText)
        lChar = lChar == '+' ? '-' : lChar == '/' ? '_' : lChar;
    pText[0] = '-';
    return pText;
}

bool IsOneBase64Line(const std::string& pText)
{
    if (pText.empty() || pText.size() % 4 != 0)
        return false;
    for (const char lChar : pText)
        if (!std::isalnum(static_cast<unsigned char>(lChar)) && lChar != '+' && lChar != '/' &&
            lChar != '=')
            return false;
    return true;
}

} // namespace

TEST_F(Scrambling, RoundTripsAndKeepsTheStoredForm)
{
    struct tyCase {
        const char* Name;
        std::string Clear;
        bool StoredEmpty;
    };
    const std::vector<tyCase> lCases = {
        {"empty", "", true},
        {"blanks only", "   ", true},
        {"blanks and control characters only", " \t \r\n", true},
        {"one character", "x", false},
        {"blanks at both ends kept", " pass word ", false},
        {"64 characters",
         std::string("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"), false},
        {"non-ASCII", "Mötörhead € ß 日本", false},
        {"Latin-1 range", "\xC2\xA0\xC3\xBF\xC3\x80", false},
    };
    const TScrambler lScrambler(FIni);
    std::vector<std::string> lForPython;
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Name);
        const std::string lStored = lScrambler.Encrypt(lCase.Clear);
        if (lCase.StoredEmpty) {
            EXPECT_EQ(lStored, "");
            EXPECT_EQ(lScrambler.Decrypt(lStored), "");
            continue;
        }
        EXPECT_TRUE(IsOneBase64Line(lStored)) << lStored;
        EXPECT_EQ(lScrambler.Decrypt(lStored), lCase.Clear);
        EXPECT_NE(lScrambler.Encrypt(lCase.Clear), lStored) << "a fresh nonce every time";
        if (lCase.Clear.size() == 64) {
            EXPECT_GT(lStored.size(), 76u);
        }
        lForPython.push_back(lStored + " " + std::to_string(lCase.Clear.size()));
    }
    // An independent decoder: Base64 of a Base64 text of nonce, ciphertext and tag.
    const std::string lOutput = RunPython(FDir, R"(import base64, sys
for arg in sys.argv[1:]:
    stored, size = arg.split()
    inner = base64.b64decode(stored, validate=True).decode('utf-8')
    raw = base64.b64decode(inner, validate=True)
    print('ok' if len(raw) == 12 + int(size) + 16 else 'bad')
)",
                                          lForPython);
    std::string lExpected;
    for (size_t i = 0; i < lForPython.size(); ++i)
        lExpected += "ok\n";
    EXPECT_EQ(lOutput, lExpected);
}

TEST_F(Scrambling, ValuesThatDoNotUnscrambleGiveTheEmptyText)
{
    const TScrambler lScrambler(FIni);
    const std::string lGood = lScrambler.Encrypt("secret");
    std::string lTampered = lGood;
    lTampered[lTampered.size() / 2] = lTampered[lTampered.size() / 2] == 'A' ? 'B' : 'A';

    TTempDir lOther;
    const std::string lForeign = TScrambler(lOther.File("pelVarnelITSM_Tickets.ini")).Encrypt("x");

    // Good values in a form the program never writes: both Base64 layers are
    // read strictly.
    const std::string lInner = Base64Decoded(lGood).value();
    ASSERT_EQ(lInner.back(), '=') << "the inner text of \"secret\" is padded";
    const std::string lOnePadded = lScrambler.Encrypt("x");
    ASSERT_EQ(lOnePadded.back(), '=') << "the stored form of \"x\" is padded";
    const std::string lInnerWrapped = lInner.substr(0, 24) + "\r\n" + lInner.substr(24) + "\r\n";

    const std::vector<std::pair<const char*, std::string>> lCases = {
        {"token stored in clear", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"},
        {"not Base64", "not base64!"},
        {"blanks", "   "},
        {"Base64 of a text that is not Base64", "aGVsbG8gd29ybGQ="},
        {"Base64 of a too short inner form", "QUFBQQ=="},
        {"damaged", lTampered},
        {"another installation's", lForeign},
        {"with a line end", lGood + "\n"},
        {"with a blank inside", lGood.substr(0, 8) + " " + lGood.substr(8)},
        {"without its padding", lOnePadded.substr(0, lOnePadded.find('='))},
        {"in URL-safe Base64", UrlSafe(lOnePadded)},
        {"inner text without its padding", Base64Encoded(lInner.substr(0, lInner.find('=')))},
        {"inner text in lines", Base64Encoded(lInnerWrapped)},
    };
    for (const auto& [lName, lValue] : lCases) {
        SCOPED_TRACE(lName);
        EXPECT_FALSE(lScrambler.TryDecrypt(lValue).has_value());
        SendDebugClear();
        EXPECT_EQ(lScrambler.DecryptOrEmpty(lValue), "");
        EXPECT_TRUE(TraceTexts().empty());
        EXPECT_EQ(lScrambler.Decrypt(lValue), "");
        const auto lMessages = TraceMessages();
        ASSERT_EQ(lMessages.size(), 1u);
        EXPECT_EQ(lMessages[0].Kind, TTraceKind::Error);
        EXPECT_EQ(lMessages[0].Text.find(lValue), std::string::npos) << "no value in the trace";
    }
    EXPECT_EQ(lScrambler.Decrypt(lGood), "secret");
}

TEST_F(Scrambling, KeyFileIsMadeOnceBesideTheConfigurationWithMode0600)
{
    EXPECT_EQ(TScrambler::KeyFilePath("/d/pelVarnelITSM_Tickets.ini"),
              "/d/pelVarnelITSM_Tickets.key");
    EXPECT_EQ(TScrambler::KeyFilePath("/d.x/config"), "/d.x/config.key");
    EXPECT_EQ(TScrambler::KeyFilePath("/d/.ini"), "/d/.ini.key");

    const std::string lKeyFile = FDir.File("pelVarnelITSM_Tickets.key");
    // Unscrambling never makes a key.
    TTempDir lOther;
    const std::string lForeign = TScrambler(lOther.File("a.ini")).Encrypt("x");
    EXPECT_EQ(TScrambler(FIni).DecryptOrEmpty(lForeign), "");
    EXPECT_FALSE(std::filesystem::exists(lKeyFile));

    const std::string lStored = TScrambler(FIni).Encrypt("secret");
    struct stat lStat {};
    ASSERT_EQ(::stat(lKeyFile.c_str(), &lStat), 0);
    EXPECT_EQ(lStat.st_mode & 07777, 0600u);
    const QString lPhrase = QString::fromUtf8(ReadFileBytes(lKeyFile));
    EXPECT_EQ(lPhrase.size(), TScrambler::cPassPhraseLength);
    for (const QChar lChar : lPhrase)
        EXPECT_TRUE(lChar.unicode() >= 0x20 && lChar.unicode() <= 0xFF) << int(lChar.unicode());
    const std::string lFirst = ReadFileBytes(lKeyFile);
    TScrambler(FIni).Encrypt("again");
    EXPECT_EQ(ReadFileBytes(lKeyFile), lFirst) << "the pass phrase is never replaced";

    // The value depends on the key file only: another folder with a copy of
    // it (another process would read it there) unscrambles it.
    TTempDir lCopy;
    std::filesystem::copy_file(lKeyFile, lCopy.File("pelVarnelITSM_Tickets.key"));
    EXPECT_EQ(TScrambler(lCopy.File("pelVarnelITSM_Tickets.ini")).Decrypt(lStored), "secret");

    // A key file that cannot be made.
    const std::string lMissing = FDir.File("missing/pelVarnelITSM_Tickets.ini");
    try {
        TScrambler(lMissing).Encrypt("secret");
        ADD_FAILURE() << "no error";
    } catch (const EFileWriteError& lError) {
        EXPECT_EQ(std::string(lError.what()),
                  "Unable to write to " + FDir.File("missing/pelVarnelITSM_Tickets.key"));
    }
}

TEST_F(Scrambling, PassPhraseFileNamedByTheEnvironment)
{
    const std::string lPhraseFile = FDir.File("phrase.txt");
    WriteFileBytes(lPhraseFile, "a pass phrase of this installation\n");
    ::setenv("PEL_PASSPHRASE_FILE", lPhraseFile.c_str(), 1);
    const std::string lStored = TScrambler(FIni).Encrypt("secret");
    EXPECT_FALSE(std::filesystem::exists(TScrambler::KeyFilePath(FIni)));
    EXPECT_EQ(TScrambler(FIni).Decrypt(lStored), "secret");

    // Same pass phrase in a key file (the final line end is not part of it).
    ::unsetenv("PEL_PASSPHRASE_FILE");
    TTempDir lCopy;
    WriteFileBytes(lCopy.File("c.key"), "a pass phrase of this installation");
    EXPECT_EQ(TScrambler(lCopy.File("c.ini")).Decrypt(lStored), "secret");

    // A named file that is missing or empty: nothing is scrambled or made.
    for (const std::string& lBad : {FDir.File("none.txt"), FDir.File("empty.txt")}) {
        SCOPED_TRACE(lBad);
        WriteFileBytes(FDir.File("empty.txt"), "");
        ::setenv("PEL_PASSPHRASE_FILE", lBad.c_str(), 1);
        TTempDir lFresh;
        const TScrambler lScrambler(lFresh.File("f.ini"));
        EXPECT_THROW(lScrambler.Encrypt("secret"), std::runtime_error);
        EXPECT_FALSE(lScrambler.TryDecrypt(lStored).has_value());
        EXPECT_FALSE(std::filesystem::exists(lFresh.File("f.key")));
        EXPECT_FALSE(std::filesystem::exists(FDir.File("none.txt")));
        // Secrets that cannot be read for it are an error the run names,
        // whether the named file is missing or empty.
        EXPECT_EQ(lScrambler.Decrypt(lStored), "");
        const auto [lPath, lReason] = TScrambler::KeyError(lFresh.File("f.ini"));
        EXPECT_EQ(lPath, lBad);
        EXPECT_FALSE(lReason.empty());
    }
}

namespace {

// Special files in place of the pass phrase end in a clear error at once:
// a FIFO is not waited on, not even through the user's own link, and a
// device is not read without end.
TEST_F(Scrambling, SpecialFilesAsPassPhraseAreRefusedAtOnce)
{
    const std::string lFifo = FDir.File("fifo");
    ASSERT_EQ(::mkfifo(lFifo.c_str(), 0600), 0);
    struct tyCase {
        std::string PhraseFile;  // named by the environment; empty: the key file
        std::string KeyFileLink; // the key file is a link to this
        const char* Reason;
    };
    const tyCase cCases[] = {
        {lFifo, {}, "not a regular file"},
        {"/dev/zero", {}, "not a regular file"},
        {{}, lFifo, "not a regular file"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.PhraseFile + lCase.KeyFileLink);
        TTempDir lFresh;
        const std::string lIni = lFresh.File("f.ini");
        if (lCase.PhraseFile.empty()) {
            ::unsetenv("PEL_PASSPHRASE_FILE");
            std::filesystem::create_symlink(lCase.KeyFileLink, TScrambler::KeyFilePath(lIni));
        } else
            ::setenv("PEL_PASSPHRASE_FILE", lCase.PhraseFile.c_str(), 1);
        const TScrambler lScrambler(lIni);
        try {
            lScrambler.Encrypt("secret");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& lError) {
            EXPECT_NE(std::string(lError.what()).find(lCase.Reason), std::string::npos)
                << lError.what();
        }
        EXPECT_FALSE(lScrambler.TryDecrypt("c2VjcmV0").has_value());
    }
}

// A key file that others could read is made private when it is used.
TEST_F(Scrambling, KeyFileReadableByOthersIsMadePrivate)
{
    const std::string lKey = TScrambler::KeyFilePath(FIni);
    WriteFileBytes(lKey, "a pass phrase kept with a loose mode");
    ASSERT_EQ(::chmod(lKey.c_str(), 0644), 0);
    const std::string lStored = TScrambler(FIni).Encrypt("secret");
    struct stat lStat {};
    ASSERT_EQ(::stat(lKey.c_str(), &lStat), 0);
    EXPECT_EQ(lStat.st_mode & 0777, 0600u);
    EXPECT_EQ(TScrambler(FIni).Decrypt(lStored), "secret");
}

} // namespace

namespace {

// The key derived ahead is the key of the pass phrase; deriving it ahead
// makes no key file and notes no unusable pass phrase (only a secret that is
// then read does, as without the derivation ahead).
TEST_F(Scrambling, KeyDerivedAheadIsTheSameKeyAndReportsNothing)
{
    const std::string lPhrase = "the pass phrase of one installation";
    WriteFileBytes(TScrambler::KeyFilePath(FIni), lPhrase);
    const std::string lStored = TScrambler(FIni).Encrypt("secret");

    // The same pass phrase beside another configuration, derived ahead first.
    TTempDir lOther;
    const std::string lOtherIni = lOther.File("o.ini");
    WriteFileBytes(TScrambler::KeyFilePath(lOtherIni), lPhrase);
    {
        const TKeyDerivationAhead lAhead(lOtherIni);
    }
    EXPECT_EQ(TScrambler(lOtherIni).Decrypt(lStored), "secret");

    // No key file yet: none is made ahead, and the first scrambling makes it.
    TTempDir lFirstRun;
    const std::string lFirstIni = lFirstRun.File("f.ini");
    {
        const TKeyDerivationAhead lAhead(lFirstIni);
    }
    EXPECT_FALSE(std::filesystem::exists(TScrambler::KeyFilePath(lFirstIni)));
    EXPECT_EQ(TScrambler(lFirstIni).Decrypt(TScrambler(lFirstIni).Encrypt("x")), "x");

    // An unusable key file: noted only once a stored secret is read.
    TTempDir lBroken;
    const std::string lBrokenIni = lBroken.File("b.ini");
    ASSERT_EQ(::mkfifo(TScrambler::KeyFilePath(lBrokenIni).c_str(), 0600), 0);
    {
        const TKeyDerivationAhead lAhead(lBrokenIni);
    }
    EXPECT_EQ(TScrambler::KeyError(lBrokenIni).second, "");
    EXPECT_FALSE(TScrambler(lBrokenIni).TryDecrypt(lStored).has_value());
    EXPECT_NE(TScrambler::KeyError(lBrokenIni).second, "");
}

} // namespace

// Every pass phrase was once stretched, the key file's too: what was stored
// then still unscrambles, and a value scrambled under one source of a phrase
// unscrambles under the other.
TEST_F(Scrambling, ValuesOfTheOtherDerivationStillUnscramble)
{
    const std::string lPhrase = "a pass phrase scrambled with before";
    WriteFileBytes(TScrambler::KeyFilePath(FIni), lPhrase);
    // Stored by a build that stretched every pass phrase.
    const std::string lStoredBefore = "ekxZME0rMEs0aWpSTDlUYUN3Rk5UOTlXSTNnT3hnRjhGT2NnbEl4SzhsZ1ly"
                                      "Y3BvclQ3OGxoVnRhaVppU0NhQg==";
    EXPECT_EQ(TScrambler(FIni).Decrypt(lStoredBefore), "the secret of before");
    const std::string lStoredNow = TScrambler(FIni).Encrypt("the secret of now");
    EXPECT_EQ(TScrambler(FIni).Decrypt(lStoredNow), "the secret of now");

    // The same phrase named by the environment opens both.
    const std::string lPhraseFile = FDir.File("phrase.txt");
    WriteFileBytes(lPhraseFile, lPhrase + "\n");
    ::setenv("PEL_PASSPHRASE_FILE", lPhraseFile.c_str(), 1);
    EXPECT_EQ(TScrambler(FIni).Decrypt(lStoredBefore), "the secret of before");
    EXPECT_EQ(TScrambler(FIni).Decrypt(lStoredNow), "the secret of now");

    // Another phrase opens neither.
    TTempDir lOther;
    const std::string lOtherIni = lOther.File("o.ini");
    WriteFileBytes(TScrambler::KeyFilePath(lOtherIni), "another pass phrase");
    ::unsetenv("PEL_PASSPHRASE_FILE");
    EXPECT_FALSE(TScrambler(lOtherIni).TryDecrypt(lStoredBefore).has_value());
    EXPECT_FALSE(TScrambler(lOtherIni).TryDecrypt(lStoredNow).has_value());
}
