// The pieces of an Internet mail that the mailer sends: receivers lists, the
// MIME message with its headers (RFC 5322, RFC 2045, RFC 2047).
#pragma once

#include <QDateTime>
#include <cstddef>
#include <string>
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

// The whole message, CR LF line ends, body in base64 lines of 76 characters.
std::string BuildMailMessage(const tyMailMessage& pMessage, const std::string& pFrom,
                             const tyMailAddresses& pTo, const tyMailAddresses& pCc,
                             const std::string& pDate, const std::string& pMessageId);
