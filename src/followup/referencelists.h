// The window-free work of "Organizations & Teams" before its dialog: the
// instance's organizations, teams (with their organizations) and operators
// (with their teams), each loaded only while it is empty, and the pair lists.
#pragma once

#include <functional>

#include "followup/progress.h"
#include "records/restrecords.h"

class TdmRest;

// The pieces of the state of a run that the command reads and writes.
struct tyReferenceListsData {
    tyVarnelITSM& FICI;
    tyRestOrganizations& FOrganizations;
    tyRestTeams& FTeams;
    tyRestOperators& FOperators;
    tyRestOrganizationsTeamss& FOrganizationsTeams;
    tyRestTeamsOperators& FTeamsOperators;
};

// Loads what is missing and returns the number of failures: no token (1,
// nothing else is asked), and each list still empty after its query. Only
// with 0 may the selection dialog open. The lists that did load stay, so the
// next use asks only for the empty ones. pSaveConfigITSM stores the instance
// settings after a fresh token. The caller traces its own entry and exit.
int LoadReferenceLists(TdmRest& pRest, tyReferenceListsData& pData, IProgress& pProgress,
                       const std::function<void()>& pSaveConfigITSM);
