// Inputs the fuzzers found mishandled, kept as plain regression cases.
#include <gtest/gtest.h>

#include "report/textfilecodec.h"

// A line that begins with U+FEFF (zero width no-break space) keeps it when
// the file is written again, in every encoding that can hold it.
TEST(FuzzFindings, TextFileLineStartingWithByteOrderMarkCharacter)
{
    const TStringList cLines = {"", "\xEF\xBB\xBFvalue", "\xEF\xBB\xBF"};
    for (const TTextEncoding lEncoding : {TTextEncoding::Utf8, TTextEncoding::Utf8Bom,
                                          TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
        SCOPED_TRACE(static_cast<int>(lEncoding));
        EXPECT_EQ(DecodeTextFile(EncodeTextFile(cLines, lEncoding)).Lines, cLines);
    }
    // The file the fuzzer found: a line feed, then the character alone.
    const tyDecodedTextFile lDecoded = DecodeTextFile("\n\xEF\xBB\xBF");
    EXPECT_EQ(DecodeTextFile(EncodeTextFile(lDecoded.Lines, lDecoded.Encoding)).Lines,
              lDecoded.Lines);
}
