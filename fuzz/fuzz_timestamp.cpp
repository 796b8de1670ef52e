// The service's timestamps: any text gives a date-time, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "followup/timestamps.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const TDateTime lValue =
        RestTimestamp2DateTime(std::string_view(reinterpret_cast<const char*>(pData), pSize));
    FUZZ_CHECK(std::isfinite(lValue));
    // Years 1..9999 only: days since 1899-12-30 stay within these bounds.
    FUZZ_CHECK(lValue > -700000 && lValue < 3000000);
    return 0;
}
