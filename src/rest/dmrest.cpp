// The container itself, the instance address and the token.
#include "dmrest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "buildconfig.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "rest/jsonread.h"
#include "rest/restworkerpool.h"
#include "rest/textencode.h"

TdmRest::TdmRest()
    : RESTRequest(RESTClient, RESTResponse)
    , FParser(std::make_unique<simdjson::dom::parser>())
{}

TdmRest::~TdmRest() = default;

// Null means no workers: for a bound of 1 or less, or while a transport is set. The pool stays
// FPool's, and a later call with another bound destroys it once FOpenCalls is 0, so the pointer
// must not be used beyond that.
TRestWorkerPool* TdmRest::Pool(const tyVarnelITSM& pICI)
{
    const int lWorkers = std::clamp(pICI.MaxParallelRequests, 1, 32);
    if (lWorkers <= 1 || FTransport)
        return nullptr;
    // A new bound takes effect once no call uses the present workers.
    if (!FPool || (FPool->Size() != lWorkers && FOpenCalls->load() == 0))
        FPool = std::make_unique<TRestWorkerPool>(lWorkers);
    return FPool.get();
}

std::string TdmRest::GetVarnelItsmUrl(const tyVarnelITSM& pICI)
{
    std::string lURL = "https://" + pICI.Instance;
    if (pICI.SaaS)
        lURL += PEL_HOSTED_DOMAIN_SUFFIX;
    return lURL;
}

// The transport is kept in a field because GetToken hands it to a second client and Pool returns
// null while it is set.
void TdmRest::SetTransport(TRESTTransport pTransport)
{
    FTransport = std::move(pTransport);
    RESTClient.SetTransport(FTransport);
}

tyFailures TdmRest::TakeFailures()
{
    return std::exchange(FFailures, {});
}

void TdmRest::RecordFailure(tyFailure pFailure)
{
    FFailures.push_back(std::move(pFailure));
}

bool TdmRest::GetToken(tyVarnelITSM& pICI)
{
    TRACE_METHOD("TdmRest.GetToken");
    bool lResult = false;
    FEngines.clear();

    const std::string lURL = GetVarnelItsmUrl(pICI) + "/oauth/token";
    SendDebug("URL = \"" + lURL + "\"");

    // The cached token serves until (validity - 9) hours after the last
    // answer of the token endpoint, compared to the millisecond; a validity
    // of 9 hours or less never lets it serve, even with a request time
    // ahead of the clock.
    const double lEnd = pICI.API.TokenRequest + (pICI.API.TokenValidity - 9) / 24.0;
    const bool lStillValid = pICI.API.TokenValidity > 9 &&
                             std::llround(lEnd * cMsPerDay) > std::llround(Now() * cMsPerDay);
    if (!pICI.API.Token.empty() && lStillValid) {
        FToken = pICI.API.Token;
        RESTClient.SetHeaderParam("Authorization", "Bearer " + FToken);
        SendDebug("Utilisation du précédent Token");
        return true;
    }

    // A plain client of its own: answers of any status are judged below.
    TRESTClient lHttp;
    lHttp.SetRaiseServerErrors(false);
    lHttp.SetTransport(FTransport);
    lHttp.SetBaseURL(lURL);
    TRESTResponse lResponse;
    TRESTRequest lRequest(lHttp, lResponse);
    lRequest.Method = TRESTRequestMethod::rmPOST;
    lRequest.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    const tyAPIAccess& lAPI = pICI.API;
    lRequest.SetBody("grant_type=password&client_id=" + FormUrlEncode(lAPI.ClientID) +
                         "&client_secret=" + FormUrlEncode(lAPI.ClientSecret) +
                         "&username=" + FormUrlEncode(lAPI.Username) + "&password=" +
                         FormUrlEncode(lAPI.Password) + "&scope=" + FormUrlEncode("public-api"),
                     "application/x-www-form-urlencoded");
    lRequest.Execute(); // a transport failure goes to the caller
    pICI.API.TokenRequest = Now();

    if (lResponse.StatusCode() == 200) {
        TJsonElement lRoot;
        const TJsonAnswerKind lKind = ParseJsonAnswer(*FParser, lResponse.Content(), lRoot);
        if (lKind == TJsonAnswerKind::Array || lKind == TJsonAnswerKind::Other)
            throw EJsonReadError("token answer: JSON object expected");
        std::string lToken;
        if (lKind == TJsonAnswerKind::Object &&
            ReadText(lRoot.get_object().value_unsafe(), "access_token", lToken) &&
            !lToken.empty()) {
            FToken = lToken;
            lResult = true;
            SendDebug("Token reçu");
            RESTClient.SetHeaderParam("Authorization", "Bearer " + FToken);
            pICI.API.Token = FToken;
        } else {
            SendDebugError("Erreur : Token non trouvé dans la réponse");
        }
    } else {
        SendDebugError("Erreur OAuth2: " + std::to_string(lResponse.StatusCode()) + " - " +
                       lResponse.StatusText());
    }
    return lResult;
}

// Tells only that a token is held; whether it is still in time is judged in GetToken.
bool TdmRest::TokenOk() const
{
    TRACE_METHOD("TdmRest.TokenOk");
    const bool lResult = !FToken.empty();
    SendBoolean("Result", lResult);
    return lResult;
}

void TdmRest::SetURL(const std::string& pURL)
{
    RESTClient.SetBaseURL(pURL);
    SendDebug("BaseURL = \"" + pURL + "\"");
}

// RESTRequest is reused, so it is emptied before this call's headers and body go in. A null pBody
// sends no body and no Content-Type, while an empty string still counts as a body.
void TdmRest::Execute(TRESTRequestMethod pMethod, const std::string* pBody)
{
    RESTRequest.Method = pMethod;
    RESTRequest.ClearParams();
    RESTRequest.AddHeader("Authorization", "Bearer " + FToken);
    RESTRequest.ClearBody();
    if (pBody) {
        RESTRequest.AddHeader("Content-Type", "application/json");
        RESTRequest.SetBody(*pBody, "application/json");
    }
    RESTRequest.Execute();
}

void TdmRest::Send(const std::string& pURL, TRESTRequestMethod pMethod, const std::string* pBody)
{
    SetURL(pURL);
    Execute(pMethod, pBody);
}

// pRoot refers to memory FParser owns, so it is good until the next parse, GetToken's included,
// and not beyond this object's life.
TJsonAnswerKind TdmRest::ParseAnswer(simdjson::dom::element& pRoot)
{
    return ParseJsonAnswer(*FParser, RESTResponse.Content(), pRoot);
}
