// Reference queries: organizations, teams, operators, repository objects.
#include <algorithm>
#include <iterator>
#include <optional>

#include "rest/orderedjobs.h"
#include "rest/pagedread.h"
#include "rest/queryguard.h"
#include "rest/restworkerpool.h"
#include "rest/serviceclient.h"

// What one team's detail gave.
struct TdmRest::tyTeamDetail {
    // Set when the detail answer is empty or not an object. A failed request or the detail of
    // another team leaves it false, and the next team is still read.
    bool Stop = false;
    std::vector<tyRestSubName> Organizations; // as read, a failed read included
};

namespace {

// Appends one {"id","name"} entry per element (each must be an object).
void ReadSubNames(const TJsonArray& pArray, std::vector<tyRestSubName>& pList,
                  std::string_view pWhat)
{
    const size_t lCount = BoundedListCount(pArray.size(), pWhat);
    size_t lIndex = 0;
    for (const TJsonElement lElement : pArray) {
        if (lIndex == lCount)
            break;
        const TJsonObject lObject = RequireObject(lElement, lIndex++);
        // The entry joins the list only once it is read, so when a read throws, the list keeps the
        // entries before it and no half-filled one.
        tyRestSubName lEntry;
        ReadInteger(lObject, "id", lEntry.id);
        ReadText(lObject, "name", lEntry.name);
        pList.push_back(std::move(lEntry));
    }
}

// Fills the record in place, field by field. The caller passes an element already in its result,
// so if a read throws, the fields set before it stay.
void ReadOperator(const TJsonObject& pObject, tyRestOperator& pOperator)
{
    ParseString(pObject, "authenticationMode", pOperator.authenticationMode);
    ParseSubDesc(pObject, "authenticationService", pOperator.authenticationService);
    ParseString(pObject, "creationTimestamp", pOperator.creationTimestamp);
    ParseString(pObject, "creationUser", pOperator.creationUser);
    ParseString(pObject, "dateFormat", pOperator.dateFormat);
    ParseSubName(pObject, "department", pOperator.department);
    ParseString(pObject, "email", pOperator.email);
    ParseString(pObject, "externalReference", pOperator.externalReference);
    ParseString(pObject, "firstName", pOperator.firstName);
    ParseInteger(pObject, "hourFormat", pOperator.hourFormat);
    ParseInteger(pObject, "id", pOperator.id);
    ParseString(pObject, "language", pOperator.language);
    ParseString(pObject, "lastConnectionTimestamp", pOperator.lastConnectionTimestamp);
    ParseString(pObject, "lastName", pOperator.lastName);
    ParseString(pObject, "lastUpdateTimestamp", pOperator.lastUpdateTimestamp);
    ParseString(pObject, "lastUpdateUser", pOperator.lastUpdateUser);
    ParseString(pObject, "login", pOperator.login);
    ParseSubName(pObject, "manager", pOperator.manager);
    ParseString(pObject, "mobileNumber", pOperator.mobileNumber);
    ParseString(pObject, "notificationEmail", pOperator.notificationEmail);
    ParseString(pObject, "phoneNumber", pOperator.phoneNumber);
    ParseString(pObject, "position", pOperator.position);
    ParseSubDesc(pObject, "profile", pOperator.profile);
    ParseString(pObject, "remarks", pOperator.remarks);
    ParseSubDesc(pObject, "serviceDeskProfile", pOperator.serviceDeskProfile);
    ParseSubName(pObject, "site", pOperator.site);
    ParseString(pObject, "status", pOperator.status);
    ParseString(pObject, "timeZone", pOperator.timeZone);
    ParseBoolean(pObject, "twoFactorAuthActive", pOperator.twoFactorAuthActive);
    TJsonArray lTeams;
    if (ReadArray(pObject, "teams", lTeams))
        ReadSubNames(lTeams, pOperator.teams, "teams");
}

// Moves the entries out, so pDetail.Organizations must not be read afterwards; pDetail.Stop is
// still good.
void AppendOrganizations(TdmRest::tyTeamDetail& pDetail, tyRestTeam& pTeam)
{
    pTeam.organizations.insert(pTeam.organizations.end(),
                               std::make_move_iterator(pDetail.Organizations.begin()),
                               std::make_move_iterator(pDetail.Organizations.end()));
}

// "statuses", "priorities", or the type asked for.
std::string ObjectsSubject(const std::string& pType)
{
    if (pType == "TICKET_STATUS")
        return "statuses";
    if (pType == "TICKET_PRIORITY")
        return "priorities";
    return pType;
}

} // namespace

