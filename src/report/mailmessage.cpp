/*
 * Turns receiver lists into addresses and a tyMailMessage into the text of a mail, headers and
 * base64 body included. ParseMailAddresses splits and checks a list, EnvelopeAddress gives an
 * address the form it has in an SMTP command, and the header helpers quote, encode and fold it for
 * To and Cc. TMailText lays the mail out as a row of pieces, header text ready-made and bodies
 * still raw, and adds up the final size meanwhile. Read then walks the pieces once, encoding a
 * body line by line, so a large body needs no encoded copy; its position and a partly delivered
 * line survive between calls. BuildMailMessage collects the same output in one string.
 */
#include "mailmessage.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "common/base64.h"
#include "common/textutil.h"

namespace {

// Tab, CR and LF count as not printable, so callers encode such text instead of writing it raw.
// Empty text passes.
bool IsPrintableAscii(const std::string& pText)
{
    for (const char lChar : pText) {
        const auto lCode = static_cast<unsigned char>(lChar);
        if (lCode < 0x20 || lCode > 0x7E)
            return false;
    }
    return true;
}

// Expects a trimmed, non-empty entry, since the form without "<" is taken as the address
// unchanged. pAddress is written only on success, pError only on failure.
bool ParseOne(const std::string& pEntry, tyMailAddress& pAddress, std::string& pError)
{
    std::string lName;
    std::string lAddress;
    // The last "<" opens the address, so an earlier one inside a quoted name stays part of the
    // name: "\"a<b\" <c@x>" gives the name a<b and the address c@x.
    const size_t lOpen = pEntry.rfind('<');
    if (lOpen != std::string::npos) {
        const size_t lClose = pEntry.find('>', lOpen);
        if (lClose == std::string::npos || !Trimmed(pEntry.substr(lClose + 1)).empty()) {
            pError = "Invalid receiver: " + pEntry;
            return false;
        }
        lName = Trimmed(pEntry.substr(0, lOpen));
        if (lName.size() >= 2 && lName.front() == '"' && lName.back() == '"')
            lName = lName.substr(1, lName.size() - 2);
        lAddress = Trimmed(pEntry.substr(lOpen + 1, lClose - lOpen - 1));
    } else {
        lAddress = pEntry;
    }
    // The address goes into an SMTP command line: nothing may change that line.
    const size_t lAt = lAddress.rfind('@');
    // Something must stand on both sides of the last "@": "@x" and "a@" are refused.
    bool lValid = lAt != std::string::npos && lAt > 0 && lAt + 1 < lAddress.size();
    for (const char lChar : lAddress) {
        const auto lCode = static_cast<unsigned char>(lChar);
        if (lCode <= ' ' || lCode == 0x7F || lChar == '<' || lChar == '>' || lChar == '"' ||
            lChar == ',' || lChar == ';')
            lValid = false;
    }
    // The name ends up in a header, where a CR or LF would start a new line. Bytes from 0x80 up
    // pass; HeaderMailbox encodes them.
    for (const char lChar : lName)
        if (static_cast<unsigned char>(lChar) < ' ' || lChar == 0x7F)
            lValid = false;
    if (!lValid) {
        pError = "Invalid receiver: " + pEntry;
        return false;
    }
    pAddress = {lName, lAddress};
    return true;
}

// Display name and address for a header: a quoted string in ASCII, encoded
// words otherwise.
std::string HeaderMailbox(const tyMailAddress& pAddress)
{
    if (pAddress.Name.empty())
        return pAddress.Address;
    std::string lName;
    if (IsPrintableAscii(pAddress.Name)) {
        // Quote marks and backslashes inside the name get a backslash, or the quoted string would
        // end early: Doe "J" becomes "Doe \"J\"".
        lName = "\"";
        for (const char lChar : pAddress.Name) {
            if (lChar == '"' || lChar == '\\')
                lName += '\\';
            lName += lChar;
        }
        lName += "\"";
    } else {
        lName = EncodeHeaderText(pAddress.Name);
    }
    // A long name and address: the address on a line of its own.
    const bool lFold = lName.size() + pAddress.Address.size() > 70;
    // The space after CR LF marks the line as a continuation of the header; without it the address
    // would be read as a new header. A name of 40 characters and an address of 35 make 75, so they
    // are folded.
    return lName + (lFold ? "\r\n <" : " <") + pAddress.Address + ">";
}

std::string HeaderMailboxList(const tyMailAddresses& pAddresses)
{
    std::string lText;
    for (size_t i = 0; i < pAddresses.size(); ++i) {
        if (i > 0)
            lText += ",\r\n "; // one mailbox per line keeps long lists under the line limit
        lText += HeaderMailbox(pAddresses[i]);
    }
    return lText;
}

} // namespace

