// "Get tickets" against the service simulator over HTTPS on the loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdlib>

#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"
#include "followup/ticketretrieval.h"
#include "rest/serviceclient.h"
#include "support/recordingprogress.h"
#include "support/suitesimulator.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

// Alpha and Cobalt tickets carry this text, and the English search must find them. Adjacent
// literals join into one string, so the space at the end of a piece is part of the note.
const char* const cNoteEN = "10 exchanges have been added automatically by the supervisor, no "
                            "exchanges will be added to this ticket during the next executions "
                            "of the control";
// The accents are UTF-8 bytes, which is why Scenario() converts both notes with fromUtf8; a
// Latin-1 conversion would turn each é into two characters and the French search would not match.
const char* const cNoteFR = "10 échanges ont été ajoutés automatiquement par le superviseur, "
                            "aucun échange ne sera ajouté lors des prochaines exécutions du "
                            "contrôle pour ce ticket";

// Builds one ticket as the service's JSON. The title is derived from the id, so a test can tell
// which ticket it got; only the description varies freely, and it is where a note normally goes.
QJsonObject Ticket(int pId, int pOrgId, const QString& pOrgName, const QString& pDescription)
{
    return QJsonObject{
        {"id", pId},
        {"type", "INCIDENT"},
        {"title", QStringLiteral("Ticket %1").arg(pId)},
        {"description", pDescription},
        {"organization", QJsonObject{{"id", pOrgId}, {"name", pOrgName}}},
        {"assignedUser", QJsonValue::Null},
        {"assignedTeam", QJsonObject{{"id", 3}, {"name", "Desk"}}},
        {"creationDate", "2024-03-05T14:07:09.123+01:00"},
        {"lastUpdate", "2024-03-05T14:07:09.123+01:00"},
        {"priority", QJsonObject{{"id", 2}, {"reference", "High [P2]"}}},
        {"status", QJsonObject{{"id", 1}, {"reference", "New"}, {"category", "NEW"}}},
    };
}

// Alpha (7): 1001 English note, 1002 none, 1003 French note, 1004 both, 1005 the
// English note in another letter case (the service's search ignores case).
// Boréal (8): no ticket. Cobalt (9): 3002 none, 3001 English note in its title.
std::string Scenario()
{
    const QString lEN = QString::fromUtf8(cNoteEN), lFR = QString::fromUtf8(cNoteFR);
    const QString lAlpha = QStringLiteral("Alpha"), lCobalt = QStringLiteral("Cobalt");
    // Built apart because its title is replaced afterwards. Its description stays empty, so a
    // search can only find it through the title.
    QJsonObject lCobalt3001 = Ticket(3001, 9, lCobalt, "");
    lCobalt3001["title"] = QStringLiteral("Re: ") + lEN;
    // Tickets are keyed by the organization id written as text. There is no key "8", which makes
    // Boréal the organization without tickets, and 3002 stands before 3001 so that a result sorted
    // by id would be noticed.
    const QJsonObject lScenario{
        {"organizations",
         QJsonArray{QJsonObject{{"id", 7}, {"name", lAlpha}, {"ticketingModuleEnabled", true}},
                    QJsonObject{{"id", 8},
                                {"name", QString::fromUtf8("Boréal")},
                                {"ticketingModuleEnabled", true}},
                    QJsonObject{{"id", 9}, {"name", lCobalt}, {"ticketingModuleEnabled", true}}}},
        {"tickets", QJsonObject{{"7", QJsonArray{Ticket(1001, 7, lAlpha, "Hello\n" + lEN),
                                                 Ticket(1002, 7, lAlpha, "nothing here"),
                                                 Ticket(1003, 7, lAlpha, lFR),
                                                 Ticket(1004, 7, lAlpha, lEN + "\n" + lFR),
                                                 Ticket(1005, 7, lAlpha, lEN.toUpper())}},
                                {"9", QJsonArray{Ticket(3002, 9, lCobalt, ""), lCobalt3001}}}},
    };
    return QJsonDocument(lScenario).toJson(QJsonDocument::Compact).toStdString();
}

