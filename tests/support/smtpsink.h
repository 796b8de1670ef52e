// SMTP peers for the mail tests (certificates: support/testca.h), on 127.0.0.1 only: the aiosmtpd
// sink of tools/smtp-sink (run with /usr/bin/python3) and a server that accepts connections but
// never says a word. Both stop when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/tempdir.h"

class QProcess;

enum class TSinkTls { Plain, StartTls, Implicit };
enum class TSinkAuth { Off, On, Refuse };

struct tySinkOptions {
    TSinkTls Tls = TSinkTls::Plain;
    TSinkAuth Auth = TSinkAuth::Off;
    std::string User; // the only login accepted with TSinkAuth::On
    std::string Password;
    std::string CertFile; // server certificate and key (PEM), required with TLS
    std::string KeyFile;
    double RcptDelaySeconds = 0; // > 0: each receiver is answered only after that long
    bool SmtpUtf8 =
        false; // offered; without it a non-ASCII command gets "500 ... strict ASCII mode"
    std::vector<std::string> Refused = {}; // receivers answered "550 5.1.1 <x>: ... no such user"
    std::int64_t MaxMessageBytes = 0; // > 0: the largest mail accepted (else aiosmtpd's 32 MiB)
    bool LargeReads = false; // DATA read in chunks of 1 MiB, not line by line (aiosmtpd's way)
};

struct tyReceivedMail {
    std::string Eml;                           // the message as received
    std::string MailFrom;                      // envelope sender
    std::vector<std::string> MailOptions = {}; // parameters of MAIL FROM ("SMTPUTF8", "SIZE=...")
    std::vector<std::string> RcptTos;
    bool Authenticated = false;
    std::string Login;
    bool Tls = false;
    // On CLOCK_MONOTONIC (ns): when the sink read the DATA command and when it had the whole
    // mail; 0 when the metadata has none.
    std::int64_t DataStartNs = 0;
    std::int64_t DataEndNs = 0;
};

class TSmtpSink {
public:
    explicit TSmtpSink(const tySinkOptions& pOptions);
    ~TSmtpSink();
    TSmtpSink(const TSmtpSink&) = delete;
    TSmtpSink& operator=(const TSmtpSink&) = delete;

    int Port() const { return FPort; }
    // The mails received so far, in order of arrival.
    std::vector<tyReceivedMail> Mails() const;
    const std::string& Folder() const { return FDir.Path(); }

private:
    TTempDir FDir;
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
};

// Listens on 127.0.0.1 and never accepts nor answers: a client waits for the
// greeting until its own time-out.
class TSilentSmtpServer {
public:
    TSilentSmtpServer();
    ~TSilentSmtpServer();
    TSilentSmtpServer(const TSilentSmtpServer&) = delete;
    TSilentSmtpServer& operator=(const TSilentSmtpServer&) = delete;
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

// Runs /usr/bin/python3 with pScript as its program and pInput on standard
// input; returns its standard output. Fails the current test on a non-zero exit.
std::string RunPython(const std::string& pScript, const std::string& pInput,
                      const std::vector<std::string>& pArguments = {});
