// The loading steps of "Organizations & Teams" and "Status & Priorities"
// against the service simulator over HTTPS on the loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "config/inifile.h"
#include "followup/colors.h"
#include "followup/referencelists.h"
#include "followup/statuspriorities.h"
#include "rest/serviceclient.h"
#include "support/filereplacements.h"
#include "support/recordingprogress.h"
#include "support/simrequests.h"
#include "support/suitesimulator.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

// Runs the two loading steps against a simulated service and checks what they ask for, return,
// show as progress and store in the ini file. The simulator is shared by the suite, so SetUp gives
// it this scenario and clears its faults and recorded requests before each test. LoadLists and
// LoadStatus pass the fixture's own lists to the code under test; calling one twice in a test
// therefore shows what is kept and what is requested again. Tests that need other answers change
// the scenario, inject a fault or spoil the password before loading.
const char* const cScenario = R"({
  "organizations": [{"id": 7, "name": "Alpha", "ticketingModuleEnabled": true},
                    {"id": 8, "name": "Beta", "ticketingModuleEnabled": false}],
  "teams": [{"id": 3, "name": "Desk", "members": [{"id": 31, "name": "Zoé Roux"}],
             "organizations": [{"id": 7, "name": "Alpha"}, {"id": 8, "name": "Beta"}]},
            {"id": 4, "name": "Network", "members": [],
             "organizations": [{"id": 8, "name": "Beta"}]}],
  "operators": [{"id": 31, "login": "zroux", "status": "ACTIVE",
                 "teams": [{"id": 3, "name": "Desk"}, {"id": 4, "name": "Network"}]},
                {"id": 32, "login": "mdurand", "status": "ACTIVE",
                 "teams": [{"id": 4, "name": "Network"}]}],
  "objects": [
    {"id": 1, "module": "TICKETING", "type": "TICKET_STATUS", "reference": "Waiting"},
    {"id": 2, "module": "TICKETING", "type": "TICKET_STATUS", "reference": "In progress"},
    {"id": 3, "module": "TICKETING", "type": "TICKET_STATUS", "reference": "in progress"},
    {"id": 4, "module": "TICKETING", "type": "TICKET_STATUS", "reference": "On hold"},
    {"id": 5, "module": "TICKETING", "type": "TICKET_STATUS", "reference": "New"},
    {"id": 6, "module": "TICKETING", "type": "TICKET_PRIORITY", "subType": "Incident",
     "reference": "High [P2]"},
    {"id": 7, "module": "TICKETING", "type": "TICKET_PRIORITY", "subType": "Request",
     "reference": "Medium"},
    {"id": 8, "module": "TICKETING", "type": "TICKET_PRIORITY", "subType": "Incident",
     "reference": "Critical - p1"},
    {"id": 9, "module": "TICKETING", "type": "TICKET_STATUS_OTHER", "reference": "Never"}]
})";

class CommandCoresTest : public testing::Test {
protected:
    static void SetUpTestSuite() { sSim = StartSuiteSimulator(); }
    static void TearDownTestSuite() { StopSuiteSimulator(sSim); }
    void SetUp() override
    {
        sSim->SetScenario(cScenario);
        sSim->ClearFaults();
        sSim->ClearRequests();
        // Prepares FICI for the simulator. Tests that want the token refused change the password
        // after this point.
        sSim->UseFor(FICI, 0);
    }

