// The REST client container: the instance address, the OAuth2 password-grant
// login with its token cache, and every query of the service.
//
// The queries never raise for a failure of the service or of its answer:
// they write it to the trace and return what they have read so far. Only the
// token request lets a transport failure (and a JSON answer that is not an
// object) reach the caller. A bearer token must be in FToken before a query.
//
// Every failure is also recorded as a tyFailure (see TakeFailures), in the
// order a one-request-after-the-other run meets it, whatever the bound.
//
// A query answered 401 while it held a token drops that token, has it renewed
// once (see ArmTokenRenewal) and is sent again once with the new one.
//
// One instance serves one thread: its request, response and JSON parser are
// shared by its queries, which are not re-entrant.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/failures.h"
#include "records/inventoryrecords.h"
#include "records/querynames.h"
#include "records/restrecords.h"
#include "rest/restclient.h"
#include "rest/tokenrenewal.h"

namespace simdjson::dom {
class parser;
class element;
class array;
} // namespace simdjson::dom

enum class TJsonAnswerKind;
class ITicketPageWork;
class TReadCeiling;
class TRestWorkerPool;
struct tyContentList;
struct tyTicketPage;
struct TTicketsListOpenState;

// A call of the open-ticket list under way (see TdmRest::StartTicketsListOpen).
// Dropping it gives up the pages not asked for yet.
class TTicketsListOpenCall {
public:
    explicit TTicketsListOpenCall(std::shared_ptr<TTicketsListOpenState> pState);
    TTicketsListOpenCall(TTicketsListOpenCall&&) noexcept;
    ~TTicketsListOpenCall();

private:
    friend class TdmRest;
    std::shared_ptr<TTicketsListOpenState> FState;
};

class TdmRest {
public:
    TdmRest();  // DataModuleCreate
    ~TdmRest(); // DataModuleDestroy
    TdmRest(const TdmRest&) = delete;
    TdmRest& operator=(const TdmRest&) = delete;

    // "https://" + Instance (+ the hosted-instance suffix when SaaS), no
    // trailing slash.
    static std::string GetVarnelItsmUrl(const tyVarnelITSM& pICI);

    // Makes sure a bearer token is in FToken and on RESTClient, reusing the
    // cached one while it is valid; updates the cache in pICI. Throws
    // ERestError on a transport failure, EJsonReadError when the token answer
    // is JSON but not an object (both in rest/resterrors.h).
    bool GetToken(tyVarnelITSM& pICI);
    bool TokenOk() const;
    // From now on a token refused by a query may be renewed once, asked with
    // pICI's settings (this container's queries and their workers alike).
    void ArmTokenRenewal(const tyVarnelITSM& pICI);
    // What the renewal armed last gave, once: FToken is then the new token,
    // or empty when none could be obtained. The caller keeps it in its
    // settings' token cache.
    std::optional<tyRenewedToken> TakeRenewedToken();
    // The token in use is dropped (FToken empty, no renewal armed): the next
    // command asks for a token again.
    void DropToken();

    // The failures recorded since the last call, in order; the list is then
    // empty. Subjects: "token"; "organizations", "teams", "operators",
    // "statuses", "priorities" (the reference lists); for the open tickets
    // the organization's name with the query and the page.
    tyFailures TakeFailures();
    void RecordFailure(tyFailure pFailure);

    // ---- reference queries
    tyRestOrganizations GET_OrganizationsList(const tyVarnelITSM& pICI);
    tyRestTeams GET_Teams(const tyVarnelITSM& pICI, bool pWithOrganizations);
    // Every page of operators, 500 a page, as far as the first answer
    // announces pages and pICI.MaxOperators allows; fewer operators than
    // announced, like the ceiling, is a recorded failure.
    tyRestOperators GET_OperatorsList(const tyVarnelITSM& pICI);
    tyRestObjects GET_Objects(const tyVarnelITSM& pICI, const std::string& pModule,
                              const std::string& pType);

