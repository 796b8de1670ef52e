/*
 * Reads the program's trace through TraceTexts() and TraceMessages() and returns copies stripped
 * of leading spaces. Errors and warnings are both TraceOfKind() with a fixed kind.
 */
#include "tracetexts.h"

namespace {

std::string WithoutIndentation(const std::string& pText)
{
    // Only leading spaces go: "  a b " becomes "a b ", and a text of spaces alone becomes empty.
    const size_t lStart = pText.find_first_not_of(' ');
    return lStart == std::string::npos ? "" : pText.substr(lStart);
}

} // namespace

std::vector<std::string> TraceLines()
{
    std::vector<std::string> lLines;
    for (const auto& lText : TraceTexts())
        lLines.push_back(WithoutIndentation(lText));
    return lLines;
}

std::vector<std::string> TraceOfKind(TTraceKind pKind)
{
    std::vector<std::string> lLines;
    for (const auto& lMessage : TraceMessages())
        if (lMessage.Kind == pKind)
            lLines.push_back(WithoutIndentation(lMessage.Text));
    return lLines;
}

std::vector<std::string> TraceErrors()
{
    return TraceOfKind(TTraceKind::Error);
}

std::vector<std::string> TraceWarnings()
{
    return TraceOfKind(TTraceKind::Warning);
}

bool TraceHas(const std::string& pText)
{
    // Searches the texts as traced, indentation included, so leading spaces in pText count.
    for (const std::string& lLine : TraceTexts())
        if (lLine.find(pText) != std::string::npos)
            return true;
    return false;
}
