// The open tickets of one organization, page by page: the pages asked for
// (on the workers when there are some), their bounds and their failures.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/mman.h>

#include "records/querynames.h"
#include "rest/orderedjobs.h"
#include "rest/pagedread.h"
#include "rest/queryguard.h"
#include "rest/restworkerpool.h"
#include "rest/serviceclient.h"
#include "rest/textencode.h"
#include "rest/ticketpage.h"
#include "rest/ticketpagework.h"

// A page as a worker read it, and what the call's page work made of it.
struct tyTicketPageRead {
    tyTicketPage Page;
    std::shared_ptr<void> Made;
};

// What the workers and the waiting thread share for one call.
struct TTicketsListOpenState {
    std::string URL;
    std::string Token;
    std::int32_t OrgID = 0;
    std::string Search;
    std::string Subject; // names the call in the failures it records
    std::string Query;
    std::atomic<std::int32_t> Announced{0};             // pages, by the first answer
    std::optional<TOrderedJobs<tyTicketPageRead>> Jobs; // none: pages read when needed
    std::shared_ptr<ITicketPageWork> Work;              // done on each page by its worker
    TRestWorkerPool* Pool = nullptr;                    // the workers, while the call is open
    std::shared_ptr<std::atomic<int>> OpenCalls;
    std::shared_ptr<TReadCeiling> Ceiling; // shared by the calls of one command

    std::mutex Mutex;
    std::int32_t Scheduled = 0; // pages 0 .. Scheduled-1 handed out
    std::int32_t Taken = 0;     // of those, taken by the waiting thread
    bool Closed = false;        // finished: nothing more is handed out
};

