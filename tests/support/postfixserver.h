// A real mail server for the mail tests: Debian's Postfix, started with a
// configuration of its own in a folder under the build tree (its own queue,
// data folder and free ports on 127.0.0.1), delivering every receiver to one
// Maildir that the test reads. Several can run at once. Postfix's master
// needs root: the test fails, with that reason, when it is not. Stopped when
// the object goes.
#pragma once

#include <string>
#include <vector>

struct tyPostfixOptions {
    std::string CertFile; // server certificate and key (PEM), for both TLS ports
    std::string KeyFile;
    std::string User; // the SASL account of the TLS ports ("" for none)
    std::string Password;
    bool SmtpUtf8 = true;                  // offered in EHLO
    std::vector<std::string> Refused = {}; // answered "550 5.1.1 <x>: ... no such user"
};

struct tyDeliveredMail {
    std::string DeliveredTo; // the envelope receiver, from Postfix's Delivered-To
    std::string ReturnPath;  // the envelope sender, without angle brackets
    std::string Eml;         // the message as delivered, Postfix's own headers first
};

class TPostfixServer {
public:
    explicit TPostfixServer(const tyPostfixOptions& pOptions);
    ~TPostfixServer();
    TPostfixServer(const TPostfixServer&) = delete;
    TPostfixServer& operator=(const TPostfixServer&) = delete;

    int PlainPort() const { return FPlainPort; }           // plain SMTP, no login
    int SubmissionPort() const { return FSubmissionPort; } // STARTTLS required, then a login
    int SmtpsPort() const { return FSmtpsPort; }           // TLS from the first byte, a login
    // Waits until pCount mails were delivered (each receiver gets its own
    // copy), at most pSeconds; returns those there, ordered by receiver.
    std::vector<tyDeliveredMail> WaitForMails(std::size_t pCount, int pSeconds = 30) const;
    // Postfix's own log, for a failing test's message.
    std::string Log() const;

private:
    void Start(const tyPostfixOptions& pOptions);
    std::string Run(const std::vector<std::string>& pArguments, const std::string& pInput = {});
    void Stop();
    void Release() noexcept; // stops the server, removes its folder, frees its ports

    std::string FDir;
    int FPlainPort = 0;
    int FSubmissionPort = 0;
    int FSmtpsPort = 0;
    bool FStarted = false;
    std::vector<int> FPortLocks; // held while the server runs
};
