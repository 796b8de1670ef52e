// Whom the report mail goes to: the default receivers as typed, or, with
// SendToFound, the defaults and the receivers the report found, each once,
// within the settings' limit. Sent to a real SMTP server, whose envelope and
// headers are what the receivers' mail programs see.
#include <gtest/gtest.h>

#include "report/reportmail.h"
#include "support/smtpsink.h"

namespace {

// The To and Cc headers as a mail program reads them: one address a line,
// "name <address>" when there is a name.
const char* const cReadHeaders = R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
for key in ("To", "Cc"):
    header = msg[key]
    for address in (header.addresses if header else ()):
        name = address.display_name
        sys.stdout.write("%s: %s\n" % (key, name + " <" + address.addr_spec + ">" if name else address.addr_spec))
)PY";

// The body is the same for each mail, since these tests look only at who receives it.
const TStringList cReport = {"<!DOCTYPE html>", "<html>", "  <body>", "  </body>", "</html>"};

// Runs each case through ReportReceivers and then SendReportMail, and checks both the receiver
// lists in between and the mail that arrived. A fault in choosing the receivers thus shows apart
// from a fault in sending to them.
TEST(ReportReceivers, EnvelopeAndHeadersForEachSetting)
{
    const struct {
        const char* Name;
        bool SendToFound;
        // Compared with the count of distinct found addresses: three found pass with a limit of 3,
        // while with a limit of 2 all three are dropped and only the defaults remain.
        int Max;
        // Typed as a user would, so the cases separate addresses with a semicolon as well as with
        // a comma.
        const char* DefaultTo;
        const char* DefaultCc;
        TStringList FoundTo, FoundCc;
        // Bare addresses without their display names, those of To before those of Cc. Someone in
        // both lists is expected once, at the place in To.
        std::vector<std::string> Envelope; // RCPT TO, in order
        const char* Headers;               // as cReadHeaders prints them
        // Counts distinct usable addresses from both found lists, including those that are
        // defaults already: boss, a, a and desk, boss, c give 4. It stays 0 when the setting is
        // off, and still tells the full number when the limit is passed.
        std::size_t Found;
        bool OverLimit;
        // The refused entries exactly as they were found, To before Cc. Addresses that only the
        // mailer drops later, such as the one with 10000 letters, are not listed here and still
        // count in Found.
        TStringList LeftOut;
    } cCases[] = {
        {"off: the defaults as typed, the found ones ignored",
         false,
         50,
         "boss@example.org; deputy@example.org",
         "desk@example.org",
         {"a@example.org"},
         {"b@example.org"},
         {"boss@example.org", "deputy@example.org", "desk@example.org"},
         "To: boss@example.org\nTo: deputy@example.org\nCc: desk@example.org\n",
         0,
         false,
         {}},
        {"on: the defaults first, then the found ones",
         true,
         50,
         "boss@example.org",
         "desk@example.org",
         {"a@example.org", "b@example.org"},
         {"c@example.org"},
         {"boss@example.org", "a@example.org", "b@example.org", "desk@example.org",
          "c@example.org"},
         "To: boss@example.org\nTo: a@example.org\nTo: b@example.org\n"
         "Cc: desk@example.org\nCc: c@example.org\n",
         3,
         false,
         {}},
        {"on: each address once, letter case aside; Cc less anyone in To",
         true,
         50,
         "Boss@Example.org",
         "a@example.org, DESK@example.org",
         {"boss@example.org", "a@example.org", "a@example.org"},
         {"desk@example.org", "boss@example.org", "c@example.org"},
         {"Boss@Example.org", "a@example.org", "DESK@example.org", "c@example.org"},
         "To: Boss@Example.org\nTo: a@example.org\nCc: DESK@example.org\nCc: c@example.org\n",
         4,
         false,
         {}},
        {"on: names of the defaults kept, a comma in a quoted one too",
         true,
         50,
         "The Boss <boss@example.org>",
         "\"Desk, first line\" <desk@example.org>",
         {"a@example.org"},
         {},
         {"boss@example.org", "a@example.org", "desk@example.org"},
         "To: The Boss <boss@example.org>\nTo: a@example.org\n"
         "Cc: Desk, first line <desk@example.org>\n",
         1,
         false,
         {}},
        {"on: no default To, the found ones alone",
         true,
         50,
         "",
         "",
         {"a@example.org"},
         {"c@example.org"},
         {"a@example.org", "c@example.org"},
         "To: a@example.org\nCc: c@example.org\n",
         2,
         false,
         {}},
        {"on: as many found as the limit",
         true,
         3,
         "boss@example.org",
         "",
         {"a@example.org", "b@example.org"},
         {"c@example.org"},
         {"boss@example.org", "a@example.org", "b@example.org", "c@example.org"},
         "To: boss@example.org\nTo: a@example.org\nTo: b@example.org\nCc: c@example.org\n",
         3,
         false,
         {}},
        {"on: one more than the limit, the defaults only",
         true,
         2,
         "boss@example.org",
         "desk@example.org",
         {"a@example.org", "b@example.org"},
         {"c@example.org"},
         {"boss@example.org", "desk@example.org"},
         "To: boss@example.org\nCc: desk@example.org\n",
         3,
         true,
         {}},
        {"on: an address counted once for the limit",
         true,
         1,
         "boss@example.org",
         "",
         {"a@example.org"},
         {"A@example.org"},
         {"boss@example.org", "a@example.org"},
         "To: boss@example.org\nTo: a@example.org\n",
         1,
         false,
         {}},
        {"on: what is no address is left out, the others still go",
         true,
         50,
         "boss@example.org",
         "",
         {"a@example.org", "no address", "x@y>\r\nRCPT TO:<evil@example.org"},
         {"two@example.org, three@example.org"},
         {"boss@example.org", "a@example.org"},
         "To: boss@example.org\nTo: a@example.org\n",
         1,
         false,
         {"no address", "x@y>\r\nRCPT TO:<evil@example.org", "two@example.org, three@example.org"}},
        // A name from the service would reach the receivers' mail programs
        // as if the desk had written it; angle brackets alone name nobody.
        {"on: a found address with a display name is left out, in To and in Cc",
         true,
         50,
         "boss@example.org",
         "",
         {"Ann <ann@x.example>", "Ann<ann@x.example>", "\"ann@x.example\" <ann@x.example>",
          "<bob@x.example>", "=?UTF-8?B?QW5u?= <ann@x.example>",
          "bob@x.example, Ann <ann@x.example>"},
         {"\"Desk\" <desk@x.example>", "Ann <ann@x.example>; carl@x.example", "carl@x.example"},
         {"boss@example.org", "bob@x.example", "carl@x.example"},
         "To: boss@example.org\nTo: bob@x.example\nCc: carl@x.example\n",
         2,
         false,
         {"Ann <ann@x.example>", "Ann<ann@x.example>", "\"ann@x.example\" <ann@x.example>",
          "=?UTF-8?B?QW5u?= <ann@x.example>", "bob@x.example, Ann <ann@x.example>",
          "\"Desk\" <desk@x.example>", "Ann <ann@x.example>; carl@x.example"}},
        {"on: found ones that cannot travel are left out by the mailer, the others still go",
         true,
         50,
         "boss@example.org",
         "",
         {std::string(10000, 'x') + "@example.org", "chlo\xC3\xA9@example.org",
          "ops@b\xC3\xBC"
          "cher.example",
          "lf@example.org\nBcc: evil@example.org"},
         {"cr@example.org\rBcc: evil@example.org"},
         {"boss@example.org", "ops@xn--bcher-kva.example"},
         "To: boss@example.org\nTo: ops@xn--bcher-kva.example\n",
         3,
         false,
         {"lf@example.org\nBcc: evil@example.org", "cr@example.org\rBcc: evil@example.org"}},
    };
    // One sink takes the mails of all cases, without TLS or a login, so its list grows from case
    // to case.
    TSmtpSink lSink({TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}});
    // How many mails the sink should hold by now. It goes up by one per case, which catches a mail
    // that was not delivered as well as one that was sent twice.
    std::size_t lMails = 0;
    for (const auto& lCase : cCases) {
        // Names the case in a failure message, since all of them share the checks below.
        SCOPED_TRACE(lCase.Name);
        tySMTPserver lSmtp;
        lSmtp.Server = "127.0.0.1";
        lSmtp.Port = lSink.Port();
        lSmtp.DefaultTo = lCase.DefaultTo;
        lSmtp.DefaultCC = lCase.DefaultCc;
        lSmtp.SendToFound = lCase.SendToFound;
        lSmtp.MaxFoundReceivers = lCase.Max;
        const tyReportReceivers lReceivers = ReportReceivers(lSmtp, lCase.FoundTo, lCase.FoundCc);
        EXPECT_EQ(lReceivers.Found, lCase.Found);
        EXPECT_EQ(lReceivers.OverLimit, lCase.OverLimit);
        EXPECT_EQ(lReceivers.LeftOut, lCase.LeftOut);
        // With the setting off or the limit passed, the default texts must come back untouched,
        // separators and spacing included, not taken apart and joined again.
        if (!lCase.SendToFound || lCase.OverLimit) {
            EXPECT_EQ(lReceivers.To, lSmtp.DefaultTo);
            EXPECT_EQ(lReceivers.Cc, lSmtp.DefaultCC);
        }

        const auto lResult = SendReportMail(lSmtp, cReport, lReceivers);
        // These checks end the test at once: the result is read through the pointer next, and
        // after a missing mail the count would be wrong for each later case.
        ASSERT_TRUE(lResult.has_value());
        ASSERT_TRUE(lResult->Sent) << lResult->Error;
        const std::vector<tyReceivedMail> lReceived = lSink.Mails();
        ASSERT_EQ(lReceived.size(), ++lMails);
        // The newest mail is the last one. The envelope decides who gets the mail, so it is
        // checked apart from the headers, which only show it.
        EXPECT_EQ(lReceived.back().RcptTos, lCase.Envelope);
        // The script reads the mail from its standard input. Comparing parsed addresses leaves the
        // mailer free in how it folds and quotes a header: the quoted name "Desk, first line" is
        // printed without its quotes.
        EXPECT_EQ(RunPython(cReadHeaders, lReceived.back().Eml), lCase.Headers);
    }
}

