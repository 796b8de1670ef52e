// The update-description file as the update check reads it (text decoding,
// INI reading), the announced version and its comparison, the news text and
// the name of the file to download.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/inifile.h"
#include "fuzzsupport.h"
#include "report/textfilecodec.h"
#include "updatecheck/updatecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const std::string lBytes(reinterpret_cast<const char*>(pData), pSize);
    const tyDecodedTextFile lText = DecodeTextFile(lBytes);
    std::string lUtf8;
    for (const std::string& lLine : lText.Lines)
        lUtf8 += lLine + '\n';
    const std::string lPath = FuzzTempDir() + "/update.inf";
    FuzzWriteFile(lPath, lUtf8.data(), lUtf8.size());
    const TIniFile lIni(lPath);
    const std::string lNewVersion = lIni.ReadString("file1", "newversion", "");
    const std::string lNews = ExpandLineBreaks(lIni.ReadString("update", "descr", ""));
    const std::string lSetup = SetupFileName(lIni.ReadString("action", "runbefore", ""));

    // The raw bytes as a version text too: the parser sees more shapes.
    for (const std::string* lVersionText : {&lNewVersion, &lBytes}) {
        const tyVersion lVersion = ParseAnnouncedVersion(*lVersionText);
        const tyVersion lOwn = GetAppVersion();
        FUZZ_CHECK((lVersion > lOwn) + (lVersion < lOwn) + (lVersion == lOwn) == 1);
        // Printing and reading again gives the same version.
        FUZZ_CHECK(ParseAnnouncedVersion(FormatVersion(lVersion)) == lVersion);
    }
    FUZZ_CHECK(lNews.size() <= lIni.ReadString("update", "descr", "").size());

    // The download name never leaves the update location or names a folder.
    FUZZ_CHECK(lSetup.find_first_of("\\/:") == std::string::npos);
    FUZZ_CHECK(lSetup != "." && lSetup != "..");
    const std::string cLocation = "https://updates.localhost/pel/";
    const std::string lUrl = UpdateFileUrl(cLocation, lSetup);
    FUZZ_CHECK(lUrl.rfind(cLocation, 0) == 0);
    FUZZ_CHECK(lUrl.find_first_of("/?#", cLocation.size()) == std::string::npos);
    return 0;
}