// A selected organization as the retrieval receives it. The ids must be those of Scenario(),
// because the simulator files its tickets under them.
tyRestOrganization Organization(std::int32_t pId, const std::string& pName)
{
    tyRestOrganization lOrganization;
    lOrganization.id = pId;
    lOrganization.name = pName;
    lOrganization.ticketingModuleEnabled = true;
    return lOrganization;
}

// Runs GetTickets with the fixture's own members as input and output, then lets each test inspect
// them. The simulator is shared by the suite, while the members are new for each test, so only the
// simulator and the global settings need resetting.
class TicketRetrievalTest : public testing::Test {
protected:
    static void SetUpTestSuite() { sSim = StartSuiteSimulator(); }
    static void TearDownTestSuite() { StopSuiteSimulator(sSim); }

    // Besides running before each test, this is called by EarlyStopsLeaveEverythingAsItWas between
    // its cases. It refills the selection but leaves the log, the tickets, the progress calls and
    // FSaves alone.
    void SetUp() override
    {
        sSim->SetScenario(Scenario());
        // TicketQueries() counts from here on, so requests of an earlier test must not remain.
        sSim->ClearRequests();
        sSim->ClearFaults();
        tyRegionalSettings lRegional;
        // The expected log stamps depend on these formats: 5 March 2024 has to come out as
        // 05/03/2024, whatever the machine's own settings are.
        lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
        lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
        lRegional.LongTimeFormat = QStringLiteral("HH:mm:ss");
        SetRegional(lRegional);
        // The clock is registered by address and belongs to the fixture, hence the reset in
        // TearDown.
        SetClock(&FClock);
        // The trace is global too; clearing it keeps another test's lines from satisfying the
        // trace checks.
        SendDebugClear();
        sSim->UseFor(FICI, 0);
        FSelected = {Organization(7, "Alpha"), Organization(8, "Boréal"),
                     Organization(9, "Cobalt")};
    }
    // FClock is destroyed with the fixture right after this, so the global pointer must let go of
    // it first.
    void TearDown() override { SetClock(nullptr); }

    // Performs one retrieval and returns its verdict. FRest and FICI live on between calls, which
    // is what lets a second Run() in the same test reuse the token.
    bool Run()
    {
        // The tests read the log, tickets and extraction time from the fixture after lData is
        // gone, so lData has to refer to these members and not hold copies.
        tyGetTicketsData lData{FSelected,
                               FICI,
                               FLog,
                               FTickets,
                               FExtraction,
                               [this](const tyRestTickets& pTickets, std::size_t pFirst) {
                                   // Records the start position and the size of the whole list,
                                   // not of the part just added: an organization without tickets
                                   // after five others gives {5, 5}.
                                   FMerged.emplace_back(pFirst, pTickets.size());
                               }};
        // The last argument is the callback that stores the settings; counting its calls shows
        // whether a new token was obtained.
        return GetTickets(FRest, lData, FProgress, [this] { ++FSaves; });
    }

    // Number of open-ticket queries the simulator received.
    static int TicketQueries()
    {
        return static_cast<int>(sSim->RequestsTo("/api/ticket/list/open"));
    }

    static inline TVarnelSim* sSim = nullptr;
    // The 250 milliseconds are there on purpose: they belong to the extraction time but must not
    // show in the log stamps, which end at the second.
    TFixedClock FClock{EncodeDateTime(2024, 3, 5, 14, 30, 15, 250)};
    TdmRest FRest;
    TRecordingProgress FProgress;
    tyVarnelITSM FICI;
    tyRestOrganizations FSelected;
    std::vector<std::string> FLog;
    tyRestTickets FTickets;
    TDateTime FExtraction = 0;
    int FSaves = 0;
    // Where each organization's tickets began in the list, and its size then.
    std::vector<std::pair<size_t, size_t>> FMerged;
};