// An empty list, or one of separators only, succeeds with no addresses, so the caller has to check
// for that. One bad entry fails the whole list and leaves pAddresses empty.
bool ParseMailAddresses(const std::string& pList, tyMailAddresses& pAddresses, std::string& pError)
{
    pAddresses.clear();
    std::vector<std::string> lEntries;
    std::string lCurrent;
    bool lInQuotes = false;
    bool lInAngle = false;
    for (const char lChar : pList) {
        if (lChar == '"' && !lInAngle)
            lInQuotes = !lInQuotes;
        else if (lChar == '<' && !lInQuotes)
            lInAngle = true;
        else if (lChar == '>' && !lInQuotes)
            lInAngle = false;
        // A separator inside quotes or angle brackets belongs to the entry: "\"Doe, J\" <j@x>;
        // b@y" gives two entries, not three.
        if ((lChar == ',' || lChar == ';') && !lInQuotes && !lInAngle) {
            lEntries.push_back(lCurrent);
            lCurrent.clear();
        } else {
            lCurrent += lChar;
        }
    }
    lEntries.push_back(lCurrent);
    for (const std::string& lEntry : lEntries) {
        const std::string lTrimmed = Trimmed(lEntry);
        if (lTrimmed.empty())
            continue;
        tyMailAddress lAddress;
        if (!ParseOne(lTrimmed, lAddress, pError)) {
            pAddresses.clear();
            return false;
        }
        pAddresses.push_back(lAddress);
    }
    return true;
}

// Returns the address with its domain in ASCII form, or an empty string with the cause in pReason.
// The local part is not converted; NeedsSmtpUtf8 tells whether it needs the server's SMTPUTF8.
std::string EnvelopeAddress(const std::string& pAddress, std::string& pReason)
{
    const size_t lAt = pAddress.rfind('@');
    if (lAt == std::string::npos) {
        pReason = "no \"@\"";
        return {};
    }
    const std::string lLocal = pAddress.substr(0, lAt);
    std::string lDomain = pAddress.substr(lAt + 1);
    // Checked before the conversion too: a huge domain is not worth converting.
    if (lLocal.size() > cMaxLocalPartOctets) {
        pReason = "local part of " + std::to_string(lLocal.size()) + " octets, more than " +
                  std::to_string(cMaxLocalPartOctets);
        return {};
    }
    // The 2 octets are the angle brackets around the address in the SMTP command, which count
    // towards the path limit.
    if (lDomain.size() > cMaxDomainOctets || pAddress.size() + 2 > cMaxPathOctets) {
        pReason = "address of " + std::to_string(pAddress.size()) + " octets, more than " +
                  std::to_string(cMaxPathOctets - 2);
        return {};
    }
    // SMTPUTF8 carries UTF-8 only; other bytes (Latin-1, say) have no form at all.
    if (!IsPrintableAscii(lLocal) &&
        QString::fromUtf8(lLocal.data(), static_cast<qsizetype>(lLocal.size())).toStdString() !=
            lLocal) {
        pReason = "the local part is not UTF-8 text";
        return {};
    }
    if (!IsPrintableAscii(lDomain)) {
        const QString lUnicode =
            QString::fromUtf8(lDomain.data(), static_cast<qsizetype>(lDomain.size()));
        const QByteArray lAce = QUrl::toAce(lUnicode);
        // Decoding replaces invalid bytes, so a domain that was not UTF-8 comes back different and
        // is refused instead of being sent to some other name.
        if (lAce.isEmpty() || lUnicode.toUtf8().toStdString() != lDomain) {
            pReason = "the domain has no ASCII (IDNA) form";
            return {};
        }
        lDomain = lAce.toStdString();
    }
    const std::string lAddress = lLocal + "@" + lDomain;
    // The ASCII form can be longer than the UTF-8 one, so a domain that passed the first check may
    // fail here.
    if (lDomain.size() > cMaxDomainOctets || lAddress.size() + 2 > cMaxPathOctets) {
        pReason = "address of " + std::to_string(lAddress.size()) +
                  " octets in its ASCII form, more than " + std::to_string(cMaxPathOctets - 2);
        return {};
    }
    return lAddress;
}

