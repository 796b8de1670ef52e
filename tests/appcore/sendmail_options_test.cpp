// The optional behaviours of "Send Mail" through the command cores and the
// unattended chain, against the simulator and a real SMTP server: the empty
// report left unsent, the receivers found added within their limit, and the
// dry run that writes files instead of sending.
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "commandsfixture.h"

using namespace std::string_literals;

namespace {

// The lines of the log from " - Send email" to the end.
std::vector<std::string> SendingLines(const std::vector<std::string>& pLog)
{
    const auto lSend = std::find(pLog.begin(), pLog.end(), " - Send email");
    return {lSend, pLog.end()};
}

std::string Lower(std::string pText)
{
    std::transform(pText.begin(), pText.end(), pText.begin(),
                   [](unsigned char pChar) { return static_cast<char>(std::tolower(pChar)); });
    return pText;
}

// The command-core fixture with one SMTP server for the whole test.
class SendMailOptions : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        UseSink(FSink);
    }

    TSmtpSink FSink{{TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}}};
};

} // namespace

// An empty report (nothing followed: three empty lists) is not sent only when
// the settings ask so; a report with tickets is sent either way, and so is
// one whose lists are empty because its tickets could not be read.
TEST_F(SendMailOptions, EmptyReportIsLeftUnsentOnlyWhenAsked)
{
    const struct {
        const char* Name;
        bool Skip;
        bool Followed;
        const char* Faults; // of the ticket queries
        int Exit;
        std::size_t Mails;
        std::vector<std::string> Sending; // the log from " - Send email"
    } cRows[] = {
        {"empty, not asked", false, false, "", cExitOk, 1, {" - Send email", " - END"}},
        {"empty, asked",
         true,
         false,
         "",
         cExitNoMail,
         0,
         {" - Send email", " - * Empty report not sent", " - END"}},
        {"nothing read (every query 500), asked",
         true,
         true,
         R"([{"path":"/api/ticket/list/open","action":"status","status":500}])",
         cExitIncomplete,
         1,
         {" - Send email", " - END"}},
        {"nothing read (every query reset), asked",
         true,
         true,
         R"([{"path":"/api/ticket/list/open","action":"reset"}])",
         cExitIncomplete,
         1,
         {" - Send email", " - END"}},
        {"tickets, asked", true, true, "", cExitOk, 1, {" - Send email", " - END"}},
    };
    std::size_t lMails = 0;
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        FStatuses.clear();
        FState.FSmtp.SkipEmptyReport = lRow.Skip;
        FState.FSelectedOrganizations.clear();
        if (lRow.Followed)
            FState.FSelectedOrganizations = {{101, "First", false, false, true}};
        const bool lFaults = *lRow.Faults != '\0';
        if (lFaults)
            gSim->SetFaults(lRow.Faults);
        // A token from an earlier row would spare the token request.
        FState.FICI.API.Token.clear();
        EXPECT_EQ(RunUnattended(FState, FCommands), lRow.Exit);
        gSim->ClearFaults();
        EXPECT_EQ(FState.FNbUnassigned + FState.FNbWithoutUpdate + FState.FNbGt10Exch > 0,
                  lRow.Followed && !lFaults);
        lMails += lRow.Mails;
        ASSERT_EQ(FSink.Mails().size(), lMails);
        // A report that went out without its tickets says so.
        const bool lIncomplete = std::any_of(
            FState.FHtmlContent.begin(), FState.FHtmlContent.end(), [](const std::string& pLine) {
                return pLine.find("<strong>Incomplete:</strong>") != std::string::npos;
            });
        EXPECT_EQ(lIncomplete, lFaults);
        EXPECT_EQ(SendingLines(LogTexts(FState.RunLog().FLogFile)), lRow.Sending);
        ASSERT_FALSE(FStatuses.empty());
        if (lRow.Mails == 0) {
            EXPECT_EQ(
                FStatuses.back(),
                (tyCommandStatus{"Empty report not sent: no ticket in the three lists", false}));
        } else {
            EXPECT_TRUE(FStatuses.back().Text.starts_with("Report sent to "))
                << FStatuses.back().Text;
        }
    }
    // "Send Mail" pressed by the user after the empty report: still nothing.
    FState.FAutomatic = false;
    FState.FTickets.clear();
    FCommands.GenerateMail();
    FCommands.SendMail();
    EXPECT_EQ(FSink.Mails().size(), lMails);
    EXPECT_TRUE(FState.FEmptyReportSkipped);
}