namespace {

using TTicketsState = std::shared_ptr<TTicketsListOpenState>;

// The request of one page: the whole list (or the search) of the
// organization in pages of cTicketPageSize, by assigned operator.
std::string TicketPageBody(std::int32_t pOrgID, std::int32_t pPage, const std::string& pSearch)
{
    std::string lBody = "{\"organizationId\":" + std::to_string(pOrgID) +
                        ",\"page\":" + std::to_string(pPage) +
                        ",\"pageSize\":" + std::to_string(cTicketPageSize);
    if (!pSearch.empty()) {
        lBody += ",\"search\":";
        AppendJsonString(lBody, pSearch);
    }
    lBody += ",\"sort\":[{\"column\":\"assignedUser\",\"dir\":\"ASC\"}]}";
    return lBody;
}

// Pages asked for ahead of the one the waiting thread needs: a page count
// that is out of all proportion never floods the workers.
constexpr std::int32_t cPagesAhead = 64;

// The pages a call asks for at most, as its answers so far announce them.
std::int32_t PagesToAsk(const tyTicketPage& pPage)
{
    return ::PagesToAsk(pPage.HasTotalPages ? pPage.TotalPages : -1, pPage.HasTotalElements,
                        pPage.TotalElements, cTicketPageSize);
}

// Hands out the pages up to pEnd (excluded) that were not handed out yet, as
// far as the tickets left to the command make room for them; pForce: the
// next one in any case (the waiting thread needs it).
void SchedulePages(const TTicketsState& pState, std::int32_t pEnd, bool pForce = false)
{
    std::int32_t lFirst;
    std::int32_t lLast;
    {
        const std::lock_guard lLock(pState->Mutex);
        if (pState->Closed || pEnd <= pState->Scheduled)
            return;
        lFirst = pState->Scheduled;
        lLast =
            lFirst + pState->Ceiling->ReservePages(pEnd - lFirst, cTicketPageSize, pForce ? 1 : 0);
        pState->Scheduled = lLast;
    }
    for (std::int32_t lPage = lFirst; lPage < lLast; ++lPage)
        pState->Jobs->Submit(lPage, [pState, lPage](TdmRest& pRest, tyTicketPageRead& pRead) {
            tyTicketPage& pResult = pRead.Page;
            pRest.FToken = pState->Token;
            pRest.RESTClient.SetBaseURL(pState->URL);
            pRest.ReadTicketsPage(*pState, lPage, pResult, pResult.Tickets);
            // Page 0 tells how many pages there are: the next ones are asked
            // for at once.
            if (lPage == 0 && !pResult.End)
                SchedulePages(pState, std::min(PagesToAsk(pResult), 1 + cPagesAhead));
            if (pState->Work && !pResult.Tickets.empty())
                pRead.Made = pState->Work->Make(pResult.Tickets);
            return pResult.End;
        });
}

// A few pages' worth of pList's room beyond its tickets is made present by a
// worker, first of all jobs, a little ahead of the tickets that will fill
// it: the thread that moves them in then takes no page fault (and zeroing)
// for every 4 KB of fresh memory. Never more than that ahead, whatever a
// page announces. The pages are faulted in as if written, their content
// untouched; should the list move meanwhile, the advice only meets memory
// the list gave back. pDone: how far it was made present so far.
void PrefaultAhead(TRestWorkerPool& pPool, const tyRestTickets& pList, std::uintptr_t& pDone)
{
    constexpr std::uintptr_t cPage = 4096;
    constexpr size_t cAhead = 4 * cTicketPageSize; // tickets
    constexpr std::uintptr_t cLeast = 1u << 20;    // bytes worth a job
    const auto lStart = reinterpret_cast<std::uintptr_t>(pList.data());
    const auto lFrom = reinterpret_cast<std::uintptr_t>(pList.data() + pList.size());
    const size_t lRoom = std::min(pList.capacity() - pList.size(), cAhead);
    const std::uintptr_t lEnd = (lFrom + lRoom * sizeof(tyRestTicket)) / cPage * cPage;
    if (pDone < lStart || pDone > lStart + pList.capacity() * sizeof(tyRestTicket))
        pDone = lStart; // a new list, or the list moved
    const std::uintptr_t lBegin = (std::max(pDone, lFrom) + cPage - 1) / cPage * cPage;
    if (lEnd <= lBegin || lEnd - lBegin < std::min<std::uintptr_t>(cLeast, lEnd - lFrom))
        return;
    pDone = lEnd;
    pPool.Submit(0, [lBegin, lEnd](TdmRest&) {
        // An older system without the advice faults the pages as they are
        // written, as without it: nothing to report.
        ::madvise(reinterpret_cast<void*>(lBegin), lEnd - lBegin, MADV_POPULATE_WRITE);
    });
}

// The page the waiting thread has taken no longer holds room.
void PageTaken(const TTicketsState& pState)
{
    const std::lock_guard lLock(pState->Mutex);
    if (pState->Taken < pState->Scheduled) {
        ++pState->Taken;
        pState->Ceiling->ReleasePages(1, cTicketPageSize);
    }
}

// Once a call is finished, the pages read ahead that it will never take give
// their room back, and no more are handed out.
void CloseCall(const TTicketsState& pState)
{
    if (pState->Jobs)
        pState->Jobs->Cancel();
    const std::lock_guard lLock(pState->Mutex);
    if (pState->Closed)
        return;
    pState->Closed = true;
    pState->Ceiling->ReleasePages(pState->Scheduled - pState->Taken, cTicketPageSize);
    pState->Taken = pState->Scheduled;
}

} // namespace

TTicketsListOpenCall::TTicketsListOpenCall(std::shared_ptr<TTicketsListOpenState> pState)
    : FState(std::move(pState))
{}

TTicketsListOpenCall::TTicketsListOpenCall(TTicketsListOpenCall&&) noexcept = default;

TTicketsListOpenCall::~TTicketsListOpenCall()
{
    if (!FState)
        return;
    if (FState->OpenCalls)
        --*FState->OpenCalls;
    CloseCall(FState);
}

void TdmRest::ReadTicketsPage(TTicketsListOpenState& pCall, std::int32_t pPage,
                              tyTicketPage& pResult, tyRestTickets& pInto)
{
    SendInteger("Page", pPage);
    RunTrapped(
        [&] {
            const std::string lBody = TicketPageBody(pCall.OrgID, pPage, pCall.Search);
            Execute(TRESTRequestMethod::rmGET, &lBody);
            const TAnswerReading lReading(*FParser, RESTResponse.Content().size());
            ReadTicketPageAnswer(*FParser, RESTResponse.Content(), pResult, pInto);
        },
        pResult.Fault, RESTResponse);
    if (pPage == 0 && pResult.HasTotalPages)
        pCall.Announced = pResult.TotalPages;
    if (pResult.Fault) {
        pResult.Failed = true;
        // A refusal in JSON reads as an answer without tickets: its status tells more.
        *pResult.Fault = FailureOfAnswer(RESTResponse.StatusCode(), pResult.Fault->Kind,
                                         std::move(pResult.Fault->Reason));
        pResult.Fault->Query = pCall.Query;
        RecordFault(pResult.Fault, pCall.Subject, pPage + 1, pCall.Announced);
    }
}

