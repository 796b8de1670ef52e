#include "lastreport.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "common/atomicfile.h"
#include "common/filereading.h"
#include "common/trace.h"
#include "report/mailmessage.h"

namespace {

// The first line of the file: what it is and the version of its form.
constexpr std::string_view cHeader = "pelVarnelITSM last report sent 1";
constexpr std::string_view cSentKey = "sent";
// The lists by their keys, in the file's order.
constexpr std::string_view cListKeys[] = {"unassigned", "withoutupdate", "gt10exch"};

template <typename TTickets> auto* ListOf(TTickets& pTickets, std::size_t pIndex)
{
    decltype(&pTickets.Unassigned)
        const lLists[] = {&pTickets.Unassigned, &pTickets.WithoutUpdate, &pTickets.Gt10Exch};
    return lLists[pIndex];
}

void SortUnique(std::vector<std::int32_t>& pIds)
{
    std::sort(pIds.begin(), pIds.end());
    pIds.erase(std::unique(pIds.begin(), pIds.end()), pIds.end());
}

// The addresses of a typed receiver list, bare, lower case, sorted; a list
// that does not parse counts by its text, so that it still has a file of its own.
std::string ReceiversKey(const std::string& pList)
{
    tyMailAddresses lAddresses;
    std::string lError;
    std::vector<std::string> lKeys;
    if (ParseMailAddresses(pList, lAddresses, lError))
        for (const tyMailAddress& lAddress : lAddresses)
            lKeys.push_back(lAddress.Address);
    else
        lKeys.push_back(pList);
    for (std::string& lKey : lKeys)
        std::transform(lKey.begin(), lKey.end(), lKey.begin(),
                       [](unsigned char pChar) { return static_cast<char>(std::tolower(pChar)); });
    std::sort(lKeys.begin(), lKeys.end());
    lKeys.erase(std::unique(lKeys.begin(), lKeys.end()), lKeys.end());
    std::string lText;
    for (const std::string& lKey : lKeys)
        lText += lKey + '\n';
    return lText;
}

// One "key n n n" line; false when it is not exactly that.
bool ParseLine(std::string_view pLine, std::string_view pKey, std::vector<std::int64_t>& pNumbers)
{
    if (!pLine.starts_with(pKey))
        return false;
    pLine.remove_prefix(pKey.size());
    while (!pLine.empty()) {
        if (pLine.front() != ' ')
            return false;
        pLine.remove_prefix(1);
        std::int64_t lNumber = 0;
        const auto [lEnd, lError] =
            std::from_chars(pLine.data(), pLine.data() + pLine.size(), lNumber);
        if (lError != std::errc() || lEnd == pLine.data())
            return false;
        pNumbers.push_back(lNumber);
        pLine.remove_prefix(static_cast<std::size_t>(lEnd - pLine.data()));
    }
    return true;
}

std::optional<tyReportTickets> Parse(std::string_view pText, std::string& pReason)
{
    std::vector<std::string_view> lLines;
    while (!pText.empty() && lLines.size() <= 5) {
        const std::size_t lEnd = pText.find('\n');
        if (lEnd == std::string_view::npos) {
            pReason = "the last line has no end";
            return std::nullopt;
        }
        lLines.push_back(pText.substr(0, lEnd));
        pText.remove_prefix(lEnd + 1);
    }
    if (lLines.size() != 5 || lLines[0] != cHeader) {
        pReason = "not in the form of a last report";
        return std::nullopt;
    }
    tyReportTickets lTickets;
    std::vector<std::int64_t> lNumbers;
    if (!ParseLine(lLines[1], cSentKey, lNumbers) || lNumbers.size() != 1) {
        pReason = "no time of sending";
        return std::nullopt;
    }
    lTickets.SentAt = lNumbers.front();
    for (std::size_t i = 0; i < std::size(cListKeys); ++i) {
        lNumbers.clear();
        if (!ParseLine(lLines[i + 2], cListKeys[i], lNumbers)) {
            pReason = "the list \"" + std::string(cListKeys[i]) + "\" is not a list of numbers";
            return std::nullopt;
        }
        std::vector<std::int32_t>& lList = *ListOf(lTickets, i);
        for (const std::int64_t lNumber : lNumbers) {
            if (lNumber < INT32_MIN || lNumber > INT32_MAX) {
                pReason = "a ticket number out of range";
                return std::nullopt;
            }
            lList.push_back(static_cast<std::int32_t>(lNumber));
        }
        SortUnique(lList);
    }
    return lTickets;
}

} // namespace

