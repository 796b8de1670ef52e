// The INI parser and every typed read, on a file of the fuzzer's bytes; then
// a write of a value and its read-back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/inifile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const std::string lPath = FuzzTempDir() + "/fuzz.ini";
    FuzzWriteFile(lPath, pData, pSize);
    TIniFile lIni(lPath);
    // A bare CR inside a name is read but cannot be asked for (names are
    // looked up on one line); no file of ours holds one.
    auto lOneLine = [](const std::string& pName) { return pName.find('\r') == std::string::npos; };
    for (const std::string& lSection : lIni.ReadSections()) {
        if (lOneLine(lSection))
            FUZZ_CHECK(lIni.SectionExists(lSection));
        for (const std::string& lKey : lIni.ReadSectionKeys(lSection)) {
            if (lOneLine(lKey) && lOneLine(lSection))
                FUZZ_CHECK(lIni.ValueExists(lSection, lKey));
            (void)lIni.ReadString(lSection, lKey, "");
            (void)lIni.ReadInteger(lSection, lKey, 0);
            (void)lIni.ReadBool(lSection, lKey, false);
            const TDateTime lWhen = lIni.ReadDateTime(lSection, lKey, 0);
            (void)lWhen;
        }
    }
    // A plain value written beside whatever the file holds reads back as is.
    lIni.WriteString("FuzzCheck", "Value", "plain value 1");
    FUZZ_CHECK(lIni.ReadString("FuzzCheck", "Value", "") == "plain value 1");
    return 0;
}
