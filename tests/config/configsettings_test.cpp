#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/trace.h"
#include "config/configsettings.h"
#include "config/inifile.h"
#include "config/scrambling.h"
#include "confighelpers.h"
#include "followup/colors.h"
#include "followup/statuspriorities.h"
#include "support/tempdir.h"

namespace {

struct tyAllSettings {
    tyVarnelITSM ICI;
    tySMTPserver Smtp;
    tyRestOrganizations Organizations;
    tyRestTeams Teams;
    int NbMinutes = 0;
    int NbDays = 0;
    TStringList StatusToIgnore;
};

// Reads as the main window does at its creation, into records that do not
// hold the defaults already.
tyAllSettings ReadAll(const std::string& pFichINI)
{
    tyAllSettings lAll;
    lAll.ICI.Instance = lAll.Smtp.Server = "stale";
    lAll.ICI.API.TokenValidity = lAll.Smtp.Port = -99;
    lAll.Organizations.resize(3);
    lAll.Teams.resize(3);
    lAll.StatusToIgnore = {"stale"};
    ReadConfigITSM(pFichINI, lAll.ICI);
    ReadConfigSMTP(pFichINI, lAll.Smtp);
    ReadConfigOrgaAndTeams(pFichINI, lAll.Organizations, lAll.Teams);
    ReadConfigFilters(pFichINI, lAll.NbMinutes, lAll.NbDays, lAll.StatusToIgnore);
    return lAll;
}

tyRestOrganizations Organizations(int pCount)
{
    tyRestOrganizations lList(static_cast<size_t>(pCount));
    for (int i = 0; i < pCount; ++i) {
        lList[i].id = 100 + i;
        lList[i].name = "Orga " + std::to_string(i);
        lList[i].ticketingModuleEnabled = i % 2 == 0;
    }
    return lList;
}

tyRestTeams Teams(int pCount)
{
    tyRestTeams lList(static_cast<size_t>(pCount));
    for (int i = 0; i < pCount; ++i) {
        lList[i].id = 200 + i;
        lList[i].name = "Team " + std::to_string(i);
    }
    return lList;
}

class ConfigSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("PEL_PASSPHRASE_FILE");
        SendDebugClear();
    }
    void TearDown() override { ::unsetenv("PEL_PASSPHRASE_FILE"); }

    bool TraceHasError() const
    {
        for (const auto& lMessage : TraceMessages())
            if (lMessage.Kind == TTraceKind::Error)
                return true;
        return false;
    }

    TTempDir FDir;
    std::string FIni = FDir.File("pelVarnelITSM_Tickets.ini");
};

} // namespace

TEST_F(ConfigSettings, FirstStartWithoutFileGivesEveryDefault)
{
    const tyAllSettings lAll = ReadAll(FIni);
    EXPECT_TRUE(lAll.ICI.SaaS);
    EXPECT_EQ(lAll.ICI.Instance, "acme");
    EXPECT_EQ(lAll.ICI.API.ClientID, "");
    EXPECT_EQ(lAll.ICI.API.ClientSecret, "");
    EXPECT_EQ(lAll.ICI.API.Username, "");
    EXPECT_EQ(lAll.ICI.API.Password, "");
    EXPECT_EQ(lAll.ICI.API.TokenRequest, 0);
    EXPECT_EQ(lAll.ICI.API.TokenValidity, 24);
    EXPECT_EQ(lAll.ICI.API.Token, "");
    EXPECT_EQ(lAll.Smtp.Server, "");
    EXPECT_EQ(lAll.Smtp.Port, 465);
    EXPECT_TRUE(lAll.Smtp.UseSSL);
    EXPECT_EQ(lAll.Smtp.UserName, "");
    EXPECT_EQ(lAll.Smtp.Password, "");
    EXPECT_EQ(lAll.Smtp.DefaultTo, "");
    EXPECT_EQ(lAll.Smtp.DefaultCC, "");
    EXPECT_EQ(lAll.Smtp.From, "");
    EXPECT_TRUE(lAll.Organizations.empty());
    EXPECT_TRUE(lAll.Teams.empty());
    EXPECT_EQ(lAll.NbMinutes, 15);
    EXPECT_EQ(lAll.NbDays, 14);
    EXPECT_EQ(lAll.StatusToIgnore, TStringList{"Planned (without SLA)"});
    EXPECT_FALSE(TraceHasError());
    EXPECT_FALSE(std::filesystem::exists(FIni)) << "reading creates nothing";
    EXPECT_FALSE(std::filesystem::exists(TScrambler::KeyFilePath(FIni)));
}