// With SendToFound the mail goes to the defaults and to the receivers the
// report lists in its DEBUG block; above the limit, to the defaults only,
// with a warning in the log, on the status line and in the outcome.
TEST_F(SendMailOptions, ReceiversFoundJoinTheDefaultsWithinTheLimit)
{
    FState.FSmtp.SendToFound = true;
    for (const int lMax : {50, 1}) {
        SCOPED_TRACE("limit " + std::to_string(lMax));
        FStatuses.clear();
        FState.FSmtp.MaxFoundReceivers = lMax;
        const std::size_t lBefore = FSink.Mails().size();
        EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
        const std::vector<tyReceivedMail> lMails = FSink.Mails();
        ASSERT_EQ(lMails.size(), lBefore + 1);

        std::set<std::string> lFound(FState.FSlRecipientTo.begin(), FState.FSlRecipientTo.end());
        lFound.insert(FState.FSlRecipientCc.begin(), FState.FSlRecipientCc.end());
        ASSERT_GT(lFound.size(), 1u) << "the simulated service has operators to find";
        std::vector<std::string> lExpected = {"supervisor@desk.example", "one@desk.example",
                                              "two@desk.example"};
        const bool lWithin = lFound.size() <= static_cast<std::size_t>(lMax);
        if (lWithin)
            lExpected.insert(lExpected.end(), lFound.begin(), lFound.end());
        std::vector<std::string> lEnvelope = lMails.back().RcptTos;
        for (std::string& lAddress : lEnvelope)
            lAddress = Lower(lAddress);
        std::sort(lEnvelope.begin(), lEnvelope.end());
        std::sort(lExpected.begin(), lExpected.end());
        EXPECT_EQ(lEnvelope, lExpected) << "each receiver once";

        // The DEBUG block and the log's figures still tell the lists found.
        std::string lFoundTo;
        for (const std::string& lAddress : FState.FSlRecipientTo)
            lFoundTo += (lFoundTo.empty() ? "" : ", ") + lAddress;
        EXPECT_NE(std::find(FState.FHtmlContent.begin(), FState.FHtmlContent.end(),
                            "    " + lFoundTo + "</p>"),
                  FState.FHtmlContent.end());
        const std::vector<std::string> lLog = LogTexts(FState.RunLog().FLogFile);
        EXPECT_NE(std::find(lLog.begin(), lLog.end(),
                            " - * To: " + std::to_string(FState.FSlRecipientTo.size())),
                  lLog.end());

        const std::string lWarning = std::to_string(lFound.size()) +
                                     " receivers found, more than the limit of 1 "
                                     "(MaxFoundReceivers): the report goes to the default "
                                     "receivers only";
        ASSERT_FALSE(FStatuses.empty());
        if (lWithin) {
            EXPECT_EQ(SendingLines(lLog), (std::vector<std::string>{" - Send email", " - END"}));
            EXPECT_FALSE(FStatuses.back().Failure) << FStatuses.back().Text;
            EXPECT_TRUE(FState.FFailures.empty());
        } else {
            EXPECT_EQ(SendingLines(lLog),
                      (std::vector<std::string>{" - Send email",
                                                " - * WARNING: receivers: " + lWarning, " - END"}));
            EXPECT_EQ(
                FStatuses.back(),
                (tyCommandStatus{
                    "Report sent to supervisor@desk.example and 2 in copy; " + lWarning, true}));
            ASSERT_EQ(FState.FFailures.size(), 1u);
            EXPECT_EQ(FState.FFailures[0].Kind, TFailureKind::fkLimitReached);
        }
    }
}