// False has two meanings, told apart by pFault: an answer that is not an array notes a failure
// there, while an empty array is only traced and leaves pFault as it was, so an empty list is not
// recorded as a failure.
bool TdmRest::NonEmptyArrayAnswer(TJsonArray& pArray, std::optional<tyFailure>& pFault)
{
    TJsonElement lRoot;
    if (!AnswerIs(ParseAnswer(lRoot), TJsonAnswerKind::Array, RESTResponse.StatusCode(), pFault))
        return false;
    pArray = lRoot.get_array().value_unsafe();
    if (pArray.size() == 0) {
        SendDebugError(cEmptyArray);
        return false;
    }
    return true;
}

// Runs a whole query as the single job of a sequence on the pool and waits for it, with trace and
// failures brought back by Take. False means that nothing was run and the caller must do the query
// itself. The job calls the same GET method on the worker's object, so that object has to get
// false here, or the query would be handed on again without end.
template <typename TResult, typename TQuery>
bool TdmRest::OverOpenConnection(TResult& pResult, TQuery pQuery)
{
    if (!FPool || FTransport)
        return false;
    const TOrderedJobs<TResult> lJobs(*FPool, ++FCallSequence);
    lJobs.Submit(0,
                 [lQuery = std::move(pQuery), lToken = FToken](TdmRest& pRest, TResult& pOnWorker) {
                     // The token belongs to each TdmRest object, so the worker's one is given the
                     // caller's before the query runs. It was copied when the job was made, so the
                     // worker does not read the caller's field.
                     pRest.FToken = lToken;
                     pOnWorker = lQuery(pRest);
                     // Ends the sequence at index 0, its only index, so nothing is dropped.
                     return true;
                 });
    pResult = lJobs.Take(0, *this);
    return true;
}

tyRestOrganizations TdmRest::GET_OrganizationsList(const tyVarnelITSM& pICI)
{
    tyRestOrganizations lResult;
    if (OverOpenConnection(lResult,
                           [pICI](TdmRest& pRest) { return pRest.GET_OrganizationsList(pICI); }))
        return lResult;
    // Comes after the hand-over on purpose: on the pool, the worker writes this trace and Take
    // replays it, so tracing earlier would show the method twice.
    TRACE_METHOD("TdmRest.GET_OrganizationsList");
    std::optional<tyFailure> lFault;
    std::optional<tyFailure> lLimit; // entries beyond the bound
    RunTrapped(
        [&] {
            Send(GetVarnelItsmUrl(pICI) + "/api/organization/list", TRESTRequestMethod::rmGET);
            TJsonArray lArray;
            if (!NonEmptyArrayAnswer(lArray, lFault))
                return;
            SendInteger("JSONArray.Count", static_cast<long long>(lArray.size()));
            const size_t lCount = BoundedListCount(lArray.size(), cSubjectOrganizations);
            // Noted before the entries are read and apart from lFault, so a list that is both too
            // long and badly formed records both failures.
            if (lCount < lArray.size())
                lLimit = LimitFailure(static_cast<std::int64_t>(lCount), cSubjectOrganizations);
            // Sized before the reading: if the fourth of 10 entries throws, the list still has 10
            // records, the first 3 filled and the others as constructed.
            lResult.resize(lCount);
            size_t lIndex = 0;
            for (const TJsonElement lElement : lArray) {
                if (lIndex == lCount)
                    break;
                const TJsonObject lObject = RequireObject(lElement, lIndex);
                // Read aside: a record whose read fails stays fresh.
                tyRestOrganization lOrganization;
                // Set ahead of the read, so an id that ReadInteger does not write stays -1.
                lOrganization.id = -1;
                ReadInteger(lObject, "id", lOrganization.id);
                lOrganization.name = RequireText(lObject, "name");
                lOrganization.monitoringAndInfrastructureModuleEnabled =
                    RequireBoolean(lObject, "monitoringAndInfrastructureModuleEnabled");
                lOrganization.passwordModuleEnabled =
                    RequireBoolean(lObject, "passwordModuleEnabled");
                lOrganization.ticketingModuleEnabled =
                    RequireBoolean(lObject, "ticketingModuleEnabled");
                // The index moves on only after the whole record is read, so it is also the
                // position given to RequireObject for the entry in hand.
                lResult[lIndex++] = std::move(lOrganization);
                TRESTClient::CallIdleHook();
            }
        },
        lFault, RESTResponse);
    RecordFault(lFault, cSubjectOrganizations);
    RecordFault(lLimit, cSubjectOrganizations);
    return lResult;
}

