// The settings records of the instance and of the mail server, as the
// configuration file holds them and the REST client and the mailer use them.
#pragma once

#include <cstdint>
#include <string>

#include "common/commontypes.h"

// Colour reference 0x00BBGGRR (red in the low byte); negative values are system colours.
using TColor = std::int32_t;

struct tyAPIAccess {
    std::string ClientID;
    std::string ClientSecret;
    std::string Username;
    std::string Password;
    TDateTime TokenRequest = 0;
    std::int32_t TokenValidity = 0;
    std::string Token;
};

struct tyVarnelITSM {
    bool SaaS = false;
    std::string Instance;
    std::string LoginPage;
    std::string EditCheck;
    std::string InfraHost;
    tyAPIAccess API;
    // Requests of one command that may be under way at once, 1 to 32 (1: one
    // after the other); the settings give 6 when they do not name it. 0: not
    // from the settings, taken as 1 and never stored.
    std::int32_t MaxParallelRequests = 0;
    // Ceilings of one command, beyond which the rest is left unread (and the
    // run says so): the tickets of one "Get tickets" over all organizations
    // and queries, and the operators of one list.
    std::int32_t MaxTickets = 200000;
    std::int32_t MaxOperators = 20000;
    // Seconds an unattended run may take in all, retries and their waits
    // included (1 to 86400); the settings give 600 when they do not name it.
    // 0: not from the settings, taken as 600 and never stored.
    std::int32_t RunTimeLimit = 0;
    // The file an unattended run leaves its figures in for monitoring (the
    // Prometheus text format); empty: none.
    std::string MetricsFile;
};
inline constexpr std::int32_t cDefaultRunTimeLimit = 600;

struct tySMTPserver {
    std::string Server;
    std::int32_t Port = 0;
    bool UseSSL = false;
    std::string UserName;
    std::string Password;
    std::string DefaultTo;
    std::string DefaultCC;
    std::string
        From; // sender address; empty: the account when it is an address, else the build's default
    // Optional behaviours of "Send Mail", off when the settings do not name them.
    bool SkipEmptyReport = false;        // a report whose three lists are empty is not sent
    bool SendToFound = false;            // the receivers the report concerns join the defaults
    std::int32_t MaxFoundReceivers = 50; // more found than this: the defaults only
    bool PlainTextPart = false;          // a plain-text rendering goes with the HTML report
    // A report listing the same tickets as the last one sent is kept back,
    // but for the first run each day after ResendUnchangedAfter (minute of
    // the day); the tickets the last one did not list are marked.
    bool SkipUnchangedReport = false;
    std::int32_t ResendUnchangedAfter = 8 * 60;
    bool MarkNewTickets = false;
    bool DigestPerReceiver = false; // each receiver found gets their own tickets too
};
