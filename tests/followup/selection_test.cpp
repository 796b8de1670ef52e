/*
 * Checks the functions that flatten team and operator records into lists of id pairs, and the
 * lookups made over those lists. The teams of cTeams go through UpdateListOrganizationsTeams, and
 * the resulting pairs, together with the same teams, feed GetTeamsFromOrganization. The expected
 * values follow the order of the teams and of the organizations inside each team, so reordering or
 * extending cTeams changes the results of several tests at once.
 */
#include <gtest/gtest.h>

#include "followup/selection.h"

namespace {

// Gives the team one member, with id 100 + pId, so that ResultCarriesOnlyIdAndName has something
// in the source team to find absent from the result. A repeated organization id is kept: {20, 20}
// makes two entries.
tyRestTeam Team(std::int32_t pId, std::string pName, std::vector<std::int32_t> pOrganizations)
{
    tyRestTeam lTeam;
    lTeam.id = pId;
    lTeam.name = std::move(pName);
    lTeam.members = {{100 + pId, "member"}};
    for (const auto lOrganization : pOrganizations)
        lTeam.organizations.push_back({lOrganization, "org " + std::to_string(lOrganization)});
    return lTeam;
}

tyRestOrganization Organization(std::int32_t pId)
{
    tyRestOrganization lOrganization;
    lOrganization.id = pId;
    lOrganization.name = "org " + std::to_string(pId);
    return lOrganization;
}

// Reduces the list to plain pairs of organization id and team id, so that a whole list compares in
// one EXPECT_EQ. Order and duplicates are kept, as the tests check both.
std::vector<std::pair<std::int32_t, std::int32_t>> Pairs(const tyRestOrganizationsTeamss& pList)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> lPairs;
    for (const auto& lPair : pList)
        lPairs.emplace_back(lPair.IdOrganization, lPair.IdTeam);
    return lPairs;
}

// Teams 1 (orgs 10, 20), 2 (org 20, twice), 3 (no org), 4 (org 30), 5 (orgs 30, 10)
const tyRestTeams cTeams = {Team(1, "Desk", {10, 20}), Team(2, "Network", {20, 20}),
                            Team(3, "Orphans", {}), Team(4, "Field", {30}),
                            Team(5, "Security", {30, 10})};

TEST(UpdateListOrganizationsTeams, OnePairPerTeamOrganizationInOrderDuplicatesKept)
{
    tyRestOrganizationsTeamss lPairs = {{99, 99}}; // replaced, not appended to
    UpdateListOrganizationsTeams(cTeams, lPairs);
    // Team 3 serves no organization and gives no pair. Team 5 gives 30 before 10, in its own order
    // and not sorted by id.
    EXPECT_EQ(Pairs(lPairs), (std::vector<std::pair<std::int32_t, std::int32_t>>{
                                 {10, 1}, {20, 1}, {20, 2}, {20, 2}, {30, 4}, {30, 5}, {10, 5}}));
}

TEST(UpdateListTeamsOperators, OnePairPerOperatorTeamInOrder)
{
    tyRestOperators lOperators(3);
    lOperators[0].id = 50;
    lOperators[0].teams = {{1, "Desk"}, {2, "Network"}};
    lOperators[1].id = 51; // in no team
    lOperators[2].id = 52;
    lOperators[2].teams = {{2, "Network"}};
    tyRestTeamsOperators lPairs = {{99, 99}};
    UpdateListTeamsOperators(lOperators, lPairs);
    // Stops the test before the indexed reads below if the count is wrong. The pair {99, 99} put
    // in beforehand would make it 4.
    ASSERT_EQ(lPairs.size(), 3u);
    EXPECT_EQ(lPairs[0].IdTeam, 1);
    EXPECT_EQ(lPairs[0].IdOperator, 50);
    EXPECT_EQ(lPairs[1].IdTeam, 2);
    EXPECT_EQ(lPairs[1].IdOperator, 50);
    EXPECT_EQ(lPairs[2].IdTeam, 2);
    EXPECT_EQ(lPairs[2].IdOperator, 52);
}

TEST(GetTeamsFromOrganization, DistinctTeamsInOrderOfFirstAppearance)
{
    tyRestOrganizationsTeamss lPairs;
    UpdateListOrganizationsTeams(cTeams, lPairs);
    struct tyCase {
        std::vector<std::int32_t> Organizations;
        std::vector<std::int32_t> Teams;
    };
    const std::vector<tyCase> lCases = {
        {{}, {}},
        {{20}, {1, 2}},        // team 2 served twice: listed once
        {{30, 10}, {4, 5, 1}}, // organization order first, then pair order
        {{10, 30}, {1, 5, 4}}, // a team of two selected organizations: listed once
        {{10, 20, 30}, {1, 5, 2, 4}},
        {{77}, {}}, // an organization no team serves
    };
    // Worked case {10, 20, 30}: organization 10 gives teams 1 and 5, 20 adds only 2 because 1 is
    // already listed, and 30 adds only 4 because 5 is already listed.
    for (const auto& lCase : lCases) {
        tyRestOrganizations lOrganizations;
        for (const auto lId : lCase.Organizations)
            lOrganizations.push_back(Organization(lId));
        const tyRestTeams lResult = GetTeamsFromOrganization(lOrganizations, lPairs, cTeams);
        std::vector<std::int32_t> lIds;
        for (const auto& lTeam : lResult)
            lIds.push_back(lTeam.id);
        EXPECT_EQ(lIds, lCase.Teams) << testing::PrintToString(lCase.Organizations);
    }
}

TEST(GetTeamsFromOrganization, ResultCarriesOnlyIdAndName)
{
    tyRestOrganizationsTeamss lPairs;
    UpdateListOrganizationsTeams(cTeams, lPairs);
    // Teams 4 and 5 serve organization 30, and both have a member and organizations in cTeams, so
    // the empty lists below show that these were left out of the result.
    const tyRestTeams lResult = GetTeamsFromOrganization({Organization(30)}, lPairs, cTeams);
    ASSERT_EQ(lResult.size(), 2u);
    EXPECT_EQ(lResult[0].name, "Field");
    EXPECT_EQ(lResult[1].name, "Security");
    EXPECT_TRUE(lResult[0].members.empty());
    EXPECT_TRUE(lResult[0].organizations.empty());
}

TEST(GetTeamsFromOrganization, PairOfAnUnknownTeamGivesAnEmptyName)
{
    // Team 42 is in the pair list but not in cTeams, so its id can come from the pair alone. The
    // team is still listed, not dropped.
    const tyRestTeams lResult = GetTeamsFromOrganization({Organization(10)}, {{10, 42}}, cTeams);
    ASSERT_EQ(lResult.size(), 1u);
    EXPECT_EQ(lResult[0].id, 42);
    EXPECT_EQ(lResult[0].name, "");
}

TEST(GetTeamName, NameByIdOrEmpty)
{
    EXPECT_EQ(GetTeamName(cTeams, 4), "Field");
    EXPECT_EQ(GetTeamName(cTeams, 1), "Desk");
    EXPECT_EQ(GetTeamName(cTeams, 6), "");
    EXPECT_EQ(GetTeamName({}, 1), "");
}

} // namespace
