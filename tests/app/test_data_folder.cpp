// The data folder and the names of the program's files, for several program
// file names and folder settings.
#include <QByteArray>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "appcore/dmmain.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "support/tempdir.h"

namespace {

// Sets an environment variable for one scope; unset when pValue is null.
class TEnvVar {
public:
    // The old state is read in the initialiser list, before the body changes the variable. FName
    // keeps the caller's pointer, so the name must outlive the object; pValue is used only here
    // and may be a temporary.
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
    // FHad tells a variable that was unset from one that was set but empty, since qgetenv gives an
    // empty array for both.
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

} // namespace

// Every case starts the module under one program file name in a fresh folder, then compares three
// paths, the folder's mode and a trace line. The start time is fixed, so the run log's name is
// predictable: 2025-08-30 14:05:09 gives "_20250830_140509".
TEST(DataFolder, FileNamesFollowTheProgramFile)
{
    struct tyCase {
        const char* ProgramFile;
        const char* Ini;
        const char* RunLog;
        const char* TraceLog;
    };
    // The ini name loses ".exe" and every "_debug" in any letter case, not just a final one:
    // "a_debug_DEBUGb" gives "ab.ini". Log names lose only ".exe".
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
        // Two levels that don't exist yet, so the data folder can only appear if its parents are
        // created too.
        const std::string lRoaming = lTemp.File("deep/er");
        const TEnvVar lConfig("XDG_CONFIG_HOME", lRoaming.c_str());
        const std::string lFolder = lRoaming + "/Pellor/pelVarnelITSM/";
        TdmMain lMain(lCase.ProgramFile, lStart);
        lMain.InitFichIniLocation();
        EXPECT_EQ(lMain.FFichINI, lFolder + lCase.Ini) << lCase.ProgramFile;
        EXPECT_EQ(lMain.FLogFile, lFolder + lCase.RunLog) << lCase.ProgramFile;
        EXPECT_EQ(lMain.TraceLogPath(), lFolder + lCase.TraceLog) << lCase.ProgramFile;
        // Missing parents created; the folder closed to other users.
        struct stat lStat {};
        ASSERT_EQ(::stat(lFolder.c_str(), &lStat), 0) << lCase.ProgramFile;
        EXPECT_TRUE(S_ISDIR(lStat.st_mode));
        // The mask drops the file type bits from st_mode and leaves the permissions.
        EXPECT_EQ(lStat.st_mode & 0777, 0700u) << lCase.ProgramFile;
        const auto lTexts = TraceTexts();
        EXPECT_NE(
            std::find(lTexts.begin(), lTexts.end(), "    FFichINI = \"" + lMain.FFichINI + "\""),
            lTexts.end());
        // Done on each pass while lTemp still exists, because the trace log's path lies inside it.
        TraceSetStreamFile("");
    }
}

// DataFolder is called without an object and has to follow the environment as it is at each call.
// Unset, empty and relative values all fall back to ".config" under HOME, as the XDG rules ask.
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
        // "+cfg/" becomes the temporary folder's "cfg/", and the expected path shows that its
        // separator isn't doubled. An empty string has no '+' and stays empty.
        if (lCase.XdgConfigHome)
            lValue = lCase.XdgConfigHome[0] == '+' ? lTemp.File(lCase.XdgConfigHome + 1)
                                                   : std::string(lCase.XdgConfigHome);
        // Null has to reach TEnvVar as null: passing the empty lValue instead would turn the
        // "unset" case into the "empty" one.
        const TEnvVar lConfig("XDG_CONFIG_HOME", lCase.XdgConfigHome ? lValue.c_str() : nullptr);
        EXPECT_EQ(TdmMain::DataFolder(), lTemp.File(lCase.Expected)) << lCase.Name;
    }
}