TTicketsListOpenCall TdmRest::StartTicketsListOpen(const tyVarnelITSM& pICI, std::int32_t pOrgID,
                                                   const std::string& pSearch,
                                                   const std::string& pSubject,
                                                   const std::string& pQuery,
                                                   std::shared_ptr<TReadCeiling> pCeiling,
                                                   std::shared_ptr<ITicketPageWork> pWork)
{
    auto lState = std::make_shared<TTicketsListOpenState>();
    lState->URL = GetVarnelItsmUrl(pICI) + "/api/ticket/list/open";
    lState->Token = FToken;
    lState->OrgID = pOrgID;
    lState->Search = pSearch;
    lState->Subject = pSubject.empty() ? "organization " + std::to_string(pOrgID) : pSubject;
    lState->Query = !pQuery.empty() ? pQuery : pSearch.empty() ? cQueryAllTickets : "search";
    lState->Ceiling =
        pCeiling ? std::move(pCeiling) : std::make_shared<TReadCeiling>(pICI.MaxTickets);
    if (TRestWorkerPool* lPool = Pool(pICI)) {
        lState->Work = std::move(pWork);
        lState->Pool = lPool;
        lState->Jobs.emplace(*lPool, ++FCallSequence);
        lState->OpenCalls = FOpenCalls;
        ++*FOpenCalls;
        SchedulePages(lState, 1);
    }
    return TTicketsListOpenCall(std::move(lState));
}

tyRestTickets TdmRest::FinishTicketsListOpen(TTicketsListOpenCall& pCall)
{
    tyRestTickets lResult;
    FinishTicketsListOpen(pCall, lResult);
    return lResult;
}

