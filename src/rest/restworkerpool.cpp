#include "restworkerpool.h"

#include "rest/serviceclient.h"

TRestWorkerPool::TRestWorkerPool(int pWorkers, std::shared_ptr<TTokenRenewal> pRenewal)
    : FRenewal(std::move(pRenewal))
{
    FThreads.reserve(static_cast<size_t>(pWorkers));
    for (int i = 0; i < pWorkers; ++i)
        FThreads.emplace_back([this] { Run(); });
}

TRestWorkerPool::~TRestWorkerPool()
{
    {
        const std::lock_guard lLock(FMutex);
        FStopping = true;
        FQueue = {};
    }
    FWake.notify_all();
    for (auto& lThread : FThreads)
        lThread.join();
}

void TRestWorkerPool::Submit(std::uint64_t pPriority, TJob pJob)
{
    {
        const std::lock_guard lLock(FMutex);
        FQueue.push({pPriority, FOrder++, std::move(pJob)});
    }
    FWake.notify_one();
}

void TRestWorkerPool::Run()
{
    TdmRest lRest; // made on this thread, used by it alone
    lRest.FRenewal = FRenewal;
    while (true) {
        TJob lJob;
        {
            std::unique_lock lLock(FMutex);
            FWake.wait(lLock, [this] { return FStopping || !FQueue.empty(); });
            if (FStopping)
                return;
            lJob = std::move(const_cast<TQueued&>(FQueue.top()).Job);
            FQueue.pop();
        }
        lJob(lRest);
    }
}
