// Jobs of one query run on the worker pool while the thread that made the
// query takes their results in index order, each with the trace it wrote and
// the failures it recorded, as if it had run them itself one after the other:
// the results, the trace and the outcome are the same whatever the bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/trace.h"
#include "records/failures.h"
#include "rest/restclient.h"
#include "rest/restworkerpool.h"
#include "rest/serviceclient.h"

// Earlier queries first, and within a query the jobs in index order: the
// waiting thread takes results in that order, so none waits behind a later one.
inline std::uint64_t OrderedJobPriority(std::uint64_t pSequence, std::int32_t pIndex)
{
    return (pSequence << 24) | static_cast<std::uint32_t>(pIndex < 0 ? 0 : pIndex);
}

template <typename TResult> class TOrderedJobs {
public:
    // Fills the result on a worker; true when the result ends the sequence
    // (the one-after-the-other loop stops there): jobs of later indexes that
    // have not started are then dropped, their requests never sent.
    using TJob = std::function<bool(TdmRest&, TResult&)>;

    TOrderedJobs(TRestWorkerPool& pPool, std::uint64_t pSequence)
        : FShared(std::make_shared<TShared>())
    {
        FShared->Pool = &pPool;
        FShared->Sequence = pSequence;
    }

    // Each index once. Safe from any thread, a job of the same query included.
    void Submit(std::int32_t pIndex, TJob pJob) const
    {
        {
            const std::lock_guard lLock(FShared->Mutex);
            if (FShared->Cancelled || pIndex > FShared->EndsAt)
                return; // never needed
        }
        FShared->Pool->Submit(OrderedJobPriority(FShared->Sequence, pIndex),
                              [lShared = FShared, pIndex, lJob = std::move(pJob)](TdmRest& pRest) {
                                  Run(*lShared, pIndex, lJob, pRest);
                              });
    }

    // The result of job pIndex once it is done (window events go on
    // meanwhile), its trace written now and its failures recorded on pOwner;
    // what escaped the job is raised again here, as without workers. Must
    // not be called for an index after one whose result ended the sequence.
    TResult Take(std::int32_t pIndex, TdmRest& pOwner) const
    {
        TDone lDone;
        {
            std::unique_lock lLock(FShared->Mutex);
            while (!FShared->Done.contains(pIndex)) {
                FShared->Wake.wait_for(lLock, std::chrono::milliseconds(10));
                lLock.unlock();
                TRESTClient::CallIdleHook();
                lLock.lock();
            }
            auto lNode = FShared->Done.extract(pIndex);
            lDone = std::move(lNode.mapped());
        }
        TraceReplay(lDone.Trace);
        for (tyFailure& lFailure : lDone.Failures)
            pOwner.RecordFailure(std::move(lFailure));
        if (lDone.Escaped)
            std::rethrow_exception(lDone.Escaped);
        return std::move(lDone.Result);
    }

    // Jobs not started yet are dropped (the waiting thread needs none of them).
    void Cancel() const
    {
        const std::lock_guard lLock(FShared->Mutex);
        FShared->Cancelled = true;
    }

private:
    struct TDone {
        TResult Result{};
        std::vector<tyTraceMessage> Trace;
        tyFailures Failures;
        std::exception_ptr Escaped;
    };
    struct TShared {
        TRestWorkerPool* Pool = nullptr;
        std::uint64_t Sequence = 0;
        std::mutex Mutex;
        std::condition_variable Wake;
        std::map<std::int32_t, TDone> Done; // done, not taken yet
        std::int32_t EndsAt = std::numeric_limits<std::int32_t>::max();
        bool Cancelled = false;
    };

    static void Run(TShared& pShared, std::int32_t pIndex, const TJob& pJob, TdmRest& pRest)
    {
        {
            const std::lock_guard lLock(pShared.Mutex);
            if (pShared.Cancelled || pIndex > pShared.EndsAt)
                return;
        }
        TDone lDone;
        bool lEnds = false;
        {
            TTraceCapture lCapture;
            try {
                lEnds = pJob(pRest, lDone.Result);
            } catch (...) {
                // Anything the query does not trap (e.g. no memory) reaches
                // the waiting thread, where it ends the sequence as it would
                // without workers.
                lDone.Escaped = std::current_exception();
                lEnds = true;
            }
            lDone.Trace = lCapture.Take();
        }
        lDone.Failures = pRest.TakeFailures();
        {
            const std::lock_guard lLock(pShared.Mutex);
            if (lEnds && pIndex < pShared.EndsAt)
                pShared.EndsAt = pIndex;
            pShared.Done.emplace(pIndex, std::move(lDone));
        }
        pShared.Wake.notify_all();
    }

    std::shared_ptr<TShared> FShared;
};