    // ---- open tickets of one organization (pSearch empty: all of them)
    // pSubject and pQuery name the query in the failures it records
    // (defaults: "organization " + the id; cQueryAllTickets for no search,
    // else "search").
    tyRestTickets GET_TicketsListOpen(const tyVarnelITSM& pICI, std::int32_t pOrgID,
                                      const std::string& pSearch, const std::string& pSubject = {},
                                      const std::string& pQuery = {});
    // The same in two steps, so that several calls overlap: Start hands the
    // first page to the workers (with pICI.MaxParallelRequests of 1 it only
    // notes the call); Finish, on this thread, waits for the pages in order
    // and gives what GET_TicketsListOpen gives, with the same trace at the
    // same place. Each call is finished once, in any order. The calls of one
    // command share pCeiling (rest/pagedread.h), the tickets they may read
    // together; none: pICI.MaxTickets for this call alone. pWork, when
    // given, is done on each page by the worker that read it and handed to
    // Finish with it (rest/ticketpagework.h); without workers it is not done.
    TTicketsListOpenCall StartTicketsListOpen(const tyVarnelITSM& pICI, std::int32_t pOrgID,
                                              const std::string& pSearch,
                                              const std::string& pSubject = {},
                                              const std::string& pQuery = {},
                                              std::shared_ptr<TReadCeiling> pCeiling = {},
                                              std::shared_ptr<ITicketPageWork> pWork = {});
    tyRestTickets FinishTicketsListOpen(TTicketsListOpenCall& pCall);
    // The same tickets put at the end of pInto, the list they end up in: no
    // ticket moves once more to get there.
    void FinishTicketsListOpen(TTicketsListOpenCall& pCall, tyRestTickets& pInto);
    // One page of a call: its "Page" trace line, the request, the reading
    // into pInto (a failure is traced and recorded, and keeps what was
    // read). Uses the URL set on RESTClient.
    void ReadTicketsPage(TTicketsListOpenState& pCall, std::int32_t pPage, tyTicketPage& pResult,
                         tyRestTickets& pInto);
    // One team's detail request and reading (the trace as GET_Teams writes
    // it); pResult.Stop when the answer ends the query.
    struct tyTeamDetail;
    void ReadTeamDetail(const std::string& pURL, std::int32_t pTeamId, tyTeamDetail& pResult);
    // Subjects of the reference lists in the failures they record.
    static constexpr const char* cSubjectOrganizations = "organizations";
    static constexpr const char* cSubjectTeams = "teams";
    static constexpr const char* cSubjectOperators = "operators";

    // ---- inventory and vault
    tyRestServers GET_ServersFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId);
    tyRestServer GET_ServerFromOrganization(const tyVarnelITSM& pICI, std::int32_t pSrvId);
    tyRestStorages GET_StoragesFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId);
    tyRestNetworks GET_NetworksFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId);
    tyRestSAPSystems GET_SapSystemsFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId);
    tyRestSAPSystem GET_SapSystem(const tyVarnelITSM& pICI, std::int32_t pSapId);
    tyRestDatabases GET_DatabasesFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId);
    tyRestDatabase GET_Database(const tyVarnelITSM& pICI, std::int32_t pDbId);
    tyRestSecuredData GET_SecuredData(const tyVarnelITSM& pICI, std::int32_t pID, bool pDecrypt);
    // pWhat: "SRV", "DTB" or "SAP".
    tyRestSecuredDatas GET_SecDataFromSomething(const tyVarnelITSM& pICI, const std::string& pWhat,
                                                std::int32_t pID, const std::string& pSearch);
    tyRestSecuredDatas GET_SecDataFromServer(const tyVarnelITSM& pICI, std::int32_t pServID,
                                             const std::string& pSearch);
    tyRestSecuredDatas GET_SecDataFromDatabase(const tyVarnelITSM& pICI, std::int32_t pDbID,
                                               const std::string& pSearch);
    tyRestSecuredDatas GET_SecDataFromSapSystem(const tyVarnelITSM& pICI, std::int32_t pSapID,
                                                const std::string& pSearch);

    // Replaces the network of every request of this object (tests).
    void SetTransport(TRESTTransport pTransport);

    // ---- the REST components and the client's state
    TRESTClient RESTClient;
    TRESTResponse RESTResponse;
    TRESTRequest RESTRequest;
    std::string FToken;
    tyEngines FEngines;
    TStringList FslCacheDatabase;
    TStringList FslCacheSapSystem;
    TStringList FslCachePwrdServer;
    TStringList FslCachePwrdSap;
    TStringList FslCachePwrdDb;
    tyRestDatabases FCacheDatabase;
    tyRestSAPSystems FCacheSapSystem;
    std::vector<tyRestSecuredDatas> FCachePwrdServer;
    std::vector<tyRestSecuredDatas> FCachePwrdSap;
    std::vector<tyRestSecuredDatas> FCachePwrdDb;

