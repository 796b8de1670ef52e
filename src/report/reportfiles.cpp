/*
 * Encodes a finished report's lines in memory and writes them out as three files that share one
 * base path: the two receivers lists, then the HTML page.
 */
#include "reportfiles.h"

#include "common/trace.h"
#include "report/reportgeneration.h"
#include "report/textfilecodec.h"

void WriteReportFiles(const std::string& pBasePath, const tyReportOutput& pOutput)
{
    TRACE_METHOD("TfrmMain.WriteReportFiles");
    const std::string lTo = pBasePath + ".to";
    const std::string lCc = pBasePath + ".cc";
    const std::string lHtml = pBasePath + ".html";
    SendDebug("Write \"" + lTo + "\"");
    // An exception here or below leaves the files already written in place and the later ones
    // unwritten.
    WriteWholeFile(lTo, EncodeTextFile(pOutput.SlRecipientTo, TTextEncoding::Utf8));
    SendDebug("Write \"" + lCc + "\"");
    WriteWholeFile(lCc, EncodeTextFile(pOutput.SlRecipientCc, TTextEncoding::Utf8));
    SendDebug("Write \"" + lHtml + "\"");
    WriteWholeFile(lHtml, EncodeTextFile(pOutput.HtmlContent, TTextEncoding::Utf16LE));
}
