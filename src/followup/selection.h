// The id pair lists derived from the reference lists, and the lookups that
// the organization and team selection needs.
#pragma once

#include <cstdint>
#include <string>

#include "records/restrecords.h"

// One pair (organization id, team id) per organization of each team, teams
// in list order, then their organizations in order; duplicates kept.
void UpdateListOrganizationsTeams(const tyRestTeams& pTeams,
                                  tyRestOrganizationsTeamss& pOrganizationsTeams);
// One pair (team id, operator id) per team of each operator, in the same manner.
void UpdateListTeamsOperators(const tyRestOperators& pOperators,
                              tyRestTeamsOperators& pTeamsOperators);
// The distinct teams linked by pOrganizationsTeams to any organization of
// pOrga, in order of first appearance; each result carries only the id and
// the name from pTeams.
tyRestTeams GetTeamsFromOrganization(const tyRestOrganizations& pOrga,
                                     const tyRestOrganizationsTeamss& pOrganizationsTeams,
                                     const tyRestTeams& pTeams);
// The name of the team with that id in pTeams; empty when there is none.
std::string GetTeamName(const tyRestTeams& pTeams, std::int32_t pTeamId);
