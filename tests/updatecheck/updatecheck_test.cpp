// The update check without windows: announced versions, the line-break rule,
// file names, and fetching over real HTTPS from a local server.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "buildconfig.h"
#include "rest/restclient.h"
#include "support/tempdir.h"
#include "updatecheck/updatecheck.h"
#include "updatecheck/updatechecker.h"
#include "updateserver.h"

namespace {

struct tyParseCase {
    const char* Text;
    tyVersion Expected;
};

class AnnouncedVersionParse : public ::testing::TestWithParam<tyParseCase> {};

TEST_P(AnnouncedVersionParse, ReadsFourNumbers)
{
    const tyParseCase& lCase = GetParam();
    // Both sides go through FormatVersion so that a mismatch prints dotted versions and not raw
    // struct contents.
    EXPECT_EQ(FormatVersion(ParseAnnouncedVersion(lCase.Text)), FormatVersion(lCase.Expected))
        << "announced \"" << lCase.Text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnouncedVersionParse,
    ::testing::Values(tyParseCase{"1.2.2025.831", {1, 2, 2025, 831}},
                      tyParseCase{"1.10.0.0", {1, 10, 0, 0}},
                      // the last part always fills the fourth number
                      tyParseCase{"1.3", {1, 0, 0, 3}}, tyParseCase{"7", {0, 0, 0, 7}},
                      tyParseCase{"1..3.4", {1, 0, 3, 4}}, tyParseCase{"1.2.3.4.5", {1, 2, 3, 0}},
                      tyParseCase{" 2 .3. 4 .5 ", {2, 3, 4, 5}},
                      tyParseCase{"1.x.3.4", {1, 0, 3, 4}}, tyParseCase{"", {}},
                      tyParseCase{"not a version", {}}, tyParseCase{"0x10.0.0.1", {0, 0, 0, 1}},
                      tyParseCase{"65535.65535.65535.65535", {65535, 65535, 65535, 65535}},
                      // a part that 16 bits cannot hold spoils the whole text
                      tyParseCase{"1.65536.0.0", {}},
                      tyParseCase{"1.2.3.99999999999999999999999999", {}},
                      tyParseCase{"-1.0.0.0", {}}));

struct tyNewerCase {
    const char* Announced;
    const char* Own;
    bool Newer;
};

// Pairs of announced and own version. Equal versions must not count as newer, or a current program
// would be offered its own version again.
class AnnouncedVersionNewer : public ::testing::TestWithParam<tyNewerCase> {};

TEST_P(AnnouncedVersionNewer, ComparesNumbersNotText)
{
    const tyNewerCase& lCase = GetParam();
    EXPECT_EQ(ParseAnnouncedVersion(lCase.Announced) > ParseAnnouncedVersion(lCase.Own),
              lCase.Newer)
        << lCase.Announced << " against " << lCase.Own;
}

INSTANTIATE_TEST_SUITE_P(Cases, AnnouncedVersionNewer,
                         ::testing::Values(tyNewerCase{"1.2.2025.831", "1.2.2025.830", true},
                                           tyNewerCase{"1.2.2025.830", "1.2.2025.830", false},
                                           tyNewerCase{"1.2.2025.829", "1.2.2025.830", false},
                                           tyNewerCase{"1.10.0.0", "1.9.9999.9999", true},
                                           tyNewerCase{"1.9.9999.9999", "1.10.0.0", false},
                                           tyNewerCase{"2.0.0.0", "1.65535.65535.65535", true},
                                           tyNewerCase{"1.3", "1.0.0.2", true},
                                           tyNewerCase{"1.3", "1.0.1.0", false},
                                           tyNewerCase{"garbage", "0.0.0.1", false},
                                           tyNewerCase{"", "0.0.0.0", false},
                                           tyNewerCase{"1.99999.0.0", "1.0.0.0", false}));

TEST(OwnVersion, IsTheBuildVersionInFourParts)
{
    const std::string lText = GetAppVersionStr();
    // With a start position of 0, rfind can match only at the very beginning, so this checks that
    // the text starts with PEL_APP_VERSION.
    EXPECT_EQ(lText.rfind(PEL_APP_VERSION, 0), 0u) << lText;
    // Formatting and parsing have to agree: the program's own version text must parse back to the
    // same four numbers that announcements are compared with.
    EXPECT_EQ(ParseAnnouncedVersion(lText), GetAppVersion()) << lText;
    EXPECT_EQ(std::count(lText.begin(), lText.end(), '.'), 3) << lText;
}

// In these literals "\\n" is two characters, a backslash and an n, as they would stand in an INF
// file. Capital N counts too; other backslash pairs and a lone backslash at the end stay as they
// are.
TEST(LineBreakRule, BackslashNBecomesALineBreak)
{
    const struct {
        const char* Text;
        const char* Expected;
    } lCases[] = {
        {"First\\nSecond", "First\nSecond"},
        {"First\\NSecond", "First\nSecond"},
        {"a\\n\\nb", "a\n\nb"},
        {"C:\\\\new", "C:\\"
                      "\n"
                      "ew"}, // the second backslash and the n make the break
        {"tab\\t and end\\", "tab\\t and end\\"},
        {"", ""},
    };
    for (const auto& lCase : lCases)
        EXPECT_EQ(ExpandLineBreaks(lCase.Text), lCase.Expected) << lCase.Text;
}

TEST(UpdateFileNames, DeriveFromTheProgramFile)
{
    // Each row carries the function to call, so one loop covers all three name rules. The INF name
    // loses a "_debug" ending in any case, so both builds share one announcement, while the CAB
    // name keeps it, so each build fetches its own executable.
    const struct {
        std::string (*Function)(const std::string&);
        const char* Input;
        const char* Expected;
    } lCases[] = {
        {UpdateInfFileName, "pelVarnelITSM_Tickets", "pelVarnelITSM_Tickets.INF"},
        {UpdateInfFileName, "pelVarnelITSM_Tickets_debug", "pelVarnelITSM_Tickets.INF"},
        {UpdateInfFileName, "pelVarnelITSM_Tickets_DEBUG.exe", "pelVarnelITSM_Tickets.INF"},
        {NewExecutableFileName, "pelVarnelITSM_Tickets", "pelVarnelITSM_Tickets.CAB"},
        {NewExecutableFileName, "pelVarnelITSM_Tickets_debug.exe",
         "pelVarnelITSM_Tickets_debug.CAB"},
        {SetupFileName, "C:\\Setups\\tool_setup.exe", "tool_setup.exe"},
        {SetupFileName, "D:tool_setup.exe", "tool_setup.exe"},
        {SetupFileName, "tool_setup.exe", "tool_setup.exe"},
        // never a path outside the Downloads folder
        {SetupFileName, "../../.bashrc", ".bashrc"},
        {SetupFileName, "C:\\Setups\\..", ""},
        {SetupFileName, "", ""},
    };
    // SetupFileName cuts at slash, backslash and drive colon alike, since the announced path is a
    // Windows path handled here on another platform. A remainder of ".." gives an empty name.
    for (const auto& lCase : lCases)
        EXPECT_EQ(lCase.Function(lCase.Input), lCase.Expected) << lCase.Input;
}

TEST(UpdateFileNames, StayInsideTheUpdateLocation)
{
    // The name is percent-encoded: left as it is, the question mark would begin a query and cut
    // ".exe" off the path.
    EXPECT_EQ(UpdateFileUrl("https://h/files/", "tool setup?.exe"),
              "https://h/files/tool%20setup%3F.exe");
    TScopedEnv lLocation("PEL_UPDATE_URL", "https://127.0.0.1:1/files");
    // The variable was set without a final slash and the location comes back with one, because
    // file names are appended directly to it.
    EXPECT_EQ(UpdateLocation(), "https://127.0.0.1:1/files/");
}

TEST(TempFile, IsNewUniqueAndNotCreated)
{
    TTempDir lTemp;
    // Declared after lTemp and so destroyed before it: TMPDIR is put back before the folder goes
    // away.
    TScopedEnv lTmpDir("TMPDIR", lTemp.Path());
    const std::string lFirst = GetTempFile(".tmp");
    const std::string lSecond = GetTempFile(".tmp");
    // The names must differ even though nothing was created under the first one, so uniqueness
    // cannot rest on finding an existing file.
    EXPECT_NE(lFirst, lSecond);
    for (const std::string& lPath : {lFirst, lSecond}) {
        const QFileInfo lInfo(QString::fromStdString(lPath));
        EXPECT_EQ(lInfo.absolutePath(), QDir(QString::fromStdString(lTemp.Path())).absolutePath());
        EXPECT_TRUE(lInfo.fileName().endsWith(QLatin1String(".tmp"))) << lPath;
        EXPECT_FALSE(lInfo.exists()) << lPath;
    }
}

// ---- against the local HTTPS server

class UpdateServerTest : public ::testing::Test {
protected:
    // One server serves the whole suite, since each start has to generate keys. Served files
    // therefore stay from one test to the next, and a test that needs certain content serves it
    // itself.
    static void SetUpTestSuite() { sServer = std::make_unique<TUpdateServer>(); }
    static void TearDownTestSuite() { sServer.reset(); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with port
        // 0.
        ASSERT_TRUE(sServer->Started());
        // Makes the test CA the trusted one for this test. The object lives in the fixture, so the
        // old value returns when the test ends.
        FCa = std::make_unique<TScopedEnv>("SSL_CERT_FILE", sServer->CaFile());
    }

