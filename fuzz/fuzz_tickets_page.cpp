// The ticket page reader, the busiest reader of outside input: the input is
// the answer to every page request. Bytes that are not UTF-8 are mended
// before parsing, so every text read from a page is UTF-8.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/trace.h"
#include "fuzzsupport.h"
#include "rest/jsonread.h"
#include "rest/serviceclient.h"

namespace {

bool IsUtf8(std::string_view pText)
{
    return simdjson::validate_utf8(pText.data(), pText.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const std::string lAnswer(reinterpret_cast<const char*>(pData), pSize);

    // The mending itself: always UTF-8, and valid text without a mark is
    // kept as it is.
    std::string lRepaired;
    const size_t lReplaced = RepairUtf8(lAnswer, lRepaired);
    FUZZ_CHECK(IsUtf8(lRepaired));
    if (IsUtf8(lAnswer) && lAnswer.rfind("\xEF\xBB\xBF", 0) != 0) {
        FUZZ_CHECK(lReplaced == 0);
        FUZZ_CHECK(lRepaired == lAnswer);
    }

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
    for (const auto& lTicket : lTickets) {
        FUZZ_CHECK(IsUtf8(lTicket.title));
        FUZZ_CHECK(IsUtf8(lTicket.description));
        FUZZ_CHECK(IsUtf8(lTicket.assignedUser.name));
    }
    gRest->TakeFailures();
    SendDebugClear();
    return 0;
}