// Looks at the local part only, because EnvelopeAddress already turns the domain into ASCII.
// Without an "@" the whole text is checked.
bool NeedsSmtpUtf8(const std::string& pAddress)
{
    const size_t lAt = pAddress.rfind('@');
    const std::string lLocal = pAddress.substr(0, lAt == std::string::npos ? pAddress.size() : lAt);
    return std::any_of(lLocal.begin(), lLocal.end(),
                       [](char pChar) { return static_cast<unsigned char>(pChar) >= 0x80; });
}

std::string EncodeHeaderText(const std::string& pText)
{
    if (IsPrintableAscii(pText))
        return pText;
    // Encoded words of at most 39 bytes (52 base64 characters): a header line stays
    // under 78 characters; cut between characters.
    std::string lResult;
    size_t lStart = 0;
    while (lStart < pText.size()) {
        // Steps back while the cut would fall on a continuation byte, as each encoded word must
        // decode by itself. With 20 two-byte characters (40 bytes) the cut moves from 39 to 38: 19
        // characters in the first word, one in the second.
        size_t lEnd = std::min(pText.size(), lStart + 39);
        while (lEnd < pText.size() && lEnd > lStart &&
               (static_cast<unsigned char>(pText[lEnd]) & 0xC0) == 0x80)
            --lEnd;
        if (lEnd == lStart) // not UTF-8 continuation-aware text: cut anyway
            lEnd = std::min(pText.size(), lStart + 39);
        const std::string lChunk = pText.substr(lStart, lEnd - lStart);
        if (!lResult.empty())
            lResult += "\r\n ";
        lResult += "=?UTF-8?B?" + Base64Encoded(lChunk) + "?=";
        lStart = lEnd;
    }
    return lResult;
}

// Day and month names are fixed English ones, as the mail format demands, whatever the locale.
// pMoment must be valid, since its day and month index the tables.
std::string Rfc5322Date(const QDateTime& pMoment)
{
    static const char* const cDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const cMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate lDate = pMoment.date();
    const QTime lTime = pMoment.time();
    // The sign is written apart from the digits, because -30 minutes divided by 60 gives 0 hours
    // and would lose it. An offset of -210 minutes becomes "-0330".
    const int lOffset = pMoment.offsetFromUtc() / 60;
    const int lAbsOffset = lOffset < 0 ? -lOffset : lOffset;
    char lText[64];
    std::snprintf(lText, sizeof lText, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d",
                  cDays[lDate.dayOfWeek() - 1], lDate.day(), cMonths[lDate.month() - 1],
                  lDate.year(), lTime.hour(), lTime.minute(), lTime.second(),
                  lOffset < 0 ? '-' : '+', lAbsOffset / 60, lAbsOffset % 60);
    return lText;
}

// Joins 64 random bits in hex and the current milliseconds, so two mails of the same moment still
// differ. pFrom has to be a bare address: all that follows its last "@" becomes the domain.
std::string NewMessageId(const std::string& pFrom)
{
    const size_t lAt = pFrom.rfind('@');
    std::string lDomain = lAt == std::string::npos ? std::string() : pFrom.substr(lAt + 1);
    if (lDomain.empty())
        lDomain = "localhost";
    const quint64 lRandom = QRandomGenerator::system()->generate64();
    return "<" + QByteArray::number(lRandom, 16).toStdString() + "." +
           QByteArray::number(QDateTime::currentMSecsSinceEpoch()).toStdString() + "@" + lDomain +
           ">";
}

namespace {

// A multiple of 3, so a full line encodes without padding and the lines together form one valid
// base64 stream.
constexpr std::size_t cBase64LineBytes = 57; // 76 characters

// Counts the raw bytes TakeBody will deliver, with CR LF for each of BodyLines: the lines "ab" and
// "" make 6. The two must agree, or Size() is wrong.
std::size_t BodyBytes(const tyMailMessage& pMessage, bool pPlainText)
{
    if (pPlainText)
        return pMessage.PlainText.size();
    if (!pMessage.BodyLines)
        return pMessage.Body.size();
    std::size_t lBytes = 0;
    for (const std::string& lLine : *pMessage.BodyLines)
        lBytes += lLine.size() + 2;
    return lBytes;
}

} // namespace

