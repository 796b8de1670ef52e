#include "ticketretrieval.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unordered_set>

#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"
#include "records/failures.h"
#include "records/querynames.h"
#include "rest/ensuretoken.h"
#include "rest/pagedread.h"
#include "rest/serviceclient.h"

const char* const cSearchTenExchangesEN =
    "10 exchanges have been added automatically by the supervisor, no exchanges will be added "
    "to this ticket during the next executions of the control";
const char* const cSearchTenExchangesFR =
    "10 échanges ont été ajoutés automatiquement par le superviseur, aucun échange ne sera "
    "ajouté lors des prochaines exécutions du contrôle pour ce ticket";

namespace {

// The three log labels are 27 characters wide so that the counts line up.
const std::string cLogAll = " ....................... : ";
const std::string cLogEnglish = " / > 10 exchanges (E) .. : ";
const std::string cLogFrench = " / > 10 échanges (F) ... : ";
const std::string cTitleEnglish = " / > 10 exchanges";
const std::string cTitleFrench = " / > 10 échanges";
const std::string cTraceEnglish = " / > 10 exchanges (E)";
const std::string cTraceFrench = " / > 10 échanges (F)";

// Window events are let through every so many merged tickets.
constexpr std::size_t cMessagesEvery = 512;

// The list's memory in pages of 2 MB where the system has them for the
// asking: a tenth of the page faults while it fills, and far fewer pages for
// the system to take back when the process ends. Advice only: without it the
// list works the same.
void AdviseLargePages(const tyRestTickets& pTickets)
{
    constexpr std::uintptr_t cLarge = std::uintptr_t{2} << 20;
    const auto lStart = reinterpret_cast<std::uintptr_t>(pTickets.data());
    const std::uintptr_t lBegin = (lStart + cLarge - 1) / cLarge * cLarge;
    const std::uintptr_t lEnd =
        (lStart + pTickets.capacity() * sizeof(tyRestTicket)) / cLarge * cLarge;
    if (lEnd > lBegin)
        ::madvise(reinterpret_cast<void*>(lBegin), lEnd - lBegin, MADV_HUGEPAGE);
}

std::string LogStamp()
{
    return DateTimeToRegionalStr(Now()).toStdString();
}

// Hides the progress window on every way out, an escaping error included.
class TLoadingScope {
public:
    explicit TLoadingScope(IProgress& pProgress)
        : FProgress(pProgress)
    {}
    ~TLoadingScope()
    {
        if (FShown)
            FProgress.LoadingHide();
    }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;
    void Show(int pAnimation)
    {
        FProgress.LoadingShow(pAnimation);
        FShown = true;
    }
    void Hide()
    {
        FShown = false;
        FProgress.LoadingHide();
    }

private:
    IProgress& FProgress;
    bool FShown = false;
};

// Nothing of an organization whose reading escaped with an error stays in the
// list, as when its tickets joined the list only once its three queries were
// read.
class TUnmergedTickets {
public:
    TUnmergedTickets(tyRestTickets& pTickets, std::size_t pFirst)
        : FTickets(pTickets)
        , FFirst(pFirst)
    {}
    ~TUnmergedTickets()
    {
        if (!FMerged && FTickets.size() > FFirst)
            FTickets.resize(FFirst); // shrinking: no allocation, nothing thrown
    }
    TUnmergedTickets(const TUnmergedTickets&) = delete;
    TUnmergedTickets& operator=(const TUnmergedTickets&) = delete;
    void Merged() { FMerged = true; }

private:
    tyRestTickets& FTickets;
    std::size_t FFirst;
    bool FMerged = false;
};

} // namespace

void MarkTenExchanges(tyRestTickets& pTickets, std::size_t pFirst, const tyRestTickets& pEnglish,
                      const tyRestTickets& pFrench, IProgress& pProgress)
{
    // A set of the marked ids: the same result as comparing every ticket with
    // every found one, without the quadratic cost on large organizations.
    std::unordered_set<std::int32_t> lMarked;
    lMarked.reserve(pEnglish.size() + pFrench.size());
    for (const auto& lTicket : pEnglish)
        lMarked.insert(lTicket.id);
    for (const auto& lTicket : pFrench)
        lMarked.insert(lTicket.id);
    for (size_t i = pFirst; i < pTickets.size(); ++i) {
        tyRestTicket& lTicket = pTickets[i];
        if (lMarked.contains(lTicket.id))
            lTicket.tenExchangesAdded = true;
        if ((i - pFirst + 1) % cMessagesEvery == 0)
            pProgress.ProcessMessages();
    }
}

void MergeOrganizationTickets(tyRestTickets&& pAll, const tyRestTickets& pEnglish,
                              const tyRestTickets& pFrench, tyRestTickets& pTickets,
                              IProgress& pProgress, std::size_t pRoomFor)
{
    // The tickets are moved, never copied: the first organization's list
    // becomes the whole list as it is, unless it holds much more room than
    // tickets (room reserved for what a first page announced). Growing moves
    // every earlier ticket into new memory, whose pages are all touched anew:
    // done once for the organizations to come, not once per organization.
    const size_t lFirst = pTickets.size();
    const size_t lNeeded = pTickets.size() + pAll.size();
    if (pTickets.empty() && pAll.capacity() - pAll.size() <= pAll.size() / 8) {
        pTickets = std::move(pAll);
    } else {
        if (pTickets.capacity() < lNeeded)
            pTickets.reserve(std::max(lNeeded, pRoomFor));
        pTickets.insert(pTickets.end(), std::make_move_iterator(pAll.begin()),
                        std::make_move_iterator(pAll.end()));
    }
    pAll.clear();
    MarkTenExchanges(pTickets, lFirst, pEnglish, pFrench, pProgress);
}

