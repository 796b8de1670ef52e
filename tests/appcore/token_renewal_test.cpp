// A token the service no longer knows, against the real simulator restarted
// on the same port between two runs (its tokens are then new): each command
// that talks to the service renews its token once and succeeds, and the new
// token is what the next run finds in the configuration. A service that
// refuses the renewal too gets one token request, not a loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "appcore/commands.h"
#include "appcore/programstate.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "rest/serviceclient.h"
#include "support/simrestart.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

const tyVarnelSimOptions cData{{}, "organizations=2,tickets=30,seed=4", 0, {}};

// One run of the program: its state read from the data folder, its REST
// container and its commands.
struct TRun {
    explicit TRun(int pBound)
    {
        FState.FormCreate();
        FState.FICI.MaxParallelRequests = pBound;
        FState.FSmtp.SendToFound = true; // the report's receivers need the operators
        FCommands.SetRest(&FRest);
        FCommands.Seams().ShowStatus = [this](const tyCommandStatus& pStatus) {
            FStatus = pStatus;
        };
    }
    TdmMain FState{"pelVarnelITSM_Tickets", Now()};
    TdmRest FRest;
    TCommands FCommands{FState};
    tyCommandStatus FStatus;
};

// A command and the size of what it loaded (0: nothing).
struct tyCommandCase {
    const char* Name;
    int Bound;
    std::function<size_t(TRun&)> Run;
};

const tyCommandCase cCommands[] = {
    {"Get tickets, one request at a time", 1,
     [](TRun& r) {
         r.FCommands.GetTickets();
         return r.FState.FTickets.size();
     }},
    {"Get tickets, six at once", 6,
     [](TRun& r) {
         r.FCommands.GetTickets();
         return r.FState.FTickets.size();
     }},
    {"Organizations & Teams", 6,
     [](TRun& r) {
         r.FCommands.OrganizationsAndTeams();
         return r.FState.FOrganizations.size() * r.FState.FTeams.size() *
                r.FState.FOperators.size();
     }},
    {"Organizations & Teams, one request at a time", 1,
     [](TRun& r) {
         r.FCommands.OrganizationsAndTeams();
         return r.FState.FOrganizations.size() * r.FState.FTeams.size() *
                r.FState.FOperators.size();
     }},
    {"Status & Priorities", 1,
     [](TRun& r) {
         r.FCommands.StatusAndPriorities();
         return r.FState.FStatus.size() * r.FState.FPriorities.size();
     }},
    {"Generate Mail's operators", 6,
     [](TRun& r) {
         r.FCommands.GenerateMail();
         return r.FState.FOperators.size();
     }},
};

class TokenRenewal : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSim = std::make_unique<TVarnelSim>(cData);
        setenv("SSL_CERT_FILE", FSim->CaFile().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("SSL_CERT_FILE");
    }

    // A data folder of its own, configured for the simulator and following
    // both of its organizations and one team.
    void NewDataFolder(const std::string& pName)
    {
        setenv("XDG_CONFIG_HOME", FTemp.File(pName).c_str(), 1);
        TRun lSetup(1);
        FSim->UseFor(lSetup.FState.FICI);
        lSetup.FState.SaveConfigITSM();
        lSetup.FState.FSelectedOrganizations = {{101, "First", false, false, true},
                                                {102, "Second", false, false, true}};
        lSetup.FState.FSelectedTeams = {{201, {}, "Desk", {}, ""}};
        lSetup.FState.SaveConfigOrgaAndTeams();
    }
    // The simulator stopped and started again on the same port: every token
    // it handed out is unknown to the new one.
    void RestartSim(std::vector<std::string> pExtraArgs = {})
    {
        tyVarnelSimOptions lOptions = cData;
        lOptions.ExtraArgs = std::move(pExtraArgs);
        RestartOnSamePort(FSim, lOptions);
    }

    TTempDir FTemp;
    std::unique_ptr<TVarnelSim> FSim;
};

} // namespace

