#include "scramblingkey.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/atomicfile.h"
#include "common/filereading.h"
#include "scrambling.h"

namespace scrambling {

namespace {

constexpr std::string_view cSalt = "pelVarnelITSM_Tickets stored secrets";

// How a pass phrase becomes the key. The generated one (the key file's) is
// 1500 random characters, over 11,000 bits: stretching it adds nothing and
// would cost every start of the program about 100 ms. One named by the
// environment may be hand-made, so it is stretched. Each phrase has both keys;
// a value that does not open with the first is tried with the other, so that
// values scrambled before, or under the other source of the same phrase,
// still unscramble.
enum class TDerivation { dvDirect, dvStretched };

int IterationsOf(TDerivation pDerivation)
{
    return pDerivation == TDerivation::dvStretched ? 100000 : 1;
}

// A pass phrase is short; anything much larger is not one.
constexpr std::size_t cMaxPassPhraseFileSize = 64 * 1024;

// The pass phrase of a file. The key file is the program's own: it is
// followed through a symbolic link only when the link and its target are the
// user's (a dotfile manager's link), a link of the user's to nothing is
// refused rather than taken as missing (a key made anew there would leave the
// stored secrets unreadable once the real one is back), and a key file that
// others could read is made private. A file named by the environment is the
// user's choice and keeps its mode.
std::optional<std::string> ReadPassPhraseFile(const std::string& pPath, bool pOwnKeyFile,
                                              bool& pMissing, std::string& pReason)
{
    pMissing = false;
    struct stat lStat {};
    const int lFd = OpenRegularFile(pPath, TLinkRule::lrOwnedLink, lStat, pReason);
    if (lFd < 0) {
        pMissing = errno == ENOENT || errno == ENOTDIR;
        struct stat lLink {};
        if (pMissing && pOwnKeyFile && ::lstat(pPath.c_str(), &lLink) == 0) {
            pMissing = false;
            pReason = "a symbolic link to a missing file";
        }
        return std::nullopt;
    }
    if (pOwnKeyFile && (lStat.st_mode & 077) != 0)
        ::fchmod(lFd, 0600); // best effort: the phrase is still usable when this fails
    std::string lBytes;
    const bool lOk = ReadOpenFile(lFd, lStat, cMaxPassPhraseFileSize, lBytes, pReason);
    ::close(lFd);
    if (!lOk)
        return std::nullopt;
    return lBytes;
}

// 1500 characters drawn evenly from U+0020..U+00FF, as UTF-8.
std::string GeneratePassPhrase()
{
    std::string lPhrase;
    int lCount = 0;
    while (lCount < TScrambler::cPassPhraseLength) {
        unsigned char lRandom[512];
        if (RAND_bytes(lRandom, sizeof lRandom) != 1)
            throw std::runtime_error("No random numbers for the pass phrase");
        for (const unsigned char lByte : lRandom) {
            if (lByte >= 224 || lCount == TScrambler::cPassPhraseLength)
                continue; // rejection keeps the 224 characters equally likely
            const unsigned lCode = 0x20 + lByte;
            if (lCode < 0x80)
                lPhrase += static_cast<char>(lCode);
            else {
                lPhrase += static_cast<char>(0xC0 | (lCode >> 6));
                lPhrase += static_cast<char>(0x80 | (lCode & 0x3F));
            }
            ++lCount;
        }
    }
    return lPhrase;
}

// Creates the key file only if it is still missing, so that two programs
// sharing the configuration never end up with different pass phrases; the
// content is complete on disk before the name appears.
std::string CreateKeyFile(const std::string& pPath)
{
    const std::string lPhrase = GeneratePassPhrase();
    const std::string lTemp = WriteTemporaryBeside(pPath, lPhrase, 0600);
    if (::link(lTemp.c_str(), pPath.c_str()) == 0) {
        ::unlink(lTemp.c_str());
        return lPhrase;
    }
    const int lLinkError = errno;
    if (lLinkError == EEXIST) {
        // Another program made it first: use theirs.
        ::unlink(lTemp.c_str());
        bool lMissing = false;
        std::string lReason;
        if (auto lTheirs = ReadPassPhraseFile(pPath, true, lMissing, lReason))
            return *lTheirs;
        throw EFileWriteError(pPath);
    }
    // A file system without hard links: a plain rename still never leaves a
    // half-written key.
    if (::rename(lTemp.c_str(), pPath.c_str()) != 0) {
        ::unlink(lTemp.c_str());
        throw EFileWriteError(pPath);
    }
    return lPhrase;
}

TKey DeriveKey(std::string_view pPassPhrase, TDerivation pDerivation)
{
    TKey lKey{};
    if (PKCS5_PBKDF2_HMAC(pPassPhrase.data(), static_cast<int>(pPassPhrase.size()),
                          reinterpret_cast<const unsigned char*>(cSalt.data()),
                          static_cast<int>(cSalt.size()), IterationsOf(pDerivation), EVP_sha256(),
                          static_cast<int>(lKey.size()), lKey.data()) != 1)
        throw std::runtime_error("Key derivation failed");
    return lKey;
}

std::string WithoutFinalLineEnd(std::string pText)
{
    if (!pText.empty() && pText.back() == '\n')
        pText.pop_back();
    if (!pText.empty() && pText.back() == '\r')
        pText.pop_back();
    return pText;
}

// The keys of one pass phrase: the one its source calls for, and the other,
// derived only when a value needs it (the phrase is kept for that).
struct TPassPhraseKeys {
    std::string Phrase;
    TDerivation First = TDerivation::dvDirect;
    TKey FirstKey{};
    std::optional<TKey> OtherKey;
};

std::mutex gKeysMutex;
std::map<std::string, TPassPhraseKeys> gKeys;  // by pass-phrase file
std::map<std::string, std::string> gKeyErrors; // why a pass-phrase file was refused

// The pass-phrase file of a configuration file; pFromEnvironment tells
// whether the environment named it.
std::string PassPhrasePath(const std::string& pFichINI, bool& pFromEnvironment)
{
    const char* lEnvironment = std::getenv("PEL_PASSPHRASE_FILE");
    pFromEnvironment = lEnvironment && *lEnvironment;
    return pFromEnvironment ? std::string(lEnvironment) : TScrambler::KeyFilePath(pFichINI);
}

// The key of a pass-phrase file (pFromEnvironment: the environment named
// it); nothing when the pass phrase is missing or unusable (scrambling
// throws instead).
std::optional<TKey> KeyAt(const std::string& pPath, bool pFromEnvironment, TKeyUse pUse,
                          TWhichKey pWhich = TWhichKey::wkFirst)
{
    const bool lCreate = pUse == TKeyUse::kuScramble;
    const std::lock_guard lLock(gKeysMutex);
    auto lIt = gKeys.find(pPath);
    if (lIt == gKeys.end()) {
        bool lMissing = false;
        std::string lReason = "empty";
        std::optional<std::string> lPhrase =
            ReadPassPhraseFile(pPath, !pFromEnvironment, lMissing, lReason);
        if (!lPhrase && lMissing && !pFromEnvironment && lCreate)
            lPhrase = CreateKeyFile(pPath);
        if (lPhrase)
            lPhrase = WithoutFinalLineEnd(std::move(*lPhrase));
        if (!lPhrase || lPhrase->empty()) {
            if (lCreate)
                throw std::runtime_error("Unable to read the pass phrase from " + pPath + ": " +
                                         lReason);
            // A missing key file is the first run's; one that is there but
            // unusable, or a pass-phrase file that the environment names and
            // that is missing, leaves the stored secrets unread, which the
            // run must say.
            if ((!lMissing || pFromEnvironment) && pUse == TKeyUse::kuUnscramble)
                gKeyErrors[pPath] = lReason;
            return std::nullopt;
        }
        TPassPhraseKeys lKeys;
        lKeys.First = pFromEnvironment ? TDerivation::dvStretched : TDerivation::dvDirect;
        lKeys.FirstKey = DeriveKey(*lPhrase, lKeys.First);
        lKeys.Phrase = std::move(*lPhrase);
        lIt = gKeys.emplace(pPath, std::move(lKeys)).first;
    }
    TPassPhraseKeys& lKeys = lIt->second;
    if (pWhich == TWhichKey::wkFirst)
        return lKeys.FirstKey;
    if (!lKeys.OtherKey)
        lKeys.OtherKey =
            DeriveKey(lKeys.Phrase, lKeys.First == TDerivation::dvDirect ? TDerivation::dvStretched
                                                                         : TDerivation::dvDirect);
    return lKeys.OtherKey;
}

} // namespace

std::optional<TKey> KeyFor(const std::string& pFichINI, TKeyUse pUse, TWhichKey pWhich)
{
    bool lFromEnvironment = false;
    const std::string lPath = PassPhrasePath(pFichINI, lFromEnvironment);
    return KeyAt(lPath, lFromEnvironment, pUse, pWhich);
}

} // namespace scrambling
std::pair<std::string, std::string> TScrambler::KeyError(const std::string& pFichINI)
{
    bool lFromEnvironment = false;
    const std::string lPath = scrambling::PassPhrasePath(pFichINI, lFromEnvironment);
    const std::lock_guard lLock(scrambling::gKeysMutex);
    const auto lIt = scrambling::gKeyErrors.find(lPath);
    return lIt == scrambling::gKeyErrors.end() ? std::pair<std::string, std::string>{}
                                               : std::pair{lPath, lIt->second};
}

TKeyDerivationAhead::TKeyDerivationAhead(const std::string& pFichINI)
{
    // The environment is read here: the thread must not race a change to it.
    bool lFromEnvironment = false;
    std::string lPath = scrambling::PassPhrasePath(pFichINI, lFromEnvironment);
    FThread = std::thread([lPath = std::move(lPath), lFromEnvironment] {
        try {
            scrambling::KeyAt(lPath, lFromEnvironment, scrambling::TKeyUse::kuAhead);
        } catch (const std::exception&) {
            // The same failure comes again where the key is needed, and is
            // reported there.
        }
    });
}

TKeyDerivationAhead::~TKeyDerivationAhead()
{
    FThread.join();
}

std::string TScrambler::KeyFilePath(const std::string& pFichINI)
{
    const size_t lSlash = pFichINI.rfind('/');
    const size_t lNameStart = lSlash == std::string::npos ? 0 : lSlash + 1;
    const size_t lDot = pFichINI.rfind('.');
    if (lDot != std::string::npos && lDot > lNameStart)
        return pFichINI.substr(0, lDot) + ".key";
    return pFichINI + ".key";
}
