// The ticket page reader, the busiest reader of outside input: the input is
// the answer to every page request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/trace.h"
#include "rest/dmrest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const std::string lAnswer(reinterpret_cast<const char*>(pData), pSize);
    static TdmRest* gRest = new TdmRest;
    int lRequests = 0;
    gRest->SetTransport([&](const tyRestExchange&, TRESTResponse& pResponse) {
        pResponse.FStatusCode = 200;
        if (++lRequests <= 3) // a page count of millions still ends
            pResponse.FContent = lAnswer;
    });
    gRest->FToken = "fuzz-token";
    tyVarnelITSM lICI;
    lICI.Instance = "localhost:1";
    lICI.MaxParallelRequests = 1;
    // The queries report every failure in the trace and return what they read.
    const tyRestTickets lTickets = gRest->GET_TicketsListOpen(lICI, 7, "");
    for (const auto& lTicket : lTickets)
        (void)lTicket.title.size();
    SendDebugClear();
    return 0;
}
