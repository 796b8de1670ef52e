// The container itself, the instance address and the token.
#include "rest/serviceclient.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "buildconfig.h"
#include "common/datetime.h"
#include "common/secretmask.h"
#include "common/trace.h"
#include "rest/jsonread.h"
#include "rest/queryguard.h"
#include "rest/restworkerpool.h"
#include "rest/textencode.h"

TdmRest::TdmRest()
    : RESTRequest(RESTClient, RESTResponse)
    , FParser(std::make_unique<simdjson::dom::parser>())
{}

TdmRest::~TdmRest()
{
    if (FParser)
        ForgetParserRoom(*FParser);
}

tyFailure FailureOfStatus(long pStatus)
{
    TFailureKind lKind = TFailureKind::fkWrongAnswer; // a status no answer should have
    if (pStatus == 401 || pStatus == 403)
        lKind = TFailureKind::fkUnauthorized;
    else if (pStatus >= 500)
        lKind = TFailureKind::fkServerError;
    else if (pStatus >= 400)
        lKind = TFailureKind::fkClientError;
    return {{}, {}, 0, 0, lKind, "HTTP " + std::to_string(pStatus)};
}

tyFailure FailureOfError(const ERestError& pError, long pStatus)
{
    if (pError.Status() != 0)
        return FailureOfStatus(pError.Status());
    // An error raised for an answer's status that does not carry it.
    if (pError.Kind() == TFailureKind::fkTransport && pStatus >= 400)
        return FailureOfStatus(pStatus);
    return {{}, {}, 0, 0, pError.Kind(), pError.what()};
}

tyFailure FailureOfAnswer(long pStatus, TFailureKind pKind, std::string pReason)
{
    if (pStatus >= 400)
        return FailureOfStatus(pStatus);
    return {{}, {}, 0, 0, pKind, std::move(pReason)};
}

tyFailure FailureOfAnswer(long pStatus, TJsonAnswerKind pKind)
{
    switch (pKind) {
    case TJsonAnswerKind::Empty:
        return FailureOfAnswer(pStatus, TFailureKind::fkNotJson, "empty answer");
    case TJsonAnswerKind::Invalid:
        return FailureOfAnswer(pStatus, TFailureKind::fkNotJson, "not JSON");
    default:
        return FailureOfAnswer(pStatus, TFailureKind::fkWrongAnswer, "unexpected JSON");
    }
}

std::int32_t PagesToAsk(std::int32_t pTotalPages, bool pHasTotalElements,
                        std::int32_t pTotalElements, std::int32_t pPageSize)
{
    if (!pHasTotalElements)
        return pTotalPages;
    const std::int64_t lFilled =
        (std::max<std::int64_t>(pTotalElements, 0) + pPageSize - 1) / pPageSize + 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(pTotalPages, lFilled));
}

void TracePagesRead(std::int32_t pRead, bool pHasTotalPages, std::int32_t pTotalPages)
{
    if (!pHasTotalPages)
        return;
    if (pRead < pTotalPages)
        SendDebugWarning("totalNumberOfPages = " + std::to_string(pTotalPages) +
                         " non atteint : " + std::to_string(pRead) + " page(s) lue(s)");
    else if (pRead > std::max(pTotalPages, 1))
        SendDebugWarning("totalNumberOfPages = " + std::to_string(pTotalPages) +
                         " dépassé : " + std::to_string(pRead) + " page(s) lue(s)");
}

tyFailures TdmRest::TakeFailures()
{
    tyFailures lTaken = std::move(FFailures);
    FFailures.clear();
    return lTaken;
}

void TdmRest::RecordFailure(tyFailure pFailure)
{
    FFailures.push_back(std::move(pFailure));
}

void TdmRest::RecordFault(std::optional<tyFailure>& pFault, const std::string& pSubject, int pPage,
                          int pPages)
{
    if (!pFault)
        return;
    pFault->Subject = pSubject;
    pFault->Page = pPage;
    pFault->Pages = pPages;
    RecordFailure(std::move(*pFault));
    pFault.reset();
}

TRestWorkerPool* TdmRest::Pool(const tyVarnelITSM& pICI)
{
    const int lWorkers = std::clamp(pICI.MaxParallelRequests, 1, 32);
    if (lWorkers <= 1 || FTransport)
        return nullptr;
    // A new bound takes effect once no call uses the present workers.
    if (!FPool || (FPool->Size() != lWorkers && FOpenCalls->load() == 0))
        FPool = std::make_unique<TRestWorkerPool>(lWorkers, FRenewal);
    return FPool.get();
}

std::string TdmRest::GetVarnelItsmUrl(const tyVarnelITSM& pICI)
{
    std::string lURL = "https://" + pICI.Instance;
    if (pICI.SaaS)
        lURL += PEL_HOSTED_DOMAIN_SUFFIX;
    return lURL;
}

