// The pieces of an Internet mail that the mailer sends: receivers lists, the
// MIME message with its headers (RFC 5322, RFC 2045, RFC 2047).
#pragma once

#include <QDateTime>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/mailer.h"

struct tyMailAddress {
    std::string Name;    // display name, may be empty
    std::string Address; // bare address, as given to MAIL FROM and RCPT TO
};
using tyMailAddresses = std::vector<tyMailAddress>;

// Splits "a@x, b@y", "a@x; b@y" and "Name <a@x>" (commas and semicolons inside
// double quotes or angle brackets do not split). Empty entries are skipped.
// False, with a reason in pError, for an entry that is no usable address
// (control characters, blanks or angle brackets inside the address, no "@").
bool ParseMailAddresses(const std::string& pList, tyMailAddresses& pAddresses, std::string& pError);

// The longest parts of an address that SMTP carries, in octets: the local
// part, the domain, and the whole path with its angle brackets.
inline constexpr std::size_t cMaxLocalPartOctets = 64;
inline constexpr std::size_t cMaxDomainOctets = 255;
inline constexpr std::size_t cMaxPathOctets = 256;

// pAddress as it travels in RCPT TO and in the headers: an internationalised
// domain in its ASCII (IDNA) form, the local part as it is. Empty, with the
// reason in pReason, when it cannot travel: longer than the limits above, or
// a domain that has no ASCII form.
std::string EnvelopeAddress(const std::string& pAddress, std::string& pReason);

// True when the local part of pAddress holds a byte outside ASCII: only a
// server that offers SMTPUTF8 can take it.
bool NeedsSmtpUtf8(const std::string& pAddress);

// A header value: kept as it is when it is printable ASCII, else RFC 2047
// encoded words (UTF-8, base64) that never split a character.
std::string EncodeHeaderText(const std::string& pText);

// "Fri, 18 Dec 2026 16:20:07 +0100" (English names whatever the locale).
std::string Rfc5322Date(const QDateTime& pMoment);

// "<random.time@domain of pFrom>".
std::string NewMessageId(const std::string& pFrom);

// The whole message, CR LF line ends, bodies in base64 lines of 76
// characters, made as it is read: only the headers are held, the bodies are
// encoded from where they lie a line at a time, so a large report is never
// held a second time, encoded. pMessage (its bodies) must outlive it.
class TMailText {
public:
    TMailText(const tyMailMessage& pMessage, const std::string& pFrom, const tyMailAddresses& pTo,
              const tyMailAddresses& pCc, const std::string& pDate, const std::string& pMessageId);
    // The whole message's length in bytes, known before any is read.
    std::size_t Size() const noexcept { return FSize; }
    // The next bytes, at most pRoom of them, copied to pBuffer; 0 once all is read.
    std::size_t Read(char* pBuffer, std::size_t pRoom);

private:
    // Sent as it is (Text), or a body in base64 lines: one text (Whole) or
    // lines each followed by CR LF.
    struct TPiece {
        std::string Text;
        bool IsBody = false;
        std::string_view Whole;
        const std::vector<std::string>* Lines = nullptr;
    };
    void AddText(std::string pText);
    void AddBody(const tyMailMessage& pMessage, bool pPlainText);
    std::size_t TakeBody(TPiece& pPiece, char* pOut, std::size_t pWanted);
    void NextPiece();

    std::vector<TPiece> FPieces;
    std::size_t FSize = 0;
    // Where reading stands: the piece, the next byte of its text or of its
    // body (for lines: the line and the byte in it, its CR LF included).
    std::size_t FPiece = 0;
    std::size_t FAt = 0;
    std::size_t FLine = 0;
    // An encoded line that did not fit in the last buffer.
    char FPending[80] = {};
    std::size_t FPendingSize = 0;
    std::size_t FPendingAt = 0;
};

// The whole message at once (the same bytes TMailText gives).
std::string BuildMailMessage(const tyMailMessage& pMessage, const std::string& pFrom,
                             const tyMailAddresses& pTo, const tyMailAddresses& pCc,
                             const std::string& pDate, const std::string& pMessageId);
