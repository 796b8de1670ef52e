// A small pool of REST workers, each on its own thread with its own client
// container (its own libcurl handle, so each worker keeps its connection
// alive, and its own JSON parser). Jobs run by priority, lowest first, in the
// order given among equals; a job that waits on the network holds only its
// own worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

class TdmRest;
class TTokenRenewal;

class TRestWorkerPool {
public:
    using TJob = std::function<void(TdmRest&)>;

    // pRenewal: where the workers' containers have a refused token renewed
    // (their owner's, so that the owner and all its workers renew once).
    TRestWorkerPool(int pWorkers, std::shared_ptr<TTokenRenewal> pRenewal);
    // Jobs not started are dropped; running ones are waited for.
    ~TRestWorkerPool();
    TRestWorkerPool(const TRestWorkerPool&) = delete;
    TRestWorkerPool& operator=(const TRestWorkerPool&) = delete;

    int Size() const { return static_cast<int>(FThreads.size()); }
    // A job must not throw; it runs on one of the workers.
    void Submit(std::uint64_t pPriority, TJob pJob);

private:
    struct TQueued {
        std::uint64_t Priority;
        std::uint64_t Order;
        TJob Job;
        bool operator<(const TQueued& pOther) const
        {
            // std::priority_queue keeps the greatest first.
            return Priority != pOther.Priority ? Priority > pOther.Priority : Order > pOther.Order;
        }
    };
    void Run();

    std::mutex FMutex;
    std::condition_variable FWake;
    std::priority_queue<TQueued> FQueue;
    std::uint64_t FOrder = 0;
    bool FStopping = false;
    std::shared_ptr<TTokenRenewal> FRenewal;
    std::vector<std::thread> FThreads;
};
