// The report text files: any bytes decode (BOMs, UTF-8, UTF-16,
// Windows-1252), and the decoded lines survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "report/textfilecodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const std::string lBytes(reinterpret_cast<const char*>(pData), pSize);
    const tyDecodedTextFile lDecoded = DecodeTextFile(lBytes);
    for (const std::string& lLine : lDecoded.Lines)
        FUZZ_CHECK(lLine.find_first_of("\r\n") == std::string::npos);
    const std::string lEncoded = EncodeTextFile(lDecoded.Lines, lDecoded.Encoding);
    FUZZ_CHECK(DecodeTextFile(lEncoded).Lines == lDecoded.Lines);
    return 0;
}
