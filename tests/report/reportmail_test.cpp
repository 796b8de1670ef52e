/*
 * Sends report mails to a local SMTP sink and compares what arrives with what was asked for. Each
 * test starts its own sink, points the settings at that sink's port, calls SendReportMail and then
 * looks at both the returned value and the mails the sink kept. An empty return value stands for
 * no report to send, while a value with Sent false stands for a mail that failed.
 */
#include <gtest/gtest.h>

#include "common/trace.h"
#include "report/reportmail.h"
#include "support/smtpsink.h"

namespace {

const char* const cReadReport = R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
sys.stdout.write("Subject: %s\nTo: %s\nCc: %s\nType: %s\n\n" % (
    msg["Subject"], msg["To"], msg["Cc"], msg.get_content_type()))
sys.stdout.write(msg.get_content())
)PY";

// The sink must already exist, as its port is read here. DefaultTo holds two addresses in one
// text, so a mail also shows that the list is split.
tySMTPserver PlainSettings(const TSmtpSink& pSink)
{
    tySMTPserver lSmtp;
    lSmtp.Server = "127.0.0.1";
    lSmtp.Port = pSink.Port();
    lSmtp.DefaultTo = "boss@example.org; deputy@example.org";
    lSmtp.DefaultCC = "desk@example.org";
    return lSmtp;
}

tySinkOptions PlainSink()
{
    tySinkOptions lOptions;
    lOptions.Tls = TSinkTls::Plain;
    lOptions.Auth = TSinkAuth::Off;
    return lOptions;
}

// The two bytes after "caf" are one UTF-8 letter, so a body with a damaged charset or transfer
// encoding would not compare equal.
const TStringList cReport = {
    "<!DOCTYPE html>", "<html>", "  <head>", "  </head>", "  <body><p>caf\xC3\xA9</p>",
    "  </body>",       "</html>"};

TEST(ReportMail, NoReportSendsNothing)
{
    TSmtpSink lSink(PlainSink());
    // The first four lines end at "</head>", so this list has a start but no body.
    const TStringList lFour(cReport.begin(), cReport.begin() + 4);
    EXPECT_FALSE(SendReportMail(PlainSettings(lSink), lFour).has_value());
    EXPECT_FALSE(SendReportMail(PlainSettings(lSink), {}).has_value());
    EXPECT_TRUE(lSink.Mails().empty());
}

TEST(ReportMail, GoesToTheDefaultReceiversWithTheReportAsBody)
{
    TSmtpSink lSink(PlainSink());
    const auto lResult = SendReportMail(PlainSettings(lSink), cReport);
    ASSERT_TRUE(lResult.has_value());
    ASSERT_TRUE(lResult->Sent) << lResult->Error;
    const auto lMails = lSink.Mails();
    ASSERT_EQ(lMails.size(), 1u);
    EXPECT_EQ(lMails[0].RcptTos, (std::vector<std::string>{"boss@example.org", "deputy@example.org",
                                                           "desk@example.org"}));
    std::string lBody;
    for (const auto& lLine : cReport)
        lBody += lLine + "\r\n";
    // The receivers typed with a semicolon come back joined by a comma, as mail headers need.
    EXPECT_EQ(RunPython(cReadReport, lMails[0].Eml), "Subject: Varnel ITSM tickets follow-up\n"
                                                     "To: boss@example.org, deputy@example.org\n"
                                                     "Cc: desk@example.org\n"
                                                     "Type: text/html\n\n" +
                                                         lBody);
}

TEST(ReportMail, FailureIsTracedAndReturned)
{
    TSmtpSink lSink(PlainSink());
    tySMTPserver lSmtp = PlainSettings(lSink);
    // Only the login differs from the mail that succeeds above: the sink has Auth off, so giving a
    // user name makes the sending fail.
    lSmtp.UserName = "desk";
    lSmtp.Password = "hunter2";
    SendDebugClear();
    const auto lResult = SendReportMail(lSmtp, cReport);
    ASSERT_TRUE(lResult.has_value());
    EXPECT_FALSE(lResult->Sent);
    EXPECT_TRUE(lSink.Mails().empty());
    bool lTraced = false;
    for (const auto& lMessage : TraceMessages()) {
        // Looked for in every message, whatever its kind, so the loop does not stop once the error
        // is found.
        EXPECT_EQ(lMessage.Text.find("hunter2"), std::string::npos);
        if (lMessage.Kind == TTraceKind::Error &&
            lMessage.Text.find("Mail not sent: " + lResult->Error) != std::string::npos)
            lTraced = true;
    }
    EXPECT_TRUE(lTraced);
}

TEST(ReportMail, EmptyDefaultReceiversFailWithoutSending)
{
    TSmtpSink lSink(PlainSink());
    tySMTPserver lSmtp = PlainSettings(lSink);
    lSmtp.DefaultTo.clear();
    // Blanks alone must count as no receiver. The report itself is complete, so the result has a
    // value and tells of a failure.
    lSmtp.DefaultCC = "  ";
    const auto lResult = SendReportMail(lSmtp, cReport);
    ASSERT_TRUE(lResult.has_value());
    EXPECT_FALSE(lResult->Sent);
    EXPECT_TRUE(lSink.Mails().empty());
}

} // namespace