// Everything stored comes back; an independent INI reader finds the expected
// sections and keys, and no secret is in the file in clear.
TEST_F(ConfigSettings, StoredSettingsReadBackAndNoSecretIsInClear)
{
    TRegionalGuard lRegional;
    lRegional.Decimal('.');
    tyAllSettings lSaved;
    lSaved.ICI.SaaS = false;
    lSaved.ICI.Instance = "itsm.example.org";
    lSaved.ICI.API = {" client-id ",
                      " Client Secret 42 ",
                      " api.user ",
                      " pass word ",
                      46000.25,
                      48,
                      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"};
    lSaved.Smtp = {"smtp.example.org", 587,   false,      " mailer ",
                   " smtp secret ",    "a@x", "b@y; c@z", "desk@example.org"};
    lSaved.Organizations = Organizations(2);
    lSaved.Organizations[1].name = "Société Générale";
    lSaved.Teams = Teams(1);
    lSaved.StatusToIgnore = {"Planned (without SLA)", "Waiting for customer"};

    SaveConfigITSM(FIni, lSaved.ICI);
    SaveConfigSMTP(FIni, lSaved.Smtp);
    SaveConfigOrgaAndTeams(FIni, lSaved.Organizations, lSaved.Teams);
    SaveConfigFilters(FIni, 30, 7, lSaved.StatusToIgnore);

    const tyAllSettings lRead = ReadAll(FIni);
    EXPECT_FALSE(lRead.ICI.SaaS);
    EXPECT_EQ(lRead.ICI.Instance, "itsm.example.org");
    EXPECT_EQ(lRead.ICI.API.ClientID, "client-id") << "plain text loses its blanks";
    EXPECT_EQ(lRead.ICI.API.ClientSecret, " Client Secret 42 ") << "scrambled text keeps them";
    EXPECT_EQ(lRead.ICI.API.Username, "api.user");
    EXPECT_EQ(lRead.ICI.API.Password, " pass word ");
    EXPECT_EQ(lRead.ICI.API.TokenRequest, 46000.25);
    EXPECT_EQ(lRead.ICI.API.TokenValidity, 48);
    EXPECT_EQ(lRead.ICI.API.Token, lSaved.ICI.API.Token);
    EXPECT_EQ(lRead.Smtp.Server, "smtp.example.org");
    EXPECT_EQ(lRead.Smtp.Port, 587);
    EXPECT_FALSE(lRead.Smtp.UseSSL);
    EXPECT_EQ(lRead.Smtp.UserName, "mailer");
    EXPECT_EQ(lRead.Smtp.Password, " smtp secret ");
    EXPECT_EQ(lRead.Smtp.DefaultTo, "a@x");
    EXPECT_EQ(lRead.Smtp.DefaultCC, "b@y; c@z");
    EXPECT_EQ(lRead.Smtp.From, "desk@example.org");
    ASSERT_EQ(lRead.Organizations.size(), 2u);
    EXPECT_EQ(lRead.Organizations[0].id, 100);
    EXPECT_EQ(lRead.Organizations[0].name, "Orga 0");
    EXPECT_TRUE(lRead.Organizations[0].ticketingModuleEnabled);
    EXPECT_EQ(lRead.Organizations[1].name, "Société Générale");
    EXPECT_FALSE(lRead.Organizations[1].ticketingModuleEnabled);
    ASSERT_EQ(lRead.Teams.size(), 1u);
    EXPECT_EQ(lRead.Teams[0].id, 200);
    EXPECT_EQ(lRead.Teams[0].name, "Team 0");
    EXPECT_EQ(lRead.NbMinutes, 30);
    EXPECT_EQ(lRead.NbDays, 7);
    EXPECT_EQ(lRead.StatusToIgnore, lSaved.StatusToIgnore);
    EXPECT_FALSE(TraceHasError());

    const std::string lFile = ReadFileBytes(FIni);
    for (const std::string& lSecret : {std::string("Client Secret 42"), std::string("pass word"),
                                       std::string("smtp secret"), lSaved.ICI.API.Token})
        EXPECT_EQ(lFile.find(lSecret), std::string::npos) << lSecret;

    const std::string lOutput = RunPython(FDir, R"(import configparser, sys
ini = configparser.ConfigParser(strict=False, interpolation=None)
with open(sys.argv[1], encoding='utf-8') as f:
    ini.read_file(f)
for section in ini.sections():
    print(section + ': ' + ','.join(ini[section].keys()))
v = ini['VarnelITSM']
print(v['instance'], v['saas'], v['tokenrequest'], v['tokenvalidity'], ini['SMTP']['port'])
print(ini['Organizations']['name_1'])
)",
                                          {FIni});
    EXPECT_EQ(lOutput,
              "VarnelITSM: saas,instance,clientid,clientsecret,username,password,tokenrequest,"
              "tokenvalidity,token\n"
              "SMTP: server,port,usessl,username,password,defaultto,defaultcc,from\n"
              "Organizations: nb,id_0,name_0,ticketingmoduleenabled_0,id_1,name_1,"
              "ticketingmoduleenabled_1\n"
              "Teams: nb,id_0,name_0\n"
              "Filters: nbminutes,nbdays,nbignore,status_0,status_1\n"
              "itsm.example.org 0 46000.25 48 587\n"
              "Société Générale\n");
}

