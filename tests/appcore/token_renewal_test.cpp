// A token the service no longer knows, against the real simulator restarted
// on the same port between two runs (its tokens are then new): each command
// that talks to the service renews its token once and succeeds, and the new
// token is what the next run finds in the configuration. A service that
// refuses the renewal too gets one token request, not a loop.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "appcore/commands.h"
#include "appcore/dmmain.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "rest/dmrest.h"
#include "rest/jsonread.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

const tyVarnelSimOptions cData{{}, "organizations=2,tickets=30,seed=4", 0, {}};

// Requests of the simulator whose path is pPath, or starts with pPrefix.
size_t SimRequests(const TVarnelSim& pSim, const std::string& pPath, bool pPrefix = false)
{
    const std::string lJson = pSim.Requests();
    simdjson::dom::parser lParser;
    TJsonElement lRoot;
    EXPECT_EQ(ParseJsonAnswer(lParser, lJson, lRoot), TJsonAnswerKind::Array);
    size_t lCount = 0;
    const TJsonArray lArray = lRoot.get_array().value_unsafe();
    for (const TJsonElement lElement : lArray) {
        std::string lPath;
        ReadText(lElement.get_object().value_unsafe(), "path", lPath);
        lCount += pPrefix ? lPath.starts_with(pPath) : lPath == pPath;
    }
    return lCount;
}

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
        const int lPort = FSim->Port();
        FSim.reset();
        tyVarnelSimOptions lOptions = cData;
        lOptions.ExtraArgs = {"--port", std::to_string(lPort)};
        lOptions.ExtraArgs.insert(lOptions.ExtraArgs.end(), pExtraArgs.begin(), pExtraArgs.end());
        FSim = std::make_unique<TVarnelSim>(lOptions);
        ASSERT_EQ(FSim->Port(), lPort);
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
            EXPECT_EQ(SimRequests(*FSim, "/oauth/token"), 1u);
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
            EXPECT_EQ(SimRequests(*FSim, "/oauth/token"), 1u);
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
        EXPECT_EQ(SimRequests(*FSim, "/oauth/token"), 1u);
        // Each query sent the refused token at most once (6 calls of 2
        // organizations); none was sent again.
        EXPECT_LE(SimRequests(*FSim, "/api/", true), 6u);
        EXPECT_GE(SimRequests(*FSim, "/api/", true), 1u);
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
        EXPECT_EQ(SimRequests(*FSim, "/oauth/token"), 1u);
        EXPECT_EQ(SimRequests(*FSim, "/api/", true), 0u);
        RestartSim();
    }
}
