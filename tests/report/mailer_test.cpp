/*
 * Sends mails with SendMail to SMTP servers on loopback and compares its result, including the
 * receivers left out and the kind of failure, with what the server took in. The servers are a sink
 * that records mails, a Postfix, a silent one and some scripted line by line; received messages
 * are read back by Python's email package or by HeaderValue. The last tests build messages without
 * a server. The time-outs, the implicit TLS port, the idle hook and the certificate variables hold
 * for the whole process, so a test that changes one puts it back right after the sending, before
 * an ASSERT can leave the test.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

#include "buildconfig.h"

#include "common/trace.h"
#include "report/mailer.h"
#include "report/mailmessage.h"
#include "rest/restclient.h"
#include "support/hostileserver.h"
#include "support/postfixserver.h"
#include "support/smtpsink.h"
#include "support/testca.h"

namespace {

// The server's answer to QUIT ("221 Bye") quoted in a text: the reply code at
// the start of a line or after a blank, not digits of a port number.
bool QuotesQuitReply(const std::string& pText)
{
    // The search goes on one character after a hit that did not count, so a later "221" in the
    // same text is still found.
    for (size_t lAt = pText.find("221"); lAt != std::string::npos;
         lAt = pText.find("221", lAt + 1)) {
        const bool lCodeStart = lAt == 0 || pText[lAt - 1] < '0' || pText[lAt - 1] > '9';
        const bool lCodeEnd =
            lAt + 3 < pText.size() && (pText[lAt + 3] == ' ' || pText[lAt + 3] == '-');
        if (lCodeStart && lCodeEnd)
            return true;
    }
    return false;
}

// Parses a received message with Python's email package and prints what the
// tests compare: one "Key: value" line per header, then the decoded body.
const char* const cReadMail = R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
out = []
for key in ("Subject", "From", "To", "Cc", "Reply-To", "Disposition-Notification-To"):
    value = msg.get(key)
    out.append("%s: %s" % (key, "" if value is None else str(value)))
out.append("Addresses-To: " + ",".join(a.addr_spec for a in msg["To"].addresses) if msg["To"] else "Addresses-To: ")
out.append("Date-Parsed: " + ("yes" if msg["Date"].datetime is not None else "no"))
out.append("Message-ID-Ok: " + ("yes" if msg["Message-ID"].startswith("<") and "@" in msg["Message-ID"] else "no"))
out.append("Content-Type: " + msg.get_content_type() + "; " + str(msg.get_content_charset()))
out.append("Defects: %d" % len(msg.defects))
sys.stdout.write("\n".join(out) + "\n\n")
sys.stdout.write(msg.get_content())
)PY";

// The script prints in a fixed order, with the count of defects last, then an empty line and the
// decoded body. Tests rely on this to find where the body starts.
std::string ParsedMail(const std::string& pEml)
{
    return RunPython(cReadMail, pEml);
}

// Holds the certificates and the builders for server options, settings and message that the mailer
// tests share. The fixtures derived from it inherit the set-up, so each of their test suites makes
// its own certificates and removes them again.
class MailerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to exist before a test calls Sink, which takes the paths of the server's certificate
        // and key from it.
        sCertificates = new TTestCA();
        // The test CA stands in for the system store, as for a self-hosted server.
        setenv("SSL_CERT_FILE", sCertificates->CaFile().c_str(), 1);
        SetMailTimeouts({5, 5});
    }
    static void TearDownTestSuite()
    {
        delete sCertificates;
        // A later suite sets the pointer again; until then it must not point to the deleted
        // object.
        sCertificates = nullptr;
        unsetenv("SSL_CERT_FILE");
    }

    // Options for a sink with the given TLS mode and login. The certificate is filled in for plain
    // servers too, so a test can change the TLS mode without more set-up.
    static tySinkOptions Sink(TSinkTls pTls, TSinkAuth pAuth, std::string pUser = {},
                              std::string pPassword = {})
    {
        tySinkOptions lOptions;
        lOptions.Tls = pTls;
        lOptions.Auth = pAuth;
        lOptions.User = std::move(pUser);
        lOptions.Password = std::move(pPassword);
        lOptions.CertFile = sCertificates->ServerCert();
        lOptions.KeyFile = sCertificates->ServerKey();
        return lOptions;
    }

    // Settings that reach pSink without a login; a test that needs one adds user and password. A
    // pPort of 0 stands for the port the sink listens on.
    static tySMTPserver Settings(const TSmtpSink& pSink, bool pSsl, int pPort = 0)
    {
        tySMTPserver lSmtp;
        lSmtp.Server = "127.0.0.1";
        lSmtp.Port = pPort ? pPort : pSink.Port();
        lSmtp.UseSSL = pSsl;
        lSmtp.From = "desk@example.org";
        return lSmtp;
    }

    // A small valid message that tests change where they need to. Html keeps its default, under
    // which the mail goes out as text/html.
    static tyMailMessage Message()
    {
        tyMailMessage lMessage;
        lMessage.Subject = "Varnel ITSM tickets follow-up";
        lMessage.Body = "<html>\r\n<p>x</p>\r\n</html>\r\n";
        lMessage.To = "boss@example.org";
        return lMessage;
    }

    // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite.
    static TTestCA* sCertificates;
};

TTestCA* MailerTest::sCertificates = nullptr;

TEST_F(MailerTest, StartTlsWithLoginDeliversTheReport)
{
    TSmtpSink lSink(Sink(TSinkTls::StartTls, TSinkAuth::On, "desk", "s3cret!"));
    tySMTPserver lSmtp = Settings(lSink, true);
    lSmtp.UserName = "desk";
    lSmtp.Password = "s3cret!";
    tyMailMessage lMessage = Message();
    lMessage.Subject = "Rapport \xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
    // A dot alone on a line is the SMTP sign for the end of the message. Sent as it stands it
    // would cut the mail there, so the expected body below has the dot and the paragraph after it.
    lMessage.Body = "<p>Caf\xC3\xA9</p>\r\n.\r\n<p>end</p>\r\n";
    // Mixes a display name, a semicolon and capital letters: the envelope gets the bare addresses,
    // in the letters typed, while the header keeps the name.
    lMessage.To = "Chef Service <Boss@Example.org>; second@example.org";
    lMessage.Cc = "\"Doe, John\" <john@example.org>, jane@example.org";

    // Empties the trace so that the search for the password at the end covers this sending.
    SendDebugClear();
    const tyMailResult lResult = SendMail(lSmtp, lMessage);
    ASSERT_TRUE(lResult.Sent) << lResult.Error;

    const auto lMails = lSink.Mails();
    ASSERT_EQ(lMails.size(), 1u);
    EXPECT_TRUE(lMails[0].Authenticated);
    EXPECT_EQ(lMails[0].Login, "desk");
    EXPECT_TRUE(lMails[0].Tls);
    EXPECT_EQ(lMails[0].MailFrom, "desk@example.org");
    // One envelope for all receivers, those of To first and then those of Cc, in the order typed.
    EXPECT_EQ(lMails[0].RcptTos,
              (std::vector<std::string>{"Boss@Example.org", "second@example.org",
                                        "john@example.org", "jane@example.org"}));
    EXPECT_EQ(ParsedMail(lMails[0].Eml), "Subject: Rapport \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n"
                                         "From: desk@example.org\n"
                                         "To: Chef Service <Boss@Example.org>, second@example.org\n"
                                         "Cc: \"Doe, John\" <john@example.org>, jane@example.org\n"
                                         "Reply-To: desk@example.org\n"
                                         "Disposition-Notification-To: desk@example.org\n"
                                         "Addresses-To: Boss@Example.org,second@example.org\n"
                                         "Date-Parsed: yes\n"
                                         "Message-ID-Ok: yes\n"
                                         "Content-Type: text/html; utf-8\n"
                                         "Defects: 0\n"
                                         "\n"
                                         "<p>Caf\xC3\xA9</p>\r\n.\r\n<p>end</p>\r\n");
    for (const std::string& lLine : TraceTexts())
        EXPECT_EQ(lLine.find("s3cret!"), std::string::npos) << lLine;
}

// A report of megabytes, given as lines, goes out encoded as it is read: each
// server, reading line by line or in large chunks, gets the whole of it.
TEST_F(MailerTest, LargeReportGivenAsLinesArrivesWhole)
{
    std::vector<std::string> lLines;
    std::string lJoined;
    // Goes on until the joined text reaches 3 MiB. The run of "x" has 0 to 96 characters, so the
    // line ends fall at changing places in the Base64 groups, and the two-byte character gets
    // split between groups now and then.
    for (int i = 0; lJoined.size() < (3u << 20); ++i) {
        lLines.push_back("<tr><td>" + std::to_string(i) + "</td><td>" +
                         std::string(static_cast<size_t>(i % 97), 'x') + "\xC3\xA9</td></tr>");
        // The expected body has CR LF after each line, the last one included, as the mailer adds
        // it to lines given without their ends.
        lJoined += lLines.back() + "\r\n";
    }
    for (const bool lLargeReads : {false, true}) {
        SCOPED_TRACE(lLargeReads);
        // Built anew in each pass, because the size limit set further down must not reach the next
        // pass's first server.
        tySinkOptions lOptions = Sink(TSinkTls::StartTls, TSinkAuth::Off);
        lOptions.LargeReads = lLargeReads;
        TSmtpSink lSink(lOptions);
        tyMailMessage lMessage = Message();
        // A pointer, not a copy: lLines has to outlive the sendings. With it set, the Body that
        // Message() filled in is not sent.
        lMessage.BodyLines = &lLines;
        const tyMailResult lResult = SendMail(Settings(lSink, true), lMessage);
        ASSERT_TRUE(lResult.Sent) << lResult.Error;
        const auto lMails = lSink.Mails();
        ASSERT_EQ(lMails.size(), 1u);
        const std::string lParsed = ParsedMail(lMails[0].Eml);
        EXPECT_NE(lParsed.find("Defects: 0\n\n"), std::string::npos);
        // 12 is the length of the text searched for, "Defects: 0" and its two line ends, so the
        // comparison starts at the body's first character.
        EXPECT_EQ(lParsed.substr(lParsed.find("Defects: 0\n\n") + 12), lJoined);

        // Larger than the server takes: refused, not half delivered.
        lOptions.MaxMessageBytes = 1 << 20;
        // 1 MiB is below the 3 MiB of text even before Base64 makes it longer. 552 is the SMTP
        // reply for a message over the size allowed.
        TSmtpSink lSmallSink(lOptions);
        const tyMailResult lRefused = SendMail(Settings(lSmallSink, true), lMessage);
        EXPECT_FALSE(lRefused.Sent);
        EXPECT_NE(lRefused.Error.find("552"), std::string::npos) << lRefused.Error;
        EXPECT_TRUE(lSmallSink.Mails().empty());
    }
}

TEST_F(MailerTest, ImplicitTlsOnItsPort)
{
    // Starts TLS at once on connection and sends no greeting in clear. Whether the mailer does the
    // same depends on the port number, not on the UseSSL setting alone.
    TSmtpSink lSink(Sink(TSinkTls::Implicit, TSinkAuth::On, "desk", "pw"));
    tySMTPserver lSmtp = Settings(lSink, true);
    lSmtp.UserName = "desk";
    lSmtp.Password = "pw";
    // On another port the mailer waits for a plain greeting that never comes.
    SetMailTimeouts({2, 2});
    // Both sides wait for the other here, so the short time-out is what ends the call.
    EXPECT_FALSE(SendMail(lSmtp, Message()).Sent);
    SetMailTimeouts({5, 5});
    EXPECT_TRUE(lSink.Mails().empty());

    SetImplicitTlsPort(lSink.Port()); // the sink plays port 465
    const tyMailResult lResult = SendMail(lSmtp, Message());
    // Put back before the ASSERT, which leaves the test when it fails and would hand the changed
    // port to the tests after it.
    SetImplicitTlsPort(465);
    ASSERT_TRUE(lResult.Sent) << lResult.Error;
    const auto lMails = lSink.Mails();
    ASSERT_EQ(lMails.size(), 1u);
    EXPECT_TRUE(lMails[0].Authenticated);
}

TEST_F(MailerTest, PlainWithoutAccount)
{
    TSmtpSink lSink(Sink(TSinkTls::Plain, TSinkAuth::Off));
    tyMailMessage lMessage = Message();
    // Switches the content type to text/plain; the character set stays utf-8.
    lMessage.Html = false;
    lMessage.Body = "This is an SMTP gateway test.";
    const tyMailResult lResult = SendMail(Settings(lSink, false), lMessage);
    ASSERT_TRUE(lResult.Sent) << lResult.Error;
    const auto lMails = lSink.Mails();
    ASSERT_EQ(lMails.size(), 1u);
    EXPECT_FALSE(lMails[0].Tls);
    EXPECT_FALSE(lMails[0].Authenticated);
    const std::string lParsed = ParsedMail(lMails[0].Eml);
    EXPECT_NE(lParsed.find("Content-Type: text/plain; utf-8\n"), std::string::npos) << lParsed;
    // The two line ends tie the text to the start of the body, right after the empty line.
    EXPECT_NE(lParsed.find("\n\nThis is an SMTP gateway test."), std::string::npos) << lParsed;
}

// One way in which a sending fails: what the server offers, what the settings ask for, and the
// error text and kind expected.
struct tyFailureCase {
    const char* Name;
    TSinkTls Tls;
    TSinkAuth Auth;
    bool UseSsl;
    // Empty for no login; the password is set by the test in either case.
    const char* User;
    const char* ErrorPart; // expected in the error text
    TFailureKind Kind;
};

// Joins the certificates and helpers of MailerTest with the table's cases. WithParamInterface adds
// the parameter without a second test base class.
class MailerFailureTest : public MailerTest, public testing::WithParamInterface<tyFailureCase> {};

TEST_P(MailerFailureTest, NothingIsDelivered)
{
    const tyFailureCase& lCase = GetParam();
    // The server knows another password than the one sent, so a login that gets as far as being
    // checked is refused.
    TSmtpSink lSink(Sink(lCase.Tls, lCase.Auth, "desk", "right-password"));
    tySMTPserver lSmtp = Settings(lSink, lCase.UseSsl);
    lSmtp.UserName = lCase.User;
    lSmtp.Password = "wrong-password";
    const tyMailResult lResult = SendMail(lSmtp, Message());
    EXPECT_FALSE(lResult.Sent);
    EXPECT_NE(lResult.Error.find(lCase.ErrorPart), std::string::npos) << lResult.Error;
    // The text names the user and quotes the server but must not hold the password that was tried.
    EXPECT_EQ(lResult.Error.find("wrong-password"), std::string::npos) << lResult.Error;
    EXPECT_EQ(lResult.Kind, lCase.Kind) << lResult.Error;
    EXPECT_TRUE(lSink.Mails().empty());
}

// ErrorPart stops where the text begins to vary, after the reply code or before the port number.
// 535 is the SMTP reply for a refused login. A missing login offer counts as the server's reply, a
// missing STARTTLS as a transport failure.
const tyFailureCase cFailureCases[] = {
    {"LoginRefused", TSinkTls::StartTls, TSinkAuth::Refuse, true, "desk",
     "refused the login of \"desk\": Login denied (server: 535 ", TFailureKind::fkServerReply},
    {"WrongPassword", TSinkTls::Plain, TSinkAuth::On, false, "desk",
     "refused the login of \"desk\": Login denied (server: 535 ", TFailureKind::fkServerReply},
    {"NoAuthOfferedPlain", TSinkTls::Plain, TSinkAuth::Off, false, "desk", "offers no login",
     TFailureKind::fkServerReply},
    {"NoAuthOfferedAfterStartTls", TSinkTls::StartTls, TSinkAuth::Off, true, "desk",
     "offers no login", TFailureKind::fkServerReply},
    // SSL wanted: a server without STARTTLS is not used in clear.
    {"StartTlsMissing", TSinkTls::Plain, TSinkAuth::Off, true, "",
     "TLS failure with the SMTP server 127.0.0.1:", TFailureKind::fkTransport},
};

INSTANTIATE_TEST_SUITE_P(Servers, MailerFailureTest, testing::ValuesIn(cFailureCases),
                         [](const auto& pInfo) { return std::string(pInfo.param.Name); });

// The unfolded value of the first pName header of pEml ("" when absent),
// whether its lines end in CR LF (as sent) or LF (as a Maildir keeps them).
std::string HeaderValue(const std::string& pEml, const std::string& pName)
{
    // The line end put in front lets the first header be found in the same way as the others, by a
    // line end and its name, so that "To" does not match inside "Reply-To".
    std::string lHeaders = "\n";
    for (const char lChar : pEml)
        if (lChar != '\r')
            lHeaders += lChar;
    // Cuts the body off, where a line could look like a header. The + 1 keeps the line end of the
    // last header, which the loop below needs. Without an empty line find gives npos, npos + 1 is
    // 0, and the result is an empty value.
    lHeaders.resize(std::min(lHeaders.size(), lHeaders.find("\n\n") + 1));
    size_t lAt = lHeaders.find("\n" + pName + ": ");
    if (lAt == std::string::npos)
        return {};
    // Skips the line end, the name, the colon and the blank: the name's length and 3.
    lAt += pName.size() + 3;
    std::string lValue;
    for (size_t lEnd; (lEnd = lHeaders.find('\n', lAt)) != std::string::npos; lAt = lEnd + 1) {
        lValue += lHeaders.substr(lAt, lEnd - lAt);
        // A line starting with a blank continues the header. Just the line end is removed, so
        // "a,\n b" becomes "a, b" with its blank. After the last header, comparing at the very end
        // of the text is allowed and finds no blank, which ends the loop.
        if (lHeaders.compare(lEnd + 1, 1, " ") != 0)
            break;
    }
    return lValue;
}

std::string Addresses(const std::vector<tyLeftOutReceiver>& pLeftOut)
{
    std::string lText;
    for (const tyLeftOutReceiver& lReceiver : pLeftOut)
        lText += (lText.empty() ? "" : ",") + lReceiver.Address;
    return lText;
}

// The part before the "@" has 10000 characters where SMTP allows 64, so this address cannot be
// offered to a server.
const std::string cLongAddress = std::string(10000, 'x') + "@example.org";

// Receivers the server refuses, or that cannot travel to it, are left out;
// the mail goes to the others, whose names alone are in the headers.
TEST_F(MailerTest, ReceiversThatCannotGoAreLeftOutNotTheMail)
{
    // The lengths sit on both sides of the SMTP limits, 64 for a local part, 255 for a domain and
    // 256 for a path with its angle brackets. 64 + 1 + 186 + 4 characters make 255, with brackets
    // 257, and are left out; with 185 the path is 256 and goes. The domain of 252 + 4 is one over
    // its limit.
    const struct {
        const char* Name;
        // Whether the server offers SMTPUTF8, the extension that non-ASCII local parts need.
        bool SmtpUtf8;
        std::string To, Cc;
        std::vector<std::string> Envelope; // what the server took
        // As the mail shows them: without those left out, with display names in quotes and domains
        // in ASCII form.
        std::string HeaderTo, HeaderCc;
        // An address over 80 characters is cut there and gets "...". So 64 "p", the "@" and 15 "e"
        // are what remains of one, and "a@" with 78 "d" of another.
        std::string LeftOut; // addresses, in order
        // Expected when a non-ASCII address is really sent. With ASCII receivers it stays false
        // even if the server offers the extension.
        bool Utf8Envelope;   // MAIL FROM carries SMTPUTF8
    } cCases[] = {
        {"refused first, in To",
         false,
         "gone@example.org, boss@example.org",
         "desk@example.org",
         {"boss@example.org", "desk@example.org"},
         "boss@example.org",
         "desk@example.org",
         "gone@example.org",
         false},
        {"refused last, in Cc, with SMTPUTF8",
         true,
         "boss@example.org",
         "desk@example.org; GONE@example.org",
         {"boss@example.org", "desk@example.org"},
         "boss@example.org",
         "desk@example.org",
         "GONE@example.org",
         false},
        {"non-ASCII local part without SMTPUTF8, first and in the middle",
         false,
         "chlo\xC3\xA9.garcia@example.org, boss@example.org, \xC3\xA9lise@example.org",
         "Desk Team <desk@example.org>",
         {"boss@example.org", "desk@example.org"},
         "boss@example.org",
         "\"Desk Team\" <desk@example.org>",
         "chlo\xC3\xA9.garcia@example.org,\xC3\xA9lise@example.org",
         false},
        {"non-ASCII local part with SMTPUTF8",
         true,
         "chlo\xC3\xA9.garcia@example.org, boss@example.org",
         "",
         {"chlo\xC3\xA9.garcia@example.org", "boss@example.org"},
         "chlo\xC3\xA9.garcia@example.org, boss@example.org",
         "",
         "",
         true},
        {"bytes that are no UTF-8, in the local part or the domain, with SMTPUTF8",
         true,
         "chlo\xE9@example.org, boss@example.org, ops@b\xFC"
         "cher.example",
         "",
         {"boss@example.org"},
         "boss@example.org",
         "",
         "chlo\xE9@example.org,ops@b\xFC"
         "cher.example",
         false},
        {"internationalised domain in its ASCII form, both modes",
         false,
         "ops@b\xC3\xBC"
         "cher.example",
         "",
         {"ops@xn--bcher-kva.example"},
         "ops@xn--bcher-kva.example",
         "",
         "",
         false},
        {"internationalised domain with SMTPUTF8",
         true,
         "ops@B\xC3\x9C"
         "CHER.example",
         "",
         {"ops@xn--bcher-kva.example"},
         "ops@xn--bcher-kva.example",
         "",
         "",
         false},
        {"too long for SMTP: 10 kB, a local part of 65, a path of 257, a domain of 256",
         true,
         cLongAddress + ", boss@example.org, " + std::string(65, 'l') + "@example.org, " +
             std::string(64, 'p') + "@" + std::string(186, 'e') + ".org",
         std::string(64, 'k') + "@example.org, a@" + std::string(252, 'd') + ".org, " +
             std::string(64, 'q') + "@" + std::string(185, 'e') + ".org",
         {"boss@example.org", std::string(64, 'k') + "@example.org",
          std::string(64, 'q') + "@" + std::string(185, 'e') + ".org"},
         "boss@example.org",
         std::string(64, 'k') + "@example.org, " + std::string(64, 'q') + "@" +
             std::string(185, 'e') + ".org",
         cLongAddress.substr(0, 80) + "...," + std::string(65, 'l') + "@example.org," +
             std::string(64, 'p') + "@" + std::string(15, 'e') + "...,a@" + std::string(78, 'd') +
             "...",
         false},
        {"everything at once, nothing but the last one goes",
         false,
         cLongAddress + ", chlo\xC3\xA9@example.org, gone@example.org",
         "desk@example.org",
         {"desk@example.org"},
         "",
         "desk@example.org",
         cLongAddress.substr(0, 80) + "...,chlo\xC3\xA9@example.org,gone@example.org",
         false},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        tySinkOptions lOptions = Sink(TSinkTls::Plain, TSinkAuth::Off);
        lOptions.SmtpUtf8 = lCase.SmtpUtf8;
        lOptions.Refused = {"gone@example.org"};
        TSmtpSink lSink(lOptions);
        tyMailMessage lMessage = Message();
        lMessage.To = lCase.To;
        lMessage.Cc = lCase.Cc;
        const tyMailResult lResult = SendMail(Settings(lSink, false), lMessage);
        ASSERT_TRUE(lResult.Sent) << lResult.Error;
        // The order is that of To and then Cc, whether an address was refused by the server or not
        // offered to it at all.
        EXPECT_EQ(Addresses(lResult.LeftOut), lCase.LeftOut);
        for (const tyLeftOutReceiver& lReceiver : lResult.LeftOut) {
            // The server's own refusal, never its farewell.
            if (lReceiver.Address == "gone@example.org" ||
                lReceiver.Address == "GONE@example.org") {
                EXPECT_EQ(lReceiver.Reason, "550 5.1.1 <" + lReceiver.Address +
                                                ">: Recipient address rejected: no such user");
            }
            EXPECT_FALSE(QuotesQuitReply(lReceiver.Reason)) << lReceiver.Reason;
        }
        const auto lMails = lSink.Mails();
        ASSERT_EQ(lMails.size(), 1u);
        // The envelope and the headers are compared apart, as a receiver could be dropped from one
        // and stay in the other.
        EXPECT_EQ(lMails[0].RcptTos, lCase.Envelope);
        EXPECT_EQ(HeaderValue(lMails[0].Eml, "To"), lCase.HeaderTo);
        EXPECT_EQ(HeaderValue(lMails[0].Eml, "Cc"), lCase.HeaderCc);
        const bool lUtf8 = std::find(lMails[0].MailOptions.begin(), lMails[0].MailOptions.end(),
                                     "SMTPUTF8") != lMails[0].MailOptions.end();
        EXPECT_EQ(lUtf8, lCase.Utf8Envelope);
        // No header line runs past the limit of a line, however long an address was.
        const std::string lHeaders = lMails[0].Eml.substr(0, lMails[0].Eml.find("\r\n\r\n"));
        // Takes the header block line by line and measures without the CR LF. The last line has no
        // end in this text, so min puts its end at the text's size, and the step of 2 then ends
        // the loop.
        for (size_t lStart = 0, lEnd; lStart < lHeaders.size(); lStart = lEnd + 2) {
            lEnd = std::min(lHeaders.find("\r\n", lStart), lHeaders.size());
            // Leaves room for the longest address that goes, 254 characters on one line, and is
            // far below the 10000 of the one that does not.
            EXPECT_LE(lEnd - lStart, 300u);
        }
    }
}

// When no receiver is left the mail fails, and says why for each of them.
TEST_F(MailerTest, NoReceiverLeftFailsWithTheRefusals)
{
    const struct {
        const char* Name;
        bool SmtpUtf8;
        std::string To, Cc;
        // Each part must occur somewhere in the error text. They are fragments because the port
        // number stands between some of them.
        std::vector<std::string> ErrorParts;
    } cCases[] = {
        {"every one refused",
         true,
         "gone@example.org",
         "lost@example.org",
         {"refused every receiver: gone@example.org (550 5.1.1 <gone@example.org>: Recipient "
          "address rejected: no such user), lost@example.org (550 5.1.1 <lost@example.org>:"}},
        {"non-ASCII without SMTPUTF8 and refused",
         false,
         "chlo\xC3\xA9@example.org",
         "gone@example.org",
         {"refused every receiver: ", "chlo\xC3\xA9@example.org (non-ASCII local part",
          "gone@example.org (550 5.1.1 <gone@example.org>"}},
        {"none can travel to a server without SMTPUTF8",
         false,
         "chlo\xC3\xA9@example.org, \xC3\xA9lise@example.org",
         "",
         {"No receiver can be sent to through 127.0.0.1:",
          "\xC3\xA9lise@example.org (non-ASCII local part, and the server offers no SMTPUTF8"}},
        {"refused, and one too long",
         true,
         cLongAddress,
         "gone@example.org",
         {"refused every receiver: gone@example.org (550 5.1.1",
          "; not offered: " + cLongAddress.substr(0, 80) +
              "... (local part of 10000 octets, more than 64)"}},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        tySinkOptions lOptions = Sink(TSinkTls::Plain, TSinkAuth::Off);
        lOptions.SmtpUtf8 = lCase.SmtpUtf8;
        // Both are refused, so in no case is a receiver left.
        lOptions.Refused = {"gone@example.org", "lost@example.org"};
        TSmtpSink lSink(lOptions);
        tyMailMessage lMessage = Message();
        lMessage.To = lCase.To;
        lMessage.Cc = lCase.Cc;
        const tyMailResult lResult = SendMail(Settings(lSink, false), lMessage);
        EXPECT_FALSE(lResult.Sent);
        // Holds also for the case where nobody was offered to the server: what it offers in its
        // greeting is what ruled the receivers out.
        EXPECT_EQ(lResult.Kind, TFailureKind::fkServerReply) << lResult.Error;
        for (const std::string& lPart : lCase.ErrorParts)
            EXPECT_NE(lResult.Error.find(lPart), std::string::npos) << lResult.Error;
        EXPECT_FALSE(QuotesQuitReply(lResult.Error)) << lResult.Error;
        EXPECT_TRUE(lSink.Mails().empty());
    }
    // Nothing that can travel at all: no connection is made.
    tyMailMessage lMessage = Message();
    // One local part and one domain over their limits, so both drop out by length, before a
    // server's offer could matter.
    lMessage.To = cLongAddress + "; a@" + std::string(300, 'd') + ".org";
    tySMTPserver lSmtp;
    lSmtp.Server = "127.0.0.1";
    // Nothing listens there. If the mailer tried to connect, the error would be about the
    // connection and not about the receivers.
    lSmtp.Port = ClosedLoopbackPort();
    const tyMailResult lResult = SendMail(lSmtp, lMessage);
    EXPECT_FALSE(lResult.Sent);
    // rfind with position 0 looks at the start of the text alone, so this checks how the error
    // begins.
    EXPECT_EQ(lResult.Error.rfind("No receiver can be sent to: xxxx", 0), 0u) << lResult.Error;
    // Shows that the long address was shortened in this text as well.
    EXPECT_LT(lResult.Error.size(), 400u) << lResult.Error;
}

// An SMTP server that answers each RCPT TO from pReplies (by address;
// "250 ok" for others) and the end of DATA with pDataReply; it records the
// message it was given.
THostileServer::TScript ScriptedSmtp(std::map<std::string, std::string> pReplies,
                                     std::string pDataReply, std::string* pMessage)
{
    // The replies are moved into the script, but pMessage stays a plain pointer: the string it
    // points to must live as long as the server that runs the script.
    return [pReplies = std::move(pReplies), pDataReply = std::move(pDataReply),
            pMessage](THostileConnection& pConnection) {
        pConnection.Send("220 scripted ESMTP\r\n");
        // Ends when no more lines can be read, for instance when the client closes the connection
        // without QUIT.
        for (std::string lLine; pConnection.ReadLine(lLine);) {
            if (lLine.starts_with("EHLO")) {
                // The hyphen says that another line follows. Neither STARTTLS, a login nor
                // SMTPUTF8 is offered, so this server suits plain ASCII mail without an account.
                pConnection.Send("250-scripted\r\n250 8BITMIME\r\n");
            } else if (lLine.starts_with("RCPT TO:<")) {
                const std::string lAddress = lLine.substr(9, lLine.find('>') - 9);
                const auto lReply = pReplies.find(lAddress);
                // The final line end is added here; a reply of several lines brings those in
                // between itself.
                pConnection.Send((lReply == pReplies.end() ? "250 ok" : lReply->second) + "\r\n");
            } else if (lLine.starts_with("DATA")) {
                pConnection.Send("354 go on\r\n");
                // Records the message as sent, up to the line with the dot alone, and puts back
                // the line ends that ReadLine took off, so HeaderValue can find the empty line
                // after the headers.
                for (std::string lData; pConnection.ReadLine(lData) && lData != ".";)
                    *pMessage += lData + "\r\n";
                pConnection.Send(pDataReply + "\r\n");
            } else if (lLine.starts_with("QUIT")) {
                pConnection.Send("221 bye\r\n");
                return;
            } else {
                // Covers the commands not named above, such as MAIL FROM.
                pConnection.Send("250 ok\r\n");
            }
        }
    };
}

// Each refusal is the server's own reply to that receiver, whatever its
// form; a failure after the receivers quotes its reply, never the farewell.
TEST_F(MailerTest, RefusalsAreTheServersOwnReplies)
{
    // Far longer than the 200 characters expected of it below.
    const std::string lHuge = "553 5.1.3 " + std::string(5000, 'z');
    // Declared before the server, so it is destroyed after it: the script writes into this string.
    std::string lReceived;
    THostileServer lServer(
        ScriptedSmtp({{"multi@example.org", "550-5.1.1 first line\r\n550 5.1.1 second line"},
                      {"later@example.org", "450 4.2.1 try again later"},
                      {"huge@example.org", lHuge},
                      {"escape@example.org", "551 5.1.6 \x1b[31mmoved\a"},
                      {"ok@example.org", "250"}},
                     "250 queued", &lReceived));
    tySMTPserver lSmtp;
    lSmtp.Server = "127.0.0.1";
    lSmtp.Port = lServer.Port();
    tyMailMessage lMessage = Message();
    lMessage.To = "multi@example.org, ok@example.org, later@example.org";
    lMessage.Cc = "huge@example.org; escape@example.org";
    const tyMailResult lResult = SendMail(lSmtp, lMessage);
    ASSERT_TRUE(lResult.Sent) << lResult.Error;
    // Five receivers were given. The bare "250" without a text counts as accepted, which leaves
    // four.
    ASSERT_EQ(lResult.LeftOut.size(), 4u);
    // The lines of one reply are joined by a blank, with the code of each line kept.
    EXPECT_EQ(lResult.LeftOut[0].Reason, "550-5.1.1 first line 550 5.1.1 second line");
    EXPECT_EQ(lResult.LeftOut[1].Reason, "450 4.2.1 try again later");
    EXPECT_EQ(lResult.LeftOut[2].Reason, lHuge.substr(0, 200));
    // The escape and bell characters appear as readable text, so that a server's reply cannot
    // steer a terminal or break up a log line.
    EXPECT_EQ(lResult.LeftOut[3].Reason, "551 5.1.6 \\x1b[31mmoved\\x07");
    EXPECT_EQ(HeaderValue(lReceived, "To"), "ok@example.org");
    // Both receivers in Cc were refused, so no address remains for that header.
    EXPECT_EQ(HeaderValue(lReceived, "Cc"), "");

    std::string lRefused;
    // Takes the receivers and refuses the message itself, at the end of DATA. The error must quote
    // that reply and not the "221 bye" that may come after it.
    THostileServer lRefusing(ScriptedSmtp({}, "554 5.6.0 message refused", &lRefused));
    lSmtp.Port = lRefusing.Port();
    const tyMailResult lFailed = SendMail(lSmtp, Message());
    EXPECT_FALSE(lFailed.Sent);
    EXPECT_NE(lFailed.Error.find("(server: 554 5.6.0 message refused)"), std::string::npos)
        << lFailed.Error;
    EXPECT_EQ(lFailed.Kind, TFailureKind::fkServerReply);
}

// A server that speaks TLS from its first byte, on a port where a plain
// greeting was due, is named as such; a silent one is still a time-out.
TEST_F(MailerTest, TlsFirstServerOnAStartTlsPortIsNamed)
{
    // With SSL wanted the mailer expects a plain greeting before STARTTLS, and without SSL a plain
    // greeting too, so both settings run into the same silence.
    for (const bool lSsl : {true, false}) {
        SCOPED_TRACE(lSsl);
        TSmtpSink lSink(Sink(TSinkTls::Implicit, TSinkAuth::Off));
        // A TLS server waits for the client to speak first, so the sending lasts until the
        // time-out; a short one keeps the test quick.
        SetMailTimeouts({2, 2});
        const tyMailResult lResult = SendMail(Settings(lSink, lSsl), Message());
        SetMailTimeouts({5, 5});
        EXPECT_FALSE(lResult.Sent);
        EXPECT_NE(lResult.Error.find("the server expects TLS from the first byte (port " +
                                     std::to_string(lSink.Port()) + ")"),
                  std::string::npos)
            << lResult.Error;
        // The silence looks like a time-out at first, but the more exact cause has to replace that
        // text, and the kind below with it.
        EXPECT_EQ(lResult.Error.find("did not answer in time"), std::string::npos) << lResult.Error;
        EXPECT_EQ(lResult.Kind, TFailureKind::fkTransport);
        EXPECT_TRUE(lSink.Mails().empty());
    }
}

// The main paths against a production mail server: Postfix on loopback,
// read back from its own mailbox (envelope and headers).
class MailerPostfixTest : public MailerTest {
protected:
    // A server with the test's certificate, one account and one refused receiver; pSmtpUtf8 says
    // whether it offers SMTPUTF8.
    static tyPostfixOptions Postfix(bool pSmtpUtf8)
    {
        tyPostfixOptions lOptions;
        lOptions.CertFile = sCertificates->ServerCert();
        lOptions.KeyFile = sCertificates->ServerKey();
        lOptions.User = "desk";
        lOptions.Password = "pf-s3cret";
        lOptions.SmtpUtf8 = pSmtpUtf8;
        lOptions.Refused = {"gone@example.org"};
        return lOptions;
    }
    // Hides the function of the same name in MailerTest. It takes a port rather than a sink, as
    // one Postfix listens on several, and logs in unless an empty user is given.
    static tySMTPserver Settings(int pPort, bool pSsl, const std::string& pUser = "desk",
                                 const std::string& pPassword = "pf-s3cret")
    {
        tySMTPserver lSmtp;
        lSmtp.Server = "127.0.0.1";
        lSmtp.Port = pPort;
        lSmtp.UseSSL = pSsl;
        lSmtp.UserName = pUser;
        lSmtp.Password = pPassword;
        lSmtp.From = "desk@example.org";
        return lSmtp;
    }
    // The receivers in the order in which the mails are given, for comparing with a list.
    static std::vector<std::string> Receivers(const std::vector<tyDeliveredMail>& pMails)
    {
        std::vector<std::string> lReceivers;
        for (const tyDeliveredMail& lMail : pMails)
            lReceivers.push_back(lMail.DeliveredTo);
        return lReceivers;
    }
};

TEST_F(MailerPostfixTest, LoginOverStartTlsAndImplicitTlsLeavesTheRefusedReceiverOut)
{
    TPostfixServer lServer(Postfix(true));
    const struct {
        const char* Name;
        int Port;
        bool Implicit;
    } cRows[] = {
        {"STARTTLS on the submission port", lServer.SubmissionPort(), false},
        {"TLS from the first byte", lServer.SmtpsPort(), true},
    };
    // Counts over both rows, as the mailbox is not emptied between them.
    size_t lDelivered = 0;
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        tyMailMessage lMessage = Message();
        lMessage.To = "gone@example.org, Chef <boss@example.org>";
        lMessage.Cc = "desk@example.org";
        // The mailer starts TLS at once on this port number alone, so the first row must run with
        // the usual one.
        if (lRow.Implicit)
            SetImplicitTlsPort(lRow.Port);
        const tyMailResult lResult = SendMail(Settings(lRow.Port, true), lMessage);
        SetImplicitTlsPort(465);
        ASSERT_TRUE(lResult.Sent) << lResult.Error << "\n" << lServer.Log();
        ASSERT_EQ(lResult.LeftOut.size(), 1u);
        EXPECT_EQ(lResult.LeftOut[0].Address, "gone@example.org");
        EXPECT_EQ(lResult.LeftOut[0].Reason,
                  "550 5.1.1 <gone@example.org>: Recipient address rejected: no such user");
        // Of the three receivers one is refused; each of the other two gets a copy.
        lDelivered += 2;
        // Postfix confirms a mail when it has queued it, which may be before it is in the mailbox,
        // so the test has to wait for the number expected.
        const auto lMails = lServer.WaitForMails(lDelivered);
        ASSERT_EQ(lMails.size(), lDelivered) << lServer.Log();
        // Each receiver has its own copy, the mails of the rows before included.
        std::vector<std::string> lExpected(lDelivered / 2, "boss@example.org");
        // The mails come grouped by receiver. After the second row lDelivered is 4: two entries
        // for boss were made above, and this fills the list up with two for desk.
        lExpected.resize(lDelivered, "desk@example.org");
        EXPECT_EQ(Receivers(lMails), lExpected);
        for (const tyDeliveredMail& lMail : lMails) {
            EXPECT_EQ(lMail.ReturnPath, "desk@example.org");
            EXPECT_EQ(HeaderValue(lMail.Eml, "To"), "\"Chef\" <boss@example.org>");
            EXPECT_EQ(HeaderValue(lMail.Eml, "Cc"), "desk@example.org");
            // Postfix's own stamp: TLS and a login ("ESMTPSA"), as the account.
            EXPECT_NE(lMail.Eml.find("with ESMTPSA"), std::string::npos) << lMail.Eml;
            EXPECT_NE(lMail.Eml.find("(Authenticated sender: desk@pel.test)"), std::string::npos)
                << lMail.Eml.substr(0, 600);
        }
    }
    // A wrong password is refused; without a login no receiver is taken.
    {
        const tyMailResult lResult =
            SendMail(Settings(lServer.SubmissionPort(), true, "desk", "wrong"), Message());
        EXPECT_FALSE(lResult.Sent);
        EXPECT_NE(lResult.Error.find("refused the login of \"desk\""), std::string::npos)
            << lResult.Error;
    }
    {
        // With an empty user the mailer attempts no login and goes on to the receivers, which this
        // port refuses to clients that have not logged in.
        const tyMailResult lResult =
            SendMail(Settings(lServer.SubmissionPort(), true, "", ""), Message());
        EXPECT_FALSE(lResult.Sent);
        EXPECT_NE(lResult.Error.find("refused every receiver: boss@example.org (554 5.7.1 "),
                  std::string::npos)
            << lResult.Error;
    }
    // TLS from the first byte where a greeting was due.
    {
        SetMailTimeouts({2, 2});
        // The implicit TLS port is 465 again by now, so the mailer takes this one for a STARTTLS
        // port and waits for a greeting.
        const tyMailResult lResult = SendMail(Settings(lServer.SmtpsPort(), true), Message());
        SetMailTimeouts({5, 5});
        EXPECT_NE(lResult.Error.find("the server expects TLS from the first byte (port " +
                                     std::to_string(lServer.SmtpsPort()) + ")"),
                  std::string::npos)
            << lResult.Error;
    }
    // Asks for one mail more than was delivered and expects it not to arrive: the failed sendings
    // have left nothing behind.
    EXPECT_EQ(lServer.WaitForMails(lDelivered + 1, 1).size(), lDelivered);
}

// A non-ASCII local part goes with SMTPUTF8 and is left out without it; an
// internationalised domain goes in its ASCII form either way.
TEST_F(MailerPostfixTest, NonAsciiReceiversFollowWhatTheServerOffers)
{
    // Both at once: servers of their own folders and ports do not meet.
    TPostfixServer lWith(Postfix(true));
    TPostfixServer lWithout(Postfix(false));
    for (const bool lSmtpUtf8 : {true, false}) {
        SCOPED_TRACE(lSmtpUtf8 ? "SMTPUTF8" : "ASCII only");
        // A reference, as the two servers run through the whole test and are not copied.
        TPostfixServer& lServer = lSmtpUtf8 ? lWith : lWithout;
        tyMailMessage lMessage = Message();
        lMessage.To = "chlo\xC3\xA9.garcia@example.org, ops@b\xC3\xBC"
                      "cher.example";
        // The plain port takes mail without TLS and without a login, which leaves SMTPUTF8 as the
        // difference between the passes.
        const tyMailResult lResult = SendMail(Settings(lServer.PlainPort(), false, ""), lMessage);
        ASSERT_TRUE(lResult.Sent) << lResult.Error << "\n" << lServer.Log();
        // The second address has a plain local part, and its domain can be written in ASCII, so it
        // goes in both passes.
        const std::vector<std::string> lExpected =
            lSmtpUtf8 ? std::vector<std::string>{"chlo\xC3\xA9.garcia@example.org",
                                                 "ops@xn--bcher-kva.example"}
                      : std::vector<std::string>{"ops@xn--bcher-kva.example"};
        const auto lMails = lServer.WaitForMails(lExpected.size());
        EXPECT_EQ(Receivers(lMails), lExpected) << lServer.Log();
        EXPECT_EQ(lResult.LeftOut.size(), lSmtpUtf8 ? 0u : 1u);
        for (const tyDeliveredMail& lMail : lMails) {
            // The header follows the envelope: the address left out must not show up in the mail
            // of the other receiver.
            EXPECT_EQ(HeaderValue(lMail.Eml, "To"),
                      lSmtpUtf8 ? "chlo\xC3\xA9.garcia@example.org, ops@xn--bcher-kva.example"
                                : "ops@xn--bcher-kva.example");
            // Looks for the stamp that must be absent. Postfix marks a mail taken with SMTPUTF8 as
            // "UTF8SMTP" and others as "ESMTP", so finding the opposite one would mean that the
            // wrong mode was used.
            EXPECT_EQ(lMail.Eml.find(lSmtpUtf8 ? "with ESMTP " : "with UTF8SMTP"),
                      std::string::npos)
                << lMail.Eml;
        }
    }
}

TEST_F(MailerTest, ServerCertificateIsVerified)
{
    // Signed by a CA that is not trusted, then trusted but for another host.
    {
        TSmtpSink lSink(Sink(TSinkTls::StartTls, TSinkAuth::Off));
        // Replaces the trusted bundle instead of adding to it, so the CA that signed the server's
        // certificate is unknown for this one sending.
        setenv("SSL_CERT_FILE", sCertificates->OtherCaFile().c_str(), 1);
        const tyMailResult lResult = SendMail(Settings(lSink, true), Message());
        setenv("SSL_CERT_FILE", sCertificates->CaFile().c_str(), 1);
        EXPECT_FALSE(lResult.Sent);
        EXPECT_TRUE(lSink.Mails().empty());
    }
    {
        tySinkOptions lOptions = Sink(TSinkTls::StartTls, TSinkAuth::Off);
        // This certificate comes from the trusted CA but names another host, so checking the
        // signature alone would accept it.
        lOptions.CertFile = sCertificates->WrongHostCert();
        lOptions.KeyFile = sCertificates->WrongHostKey();
        TSmtpSink lSink(lOptions);
        const tyMailResult lResult = SendMail(Settings(lSink, true), Message());
        EXPECT_FALSE(lResult.Sent);
        EXPECT_TRUE(lSink.Mails().empty());
    }
    // CURL_CA_BUNDLE is the second place a bundle may be named.
    {
        TSmtpSink lSink(Sink(TSinkTls::StartTls, TSinkAuth::Off));
        // Has to go first: with the right bundle still named here, the sending would succeed
        // without the other variable being read.
        unsetenv("SSL_CERT_FILE");
        setenv("CURL_CA_BUNDLE", sCertificates->CaFile().c_str(), 1);
        const tyMailResult lResult = SendMail(Settings(lSink, true), Message());
        unsetenv("CURL_CA_BUNDLE");
        setenv("SSL_CERT_FILE", sCertificates->CaFile().c_str(), 1);
        EXPECT_TRUE(lResult.Sent) << lResult.Error;
    }
}

// With SSL on or off: a server that says nothing is no TLS server either.
TEST_F(MailerTest, SilentServerEndsWithTimeOut)
{
    for (const bool lSsl : {false, true}) {
        SCOPED_TRACE(lSsl);
        // Takes the connection but says nothing, so neither a greeting nor an answer to TLS
        // arrives.
        TSilentSmtpServer lServer;
        SetMailTimeouts({2, 2});
        tySMTPserver lSmtp;
        lSmtp.Server = "127.0.0.1";
        lSmtp.Port = lServer.Port();
        lSmtp.UseSSL = lSsl;
        const tyMailResult lResult = SendMail(lSmtp, Message());
        SetMailTimeouts({5, 5});
        EXPECT_FALSE(lResult.Sent);
        // The second half is curl's own text for its time-out, which the mailer puts after its own
        // words.
        EXPECT_NE(lResult.Error.find("did not answer in time: Timeout was reached"),
                  std::string::npos)
            << lResult.Error;
        // Has its own kind, apart from fkTransport, which the server that speaks TLS first is
        // given.
        EXPECT_EQ(lResult.Kind, TFailureKind::fkTimeout);
    }
}

// Failures before any login, each told by its own cause.
TEST_F(MailerTest, EarlyFailuresTellTheirCause)
{
    {
        tySMTPserver lSmtp;
        lSmtp.Server = "127.0.0.1";
        // Connecting fails at once, so the login set below is not reached and must not appear as
        // the cause.
        lSmtp.Port = ClosedLoopbackPort();
        lSmtp.UserName = "desk";
        lSmtp.Password = "pw";
        const tyMailResult lResult = SendMail(lSmtp, Message());
        EXPECT_EQ(lResult.Error.rfind("No connection to the SMTP server 127.0.0.1:", 0), 0u)
            << lResult.Error;
        EXPECT_NE(lResult.Error.find("Couldn't connect to server"), std::string::npos)
            << lResult.Error;
        EXPECT_EQ(lResult.Kind, TFailureKind::fkTransport);
    }
    {
        // SSL off against the port that speaks TLS from the first byte.
        TSmtpSink lSink(Sink(TSinkTls::Implicit, TSinkAuth::On, "desk", "pw"));
        tySMTPserver lSmtp = Settings(lSink, false);
        lSmtp.UserName = "desk";
        lSmtp.Password = "pw";
        // Makes the sink's port the known TLS port. With SSL off the mailer still waits for a
        // plain greeting, but the error can now say that the port is the wrong one for this
        // setting.
        SetImplicitTlsPort(lSink.Port());
        SetMailTimeouts({2, 2});
        const tyMailResult lResult = SendMail(lSmtp, Message());
        SetMailTimeouts({5, 5});
        SetImplicitTlsPort(465);
        EXPECT_NE(lResult.Error.find(
                      "TLS failure with the SMTP server 127.0.0.1:" + std::to_string(lSink.Port()) +
                      ": no greeting in plain text, the port expects TLS"),
                  std::string::npos)
            << lResult.Error;
        EXPECT_EQ(lResult.Kind, TFailureKind::fkTransport);
        EXPECT_TRUE(lSink.Mails().empty());
    }
    {
        // SSL on against a plain server on the TLS port.
        TSmtpSink lSink(Sink(TSinkTls::Plain, TSinkAuth::Off));
        // The mailer now begins with a TLS handshake, and the plain greeting it gets in return is
        // no answer to that. This shows at once, without waiting for a time-out.
        SetImplicitTlsPort(lSink.Port());
        const tyMailResult lResult = SendMail(Settings(lSink, true), Message());
        SetImplicitTlsPort(465);
        EXPECT_EQ(lResult.Error.rfind("TLS failure with the SMTP server 127.0.0.1:", 0), 0u)
            << lResult.Error;
        EXPECT_EQ(lResult.Kind, TFailureKind::fkTransport);
    }
}

// Implicit TLS against a peer that never answers the handshake.
TEST_F(MailerTest, StalledTlsHandshakeEndsWithTimeOut)
{
    TSilentSmtpServer lServer;
    tySMTPserver lSmtp;
    lSmtp.Server = "127.0.0.1";
    lSmtp.Port = lServer.Port();
    lSmtp.UseSSL = true;
    // With SSL on and this port, the handshake comes first, so the wait that has to end is the one
    // for the server's half of it, not the one for a greeting.
    SetImplicitTlsPort(lServer.Port());
    SetMailTimeouts({1, 2});
    const tyMailResult lResult = SendMail(lSmtp, Message());
    SetMailTimeouts({5, 5});
    SetImplicitTlsPort(465);
    EXPECT_FALSE(lResult.Sent);
    EXPECT_EQ(lResult.Kind, TFailureKind::fkTimeout) << lResult.Error;
    EXPECT_NE(lResult.Error.find("Timeout was reached"), std::string::npos) << lResult.Error;
}

// A greeting that never ends, one line at a time, is bounded like a silent one.
TEST_F(MailerTest, DrippedGreetingEndsWithTimeOut)
{
    // The hyphen after 220 announces a further line, so the greeting is never complete. Data keeps
    // coming all the same: a limit that started again with each line received would not end this.
    // The loop stops when the connection can no longer be written to or the pause is cut short.
    THostileServer lServer([](THostileConnection& pConnection) {
        while (pConnection.Send("220-still greeting\r\n") && pConnection.Pause(200)) {
        }
    });
    tySMTPserver lSmtp;
    lSmtp.Server = "127.0.0.1";
    lSmtp.Port = lServer.Port();
    SetMailTimeouts({2, 2});
    // A steady clock is not moved when the system time is set, so the measured time can be relied
    // on.
    const auto lStart = std::chrono::steady_clock::now();
    const tyMailResult lResult = SendMail(lSmtp, Message());
    const auto lSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
    SetMailTimeouts({5, 5});
    EXPECT_FALSE(lResult.Sent);
    EXPECT_EQ(lResult.Kind, TFailureKind::fkTimeout) << lResult.Error;
    // Well above the time-out set, to leave room for a slow machine, yet a bound that an endless
    // greeting would break.
    EXPECT_LT(lSeconds, 8);
}

// The window keeps painting while a slow server takes its time.
TEST_F(MailerTest, IdleHookRunsWhileTheServerDelaysItsAnswer)
{
    tySinkOptions lOptions = Sink(TSinkTls::Plain, TSinkAuth::Off);
    // Makes the server hold back its answer to a receiver, which gives the mailer something to
    // wait for without failing.
    lOptions.RcptDelaySeconds = 1;
    TSmtpSink lSink(lOptions);
    int lCalls = 0;
    // The hook refers to the local lCalls and has to be removed before the test ends, or a later
    // call would write to a variable that is gone.
    TRESTClient::SetIdleHook([&] { ++lCalls; });
    const tyMailResult lResult = SendMail(Settings(lSink, false), Message());
    TRESTClient::SetIdleHook({});
    ASSERT_TRUE(lResult.Sent) << lResult.Error;
    EXPECT_EQ(lSink.Mails().size(), 1u);
    // Waits of 10 ms through one second.
    EXPECT_GT(lCalls, 30);
}

// The password is masked as a whole value only; a server's reply that quotes
// it, in clear or in the base64 of the login, shows neither; control
// characters of the reply are shown escaped.
TEST_F(MailerTest, ErrorTextsNeverShowThePassword)
{
    {
        tySMTPserver lSmtp;
        lSmtp.Server = "nonexistent.localhost";
        lSmtp.Port = ClosedLoopbackPort();
        lSmtp.UserName = "desk";
        // One letter that also occurs in the server's name. Masking it wherever it stands would
        // turn the name into "none***istent", which the two checks below rule out.
        lSmtp.Password = "x";
        const tyMailResult lResult = SendMail(lSmtp, Message());
        EXPECT_NE(lResult.Error.find("nonexistent.localhost"), std::string::npos) << lResult.Error;
        EXPECT_EQ(lResult.Error.find("***"), std::string::npos) << lResult.Error;
    }
    // A login mechanism the server offers, and the password its reply gives away.
    struct tyCase {
        const char* Mechanism;
        const char* Password;
        bool Long; // the password ends the reply past the length of it that is kept
    };
    for (const tyCase& lCase :
         {tyCase{"PLAIN", "pl41n-s3cret!", false}, tyCase{"LOGIN", "l0g1n-s3cret", false},
          tyCase{"PLAIN", "l0ng-pa55word-here", true}}) {
        // Quotes the last thing the client said (the login's base64), and the
        // password in clear.
        const std::string lPassword = lCase.Password;
        THostileServer lServer([&](THostileConnection& pConnection) {
            pConnection.Send("220 hostile ESMTP\r\n");
            for (std::string lLine; pConnection.ReadLine(lLine);) {
                if (lLine.starts_with("EHLO")) {
                    // Offers the one mechanism of the case, so the mailer has no other choice.
                    pConnection.Send(std::string("250-hostile\r\n250 AUTH ") + lCase.Mechanism +
                                     "\r\n");
                } else if (lLine.starts_with("AUTH") || lLine == "ZGVzaw==") {
                    // 334 asks the client for the next part of its login. The line that follows
                    // with the password is matched by none of these branches and ends up in the
                    // last one.
                    pConnection.Send("334 \r\n");
                } else if (lLine.starts_with("QUIT")) {
                    return;
                } else {
                    // Contains the escape and bell characters, the client's last line and, added
                    // at the end, the password in clear.
                    std::string lReply = "535 5.7.8 \x1b[31mbad\a " + lLine + " is not ";
                    if (lCase.Long) // the password from the 190th character on
                        lReply.append(190 - lReply.size(), '.');
                    pConnection.Send(lReply + lPassword + "\r\n");
                }
            }
        });
        tySMTPserver lSmtp;
        lSmtp.Server = "127.0.0.1";
        lSmtp.Port = lServer.Port();
        lSmtp.UserName = "desk";
        lSmtp.Password = lPassword;
        const tyMailResult lResult = SendMail(lSmtp, Message());
        EXPECT_FALSE(lResult.Sent);
        EXPECT_EQ(lResult.Kind, TFailureKind::fkServerReply) << lResult.Error;
        if (!lCase.Long) {
            // Both forms of the password become "***", while the rest of the reply stays readable.
            EXPECT_NE(lResult.Error.find("(server: 535 5.7.8 \\x1b[31mbad\\x07 *** is not ***)"),
                      std::string::npos)
                << lCase.Mechanism << ": " << lResult.Error;
        }
        // Looks for the first 8 characters, so a password that was cut short and not masked is
        // found as well.
        EXPECT_EQ(lResult.Error.find(lPassword.substr(0, 8)), std::string::npos) << lResult.Error;
        EXPECT_EQ(lResult.Error.find('\x1b'), std::string::npos) << lResult.Error;
    }
}

TEST_F(MailerTest, ServerNameIsUsedAsTyped)
{
    TSmtpSink lSink(Sink(TSinkTls::Plain, TSinkAuth::Off));
    tySMTPserver lSmtp = Settings(lSink, false);
    // The address is right except for the blanks around it, and the sink does listen: if the name
    // were trimmed, the mail would be delivered. The error quotes the name, which makes the blanks
    // visible.
    lSmtp.Server = " 127.0.0.1 ";
    const tyMailResult lResult = SendMail(lSmtp, Message());
    EXPECT_FALSE(lResult.Sent);
    EXPECT_EQ(lResult.Error, "Invalid SMTP server name: \" 127.0.0.1 \"");
    EXPECT_TRUE(lSink.Mails().empty());
}

TEST_F(MailerTest, InvalidSettingsFailBeforeConnecting)
{
    // Settings that cannot be used, with the part of the error that names the cause. The receiver
    // with a line break in it matters most: passed on as it is, its second half would reach the
    // server as a command of its own.
    struct tyCase {
        const char* Server;
        const char* To;
        const char* Cc;
        const char* ErrorPart;
    };
    const tyCase cCases[] = {
        {"127.0.0.1", "", "", "No receiver"},
        {"127.0.0.1", " ; , ", "", "No receiver"},
        {"127.0.0.1", "a@x\r\nRCPT TO:<b@y>", "", "Invalid receiver"},
        {"127.0.0.1", "no-address", "", "Invalid receiver"},
        {"host/path?x", "a@x", "", "Invalid SMTP server name"},
        {"", "a@x", "", "Invalid SMTP server name"},
    };
    for (const tyCase& lCase : cCases) {
        tySMTPserver lSmtp;
        lSmtp.Server = lCase.Server;
        // No server is started for these cases, as the errors expected are about the settings
        // themselves.
        lSmtp.Port = 25;
        tyMailMessage lMessage = Message();
        lMessage.To = lCase.To;
        lMessage.Cc = lCase.Cc;
        const tyMailResult lResult = SendMail(lSmtp, lMessage);
        EXPECT_FALSE(lResult.Sent) << lCase.To;
        EXPECT_NE(lResult.Error.find(lCase.ErrorPart), std::string::npos)
            << lCase.To << ": " << lResult.Error;
    }
}

TEST(MailAddresses, ListsSplitOnCommaAndSemicolon)
{
    tyMailAddresses lAddresses;
    std::string lError;
    ASSERT_TRUE(ParseMailAddresses(
        " a@x.org,b@y.org ;  Name Here <c@z.org>; \"Last, First\" <d@w.org>;;", lAddresses, lError))
        << lError;
    // Blanks around an item are dropped, and the empty items made by ";;" do not count. The comma
    // inside the quotes belongs to the name and does not split it.
    ASSERT_EQ(lAddresses.size(), 4u);
    EXPECT_EQ(lAddresses[0].Address, "a@x.org");
    EXPECT_EQ(lAddresses[1].Address, "b@y.org");
    EXPECT_EQ(lAddresses[2].Name, "Name Here");
    EXPECT_EQ(lAddresses[2].Address, "c@z.org");
    EXPECT_EQ(lAddresses[3].Name, "Last, First");
    EXPECT_EQ(lAddresses[3].Address, "d@w.org");
}

TEST(MailAddresses, SenderFallsBackToAccountThenBuildDefault)
{
    tySMTPserver lSmtp;
    lSmtp.UserName = "relay-user";
    // The user name is no address, so it cannot be the sender and the build's default is taken.
    EXPECT_EQ(MailSenderAddress(lSmtp), PEL_DEFAULT_MAIL_FROM);
    lSmtp.UserName = "desk@example.org";
    EXPECT_EQ(MailSenderAddress(lSmtp), "desk@example.org");
    lSmtp.From = "Service Desk <noreply@example.org>";
    // From wins although the user name is an address as well, and the display name is left off.
    EXPECT_EQ(MailSenderAddress(lSmtp), "noreply@example.org");
}

TEST(MailMessage, DateFollowsRfc5322WhateverTheLocale)
{
    // The day has no leading zero but the time does, and the offset of 3600 seconds is written as
    // +0100.
    const QDateTime lMoment(QDate(2025, 3, 5), QTime(7, 4, 9), QTimeZone(3600));
    EXPECT_EQ(Rfc5322Date(lMoment), "Wed, 5 Mar 2025 07:04:09 +0100");
    // Minus 19800 seconds, five and a half hours: the minutes have to be worked out from the
    // offset's size, with the sign in front.
    const QDateTime lWest(QDate(2024, 12, 29), QTime(23, 0, 0), QTimeZone(-(5 * 3600 + 1800)));
    EXPECT_EQ(Rfc5322Date(lWest), "Sun, 29 Dec 2024 23:00:00 -0530");
}

TEST(MailMessage, LongHeadersFoldAndDecodeBack)
{
    tyMailMessage lMessage;
    lMessage.Html = false;
    lMessage.Body = "x";
    // Non-ASCII text much longer than a line, so it has to be encoded in several pieces, and a
    // piece must not end inside a character. The last repeat ends in a blank, which has to come
    // back too.
    for (int i = 0; i < 40; ++i)
        lMessage.Subject += "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC ";
    tyMailAddresses lTo;
    std::string lAddresses;
    for (int i = 0; i < 60; ++i) {
        const std::string lAddress = "receiver" + std::to_string(i) + "@example.org";
        // The first receiver has a name with quotes and non-ASCII letters, which need encoding;
        // the others are bare and make the header long.
        lTo.push_back({i == 0 ? "Ren\xC3\xA9 \"R\" M\xC3\xBCller" : "", lAddress});
        lAddresses += (i ? "," : "") + lAddress;
    }
    const std::string lText = BuildMailMessage(lMessage, "a@x.org", lTo, {},
                                               "Wed, 5 Mar 2025 07:04:09 +0100", "<1@x.org>");
    size_t lLongest = 0;
    // Measures each line of the message without its CR LF. 78 is the length RFC 5322 recommends
    // not to exceed.
    for (size_t lStart = 0, lEnd; (lEnd = lText.find("\r\n", lStart)) != std::string::npos;
         lStart = lEnd + 2)
        lLongest = std::max(lLongest, lEnd - lStart);
    EXPECT_LE(lLongest, 78u);
    const std::string lParsed = RunPython(R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
print(msg["Subject"])
print(",".join(a.addr_spec for a in msg["To"].addresses))
print(msg["To"].addresses[0].display_name)
print(len(msg.defects))
)PY",
                                          lText);
    // Python's print ends each value with a line end. The 0 is the number of defects its parser
    // found, so the folding has to be correct as well as short.
    EXPECT_EQ(lParsed,
              lMessage.Subject + "\n" + lAddresses + "\nRen\xC3\xA9 \"R\" M\xC3\xBCller\n0\n");
}

TEST(MailMessage, SubjectWithLineBreakCannotAddHeaders)
{
    tyMailMessage lMessage;
    lMessage.Subject = "Hello\r\nBcc: evil@x.org";
    const std::string lText = BuildMailMessage(lMessage, "a@x.org", {{"", "b@y.org"}}, {},
                                               "Wed, 5 Mar 2025 07:04:09 +0100", "<1@x.org>");
    // The words may remain as part of the subject; what must not occur is a line that begins with
    // them, as that would be a header with a receiver.
    EXPECT_EQ(lText.find("\r\nBcc:"), std::string::npos);
}

// The body's Base64 lines are Qt's Base64 cut every 76 characters, whatever
// the length left over at the end of the last group and line.
TEST(MailMessage, BodyIsBase64InLinesOf76)
{
    // 57 bytes are 19 groups of 3 and give 76 characters, one full line. The lengths lie just
    // below, on and above one and two lines, and 0 to 3 cover the padding of the last group.
    for (const size_t lLength : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 1000}) {
        SCOPED_TRACE(lLength);
        tyMailMessage lMessage;
        lMessage.Html = false;
        // The factor 37 is odd, so the bytes run through all 256 values before one repeats, zero
        // and the line end characters among them.
        for (size_t i = 0; i < lLength; ++i)
            lMessage.Body += static_cast<char>((i * 37 + 11) % 256);
        const std::string lText = BuildMailMessage(lMessage, "a@x.org", {{"", "b@y.org"}}, {},
                                                   "Wed, 5 Mar 2025 07:04:09 +0100", "<1@x.org>");
        const QByteArray lEncoded = QByteArray::fromStdString(lMessage.Body).toBase64();
        std::string lExpected;
        // The last piece gets its CR LF even when it is shorter, and an empty body gives no line
        // at all.
        for (qsizetype i = 0; i < lEncoded.size(); i += 76)
            lExpected += lEncoded.mid(i, 76).toStdString() + "\r\n";
        const size_t lBodyStart = lText.find("\r\n\r\n");
        ASSERT_NE(lBodyStart, std::string::npos);
        // Skips the 4 characters of the empty line that ends the headers and compares all the
        // rest, so nothing may follow the body.
        EXPECT_EQ(lText.substr(lBodyStart + 4), lExpected);
    }
}

// The message read a buffer at a time, whatever the buffer's size, is the
// bytes of the whole message, as long as announced; a body given as lines is
// the same mail as their text joined with CR LF, the plain-text part too.
TEST(MailMessage, ReadInPiecesIsTheWholeMessage)
{
    std::vector<std::string> lLines;
    // The length is i * 7 % 131, which is 0 for i = 131 and i = 262; neither gets the extra
    // character, so these are the empty lines. For i = 0 the line is that character alone.
    for (size_t i = 0; i < 300; ++i) // lengths across the 57-byte groups, empty lines too
        lLines.push_back(std::string(i * 7 % 131, static_cast<char>('a' + i % 26)) +
                         (i % 5 == 0 ? "\xC3\xA9" : ""));
    std::string lJoined;
    for (const std::string& lLine : lLines)
        lJoined += lLine + "\r\n";
    for (const bool lWithPlainText : {false, true}) {
        SCOPED_TRACE(lWithPlainText);
        tyMailMessage lJoinedMessage;
        lJoinedMessage.Subject = "Report";
        lJoinedMessage.Body = lJoined;
        // An empty text means no plain-text part; the 200 characters need more than one Base64
        // line.
        lJoinedMessage.PlainText = lWithPlainText ? std::string(200, 'p') : std::string();
        tyMailMessage lLineMessage = lJoinedMessage;
        // Differs from the text expected, so the comparison below fails if Body is used although
        // lines are given.
        lLineMessage.Body = "not sent: the lines are";
        lLineMessage.BodyLines = &lLines;
        // Date and message id are fixed, so two builds of the same content can be compared byte
        // for byte.
        const auto lBuild = [](const tyMailMessage& pMessage) {
            return BuildMailMessage(pMessage, "a@x.org", {{"", "b@y.org"}}, {},
                                    "Wed, 5 Mar 2025 07:04:09 +0100", "<1@x.org>");
        };
        const std::string lWhole = lBuild(lJoinedMessage);
        EXPECT_EQ(lBuild(lLineMessage), lWhole);
        // The first 57 bytes of the body fill exactly one Base64 line. Finding it shows that the
        // body's encoding begins afresh, also when a plain-text part stands before it.
        EXPECT_NE(
            lWhole.find(QByteArray::fromStdString(lJoined.substr(0, 57)).toBase64().toStdString()),
            std::string::npos);
        // A full Base64 line with its CR LF has 78 characters, so the buffers are just smaller,
        // equal and just larger than a line, besides a single byte and more than a line at once.
        for (const size_t lRoom : {1, 2, 77, 78, 79, 80, 1000, 65536}) {
            SCOPED_TRACE(lRoom);
            // Made anew for each size, as reading uses it up. Its message points to lLines, which
            // outlives it.
            TMailText lMail(lLineMessage, "a@x.org", {{"", "b@y.org"}}, {},
                            "Wed, 5 Mar 2025 07:04:09 +0100", "<1@x.org>");
            // Asked before the first read: the size is known without building the whole message.
            EXPECT_EQ(lMail.Size(), lWhole.size());
            std::string lRead;
            std::vector<char> lBuffer(lRoom);
            // Read gives the number of bytes it wrote, and 0 at the end of the message.
            for (size_t lCount; (lCount = lMail.Read(lBuffer.data(), lRoom)) > 0;) {
                ASSERT_LE(lCount, lRoom);
                lRead.append(lBuffer.data(), lCount);
                // Stops the test if Read goes on past the end; without it the loop and lRead would
                // grow without limit.
                ASSERT_LE(lRead.size(), lWhole.size());
            }
            EXPECT_EQ(lRead, lWhole);
        }
    }
}

} // namespace
