// Scrambling of the secrets kept in the configuration file (client secret,
// passwords, cached token).
//
// AES-256-GCM with a key derived (PBKDF2-HMAC-SHA256) from the installation's
// pass phrase: a generated one in one pass, one named by the environment
// stretched over 100,000 iterations. A value that does not open with its
// source's key is tried with the phrase's other key, so values scrambled
// before (when every phrase was stretched) still unscramble. The stored form is one line of
// standard Base64 of the UTF-8 bytes of an inner Base64 text, which encodes nonce | ciphertext |
// tag. A clear text that is empty once trimmed is stored as the empty value; blanks at the ends of
// any other text are kept. The empty value unscrambles to the empty text.
//
// The pass phrase (1500 characters between U+0020 and U+00FF) belongs to the
// installation and is kept outside the configuration file:
// - in the file named by the environment variable PEL_PASSPHRASE_FILE when
//   that is set (read only; its whole content, less one final line end, is
//   the pass phrase), else
// - in the key file beside the configuration file: same name with ".key"
//   instead of ".ini" (a "_debug" build shares the configuration file, so it
//   shares the key too). It is generated, mode 0600, the first time a text is
//   scrambled; unscrambling never creates it. A symbolic link there is
//   followed only when the link and its target are the user's; a link of
//   the user's to nothing, or any other link, is refused, never replaced.
// The key is derived once per process and pass-phrase file.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <utility>

class TScrambler {
public:
    // pFichINI: path of the configuration file whose secrets are handled.
    explicit TScrambler(std::string pFichINI);

    // The stored form of pClearString. Throws EFileWriteError ("Unable to
    // write to <key file>") when the key file must be made and cannot be, and
    // std::runtime_error when the pass-phrase file named by the environment
    // cannot be read.
    std::string Encrypt(const std::string& pClearString) const;

    // The clear text, or nothing when the value is not one this installation
    // scrambled (not Base64, not our inner form, fails authentication, no pass
    // phrase). The empty value gives the empty text. Reports nothing.
    std::optional<std::string> TryDecrypt(const std::string& pEncriptedString) const;
    // As TryDecrypt; a value that does not unscramble gives the empty text and
    // an error in the trace (without the value).
    std::string Decrypt(const std::string& pEncriptedString) const;
    // As TryDecrypt; a value that does not unscramble gives the empty text,
    // silently (the cached token: one stored in clear just means "no token").
    std::string DecryptOrEmpty(const std::string& pEncriptedString) const;

    // The key file of a configuration file.
    static std::string KeyFilePath(const std::string& pFichINI);
    // The pass-phrase file of pFichINI and why it was refused when a stored
    // secret was to be read; two empty texts when it was not.
    static std::pair<std::string, std::string> KeyError(const std::string& pFichINI);
    // Characters and length of a generated pass phrase.
    static constexpr int cPassPhraseLength = 1500;

private:
    std::string FFichINI;
};

// Derives the key of a configuration file's pass phrase on a thread of its
// own while the program starts: a stretched derivation is slow on purpose, and the
// first scrambling or unscrambling then only waits for what is left of it.
// The thread reads the pass phrase and reports nothing; a missing or unusable
// pass phrase is found again, and reported, where the key is needed. The
// destructor waits for the thread.
class TKeyDerivationAhead {
public:
    explicit TKeyDerivationAhead(const std::string& pFichINI);
    ~TKeyDerivationAhead();
    TKeyDerivationAhead(const TKeyDerivationAhead&) = delete;
    TKeyDerivationAhead& operator=(const TKeyDerivationAhead&) = delete;

private:
    std::thread FThread;
};
