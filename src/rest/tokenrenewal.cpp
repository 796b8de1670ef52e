#include "tokenrenewal.h"

#include "common/trace.h"
#include "rest/serviceclient.h"

void TTokenRenewal::Arm(const tyVarnelITSM& pICI)
{
    const std::lock_guard lLock(FMutex);
    FSettings = pICI;
    FTried = false;
    FRefused.clear();
    FReplacement.clear();
}

void TTokenRenewal::Disarm()
{
    const std::lock_guard lLock(FMutex);
    FSettings.reset();
    FTried = false;
    FRefused.clear();
    FReplacement.clear();
    FRenewed.reset();
}

std::optional<std::string> TTokenRenewal::TokenToSend(const std::string& pToken) const
{
    const std::lock_guard lLock(FMutex);
    if (!FTried || pToken.empty() || pToken != FRefused)
        return pToken;
    if (FReplacement.empty())
        return std::nullopt;
    return FReplacement;
}

bool TTokenRenewal::Renew(TdmRest& pRest, const std::string& pRefused)
{
    const std::lock_guard lLock(FMutex);
    if (pRefused.empty())
        return false; // nothing was sent to renew
    if (FTried) {
        // Another request renewed this token: its replacement serves. A
        // replacement refused in its turn is not renewed again.
        if (pRefused != FRefused || FReplacement.empty())
            return false;
        pRest.FToken = FReplacement;
        return true;
    }
    if (!FSettings)
        return false;
    FTried = true;
    FRefused = pRefused;
    SendDebugWarning("Token refusé (HTTP 401) : demande d'un nouveau token");
    tyVarnelITSM lICI = *FSettings;
    lICI.API.Token.clear(); // the refused token is never reused
    tyRenewedToken& lRenewed = FRenewed.emplace();
    try {
        lRenewed.Obtained = pRest.GetToken(lICI);
    } catch (...) {
        // No answer, or one of the wrong kind: the refused token is dropped
        // all the same (the caller's query records the failure).
        lRenewed.TokenRequest = lICI.API.TokenRequest;
        throw;
    }
    lRenewed.TokenRequest = lICI.API.TokenRequest;
    if (!lRenewed.Obtained)
        return false;
    lRenewed.Token = pRest.FToken;
    FReplacement = pRest.FToken;
    return true;
}

std::optional<tyRenewedToken> TTokenRenewal::TakeRenewed()
{
    const std::lock_guard lLock(FMutex);
    std::optional<tyRenewedToken> lTaken = std::move(FRenewed);
    FRenewed.reset();
    return lTaken;
}
