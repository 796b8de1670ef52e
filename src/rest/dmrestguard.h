// Shared by the query files of TdmRest (not part of its interface).
#pragma once

#include <string>

#include "common/trace.h"
#include "rest/jsonread.h"
#include "rest/restclient.h"

// Runs one step of a query; a failure of the request or of the reading of
// its answer is written to the trace as "Erreur API : " + its message and
// ends the step (the query keeps what was read). False after a failure.
template <typename TStep> bool RunTrapped(TStep&& pStep)
{
    try {
        pStep();
        return true;
    } catch (const ERestError& lError) {
        SendDebugError(std::string("Erreur API : ") + lError.what());
    } catch (const EJsonReadError& lError) {
        SendDebugError(std::string("Erreur API : ") + lError.what());
    }
    return false;
}

// A compact page request object: {"page":P,"pageSize":S}.
inline std::string PageRequestJson(int pPage, int pPageSize)
{
    return "{\"page\":" + std::to_string(pPage) + ",\"pageSize\":" + std::to_string(pPageSize) +
           "}";
}