// Works in two phases: the list is read on the calling thread, then, when asked for, the
// organizations come from one detail request per team, made here or on the workers. Both ways
// append the same details in the same order and stop at the same team.
tyRestTeams TdmRest::GET_Teams(const tyVarnelITSM& pICI, bool pWithOrganizations)
{
    TRACE_METHOD("TdmRest.GET_Teams");
    SendBoolean("WithOrganizations", pWithOrganizations);
    tyRestTeams lResult;
    bool lListRead = false;
    std::optional<tyFailure> lFault;
    std::optional<tyFailure> lLimit; // entries beyond the bound
    RunTrapped(
        [&] {
            Send(GetVarnelItsmUrl(pICI) + "/api/teams", TRESTRequestMethod::rmPOST);
            TJsonArray lArray;
            if (!NonEmptyArrayAnswer(lArray, lFault))
                return;
            // Set as soon as the array is accepted, before its entries are read, so a list whose
            // reading fails partway still goes on to the details.
            lListRead = true;
            // Each team may cost a detail request: the bound keeps that finite too.
            const size_t lCount = BoundedListCount(lArray.size(), cSubjectTeams);
            if (lCount < lArray.size())
                lLimit = LimitFailure(static_cast<std::int64_t>(lCount), cSubjectTeams);
            lResult.resize(lCount);
            size_t lIndex = 0;
            for (const TJsonElement lElement : lArray) {
                if (lIndex == lCount)
                    break;
                // Read in place, unlike the organizations above: a team whose reading throws keeps
                // the fields already set.
                tyRestTeam& lTeam = lResult[lIndex];
                const TJsonObject lObject = RequireObject(lElement, lIndex++);
                ParseInteger(lObject, "id", lTeam.id);
                ParseString(lObject, "name", lTeam.name);
                ParseString(lObject, "remarks", lTeam.remarks);
                TJsonArray lMembers;
                if (ReadArray(lObject, "members", lMembers))
                    ReadSubNames(lMembers, lTeam.members, "members");
                TRESTClient::CallIdleHook();
            }
        },
        lFault, RESTResponse);
    RecordFault(lFault, cSubjectTeams);
    RecordFault(lLimit, cSubjectTeams);
    // A refused or empty list has no teams to detail, so the method ends before any further
    // request.
    if (!lListRead || !pWithOrganizations)
        return lResult;

    // One detail request per team, in the teams' order; a detail answer that
    // is empty or not an object ends the whole query.
    const std::string lBase = GetVarnelItsmUrl(pICI) + "/api/teams/";
    // A single team leaves nothing to run side by side, so no pool is asked for. A null pool, for
    // either reason, leads to the plain loop.
    TRestWorkerPool* lPool = lResult.size() > 1 ? Pool(pICI) : nullptr;
    if (!lPool) {
        for (tyRestTeam& lTeam : lResult) {
            tyTeamDetail lDetail;
            ReadTeamDetail(lBase + std::to_string(lTeam.id), lTeam.id, lDetail);
            // Appended before Stop is looked at: a detail that stops the query has no
            // organizations, and one whose reading failed partway still gives those it read.
            AppendOrganizations(lDetail, lTeam);
            if (lDetail.Stop)
                break;
            TRESTClient::CallIdleHook();
        }
        return lResult;
    }

    // Every detail is handed to the workers; the answers are taken in the
    // teams' order. Once an answer ends the query, the details not asked for
    // yet are dropped.
    const TOrderedJobs<tyTeamDetail> lJobs(*lPool, ++FCallSequence);
    // The position in lResult is the job index, which ties each answer to its team. Jobs may
    // finish while others are still being submitted: once the job of index 4 has ended the
    // sequence, Submit ignores index 9.
    for (size_t i = 0; i < lResult.size(); ++i)
        lJobs.Submit(static_cast<std::int32_t>(i),
                     [lURL = lBase + std::to_string(lResult[i].id), lId = lResult[i].id,
                      lToken = FToken](TdmRest& pRest, tyTeamDetail& pDetail) {
                         // The URL, the id and the token are the job's own copies. Cancel does not
                         // wait for jobs that have started, so one may still be running after this
                         // method has returned, when references to its locals would dangle.
                         pRest.FToken = lToken;
                         pRest.ReadTeamDetail(lURL, lId, pDetail);
                         // True makes Run lower the end of the sequence to this index, so later
                         // jobs that have not started return without sending their request.
                         return pDetail.Stop;
                     });
    // Cancels on every way out, an exception raised again by Take included; otherwise the jobs
    // still queued would send requests whose answers nobody takes. Declared after lJobs, so it is
    // destroyed while lJobs still exists.
    struct TCancel {
        const TOrderedJobs<tyTeamDetail>& Jobs;
        ~TCancel() { Jobs.Cancel(); }
    } lCancel{lJobs};
    for (size_t i = 0; i < lResult.size(); ++i) {
        tyTeamDetail lDetail = lJobs.Take(static_cast<std::int32_t>(i), *this);
        AppendOrganizations(lDetail, lResult[i]);
        // Leaving the loop here is required, not just quicker: if index 2 ended the sequence, the
        // job of index 3 may have been dropped without a result, and Take(3) would wait for ever.
        if (lDetail.Stop)
            break;
        TRESTClient::CallIdleHook();
    }
    return lResult;
}

