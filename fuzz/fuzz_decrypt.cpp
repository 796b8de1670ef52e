// Unscrambling of stored secrets: any stored text either unscrambles or is
// refused, never a crash; and what was scrambled always comes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/trace.h"
#include "config/scrambling.h"
#include "fuzzsupport.h"

namespace {

const TScrambler& Scrambler()
{
    static const TScrambler* gScrambler = [] {
        const std::string lPhrase = FuzzTempDir() + "/phrase.txt";
        const std::string lText(TScrambler::cPassPhraseLength, 'k');
        FuzzWriteFile(lPhrase, lText.data(), lText.size());
        setenv("PEL_PASSPHRASE_FILE", lPhrase.c_str(), 1);
        return new TScrambler(FuzzTempDir() + "/fuzz.ini");
    }();
    return *gScrambler;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const std::string lInput(reinterpret_cast<const char*>(pData), pSize);
    const TScrambler& lScrambler = Scrambler();
    (void)lScrambler.TryDecrypt(lInput);
    (void)lScrambler.Decrypt(lInput);
    (void)lScrambler.DecryptOrEmpty(lInput);

    const std::string lStored = lScrambler.Encrypt(lInput);
    const auto lBack = lScrambler.TryDecrypt(lStored);
    FUZZ_CHECK(lBack.has_value());
    // A text of blanks and control characters only is kept as the empty value.
    const bool lBlank = std::all_of(lInput.begin(), lInput.end(),
                                    [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    FUZZ_CHECK(*lBack == (lBlank ? std::string() : lInput));
    SendDebugClear();
    return 0;
}