// The dry run sends nothing: the report and the receivers it would have gone
// to are in files of their own, and the interactive run's files stay untouched.
TEST_F(SendMailOptions, DryRunWritesTheReportAndItsReceiversInsteadOfSending)
{
    FState.FDryRun = true;
    FState.FSmtp.SendToFound = true;
    EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
    EXPECT_TRUE(FSink.Mails().empty());
    const std::string lBase = ReportBase() + "_dryrun";
    ASSERT_EQ(FState.FDryRunFiles,
              (std::vector<std::string>{lBase + ".html", lBase + ".to", lBase + ".cc"}));
    for (const char* lExtension : {".html", ".to", ".cc"})
        EXPECT_FALSE(QFile::exists(QString::fromStdString(ReportBase() + lExtension)));

    const tyReportReceivers lReceivers =
        ReportReceivers(FState.FSmtp, FState.FSlRecipientTo, FState.FSlRecipientCc);
    ASSERT_FALSE(lReceivers.OverLimit);
    std::string lTo = "supervisor@desk.example\r\n";
    for (const std::string& lAddress : FState.FSlRecipientTo)
        if (lTo.find(lAddress + "\r\n") == std::string::npos)
            lTo += lAddress + "\r\n";
    EXPECT_EQ(ReadFileBytes(lBase + ".to"), lTo);
    EXPECT_TRUE(
        ReadFileBytes(lBase + ".cc").starts_with("one@desk.example\r\ntwo@desk.example\r\n"));
    const std::string lHtml = ReadFileBytes(lBase + ".html");
    EXPECT_TRUE(lHtml.starts_with("\xFF\xFE<\0!\0"s)) << "UTF-16 with its mark, as the report file";

    const std::vector<std::string> lLog = LogTexts(FState.RunLog().FLogFile);
    EXPECT_EQ(SendingLines(lLog),
              (std::vector<std::string>{" - Send email",
                                        " - * Dry run, not sent: written to " + lBase + ".html, " +
                                            lBase + ".to, " + lBase + ".cc",
                                        " - END"}));
    ASSERT_FALSE(FStatuses.empty());
    EXPECT_EQ(FStatuses.back(),
              (tyCommandStatus{"Dry run: report not sent, written to " + lBase + ".html", false}));
}

// With PlainTextPart the mail is multipart/alternative: the text first, with
// one line and one address per listed ticket, then the HTML, byte for byte
// the report.
TEST_F(SendMailOptions, PlainTextPartGoesBeforeTheUnchangedHtml)
{
    const char* const cParts = R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
parts = list(msg.iter_parts())
sys.stdout.write(msg.get_content_type() + "\n" + ",".join(p.get_content_type() for p in parts) + "\n")
sys.stdout.write(parts[0].get_content() + "\f" + parts[1].get_content())
)PY";
    FState.FSmtp.PlainTextPart = true;
    EXPECT_EQ(RunUnattended(FState, FCommands), cExitOk);
    const std::vector<tyReceivedMail> lMails = FSink.Mails();
    ASSERT_EQ(lMails.size(), 1u);
    const std::string lParsed = RunPython(cParts, lMails[0].Eml);
    const size_t lFeed = lParsed.find('\f');
    ASSERT_NE(lFeed, std::string::npos);
    EXPECT_TRUE(lParsed.starts_with("multipart/alternative\ntext/plain,text/html\n")) << lParsed;
    const std::string lText = lParsed.substr(0, lFeed);
    std::string lHtml;
    for (const std::string& lLine : FState.FHtmlContent)
        lHtml += lLine + "\r\n";
    EXPECT_EQ(lParsed.substr(lFeed + 1), lHtml);

    // Every ticket the HTML lists, in each of its lists, has its line and its address.
    const int lListed = FState.FNbUnassigned + FState.FNbWithoutUpdate + FState.FNbGt10Exch;
    ASSERT_GT(lListed, 0);
    int lLines = 0;
    int lAddresses = 0;
    for (size_t lStart = 0; lStart < lText.size();) {
        const size_t lEnd = lText.find('\n', lStart);
        const std::string lLine = lText.substr(lStart, lEnd - lStart);
        if (lLine.starts_with("- "))
            ++lLines;
        if (lLine.starts_with("  https://"))
            ++lAddresses;
        lStart = lEnd == std::string::npos ? lText.size() : lEnd + 1;
    }
    EXPECT_EQ(lLines, lListed);
    EXPECT_EQ(lAddresses, lListed);
    const std::string cLink = "/operators/tickets/all/";
    for (size_t lAt = lHtml.find(cLink); lAt != std::string::npos;
         lAt = lHtml.find(cLink, lAt + 1)) {
        const std::string lId =
            lHtml.substr(lAt + cLink.size(), lHtml.find('"', lAt) - lAt - cLink.size());
        EXPECT_NE(lText.find(cLink + lId + "\r\n"), std::string::npos) << lId;
        EXPECT_NE(lText.find(" " + lId + " | "), std::string::npos) << lId;
    }
    for (const tyRestTicket& lTicket : FState.FTickets) {
        if (lTicket.tenExchangesAdded) {
            EXPECT_NE(lText.find(lTicket.title), std::string::npos) << lTicket.id;
        }
    }
}

