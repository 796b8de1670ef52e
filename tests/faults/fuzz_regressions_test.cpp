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
    // Files the fuzzer found: the character alone on the second line; and
    // twice after a UTF-16 mark, where only the first two bytes are the mark.
    const struct {
        std::string Bytes;
        TStringList Lines;
    } cFiles[] = {
        {"\n\xEF\xBB\xBF", {"", "\xEF\xBB\xBF"}},
        {"\xFE\xFF\xFE\xFF\xFE\xFF", {"\xEF\xBB\xBF\xEF\xBB\xBF"}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
    };
    for (const auto& lFile : cFiles) {
        const tyDecodedTextFile lDecoded = DecodeTextFile(lFile.Bytes);
        EXPECT_EQ(lDecoded.Lines, lFile.Lines);
        EXPECT_EQ(DecodeTextFile(EncodeTextFile(lDecoded.Lines, lDecoded.Encoding)).Lines,
                  lFile.Lines);
    }
}
