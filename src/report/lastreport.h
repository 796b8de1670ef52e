// The tickets of the last report sent to one set of default receivers, kept
// in the data folder: the next report that lists exactly the same tickets is
// not sent again (but once a day), and the tickets it did not list are marked.
#pragma once

#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "followup/classification.h"
#include "records/restrecords.h"
#include "records/settingsrecords.h"

// A stored file larger than this is no report of ours: the three lists of
// the largest retrieval (MaxTickets) take well under it.
inline constexpr std::size_t cMaxLastReportBytes = 8 * 1024 * 1024;

struct tyReportTickets {
    // Ticket numbers of each list, ascending, each once.
    std::vector<std::int32_t> Unassigned;
    std::vector<std::int32_t> WithoutUpdate;
    std::vector<std::int32_t> Gt10Exch;
    std::int64_t SentAt = 0; // when the report went, seconds since the epoch

    // The same tickets in each of the three lists (when it went aside).
    bool SameTickets(const tyReportTickets& pOther) const;
    // The ticket is in one of the lists.
    bool Lists(std::int32_t pTicketId) const;
};

// The ticket numbers of the three lists of a classification of pTickets.
tyReportTickets ReportTickets(const tyRestTickets& pTickets, const tyClassification& pLists);

// The file in pDataFolder (with its final slash) that keeps the last report
// sent to the default receivers of pSmtp: named from a digest of the sorted,
// lower-case To and Cc addresses, so that the file name shows none of them.
std::string LastReportPath(const std::string& pDataFolder, const tySMTPserver& pSmtp);

// The stored report, or nothing when there is none. A file that is not a
// regular file of the user's, larger than the limit or not in the form
// WriteLastReport gives, counts as none: the trace says why.
std::optional<tyReportTickets> ReadLastReport(const std::string& pPath);

// Replaces the stored report in one step (mode 0600); throws EFileWriteError
// when the file system refuses it. Lists too large for the limit are not
// kept: the older file is removed (the next report then counts as the first).
void WriteLastReport(const std::string& pPath, const tyReportTickets& pTickets);

// An unchanged report goes again at the first run after pResendMinute (the
// minute of the day, local time) each day: when the latest such moment not
// after pNow came after the last sending (pLastSent, seconds since the epoch).
bool ResendsUnchanged(std::int64_t pLastSent, const QDateTime& pNow, int pResendMinute);