// Runs on the caller's object or on a worker's, using that object's own connection and answer. The
// failure is recorded on the same object; on a worker, Run collects it and Take records it on the
// object that made the query.
void TdmRest::ReadTeamDetail(const std::string& pURL, std::int32_t pTeamId, tyTeamDetail& pResult)
{
    std::optional<tyFailure> lFault;
    RunTrapped(
        [&] {
            // A request that fails throws out of the step with Stop still false, so one
            // unreachable detail costs only its own team's organizations.
            Send(pURL, TRESTRequestMethod::rmGET);
            TJsonElement lRoot;
            if (!AnswerIs(ParseAnswer(lRoot), TJsonAnswerKind::Object, RESTResponse.StatusCode(),
                          lFault)) {
                pResult.Stop = true;
                return;
            }
            const TJsonObject lObject = lRoot.get_object().value_unsafe();
            std::int32_t lId;
            ParseInteger(lObject, "id", lId);
            if (lId != pTeamId) {
                // another team's answer: this one keeps no organizations
                lFault = FailureOfAnswer(RESTResponse.StatusCode(), TFailureKind::fkWrongAnswer,
                                         "detail of another team");
                return;
            }
            TJsonArray lOrganizations;
            // Entries are added straight to the result, so those read before a bad one are kept
            // along with the failure.
            if (ReadArray(lObject, "organizations", lOrganizations))
                ReadSubNames(lOrganizations, pResult.Organizations, "organizations");
        },
        lFault, RESTResponse);
    RecordFault(lFault, cSubjectTeams);
}