// A default list the mailer refuses is not mended by adding to it: the mail
// fails as it would without the setting, and says why.
TEST(ReportReceivers, DefaultsThatAreNoAddressesStayAsTyped)
{
    // Server and port are not set, as the expected error is about a receiver and not about a
    // connection.
    tySMTPserver lSmtp;
    // One good address beside the bad one: a single bad entry is enough to keep the whole list as
    // typed.
    lSmtp.DefaultTo = "boss@example.org, not an address";
    lSmtp.DefaultCC = "desk@example.org";
    lSmtp.SendToFound = true;
    // The found address is valid and within the limit, so only the bad default can be the reason
    // that it is not added.
    const tyReportReceivers lReceivers = ReportReceivers(lSmtp, {"a@example.org"}, {});
    EXPECT_EQ(lReceivers.To, lSmtp.DefaultTo);
    // Cc has nothing wrong with it, yet it stays as typed too: one bad default list stops the
    // adding for both.
    EXPECT_EQ(lReceivers.Cc, lSmtp.DefaultCC);
    const tyMailResult lResult = SendMail(lSmtp, ReportMailMessage(cReport, lReceivers));
    EXPECT_FALSE(lResult.Sent);
    // The error names only the entry at fault, not the whole list, so the user can see what to
    // correct.
    EXPECT_EQ(lResult.Error, "Invalid receiver: not an address");
}

} // namespace
