// A plain simdjson On-Demand extraction of exactly the members of a ticket
// page that the reader keeps, into the same records: the anchor of the
// reader's speed. In document order, with no reading rules beyond the types
// (no bounds, no warnings, no duplicate handling, no mending).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/restrecords.h"

class TOnDemandAnchor {
public:
    TOnDemandAnchor();
    ~TOnDemandAnchor();
    TOnDemandAnchor(const TOnDemandAnchor&) = delete;
    TOnDemandAnchor& operator=(const TOnDemandAnchor&) = delete;

    // The SIMD kernel the extraction was built for ("fallback": none).
    static std::string Kernel();
    // Each member of a ticket in turn, found in a table of names; or the
    // members looked up by name in reading order (find_field_unordered).
    enum class TWay { EachMember, ByName };
    // The tickets of every page; a page that is no JSON object is left out.
    tyRestTickets Read(const std::vector<std::string>& pPages, TWay pWay);

private:
    struct TParser;
    std::unique_ptr<TParser> FParser;
};
