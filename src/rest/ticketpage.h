// One page of the open-ticket list as read from the service's answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/trace.h"
#include "rest/restrecords.h"

namespace simdjson::dom {
class parser;
} // namespace simdjson::dom

struct tyTicketPage {
    tyRestTickets Tickets; // as read: a read that failed midway leaves the rest fresh
    bool End = false;      // no further page is asked for after this one
    bool HasTotalPages = false;
    std::int32_t TotalPages = 0;
    bool HasTotalElements = false;
    std::int32_t TotalElements = 0;
    std::vector<tyTraceMessage> Trace; // when read on a worker
};

// Parses the answer and reads its tickets, writing the same trace lines as
// the list query; throws EJsonReadError when an element cannot be read (the
// tickets read so far stay in pPage).
void ReadTicketPageAnswer(simdjson::dom::parser& pParser, const std::string& pContent,
                          tyTicketPage& pPage);