bool GetTickets(TdmRest& pRest, tyGetTicketsData& pData, IProgress& pProgress,
                const std::function<void()>& pSaveConfigITSM)
{
    if (pData.FSelectedOrganizations.empty())
        return false;
    if (!EnsureToken(pRest, pData.FICI, pSaveConfigITSM))
        return false;

    TLoadingScope lLoading(pProgress);
    lLoading.Show(1);
    pProgress.LoadingSetAnimation(2);
    const int lMax = 4 * static_cast<int>(pData.FSelectedOrganizations.size());
    int lStep = 0;
    pProgress.LoadingSetProgressBar(lMax, lStep);

    pData.FExtractionTickets = Now();
    pData.FslLog.emplace_back();
    pData.FTickets.clear();
    // The list never holds more than the ceiling: room for that many is
    // made once, so that no ticket moves again when the list grows. Only
    // address space: memory is taken as the tickets arrive. A ceiling set
    // out of all proportion reserves less, and the list grows past it.
    constexpr std::int64_t cMostReserved = 400000;
    try {
        pData.FTickets.reserve(
            static_cast<size_t>(std::clamp<std::int64_t>(pData.FICI.MaxTickets, 0, cMostReserved)));
    } catch (const std::bad_alloc&) {
        // No such room to be had: the list grows as the tickets come.
    }
    AdviseLargePages(pData.FTickets);

    // Every query is handed out first: with a bound above 1 the workers read
    // ahead while the results are taken here, in the same order as one
    // request after the other.
    // One ceiling for the tickets of every query: a service that never runs
    // out of pages ends the whole retrieval there, not each query.
    const auto lCeiling = std::make_shared<TReadCeiling>(pData.FICI.MaxTickets);
    std::vector<TTicketsListOpenCall> lCalls;
    lCalls.reserve(3 * pData.FSelectedOrganizations.size());
    for (const auto& lOrganization : pData.FSelectedOrganizations) {
        const std::int32_t lId = lOrganization.id;
        const std::string& lName = lOrganization.name;
        lCalls.push_back(pRest.StartTicketsListOpen(pData.FICI, lId, "", lName, cQueryAllTickets,
                                                    lCeiling, pData.FPageWork));
        lCalls.push_back(pRest.StartTicketsListOpen(pData.FICI, lId, cSearchTenExchangesEN, lName,
                                                    cQueryEnglishSearch, lCeiling));
        lCalls.push_back(pRest.StartTicketsListOpen(pData.FICI, lId, cSearchTenExchangesFR, lName,
                                                    cQueryFrenchSearch, lCeiling));
    }
    size_t lCall = 0;
    size_t lMerged = 0; // organizations merged

    for (const auto& lOrganization : pData.FSelectedOrganizations) {
        const std::string& lName = lOrganization.name;

        pProgress.LoadingSetTitle(lName);
        pProgress.LoadingSetProgressBar(lMax, ++lStep);
        // The organization's tickets are read straight into the whole list:
        // each ticket moves once, from its page to where it stays. Growing
        // would move every earlier ticket again: room for the organizations
        // still to come, each as large as the average so far, is made once.
        tyRestTickets& lTickets = pData.FTickets;
        const size_t lFirst = lTickets.size();
        if (lMerged > 0 && lTickets.capacity() - lFirst <= lFirst / lMerged) {
            const size_t lOrganizationsLeft = pData.FSelectedOrganizations.size() - lMerged;
            lTickets.reserve(lFirst + lOrganizationsLeft * (lFirst / lMerged + 1));
        }
        TUnmergedTickets lUnmerged(lTickets, lFirst);
        pRest.FinishTicketsListOpen(lCalls[lCall++], lTickets);
        const size_t lCount = lTickets.size() - lFirst;
        SendInteger(lName, static_cast<long long>(lCount));
        pData.FslLog.push_back(LogStamp() + " - * " + lName + cLogAll + std::to_string(lCount));
        pProgress.ProcessMessages();

        pProgress.LoadingSetTitle(lName + cTitleEnglish);
        pProgress.LoadingSetProgressBar(lMax, ++lStep);
        const tyRestTickets lEnglish = pRest.FinishTicketsListOpen(lCalls[lCall++]);
        SendInteger(lName + cTraceEnglish, static_cast<long long>(lEnglish.size()));
        pData.FslLog.push_back(LogStamp() + " - * " + lName + cLogEnglish +
                               std::to_string(lEnglish.size()));
        pProgress.ProcessMessages();

        pProgress.LoadingSetTitle(lName + cTitleFrench);
        pProgress.LoadingSetProgressBar(lMax, ++lStep);
        const tyRestTickets lFrench = pRest.FinishTicketsListOpen(lCalls[lCall++]);
        SendInteger(lName + cTraceFrench, static_cast<long long>(lFrench.size()));
        pData.FslLog.push_back(LogStamp() + " - * " + lName + cLogFrench +
                               std::to_string(lFrench.size()));
        pProgress.ProcessMessages();

        pProgress.LoadingSetProgressBar(lMax, ++lStep);
        ++lMerged;
        MarkTenExchanges(lTickets, lFirst, lEnglish, lFrench, pProgress);
        lUnmerged.Merged();
        if (pData.FOnTicketsMerged)
            pData.FOnTicketsMerged(pData.FTickets, lFirst);
        pProgress.ProcessMessages();
        pData.FslLog.emplace_back();
    }

    lLoading.Hide();
    SendInteger("Nb tickets", static_cast<long long>(pData.FTickets.size()));
    pData.FslLog.push_back(LogStamp() +
                           " - * Nb tickets: " + std::to_string(pData.FTickets.size()));
    pData.FslLog.emplace_back();
    return true;
}
