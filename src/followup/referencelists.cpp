/*
 * Fills the organization, team and operator lists from the REST service while the progress window
 * tells the user which step runs. The token comes first, since the queries depend on it; after
 * that a list that stays empty is counted and the next one is still tried. Fresh teams and
 * operators are passed on at once to the functions that derive the id pairs.
 */
#include "referencelists.h"

#include "followup/selection.h"
#include "rest/ensuretoken.h"
#include "rest/serviceclient.h"

namespace {

// Hides the progress window on every way out, an escaping error included.
class THideOnExit {
public:
    explicit THideOnExit(IProgress& pProgress)
        : FProgress(pProgress)
    {}
    // LoadingHide must not throw here: an exception leaving a destructor ends the program.
    ~THideOnExit() { FProgress.LoadingHide(); }
    THideOnExit(const THideOnExit&) = delete;
    THideOnExit& operator=(const THideOnExit&) = delete;

private:
    IProgress& FProgress;
};

} // namespace

int LoadReferenceLists(TdmRest& pRest, tyReferenceListsData& pData, IProgress& pProgress,
                       const std::function<void()>& pSaveConfigITSM)
{
    int lErrors = 0;
    pProgress.LoadingShow(2);
    // Made after LoadingShow, so the early return without a token hides the window too.
    const THideOnExit lHide(pProgress);
    pProgress.LoadingSetTitle("GetToken");
    if (!EnsureToken(pRest, pData.FICI, pSaveConfigITSM))
        return lErrors + 1;

    if (pData.FOrganizations.empty()) {
        pProgress.LoadingSetTitle("Get Organizations");
        pData.FOrganizations = pRest.GET_OrganizationsList(pData.FICI);
        if (pData.FOrganizations.empty())
            ++lErrors;
    }

    // The pairs are rebuilt only together with a fresh team list; teams already present leave
    // FOrganizationsTeams as it is.
    if (pData.FTeams.empty()) {
        pProgress.LoadingSetTitle("Get Teams");
        pData.FTeams = pRest.GET_Teams(pData.FICI, true);
        if (!pData.FTeams.empty()) {
            pProgress.LoadingSetAnimation(3);
            pProgress.LoadingSetTitle("Get Organizations / Teams");
            UpdateListOrganizationsTeams(pData.FTeams, pData.FOrganizationsTeams);
            pProgress.LoadingSetAnimation(2);
        } else {
            ++lErrors;
        }
    }

    if (pData.FOperators.empty()) {
        pProgress.LoadingSetTitle("Get Operators");
        pData.FOperators = pRest.GET_OperatorsList(pData.FICI);
        if (!pData.FOperators.empty()) {
            pProgress.LoadingSetAnimation(3);
            pProgress.LoadingSetTitle("Get Operators / Teams");
            UpdateListTeamsOperators(pData.FOperators, pData.FTeamsOperators);
            pProgress.LoadingSetAnimation(2);
        } else {
            ++lErrors;
        }
    }
    return lErrors;
}
