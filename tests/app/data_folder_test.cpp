// The data folder and the names of the program's files, for several program
// file names and folder settings.
#include <QByteArray>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <unistd.h>

#include "appcore/programstate.h"
#include "appcore/unattendedrun.h"
#include "common/atomicfile.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "config/configsettings.h"
#include "support/tempdir.h"

namespace {

// Sets an environment variable for one scope; unset when pValue is null.
class TEnvVar {
public:
    TEnvVar(const char* pName, const char* pValue)
        : FName(pName)
        , FHad(qEnvironmentVariableIsSet(pName))
        , FOld(qgetenv(pName))
    {
        if (pValue)
            qputenv(pName, pValue);
        else
            qunsetenv(pName);
    }
    ~TEnvVar()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// Presses nothing: the run only writes its log.
class TIdleCommands : public IUnattendedCommands {
public:
    void ShowRunningPicture() override {}
    void PressGetTickets() override {}
    void PressGenerateMail() override {}
    std::string PressSendMail() override { return {}; }
    bool TokenHeld() override { return true; }
};

mode_t ModeOf(const std::string& pPath)
{
    struct stat lStat {};
    return ::lstat(pPath.c_str(), &lStat) == 0 ? lStat.st_mode & 0777 : 0;
}

// A data folder in a temporary roaming folder, prepared as at start-up.
class StartUp : public testing::Test {
protected:
    void SetUp() override { SendDebugClear(); }
    void TearDown() override { TraceSetStreamFile(""); }

    std::string Folder() const { return FRoaming + "/Pellor/pelVarnelITSM/"; }
    void MakeFolder() const { std::filesystem::create_directories(Folder()); }
    bool TraceHas(TTraceKind pKind, const std::string& pPart) const
    {
        for (const auto& lMessage : TraceMessages())
            if (lMessage.Kind == pKind && lMessage.Text.find(pPart) != std::string::npos)
                return true;
        return false;
    }

