// How every command that talks to the service makes sure it holds a token.
#pragma once

#include <functional>

#include "rest/dmrest.h"

// Asks for a token when none is held; after a token was obtained, stores the
// instance settings at once (pSaveConfigITSM) so the cache outlives the run.
// False: no token, the command stops without a message. Transport failures of
// the token request reach the caller.
bool EnsureToken(TdmRest& pRest, tyVarnelITSM& pICI, const std::function<void()>& pSaveConfigITSM);
