/*
 * Holds a stop request and a deadline in two process-wide atomics and works out the run's state
 * and remaining time from them at each call. The deadline is a point on the steady clock, so
 * setting the wall clock does not shift it. Relaxed order is enough because each value stands
 * alone and announces no other data.
 */
#include "runstop.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace {

using TClock = std::chrono::steady_clock;

// Read and written from a signal handler: only lock-free atomics will do.
std::atomic<int> gStopSignal{0};
// An atomic built on a lock could deadlock when the handler interrupts the thread that holds it.
static_assert(std::atomic<int>::is_always_lock_free);

// The deadline in nanoseconds of the steady clock; 0: none.
std::atomic<std::int64_t> gDeadlineNs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t NowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch())
        .count();
}

} // namespace

void RequestRunStop(int pSignal) noexcept
{
    // Zero means no request, so a zero signal is stored as -1: RunStopState then reports a stop
    // while RunStopSignal returns 0.
    gStopSignal.store(pSignal != 0 ? pSignal : -1, std::memory_order_relaxed);
}

int RunStopSignal() noexcept
{
    const int lSignal = gStopSignal.load(std::memory_order_relaxed);
    return lSignal > 0 ? lSignal : 0;
}

void SetRunDeadlineIn(std::chrono::milliseconds pFromNow) noexcept
{
    // A negative span counts as zero, which makes the deadline pass at once.
    const std::int64_t lFromNow =
        std::chrono::duration_cast<std::chrono::nanoseconds>(pFromNow).count();
    // 0 means "none": a deadline that falls on it moves by a nanosecond.
    const std::int64_t lDeadline = NowNs() + std::max<std::int64_t>(lFromNow, 0);
    gDeadlineNs.store(lDeadline != 0 ? lDeadline : 1, std::memory_order_relaxed);
}

void ClearRunDeadline() noexcept
{
    gDeadlineNs.store(0, std::memory_order_relaxed);
}

bool RunDeadlineSet() noexcept
{
    return gDeadlineNs.load(std::memory_order_relaxed) != 0;
}

std::chrono::milliseconds RunTimeLeft() noexcept
{
    const std::int64_t lDeadline = gDeadlineNs.load(std::memory_order_relaxed);
    if (lDeadline == 0)
        return std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max());
    // The cast cuts off fractions: with 0.9 ms left this returns 0 although RunStopState does not
    // report the deadline yet.
    const std::int64_t lLeft = lDeadline - NowNs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(std::max<std::int64_t>(lLeft, 0)));
}

TRunStop RunStopState() noexcept
{
    if (gStopSignal.load(std::memory_order_relaxed) != 0)
        return TRunStop::rsStopped;
    // Loaded once, so that a ClearRunDeadline between the two tests cannot pass off 0 as a
    // deadline.
    const std::int64_t lDeadline = gDeadlineNs.load(std::memory_order_relaxed);
    if (lDeadline != 0 && NowNs() >= lDeadline)
        return TRunStop::rsDeadline;
    return TRunStop::rsNone;
}

std::string RunStopReason(TRunStop pState)
{
    switch (pState) {
    case TRunStop::rsDeadline:
        return "run deadline reached";
    case TRunStop::rsStopped:
        return "stopped";
    case TRunStop::rsNone:
        break;
    }
    return {};
}

void ResetRunStop() noexcept
{
    // The two stores are not one step: a signal that arrives after the first keeps its request.
    gStopSignal.store(0, std::memory_order_relaxed);
    gDeadlineNs.store(0, std::memory_order_relaxed);
}