TEST_F(ConfigSettings, ListsFollowTheStoredCounts)
{
    // Three announced, one present: the others get the defaults of their keys.
    WriteFileBytes(FIni, "[Organizations]\nNb=3\nid_0=7\nname_0=Only\nticketingModuleEnabled_0=1\n"
                         "[Teams]\nNb=3\nid_0=8\nname_0=One\n");
    tyAllSettings lAll = ReadAll(FIni);
    ASSERT_EQ(lAll.Organizations.size(), 3u);
    EXPECT_EQ(lAll.Organizations[0].id, 7);
    EXPECT_TRUE(lAll.Organizations[0].ticketingModuleEnabled);
    for (size_t n : {1u, 2u}) {
        EXPECT_EQ(lAll.Organizations[n].id, -1);
        EXPECT_EQ(lAll.Organizations[n].name, "");
        EXPECT_FALSE(lAll.Organizations[n].ticketingModuleEnabled);
        EXPECT_EQ(lAll.Teams[n].id, -1);
        EXPECT_EQ(lAll.Teams[n].name, "");
    }
    ASSERT_EQ(lAll.Teams.size(), 3u);
    EXPECT_EQ(lAll.Teams[0].name, "One");

    // Two stored over five: the old entries 2 to 4 stay but are not read.
    SaveConfigOrgaAndTeams(FIni, Organizations(5), Teams(5));
    SaveConfigOrgaAndTeams(FIni, Organizations(2), Teams(2));
    const TIniFile lIni(FIni);
    EXPECT_EQ(lIni.ReadInteger("Organizations", "Nb", 0), 2);
    EXPECT_EQ(lIni.ReadString("Organizations", "name_4", ""), "Orga 4");
    EXPECT_EQ(lIni.ReadString("Teams", "name_4", ""), "Team 4");
    lAll = ReadAll(FIni);
    EXPECT_EQ(lAll.Organizations.size(), 2u);
    EXPECT_EQ(lAll.Teams.size(), 2u);

    // An ignore list emptied in the dialog comes back as the default entry.
    SaveConfigFilters(FIni, 15, 14, {"A", "B"});
    SaveConfigFilters(FIni, 15, 14, {});
    EXPECT_EQ(lIni.ReadInteger("Filters", "NbIgnore", -1), 0);
    EXPECT_EQ(ReadAll(FIni).StatusToIgnore, TStringList{"Planned (without SLA)"});
}

TEST_F(ConfigSettings, CountsEditedByHandStayWithinBounds)
{
    struct tyCase {
        const char* Nb;
        size_t Entries;
        TStringList::size_type Ignored; // entries of the ignore list for the same count
    };
    const std::vector<tyCase> lCases = {
        {"-5", 0, 1},
        {"0", 0, 1},
        {"2", 2, 2},
        {"2000000000", 10000, 10000},
        {"$7FFFFFFF", 10000, 10000},
        {"many", 0, 1},
    };
    for (const auto& lCase : lCases) {
        SCOPED_TRACE(lCase.Nb);
        WriteFileBytes(FIni, std::string("[Organizations]\nNb=") + lCase.Nb + "\n[Teams]\nNb=" +
                                 lCase.Nb + "\n[Filters]\nNbIgnore=" + lCase.Nb + "\n");
        const tyAllSettings lAll = ReadAll(FIni);
        EXPECT_EQ(lAll.Organizations.size(), lCase.Entries);
        EXPECT_EQ(lAll.Teams.size(), lCase.Entries);
        EXPECT_EQ(lAll.StatusToIgnore.size(), lCase.Ignored);
        if (lCase.Ignored == 1) {
            EXPECT_EQ(lAll.StatusToIgnore[0], "Planned (without SLA)");
        }
    }
}

