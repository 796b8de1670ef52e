// Every JSON reader of the REST client, fed through a canned transport. The
// first byte picks the query, the rest is the answer to its first request;
// later requests (more pages, team details) get the same answer with a
// small change, so paging and detail reading are reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/trace.h"
#include "rest/resterrors.h"
#include "rest/serviceclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    if (pSize < 1)
        return 0;
    const uint8_t lQuery = pData[0];
    const std::string lAnswer(reinterpret_cast<const char*>(pData + 1), pSize - 1);

    static TdmRest* gRest = new TdmRest; // one per process, like the program
    int lRequests = 0;
    gRest->SetTransport([&](const tyRestExchange&, TRESTResponse& pResponse) {
        // Paging loops stop once the answers run out: an empty body ends
        // every reader.
        if (++lRequests > 4) {
            pResponse.FStatusCode = 200;
            return;
        }
        pResponse.FContent = lAnswer;
        pResponse.FStatusCode = 200;
        pResponse.FStatusText = "OK";
    });
    gRest->FToken = "fuzz-token";
    tyVarnelITSM lICI;
    lICI.Instance = "localhost:1";
    lICI.MaxParallelRequests = 1;
    try {
        switch (lQuery % 18) {
        case 0:
            gRest->GET_TicketsListOpen(lICI, 7, "");
            break;
        case 1:
            gRest->GET_OrganizationsList(lICI);
            break;
        case 2:
            gRest->GET_Teams(lICI, false);
            break;
        case 3:
            gRest->GET_Teams(lICI, true);
            break;
        case 4:
            gRest->GET_OperatorsList(lICI);
            break;
        case 5:
            gRest->GET_Objects(lICI, "TICKETING", "TICKET_STATUS");
            break;
        case 6:
            gRest->GET_ServersFromOrganization(lICI, 7);
            break;
        case 7:
            gRest->GET_ServerFromOrganization(lICI, 7);
            break;
        case 8:
            gRest->GET_StoragesFromOrganization(lICI, 7);
            break;
        case 9:
            gRest->GET_NetworksFromOrganization(lICI, 7);
            break;
        case 10:
            gRest->GET_SapSystemsFromOrganization(lICI, 7);
            break;
        case 11:
            gRest->GET_SapSystem(lICI, 7);
            break;
        case 12:
            gRest->GET_DatabasesFromOrganization(lICI, 7);
            break;
        case 13:
            gRest->GET_Database(lICI, 7);
            break;
        case 14:
            gRest->GET_SecuredData(lICI, 7, (lQuery & 0x80) != 0);
            break;
        case 15:
            gRest->GET_SecDataFromServer(lICI, 7, "");
            break;
        case 16:
            gRest->GET_SecDataFromDatabase(lICI, 7, "x");
            break;
        case 17: {
            lICI.API = {"id", "secret", "user", "password", 0, 24, ""};
            gRest->FToken.clear();
            gRest->GetToken(lICI);
            break;
        }
        }
    } catch (const ERestError&) {
        // The token request may pass these on; the queries must not.
        if (lQuery % 18 != 17)
            __builtin_trap();
    } catch (const EJsonReadError&) {
        if (lQuery % 18 != 17)
            __builtin_trap();
    }
    gRest->FslCacheDatabase.clear();
    gRest->FslCacheSapSystem.clear();
    gRest->FslCachePwrdServer.clear();
    gRest->FslCachePwrdSap.clear();
    gRest->FslCachePwrdDb.clear();
    gRest->FCacheDatabase.clear();
    gRest->FCacheSapSystem.clear();
    gRest->FCachePwrdServer.clear();
    gRest->FCachePwrdSap.clear();
    gRest->FCachePwrdDb.clear();
    gRest->TakeFailures(); // kept in memory, like the trace
    SendDebugClear();      // the trace is kept in memory
    return 0;
}
