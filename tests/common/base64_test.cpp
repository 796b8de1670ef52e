#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"

namespace {

// Bytes of every value, of a given length.
std::string RandomBytes(std::mt19937& pRandom, size_t pSize)
{
    std::string lBytes(pSize, '\0');
    for (char& lByte : lBytes)
        lByte = static_cast<char>(pRandom() & 0xFF);
    return lBytes;
}

} // namespace

// The mail's bodies and encoded words were Qt's Base64 before: the same bytes
// at every length, so that no message changes.
TEST(Base64, EncodesAsRfc4648AndAsQtDoes)
{
    const std::pair<std::string, std::string> cVectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [lBytes, lText] : cVectors)
        EXPECT_EQ(Base64Encoded(lBytes), lText) << lBytes;

    std::mt19937 lRandom(1);
    for (size_t lSize = 0; lSize < 400; ++lSize) {
        const std::string lBytes = RandomBytes(lRandom, lSize);
        const std::string lExpected = QByteArray::fromStdString(lBytes).toBase64().toStdString();
        EXPECT_EQ(Base64Encoded(lBytes), lExpected) << lSize;
        // Appended in place: what is there already stays.
        std::string lOut = "head:";
        AppendBase64(lOut, lBytes);
        EXPECT_EQ(lOut, "head:" + lExpected) << lSize;
    }
}

TEST(Base64, DecodesWhatItEncodesAtEveryLength)
{
    std::mt19937 lRandom(2);
    for (size_t lSize = 1; lSize < 400; ++lSize) {
        const std::string lBytes = RandomBytes(lRandom, lSize);
        EXPECT_EQ(Base64Decoded(Base64Encoded(lBytes)), lBytes) << lSize;
    }
}

// Strict: a stored secret in any other form is not one the program wrote.
// (Qt's decoder, even when it stops at errors, takes unpadded text.)
TEST(Base64, StrictDecoderRefusesEveryOtherForm)
{
    struct tyCase {
        const char* Name;
        std::string Text;
        std::optional<std::string> Bytes; // nothing: refused
    };
    const std::vector<tyCase> cCases = {
        {"empty", "", std::nullopt},
        {"one group", "Zm9v", "foo"},
        {"two padding characters", "Zg==", "f"},
        {"one padding character", "Zm8=", "fo"},
        {"padding after full groups", "Zm9vYmE=", "fooba"},
        {"bits left over in the padded group", "Zh==", "f"},
        {"bits left over, one padding character", "Zm9=", "fo"},
        {"no padding", "Zg", std::nullopt},
        {"padding cut short", "Zg=", std::nullopt},
        {"three padding characters", "Z===", std::nullopt},
        {"padding only", "====", std::nullopt},
        {"padding inside the last group", "Zg=A", std::nullopt},
        {"padding before the last group", "Zg==Zm9v", std::nullopt},
        {"padding first", "=Zm9", std::nullopt},
        {"a character over", "Zm9vY", std::nullopt},
        {"URL-safe alphabet", "-_8=", std::nullopt},
        {"line end after", "Zm9v\n", std::nullopt},
        {"CR LF after", "Zm9v\r\n", std::nullopt},
        {"blank before", " Zm9v", std::nullopt},
        {"line break between groups of 76", std::string(76, 'A') + "\r\n" + "AAAA", std::nullopt},
        {"NUL", std::string("Zm9\0", 4), std::nullopt},
        {"non-ASCII byte", "Zm9\xC3", std::nullopt},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        EXPECT_EQ(Base64Decoded(lCase.Text), lCase.Bytes);
    }

    // A character outside the alphabet, or a blank, at any position of a
    // valid text, padding included, is refused.
    const std::string lValid = "Zm9vYmFyZm8=";
    ASSERT_EQ(Base64Decoded(lValid), "foobarfo");
    for (const char lBad : {'!', '-', '_', '.', ' ', '\t', '\n', '\r', '=', '\0', '\x80'}) {
        for (size_t lAt = 0; lAt < lValid.size(); ++lAt) {
            std::string lText = lValid;
            lText[lAt] = lBad;
            if (lBad == '=' && lAt >= lValid.size() - 2)
                continue; // "==" at the end is padding
            EXPECT_FALSE(Base64Decoded(lText).has_value()) << int(lBad) << " at " << lAt;
            // Inserted rather than put in place (the length then no multiple of four, or four
            // more with a whole group of them).
            std::string lInserted = lValid;
            lInserted.insert(lAt, 4, lBad);
            EXPECT_FALSE(Base64Decoded(lInserted).has_value()) << int(lBad) << " before " << lAt;
        }
    }
}
