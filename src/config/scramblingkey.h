// Internal to the scrambling (scrambling.h): the installation's pass phrase,
// the key file that holds it, and the keys derived from it, once per process
// and pass-phrase file.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace scrambling {

using TKey = std::array<unsigned char, 32>;

// What the key is wanted for: scrambling makes the key file when it is
// missing; unscrambling notes why a pass phrase is unusable; a derivation
// ahead of need neither makes nor notes anything (the use that follows does).
enum class TKeyUse { kuScramble, kuUnscramble, kuAhead };

// Which of a pass phrase's keys is wanted.
enum class TWhichKey { wkFirst, wkOther };

// The key for a configuration file's secrets; nothing when the pass phrase
// is missing or unusable (scrambling throws instead: EFileWriteError when
// the key file cannot be made, std::runtime_error when the pass phrase
// cannot be read).
std::optional<TKey> KeyFor(const std::string& pFichINI, TKeyUse pUse,
                           TWhichKey pWhich = TWhichKey::wkFirst);

} // namespace scrambling
