// What bounds a paged query, and how a query that read less than its own
// answers announce says so.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "records/failures.h"

// The records of one kind that a command may still read (the tickets of one
// "Get tickets", over all its organizations and queries; the operators of one
// list): a service whose pages never run out stops there. Taken in order by
// the thread that makes the queries; the workers reserve room for the pages
// they read ahead, so that what waits to be taken stays within what is left.
class TReadCeiling {
public:
    // pMostAhead: the records read ahead at most, whatever is left (what
    // waits to be taken costs memory and the waiting thread needs little of it).
    explicit TReadCeiling(std::int64_t pCeiling, std::int64_t pMostAhead = 64000);
    TReadCeiling(const TReadCeiling&) = delete;
    TReadCeiling& operator=(const TReadCeiling&) = delete;

    std::int64_t Ceiling() const { return FCeiling; }
    // Not taken yet.
    std::int64_t Left() const;
    // Takes pWanted records, or what is left of them; gives how many.
    std::int64_t Take(std::int64_t pWanted);
    // Records taken and then dropped (a list cut to its announced total).
    void Return(std::int64_t pCount);

    // Room for up to pPages pages of pPageSize records read ahead, within
    // what is left besides the pages already reserved; at least pAtLeast
    // pages all the same (the page the taking thread waits for). Gives the
    // pages granted. Never more than pMostAhead records in all otherwise.
    std::int32_t ReservePages(std::int32_t pPages, std::int32_t pPageSize, std::int32_t pAtLeast);
    void ReleasePages(std::int32_t pPages, std::int32_t pPageSize);

private:
    const std::int64_t FCeiling;
    const std::int64_t FMostAhead;
    mutable std::mutex FMutex;
    std::int64_t FLeft;
    std::int64_t FAhead = 0; // records of the pages reserved
};

// What the answers of a paged query said about themselves, and what it read.
struct tyPagedRead {
    bool HasTotalPages = false; // as the latest answer that had them announces them
    std::int32_t TotalPages = 0;
    bool HasTotalElements = false;
    std::int32_t TotalElements = 0;
    std::int32_t PagesRead = 0; // the last one included
    std::int64_t Read = 0;      // records kept
    bool EndedEmpty = false;    // the last page had no elements
};

// The pages a paged query asks for at most: no more than page 0 announced
// (pFirstLimit, by PagesToAsk), nor than the latest answer allows.
std::int32_t PagesLimit(std::int32_t pFirstLimit, std::int32_t pLatestLimit);

// The failure of a query that ended without a failure of its own and read
// fewer records than its answers announce: an empty page before the last
// announced one, or fewer records than "totalNumberOfElements". pWhat names
// the records ("tickets", "operators"). None when the read is complete.
std::optional<tyFailure> ShortReadFailure(const tyPagedRead& pRead, const char* pWhat);
// More records read than the latest "totalNumberOfElements": the list is cut
// to that many (none when it is negative), and this says so.
tyFailure CutFailure(std::int64_t pRead, std::int32_t pAnnounced, const char* pWhat);
// A page that holds more elements than the page size asked for.
tyFailure OverfullPageFailure(std::int64_t pElements, std::int32_t pPageSize, const char* pWhat);
// The ceiling reached: the rest is not read.
tyFailure LimitFailure(std::int64_t pCeiling, const char* pWhat);

// The most entries of a list that is not paged (organizations, teams,
// repository objects, inventory lists) or that sits inside a record (team
// members, an operator's teams, a server's tags): a million bare elements in
// an answer of a few megabytes must not become a million records.
constexpr size_t cMostListEntries = 20000;
// pCount, or cMostListEntries when it is more, with a trace warning naming
// pWhat (the list).
size_t BoundedListCount(size_t pCount, std::string_view pWhat);
