/*
 * Splits a log into lines and cuts each at its first " - ".
 */
#include "runlog.h"

std::vector<std::string> RunLogTexts(const std::string& pContent)
{
    std::vector<std::string> lTexts;
    for (size_t lStart = 0; lStart < pContent.size();) {
        size_t lEnd = pContent.find('\n', lStart);
        if (lEnd == std::string::npos)
            lEnd = pContent.size();
        std::string lLine = pContent.substr(lStart, lEnd - lStart);
        lStart = lEnd + 1;
        if (!lLine.empty() && lLine.back() == '\r')
            lLine.pop_back();
        if (lLine.empty())
            continue;
        // The separator stays and later ones do not count: "12:30 - saved - ok" gives " - saved -
        // ok".
        const size_t lText = lLine.find(" - ");
        lTexts.push_back(lText == std::string::npos ? lLine : lLine.substr(lText));
    }
    return lTexts;
}