TEST_F(TicketRetrievalTest, ThreeOrganizations)
{
    ASSERT_TRUE(Run());
    EXPECT_EQ(FSaves, 1); // a fresh token: the instance settings are stored
    EXPECT_DOUBLE_EQ(FExtraction, FClock.Now());

    // All open tickets of A, organization after organization, in the service's order,
    // marked when a search found them.
    std::vector<std::pair<int, bool>> lTickets;
    // Reduces each ticket to its id and mark, so one comparison covers the order, the completeness
    // and the marks.
    for (const auto& lTicket : FTickets)
        lTickets.emplace_back(lTicket.id, lTicket.tenExchangesAdded);
    EXPECT_EQ(lTickets, (std::vector<std::pair<int, bool>>{{1001, true},
                                                           {1002, false},
                                                           {1003, true},
                                                           {1004, true},
                                                           {1005, true},
                                                           {3002, false},
                                                           {3001, true}}));
    EXPECT_EQ(FTickets[0].title, "Ticket 1001");
    EXPECT_EQ(FTickets[0].organization.name, "Alpha");
    // Told after each organization joined the list, the empty one included.
    EXPECT_EQ(FMerged, (std::vector<std::pair<size_t, size_t>>{{0, 5}, {5, 5}, {5, 7}}));

    // Three queries per organization, the empty one included.
    EXPECT_EQ(TicketQueries(), 9);

    // The bar's maximum is 3 organizations × 4 steps = 12. Each organization has three titled
    // steps, the plain query and the two searches, and a fourth that moves the bar without a new
    // title: Alpha ends at 4, Boréal at 8, Cobalt at 12.
    const std::vector<std::string> lExpectedProgress = {"show 1",
                                                        "animation 2",
                                                        "bar 12 0",
                                                        "title Alpha",
                                                        "bar 12 1",
                                                        "title Alpha / > 10 exchanges",
                                                        "bar 12 2",
                                                        "title Alpha / > 10 échanges",
                                                        "bar 12 3",
                                                        "bar 12 4",
                                                        "title Boréal",
                                                        "bar 12 5",
                                                        "title Boréal / > 10 exchanges",
                                                        "bar 12 6",
                                                        "title Boréal / > 10 échanges",
                                                        "bar 12 7",
                                                        "bar 12 8",
                                                        "title Cobalt",
                                                        "bar 12 9",
                                                        "title Cobalt / > 10 exchanges",
                                                        "bar 12 10",
                                                        "title Cobalt / > 10 échanges",
                                                        "bar 12 11",
                                                        "bar 12 12",
                                                        "hide"};
    EXPECT_EQ(FProgress.FCalls, lExpectedProgress);
    // Only a lower bound, one per step of the bar; handling messages more often is allowed.
    EXPECT_GE(FProgress.FMessages, 12);

    const std::string lStamp = "05/03/2024 14:30:15";
    // Each organization gives a blank line and three counts, and the end gives a blank, the total
    // and a blank: 3 × 4 + 3 = 15 lines. Ticket 1004 holds both notes and counts in both searches,
    // so Alpha shows 3 (1001, 1004, 1005) and 2 (1003, 1004) although four tickets are marked.
    // Dots align the colons by characters, not bytes: the French label is one letter shorter and
    // gets three dots instead of two. The total is 5 + 0 + 2, without the search counts.
    const std::vector<std::string> lExpectedLog = {
        "",
        lStamp + " - * Alpha ....................... : 5",
        lStamp + " - * Alpha / > 10 exchanges (E) .. : 3",
        lStamp + " - * Alpha / > 10 échanges (F) ... : 2",
        "",
        lStamp + " - * Boréal ....................... : 0",
        lStamp + " - * Boréal / > 10 exchanges (E) .. : 0",
        lStamp + " - * Boréal / > 10 échanges (F) ... : 0",
        "",
        lStamp + " - * Cobalt ....................... : 2",
        lStamp + " - * Cobalt / > 10 exchanges (E) .. : 1",
        lStamp + " - * Cobalt / > 10 échanges (F) ... : 0",
        "",
        lStamp + " - * Nb tickets: 7",
        ""};
    EXPECT_EQ(FLog, lExpectedLog);

    // The counts reach the trace with their labels.
    std::vector<std::string> lTrace;
    // Trace texts may be indented, so leading spaces are cut before comparing. A text of spaces
    // only needs its own branch, since substr(npos) would throw.
    for (const auto& lText : TraceTexts()) {
        const auto lBegin = lText.find_first_not_of(' ');
        lTrace.push_back(lBegin == std::string::npos ? "" : lText.substr(lBegin));
    }
    // A sample of the lines is enough here: their order and any other trace lines are not checked.
    for (const char* lLine :
         {"Alpha = 5", "Alpha / > 10 exchanges (E) = 3", "Alpha / > 10 échanges (F) = 2",
          "Boréal = 0", "Cobalt / > 10 exchanges (E) = 1", "Nb tickets = 7"})
        EXPECT_THAT(lTrace, testing::Contains(std::string(lLine)));
}

