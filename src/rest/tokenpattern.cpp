/*
 * Moves the bearer token between the REST container and the command's settings. EnsureToken gets
 * one and then arms its renewal; KeepRenewedToken later copies what a renewal left into the
 * settings, and each saves them through the caller's callback when one is given.
 */
#include "tokenpattern.h"

#include "common/textutil.h"

bool EnsureToken(TdmRest& pRest, tyVarnelITSM& pICI, const std::function<void()>& pSaveConfigITSM)
{
    // The order of the conditions matters: a token that is still good sends no request, and the
    // settings are saved only after a request that succeeded.
    if (!pRest.TokenOk() && pRest.GetToken(pICI) && pSaveConfigITSM)
        pSaveConfigITSM();
    // Armed after the token request, so a renewal starts from its cache.
    pRest.ArmTokenRenewal(pICI);
    return pRest.TokenOk();
}

bool KeepRenewedToken(TdmRest& pRest, tyVarnelITSM& pICI,
                      const std::function<void()>& pSaveConfigITSM)
{
    const std::optional<tyRenewedToken> lRenewed = pRest.TakeRenewedToken();
    if (!lRenewed)
        return false;
    // Copied even when the renewal obtained nothing: the token is then empty, which removes the
    // refused one from the settings.
    pICI.API.Token = lRenewed->Token;
    pICI.API.TokenRequest = lRenewed->TokenRequest;
    if (pSaveConfigITSM)
        pSaveConfigITSM();
    return true;
}

std::vector<std::string> MissingInstanceSettings(const tyVarnelITSM& pICI)
{
    std::vector<std::string> lMissing;
    const std::pair<const std::string*, const char*> cFields[] = {
        {&pICI.Instance, "instance"},
        {&pICI.API.ClientID, "client ID"},
        {&pICI.API.ClientSecret, "client secret"},
        {&pICI.API.Username, "API operator username"},
        {&pICI.API.Password, "API operator password"},
    };
    for (const auto& [lValue, lName] : cFields)
        if (Trimmed(*lValue).empty())
            lMissing.emplace_back(lName);
    return lMissing;
}