TEST_F(TokenRenewal, EveryCommandRenewsARefusedTokenOnceAndSucceeds)
{
    for (const tyCommandCase& lCase : cCommands)
        for (const bool lSameRun : {false, true}) {
            SCOPED_TRACE(std::string(lCase.Name) + (lSameRun ? ", same run" : ", next run"));
            NewDataFolder(std::string(lCase.Name) + (lSameRun ? "-same" : "-next"));
            auto lFirst = std::make_unique<TRun>(lCase.Bound);
            const size_t lLoaded = lCase.Run(*lFirst);
            ASSERT_GT(lLoaded, 0u);
            const std::string lOldToken = lFirst->FState.FICI.API.Token;
            ASSERT_FALSE(lOldToken.empty());

            RestartSim();
            // The same run holds the old token in memory; the next one finds
            // it cached in the configuration, still within its validity.
            std::unique_ptr<TRun> lNext;
            if (!lSameRun)
                lNext = std::make_unique<TRun>(lCase.Bound);
            TRun& lRun = lSameRun ? *lFirst : *lNext;
            ASSERT_EQ(lRun.FState.FICI.API.Token, lOldToken);
            if (lSameRun) { // what the first use loaded is not asked again
                lRun.FState.FTickets.clear();
                lRun.FState.FOrganizations.clear();
                lRun.FState.FTeams.clear();
                lRun.FState.FOperators.clear();
                lRun.FState.FTeamsOperators.clear();
                lRun.FState.FStatus.clear();
                lRun.FState.FPriorities.clear();
            }
            EXPECT_EQ(lCase.Run(lRun), lLoaded);
            EXPECT_EQ(FSim->RequestsTo("/oauth/token"), 1u);
            EXPECT_TRUE(lRun.FState.FFailures.empty()) << FailureLogText(lRun.FState.FFailures[0]);
            EXPECT_FALSE(lRun.FStatus.Failure) << lRun.FStatus.Text;
            EXPECT_TRUE(lRun.FRest.TokenOk());
            const std::string lNewToken = lRun.FState.FICI.API.Token;
            EXPECT_NE(lNewToken, lOldToken);
            EXPECT_EQ(lRun.FRest.FToken, lNewToken);

            // The renewed token was stored: the run after uses it as it is.
            TRun lThird(lCase.Bound);
            EXPECT_EQ(lThird.FState.FICI.API.Token, lNewToken);
            EXPECT_EQ(lCase.Run(lThird), lLoaded);
            EXPECT_EQ(FSim->RequestsTo("/oauth/token"), 1u);
            RestartSim(); // the next case starts with a simulator of its own tokens
        }
}

TEST_F(TokenRenewal, ARefusedRenewalIsRecordedWithOneTokenRequest)
{
    for (const int lBound : {1, 6}) {
        SCOPED_TRACE(lBound);
        NewDataFolder("refused-" + std::to_string(lBound));
        {
            TRun lFirst(lBound);
            lFirst.FCommands.GetTickets();
            ASSERT_FALSE(lFirst.FState.FTickets.empty());
        }
        // The new service knows neither the token nor the password.
        RestartSim({"--password", "another-password"});
        TRun lRun(lBound);
        lRun.FCommands.GetTickets();
        EXPECT_EQ(FSim->RequestsTo("/oauth/token"), 1u);
        // Each query sent the refused token at most once (6 calls of 2
        // organizations); none was sent again.
        EXPECT_LE(FSim->RequestsTo("/api/", true), 6u);
        EXPECT_GE(FSim->RequestsTo("/api/", true), 1u);
        EXPECT_TRUE(lRun.FStatus.Failure);
        // The refusal of the renewal once, with the queries' own refusals.
        size_t lTokenFailures = 0;
        for (const tyFailure& lFailure : lRun.FState.FFailures)
            if (lFailure.Subject == cSubjectToken) {
                ++lTokenFailures;
                EXPECT_EQ(FailureLogText(lFailure), "token: HTTP 401");
            }
        EXPECT_EQ(lTokenFailures, 1u);
        EXPECT_FALSE(lRun.FState.FTicketFailures.empty());
        for (const tyFailure& lFailure : lRun.FState.FTicketFailures)
            EXPECT_EQ(lFailure.Kind, TFailureKind::fkUnauthorized) << FailureLogText(lFailure);
        EXPECT_FALSE(lRun.FRest.TokenOk());

        // The refused token is not kept: the next run asks for a token at
        // once, and is refused once more, without sending any query.
        FSim->ClearRequests();
        TRun lNext(lBound);
        EXPECT_TRUE(lNext.FState.FICI.API.Token.empty());
        lNext.FCommands.GetTickets();
        EXPECT_EQ(FSim->RequestsTo("/oauth/token"), 1u);
        EXPECT_EQ(FSim->RequestsTo("/api/", true), 0u);
        RestartSim();
    }
}

