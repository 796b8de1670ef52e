// The digests of "Send Mail" through the unattended chain, against the
// simulator and a real SMTP server: who gets which tickets, in which order,
// the limit, a refused receiver, and the setting off leaving the mails as
// they were.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "commandsfixture.h"
#include "followup/timestamps.h"
#include "report/reportmail.h"

namespace {

// A received mail read back by Python's own mail parser: its To and Subject,
// its HTML as sent, and each ticket row of its tables in order, its list
// told by the row's annotations (hours: unassigned; one count of days: not
// updated; two: more than ten exchanges).
const char* const cReadMail = R"PY(
import re, sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
html = msg.get_body(preferencelist=("html",)).get_content()
rows = []
for chunk in html.split("<tr>")[1:]:
    found = re.search(r'/operators/tickets/all/(\d+)"', chunk)
    if not found:
        continue
    kind = "U" if "&nbsp;hours)" in chunk else {1: "W", 2: "G"}[chunk.count("&nbsp;days)")]
    rows.append(kind + " " + found.group(1))
sys.stdout.write(str(msg["To"]) + "\n" + str(msg["Subject"]) + "\n" + " ".join(rows) + "\n" + html)
)PY";

struct tyRow {
    char Kind; // 'U', 'W' or 'G'
    std::int32_t Id;
    bool operator==(const tyRow&) const = default;
    bool operator<(const tyRow& pOther) const
    {
        return std::tie(Kind, Id) < std::tie(pOther.Kind, pOther.Id);
    }
};

struct tyReadMail {
    std::string To;
    std::string Subject;
    std::vector<tyRow> Rows;
    std::string Html;
};

tyReadMail ReadMail(const tyReceivedMail& pMail)
{
    const std::string lOut = RunPython(cReadMail, pMail.Eml);
    tyReadMail lRead;
    std::istringstream lLines(lOut);
    std::string lRows;
    std::getline(lLines, lRead.To);
    std::getline(lLines, lRead.Subject);
    std::getline(lLines, lRows);
    lRead.Html = lOut.substr(static_cast<std::size_t>(lLines.tellg()));
    std::istringstream lWords(lRows);
    std::string lKind;
    std::int32_t lId = 0;
    while (lWords >> lKind >> lId)
        lRead.Rows.push_back({lKind[0], lId});
    return lRead;
}

std::string Lower(std::string pText)
{
    std::transform(pText.begin(), pText.end(), pText.begin(),
                   [](unsigned char pChar) { return static_cast<char>(std::tolower(pChar)); });
    return pText;
}

std::vector<std::string> SendingLines(const std::vector<std::string>& pLog)
{
    return {std::find(pLog.begin(), pLog.end(), " - Send email"), pLog.end()};
}

std::string ReportHtml(const TStringList& pLines)
{
    std::string lHtml;
    for (const std::string& lLine : pLines)
        lHtml += lLine + "\r\n";
    return lHtml;
}

class DigestMails : public CommandsTest {
protected:
    // The settings' mail server, digests on.
    void UseDigestSink(const TSmtpSink& pSink)
    {
        UseSink(pSink);
        FState.FSmtp.DigestPerReceiver = true;
    }

    const tyRestTicket& Ticket(std::int32_t pId) const
    {
        const auto lFound =
            std::find_if(FState.FTickets.begin(), FState.FTickets.end(),
                         [pId](const tyRestTicket& pTicket) { return pTicket.id == pId; });
        EXPECT_NE(lFound, FState.FTickets.end()) << pId;
        return *lFound;
    }

    // What each person should get, from the supervisor's report and the
    // service's operators and teams: the unassigned tickets of the teams an
    // operator of that address is in, the other listed tickets assigned to one.
    std::map<std::string, std::set<tyRow>> Expected(const std::vector<tyRow>& pReportRows) const
    {
        std::map<std::string, std::set<tyRow>> lExpected;
        for (const tyRestOperator& lOperator : FState.FOperators) {
            if (lOperator.status != "ACTIVE" || lOperator.notificationEmail.empty())
                continue;
            for (const tyRow& lRow : pReportRows) {
                const tyRestTicket& lTicket = Ticket(lRow.Id);
                bool lConcerns = false;
                if (lRow.Kind == 'U')
                    lConcerns = std::any_of(FState.FTeamsOperators.begin(),
                                            FState.FTeamsOperators.end(), [&](const auto& pPair) {
                                                return pPair.IdTeam == lTicket.assignedTeam.id &&
                                                       pPair.IdOperator == lOperator.id;
                                            });
                else
                    lConcerns = lTicket.assignedUser.id == lOperator.id;
                if (lConcerns)
                    lExpected[Lower(lOperator.notificationEmail)].insert(lRow);
            }
        }
        return lExpected;
    }

