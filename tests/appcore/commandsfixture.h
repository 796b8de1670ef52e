// The fixture of the command-core tests: the run's owner (TSession, with the
// state of the run and TCommands) and a REST container lent to it, against
// one simulator for the test program, with a real SMTP server lent by each
// test, and the run log read back.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>

#include "appcore/commands.h"
#include "appcore/programstate.h"
#include "appcore/session.h"
#include "appcore/unattendedrun.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "report/htmltextfiles.h"
#include "report/mailer.h"
#include "rest/serviceclient.h"
#include "support/runlog.h"
#include "support/smtpsink.h"
#include "support/suitesimulator.h"
#include "support/tempdir.h"
#include "support/tracetexts.h"
#include "support/varnelsim.h"

// The run-log lines without their time stamps (everything before " - ").
inline std::vector<std::string> LogTexts(const std::string& pFile)
{
    return RunLogTexts(ReadFileBytes(pFile));
}

inline bool HasPrefix(const std::vector<std::string>& pLines, const std::string& pPrefix)
{
    for (const std::string& lLine : pLines)
        if (lLine.starts_with(pPrefix))
            return true;
    return false;
}

class CommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gSim = StartSuiteSimulator({{}, "organizations=2,tickets=30,seed=4", 0, {}});
        SetMailTimeouts({5, 5});
    }
    static void TearDownTestSuite() { StopSuiteSimulator(gSim); }

    void SetUp() override
    {
        FState.FormCreate();
        gSim->UseFor(FState.FICI);
        FState.FSelectedOrganizations = {{101, "First", false, false, true},
                                         {102, "Second", false, false, true}};
        FState.FSelectedTeams = {{201, {}, "Desk", {}, ""}};
        FSession.SetRest(&FRest);
        tyCommandSeams& lSeams = FCommands.Seams();
        lSeams.OpenDocument = [this](const std::string& pPath) { FOpened.push_back(pPath); };
        lSeams.ShowStatus = [this](const tyCommandStatus& pStatus) {
            FStatuses.push_back(pStatus);
        };
    }
    void TearDown() override
    {
        gSim->ClearFaults();
        unsetenv("XDG_CONFIG_HOME");
    }

    void UseSink(const TSmtpSink& pSink, const std::string& pUser = {},
                 const std::string& pPassword = {})
    {
        UseSmtpPort(pSink.Port(), pUser, pPassword);
    }
    // The SMTP server of the settings: whatever listens on pPort of 127.0.0.1.
    void UseSmtpPort(int pPort, const std::string& pUser = {}, const std::string& pPassword = {})
    {
        FState.FSmtp = {"127.0.0.1",
                        pPort,
                        false,
                        pUser,
                        pPassword,
                        "supervisor@desk.example",
                        "one@desk.example; two@desk.example",
                        ""};
    }

    std::string ReportBase() const
    {
        return ReportBasePath(FState.Folder().FFichINI, FState.ProgramFile());
    }
    bool AnyReportFile() const
    {
        for (const char* lExtension : {".html", ".to", ".cc"})
            if (QFile::exists(QString::fromStdString(ReportBase() + lExtension)))
                return true;
        return false;
    }

    // The data folder is the test's own before the run starts deriving its key there.
    static bool UseConfigHome(const TTempDir& pTemp)
    {
        return setenv("XDG_CONFIG_HOME", pTemp.File("config").c_str(), 1) == 0;
    }

    static inline TVarnelSim* gSim = nullptr;
    TTempDir FTemp;
    const bool FConfigHomeSet = UseConfigHome(FTemp);
    TSession FSession{"pelVarnelITSM_Tickets", {}, Now()};
    TdmMain& FState = FSession.dmMain();
    TdmRest FRest;
    TCommands& FCommands = FSession.Commands();
    std::vector<std::string> FOpened;
    std::vector<tyCommandStatus> FStatuses;
};