    int LoadLists()
    {
        // The data refers to the fixture's members, so lists filled by one call are still there
        // for the next. The callback merely counts how often the settings would be saved.
        tyReferenceListsData lData{FICI,       FOrganizations,      FTeams,
                                   FOperators, FOrganizationsTeams, FTeamsOperators};
        return LoadReferenceLists(FRest, lData, FProgress, [this] { ++FSaves; });
    }
    bool LoadStatus()
    {
        tyStatusPrioritiesData lData{FICI, FStatus, FPriorities, FFichINI};
        // The locale is fixed because it decides the sort order, which would otherwise depend on
        // the machine.
        return LoadStatusAndPriorities(
            FRest, lData, [this] { ++FSaves; }, QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Paths of the service requests received since the last clear.
    static std::vector<std::string> Paths()
    {
        std::vector<std::string> lPaths;
        for (const tySimRequest& lRequest : SimRequests(*sSim))
            lPaths.push_back(lRequest.Path);
        return lPaths;
    }

    static inline TVarnelSim* sSim = nullptr;
    TdmRest FRest;
    TRecordingProgress FProgress;
    tyVarnelITSM FICI;
    tyRestOrganizations FOrganizations;
    tyRestTeams FTeams;
    tyRestOperators FOperators;
    tyRestOrganizationsTeamss FOrganizationsTeams;
    tyRestTeamsOperators FTeamsOperators;
    tyRestObjects FStatus, FPriorities;
    TTempDir FTemp;
    // Uses FTemp in its initialiser, so it must stay declared after it.
    std::string FFichINI = FTemp.File("pelVarnelITSM_Tickets.ini");
    int FSaves = 0;
};

TEST_F(CommandCoresTest, ReferenceListsLoadOnceWithTheirPairs)
{
    EXPECT_EQ(LoadLists(), 0);
    EXPECT_EQ(FSaves, 1);
    // Pins the order of the steps: teams come before the organization pairs, operators before the
    // team pairs, and "hide" closes the sequence.
    EXPECT_EQ(FProgress.FCalls,
              (std::vector<std::string>{"show 2", "title GetToken", "title Get Organizations",
                                        "title Get Teams", "animation 3",
                                        "title Get Organizations / Teams", "animation 2",
                                        "title Get Operators", "animation 3",
                                        "title Get Operators / Teams", "animation 2", "hide"}));
    // Both organizations are kept, also Beta, whose ticketing module is off.
    ASSERT_EQ(FOrganizations.size(), 2u);
    ASSERT_EQ(FTeams.size(), 2u);
    ASSERT_EQ(FOperators.size(), 2u);
    std::vector<std::pair<int, int>> lOrgTeams, lTeamOps;
    for (const auto& lPair : FOrganizationsTeams)
        lOrgTeams.emplace_back(lPair.IdOrganization, lPair.IdTeam);
    for (const auto& lPair : FTeamsOperators)
        lTeamOps.emplace_back(lPair.IdTeam, lPair.IdOperator);
    // Built from the organizations listed in each team: Desk (3) names 7 and 8, Network (4) names
    // 8.
    EXPECT_EQ(lOrgTeams, (std::vector<std::pair<int, int>>{{7, 3}, {8, 3}, {8, 4}}));
    // Built from the teams listed in each operator, not from the members of the teams: Network has
    // no members in the scenario and still gets the pairs with 31 and 32.
    EXPECT_EQ(lTeamOps, (std::vector<std::pair<int, int>>{{3, 31}, {4, 31}, {4, 32}}));

    // A second use asks the service for nothing: the lists are kept for the run.
    sSim->ClearRequests();
    FProgress.FCalls.clear();
    EXPECT_EQ(LoadLists(), 0);
    EXPECT_TRUE(Paths().empty()) << sSim->Requests();
    // The progress window still passes through the token step, although no request for a token is
    // sent.
    EXPECT_EQ(FProgress.FCalls, (std::vector<std::string>{"show 2", "title GetToken", "hide"}));
}

TEST_F(CommandCoresTest, EmptyListsAreCountedAndAskedForAgainNextTime)
{
    // The fault applies once, so the second load gets the real teams.
    sSim->SetFaults(R"([{"path":"/api/teams","action":"empty","times":1}])");
    // The result counts the lists that came back empty. An empty list does not end the load: the
    // operators, requested after the teams, are there.
    EXPECT_EQ(LoadLists(), 1);
    EXPECT_FALSE(FOrganizations.empty());
    EXPECT_TRUE(FTeams.empty());
    EXPECT_FALSE(FOperators.empty());
    EXPECT_EQ(FProgress.FCalls.back(), "hide");

    sSim->ClearRequests();
    EXPECT_EQ(LoadLists(), 0);
    // Being the first request also shows that the token of the first load is used again.
    EXPECT_EQ(Paths().front(), "/api/teams"); // only the teams are asked for again
    EXPECT_THAT(Paths(), testing::Not(testing::Contains(std::string("/api/organization/list"))));
    EXPECT_EQ(FTeams.size(), 2u);
}

TEST_F(CommandCoresTest, NoTokenLoadsNothing)
{
    FICI.API.Password = "wrong";
    EXPECT_EQ(LoadLists(), 1);
    EXPECT_TRUE(FOrganizations.empty());
    // Nothing is saved without a token, whereas a load that gets one saves once.
    EXPECT_EQ(FSaves, 0);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/oauth/token"});
    // The window is hidden on this early exit too, so it cannot stay open after a failure.
    EXPECT_EQ(FProgress.FCalls, (std::vector<std::string>{"show 2", "title GetToken", "hide"}));
}

TEST_F(CommandCoresTest, StatusesAndPrioritiesAsDisplayLists)
{
    ASSERT_TRUE(LoadStatus());
    // One save covers the statuses and the priorities together.
    EXPECT_EQ(FSaves, 1);
    // Distinct, sorted without regard to letter case; the first spelling is kept.
    std::vector<std::string> lReferences;
    for (const auto& lEntry : FStatus) {
        // The id is the position in the sorted list, not the id given by the service. The size is
        // read before the entry is added, so it equals the current index.
        EXPECT_EQ(lEntry.id, static_cast<int>(lReferences.size()));
        EXPECT_EQ(lEntry.Text, lEntry._reference);
        lReferences.push_back(lEntry._reference);
    }
    // "In progress" comes before "in progress" in the scenario and so wins. "Never" is missing
    // because its type merely starts with TICKET_STATUS; the type has to match in full.
    EXPECT_EQ(lReferences, (std::vector<std::string>{"In progress", "New", "On hold", "Waiting"}));
    EXPECT_EQ(ColorToHtml1(FStatus[0].BgColor), "#9FA8DA");
    EXPECT_EQ(FStatus[2].BgColor, clWhite);

    ASSERT_EQ(FPriorities.size(), 3u);
    // The subtype is put in front of the reference, so entries sort by subtype first. The code is
    // still found at the end of the joined text.
    EXPECT_EQ(FPriorities[0]._reference, "Incident - Critical - p1");
    EXPECT_EQ(FPriorities[0].Text, "P1");
    EXPECT_EQ(ColorToHtml1(FPriorities[0].BgColor), "#F4511E");
    EXPECT_EQ(FPriorities[1]._reference, "Incident - High [P2]");
    EXPECT_EQ(FPriorities[1].Text, "P2");
    EXPECT_EQ(FPriorities[2]._reference, "Request - Medium");
    // "Medium" has no recognisable code, so the entry keeps an empty one and is shown in white.
    EXPECT_EQ(FPriorities[2].Text, "");
    EXPECT_EQ(FPriorities[2].BgColor, clWhite);

    // Every status and code looked up is now listed in the file.
    const TIniFile lIni(FFichINI);
    EXPECT_EQ(lIni.ReadSectionKeys("Status"),
              (std::vector<std::string>{"In progress", "New", "On hold", "Waiting"}));
    // The entry without a code leaves no key here.
    EXPECT_EQ(lIni.ReadSectionKeys("Priority"), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(lIni.ReadString("PriorityLong", "Incident - High [P2]", ""), "P2");

    // Loaded lists are kept: a second use asks for nothing.
    sSim->ClearRequests();
    ASSERT_TRUE(LoadStatus());
    EXPECT_TRUE(Paths().empty());
}

TEST_F(CommandCoresTest, NoTokenForTheStatusesEndsTheCommand)
{
    FICI.API.Password = "wrong";
    EXPECT_FALSE(LoadStatus());
    EXPECT_TRUE(FStatus.empty());
    EXPECT_TRUE(FPriorities.empty());

    // Statuses kept from before, priorities still to load: they are not asked
    // for without a token either.
    FStatus.resize(1);
    sSim->ClearRequests();
    EXPECT_FALSE(LoadStatus());
    // The request for the token is the last one: its failure ends the command before any priority
    // is asked for.
    EXPECT_EQ(Paths(), std::vector<std::string>{"/oauth/token"});
    EXPECT_TRUE(FPriorities.empty());
}

// Statuses and priorities of a service that has far too many, some far too
// long: the configuration file is replaced once by the whole load, keeps at
// most its number of names, and no overlong name.
TEST_F(CommandCoresTest, ManyAndOverlongStatusesAreStoredOnceWithinTheLimits)
{
    const std::string lLong(2000, 'L');
    QJsonArray lObjects;
    int lId = 0;
    // The numbers are padded to four digits so that sorting by text follows the numbers. Otherwise
    // "Status 10" would come before "Status 2" and the last stored name would be hard to predict.
    for (int i = 0; i < 1200; ++i)
        lObjects.append(QJsonObject{{"id", ++lId},
                                    {"module", "TICKETING"},
                                    {"type", "TICKET_STATUS"},
                                    {"reference", QString("Status %1").arg(i, 4, 10, QChar('0'))}});
    // The prefix "A " puts these two ahead of "Status". They are met first, and must not use up
    // places among the 1000 names kept.
    for (const std::string& lName : {lLong, std::string(300, 'M')})
        lObjects.append(QJsonObject{{"id", ++lId},
                                    {"module", "TICKETING"},
                                    {"type", "TICKET_STATUS"},
                                    {"reference", QString::fromStdString("A " + lName)}});
    lObjects.append(QJsonObject{{"id", ++lId},
                                {"module", "TICKETING"},
                                {"type", "TICKET_PRIORITY"},
                                {"subType", "Incident"},
                                {"reference", QString::fromStdString(lLong + " [P1]")}});
    QJsonObject lScenario = QJsonDocument::fromJson(cScenario).object();
    // Replaces the objects alone; the rest of the shared scenario stays valid.
    lScenario["objects"] = lObjects;
    sSim->SetScenario(QJsonDocument(lScenario).toJson().toStdString());
    WriteFileBytes(FFichINI, "[VarnelITSM]\nInstance=kept\n");

    TFileReplacements lReplacements(FFichINI);
    ASSERT_TRUE(LoadStatus());
    // Statuses and priorities are two lists, but their new names reach the file in a single write.
    EXPECT_EQ(lReplacements.Count(), 1);
    // The limits apply to the file, not to the list shown: 1200 regular names and 2 overlong ones
    // are all there.
    ASSERT_EQ(FStatus.size(), 1202u);
    EXPECT_EQ(FStatus[0]._reference, "A " + lLong);
    EXPECT_EQ(FStatus[0].BgColor, clWhite);
    ASSERT_EQ(FPriorities.size(), 1u);
    // The code is derived although the long text is too long to store. P1 itself is short, so it
    // is stored with its colour further down.
    EXPECT_EQ(FPriorities[0].Text, "P1");
    EXPECT_EQ(FPriorities[0].BgColor, HtmlToColor("F4511E"));

    // Reading a copy under another path makes sure that the content comes from the file's bytes.
    const std::string lCopy = FTemp.File("restart.ini");
    WriteFileBytes(lCopy, ReadFileBytes(FFichINI));
    const TIniFile lIni(lCopy);
    const std::vector<std::string> lKeys = lIni.ReadSectionKeys("Status");
    ASSERT_EQ(lKeys.size(), cMaxColorNames);
    EXPECT_EQ(lKeys.front(), "Status 0000"); // the overlong ones, sorted first, are not there
    // Names 0000 to 0999 are exactly 1000; the 200 after them found the section full.
    EXPECT_EQ(lKeys.back(), "Status 0999");
    // The one long text has over 2000 characters, so nothing is left to list here.
    EXPECT_TRUE(lIni.ReadSectionKeys("PriorityLong").empty());
    EXPECT_EQ(lIni.ReadSectionKeys("Priority"), (std::vector<std::string>{"P1"}));
    EXPECT_EQ(lIni.ReadString("VarnelITSM", "Instance", ""), "kept");
}

TEST(SortedDistinctIgnoringCase, LocaleOrderWithoutLetterCase)
{
    // Mixes letter case and accents. Case alone makes no new entry, so "apple" and "BANANA" fall
    // to the spellings met before them, while an accent does: "Éclair" and "eclair" both stay, and
    // eight values become six.
    const std::vector<std::string> lValues = {"banana", "Apple",  "cherry", "apple",
                                              "Éclair", "eclair", "BANANA", "date"};
    EXPECT_EQ(SortedDistinctIgnoringCase(lValues, QLocale(QLocale::French, QLocale::France)),
              (std::vector<std::string>{"Apple", "banana", "cherry", "date", "eclair", "Éclair"}));
    EXPECT_TRUE(SortedDistinctIgnoringCase({}, QLocale::c()).empty());
}

} // namespace