    // Each list of a digest is most delayed first: the unassigned and "> 10
    // exchanges" ones by creation, the not-updated ones by last update.
    void ExpectMostDelayedFirst(const std::vector<tyRow>& pRows) const
    {
        for (std::size_t i = 1; i < pRows.size(); ++i) {
            if (pRows[i].Kind != pRows[i - 1].Kind)
                continue;
            const auto lMoment = [&](const tyRow& pRow) {
                const tyRestTicket& lTicket = Ticket(pRow.Id);
                return RestTimestamp2DateTime(pRow.Kind == 'W' ? lTicket.lastUpdate
                                                               : lTicket.creationDate);
            };
            EXPECT_LE(lMoment(pRows[i - 1]), lMoment(pRows[i]))
                << pRows[i - 1].Kind << " " << pRows[i - 1].Id << " before " << pRows[i].Id;
        }
    }
};

} // namespace

// Each person concerned gets one digest of exactly their tickets, most
// delayed first, the subject counting them; the supervisor's report goes to
// the defaults as without digests; nobody without a ticket gets anything.
TEST_F(DigestMails, EachPersonGetsExactlyTheirTickets)
{
    TSmtpSink lSink({});
    UseDigestSink(lSink);
    EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
    const std::vector<tyReceivedMail> lMails = lSink.Mails();
    ASSERT_GE(lMails.size(), 2u);

    const tyReadMail lReport = ReadMail(lMails[0]);
    EXPECT_EQ(lReport.Subject, cReportMailSubject);
    EXPECT_EQ(lReport.Html, ReportHtml(FState.FHtmlContent));
    std::vector<std::string> lEnvelope = lMails[0].RcptTos;
    std::sort(lEnvelope.begin(), lEnvelope.end());
    EXPECT_EQ(lEnvelope, (std::vector<std::string>{"one@desk.example", "supervisor@desk.example",
                                                   "two@desk.example"}));

    const std::map<std::string, std::set<tyRow>> lExpected = Expected(lReport.Rows);
    std::set<char> lKindsSeen;
    std::set<std::string> lGot;
    bool lSomeoneWithTwoKinds = false;
    for (std::size_t i = 1; i < lMails.size(); ++i) {
        const tyReadMail lDigest = ReadMail(lMails[i]);
        SCOPED_TRACE(lDigest.To);
        ASSERT_EQ(lMails[i].RcptTos.size(), 1u);
        const std::string lAddress = Lower(lMails[i].RcptTos[0]);
        EXPECT_EQ(Lower(lDigest.To), lAddress);
        EXPECT_TRUE(lGot.insert(lAddress).second) << "one digest a person";
        ASSERT_TRUE(lExpected.count(lAddress)) << "a digest for someone with no ticket";
        const std::set<tyRow> lRows(lDigest.Rows.begin(), lDigest.Rows.end());
        EXPECT_EQ(lRows.size(), lDigest.Rows.size()) << "a ticket twice in one list";
        EXPECT_EQ(lRows, lExpected.at(lAddress)) << "nothing more, nothing less";
        ExpectMostDelayedFirst(lDigest.Rows);
        std::set<std::int32_t> lIds;
        std::set<char> lKinds;
        for (const tyRow& lRow : lDigest.Rows) {
            lIds.insert(lRow.Id);
            lKinds.insert(lRow.Kind);
            lKindsSeen.insert(lRow.Kind);
        }
        lSomeoneWithTwoKinds = lSomeoneWithTwoKinds || lKinds.size() > 1;
        EXPECT_EQ(lDigest.Subject, std::string(cReportMailSubject) + ": your " +
                                       std::to_string(lIds.size()) +
                                       (lIds.size() == 1 ? " ticket" : " tickets"));
        // The report's layout and texts: its head, its parameters, its footer.
        EXPECT_TRUE(lDigest.Html.starts_with(
            ReportHtml({FState.FHtmlContent.begin(), FState.FHtmlContent.begin() + 45})));
        EXPECT_TRUE(lDigest.Html.ends_with(
            ReportHtml({FState.FHtmlContent.end() - 5, FState.FHtmlContent.end()})));
    }
    std::set<std::string> lEveryone;
    for (const auto& [lAddress, lRows] : lExpected)
        lEveryone.insert(lAddress);
    EXPECT_EQ(lGot, lEveryone) << "everyone concerned has theirs";
    // The simulated service gives every kind of list, and someone in two.
    EXPECT_EQ(lKindsSeen, (std::set<char>{'G', 'U', 'W'}));
    EXPECT_TRUE(lSomeoneWithTwoKinds);
    // The service has people with an address and no ticket of theirs: they got nothing.
    EXPECT_TRUE(std::any_of(
        FState.FOperators.begin(), FState.FOperators.end(), [&](const tyRestOperator& pOperator) {
            return pOperator.status == "ACTIVE" && !pOperator.notificationEmail.empty() &&
                   !lGot.count(Lower(pOperator.notificationEmail));
        }));

    EXPECT_EQ(SendingLines(LogTexts(FState.RunLog().FLogFile)),
              (std::vector<std::string>{
                  " - Send email", " - * Digests: " + std::to_string(lMails.size() - 1) + " sent",
                  " - END"}));
    ASSERT_FALSE(FStatuses.empty());
    EXPECT_EQ(FStatuses.back().Text, "Report sent to supervisor@desk.example and 2 in copy; " +
                                         std::to_string(lMails.size() - 1) + " digests sent");
    EXPECT_FALSE(FStatuses.back().Failure);
}