void TdmRest::FinishTicketsListOpen(TTicketsListOpenCall& pCall, tyRestTickets& pInto)
{
    TRACE_METHOD("TdmRest.GET_TicketsListOpen");
    const TTicketsState lState = pCall.FState;
    SendInteger("organizationId", lState->OrgID);
    SendDebug("Search = \"" + lState->Search + "\"");
    // The call's tickets go to the end of pInto, those before it untouched:
    // every count below is of this call's tickets alone.
    tyRestTickets& lResult = pInto;
    const size_t lBase = pInto.size();
    const auto Count = [&] { return lResult.size() - lBase; };
    SetURL(lState->URL);
    TReadCeiling& lCeiling = *lState->Ceiling;

    // Every decision below is taken here, on what the pages taken so far
    // said: the result, the trace and the failures do not depend on how far
    // the workers read ahead.
    std::int32_t lPage = 0;
    std::int32_t lFirstLimit = 0; // the pages page 0 allows
    tyTicketPage lTotals;         // as the answers so far announce them
    bool lFailed = false;         // a page recorded a failure
    bool lEnded = false;          // a page ended the query
    bool lLimited = false;        // the command's ceiling stopped it
    tyPagedRead lRead;
    std::uintptr_t lPrefaulted = 0; // see PrefaultAhead
    const auto Record = [&](tyFailure pFailure, std::int32_t pPageNumber) {
        std::optional<tyFailure> lFault = std::move(pFailure);
        lFault->Query = lState->Query;
        RecordFault(lFault, lState->Subject, pPageNumber, lState->Announced);
    };
    do {
        if (lCeiling.Left() == 0) {
            Record(LimitFailure(lCeiling.Ceiling(), "tickets"), lPage + 1);
            lLimited = true;
            break;
        }
        tyTicketPage lPageRead;
        const size_t lOffset = lResult.size();
        std::shared_ptr<void> lMade; // by the call's page work, for lMadeFor tickets
        size_t lMadeFor = 0;
        if (lState->Jobs) {
            SchedulePages(lState, lPage + 1, true);
            SchedulePages(lState, std::min(PagesLimit(lFirstLimit, PagesToAsk(lTotals)),
                                           lPage + 1 + cPagesAhead));
            tyTicketPageRead lTaken = lState->Jobs->Take(lPage, *this);
            PageTaken(lState);
            lPageRead = std::move(lTaken.Page);
            lMade = std::move(lTaken.Made);
            lMadeFor = lPageRead.Tickets.size();
            if (lResult.empty() && lResult.capacity() <= lPageRead.Tickets.capacity()) {
                lResult = std::move(lPageRead.Tickets);
            } else {
                lResult.insert(lResult.end(), std::make_move_iterator(lPageRead.Tickets.begin()),
                               std::make_move_iterator(lPageRead.Tickets.end()));
                // The emptied tickets and their page are freed by a worker,
                // before its next page (kept for later, they would pile up).
                lState->Pool->Submit(0, [lEmptied = std::make_shared<tyRestTickets>(
                                             std::move(lPageRead.Tickets))](TdmRest&) {});
            }
        } else {
            ReadTicketsPage(*lState, lPage, lPageRead, lResult);
        }
        if (lState->Pool && !lPageRead.End)
            PrefaultAhead(*lState->Pool, lResult, lPrefaulted);
        const auto lNew = static_cast<std::int64_t>(lResult.size() - lOffset);
        const std::int64_t lKept = lCeiling.Take(lNew);
        if (lKept < lNew) {
            lResult.resize(lOffset + static_cast<size_t>(lKept));
            Record(LimitFailure(lCeiling.Ceiling(), "tickets"), lPage + 1);
            lLimited = true;
        }
        if (lState->Work && lResult.size() > lOffset)
            lState->Work->Taken(std::move(lMade), lMadeFor, lResult, lOffset);
        if (lPage == 0) {
            lFirstLimit = PagesToAsk(lPageRead);
            // Into a list of its own only: a longer list has its room made
            // by its owner, for all the calls it gathers.
            if (lBase == 0)
                ReserveAnnouncedTickets(lPageRead, lResult, lCeiling.Left());
        }
        if (lPageRead.HasTotalPages) {
            lTotals.HasTotalPages = true;
            lTotals.TotalPages = lPageRead.TotalPages;
        }
        if (lPageRead.HasTotalElements) {
            lTotals.HasTotalElements = true;
            lTotals.TotalElements = lPageRead.TotalElements;
        }
        lFailed = lFailed || lPageRead.Failed;
        ++lPage;
        if (lPageRead.End) {
            lEnded = true;
            lRead.EndedEmpty = !lPageRead.Failed;
            break;
        }
    } while (!lLimited && lPage < PagesLimit(lFirstLimit, PagesToAsk(lTotals)));
    CloseCall(lState);
    // An answer that ended the query with a failure has said why.
    if (!lEnded || lRead.EndedEmpty)
        TracePagesRead(lPage, lTotals.HasTotalPages, lTotals.TotalPages);

    // What the service announced and what it gave must agree: the list is
    // cut to a smaller total, and a shorter one is named; either way the
    // run tells that the list is not the service's own.
    const size_t lAnnounced = static_cast<size_t>(std::max(lTotals.TotalElements, 0));
    if (!lEnded && lTotals.HasTotalElements && Count() > lAnnounced) {
        Record(CutFailure(static_cast<std::int64_t>(Count()), lTotals.TotalElements, "tickets"),
               lPage);
        lCeiling.Return(static_cast<std::int64_t>(Count() - lAnnounced));
        lResult.resize(lBase + lAnnounced);
        return;
    }
    if (lLimited || lFailed)
        return; // already recorded
    lRead.HasTotalPages = lTotals.HasTotalPages;
    lRead.TotalPages = lTotals.TotalPages;
    lRead.HasTotalElements = lTotals.HasTotalElements;
    lRead.TotalElements = lTotals.TotalElements;
    lRead.PagesRead = lPage;
    lRead.Read = static_cast<std::int64_t>(Count());
    if (std::optional<tyFailure> lShort = ShortReadFailure(lRead, "tickets"))
        Record(std::move(*lShort), lPage);
}

tyRestTickets TdmRest::GET_TicketsListOpen(const tyVarnelITSM& pICI, std::int32_t pOrgID,
                                           const std::string& pSearch, const std::string& pSubject,
                                           const std::string& pQuery)
{
    TTicketsListOpenCall lCall = StartTicketsListOpen(pICI, pOrgID, pSearch, pSubject, pQuery);
    return FinishTicketsListOpen(lCall);
}
