/*
 * Checks what writing a report's output leaves on disk: an existing file is replaced, the HTML
 * goes out as UTF-16 and the receiver lists as plain lines with CRLF, and a missing folder raises
 * an exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "report/reportfiles.h"
#include "report/reportgeneration.h"
#include "support/tempdir.h"

namespace {

TEST(ReportFiles, InteractiveFilesInTheirEncodings)
{
    const TTempDir lDir;
    tyReportOutput lOut;
    lOut.HtmlContent = {"<!DOCTYPE html>", "<p>\xC3\xA9</p>"};
    lOut.SlRecipientTo = {"a@x.org", "b@x.org"};
    const std::string lBase = lDir.File("pelVarnelITSM_Tickets");
    WriteFileBytes(lBase + ".html", "old content that is longer than the new one............");
    WriteReportFiles(lBase, lOut);
    EXPECT_EQ(ReadFileBytes(lBase + ".to"), "a@x.org\r\nb@x.org\r\n");
    EXPECT_EQ(ReadFileBytes(lBase + ".cc"), "");
    const std::u16string lText = u"<!DOCTYPE html>\r\n<p>\u00E9</p>\r\n";
    // The byte order mark, then each unit low byte first: U+00E9 becomes E9 00, where the input
    // held C3 A9.
    std::string lUtf16 = "\xFF\xFE";
    for (const char16_t lChar : lText) {
        lUtf16 += static_cast<char>(lChar & 0xFF);
        lUtf16 += static_cast<char>(lChar >> 8);
    }
    EXPECT_EQ(ReadFileBytes(lBase + ".html"), lUtf16);
    EXPECT_THROW(WriteReportFiles(lDir.File("no/such/folder"), lOut), std::runtime_error);
}

} // namespace
