/*
 * Turns a secret into its stored text and back. Encrypting seals the text under the first key that
 * KeyFor gives, then encodes it in Base64 twice; decrypting undoes both encodings, tries that key
 * and, when it does not open the value, the other one. TryDecrypt does the work for Decrypt and
 * DecryptOrEmpty, which differ only in whether a failure is traced. The object holds just the
 * path; the derived keys are kept behind KeyFor.
 */
#include "scrambling.h"

#include <algorithm>
#include <array>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

#include "common/base64.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "scramblingkey.h"

using scrambling::KeyFor;
using scrambling::TKey;
using scrambling::TKeyUse;
using scrambling::TWhichKey;

namespace {

constexpr size_t cNonceSize = 12;
constexpr size_t cTagSize = 16;

struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* pContext) const { EVP_CIPHER_CTX_free(pContext); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

// One buffer holds nonce, ciphertext and tag in that order, which Open relies on. GCM adds no
// padding, so a text of 5 bytes gives 12 + 5 + 16 = 33.
std::string Seal(const TKey& pKey, const std::string& pClear)
{
    std::string lOut(cNonceSize + pClear.size() + cTagSize, '\0');
    auto* lNonce = reinterpret_cast<unsigned char*>(lOut.data());
    // GCM must not use a nonce twice with one key, so it is drawn anew here; the same text
    // therefore gives a different stored form at the next call.
    if (RAND_bytes(lNonce, static_cast<int>(cNonceSize)) != 1)
        throw std::runtime_error("No random numbers for the nonce");
    const TCipherContext lContext(EVP_CIPHER_CTX_new());
    int lLength = 0;
    int lFinal = 0;
    auto* lCipher = lNonce + cNonceSize;
    // The order matters: the tag can be fetched only once EncryptFinal has run.
    const bool lOk =
        lContext &&
        EVP_EncryptInit_ex(lContext.get(), EVP_aes_256_gcm(), nullptr, pKey.data(), lNonce) == 1 &&
        EVP_EncryptUpdate(lContext.get(), lCipher, &lLength,
                          reinterpret_cast<const unsigned char*>(pClear.data()),
                          static_cast<int>(pClear.size())) == 1 &&
        EVP_EncryptFinal_ex(lContext.get(), lCipher + lLength, &lFinal) == 1 &&
        EVP_CIPHER_CTX_ctrl(lContext.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(cTagSize),
                            lCipher + pClear.size()) == 1;
    if (!lOk)
        throw std::runtime_error("Scrambling failed");
    return lOut;
}

std::optional<std::string> Open(const TKey& pKey, const std::string& pSealed)
{
    // Keeps the subtraction below from wrapping. Exactly 28 bytes pass: an empty ciphertext.
    if (pSealed.size() < cNonceSize + cTagSize)
        return std::nullopt;
    const size_t lCipherSize = pSealed.size() - cNonceSize - cTagSize;
    const auto* lNonce = reinterpret_cast<const unsigned char*>(pSealed.data());
    const auto* lCipher = lNonce + cNonceSize;
    std::string lClear(lCipherSize, '\0');
    std::array<unsigned char, cTagSize> lTag{};
    std::copy(lCipher + lCipherSize, lCipher + lCipherSize + cTagSize, lTag.begin());
    const TCipherContext lContext(EVP_CIPHER_CTX_new());
    int lLength = 0;
    int lFinal = 0;
    auto* lOut = reinterpret_cast<unsigned char*>(lClear.data());
    // The update writes clear bytes before anything is verified; only DecryptFinal compares the
    // tag, so lClear is given out only after it succeeds.
    const bool lOk =
        lContext &&
        EVP_DecryptInit_ex(lContext.get(), EVP_aes_256_gcm(), nullptr, pKey.data(), lNonce) == 1 &&
        EVP_DecryptUpdate(lContext.get(), lOut, &lLength, lCipher, static_cast<int>(lCipherSize)) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(lContext.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(cTagSize),
                            lTag.data()) == 1 &&
        EVP_DecryptFinal_ex(lContext.get(), lOut + lLength, &lFinal) == 1;
    if (!lOk)
        return std::nullopt;
    return lClear;
}

} // namespace

TScrambler::TScrambler(std::string pFichINI)
    : FFichINI(std::move(pFichINI))
{}

std::string TScrambler::Encrypt(const std::string& pClearString) const
{
    if (Trimmed(pClearString).empty())
        return {};
    // No check is needed: for kuScramble KeyFor returns a key or throws.
    const TKey lKey = *KeyFor(FFichINI, TKeyUse::kuScramble);
    return Base64Encoded(Base64Encoded(Seal(lKey, pClearString)));
}

std::optional<std::string> TScrambler::TryDecrypt(const std::string& pEncriptedString) const
{
    // Answered before a key is asked for, so an empty secret needs no pass phrase.
    if (pEncriptedString.empty())
        return std::string();
    const auto lInner = Base64Decoded(pEncriptedString);
    if (!lInner)
        return std::nullopt;
    const auto lSealed = Base64Decoded(*lInner);
    if (!lSealed)
        return std::nullopt;
    const auto lKey = KeyFor(FFichINI, TKeyUse::kuUnscramble);
    if (!lKey)
        return std::nullopt;
    // A wrong key fails on the tag instead of yielding garbage, which is what makes a second try
    // possible.
    if (auto lClear = Open(*lKey, *lSealed))
        return lClear;
    // Scrambled with the phrase's other key: before the key file's phrase was
    // taken directly, or under the phrase's other source.
    const auto lOtherKey = KeyFor(FFichINI, TKeyUse::kuUnscramble, TWhichKey::wkOther);
    return lOtherKey ? Open(*lOtherKey, *lSealed) : std::nullopt;
}

std::string TScrambler::Decrypt(const std::string& pEncriptedString) const
{
    if (auto lClear = TryDecrypt(pEncriptedString))
        return std::move(*lClear);
    SendDebugError("A stored secret does not unscramble with this installation's pass phrase; "
                   "it is taken as empty.");
    return {};
}

std::string TScrambler::DecryptOrEmpty(const std::string& pEncriptedString) const
{
    return TryDecrypt(pEncriptedString).value_or(std::string());
}
