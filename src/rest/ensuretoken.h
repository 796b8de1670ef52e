// How every command that talks to the service makes sure it holds a token,
// and keeps a token renewed on the way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rest/serviceclient.h"

// Asks for a token when none is held; after a token was obtained, stores the
// instance settings at once (pSaveConfigITSM) so the cache outlives the run.
// A token held is renewed once if the service refuses it during the command
// (see KeepRenewedToken). False: no token, the command stops without a
// message. Transport failures of the token request reach the caller.
bool EnsureToken(TdmRest& pRest, tyVarnelITSM& pICI, const std::function<void()>& pSaveConfigITSM);

// After a command's queries: a token renewed by them goes to pICI's token
// cache with its request time, as a fresh token does, and is stored
// (pSaveConfigITSM); a refused token that could not be renewed is dropped
// from the cache and the file alike. True when something changed.
bool KeepRenewedToken(TdmRest& pRest, tyVarnelITSM& pICI,
                      const std::function<void()>& pSaveConfigITSM);
