// One page of the open-ticket list as read from the service's answer.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "records/failures.h"
#include "records/restrecords.h"

namespace simdjson::dom {
class parser;
} // namespace simdjson::dom

// The tickets a page is asked for, and the most of them read from one answer.
constexpr int cTicketPageSize = 500;

struct tyTicketPage {
    tyRestTickets Tickets; // as read on a worker (see ReadTicketPageAnswer)
    bool End = false;      // no further page is asked for after this one
    bool HasTotalPages = false;
    std::int32_t TotalPages = 0;
    bool HasTotalElements = false;
    std::int32_t TotalElements = 0;
    // What went wrong, until the query records it (its kind and reason).
    std::optional<tyFailure> Fault;
    bool Failed = false; // something went wrong on this page
};

// Parses the answer, notes its totals in pPage and appends its tickets to
// pInto, writing the same trace lines as the list query; an answer that
// cannot be used ends the query (pPage.End) and is noted in pPage.Fault. An
// element of "content" that is no object is left out with a warning, and so
// is an element of a ticket's "checks" or "customProperties" (the ticket
// keeps the rest). No more than a page's 500 tickets are read: more elements
// are noted in pPage.Fault, and the query goes on.
void ReadTicketPageAnswer(simdjson::dom::parser& pParser, const std::string& pContent,
                          tyTicketPage& pPage, tyRestTickets& pInto);

// Room for the tickets that the first page announces (bounded, and no more
// than pMost beyond those in pTickets): the list then grows once instead of
// moving its tickets at every page.
void ReserveAnnouncedTickets(const tyTicketPage& pFirst, tyRestTickets& pTickets,
                             std::int64_t pMost = std::numeric_limits<std::int64_t>::max());