// "Send Mail" in the window follows the rule of the unattended run: a second
// press with the same report sends nothing and the status line says why; a
// kept report that cannot be written is a warning of the sending that went.
TEST_F(SendMailOptions, SendMailPressedTwiceHoldsBackTheUnchangedReport)
{
    FState.FSmtp.SkipUnchangedReport = true;
    FCommands.GetTickets();
    FCommands.GenerateMail();
    ASSERT_GT(FState.FNbUnassigned + FState.FNbWithoutUpdate + FState.FNbGt10Exch, 0);
    FCommands.SendMail();
    ASSERT_EQ(FSink.Mails().size(), 1u);
    ASSERT_FALSE(FStatuses.empty());
    EXPECT_FALSE(FStatuses.back().Failure) << FStatuses.back().Text;
    EXPECT_FALSE(FState.FUnchangedReportSkipped);

    for (const bool lGenerateAgain : {false, true}) {
        SCOPED_TRACE(lGenerateAgain ? "generated again" : "pressed again");
        if (lGenerateAgain)
            FCommands.GenerateMail();
        FCommands.SendMail();
        EXPECT_EQ(FSink.Mails().size(), 1u);
        EXPECT_TRUE(FState.FUnchangedReportSkipped);
        EXPECT_EQ(FStatuses.back().Text,
                  "Report unchanged: not sent (the same tickets as the last report sent)");
        EXPECT_FALSE(FStatuses.back().Failure);
    }

    // The kept report's name taken by a folder: no previous report, so the
    // report goes; that it could not be kept is said, not hidden.
    const QStringList lKept = QDir(QString::fromStdString(FState.Folder().Path()))
                                  .entryList({QStringLiteral("lastreport_*")}, QDir::Files);
    ASSERT_EQ(lKept.size(), 1);
    const std::string lPath = FState.Folder().Path() + lKept.front().toStdString();
    ASSERT_EQ(std::remove(lPath.c_str()), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(lPath)));
    FCommands.SendMail();
    EXPECT_EQ(FSink.Mails().size(), 2u);
    EXPECT_FALSE(FState.FUnchangedReportSkipped);
    EXPECT_TRUE(FStatuses.back().Failure);
    EXPECT_NE(FStatuses.back().Text.find("the report sent could not be kept"), std::string::npos)
        << FStatuses.back().Text;
}

