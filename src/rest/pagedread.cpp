/*
 * Keeps the record budget of a paged query and words the failures for reads that came out short,
 * cut, overfull or at a limit. Take and Return move the count of records left; ReservePages and
 * ReleasePages move a separate count of records read ahead, so a reservation looks at what is left
 * but takes nothing from it. One mutex guards both counts. The failure builders fill in only the
 * kind and the reason.
 */
#include "pagedread.h"

#include <algorithm>

#include "common/trace.h"

TReadCeiling::TReadCeiling(std::int64_t pCeiling, std::int64_t pMostAhead)
    : FCeiling(std::max<std::int64_t>(pCeiling, 0))
    , FMostAhead(std::max<std::int64_t>(pMostAhead, 0))
    , FLeft(FCeiling)
{}

std::int64_t TReadCeiling::Left() const
{
    const std::lock_guard lLock(FMutex);
    return FLeft;
}

std::int64_t TReadCeiling::Take(std::int64_t pWanted)
{
    const std::lock_guard lLock(FMutex);
    // FLeft is never negative, as clamp needs: with 30 left, asking for 50 gives 30, and asking
    // again gives 0. A negative request also gives 0.
    const std::int64_t lTaken = std::clamp<std::int64_t>(pWanted, 0, FLeft);
    FLeft -= lTaken;
    return lTaken;
}

void TReadCeiling::Return(std::int64_t pCount)
{
    const std::lock_guard lLock(FMutex);
    FLeft = std::min(FCeiling, FLeft + std::max<std::int64_t>(pCount, 0));
}

std::int32_t TReadCeiling::ReservePages(std::int32_t pPages, std::int32_t pPageSize,
                                        std::int32_t pAtLeast)
{
    const std::lock_guard lLock(FMutex);
    // Pages granted through pAtLeast, or records taken since, can put FAhead above what is left;
    // the room is then 0, not negative.
    const std::int64_t lRoom = std::max<std::int64_t>(std::min(FLeft, FMostAhead) - FAhead, 0);
    // Rounded up, so a page that fits only in part counts: 1200 records of room and pages of 500
    // give 3 pages, booked as 1500. pPageSize must not be 0.
    const std::int64_t lFits = (lRoom + pPageSize - 1) / pPageSize;
    const auto lGranted = static_cast<std::int32_t>(
        std::max<std::int64_t>(std::min<std::int64_t>(pPages, lFits), std::min(pAtLeast, pPages)));
    FAhead += static_cast<std::int64_t>(lGranted) * pPageSize;
    return lGranted;
}

void TReadCeiling::ReleasePages(std::int32_t pPages, std::int32_t pPageSize)
{
    const std::lock_guard lLock(FMutex);
    // Give the page size used for the reservation, or the count ahead drifts.
    FAhead = std::max<std::int64_t>(FAhead - static_cast<std::int64_t>(pPages) * pPageSize, 0);
}

std::int32_t PagesLimit(std::int32_t pFirstLimit, std::int32_t pLatestLimit)
{
    return std::min(pFirstLimit, pLatestLimit);
}

std::optional<tyFailure> ShortReadFailure(const tyPagedRead& pRead, const char* pWhat)
{
    const bool lFewer = pRead.HasTotalElements && pRead.Read < pRead.TotalElements;
    const std::string lCount = lFewer
                                   ? std::to_string(pRead.Read) + " of " +
                                         std::to_string(pRead.TotalElements) + " " + pWhat + " read"
                                   : std::string();
    if (pRead.EndedEmpty) {
        // The last announced page may be empty when the count is right.
        const bool lEarly = pRead.HasTotalPages && pRead.PagesRead < pRead.TotalPages;
        // With 3 pages and 1000 elements announced, an empty third page after 1000 records is a
        // complete read; an empty second page is not.
        if (!lEarly && !lFewer)
            return std::nullopt;
        return tyFailure{{},
                         {},
                         0,
                         0,
                         TFailureKind::fkWrongAnswer,
                         lFewer ? "empty page, " + lCount : std::string("empty page")};
    }
    if (!lFewer)
        return std::nullopt;
    return tyFailure{{}, {}, 0, 0, TFailureKind::fkWrongAnswer, lCount};
}

tyFailure CutFailure(std::int64_t pRead, std::int32_t pAnnounced, const char* pWhat)
{
    return {{},
            {},
            0,
            0,
            TFailureKind::fkWrongAnswer,
            std::to_string(pRead) + " " + pWhat + " read, " + std::to_string(pAnnounced) +
                " announced"};
}

tyFailure OverfullPageFailure(std::int64_t pElements, std::int32_t pPageSize, const char* pWhat)
{
    return {{},
            {},
            0,
            0,
            TFailureKind::fkWrongAnswer,
            std::to_string(pElements) + " " + pWhat + " on a page of " + std::to_string(pPageSize)};
}

tyFailure LimitFailure(std::int64_t pCeiling, const char* pWhat)
{
    return {{},
            {},
            0,
            0,
            TFailureKind::fkLimitReached,
            "limit of " + std::to_string(pCeiling) + " " + pWhat + " reached"};
}

size_t BoundedListCount(size_t pCount, std::string_view pWhat)
{
    // The caller must stop at the count returned; nothing is cut here.
    if (pCount <= cMostListEntries)
        return pCount;
    SendDebugWarning(std::string(pWhat) + " : " + std::to_string(pCount) + " éléments, seuls les " +
                     std::to_string(cMostListEntries) + " premiers sont lus");
    return cMostListEntries;
}
