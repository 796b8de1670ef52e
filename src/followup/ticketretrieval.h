// The window-free work of "Get tickets": for every selected organization the
// open tickets, and the tickets in which the service's search finds the note
// an automatic supervisor writes after adding ten exchanges (in English and
// in French); all open tickets are kept, those found by a search marked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "followup/progress.h"
#include "records/restrecords.h"

class ITicketPageWork;
class TdmRest;

// The note, as the service's search is asked for it.
extern const char* const cSearchTenExchangesEN;
extern const char* const cSearchTenExchangesFR;

// The pieces of the state of a run that the retrieval reads and writes.
struct tyGetTicketsData {
    const tyRestOrganizations& FSelectedOrganizations;
    tyVarnelITSM& FICI;
    std::vector<std::string>& FslLog;
    tyRestTickets& FTickets;
    TDateTime& FExtractionTickets;
    // After each organization's tickets joined FTickets: FTickets, and where
    // that organization's begin. The grid can make their rows meanwhile,
    // while the next organizations' pages are still on their way.
    std::function<void(const tyRestTickets& pTickets, std::size_t pFirst)> FOnTicketsMerged = {};
    // Done by the workers on each page of every organization's open tickets
    // as they read it, and handed over as the page joins FTickets (before
    // FOnTicketsMerged of its organization): the grid's rows, for example.
    std::shared_ptr<ITicketPageWork> FPageWork = {};
};

// Marks (tenExchangesAdded) the tickets of pTickets from pFirst on whose id is
// among pEnglish or pFrench; pProgress.ProcessMessages runs now and then.
void MarkTenExchanges(tyRestTickets& pTickets, std::size_t pFirst, const tyRestTickets& pEnglish,
                      const tyRestTickets& pFrench, IProgress& pProgress);

// Moves to the end of pTickets every ticket of pAll, in order, marked
// (tenExchangesAdded) when its id is among pEnglish or pFrench; tickets found
// only by a search are not added; pAll is left empty. pProgress.ProcessMessages
// runs now and then. When pTickets must grow, it gets room for pRoomFor
// tickets if that is more, so that the next merges need not move it again.
void MergeOrganizationTickets(tyRestTickets&& pAll, const tyRestTickets& pEnglish,
                              const tyRestTickets& pFrench, tyRestTickets& pTickets,
                              IProgress& pProgress, std::size_t pRoomFor = 0);

// Runs the retrieval. False when it stopped before loading anything (no
// selected organization, or no token after one attempt): pData is then
// untouched and the grid must keep its content. True when FTickets,
// FExtractionTickets and FslLog hold the new result; the caller then fills
// the grid. pSaveConfigITSM stores the instance settings after a fresh token.
// The tickets of all queries together stop at FICI.MaxTickets; the queries
// beyond it record that they were not read (rest/pagedread.h).
// The caller traces its own entry and exit (the command handler).
bool GetTickets(TdmRest& pRest, tyGetTicketsData& pData, IProgress& pProgress,
                const std::function<void()>& pSaveConfigITSM);