// Runs twice on the same fixture: tickets are replaced, the log grows, and the token is kept.
TEST_F(TicketRetrievalTest, ASecondRetrievalStartsFromAnEmptyListAndAppendsToTheLog)
{
    ASSERT_TRUE(Run());
    FSelected = {Organization(9, "Cobalt")};
    FClock.Set(EncodeDateTime(2024, 3, 6, 0, 0, 0, 0));
    ASSERT_TRUE(Run());
    EXPECT_EQ(FSaves, 1); // the token is reused
    ASSERT_EQ(FTickets.size(), 2u);
    EXPECT_EQ(FTickets[0].id, 3002);
    // The first run wrote 15 lines. The second has one organization, so 4 lines for it plus the 3
    // closing ones make 7, and its first count stands at index 16, after the blank at 15.
    EXPECT_EQ(FLog.size(), 15u + 7u);
    // At exactly midnight the time is left out of the stamp.
    EXPECT_EQ(FLog[15 + 1], "06/03/2024 - * Cobalt ....................... : 2");
    // The last call is "hide", so the one before it is the final bar position: 1 organization × 4
    // steps.
    EXPECT_EQ(FProgress.FCalls[FProgress.FCalls.size() - 2], "bar 4 4");
}

// Fills every output with a recognizable value, makes the retrieval stop early, and checks that
// nothing was touched: no output, no progress window, no ticket query, no save.
TEST_F(TicketRetrievalTest, EarlyStopsLeaveEverythingAsItWas)
{
    const tyRestTickets lBefore = {tyRestTicket{}};
    // Each case sets a single flag, so a failed run has one possible reason.
    struct tyCase {
        const char* Name;
        bool NoSelection;
        bool WrongPassword;
    };
    for (const tyCase lCase :
         {tyCase{"no selected organization", true, false}, tyCase{"no token", false, true}}) {
        // SetUp() does not reset these members, so each case plants its own values.
        FTickets = lBefore;
        FTickets[0].id = 99;
        FLog = {"kept"};
        // 1.5 has an exact binary form, which is why a plain EXPECT_EQ is enough for it below.
        FExtraction = 1.5;
        FProgress.FCalls.clear();
        sSim->ClearRequests();
        if (lCase.NoSelection)
            FSelected.clear();
        if (lCase.WrongPassword)
            FICI.API.Password = "wrong";
        EXPECT_FALSE(Run()) << lCase.Name;
        ASSERT_EQ(FTickets.size(), 1u) << lCase.Name;
        EXPECT_EQ(FTickets[0].id, 99) << lCase.Name;
        EXPECT_EQ(FLog, std::vector<std::string>{"kept"}) << lCase.Name;
        EXPECT_EQ(FExtraction, 1.5) << lCase.Name;
        EXPECT_TRUE(FProgress.FCalls.empty()) << lCase.Name;
        EXPECT_EQ(TicketQueries(), 0) << lCase.Name;
        EXPECT_EQ(FSaves, 0) << lCase.Name;
        // Refills the selection; otherwise the password case would already stop at the empty
        // selection and prove nothing about the token.
        SetUp();
    }
}