void TdmRest::SetTransport(TRESTTransport pTransport)
{
    FTransport = std::move(pTransport);
    RESTClient.SetTransport(FTransport);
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

    // A plain client of its own settings (answers of any status are judged
    // below) over the handle of RESTClient, whose requests then find the
    // connection open.
    TRESTClient lHttp(RESTClient);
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
    std::optional<tyFailure> lFault;
    try {
        lRequest.Execute(); // a transport failure goes to the caller
    } catch (const ERestError& lError) {
        lFault = FailureOfError(lError, lResponse.StatusCode());
        RecordFault(lFault, cSubjectToken);
        throw;
    }
    pICI.API.TokenRequest = Now();

    if (lResponse.StatusCode() == 200) {
        TJsonElement lRoot;
        const TJsonAnswerKind lKind = ParseJsonAnswer(*FParser, lResponse.Content(), lRoot);
        if (lKind == TJsonAnswerKind::Array || lKind == TJsonAnswerKind::Other) {
            lFault = FailureOfAnswer(200, lKind);
            RecordFault(lFault, cSubjectToken);
            throw EJsonReadError("token answer: JSON object expected");
        }
        std::string lToken;
        const bool lRead = lKind == TJsonAnswerKind::Object &&
                           ReadText(lRoot.get_object().value_unsafe(), "access_token", lToken);
        // A token is sent with every request and stored in the configuration:
        // one beyond the size that the masking of secrets covers whole is
        // refused, not kept.
        const bool lTooLong = lToken.size() > cSecretMostMasked;
        if (lRead && !lToken.empty() && !lTooLong) {
            FToken = lToken;
            lResult = true;
            SendDebug("Token reçu");
            RESTClient.SetHeaderParam("Authorization", "Bearer " + FToken);
            pICI.API.Token = FToken;
        } else {
            SendDebugError("Erreur : Token non trouvé dans la réponse");
            lFault = lTooLong ? FailureOfAnswer(200, TFailureKind::fkWrongAnswer,
                                                "access token longer than " +
                                                    std::to_string(cSecretMostMasked) + " bytes")
                     : lKind == TJsonAnswerKind::Object
                         ? FailureOfAnswer(200, TFailureKind::fkWrongAnswer, "no access token")
                         : FailureOfAnswer(200, lKind);
        }
    } else {
        SendDebugError("Erreur OAuth2: " + std::to_string(lResponse.StatusCode()) + " - " +
                       lResponse.StatusText());
        lFault = FailureOfStatus(lResponse.StatusCode());
    }
    RecordFault(lFault, cSubjectToken);
    return lResult;
}

bool TdmRest::TokenOk() const
{
    TRACE_METHOD("TdmRest.TokenOk");
    const bool lResult = !FToken.empty();
    SendBoolean("Result", lResult);
    return lResult;
}

void TdmRest::ArmTokenRenewal(const tyVarnelITSM& pICI)
{
    FRenewal->Arm(pICI);
}

std::optional<tyRenewedToken> TdmRest::TakeRenewedToken()
{
    std::optional<tyRenewedToken> lRenewed = FRenewal->TakeRenewed();
    if (lRenewed) {
        FToken = lRenewed->Token;
        RESTClient.SetHeaderParam("Authorization", "Bearer " + FToken);
    }
    return lRenewed;
}

void TdmRest::DropToken()
{
    FRenewal->Disarm();
    FToken.clear();
    RESTClient.ClearParams(); // the Authorization header is its only parameter
}

void TdmRest::SetURL(const std::string& pURL)
{
    RESTClient.SetBaseURL(pURL);
    SendDebug("BaseURL = \"" + pURL + "\"");
}

void TdmRest::Execute(TRESTRequestMethod pMethod, const std::string* pBody)
{
    // A token renewed meanwhile (by another query of the command, or by a
    // worker) replaces the one it renewed; one refused with nothing in its
    // place would only be refused again.
    const std::optional<std::string> lToken = FRenewal->TokenToSend(FToken);
    if (!lToken)
        throw ERestError("HTTP 401: token refused, no new token", TFailureKind::fkUnauthorized,
                         401);
    FToken = *lToken;
    const auto lSend = [&] {
        RESTRequest.Method = pMethod;
        RESTRequest.ClearParams();
        RESTRequest.AddHeader("Authorization", "Bearer " + FToken);
        RESTRequest.ClearBody();
        if (pBody) {
            RESTRequest.AddHeader("Content-Type", "application/json");
            RESTRequest.SetBody(*pBody, "application/json");
        }
        RESTRequest.Execute();
    };
    lSend();
    if (RESTResponse.StatusCode() != 401)
        return;
    const std::string lSent = FToken;
    bool lRenewed = false;
    try {
        lRenewed = FRenewal->Renew(*this, lSent);
    } catch (const ERestError& lError) {
        // Recorded as the token's failure; the query goes on with its own
        // answer, the refusal.
        SendDebugError("Erreur OAuth2: " + std::string(lError.what()));
    } catch (const EJsonReadError& lError) {
        SendDebugError("Erreur OAuth2: " + std::string(lError.what()));
    }
    if (lRenewed)
        lSend();
}

void TdmRest::Send(const std::string& pURL, TRESTRequestMethod pMethod, const std::string* pBody)
{
    SetURL(pURL);
    Execute(pMethod, pBody);
}

TJsonAnswerKind TdmRest::ParseAnswer(simdjson::dom::element& pRoot)
{
    return ParseJsonAnswer(*FParser, RESTResponse.Content(), pRoot);
}