// Asks for one page after another on a single thread and keeps what was read whatever happens.
// Each page passes through the same stages: the step reads it, the ceiling is charged, failures
// are recorded, then the page limit is worked out again from the latest totals. A shortfall is
// looked for only when no page failed and no limit was reached.
tyRestOperators TdmRest::GET_OperatorsList(const tyVarnelITSM& pICI)
{
    tyRestOperators lResult;
    if (OverOpenConnection(lResult,
                           [pICI](TdmRest& pRest) { return pRest.GET_OperatorsList(pICI); }))
        return lResult;
    TRACE_METHOD("TdmRest.GET_OperatorsList");
    constexpr std::int32_t cPageSize = 500;
    const std::string lURL = GetVarnelItsmUrl(pICI) + "/api/operators/list";
    // The service hands out operators 500 a page: every page is asked for,
    // as "totalNumberOfPages" tells, up to the ceiling of the settings.
    TReadCeiling lCeiling(pICI.MaxOperators);
    // Counted from 0 as the request wants it; failures name the page from 1, hence lPage + 1
    // inside the loop.
    std::int32_t lPage = 0;
    std::int32_t lFirstLimit = 0; // the pages page 0 allows
    std::int32_t lTotalPages = -1;
    bool lHasTotalPages = false;
    std::int32_t lTotalElements = 0;
    bool lHasTotalElements = false;
    bool lStop = false;
    bool lFailed = false;     // a page recorded a failure
    bool lStopFailed = false; // the page that ended the query recorded it
    bool lLimited = false;
    bool lEndedEmpty = false;
    std::int32_t lAnnounced = 0; // by the first answer
    do {
        // Catches a ceiling used up exactly by the page before: with 1000 allowed and two full
        // pages of 500, neither page is cut, and if a third is due the limit is recorded for page
        // 3 without asking for it. Leaving by break skips ++lPage, so the count stays at the 2
        // pages read. A ceiling of 0 sends no request at all.
        if (lCeiling.Left() == 0) {
            std::optional<tyFailure> lLimit = LimitFailure(lCeiling.Ceiling(), "operators");
            RecordFault(lLimit, cSubjectOperators, lPage + 1, lAnnounced);
            lLimited = true;
            break;
        }
        std::optional<tyFailure> lFault;
        // Where this page starts in the result; the growth past it is what the ceiling is charged.
        const size_t lOffset = lResult.size();
        RunTrapped(
            [&] {
                const std::string lBody =
                    "{\"pageRequest\":" + PageRequestJson(lPage, cPageSize) + "}";
                Send(lURL, TRESTRequestMethod::rmPOST, &lBody);
                const TAnswerReading lReading(*FParser, RESTResponse.Content().size());
                TJsonElement lRoot;
                const TJsonAnswerKind lKind = ParseAnswer(lRoot);
                // A return in these cases leaves only the step: the recording below still runs,
                // and lStop is what ends the loop.
                switch (lKind) {
                case TJsonAnswerKind::Empty:
                    SendDebugError(cEmptyAnswer);
                    lFault = FailureOfAnswer(RESTResponse.StatusCode(), lKind);
                    lStop = true;
                    return;
                case TJsonAnswerKind::Invalid:
                    SendDebugError(cInvalidJson);
                    lFault = FailureOfAnswer(RESTResponse.StatusCode(), lKind);
                    lStop = true;
                    return;
                case TJsonAnswerKind::Object:
                    break;
                default:
                    // Trapped by RunTrapped as a wrong answer, but lStop stays false: unlike an
                    // empty or invalid answer, this one loses its own page and the loop goes on if
                    // the page limit allows.
                    throw EJsonReadError("JSON object expected");
                }
                const TJsonObject lObject = lRoot.get_object().value_unsafe();
                if (ReadInteger(lObject, "totalNumberOfPages", lTotalPages)) {
                    lHasTotalPages = true;
                    // Only page 0 sets it, so all failures of the query quote the same announced
                    // count even if later answers change theirs.
                    if (lPage == 0)
                        lAnnounced = lTotalPages;
                }
                if (ReadInteger(lObject, "totalNumberOfElements", lTotalElements))
                    lHasTotalElements = true;
                TJsonArray lContent;
                if (!ReadArray(lObject, "content", lContent)) {
                    lFault = FailureOfAnswer(RESTResponse.StatusCode(), TFailureKind::fkWrongAnswer,
                                             cNoContentArray);
                    lStop = true;
                    return;
                }
                // Not a failure yet: whether an empty page is a normal end depends on the totals,
                // which ShortReadFailure weighs after the loop.
                if (lContent.size() == 0) {
                    lStop = true;
                    lEndedEmpty = true;
                    return;
                }
                const size_t lElements = lContent.size();
                SendInteger("ContentArray.Count", static_cast<long long>(lElements));
                // No more operators than a page holds, and than the ceiling leaves.
                const size_t lCount = std::min<size_t>(lElements, cPageSize);
                if (lElements > lCount)
                    lFault = OverfullPageFailure(static_cast<std::int64_t>(lElements), cPageSize,
                                                 "operators");
                // At least 1 here, since the loop leaves before the request when nothing is left.
                const auto lRoom = static_cast<size_t>(lCeiling.Left());
                // Strictly less: with 200 left and 500 on the page, 200 are read and the query
                // ends as limited; with exactly 500 left the page is whole, and the check at the
                // top of the loop decides about the next one.
                lLimited = lRoom < lCount;
                lResult.resize(lOffset + std::min(lCount, lRoom));
                size_t lIndex = 0;
                for (const TJsonElement lElement : lContent) {
                    if (lIndex == lCount || lIndex == lRoom)
                        break;
                    const TJsonObject lOperator = RequireObject(lElement, lIndex);
                    ReadOperator(lOperator, lResult[lOffset + lIndex]);
                    ++lIndex;
                    TRESTClient::CallIdleHook();
                }
            },
            lFault, RESTResponse);
        // Charges the records added to the result, even those left unfilled by a failed read, so
        // what is left always equals the ceiling minus the size of lResult.
        lCeiling.Take(static_cast<std::int64_t>(lResult.size() - lOffset));
        if (lFault) {
            lFailed = true;
            // An overfull page sets lFailed but not this, so the page count is still traced for a
            // query that otherwise ran its course.
            lStopFailed = lStop; // an answer that ends the query has said why
            RecordFault(lFault, cSubjectOperators, lPage + 1, lAnnounced);
        }
        if (lLimited) {
            std::optional<tyFailure> lLimit = LimitFailure(lCeiling.Ceiling(), "operators");
            RecordFault(lLimit, cSubjectOperators, lPage + 1, lAnnounced);
        }
        // Done outside the step so that it also happens when page 0 fails. Later answers can lower
        // the number of pages asked for, but never raise it above this.
        if (lPage == 0)
            lFirstLimit = PagesToAsk(lTotalPages, lHasTotalElements, lTotalElements, cPageSize);
        // From here on lPage is the number of pages asked for, which the loop condition, the trace
        // and the final check all rely on.
        ++lPage;
    } while (!lStop && !lLimited &&
             lPage < PagesLimit(lFirstLimit, PagesToAsk(lTotalPages, lHasTotalElements,
                                                        lTotalElements, cPageSize)));
    if (!lStopFailed)
        TracePagesRead(lPage, lHasTotalPages, lTotalPages);
    // The reason for a short result is already recorded, so a second failure about missing records
    // would add nothing.
    if (lFailed || lLimited)
        return lResult;
    tyPagedRead lRead;
    lRead.HasTotalPages = lHasTotalPages;
    lRead.TotalPages = lTotalPages;
    lRead.HasTotalElements = lHasTotalElements;
    lRead.TotalElements = lTotalElements;
    lRead.PagesRead = lPage;
    lRead.Read = static_cast<std::int64_t>(lResult.size());
    lRead.EndedEmpty = lEndedEmpty;
    std::optional<tyFailure> lShort = ShortReadFailure(lRead, "operators");
    // No + 1 here: after the increment, lPage is already the number of the last page counted from
    // 1.
    RecordFault(lShort, cSubjectOperators, lPage, lAnnounced);
    return lResult;
}