// MaxFoundReceivers caps the number of digests: at the limit all go, above
// it none, with a warning; the report goes either way and the run ends as a
// sent report.
TEST_F(DigestMails, TheLimitSendsAllOrNone)
{
    TSmtpSink lSink({});
    UseDigestSink(lSink);
    EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
    const std::size_t lPersons = lSink.Mails().size() - 1;
    ASSERT_GE(lPersons, 2u);
    for (const std::size_t lMax : {lPersons, lPersons - 1, std::size_t{0}}) {
        SCOPED_TRACE("limit " + std::to_string(lMax));
        FStatuses.clear();
        FState.FSmtp.MaxFoundReceivers = static_cast<int>(lMax);
        const std::size_t lBefore = lSink.Mails().size();
        EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
        const bool lWithin = lPersons <= lMax;
        ASSERT_EQ(lSink.Mails().size(), lBefore + 1 + (lWithin ? lPersons : 0));
        EXPECT_EQ(ReadMail(lSink.Mails()[lBefore]).Subject, cReportMailSubject);
        const std::string lWarning = std::to_string(lPersons) +
                                     " receivers with tickets, more than the limit of " +
                                     std::to_string(lMax) + " (MaxFoundReceivers): no digest sent";
        std::vector<std::string> lSending = {
            " - Send email", " - * Digests: " + std::to_string(lWithin ? lPersons : 0) + " sent"};
        if (!lWithin)
            lSending.push_back(" - * WARNING: digests: " + lWarning);
        lSending.push_back(" - END");
        EXPECT_EQ(SendingLines(LogTexts(FState.RunLog().FLogFile)), lSending);
        ASSERT_FALSE(FStatuses.empty());
        EXPECT_EQ(FStatuses.back().Failure, !lWithin) << FStatuses.back().Text;
        EXPECT_EQ(FStatuses.back().Text.find(lWarning) != std::string::npos, !lWithin)
            << FStatuses.back().Text;
    }
}

// A receiver the server refuses is left out with the server's words, as the
// report's own receivers are; the others have theirs, and the run ends with
// the status of receivers left out. The refused one first, last, or all.
TEST_F(DigestMails, ARefusedReceiverIsLeftOut)
{
    TStringList lPersons;
    {
        TSmtpSink lSink({});
        UseDigestSink(lSink);
        EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
        for (const tyReceivedMail& lMail : lSink.Mails())
            if (lMail.RcptTos.size() == 1)
                lPersons.push_back(Lower(lMail.RcptTos[0]));
    }
    ASSERT_GE(lPersons.size(), 3u);
    for (const TStringList& lRefused :
         {TStringList{lPersons.front()}, TStringList{lPersons.back()}, lPersons}) {
        SCOPED_TRACE(lRefused.front() + " and " + std::to_string(lRefused.size() - 1) + " more");
        tySinkOptions lOptions;
        lOptions.Refused = lRefused;
        TSmtpSink lSink(lOptions);
        UseDigestSink(lSink);
        EXPECT_EQ(RunUnattended(FState, FCommands), cExitIncomplete);
        std::set<std::string> lDelivered;
        for (const tyReceivedMail& lMail : lSink.Mails())
            for (const std::string& lTo : lMail.RcptTos)
                lDelivered.insert(Lower(lTo));
        for (const std::string& lPerson : lPersons)
            EXPECT_EQ(lDelivered.count(lPerson) == 0,
                      std::find(lRefused.begin(), lRefused.end(), lPerson) != lRefused.end())
                << lPerson;
        EXPECT_EQ(lSink.Mails().size(), 1 + lPersons.size() - lRefused.size());
        std::string lRefusals;
        for (const std::string& lAddress : lRefused)
            lRefusals += (lRefusals.empty() ? "" : ", ") + lAddress + " (550 5.1.1 <" + lAddress +
                         ">: Recipient address rejected: no such user)";
        EXPECT_EQ(
            SendingLines(LogTexts(FState.RunLog().FLogFile)),
            (std::vector<std::string>{
                " - Send email",
                " - * Digests: " + std::to_string(lPersons.size() - lRefused.size()) + " sent",
                " - * WARNING: receivers: not sent to " + lRefusals, " - END"}));
    }
}