private:
    // The workers of this container renew its tokens through FRenewal.
    friend class TRestWorkerPool;

    // Sets the whole URL of the next requests on RESTClient and traces it.
    void SetURL(const std::string& pURL);
    // Sets the method, the bearer header and, when pBody is given, the JSON
    // content type and body; then executes (may throw ERestError). An answer
    // 401 has the token renewed and the request sent again, once; a token
    // known to be refused is not sent at all (ERestError of status 401).
    void Execute(TRESTRequestMethod pMethod, const std::string* pBody = nullptr);
    // SetURL, then Execute.
    void Send(const std::string& pURL, TRESTRequestMethod pMethod,
              const std::string* pBody = nullptr);
    // Parses RESTResponse's content with the shared parser (see jsonread.h).
    TJsonAnswerKind ParseAnswer(simdjson::dom::element& pRoot);
    // ParseAnswer for a list query: false, with the trace's error and pFault
    // set when the answer is refused, unless it is an array of one element
    // or more.
    bool NonEmptyArrayAnswer(simdjson::dom::array& pArray, std::optional<tyFailure>& pFault);

    // The workers for pICI's bound, made when first needed; none when the
    // bound is 1 or the network is replaced (a replacement answers one
    // request after the other, in order).
    TRestWorkerPool* Pool(const tyVarnelITSM& pICI);
    // Once there are workers, a reference query runs on one of them: the
    // ticket pages or team details left its connection open, while this
    // thread's client may never have connected. pQuery(the worker's
    // container) fills pResult; its trace and failures come here, in their
    // place, as if it had run here. False when there are no workers (or the
    // network is replaced): the caller runs the query itself.
    template <typename TResult, typename TQuery>
    bool OverOpenConnection(TResult& pResult, TQuery pQuery);

    // The inventory and vault lists (rest/inventoryqueries.cpp): pList says
    // what is asked and how its answer is taken; pRead(object, record) reads
    // each entry of "content".
    template <typename TItem, typename TRead>
    std::vector<TItem> OrganizationList(const tyContentList& pList, const tyVarnelITSM& pICI,
                                        std::int32_t pOrgId, TRead pRead);
    // pBody posted to pURL and the answer read into pResult; false after a
    // failure (traced), pResult then keeping what was read.
    template <typename TItem, typename TRead>
    bool ReadContentList(const tyContentList& pList, const std::string& pURL,
                         const std::string& pBody, std::vector<TItem>& pResult, TRead pRead);
    // One inventory or vault object: pURL asked for with pBody, and an answer
    // that is an object read by pRead(object); another answer is an error in
    // the trace when pTraced. True once read; false after a failure (traced)
    // or for an answer of another kind.
    template <typename TRead>
    bool ReadObjectAnswer(const std::string& pURL, const std::string& pBody, bool pTraced,
                          TRead pRead);

    // Records pFault (when set) with pSubject and the step's page.
    void RecordFault(std::optional<tyFailure>& pFault, const std::string& pSubject, int pPage = 0,
                     int pPages = 0);

    std::unique_ptr<simdjson::dom::parser> FParser;
    tyFailures FFailures;
    TRESTTransport FTransport;
    std::shared_ptr<TTokenRenewal> FRenewal = std::make_shared<TTokenRenewal>();
    std::unique_ptr<TRestWorkerPool> FPool;
    std::uint64_t FCallSequence = 0;
    // Calls started and not dropped yet: the workers are not replaced under them.
    std::shared_ptr<std::atomic<int>> FOpenCalls = std::make_shared<std::atomic<int>>(0);
};