// Text after text joins the last piece; only a body in between starts a new one.
void TMailText::AddText(std::string pText)
{
    FSize += pText.size();
    if (!FPieces.empty() && !FPieces.back().IsBody) {
        FPieces.back().Text += pText;
        return;
    }
    TPiece lPiece;
    lPiece.Text = std::move(pText);
    FPieces.push_back(std::move(lPiece));
}

void TMailText::AddBody(const tyMailMessage& pMessage, bool pPlainText)
{
    const std::size_t lBytes = BodyBytes(pMessage, pPlainText);
    // An empty body adds no piece, so the text that follows joins the text before it.
    if (lBytes == 0)
        return;
    TPiece lPiece;
    lPiece.IsBody = true;
    if (pPlainText)
        lPiece.Whole = pMessage.PlainText;
    else if (pMessage.BodyLines)
        lPiece.Lines = pMessage.BodyLines;
    else
        lPiece.Whole = pMessage.Body;
    FPieces.push_back(std::move(lPiece));
    // Rounded up, as a short last line gets its CR LF too. 100 bytes make lines of 76 and 60
    // characters, 136 in all, plus 4 for the two line ends: 140.
    const std::size_t lLines = (lBytes + cBase64LineBytes - 1) / cBase64LineBytes;
    FSize += Base64Size(lBytes) + 2 * lLines;
}

// pFrom, pDate and pMessageId are written as they are, so they must already be fit for a header
// and free of line breaks. pMessageId needs the "<...@...>" form, because the boundary is cut out
// of it.
TMailText::TMailText(const tyMailMessage& pMessage, const std::string& pFrom,
                     const tyMailAddresses& pTo, const tyMailAddresses& pCc,
                     const std::string& pDate, const std::string& pMessageId)
{
    std::string lText = "Date: " + pDate + "\r\n";
    lText += "From: " + pFrom + "\r\n";
    if (!pTo.empty())
        lText += "To: " + HeaderMailboxList(pTo) + "\r\n";
    if (!pCc.empty())
        lText += "Cc: " + HeaderMailboxList(pCc) + "\r\n";
    lText += "Reply-To: " + pFrom + "\r\n";
    lText += "Disposition-Notification-To: " + pFrom + "\r\n";
    lText += "Message-ID: " + pMessageId + "\r\n";
    lText += "Subject: " + EncodeHeaderText(pMessage.Subject) + "\r\n";
    lText += "MIME-Version: 1.0\r\n";
    if (pMessage.Html && !pMessage.PlainText.empty()) {
        // Base64 lines never hold "=_", so no part can contain the boundary.
        const std::string lBoundary = "=_alt_" + pMessageId.substr(1, pMessageId.find('@') - 1);
        lText += "Content-Type: multipart/alternative; boundary=\"" + lBoundary + "\"\r\n";
        lText += "\r\n";
        // Plain text comes first, since in multipart/alternative the later part is the preferred
        // one. The first round also carries the mail's own headers.
        for (const auto& [lType, lPlain] :
             {std::pair{"text/plain", true}, std::pair{"text/html", false}}) {
            lText += "--" + lBoundary + "\r\n";
            lText += std::string("Content-Type: ") + lType + "; charset=UTF-8\r\n";
            lText += "Content-Transfer-Encoding: base64\r\n";
            lText += "\r\n";
            AddText(std::move(lText));
            // A moved-from string has no guaranteed content; clearing it lets the HTML part start
            // from empty text.
            lText.clear();
            AddBody(pMessage, lPlain);
        }
        AddText("--" + lBoundary + "--\r\n");
        return;
    }
    lText += std::string("Content-Type: ") + (pMessage.Html ? "text/html" : "text/plain") +
             "; charset=UTF-8\r\n";
    lText += "Content-Transfer-Encoding: base64\r\n";
    lText += "\r\n";
    AddText(std::move(lText));
    AddBody(pMessage, false);
}