// The setting off: one mail, the report, with the same headers and body as
// with digests on, and no digest line in the log.
TEST_F(DigestMails, OffSendsTheReportAlone)
{
    std::map<bool, tyReceivedMail> lReports;
    for (const bool lOn : {true, false}) {
        SCOPED_TRACE(lOn ? "on" : "off");
        TSmtpSink lSink({});
        UseDigestSink(lSink);
        FState.FSmtp.DigestPerReceiver = lOn;
        EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
        ASSERT_EQ(lSink.Mails().size() > 1, lOn);
        lReports[lOn] = lSink.Mails()[0];
        EXPECT_EQ(ReadMail(lReports[lOn]).Html, ReportHtml(FState.FHtmlContent));
        const std::vector<std::string> lLog = LogTexts(FState.RunLog().FLogFile);
        EXPECT_EQ(HasPrefix(lLog, " - * Digests: "), lOn);
        if (!lOn) {
            EXPECT_EQ(SendingLines(lLog), (std::vector<std::string>{" - Send email", " - END"}));
            ASSERT_FALSE(FStatuses.empty());
            EXPECT_EQ(FStatuses.back().Text,
                      "Report sent to supervisor@desk.example and 2 in copy");
        }
    }
    // The two reports differ only by the headers of their moment.
    const auto lWithoutMoment = [](const std::string& pEml) {
        std::string lKept;
        std::istringstream lLines(pEml);
        for (std::string lLine; std::getline(lLines, lLine);)
            if (!lLine.starts_with("Date:") && !lLine.starts_with("Message-ID:") &&
                !lLine.starts_with("Message-Id:"))
                lKept += lLine + "\n";
        return lKept;
    };
    EXPECT_EQ(lWithoutMoment(lReports[true].Eml), lWithoutMoment(lReports[false].Eml));
    EXPECT_EQ(lReports[true].RcptTos, lReports[false].RcptTos);
}

// With PlainTextPart a digest's text lists the same tickets as its HTML, and
// a dry run sends no digest at all.
TEST_F(DigestMails, PlainTextAlongAndNothingInADryRun)
{
    const char* const cTextPart = R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
sys.stdout.write(msg.get_content_type() + "\n" + msg.get_body(preferencelist=("plain",)).get_content())
)PY";
    {
        TSmtpSink lSink({});
        UseDigestSink(lSink);
        FState.FSmtp.PlainTextPart = true;
        EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
        const std::vector<tyReceivedMail> lMails = lSink.Mails();
        ASSERT_GE(lMails.size(), 2u);
        for (std::size_t i = 1; i < lMails.size(); ++i) {
            const tyReadMail lDigest = ReadMail(lMails[i]);
            SCOPED_TRACE(lDigest.To);
            const std::string lText = RunPython(cTextPart, lMails[i].Eml);
            EXPECT_TRUE(lText.starts_with("multipart/alternative\n")) << lText;
            std::vector<std::int32_t> lTextIds;
            const std::string cLink = "/operators/tickets/all/";
            for (size_t lAt = lText.find(cLink); lAt != std::string::npos;
                 lAt = lText.find(cLink, lAt + 1))
                lTextIds.push_back(std::stoi(lText.substr(lAt + cLink.size())));
            std::vector<std::int32_t> lHtmlIds;
            for (const tyRow& lRow : lDigest.Rows)
                lHtmlIds.push_back(lRow.Id);
            EXPECT_EQ(lTextIds, lHtmlIds) << "the same tickets in the same order";
        }
    }
    TSmtpSink lSink({});
    UseDigestSink(lSink);
    FState.FDryRun = true;
    EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
    EXPECT_TRUE(lSink.Mails().empty());
    EXPECT_FALSE(HasPrefix(LogTexts(FState.RunLog().FLogFile), " - * Digests: "));
}