    static std::unique_ptr<TUpdateServer> sServer;
    std::unique_ptr<TScopedEnv> FCa;
    // A new folder for every test, which lets tests check that it is empty at the end.
    TTempDir FDir;
};

std::unique_ptr<TUpdateServer> UpdateServerTest::sServer;

std::string Payload()
{
    // Binary, with zero bytes, and larger than one write of the transfer.
    std::string lBytes;
    // The bytes run 0, 7, 14 and so on, wrapping at 256: i = 37 gives 259 % 256 = 3. As 7 and 256
    // share no factor, every byte value occurs once in each 256 bytes.
    for (int i = 0; i < 200000; ++i)
        lBytes += static_cast<char>((i * 7) % 256);
    return lBytes;
}

TEST_F(UpdateServerTest, DownloadReplacesTheFileOnlyWhenItSucceeds)
{
    sServer->Serve("payload.bin", Payload());
    const struct {
        const char* What;
        std::string Url;
        bool Ok;
    } lCases[] = {
        {"a file", sServer->Url("payload.bin"), true},
        {"a redirect to https", sServer->Url("redirect-https/payload.bin"), true},
        {"a missing file (404)", sServer->Url("missing.bin"), false},
        {"a redirect to plain http", sServer->Url("redirect-http/payload.bin"), false},
        {"a redirect loop", sServer->Url("redirect-loop"), false},
        // At most three redirects are followed.
        {"three redirects in a row", sServer->Url("redirect-chain/3/payload.bin"), true},
        {"four redirects in a row", sServer->Url("redirect-chain/4/payload.bin"), false},
        {"plain http", sServer->PlainHttpUrl("payload.bin"), false},
        {"a port where nothing listens", sServer->ClosedUrl("payload.bin"), false},
    };
    for (const auto& lCase : lCases) {
        const std::string lDest = FDir.File("dest.bin");
        // Written anew for each case, so a success in an earlier row cannot hide a failure in a
        // later one.
        WriteFileBytes(lDest, "previous");
        EXPECT_EQ(DownloadFile(lCase.Url, lDest), lCase.Ok) << lCase.What;
        // The content must equal the payload exactly when success is expected. A call that returns
        // false but still replaces the file fails here.
        EXPECT_EQ(ReadFileBytes(lDest) == Payload(), lCase.Ok) << lCase.What;
        if (!lCase.Ok) {
            EXPECT_EQ(ReadFileBytes(lDest), "previous") << lCase.What;
        }
    }
}

TEST_F(UpdateServerTest, DownloadGivesUpOnAStalledAnswer)
{
    // The rest of the file would come after 20 s: only the low-speed limit
    // makes this fail, and so keeps the about box from waiting.
    sServer->Serve("payload.bin", Payload());
    int lIdleCalls = 0;
    // The hook holds a reference to a local variable, so it has to be cleared before the test
    // returns. The check in between is an EXPECT and not an ASSERT, so the clearing line is
    // reached even when it fails.
    TRESTClient::SetIdleHook([&lIdleCalls] { ++lIdleCalls; });
    EXPECT_FALSE(DownloadFile(sServer->Url("stall/payload.bin"), FDir.File("stalled.bin")));
    TRESTClient::SetIdleHook({});
    // The windows were given their turn while the answer did not come.
    EXPECT_GT(lIdleCalls, 0);
}

TEST_F(UpdateServerTest, DownloadStopsAtTheAnswerCap)
{
    sServer->Serve("payload.bin", Payload());
    // The limits are defaults shared with later transfers, so they are saved here and put back.
    const tyCurlLimits lSaved = CurlDefaultLimits();
    tyCurlLimits lSmall = lSaved;
    lSmall.MaxAnswerBytes = 100000; // the payload is twice that
    SetCurlDefaultLimits(lSmall);
    const std::string lDest = FDir.File("capped.bin");
    // The result is kept and checked only after the limits are restored.
    const bool lOk = DownloadFile(sServer->Url("payload.bin"), lDest);
    SetCurlDefaultLimits(lSaved);
    EXPECT_FALSE(lOk);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lDest)));
    // The same download passes under the saved limits, which shows that the cap of 100000 bytes
    // stopped the 200000-byte payload, and not the server or the path.
    EXPECT_TRUE(DownloadFile(sServer->Url("payload.bin"), lDest));
}

