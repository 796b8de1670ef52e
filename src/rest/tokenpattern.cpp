/*
 * Gets a missing token; short-circuiting skips both request and save when one is held.
 */
#include "tokenpattern.h"

bool EnsureToken(TdmRest& pRest, tyVarnelITSM& pICI, const std::function<void()>& pSaveConfigITSM)
{
    if (!pRest.TokenOk() && pRest.GetToken(pICI) && pSaveConfigITSM)
        pSaveConfigITSM();
    return pRest.TokenOk();
}