tyRestObjects TdmRest::GET_Objects(const tyVarnelITSM& pICI, const std::string& pModule,
                                   const std::string& pType)
{
    tyRestObjects lResult;
    if (OverOpenConnection(lResult, [pICI, pModule, pType](TdmRest& pRest) {
            return pRest.GET_Objects(pICI, pModule, pType);
        }))
        return lResult;
    TRACE_METHOD("TdmRest.GET_Objects");
    SendDebug("module = " + pModule);
    SendDebug("types = " + pType);
    std::optional<tyFailure> lFault;
    std::optional<tyFailure> lLimit; // entries beyond the bound
    RunTrapped(
        [&] {
            const std::string lBody = "{}";
            Send(GetVarnelItsmUrl(pICI) + "/api/repository/objects?module=" + pModule +
                     "&types=" + pType,
                 TRESTRequestMethod::rmGET, &lBody);
            TJsonElement lRoot;
            const TJsonAnswerKind lKind = ParseAnswer(lRoot);
            if (lKind == TJsonAnswerKind::Empty)
                SendDebugError(cEmptyAnswer);
            if (lKind != TJsonAnswerKind::Array) {
                // Not traced beyond the empty answer, but recorded all the same.
                lFault = FailureOfAnswer(RESTResponse.StatusCode(), lKind);
                return;
            }
            const TJsonArray lArray = lRoot.get_array().value_unsafe();
            // An empty array is a plain empty result here, neither traced as an error nor
            // recorded, unlike in NonEmptyArrayAnswer.
            if (lArray.size() == 0)
                return;
            SendInteger("ContentArray.Count", static_cast<long long>(lArray.size()));
            const size_t lCount = BoundedListCount(lArray.size(), ObjectsSubject(pType));
            if (lCount < lArray.size())
                lLimit = LimitFailure(static_cast<std::int64_t>(lCount), "objects");
            lResult.resize(lCount);
            size_t lIndex = 0;
            for (const TJsonElement lElement : lArray) {
                if (lIndex == lCount)
                    break;
                // Taken before lIndex is incremented on the next line; swapping the two would fill
                // the wrong record and run past the end on the last one.
                tyRestObject& lItem = lResult[lIndex];
                const TJsonObject lObject = RequireObject(lElement, lIndex++);
                ParseInteger(lObject, "id", lItem.id);
                ParseString(lObject, "module", lItem.module);
                ParseSubName(lObject, "organization", lItem.organization);
                ParseString(lObject, "reference", lItem._reference);
                ParseString(lObject, "subType", lItem.subType);
                ParseString(lObject, "type", lItem._type);
                TRESTClient::CallIdleHook();
            }
        },
        lFault, RESTResponse);
    // Both may be recorded for one query: the limit was noted before the entries were read, so a
    // later bad entry does not hide it.
    RecordFault(lFault, ObjectsSubject(pType));
    RecordFault(lLimit, ObjectsSubject(pType));
    return lResult;
}