TEST_F(UpdateServerTest, FailedDownloadLeavesNoFile)
{
    const std::string lDest = FDir.File("new.bin");
    EXPECT_FALSE(DownloadFile(sServer->Url("missing.bin"), lDest));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lDest)));
    // Looks at the whole folder and not just at new.bin, so a partial file left under another name
    // is caught too.
    EXPECT_TRUE(QDir(QString::fromStdString(FDir.Path())).isEmpty());
}

TEST_F(UpdateServerTest, DownloadRefusesAnUntrustedCertificate)
{
    sServer->Serve("payload.bin", Payload());
    // Each variable in turn names the system bundle, in place of the test CA that SetUp had put in
    // SSL_CERT_FILE.
    for (const char* lVariable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        // The system store does not know the test CA.
        TScopedEnv lNone("SSL_CERT_FILE", "");
        // In the first round this sets the same variable as lNone. Destruction runs in reverse
        // order, so this object puts back lNone's value first and lNone then restores the one from
        // SetUp.
        TScopedEnv lBundle(lVariable, "/etc/ssl/certs/ca-certificates.crt");
        EXPECT_FALSE(DownloadFile(sServer->Url("payload.bin"), FDir.File("x.bin"))) << lVariable;
    }
    // The test CA named by the second variable is trusted as well.
    TScopedEnv lNone("SSL_CERT_FILE", "");
    // Same server and same file as in the loop; only the CA differs, so the refusals above came
    // from the certificate check.
    TScopedEnv lBundle("CURL_CA_BUNDLE", sServer->CaFile());
    EXPECT_TRUE(DownloadFile(sServer->Url("payload.bin"), FDir.File("x.bin")));
}