TEST_F(ConfigSettings, HandEditedAndCarriedOverValues)
{
    TRegionalGuard lRegional;
    lRegional.Decimal('.');
    const TScrambler lScrambler(FIni);
    const std::string lSecret = lScrambler.Encrypt("s3cret");
    WriteFileBytes(FIni, "[varnelitsm]\nSAAS=0\nINSTANCE=\nclientsecret=" + lSecret +
                             "\nPassword=garbage-value\nTokenRequest=46000,5\n"
                             "TokenValidity=\nToken=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln\n"
                             "[smtp]\nport=\nUseSSL=\nPASSWORD=" +
                             lSecret + "\n");
    const tyAllSettings lAll = ReadAll(FIni);
    EXPECT_FALSE(lAll.ICI.SaaS) << "names in another letter case are found";
    EXPECT_EQ(lAll.ICI.Instance, "") << "an empty text is not its default";
    EXPECT_EQ(lAll.ICI.API.ClientSecret, "s3cret");
    EXPECT_EQ(lAll.ICI.API.Password, "");
    EXPECT_EQ(lAll.ICI.API.TokenRequest, 0) << "a decimal comma under a decimal point";
    EXPECT_EQ(lAll.ICI.API.TokenValidity, 24) << "an empty integer is its default";
    EXPECT_EQ(lAll.ICI.API.Token, "") << "a token stored in clear is no token";
    EXPECT_EQ(lAll.Smtp.Port, 465);
    EXPECT_TRUE(lAll.Smtp.UseSSL);
    EXPECT_EQ(lAll.Smtp.Password, "s3cret");

    // Only the password that does not unscramble is reported, by name, without its value.
    std::vector<std::string> lErrors;
    for (const auto& lMessage : TraceMessages())
        if (lMessage.Kind == TTraceKind::Error)
            lErrors.push_back(lMessage.Text);
    ASSERT_EQ(lErrors.size(), 1u);
    EXPECT_NE(lErrors[0].find("\"Password\" of section \"VarnelITSM\""), std::string::npos)
        << lErrors[0];
    EXPECT_EQ(lErrors[0].find("garbage-value"), std::string::npos);
}

TEST_F(ConfigSettings, TokenValidityIsWrittenBackAsHeld)
{
    WriteFileBytes(FIni, "[VarnelITSM]\nTokenValidity=72\n");
    tyVarnelITSM lICI;
    ReadConfigITSM(FIni, lICI);
    lICI.API.Token = "fresh token";
    SaveConfigITSM(FIni, lICI);
    EXPECT_EQ(TIniFile(FIni).ReadInteger("VarnelITSM", "TokenValidity", 0), 72);
    tyVarnelITSM lAgain;
    ReadConfigITSM(FIni, lAgain);
    EXPECT_EQ(lAgain.API.Token, "fresh token");
}

TEST_F(ConfigSettings, SenderAddressIsStoredOnlyWhenSet)
{
    tySMTPserver lSmtp;
    SaveConfigSMTP(FIni, lSmtp);
    EXPECT_FALSE(TIniFile(FIni).ValueExists("SMTP", "From"));
    lSmtp.From = "desk@example.org";
    SaveConfigSMTP(FIni, lSmtp);
    EXPECT_EQ(TIniFile(FIni).ReadString("SMTP", "From", ""), "desk@example.org");
    lSmtp.From.clear();
    SaveConfigSMTP(FIni, lSmtp);
    EXPECT_EQ(ReadFileBytes(FIni).find("From"), std::string::npos);
    tySMTPserver lRead;
    ReadConfigSMTP(FIni, lRead);
    EXPECT_EQ(lRead.From, "");
}

// A store that cannot complete leaves the previous file whole.
TEST_F(ConfigSettings, FailedStoreWritesNothing)
{
    SaveConfigOrgaAndTeams(FIni, Organizations(1), Teams(1));
    SaveConfigITSM(FIni, tyVarnelITSM{});
    const std::string lPrevious = ReadFileBytes(FIni);

    // The disk fills up halfway through a long selection.
    EXPECT_EQ(RunWithFileSizeLimit(lPrevious.size() + 200,
                                   [&] {
                                       return ExpectWriteError(FIni, [&] {
                                           SaveConfigOrgaAndTeams(FIni, Organizations(50),
                                                                  Teams(50));
                                       });
                                   }),
              0);
    EXPECT_EQ(ReadFileBytes(FIni), lPrevious);

    // A secret cannot be scrambled: none of the section's keys is written.
    ::setenv("PEL_PASSPHRASE_FILE", FDir.File("missing-phrase").c_str(), 1);
    tyVarnelITSM lICI;
    lICI.Instance = "changed";
    lICI.API.Password = "secret";
    EXPECT_THROW(SaveConfigITSM(FIni, lICI), std::runtime_error);
    EXPECT_EQ(ReadFileBytes(FIni), lPrevious);
}

