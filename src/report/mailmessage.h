// The pieces of an Internet mail that the mailer sends: receivers lists, the
// MIME message with its headers (RFC 5322, RFC 2045, RFC 2047).
#pragma once

#include <QDateTime>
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
