// Sending one mail through the SMTP server of the settings (libcurl SMTP).
// With UseSSL: implicit TLS on port 465, a required STARTTLS upgrade on any
// other port; without it: plain SMTP. The server certificate is verified like
// the REST client's (system store, or the bundle named by SSL_CERT_FILE, then
// CURL_CA_BUNDLE), through the same libcurl set-up (net/curlsession.h): the
// same bounds of a transfer and the same idle hook while it waits. A
// blocking call; it never throws for a mail that cannot go.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/failures.h"
#include "records/settingsrecords.h"

struct tyMailMessage {
    std::string Subject;
    std::string Body; // UTF-8
    // When set, the body instead of Body: these lines, each followed by CR LF,
    // read where they are while the mail goes out (a report of 100,000
    // tickets is tens of megabytes). They must outlive the sending.
    const std::vector<std::string>* BodyLines = nullptr;
    bool Html = true; // false: plain text
    // With Html: a plain-text rendering sent before the HTML body, as
    // multipart/alternative; empty: the HTML body alone.
    std::string PlainText;
    std::string To; // "a@x, b@y", "a@x; b@y", "Name <a@x>"
    std::string Cc;
};

// A receiver the mail did not go to, and why: the server's own refusal
// ("550 5.1.1 <x@y>: no such user"), or the reason it was not offered to it.
struct tyLeftOutReceiver {
    std::string Address;
    std::string Reason;
};
using tyLeftOutReceivers = std::vector<tyLeftOutReceiver>;

struct tyMailResult {
    bool Sent = false;
    // What went wrong, by its cause (a refused connection, TLS, a time-out, a
    // refused login...), with libcurl's words and the server's last reply;
    // never holds the password, control characters shown as "\x07".
    std::string Error;
    TFailureKind Kind = TFailureKind::fkTransport; // meaningful when !Sent
    // With Sent: the receivers it did not go to (the others have it), and
    // those that took it: the To addresses, ", " between them, and how many
    // in Cc. Without Sent: those the server refused or that could not be
    // offered to it, each with why, when the server was reached.
    tyLeftOutReceivers LeftOut = {};
    std::string SentTo = {};
    std::size_t SentCc = 0;
};

// Sends pMessage through pSmtp.Server as it stands (not trimmed). Nothing
// goes out when the receivers are empty, or when a user name is set and the
// server offers no login (the account would be ignored). The password is
// registered as a trace secret.
// A receiver that cannot travel (longer than SMTP allows, a non-ASCII local
// part and a server without SMTPUTF8, a domain without an ASCII form) is not
// offered to the server; one the server refuses is left out; the mail goes
// to the others, and the To and Cc headers name only those. It fails when no
// receiver is left, quoting the refusals.
tyMailResult SendMail(const tySMTPserver& pSmtp, const tyMailMessage& pMessage);

// The address written as From, Reply-To and Disposition-Notification-To:
// pSmtp.From, else the account when it is an e-mail address, else the build's default.
std::string MailSenderAddress(const tySMTPserver& pSmtp);

// Time-outs of every SMTP exchange, in seconds: the connection (TLS
// included) and the wait for each reply of the server, which is also how long
// the session may stay below the low-speed floor. Until SetMailTimeouts is
// called (tests shorten them) they follow CurlDefaultLimits (30 s, 60 s);
// the whole session is bounded by its TotalSeconds.
struct tyMailTimeouts {
    long ConnectSeconds = 30;
    long ResponseSeconds = 60;
};
void SetMailTimeouts(const tyMailTimeouts& pTimeouts);
tyMailTimeouts MailTimeouts();

// The port that speaks TLS from the first byte (465; tests use their own).
void SetImplicitTlsPort(int pPort);
