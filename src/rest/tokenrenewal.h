// The renewal of a bearer token that the service refuses (HTTP 401): shared
// by one REST container and the workers that run its queries, so that
// requests meeting the refusal at the same time lead to one token request,
// whose token they all send again. One token request a command at most (a
// command arms it anew): a service that refuses every token never makes the
// program ask in a loop.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "records/restrecords.h"

class TdmRest;

// What a renewal left for the instance settings of the command.
struct tyRenewedToken {
    bool Obtained = false;      // false: the refused token is dropped, none replaces it
    std::string Token;          // the new token; "" when none was obtained
    TDateTime TokenRequest = 0; // the cache's request time after the renewal
};

class TTokenRenewal {
public:
    // From now on one renewal may be asked with these settings (copied: the
    // workers never touch the command's own).
    void Arm(const tyVarnelITSM& pICI);
    // No renewal until armed again; a renewal not taken yet is forgotten.
    void Disarm();

    // The token a request goes out with instead of pToken: the token that
    // replaced it when it was renewed meanwhile. std::nullopt when pToken
    // was refused and nothing replaced it: the request is not sent.
    std::optional<std::string> TokenToSend(const std::string& pToken) const;

    // pRest's request with pRefused was answered 401. True when pRest.FToken
    // now holds another token to send the request again with: renewed here
    // (the token request runs on pRest's own connection, so its trace and
    // failures are pRest's), or already by another request. Raises what the
    // token request raises (see TdmRest::GetToken).
    bool Renew(TdmRest& pRest, const std::string& pRefused);

    // The outcome of the renewal of this command, once.
    std::optional<tyRenewedToken> TakeRenewed();

private:
    mutable std::mutex FMutex; // held through the token request: the others wait for it
    std::optional<tyVarnelITSM> FSettings;
    bool FTried = false;
    std::string FRefused;
    std::string FReplacement;
    std::optional<tyRenewedToken> FRenewed;
};