// The doubled backslash in descr puts a backslash and an n into the file, not a line break. FNews
// must come back with the break already expanded.
const char* const cInf = "[file1]\r\n"
                         "newversion=1.2.2025.831\r\n"
                         "[update]\r\n"
                         "descr=First line\\nSecond line\r\n"
                         "[action]\r\n"
                         "runbefore=C:\\Setups\\tool_setup.exe\r\n";

TEST_F(UpdateServerTest, ReadINFEvaluatesTheAnnouncement)
{
    // Puts temporary files into the test's own folder, where the last check would find a copy left
    // behind.
    TScopedEnv lTmpDir("TMPDIR", FDir.Path());
    sServer->Serve("pelVarnelITSM_Tickets.INF", cInf);
    // A debug build reads the same file as the normal build.
    const tyUpdateInfo lInfo = ReadINF(sServer->Url(), "pelVarnelITSM_Tickets_debug",
                                       ParseAnnouncedVersion("1.2.2025.830"));
    EXPECT_TRUE(lInfo.FNewVersionAvalaible);
    EXPECT_EQ(lInfo.FNews, "First line\nSecond line");
    EXPECT_EQ(lInfo.FExeSetup, "C:\\Setups\\tool_setup.exe");
    EXPECT_FALSE(
        ReadINF(sServer->Url(), "pelVarnelITSM_Tickets", ParseAnnouncedVersion("1.2.2025.831"))
            .FNewVersionAvalaible);
    // The temporary copy is gone.
    EXPECT_TRUE(QDir(QString::fromStdString(FDir.Path())).isEmpty());
}

TEST_F(UpdateServerTest, ReadINFTakesEveryEncodingTheMakerMayUse)
{
    const std::string lUtf8 = "[update]\r\ndescr=Am\xC3\xA9lioration\\nfin\r\n";
    // The two bytes FF FE mark UTF-16 with the low byte first. Each ASCII character therefore
    // follows as its own byte and then a zero byte.
    std::string lUtf16 = "\xFF\xFE";
    for (const char lChar : std::string("[update]\r\ndescr="))
        lUtf16 += std::string{lChar, '\0'};
    // The length is given because the literal contains zero bytes, at the first of which the
    // string would otherwise end. Six characters of two bytes make 12, with é as E9 00.
    lUtf16 += std::string("A\0m\0\xE9\0l\0\\\0n\0", 12);
    const struct {
        const char* What;
        // A std::string and not a char pointer, so that the zero bytes of the UTF-16 row survive.
        std::string Bytes;
        const char* News;
    } lCases[] = {
        {"UTF-8", lUtf8, "Am\xC3\xA9lioration\nfin"},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + lUtf8, "Am\xC3\xA9lioration\nfin"},
        {"UTF-16 with byte-order mark", lUtf16, "Am\xC3\xA9l\n"},
        {"Windows-1252", "[UPDATE]\r\nDescr=Am\xE9lioration\r\n", "Am\xC3\xA9lioration"},
        {"no such entry", "[file1]\r\nnewversion=\r\n", ""},
    };
    for (const auto& lCase : lCases) {
        sServer->Serve("enc.INF", lCase.Bytes);
        // The expected news is UTF-8 whatever the file used. In the Windows-1252 row the lone byte
        // E9 before an l is not valid UTF-8, which tells the two apart; that row also has section
        // and key in other letter case.
        EXPECT_EQ(ReadINF(sServer->Url(), "enc", {}).FNews, lCase.News) << lCase.What;
    }
}