bool tyReportTickets::SameTickets(const tyReportTickets& pOther) const
{
    return Unassigned == pOther.Unassigned && WithoutUpdate == pOther.WithoutUpdate &&
           Gt10Exch == pOther.Gt10Exch;
}

bool tyReportTickets::Lists(std::int32_t pTicketId) const
{
    for (const std::vector<std::int32_t>* lList : {&Unassigned, &WithoutUpdate, &Gt10Exch})
        if (std::binary_search(lList->begin(), lList->end(), pTicketId))
            return true;
    return false;
}

tyReportTickets ReportTickets(const tyRestTickets& pTickets, const tyClassification& pLists)
{
    tyReportTickets lTickets;
    const std::vector<std::size_t>* const lIndexes[] = {&pLists.Unassigned, &pLists.WithoutUpdate,
                                                        &pLists.Gt10Exch};
    for (std::size_t i = 0; i < std::size(lIndexes); ++i) {
        std::vector<std::int32_t>& lList = *ListOf(lTickets, i);
        lList.reserve(lIndexes[i]->size());
        for (const std::size_t lIndex : *lIndexes[i])
            lList.push_back(pTickets[lIndex].id);
        SortUnique(lList);
    }
    return lTickets;
}

std::string LastReportPath(const std::string& pDataFolder, const tySMTPserver& pSmtp)
{
    const std::string lKey =
        "To\n" + ReceiversKey(pSmtp.DefaultTo) + "Cc\n" + ReceiversKey(pSmtp.DefaultCC);
    const QByteArray lDigest =
        QCryptographicHash::hash(QByteArray::fromStdString(lKey), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return pDataFolder + "lastreport_" + lDigest.toStdString() + ".txt";
}

std::optional<tyReportTickets> ReadLastReport(const std::string& pPath)
{
    const tyFileContent lFile = ReadRegularFile(pPath, TLinkRule::lrNoFollow, cMaxLastReportBytes);
    if (lFile.State == tyFileContent::TState::Missing)
        return std::nullopt;
    std::string lReason = lFile.Reason;
    std::optional<tyReportTickets> lTickets;
    if (lFile.State == tyFileContent::TState::Read) {
        // Another user's file could make us keep back a report, or mark what
        // it likes: only our own is believed.
        if (lFile.Stat.st_uid != ::geteuid())
            lReason = "the file belongs to another user";
        else
            lTickets = Parse(lFile.Bytes, lReason);
    }
    if (!lTickets)
        SendDebugWarning("Last report \"" + pPath + "\" not used (" + lReason +
                         "): taken as no previous report");
    return lTickets;
}

void WriteLastReport(const std::string& pPath, const tyReportTickets& pTickets)
{
    std::string lText(cHeader);
    lText += '\n';
    lText += std::string(cSentKey) + ' ' + std::to_string(pTickets.SentAt) + '\n';
    for (std::size_t i = 0; i < std::size(cListKeys); ++i) {
        lText += cListKeys[i];
        for (const std::int32_t lId : *ListOf(pTickets, i))
            lText += ' ' + std::to_string(lId);
        lText += '\n';
    }
    if (lText.size() > cMaxLastReportBytes) {
        SendDebugWarning("Last report not kept: its lists take more than " +
                         std::to_string(cMaxLastReportBytes) + " bytes");
        if (::unlink(pPath.c_str()) != 0 && errno != ENOENT)
            throw EFileWriteError(pPath);
        return;
    }
    WriteFileAtomically(pPath, lText, 0600);
}

bool ResendsUnchanged(std::int64_t pLastSent, const QDateTime& pNow, int pResendMinute)
{
    const QTime lHour(pResendMinute / 60, pResendMinute % 60);
    QDateTime lLatest(pNow.date(), lHour);
    if (lLatest > pNow)
        lLatest = QDateTime(pNow.date().addDays(-1), lHour);
    return pLastSent < lLatest.toSecsSinceEpoch();
}