// Status and priority names chosen by the service's administrators end up as
// keys of the colour sections: over two runs they must not rewrite the
// filters nor make the file grow.
TEST_F(ConfigSettings, HostileStatusAndPriorityNamesLeaveTheRulesAlone)
{
    SaveConfigFilters(FIni, 30, 7, {"Waiting"});
    const std::vector<std::string> lStatuses = {"[Filters]", "NbMinutes", "NbDays", "NbIgnore",
                                                "Open"};
    const std::vector<std::string> lPriorities = {"[P1] Critical", "[P2] High\n[Filters]"};
    std::string lAfterFirstRun;
    for (int lRun = 0; lRun < 2; ++lRun) {
        tyRestObjects lStatus = StatusDisplayList(lStatuses, FIni);
        tyRestObjects lPriority = PrioritiesDisplayList(lPriorities, FIni);
        for (auto& lEntry : lStatus)
            lEntry.BgColor = 0x0000FF;
        for (auto& lEntry : lPriority)
            lEntry.BgColor = 0x00FF00;
        SaveStatus(FIni, lStatus);
        SavePriorities(FIni, lPriority);

        const tyAllSettings lAll = ReadAll(FIni);
        EXPECT_EQ(lAll.NbMinutes, 30) << lRun;
        EXPECT_EQ(lAll.NbDays, 7) << lRun;
        EXPECT_EQ(lAll.StatusToIgnore, TStringList{"Waiting"}) << lRun;
        const TIniFile lIni(FIni);
        EXPECT_EQ(lIni.ReadSections(),
                  (std::vector<std::string>{"Filters", "Status", "PriorityLong", "Priority"}))
            << lRun;
        EXPECT_EQ(lIni.ReadSectionKeys("Status"), lStatuses) << lRun;
        EXPECT_EQ(lIni.ReadSectionKeys("PriorityLong"), lPriorities) << lRun;
        for (const auto& lName : lStatuses)
            EXPECT_EQ(GetSavedColor(FIni, "Status", lName), 0x0000FF) << lName;
        if (lRun == 0)
            lAfterFirstRun = ReadFileBytes(FIni);
    }
    EXPECT_EQ(ReadFileBytes(FIni), lAfterFirstRun);
}

// The unattended run's time limit: read within its bounds, its default when
// absent or unreadable, and written back only when the file names it or the
// value is not the default.
TEST_F(ConfigSettings, RunTimeLimitIsReadWithinBoundsAndStoredOnlyWhenNeeded)
{
    const struct {
        const char* Name;
        const char* Line; // the key's line, "" when absent
        int Read;
        int SetTo;
        const char* Written; // "" : not in the file afterwards
    } cCases[] = {
        {"absent", "", 600, 600, ""},
        {"absent, then changed", "", 600, 120, "120"},
        {"small, for a test", "RunTimeLimit=3\n", 3, 3, "3"},
        {"zero", "RunTimeLimit=0\n", 1, 1, "1"},
        {"negative", "RunTimeLimit=-60\n", 1, 1, "1"},
        {"more than a day", "RunTimeLimit=100000\n", 86400, 86400, "86400"},
        {"not a number", "RunTimeLimit=soon\n", 600, 600, "600"},
        {"not from the settings", "", 600, 0, ""},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        WriteFileBytes(FIni, std::string("[VarnelITSM]\nInstance=desk\n") + lCase.Line);
        tyVarnelITSM lICI;
        ReadConfigITSM(FIni, lICI);
        EXPECT_EQ(lICI.RunTimeLimit, lCase.Read);
        lICI.RunTimeLimit = lCase.SetTo;
        SaveConfigITSM(FIni, lICI);
        const TIniFile lSaved(FIni);
        if (*lCase.Written) {
            EXPECT_EQ(lSaved.ReadString("VarnelITSM", "RunTimeLimit", ""), lCase.Written);
        } else {
            EXPECT_EQ(ReadFileBytes(FIni).find("RunTimeLimit"), std::string::npos);
        }
    }
}