// With SendOnlyInWorkingTime, outside the calendar's hours the unattended run
// sends nothing and asks nobody; "Send Mail" pressed by the user asks, and
// sends only on yes. Inside the hours, or with the key off, nothing is asked.
TEST_F(SendMailOptions, OutsideWorkingTimeOnlyTheUserMaySend)
{
    // Monday 4 January 2027; the calendar is Monday to Friday, 08:00-18:00.
    const TDateTime lNight = EncodeDateTime(2027, 1, 4, 3, 0);
    const TDateTime lEvening = EncodeDateTime(2027, 1, 4, 18, 0); // the end is not in
    const TDateTime lMorning = EncodeDateTime(2027, 1, 4, 8, 0);  // the start is
    const TDateTime lSaturday = EncodeDateTime(2027, 1, 9, 12, 0);
    const TDateTime lHoliday = EncodeDateTime(2027, 1, 1, 12, 0); // a Friday
    const struct {
        const char* Name;
        bool Key;
        TDateTime Moment;
        bool Automatic;
        std::optional<bool> Answer; // std::nullopt: no window to ask through
        bool Asked;
        bool Sent;
    } cRows[] = {
        {"unattended, at night", true, lNight, true, true, false, false},
        {"unattended, at the end of the day", true, lEvening, true, true, false, false},
        {"unattended, on a Saturday", true, lSaturday, true, true, false, false},
        {"unattended, on a holiday", true, lHoliday, true, true, false, false},
        {"unattended, at the start of the day", true, lMorning, true, true, false, true},
        {"unattended, the key off", false, lNight, true, true, false, true},
        {"the user says yes", true, lNight, false, true, true, true},
        {"the user says no", true, lSaturday, false, false, true, false},
        {"no window to ask", true, lNight, false, std::nullopt, false, false},
        {"the user, inside working time", true, lMorning, false, false, false, true},
    };
    FState.FWorkingTime.Holidays.clear();
    ASSERT_TRUE(ParseHolidays("2027-01-01", FState.FWorkingTime.Holidays));
    TFixedClock lClock;
    SetClock(&lClock);
    struct TClockBack {
        ~TClockBack() { SetClock(nullptr); }
    } lClockBack; // the other tests keep the system's clock, whatever fails here
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        lClock.Set(lRow.Moment);
        FState.FWorkingTime.SendOnlyInWorkingTime = lRow.Key;
        std::vector<std::string> lQuestions;
        FCommands.Seams().Confirm = nullptr;
        if (lRow.Answer)
            FCommands.Seams().Confirm = [&lQuestions, &lRow](const std::string& pQuestion) {
                lQuestions.push_back(pQuestion);
                return *lRow.Answer;
            };
        const std::size_t lBefore = FSink.Mails().size();
        FState.FICI.API.Token.clear();
        if (lRow.Automatic) {
            EXPECT_EQ(RunUnattended(FState, FCommands), lRow.Sent ? cExitOk : cExitNoMail);
            std::vector<std::string> lExpected = {" - Send email", " - END"};
            if (!lRow.Sent)
                lExpected.insert(lExpected.begin() + 1, " - * Outside working time: not sent");
            EXPECT_EQ(SendingLines(LogTexts(FState.RunLog().FLogFile)), lExpected);
        } else {
            FState.FAutomatic = false;
            FCommands.GetTickets();
            FCommands.GenerateMail();
            FStatuses.clear();
            FCommands.SendMail();
            ASSERT_FALSE(FStatuses.empty());
            if (!lRow.Sent) {
                EXPECT_EQ(FStatuses.back(),
                          (tyCommandStatus{"Report not sent: outside working time", false}));
            }
        }
        EXPECT_EQ(FSink.Mails().size(), lBefore + (lRow.Sent ? 1 : 0));
        EXPECT_EQ(FState.FOutsideWorkingTime, !lRow.Sent);
        ASSERT_EQ(lQuestions.size(), lRow.Asked ? 1u : 0u);
        if (lRow.Asked) {
            EXPECT_EQ(lQuestions.front(),
                      "It is outside working time (1,2,3,4,5, 08:00-18:00), and the report is "
                      "set to be sent only within it. Send it now?");
        }
    }
}