TEST_F(UpdateServerTest, ReadINFWithoutAFileOffersNothing)
{
    TScopedEnv lTmpDir("TMPDIR", FDir.Path());
    // Two ways to have no announcement: the server answers but lacks the file, or nothing answers
    // at all. Both must give the same empty result.
    for (const std::string& lLocation : {sServer->Url(), sServer->ClosedUrl()}) {
        const tyUpdateInfo lInfo = ReadINF(lLocation, "absent", {});
        EXPECT_FALSE(lInfo.FNewVersionAvalaible) << lLocation;
        EXPECT_EQ(lInfo.FNews, "") << lLocation;
        EXPECT_EQ(lInfo.FExeSetup, "") << lLocation;
    }
    EXPECT_TRUE(QDir(QString::fromStdString(FDir.Path())).isEmpty());
}

} // namespace

// The checker without a box: what it tells its listener, and in which order.
TEST_F(UpdateServerTest, CheckerTellsItsListenerWhatItFoundAndFetched)
{
    TScopedEnv lTmpDir("TMPDIR", FDir.Path());
    TScopedEnv lConfig("XDG_CONFIG_HOME", FDir.Path());
    const std::string lDownloads = FDir.File("Downloads");
    // QStandardPaths reads user-dirs.dirs from XDG_CONFIG_HOME, so the download lands in the test
    // folder and not in the user's own. The test does not create the Downloads folder itself.
    WriteFileBytes(FDir.File("user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + lDownloads + "\"\n");
    sServer->Serve("pelVarnelITSM_Tickets.INF", cInf);
    sServer->Serve("tool_setup.exe", Payload());

    // Declared before the checker because the callbacks refer to it. Each call adds one line, so a
    // single comparison covers both content and order.
    std::vector<std::string> lHeard;
    TUpdateChecker lChecker(sServer->Url(), "pelVarnelITSM_Tickets",
                            ParseAnnouncedVersion("1.2.2025.830"));
    lChecker.Listen({
        .Checked =
            [&](const tyUpdateInfo& pInfo) {
                lHeard.push_back(std::string("checked ") +
                                 (pInfo.FNewVersionAvalaible ? "newer " : "same ") +
                                 pInfo.FExeSetup);
            },
        .Busy = [&](bool pBusy) { lHeard.push_back(pBusy ? "busy" : "idle"); },
        .Downloaded =
            [&](bool pDone, const std::string& pPath) {
                lHeard.push_back((pDone ? "done " : "failed ") + pPath);
            },
    });
    // Check has to come before Download, as the name of the setup is known only from the
    // announcement.
    lChecker.Check();
    lChecker.Download(TUpdateDownload::udSetup);
    const std::string lFile = lDownloads + "/tool_setup.exe";
    // "idle" comes before "done", so a listener is out of its busy state by the time it handles
    // the result. The list is compared right after the call, so Download reports before it
    // returns.
    EXPECT_EQ(lHeard, (std::vector<std::string>{"checked newer C:\\Setups\\tool_setup.exe", "busy",
                                                "idle", "done " + lFile}));
    EXPECT_EQ(ReadFileBytes(lFile), Payload());

    // The executable is not on the server: the listener hears the failure.
    lHeard.clear();
    lChecker.Download(TUpdateDownload::udExecutable);
    // A failed download still ends the busy state and still reports the path it was meant for.
    EXPECT_EQ(lHeard, (std::vector<std::string>{
                          "busy", "idle", "failed " + lDownloads + "/pelVarnelITSM_Tickets.CAB"}));

    // An announcement without a setup: nothing to fetch, nothing heard.
    sServer->Serve("pelVarnelITSM_Tickets.INF", "[file1]\r\nnewversion=1.2.2025.831\r\n");
    lChecker.Check();
    // Drops the "checked" line of the second check, so that the empty list below speaks for
    // Download alone.
    lHeard.clear();
    lChecker.Download(TUpdateDownload::udSetup);
    EXPECT_TRUE(lHeard.empty());
}