// A token belongs to the settings it was asked with: confirming the API
// dialog with other credentials or another instance drops it, and the lists
// of another instance with it.
TEST_F(TokenRenewal, ChangedAccessDropsTheToken)
{
    const struct {
        const char* Name;
        std::function<void(tyVarnelITSM&)> Edit;
        bool Confirm;
        bool Dropped;
        bool ListsDropped;
    } cCases[] = {
        {"confirmed unchanged", [](tyVarnelITSM&) {}, true, false, false},
        {"cancelled after editing", [](tyVarnelITSM& p) { p.API.Password = "other"; }, false, false,
         false},
        {"client ID", [](tyVarnelITSM& p) { p.API.ClientID += "2"; }, true, true, false},
        {"client secret", [](tyVarnelITSM& p) { p.API.ClientSecret += "2"; }, true, true, false},
        {"user name", [](tyVarnelITSM& p) { p.API.Username = "Supervisor"; }, true, true, false},
        {"password", [](tyVarnelITSM& p) { p.API.Password += " "; }, true, true, false},
        {"instance", [](tyVarnelITSM& p) { p.Instance = "127.0.0.1:1"; }, true, true, true},
        {"hosted or not", [](tyVarnelITSM& p) { p.SaaS = !p.SaaS; }, true, true, true},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        NewDataFolder(std::string("access-") + lCase.Name);
        TRun lRun(1);
        lRun.FCommands.OrganizationsAndTeams();
        const std::string lToken = lRun.FState.FICI.API.Token;
        ASSERT_FALSE(lToken.empty());
        ASSERT_FALSE(lRun.FState.FOrganizations.empty());
        lRun.FCommands.Seams().EditVarnelItsmConfig = [&](tyVarnelITSM& pICI) {
            lCase.Edit(pICI);
            return lCase.Confirm;
        };
        FSim->ClearRequests();
        lRun.FCommands.VarnelItsmApi();
        EXPECT_EQ(lRun.FState.FICI.API.Token, lCase.Dropped ? "" : lToken);
        EXPECT_EQ(lRun.FRest.TokenOk(), !lCase.Dropped);
        EXPECT_EQ(TRun(1).FState.FICI.API.Token, lCase.Dropped ? "" : lToken) << "as stored";
        EXPECT_EQ(lRun.FState.FOrganizations.empty(), lCase.ListsDropped);
        EXPECT_EQ(lRun.FState.FTeamsOperators.empty(), lCase.ListsDropped);
        if (lCase.ListsDropped)
            continue; // the other instance is nowhere
        // The next command asks with the settings as they are now: the
        // simulator refuses changed credentials, and nothing is sent with
        // the old token.
        lRun.FCommands.GetTickets();
        EXPECT_EQ(FSim->RequestsTo("/oauth/token"), lCase.Dropped ? 1u : 0u);
        EXPECT_EQ(lRun.FState.FTickets.empty(), lCase.Dropped);
        if (lCase.Dropped) {
            EXPECT_EQ(FSim->RequestsTo("/api/", true), 0u);
        }
    }
}

// ---------------------------------------------------------------- not configured

namespace {

// A network that records what it is asked and answers every token request
// with a token and every query with an empty list.
struct TRecordingNetwork {
    std::vector<std::string> Requests; // "URL Authorization"
    bool RefuseToken = false;
    void Attach(TdmRest& pRest)
    {
        pRest.SetTransport([this](const tyRestExchange& pExchange, TRESTResponse& pResponse) {
            std::string lBearer = "<none>";
            for (const auto& lHeader : pExchange.Headers)
                if (lHeader.Name == "Authorization")
                    lBearer = lHeader.Value;
            Requests.push_back(pExchange.URL + " " + lBearer);
            pResponse.FStatusCode = RefuseToken ? 401 : 200;
            pResponse.FContent = pExchange.URL.ends_with("/oauth/token")
                                     ? R"({"access_token":"tok"})"
                                     : R"({"content":[]})";
        });
    }
};

} // namespace

