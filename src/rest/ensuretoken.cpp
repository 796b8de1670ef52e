#include "rest/ensuretoken.h"

bool EnsureToken(TdmRest& pRest, tyVarnelITSM& pICI, const std::function<void()>& pSaveConfigITSM)
{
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
    pICI.API.Token = lRenewed->Token;
    pICI.API.TokenRequest = lRenewed->TokenRequest;
    if (pSaveConfigITSM)
        pSaveConfigITSM();
    return true;
}
