// The run's deadline and its stop request, in one place that every waiting
// part of the program reads: the libcurl transfers (REST, mail, update
// download) abort when either is there, the REST client's retry waits never
// pass the deadline, and no new request starts once a stop was asked for.
// The stop request is set from a signal handler: it is a lock-free atomic
// and nothing else.
#pragma once

#include <chrono>
#include <string>

enum class TRunStop {
    rsNone,     // the run may go on
    rsDeadline, // the run's time limit has passed
    rsStopped,  // a signal asked the program to stop
};

// Async-signal-safe: stores the signal number (any non-zero value) and
// returns. The request stays until ResetRunStop.
void RequestRunStop(int pSignal) noexcept;
// The signal that asked for the stop, 0 when none did.
int RunStopSignal() noexcept;

// The run's deadline, pFromNow from now on; replaces an earlier one.
void SetRunDeadlineIn(std::chrono::milliseconds pFromNow) noexcept;
void ClearRunDeadline() noexcept;
bool RunDeadlineSet() noexcept;
// Time left before the deadline (zero once it has passed); a large value
// when none is set.
std::chrono::milliseconds RunTimeLeft() noexcept;

// A stop request wins over the deadline.
TRunStop RunStopState() noexcept;
inline bool RunMustStop() noexcept
{
    return RunStopState() != TRunStop::rsNone;
}

// What a transfer or a wait cut short by pState says: "run deadline
// reached", "stopped".
std::string RunStopReason(TRunStop pState);

// Back to no deadline and no stop request (a new run in the same process:
// the tests).
void ResetRunStop() noexcept;