TEST(NotConfigured, CommandsSayItAndAskNothing)
{
    TTempDir lTemp;
    setenv("XDG_CONFIG_HOME", lTemp.File("config").c_str(), 1);
    const struct {
        const char* Name;
        std::function<void(TCommands&)> Press;
        std::string Status; // "" when the command shows none of its own
    } cCases[] = {
        {"Organizations & Teams", [](TCommands& c) { c.OrganizationsAndTeams(); },
         "Organizations & Teams: the instance is not configured: "},
        {"Status & Priorities", [](TCommands& c) { c.StatusAndPriorities(); },
         "Status & Priorities: the instance is not configured: "},
        {"Get tickets", [](TCommands& c) { c.GetTickets(); },
         "Get tickets: the instance is not configured: "},
        {"Generate Mail", [](TCommands& c) { c.GenerateMail(); }, ""},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        TdmMain lState("pelVarnelITSM_Tickets", Now());
        lState.FormCreate();      // a fresh installation: the built-in instance, no credentials
        lState.FAutomatic = true; // no report files
        lState.FSmtp.SendToFound = true;
        lState.FSelectedOrganizations = {{101, "First", false, false, true}};
        lState.FSelectedTeams = {{201, {}, "Desk", {}, ""}};
        TdmRest lRest;
        TRecordingNetwork lNetwork;
        lNetwork.Attach(lRest);
        TCommands lCommands(lState);
        lCommands.SetRest(&lRest);
        std::vector<tyCommandStatus> lStatuses;
        lCommands.Seams().ShowStatus = [&](const tyCommandStatus& p) { lStatuses.push_back(p); };

        lCase.Press(lCommands);
        EXPECT_EQ(lNetwork.Requests, std::vector<std::string>{});
        ASSERT_FALSE(lStatuses.empty());
        const std::string lMissing =
            "no instance, client ID, client secret, API operator username or API operator "
            "password in the settings (\"Varnel ITSM API\")";
        if (!lCase.Status.empty()) {
            EXPECT_EQ(lStatuses.back().Text, lCase.Status + lMissing);
            EXPECT_TRUE(lStatuses.back().Failure);
        } else {
            ASSERT_EQ(lState.FFailures.size(), 1u);
            EXPECT_EQ(FailureLogText(lState.FFailures[0]),
                      "operators: the instance is not configured: " + lMissing);
            EXPECT_FALSE(lState.FHtmlContent.empty()) << "the report is still made";
        }
    }
    unsetenv("XDG_CONFIG_HOME");
}

// "Generate Mail" asks for the operators only where receivers could come
// from them, and only with a token.
TEST(NotConfigured, OperatorsAreAskedOnlyWhenTheirReceiversServe)
{
    TTempDir lTemp;
    setenv("XDG_CONFIG_HOME", lTemp.File("config").c_str(), 1);
    const struct {
        const char* Name;
        bool SendToFound;
        bool Teams;
        bool Tickets;
        bool RefuseToken;
        std::vector<std::string> Requests;
    } cCases[] = {
        {"receivers found not sent to, still listed",
         false,
         true,
         true,
         false,
         {"https://itsm.test/oauth/token <none>",
          "https://itsm.test/api/operators/list Bearer tok"}},
        {"nothing to find them for", true, false, false, false, {}},
        {"followed teams",
         true,
         true,
         false,
         false,
         {"https://itsm.test/oauth/token <none>",
          "https://itsm.test/api/operators/list Bearer tok"}},
        {"listed tickets",
         true,
         false,
         true,
         false,
         {"https://itsm.test/oauth/token <none>",
          "https://itsm.test/api/operators/list Bearer tok"}},
        {"no token to be had", true, true, true, true, {"https://itsm.test/oauth/token <none>"}},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        TdmMain lState("pelVarnelITSM_Tickets", Now());
        lState.FormCreate();
        lState.FAutomatic = true;
        lState.FICI.SaaS = false;
        lState.FICI.Instance = "itsm.test";
        lState.FICI.API = {"client", "secret", "user", "password", 0, 24, ""};
        lState.FSmtp.SendToFound = lCase.SendToFound;
        if (lCase.Teams)
            lState.FSelectedTeams = {{201, {}, "Desk", {}, ""}};
        if (lCase.Tickets)
            lState.FTickets.resize(1);
        TdmRest lRest;
        TRecordingNetwork lNetwork;
        lNetwork.RefuseToken = lCase.RefuseToken;
        lNetwork.Attach(lRest);
        TCommands lCommands(lState);
        lCommands.SetRest(&lRest);
        lCommands.GenerateMail();
        EXPECT_EQ(lNetwork.Requests, lCase.Requests);
    }
    unsetenv("XDG_CONFIG_HOME");
}