TEST_F(TicketRetrievalTest, AFailedQueryCountsAsNoTicketAndTheLoopGoesOn)
{
    // Every answer for Alpha's plain query fails; its searches and the others still run.
    sSim->SetFaults(R"([{"path":"/api/ticket/list/open","bodyContains":"\"organizationId\":7,",
                         "action":"status","status":503}])");
    // A refused query does not fail the retrieval as a whole: the result is still true, and the
    // log shows the organization with 0.
    ASSERT_TRUE(Run());
    // Alpha contributes nothing (its marks have no ticket to go on); Cobalt is complete.
    ASSERT_EQ(FTickets.size(), 2u);
    EXPECT_EQ(FTickets[0].id, 3002);
    // The progress window must be closed after a failed query as well.
    EXPECT_EQ(FProgress.FCalls.back(), "hide");
    EXPECT_THAT(FLog, testing::Contains(std::string("05/03/2024 14:30:15 - * Alpha "
                                                    "....................... : 0")));
}

// The full list decides which tickets are added and in what order; the search results only mark.
// Ids 50 and 60 occur in a search alone and are dropped, 1 is in both searches and is added once,
// and the reversed order of 3 and 1 has no effect.
TEST(MergeOrganizationTickets, MarksByIdAndAddsOnlyTicketsOfTheFullList)
{
    auto lTicket = [](std::int32_t pId) {
        tyRestTicket lResult;
        lResult.id = pId;
        return lResult;
    };
    tyRestTickets lAll = {lTicket(1), lTicket(2), lTicket(3), lTicket(4)};
    const tyRestTickets lEnglish = {lTicket(3), lTicket(1), lTicket(50)};
    const tyRestTickets lFrench = {lTicket(1), lTicket(4), lTicket(60)};
    tyRestTickets lTickets = {lTicket(100)}; // earlier organizations stay in front
    TNullProgress lProgress;
    // lAll is handed over and must not be read after this.
    MergeOrganizationTickets(std::move(lAll), lEnglish, lFrench, lTickets, lProgress);
    std::vector<std::pair<int, bool>> lResult;
    for (const auto& lEntry : lTickets)
        lResult.emplace_back(lEntry.id, lEntry.tenExchangesAdded);
    EXPECT_EQ(lResult, (std::vector<std::pair<int, bool>>{
                           {100, false}, {1, true}, {2, false}, {3, true}, {4, true}}));
}

// Growing moves every earlier ticket: with room for the organizations to come,
// the later merges leave them where they are.
TEST(MergeOrganizationTickets, GrowsOnceForTheRoomAsked)
{
    // A hundred tickets with consecutive ids. Starting the four batches at 0, 100, 200 and 300
    // makes each id equal its final index, which the last loop relies on.
    const auto lOrganization = [](std::int32_t pFirstId) {
        tyRestTickets lTickets(100);
        for (std::int32_t i = 0; i < 100; ++i)
            lTickets[static_cast<size_t>(i)].id = pFirstId + i;
        return lTickets;
    };
    TNullProgress lProgress;
    tyRestTickets lTickets = lOrganization(0);
    // Drops spare capacity, so that the room found after the first merge comes from the merge
    // itself.
    lTickets.shrink_to_fit();
    // The last argument is the total to make room for, 4 × 100, not the number being added.
    MergeOrganizationTickets(lOrganization(100), {}, {}, lTickets, lProgress, 400);
    EXPECT_GE(lTickets.capacity(), 400u);
    // Taken after the first merge, which may move the tickets; from here on an unchanged address
    // proves that no later merge reallocated.
    const tyRestTicket* lStorage = lTickets.data();
    MergeOrganizationTickets(lOrganization(200), {}, {}, lTickets, lProgress, 400);
    MergeOrganizationTickets(lOrganization(300), {}, {}, lTickets, lProgress, 400);
    EXPECT_EQ(lTickets.data(), lStorage);
    ASSERT_EQ(lTickets.size(), 400u);
    for (size_t i = 0; i < lTickets.size(); ++i)
        ASSERT_EQ(lTickets[i].id, static_cast<std::int32_t>(i));
}

} // namespace