// Copies up to pWanted raw bytes and returns fewer only at the end of the body, then 0. Read
// relies on this: a short chunk in the middle would put base64 padding inside the stream.
std::size_t TMailText::TakeBody(TPiece& pPiece, char* pOut, std::size_t pWanted)
{
    if (!pPiece.Lines) {
        const std::size_t lCount = std::min(pWanted, pPiece.Whole.size() - FAt);
        std::memcpy(pOut, pPiece.Whole.data() + FAt, lCount);
        FAt += lCount;
        return lCount;
    }
    std::size_t lTaken = 0;
    const std::vector<std::string>& lLines = *pPiece.Lines;
    while (lTaken < pWanted && FLine < lLines.size()) {
        const std::string& lLine = lLines[FLine];
        if (FAt < lLine.size()) {
            const std::size_t lCount = std::min(pWanted - lTaken, lLine.size() - FAt);
            std::memcpy(pOut + lTaken, lLine.data() + FAt, lCount);
            lTaken += lCount;
            FAt += lCount;
            continue;
        }
        // FAt runs two places past the text of a line to stand for its CR and LF. For "ab", 0 and
        // 1 are the letters, 2 is CR and 3 is LF, after which the next line begins.
        pOut[lTaken++] = FAt == lLine.size() ? '\r' : '\n';
        if (++FAt == lLine.size() + 2) {
            ++FLine;
            FAt = 0;
        }
    }
    return lTaken;
}

// FAt and FLine count within the current piece, so they must restart with each one.
void TMailText::NextPiece()
{
    ++FPiece;
    FAt = 0;
    FLine = 0;
}

// Fills pBuffer until it is full or the mail ends, so 0 for a non-empty buffer means the end. It
// only moves forward; a second pass needs a new TMailText.
std::size_t TMailText::Read(char* pBuffer, std::size_t pRoom)
{
    constexpr std::size_t cLineChars = Base64Size(cBase64LineBytes) + 2;
    static_assert(cLineChars <= sizeof(FPending));
    std::size_t lDone = 0;
    while (lDone < pRoom) {
        // Left-over characters go out first, as they precede whatever the pieces still hold.
        if (FPendingAt < FPendingSize) {
            const std::size_t lCount = std::min(pRoom - lDone, FPendingSize - FPendingAt);
            std::memcpy(pBuffer + lDone, FPending + FPendingAt, lCount);
            FPendingAt += lCount;
            lDone += lCount;
            continue;
        }
        if (FPiece == FPieces.size())
            break;
        TPiece& lPiece = FPieces[FPiece];
        if (!lPiece.IsBody) {
            const std::size_t lCount = std::min(pRoom - lDone, lPiece.Text.size() - FAt);
            std::memcpy(pBuffer + lDone, lPiece.Text.data() + FAt, lCount);
            FAt += lCount;
            lDone += lCount;
            if (FAt == lPiece.Text.size())
                NextPiece();
            continue;
        }
        char lBytes[cBase64LineBytes];
        const std::size_t lCount = TakeBody(lPiece, lBytes, cBase64LineBytes);
        if (lCount == 0) {
            NextPiece();
            continue;
        }
        // A whole line goes straight into the buffer when it fits there.
        const bool lFits = pRoom - lDone >= cLineChars;
        char* const lStart = lFits ? pBuffer + lDone : FPending;
        char* lEnd = EncodeBase64(std::string_view(lBytes, lCount), lStart);
        *lEnd++ = '\r';
        *lEnd++ = '\n';
        if (lFits) {
            lDone += static_cast<std::size_t>(lEnd - lStart);
        } else {
            // The next round copies what fits, and later calls the rest. With room for 100 and two
            // full lines to send, 78 characters go straight out, 22 come from FPending and 56
            // wait.
            FPendingSize = static_cast<std::size_t>(lEnd - lStart);
            FPendingAt = 0;
        }
    }
    return lDone;
}

std::string BuildMailMessage(const tyMailMessage& pMessage, const std::string& pFrom,
                             const tyMailAddresses& pTo, const tyMailAddresses& pCc,
                             const std::string& pDate, const std::string& pMessageId)
{
    TMailText lMail(pMessage, pFrom, pTo, pCc, pDate, pMessageId);
    std::string lText(lMail.Size(), '\0');
    // One call is enough, as Read stops early only at the end of the mail; the resize keeps the
    // string to what was really written.
    lText.resize(lMail.Read(lText.data(), lText.size()));
    return lText;
}