    TTempDir FTemp;
    std::string FRoaming = FTemp.File("roaming");
    TEnvVar FConfig{"XDG_CONFIG_HOME", FRoaming.c_str()};
    TdmMain FMain{"pelVarnelITSM_Tickets", EncodeDateTime(2025, 8, 30, 14, 5, 9)};
};

} // namespace

// A configuration file that is there but cannot be read is an error of the
// run, not a silent first start; and it is never waited on.
TEST_F(StartUp, UnreadableConfigurationIsTracedLoggedAndFailsTheRun)
{
    MakeFolder();
    const std::string lIni = Folder() + "pelVarnelITSM_Tickets.ini";
    ASSERT_EQ(::mkfifo(lIni.c_str(), 0600), 0);
    FMain.FormCreate();
    ASSERT_EQ(FMain.FStartFailures.size(), 1u);
    EXPECT_EQ(FMain.FStartFailures[0].Subject, lIni);
    EXPECT_EQ(FMain.FStartFailures[0].Kind, TFailureKind::fkReadRefused);
    EXPECT_TRUE(TraceHas(TTraceKind::Error, "Unable to read \"" + lIni + "\": not a regular file"));
    EXPECT_EQ(FMain.FNbMinutes, 15); // the defaults

    TIdleCommands lCommands;
    FMain.FSelectedOrganizations.resize(1);
    EXPECT_EQ(RunUnattended(FMain, lCommands), cExitError);
    const std::string lLog = ReadFileBytes(FMain.RunLog().FLogFile);
    EXPECT_NE(lLog.find(" - ERROR: " + lIni + ": not a regular file\r\n"), std::string::npos);
    EXPECT_NE(lLog.find(" - END\r\n"), std::string::npos);

    // A readable file gives no failure.
    std::filesystem::remove(lIni);
    WriteFileBytes(lIni, "[Filters]\nNbMinutes=20\n");
    FMain.FormCreate();
    EXPECT_TRUE(FMain.FStartFailures.empty());
    EXPECT_EQ(FMain.FNbMinutes, 20);
}

// A pass-phrase file that is there but cannot be used leaves the stored
// secrets empty: the run says so, as for the configuration itself.
TEST_F(StartUp, UnusablePassPhraseFileFailsTheRun)
{
    MakeFolder();
    WriteFileBytes(Folder() + "pelVarnelITSM_Tickets.ini", "[VarnelITSM]\nClientSecret=QUJDRA==\n");
    const std::string lPhrase = FTemp.File("phrase");
    ASSERT_EQ(::mkfifo(lPhrase.c_str(), 0600), 0);
    const TEnvVar lPhraseFile{"PEL_PASSPHRASE_FILE", lPhrase.c_str()};
    FMain.FormCreate();
    ASSERT_EQ(FMain.FStartFailures.size(), 1u);
    EXPECT_EQ(FMain.FStartFailures[0].Subject, lPhrase);
    EXPECT_EQ(FMain.FStartFailures[0].Kind, TFailureKind::fkReadRefused);
    EXPECT_TRUE(FMain.FICI.API.ClientSecret.empty());

    TIdleCommands lCommands;
    EXPECT_EQ(RunUnattended(FMain, lCommands), cExitError);
    EXPECT_NE(ReadFileBytes(FMain.RunLog().FLogFile).find(" - ERROR: " + lPhrase + ": "),
              std::string::npos);
}

// A run log never replaces another one: a second run in the same second
// writes beside it; and it is private.
TEST_F(StartUp, RunLogIsCreatedExclusivelyAndPrivately)
{
    FMain.FormCreate();
    const std::string lFirst = FMain.RunLog().FLogFile;
    WriteFileBytes(lFirst, "an earlier run\r\n");
    FMain.RunLog().FslLog = {"line"};
    FMain.RunLog().SaveRunLog();
    EXPECT_EQ(FMain.RunLog().FLogFile, Folder() + "pelVarnelITSM_Tickets_20250830_140509_2.log");
    // The trace names the file written, not the name that was taken.
    ASSERT_FALSE(TraceMessages().empty());
    EXPECT_NE(TraceMessages().back().Text.find("FLogFile = \"" + FMain.RunLog().FLogFile + "\""),
              std::string::npos)
        << TraceMessages().back().Text;
    EXPECT_EQ(ReadFileBytes(lFirst), "an earlier run\r\n");
    EXPECT_EQ(ReadFileBytes(FMain.RunLog().FLogFile), "line\r\n");
    EXPECT_EQ(ModeOf(FMain.RunLog().FLogFile), 0600u);
    FMain.RunLog().FLogFile = lFirst; // a third run of the same second
    FMain.RunLog().SaveRunLog();
    EXPECT_EQ(FMain.RunLog().FLogFile, Folder() + "pelVarnelITSM_Tickets_20250830_140509_3.log");
}

// When the run log cannot be written, its lines and the reason reach
// standard error (a scheduler mails that to the user).
TEST_F(StartUp, UnwritableRunLogGoesToStandardError)
{
    FMain.FormCreate();
    FMain.RunLog().FLogFile = FTemp.File("no-such-folder/run.log");
    FMain.RunLog().FslLog = {"30/08/2025 14:05:09 - BEGIN", "30/08/2025 14:05:10 - END"};
    testing::internal::CaptureStderr();
    EXPECT_THROW(FMain.RunLog().SaveRunLog(), EFileWriteError);
    const std::string lErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(lErr.find("Unable to write to " + FMain.RunLog().FLogFile +
                        ": No such file or directory\n"),
              std::string::npos)
        << lErr;
    EXPECT_NE(lErr.find("30/08/2025 14:05:09 - BEGIN\n30/08/2025 14:05:10 - END\n"),
              std::string::npos)
        << lErr;
}

// The trace log is private whatever it was before, and a link planted at its
// place is not followed.
TEST_F(StartUp, TraceLogIsPrivateAndNeverFollowsALink)
{
    MakeFolder();
    const std::string lTrace = Folder() + "pelVarnelITSM_Tickets.log";
    WriteFileBytes(lTrace, "old");
    ASSERT_EQ(::chmod(lTrace.c_str(), 0644), 0);
    FMain.InitFichIniLocation();
    EXPECT_EQ(ModeOf(lTrace), 0600u);
    EXPECT_NE(ReadFileBytes(lTrace).find("FFichINI = "), std::string::npos);
    TraceSetStreamFile("");

    std::filesystem::remove(lTrace);
    const std::string lElsewhere = FTemp.File("elsewhere.txt");
    WriteFileBytes(lElsewhere, "theirs");
    std::filesystem::create_symlink(lElsewhere, lTrace);
    FMain.InitFichIniLocation();
    SendDebug("more");
    EXPECT_EQ(ReadFileBytes(lElsewhere), "theirs");
}

// A data folder of another user is not used: nothing read from it, nothing
// written to it, and the run says why.
TEST_F(StartUp, DataFolderOfAnotherUserIsRefused)
{
    MakeFolder();
    const std::string lIni = Folder() + "pelVarnelITSM_Tickets.ini";
    WriteFileBytes(lIni, "[Filters]\nNbMinutes=1\n");
    if (::chown(Folder().c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here";
    FMain.FormCreate();
    FMain.ReadHtmlTexts();
    EXPECT_TRUE(FMain.Folder().Refused());
    ASSERT_EQ(FMain.FStartFailures.size(), 1u);
    EXPECT_EQ(FMain.FStartFailures[0].Reason, "the data folder belongs to another user");
    EXPECT_EQ(FMain.FNbMinutes, 15);
    EXPECT_THROW(FMain.SaveConfigFilters(), EFileWriteError);
    EXPECT_EQ(ReadFileBytes(lIni), "[Filters]\nNbMinutes=1\n");
    EXPECT_FALSE(std::filesystem::exists(Folder() + "pelVarnelITSM_Tickets.log"));

    TIdleCommands lCommands;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunUnattended(FMain, lCommands), cExitError);
    const std::string lErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(lErr.find("the data folder belongs to another user"), std::string::npos);
    EXPECT_NE(lErr.find(" - END"), std::string::npos);
}

TEST(DataFolder, FileNamesFollowTheProgramFile)
{
    struct tyCase {
        const char* ProgramFile;
        const char* Ini;
        const char* RunLog;
        const char* TraceLog;
    };
    const tyCase cCases[] = {
        {"pelVarnelITSM_Tickets", "pelVarnelITSM_Tickets.ini",
         "pelVarnelITSM_Tickets_20250830_140509.log", "pelVarnelITSM_Tickets.log"},
        {"pelVarnelITSM_Tickets.exe", "pelVarnelITSM_Tickets.ini",
         "pelVarnelITSM_Tickets_20250830_140509.log", "pelVarnelITSM_Tickets.log"},
        // A debug build shares the configuration; its logs keep "_debug".
        {"pelVarnelITSM_Tickets_debug", "pelVarnelITSM_Tickets.ini",
         "pelVarnelITSM_Tickets_debug_20250830_140509.log", "pelVarnelITSM_Tickets_debug.log"},
        {"pelVarnelITSM_Tickets_Debug", "pelVarnelITSM_Tickets.ini",
         "pelVarnelITSM_Tickets_Debug_20250830_140509.log", "pelVarnelITSM_Tickets_Debug.log"},
        {"pelVarnelITSM_Tickets_DEBUG.exe", "pelVarnelITSM_Tickets.ini",
         "pelVarnelITSM_Tickets_DEBUG_20250830_140509.log", "pelVarnelITSM_Tickets_DEBUG.log"},
        {"ticketWatch", "ticketWatch.ini", "ticketWatch_20250830_140509.log", "ticketWatch.log"},
        {"a_debug_DEBUGb", "ab.ini", "a_debug_DEBUGb_20250830_140509.log", "a_debug_DEBUGb.log"},
    };
    const TDateTime lStart = EncodeDateTime(2025, 8, 30, 14, 5, 9);
    for (const auto& lCase : cCases) {
        TTempDir lTemp;
        const std::string lRoaming = lTemp.File("deep/er");
        const TEnvVar lConfig("XDG_CONFIG_HOME", lRoaming.c_str());
        const std::string lFolder = lRoaming + "/Pellor/pelVarnelITSM/";
        TdmMain lMain(lCase.ProgramFile, lStart);
        lMain.InitFichIniLocation();
        EXPECT_EQ(lMain.Folder().FFichINI, lFolder + lCase.Ini) << lCase.ProgramFile;
        EXPECT_EQ(lMain.RunLog().FLogFile, lFolder + lCase.RunLog) << lCase.ProgramFile;
        EXPECT_EQ(lMain.Folder().TraceLogPath(), lFolder + lCase.TraceLog) << lCase.ProgramFile;
        // Missing parents created; the folder closed to other users.
        struct stat lStat {};
        ASSERT_EQ(::stat(lFolder.c_str(), &lStat), 0) << lCase.ProgramFile;
        EXPECT_TRUE(S_ISDIR(lStat.st_mode));
        EXPECT_EQ(lStat.st_mode & 0777, 0700u) << lCase.ProgramFile;
        const auto lTexts = TraceTexts();
        EXPECT_NE(std::find(lTexts.begin(), lTexts.end(),
                            "    FFichINI = \"" + lMain.Folder().FFichINI + "\""),
                  lTexts.end());
        TraceSetStreamFile("");
    }
}

TEST(DataFolder, RoamingFolderFromTheEnvironment)
{
    struct tyCase {
        const char* Name;
        const char*
            XdgConfigHome;    // null: unset; relative to the temp folder when it starts with '+'
        const char* Expected; // below the temp folder
    };
    const tyCase cCases[] = {
        {"set", "+cfg", "cfg/Pellor/pelVarnelITSM/"},
        {"set with a trailing separator", "+cfg/", "cfg/Pellor/pelVarnelITSM/"},
        {"unset", nullptr, "home/.config/Pellor/pelVarnelITSM/"},
        {"empty", "", "home/.config/Pellor/pelVarnelITSM/"},
        {"relative (not allowed)", "relative/cfg", "home/.config/Pellor/pelVarnelITSM/"},
    };
    for (const auto& lCase : cCases) {
        TTempDir lTemp;
        const TEnvVar lHome("HOME", lTemp.File("home").c_str());
        std::string lValue;
        if (lCase.XdgConfigHome)
            lValue = lCase.XdgConfigHome[0] == '+' ? lTemp.File(lCase.XdgConfigHome + 1)
                                                   : std::string(lCase.XdgConfigHome);
        const TEnvVar lConfig("XDG_CONFIG_HOME", lCase.XdgConfigHome ? lValue.c_str() : nullptr);
        EXPECT_EQ(TDataFolder::DataFolder(), lTemp.File(lCase.Expected)) << lCase.Name;
    }
}

// A profile's files lie in a folder of its own below the common one, every
// folder on the way closed to other users; the common folder holds none.
TEST(DataFolder, ProfileHasItsOwnFolderBelowTheCommonOne)
{
    TTempDir lTemp;
    const TEnvVar lConfig("XDG_CONFIG_HOME", lTemp.File("cfg").c_str());
    const std::string lCommon = lTemp.File("cfg") + "/Pellor/pelVarnelITSM/";
    std::filesystem::create_directories(lCommon);
    ASSERT_EQ(::chmod(lCommon.c_str(), 0755), 0);
    for (const char* lProfile : {"cust-1", "Cust_2", "0"}) {
        const std::string lFolder = lCommon + "profiles/" + lProfile + "/";
        EXPECT_EQ(TDataFolder::DataFolder(lProfile), lFolder);
        TdmMain lMain("pelVarnelITSM_Tickets", EncodeDateTime(2025, 8, 30, 14, 5, 9), lProfile);
        lMain.InitFichIniLocation();
        TraceSetStreamFile("");
        EXPECT_EQ(lMain.Folder().Path(), lFolder);
        EXPECT_EQ(lMain.Folder().FFichINI, lFolder + "pelVarnelITSM_Tickets.ini");
        EXPECT_EQ(lMain.RunLog().FLogFile, lFolder + "pelVarnelITSM_Tickets_20250830_140509.log");
        EXPECT_EQ(lMain.Folder().TraceLogPath(), lFolder + "pelVarnelITSM_Tickets.log");
        for (const std::string& lOwn : {lCommon, lCommon + "profiles/", lFolder})
            EXPECT_EQ(ModeOf(lOwn.substr(0, lOwn.size() - 1)), 0700u) << lOwn;
    }
    EXPECT_EQ(TDataFolder::DataFolder(""), lCommon);
    // Only the profiles' folder and the traces' file are in the common one.
    std::vector<std::string> lEntries;
    for (const auto& lEntry : std::filesystem::directory_iterator(lCommon))
        lEntries.push_back(lEntry.path().filename().string());
    EXPECT_EQ(lEntries, std::vector<std::string>{"profiles"});
}

// A folder of another user anywhere on the way to a profile's folder could
// swap that folder: the profile is refused as a foreign data folder is.
TEST_F(StartUp, ProfileBelowAFolderOfAnotherUserIsRefused)
{
    for (const char* lForeign : {"", "profiles/", "profiles/cust/"}) {
        SCOPED_TRACE(lForeign);
        std::filesystem::remove_all(FRoaming);
        const std::string lFolder = Folder() + "profiles/cust/";
        std::filesystem::create_directories(lFolder);
        WriteFileBytes(lFolder + "pelVarnelITSM_Tickets.ini", "[Filters]\nNbMinutes=1\n");
        if (::chown((Folder() + lForeign).c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "cannot give a folder to another user here";
        EXPECT_TRUE(TDataFolder::ProfileRefusal("cust"));
        // Another profile meets the same foreign folder above it, not below.
        EXPECT_EQ(TDataFolder::ProfileRefusal("other").has_value(),
                  std::string(lForeign) != "profiles/cust/");
        TdmMain lMain("pelVarnelITSM_Tickets", EncodeDateTime(2025, 8, 30, 14, 5, 9), "cust");
        lMain.FormCreate();
        EXPECT_TRUE(lMain.Folder().Refused());
        EXPECT_EQ(lMain.FNbMinutes, 15); // nothing read
        EXPECT_THROW(lMain.SaveConfigFilters(), EFileWriteError);
        EXPECT_FALSE(std::filesystem::exists(lFolder + "pelVarnelITSM_Tickets.log"));
        // Given back, so that the next case (and the clean-up) may remove it.
        ASSERT_EQ(::chown((Folder() + lForeign).c_str(), ::getuid(), ::getgid()), 0);
    }
}

// --profile NAME (or --profile=NAME) is taken out of the arguments wherever
// it stands; PEL_PROFILE counts only without it.
TEST(DataFolder, ProfileFromTheCommandLineAndTheVariable)
{
    using tyArgs = std::vector<std::string>;
    const struct {
        const char* Variable; // null: unset
        tyArgs Arguments;
        std::string Profile;
        tyArgs Rest;
        const char* Error; // a part of it; null: none
    } cCases[] = {
        {nullptr, {}, "", {}, nullptr},
        {nullptr, {"run"}, "", {"run"}, nullptr},
        {nullptr, {"--profile", "a"}, "a", {}, nullptr},
        {nullptr, {"--profile", "run"}, "run", {}, nullptr},
        {nullptr,
         {"run", "--profile", "a-b_C9", "--dry-run"},
         "a-b_C9",
         {"run", "--dry-run"},
         nullptr},
        {nullptr, {"--profile=x", "run"}, "x", {"run"}, nullptr},
        {nullptr, {"", "--profile", "x"}, "x", {""}, nullptr},
        {"env", {"run"}, "env", {"run"}, nullptr},
        {"", {"run"}, "", {"run"}, nullptr},
        {"bad name", {"--profile", "a"}, "a", {}, nullptr},
        {"bad name", {"run"}, "", {}, "(in PEL_PROFILE)"},
        {nullptr, {"--profile"}, "", {}, "needs a name"},
        {nullptr, {"--profile", "a", "--profile=a"}, "", {}, "more than once"},
        {nullptr, {"--profile", "-a"}, "", {}, "invalid profile name \"-a\""},
        {nullptr, {"--profile", std::string(64, 'n')}, std::string(64, 'n'), {}, nullptr},
        {nullptr, {"--profile", std::string(65, 'n')}, "", {}, "invalid profile name"},
        {nullptr, {"--profile", "a\nb"}, "", {}, "\"a?b\""},
        {nullptr, {"--profile", "a.b"}, "", {}, "invalid profile name"},
        {nullptr, {"--profile", "\xc3\xa9"}, "", {}, "invalid profile name"},
    };
    for (const auto& lCase : cCases) {
        std::string lShown;
        for (const std::string& lArgument : lCase.Arguments)
            lShown += "[" + lArgument + "]";
        SCOPED_TRACE(lShown +
                     (lCase.Variable ? std::string(" PEL_PROFILE=") + lCase.Variable : ""));
        const TEnvVar lVariable("PEL_PROFILE", lCase.Variable);
        const tyProfileChoice lChoice = ChooseProfile(lCase.Arguments);
        if (lCase.Error) {
            EXPECT_NE(lChoice.Error.find(lCase.Error), std::string::npos) << lChoice.Error;
            continue;
        }
        EXPECT_EQ(lChoice.Error, "");
        EXPECT_EQ(lChoice.Profile, lCase.Profile);
        EXPECT_EQ(lChoice.Arguments, lCase.Rest);
    }
}
