/*
 * Turns the nested links of the REST records (teams holding their organizations, operators holding
 * their teams) into flat id pairs, and answers lookups on them. The two update functions replace
 * the whole pair list they are given; GetTeamsFromOrganization reads the organization pairs to
 * find the teams of a selection.
 */
#include "selection.h"

#include <unordered_map>
#include <unordered_set>

void UpdateListOrganizationsTeams(const tyRestTeams& pTeams,
                                  tyRestOrganizationsTeamss& pOrganizationsTeams)
{
    pOrganizationsTeams.clear();
    for (const auto& lTeam : pTeams)
        for (const auto& lOrganization : lTeam.organizations)
            pOrganizationsTeams.push_back({lOrganization.id, lTeam.id});
}

void UpdateListTeamsOperators(const tyRestOperators& pOperators,
                              tyRestTeamsOperators& pTeamsOperators)
{
    pTeamsOperators.clear();
    for (const auto& lOperator : pOperators)
        for (const auto& lTeam : lOperator.teams)
            pTeamsOperators.push_back({lTeam.id, lOperator.id});
}

tyRestTeams GetTeamsFromOrganization(const tyRestOrganizations& pOrga,
                                     const tyRestOrganizationsTeamss& pOrganizationsTeams,
                                     const tyRestTeams& pTeams)
{
    // Names by id, the first team of an id winning as in a list search.
    std::unordered_map<std::int32_t, const std::string*> lNames;
    // The map points at the names inside pTeams instead of copying them, which holds because
    // pTeams is not changed during the call.
    for (const auto& lTeam : pTeams)
        lNames.try_emplace(lTeam.id, &lTeam.name);
    // Pairs grouped by organization, in their order.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> lTeamsOfOrganization;
    for (const auto& lPair : pOrganizationsTeams)
        lTeamsOfOrganization[lPair.IdOrganization].push_back(lPair.IdTeam);

    tyRestTeams lResult;
    std::unordered_set<std::int32_t> lTaken;
    for (const auto& lOrganization : pOrga) {
        const auto lFound = lTeamsOfOrganization.find(lOrganization.id);
        if (lFound == lTeamsOfOrganization.end())
            continue;
        for (const std::int32_t lTeamId : lFound->second) {
            // With organizations 2, 1 and pairs (1,7), (1,9), (2,7): organization 2 gives team 7,
            // then organization 1 skips 7 and gives 9, so the result is 7, 9.
            if (!lTaken.insert(lTeamId).second)
                continue;
            tyRestTeam lTeam;
            lTeam.id = lTeamId;
            const auto lName = lNames.find(lTeamId);
            // A team id that pTeams lacks still gives an entry, only without a name taken from
            // there.
            if (lName != lNames.end())
                lTeam.name = *lName->second;
            lResult.push_back(std::move(lTeam));
        }
    }
    return lResult;
}

std::string GetTeamName(const tyRestTeams& pTeams, std::int32_t pTeamId)
{
    for (const auto& lTeam : pTeams)
        if (lTeam.id == pTeamId)
            return lTeam.name;
    return {};
}
