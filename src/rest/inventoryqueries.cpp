// Inventory and vault queries: first page of a list by organization, or one
// object by id; three of them cache what they read for the rest of the run.
#include <QString>

#include "rest/pagedread.h"
#include "rest/queryguard.h"
#include "rest/serviceclient.h"
#include "rest/textencode.h"

namespace {

const std::string cServerListBody =
    "{\"pageRequestWithSearchBean\":{\"pageRequest\":" + PageRequestJson(0, 450) + "}}";
const std::string cPage200Body = "{\"pageRequest\":" + PageRequestJson(0, 200) + "}";

// Position of the key in the list, letter case ignored; -1 when absent.
int FindCacheKey(const TStringList& pKeys, const std::string& pKey)
{
    const QString lKey = QString::fromUtf8(pKey);
    for (size_t i = 0; i < pKeys.size(); ++i)
        if (QString::fromUtf8(pKeys[i]).compare(lKey, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// ---- reading rules of this family

// Integer that is -1 when it cannot be read.
inline void IntOrMinus1(const TJsonObject& pObject, std::string_view pKey, std::int32_t& pField)
{
    ParseInteger(pObject, pKey, pField);
}

// Sub-record read only when its member holds an object.
template <typename TSub, typename TField>
inline bool Sub(const TJsonObject& pObject, std::string_view pKey, TSub& pField,
                std::string_view pTextKey, TField& pText)
{
    TJsonObject lSub;
    if (!ReadObject(pObject, pKey, lSub))
        return false;
    ReadInteger(lSub, "id", pField.id);
    ReadText(lSub, pTextKey, pText);
    return true;
}
inline void SubName(const TJsonObject& pObject, std::string_view pKey, tyRestSubName& pField)
{
    Sub(pObject, pKey, pField, "name", pField.name);
}
inline void SubDesc(const TJsonObject& pObject, std::string_view pKey, tyRestSubDescription& pField)
{
    Sub(pObject, pKey, pField, "description", pField.description);
}
inline void SubRef(const TJsonObject& pObject, std::string_view pKey, tyRestSubReference& pField)
{
    Sub(pObject, pKey, pField, "reference", pField.reference);
}
// Sub-record whose id is -1 when the object is absent.
template <typename TSub, typename TField>
inline void SubOrMinus1(const TJsonObject& pObject, std::string_view pKey, TSub& pField,
                        std::string_view pTextKey, TField& pText)
{
    if (!Sub(pObject, pKey, pField, pTextKey, pText))
        pField.id = -1;
}
// Sub-record whose id is -1 when the object is there without a readable id.
template <typename TSub, typename TField>
inline void SubIdMinus1(const TJsonObject& pObject, std::string_view pKey, TSub& pField,
                        std::string_view pTextKey, TField& pText)
{
    TJsonObject lSub;
    if (!ReadObject(pObject, pKey, lSub))
        return;
    ParseInteger(lSub, "id", pField.id);
    ReadText(lSub, pTextKey, pText);
}

// Elements of an array member, each an object, read by pRead.
template <typename TItem, typename TRead>
void ReadList(const TJsonObject& pObject, std::string_view pKey, std::vector<TItem>& pList,
              TRead&& pRead)
{
    TJsonArray lArray;
    if (!ReadArray(pObject, pKey, lArray))
        return;
    const size_t lCount = BoundedListCount(lArray.size(), pKey);
    size_t lIndex = 0;
    for (const TJsonElement lElement : lArray) {
        if (lIndex == lCount)
            break;
        const TJsonObject lItem = RequireObject(lElement, lIndex++);
        pRead(lItem, pList.emplace_back());
    }
}

void Tags(const TJsonObject& pObject, tyRestTags& pTags)
{
    ReadList(pObject, "tags", pTags, [](const TJsonObject& pItem, tyRestSubName& pTag) {
        ReadInteger(pItem, "id", pTag.id);
        ReadText(pItem, "name", pTag.name);
    });
}

// ---- records

void ReadServer(const TJsonObject& pObject, tyRestServer& pServer, bool pSingle)
{
    ReadText(pObject, "assetReference", pServer.assetReference);
    ReadText(pObject, "brand", pServer.brand);
    IntOrMinus1(pObject, "connectionTimeout", pServer.connectionTimeout);
    ReadText(pObject, "connectionType", pServer.connectionType);
    ReadText(pObject, "description", pServer.description);
    ReadText(pObject, "dnsName", pServer.dnsName);
    IntOrMinus1(pObject, "engineId", pServer.engineId);
    ReadText(pObject, "hostSystem", pServer.hostSystem);
    if (pSingle)
        IntOrMinus1(pObject, "id", pServer.id);
    else
        ReadInteger(pObject, "id", pServer.id);
    ReadBoolean(pObject, "inventoryEnabled", pServer.inventoryEnabled);
    ReadText(pObject, "lastInventoryMessage", pServer.lastInventoryMessage);
    ReadText(pObject, "lastInventoryTimestamp", pServer.lastInventoryTimestamp);
    ReadText(pObject, "lastInventoryUser", pServer.lastInventoryUser);
    ReadText(pObject, "locationOption", pServer.locationOption);
    ReadBoolean(pObject, "metricsEnabled", pServer.metricsEnabled);
    ReadText(pObject, "model", pServer.model);
    ReadBoolean(pObject, "monitoringEnabled", pServer.monitoringEnabled);
    ReadText(pObject, "name", pServer.name);
    ReadText(pObject, "notes", pServer.notes);
    IntOrMinus1(pObject, "numberOfOrganizations", pServer.numberOfOrganizations);
    ReadText(pObject, "organizationFilter", pServer.organizationFilter);
    ReadText(pObject, "os", pServer.os);
    IntOrMinus1(pObject, "port", pServer.port);
    ReadBoolean(pObject, "relaxSsl", pServer.relaxSsl);
    ReadText(pObject, "serialNumber", pServer.serialNumber);
    ReadText(pObject, "snmpAuthPassphrase", pServer.snmpAuthPassphrase);
    ReadText(pObject, "snmpAuthProtocol", pServer.snmpAuthProtocol);
    ReadText(pObject, "snmpAuthUsername", pServer.snmpAuthUsername);
    ReadText(pObject, "snmpCommunity", pServer.snmpCommunity);
    IntOrMinus1(pObject, "snmpPort", pServer.snmpPort);
    ReadText(pObject, "snmpPrivacyPassphrase", pServer.snmpPrivacyPassphrase);
    ReadText(pObject, "snmpPrivacyProtocol", pServer.snmpPrivacyProtocol);
    IntOrMinus1(pObject, "snmpVersion", pServer.snmpVersion);
    ReadText(pObject, "subType", pServer.subType);
    ReadText(pObject, "technicalNotes", pServer.technicalNotes);
    ReadBoolean(pObject, "useHostSystem", pServer.useHostSystem);
    ReadBoolean(pObject, "useSsl", pServer.useSsl);
    ReadText(pObject, "username", pServer.username);
    SubName(pObject, "dataCenter", pServer.dataCenter);
    SubName(pObject, "environment", pServer.environment);
    SubDesc(pObject, "location", pServer.location);
    Sub(pObject, "locationSite", pServer.locationSite, "name", pServer.locationSite.description);
    SubName(pObject, "organization", pServer.organization);
    SubDesc(pObject, "rack", pServer.rack);
    SubDesc(pObject, "sshKey", pServer.sshKey);
    SubRef(pObject, "status", pServer.status);
    Sub(pObject, "supplier", pServer.supplier, "description", pServer.supplier.name);
    SubRef(pObject, "type", pServer.ServerType);
    ReadList(pObject, "organizations", pServer.organizations,
             [](const TJsonObject& pItem, tyRestSubName& pOrganization) {
                 ReadInteger(pItem, "id", pOrganization.id);
                 ReadText(pItem, "name", pOrganization.name);
             });
    Tags(pObject, pServer.tags);
}

void ReadStorage(const TJsonObject& pObject, tyRestStorage& pStorage)
{
    IntOrMinus1(pObject, "connectionTimeout", pStorage.connectionTimeout);
    ReadText(pObject, "connectionType", pStorage.connectionType);
    ReadText(pObject, "description", pStorage.description);
    ReadText(pObject, "dnsName", pStorage.dnsName);
    IntOrMinus1(pObject, "engineId", pStorage.engineId);
    ReadInteger(pObject, "id", pStorage.id);
    ReadBoolean(pObject, "inventoryEnabled", pStorage.inventoryEnabled);
    ReadText(pObject, "locationOption", pStorage.locationOption);
    ReadBoolean(pObject, "metricsEnabled", pStorage.metricsEnabled);
    ReadBoolean(pObject, "monitoringEnabled", pStorage.monitoringEnabled);
    ReadText(pObject, "name", pStorage.name);
    IntOrMinus1(pObject, "port", pStorage.port);
    ReadBoolean(pObject, "relaxSsl", pStorage.relaxSsl);
    ReadText(pObject, "snmpAuthProtocol", pStorage.snmpAuthProtocol);
    ReadText(pObject, "snmpAuthUsername", pStorage.snmpAuthUsername);
    ReadText(pObject, "snmpCommunity", pStorage.snmpCommunity);
    IntOrMinus1(pObject, "snmpPort", pStorage.snmpPort);
    ReadText(pObject, "snmpPrivacyProtocol", pStorage.snmpPrivacyProtocol);
    IntOrMinus1(pObject, "snmpVersion", pStorage.snmpVersion);
    ReadText(pObject, "subType", pStorage.subType);
    ReadBoolean(pObject, "useSsl", pStorage.useSsl);
    ReadText(pObject, "username", pStorage.username);
    SubName(pObject, "dataCenter", pStorage.dataCenter);
    SubName(pObject, "environment", pStorage.environment);
    SubDesc(pObject, "location", pStorage.location);
    SubName(pObject, "organization", pStorage.organization);
    SubDesc(pObject, "rack", pStorage.rack);
    SubDesc(pObject, "sshKey", pStorage.sshKey);
    SubRef(pObject, "status", pStorage.status);
    SubRef(pObject, "type", pStorage.StorageType);
    Tags(pObject, pStorage.tags);
}

void ReadNetwork(const TJsonObject& pObject, tyRestNetwork& pNetwork)
{
    ReadInteger(pObject, "id", pNetwork.id);
    SubName(pObject, "organization", pNetwork.organization);
    SubName(pObject, "environment", pNetwork.environment);
    ReadText(pObject, "name", pNetwork.name);
    ReadText(pObject, "description", pNetwork.description);
    SubRef(pObject, "type", pNetwork.networkType);
    ReadText(pObject, "subType", pNetwork.subType);
    ReadText(pObject, "os", pNetwork.os);
    SubRef(pObject, "status", pNetwork.status);
    Tags(pObject, pNetwork.tags);
    ReadText(pObject, "notes", pNetwork.notes);
    SubName(pObject, "supplier", pNetwork.supplier);
    ReadText(pObject, "brand", pNetwork.brand);
    ReadText(pObject, "model", pNetwork.model);
    ReadText(pObject, "serialNumber", pNetwork.serialNumber);
    ReadText(pObject, "technicalNotes", pNetwork.technicalNotes);
    ReadText(pObject, "locationOption", pNetwork.locationOption);
    SubDesc(pObject, "locationSite", pNetwork.locationSite);
    SubDesc(pObject, "location", pNetwork.location);
    SubName(pObject, "dataCenter", pNetwork.dataCenter);
    SubDesc(pObject, "rack", pNetwork.rack);
    ReadBoolean(pObject, "inventoryEnabled", pNetwork.inventoryEnabled);
    ReadText(pObject, "lastInventoryTimestamp", pNetwork.lastInventoryTimestamp);
    ReadText(pObject, "lastInventoryUser", pNetwork.lastInventoryUser);
    ReadText(pObject, "lastInventoryMessage", pNetwork.lastInventoryMessage);
    ReadBoolean(pObject, "metricsEnabled", pNetwork.metricsEnabled);
    ReadBoolean(pObject, "monitoringEnabled", pNetwork.monitoringEnabled);
    IntOrMinus1(pObject, "engineId", pNetwork.engineId);
    ReadText(pObject, "dnsName", pNetwork.dnsName);
    ReadText(pObject, "username", pNetwork.username);
    ReadText(pObject, "connectionType", pNetwork.connectionType);
    SubDesc(pObject, "sshKey", pNetwork.sshKey);
    IntOrMinus1(pObject, "connectionTimeout", pNetwork.connectionTimeout);
    IntOrMinus1(pObject, "port", pNetwork.port);
    IntOrMinus1(pObject, "snmpPort", pNetwork.snmpPort);
    ReadText(pObject, "snmpCommunity", pNetwork.snmpCommunity);
    IntOrMinus1(pObject, "snmpVersion", pNetwork.snmpVersion);
    ReadText(pObject, "snmpAuthProtocol", pNetwork.snmpAuthProtocol);
    ReadText(pObject, "snmpAuthUsername", pNetwork.snmpAuthUsername);
    ReadText(pObject, "snmpPrivacyProtocol", pNetwork.snmpPrivacyProtocol);
    ReadText(pObject, "assetReference", pNetwork.assetReference);
    ReadText(pObject, "hostSystem", pNetwork.hostSystem);
    ReadBoolean(pObject, "useHostSystem", pNetwork.useHostSystem);
    ReadBoolean(pObject, "relaxSsl", pNetwork.relaxSsl);
    ReadBoolean(pObject, "useSsl", pNetwork.useSsl);
}

// pSingle: the query for one system ("id" required, instance ids read).
void ReadSapSystem(const TJsonObject& pObject, tyRestSAPSystem& pSystem, bool pSingle,
                   tyEngines& pEngines)
{
    if (pSingle)
        pSystem.id = RequireInteger(pObject, "id");
    else
        ReadInteger(pObject, "id", pSystem.id);
    SubName(pObject, "organization", pSystem.organization);
    SubName(pObject, "environment", pSystem.environment);
    ReadText(pObject, "description", pSystem.description);
    ReadText(pObject, "systemId", pSystem.systemId);
    ReadText(pObject, "stackType", pSystem.stackType);
    ReadText(pObject, "infrastructureMode", pSystem.infrastructureMode);
    SubOrMinus1(pObject, "equipment", pSystem.equipment, "name", pSystem.equipment.name);
    ReadText(pObject, "serverName", pSystem.serverName);
    SubOrMinus1(pObject, "engine", pSystem.engine, "description", pSystem.engine.description);
    if (!pSystem.engine.description.empty()) {
        bool lKnown = false;
        for (const tyEngine& lEngine : pEngines)
            lKnown = lKnown || lEngine.description == pSystem.engine.description;
        if (!lKnown)
            pEngines.push_back(pSystem.engine);
    }
    ReadText(pObject, "authenticationMode", pSystem.authenticationMode);
    ReadText(pObject, "authUser", pSystem.authUser);
    ReadText(pObject, "authPassword", pSystem.authPassword);
    IntOrMinus1(pObject, "authPort", pSystem.authPort);
    ReadText(pObject, "authClientId", pSystem.authClientId);
    ReadText(pObject, "authClientSecret", pSystem.authClientSecret);
    ReadText(pObject, "fingerprint", pSystem.fingerprint);
    ReadText(pObject, "region", pSystem.region);
    ReadText(pObject, "tenant", pSystem.tenant);
    SubOrMinus1(pObject, "abapCentralService", pSystem.abapCentralService, "name",
                pSystem.abapCentralService.name);
    ReadText(pObject, "username", pSystem.username);
    ReadText(pObject, "password", pSystem.password);
    SubOrMinus1(pObject, "javaCentralService", pSystem.javaCentralService, "name",
                pSystem.javaCentralService.name);
    ReadText(pObject, "javaUsername", pSystem.javaUsername);
    ReadText(pObject, "javaPassword", pSystem.javaPassword);
    ReadText(pObject, "clientId", pSystem.clientId);
    ReadText(pObject, "router", pSystem.router);
    ReadBoolean(pObject, "logonGroupEnabled", pSystem.logonGroupEnabled);
    ReadText(pObject, "logonGroup", pSystem.logonGroup);
    IntOrMinus1(pObject, "logonGroupPort", pSystem.logonGroupPort);
    ReadBoolean(pObject, "sncEnabled", pSystem.sncEnabled);
    ReadText(pObject, "sncSecurityLevel", pSystem.sncSecurityLevel);
    ReadText(pObject, "sncMyName", pSystem.sncMyName);
    ReadText(pObject, "sncPartnerName", pSystem.sncPartnerName);
    ReadBoolean(pObject, "monitoringEnabled", pSystem.monitoringEnabled);
    ReadBoolean(pObject, "inventoryEnabled", pSystem.inventoryEnabled);
    ReadText(pObject, "lastInventoryTimestamp", pSystem.lastInventoryTimestamp);
    ReadText(pObject, "lastInventoryMessage", pSystem.lastInventoryMessage);
    ReadText(pObject, "lastInventoryUser", pSystem.lastInventoryUser);
    ReadText(pObject, "remarks", pSystem.remarks);
    Tags(pObject, pSystem.tags);
    ReadList(pObject, "instances", pSystem.instances,
             [pSingle](const TJsonObject& pItem, tyRestSAPInstance& pInstance) {
                 if (pSingle)
                     IntOrMinus1(pItem, "id", pInstance.id);
                 ReadText(pItem, "systemNumber", pInstance.systemNumber);
                 SubName(pItem, "equipment", pInstance.equipment);
                 ReadText(pItem, "equipmentName", pInstance.equipmentName);
                 IntOrMinus1(pItem, "javaCheckPort", pInstance.javaCheckPort);
                 IntOrMinus1(pItem, "javaPort", pInstance.javaPort);
                 ReadBoolean(pItem, "useForInventory", pInstance.useForInventory);
                 ReadBoolean(pItem, "useForReports", pInstance.useForReports);
             });
}

// pSingle: the query for one database server (-1 defaults where the list has 0).
void ReadDatabase(const TJsonObject& pObject, tyRestDatabase& pDatabase, bool pSingle)
{
    pDatabase.id = RequireInteger(pObject, "id");
    ReadText(pObject, "description", pDatabase.description);
    ReadText(pObject, "dbDriver", pDatabase.dbDriver);
    ReadText(pObject, "connectionType", pDatabase.connectionType);
    ReadText(pObject, "connectionOption", pDatabase.connectionOption);
    ReadText(pObject, "jdbcUrl", pDatabase.jdbcUrl);
    TJsonElement lMetrics;
    if (pObject.at_key("metricsEnabled").get(lMetrics) == simdjson::SUCCESS)
        pDatabase.metricsEnabled = RequireBoolean(pObject, "metricsEnabled");
    if (pSingle)
        IntOrMinus1(pObject, "port", pDatabase.port);
    else
        ReadInteger(pObject, "port", pDatabase.port);
    ReadText(pObject, "username", pDatabase.username);
    ReadText(pObject, "remarks", pDatabase.remarks);
    SubName(pObject, "organization", pDatabase.organization);
    SubName(pObject, "equipment", pDatabase.equipment);
    ReadList(pObject, "databases", pDatabase.databases,
             [pSingle](const TJsonObject& pItem, tyRestDatabaseInfo& pInfo) {
                 if (pSingle)
                     IntOrMinus1(pItem, "id", pInfo.id);
                 else
                     ReadInteger(pItem, "id", pInfo.id);
                 ReadText(pItem, "name", pInfo.name);
                 ReadBoolean(pItem, "metricsEnabled", pInfo.metricsEnabled);
                 if (pSingle)
                     SubIdMinus1(pItem, "server", pInfo.server, "description",
                                 pInfo.server.description);
                 else
                     SubDesc(pItem, "server", pInfo.server);
             });
}

// pWithId: the list query (the single query leaves id at 0).
void ReadSecuredData(const TJsonObject& pObject, tyRestSecuredData& pData, bool pWithId)
{
    if (pWithId)
        ReadInteger(pObject, "id", pData.id);
    SubIdMinus1(pObject, "organization", pData.organization, "name", pData.organization.name);
    SubIdMinus1(pObject, "vault", pData.vault, "name", pData.vault.name);
    SubIdMinus1(pObject, "type", pData.typeSecureData, "reference", pData.typeSecureData.reference);
    ReadText(pObject, "description", pData.description);
    ReadText(pObject, "username", pData.username);
    ReadText(pObject, "password", pData.password);
}

} // namespace

// ---------------------------------------------------------------- lists

// What one list query asks and how it takes its answer.
struct tyContentList {
    const char* Method = "";           // the traced name (lists of an organization)
    const char* Kind = "";             // the list asked: /api/infrastructure/{Kind}/list
    const std::string* Body = nullptr; // what is posted
    bool Idle = false;                 // the idle hook runs after each entry
    // An answer that is no object, or without a non-empty "content" array,
    // is an error in the trace; otherwise it just gives an empty list.
    bool Traced = false;
};

namespace {

// Element i of "content" read into element i of the result, as far as the
// bound on list entries goes.
template <typename TItem, typename TRead>
void ReadContentEntries(const TJsonArray& pContent, std::vector<TItem>& pList, bool pIdle,
                        TRead& pRead)
{
    const size_t lCount = BoundedListCount(pContent.size(), "content");
    pList.resize(lCount);
    size_t lIndex = 0;
    for (const TJsonElement lElement : pContent) {
        if (lIndex == lCount)
            break;
        const TJsonObject lItem = RequireObject(lElement, lIndex);
        pRead(lItem, pList[lIndex]);
        ++lIndex;
        if (pIdle)
            TRESTClient::CallIdleHook();
    }
}

} // namespace

template <typename TItem, typename TRead>
bool TdmRest::ReadContentList(const tyContentList& pList, const std::string& pURL,
                              const std::string& pBody, std::vector<TItem>& pResult, TRead pRead)
{
    return RunTrapped([&] {
        Send(pURL, TRESTRequestMethod::rmPOST, &pBody);
        TJsonElement lRoot;
        const TJsonAnswerKind lKind = ParseAnswer(lRoot);
        TJsonArray lContent;
        if (!pList.Traced) {
            if (lKind != TJsonAnswerKind::Object ||
                !ReadArray(lRoot.get_object().value_unsafe(), "content", lContent) ||
                lContent.size() == 0)
                return;
        } else {
            if (!AnswerIs(lKind, TJsonAnswerKind::Object))
                return;
            if (!ReadArray(lRoot.get_object().value_unsafe(), "content", lContent)) {
                SendDebugError("Le champ \"content\" est manquant ou incorrect.");
                return;
            }
            if (lContent.size() == 0) {
                SendDebugError("Le tableau JSON \"content\" est vide.");
                return;
            }
        }
        ReadContentEntries(lContent, pResult, pList.Idle, pRead);
    });
}

template <typename TItem, typename TRead>
std::vector<TItem> TdmRest::OrganizationList(const tyContentList& pList, const tyVarnelITSM& pICI,
                                             std::int32_t pOrgId, TRead pRead)
{
    TRACE_METHOD(pList.Method);
    SendInteger("organizationId", pOrgId);
    std::vector<TItem> lResult;
    ReadContentList(pList,
                    GetVarnelItsmUrl(pICI) + "/api/infrastructure/" + pList.Kind +
                        "/list?organizationId=" + std::to_string(pOrgId),
                    *pList.Body, lResult, pRead);
    return lResult;
}

tyRestServers TdmRest::GET_ServersFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId)
{
    return OrganizationList<tyRestServer>(
        {.Method = "TdmRest.GET_ServersFromOrganization",
         .Kind = "server",
         .Body = &cServerListBody,
         .Idle = true},
        pICI, pOrgId,
        [](const TJsonObject& pItem, tyRestServer& pServer) { ReadServer(pItem, pServer, false); });
}

tyRestStorages TdmRest::GET_StoragesFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId)
{
    return OrganizationList<tyRestStorage>({.Method = "TdmRest.GET_StoragesFromOrganization",
                                            .Kind = "storage",
                                            .Body = &cServerListBody,
                                            .Idle = true},
                                           pICI, pOrgId, &ReadStorage);
}

tyRestNetworks TdmRest::GET_NetworksFromOrganization(const tyVarnelITSM& pICI, std::int32_t pOrgId)
{
    return OrganizationList<tyRestNetwork>({.Method = "TdmRest.GET_NetworksFromOrganization",
                                            .Kind = "network",
                                            .Body = &cServerListBody,
                                            .Idle = true},
                                           pICI, pOrgId, &ReadNetwork);
}

tyRestSAPSystems TdmRest::GET_SapSystemsFromOrganization(const tyVarnelITSM& pICI,
                                                         std::int32_t pOrgId)
{
    return OrganizationList<tyRestSAPSystem>(
        {.Method = "TdmRest.GET_SAPSystemsFromOrganization", .Kind = "sap", .Body = &cPage200Body},
        pICI, pOrgId, [this](const TJsonObject& pItem, tyRestSAPSystem& pSystem) {
            ReadSapSystem(pItem, pSystem, false, FEngines);
        });
}

tyRestDatabases TdmRest::GET_DatabasesFromOrganization(const tyVarnelITSM& pICI,
                                                       std::int32_t pOrgId)
{
    return OrganizationList<tyRestDatabase>(
        {.Method = "TdmRest.GET_DatabasesFromOrganization",
         .Kind = "db",
         .Body = &cPage200Body,
         .Idle = true,
         .Traced = true},
        pICI, pOrgId, [](const TJsonObject& pItem, tyRestDatabase& pDatabase) {
            ReadDatabase(pItem, pDatabase, false);
        });
}

// ---------------------------------------------------------------- single objects
// (SAP systems and databases cached)

template <typename TRead>
bool TdmRest::ReadObjectAnswer(const std::string& pURL, const std::string& pBody, bool pTraced,
                               TRead pRead)
{
    bool lRead = false;
    RunTrapped([&] {
        Send(pURL, TRESTRequestMethod::rmGET, &pBody);
        TJsonElement lRoot;
        const TJsonAnswerKind lKind = ParseAnswer(lRoot);
        if (pTraced ? !AnswerIs(lKind, TJsonAnswerKind::Object) : lKind != TJsonAnswerKind::Object)
            return;
        pRead(lRoot.get_object().value_unsafe());
        lRead = true;
    });
    return lRead;
}

tyRestServer TdmRest::GET_ServerFromOrganization(const tyVarnelITSM& pICI, std::int32_t pSrvId)
{
    TRACE_METHOD("TdmRest.GET_ServerFromOrganization");
    SendInteger("equipment", pSrvId);
    tyRestServer lResult;
    lResult.id = -1;
    ReadObjectAnswer(GetVarnelItsmUrl(pICI) + "/api/infrastructure/equipment/1/" +
                         std::to_string(pSrvId),
                     cServerListBody, false, [&](const TJsonObject& pObject) {
                         ReadServer(pObject, lResult, true);
                         TRESTClient::CallIdleHook();
                     });
    return lResult;
}

tyRestSAPSystem TdmRest::GET_SapSystem(const tyVarnelITSM& pICI, std::int32_t pSapId)
{
    TRACE_METHOD("TdmRest.GET_SapSystem");
    SendInteger("SapId", pSapId);
    tyRestSAPSystem lResult;
    lResult.id = -1;
    const std::string lKey = pICI.Instance + "-SAP-" + std::to_string(pSapId);
    if (const int lFound = FindCacheKey(FslCacheSapSystem, lKey); lFound >= 0)
        return FCacheSapSystem[static_cast<size_t>(lFound)];

    if (ReadObjectAnswer(
            GetVarnelItsmUrl(pICI) + "/api/infrastructure/sap/system/" + std::to_string(pSapId),
            cPage200Body, true,
            [&](const TJsonObject& pObject) { ReadSapSystem(pObject, lResult, true, FEngines); })) {
        FslCacheSapSystem.push_back(lKey);
        FCacheSapSystem.push_back(lResult);
    }
    return lResult;
}

tyRestDatabase TdmRest::GET_Database(const tyVarnelITSM& pICI, std::int32_t pDbId)
{
    TRACE_METHOD("TdmRest.GET_Database");
    SendInteger("db", pDbId);
    tyRestDatabase lResult;
    lResult.id = -1;
    const std::string lKey = pICI.Instance + "-DTB-" + std::to_string(pDbId);
    if (const int lFound = FindCacheKey(FslCacheDatabase, lKey); lFound >= 0)
        return FCacheDatabase[static_cast<size_t>(lFound)];

    if (ReadObjectAnswer(
            GetVarnelItsmUrl(pICI) + "/api/infrastructure/db/server/" + std::to_string(pDbId),
            cPage200Body, true,
            [&](const TJsonObject& pObject) { ReadDatabase(pObject, lResult, true); })) {
        FslCacheDatabase.push_back(lKey);
        FCacheDatabase.push_back(lResult);
    } else {
        lResult.id = -1; // a failed read may have set it
    }
    return lResult;
}

// ---------------------------------------------------------------- vault

tyRestSecuredData TdmRest::GET_SecuredData(const tyVarnelITSM& pICI, std::int32_t pID,
                                           bool pDecrypt)
{
    TRACE_METHOD("TdmRest.GET_SecuredData");
    SendInteger("secured-data", pID);
    SendBoolean("Decrypt", pDecrypt);
    tyRestSecuredData lResult;
    if (pID < 0)
        return lResult;

    const std::string lURL = GetVarnelItsmUrl(pICI) + "/api/secured-data/" + std::to_string(pID);
    const bool lRead = ReadObjectAnswer(lURL, "{}", true, [&](const TJsonObject& pObject) {
        ReadSecuredData(pObject, lResult, false);
    });
    if (!lRead || !pDecrypt)
        return lResult;

    RunTrapped([&] {
        const std::string lNoBody;
        Send(lURL + "/decrypt", TRESTRequestMethod::rmPOST, &lNoBody);
        // The service answers the password as plain text, not as JSON.
        const std::string_view lPassword = TrimText(RESTResponse.Content());
        if (lPassword.empty())
            SendDebugError(cEmptyAnswer);
        else
            lResult.password.assign(lPassword.data(), lPassword.size());
    });
    return lResult;
}

tyRestSecuredDatas TdmRest::GET_SecDataFromSomething(const tyVarnelITSM& pICI,
                                                     const std::string& pWhat, std::int32_t pID,
                                                     const std::string& pSearch)
{
    TRACE_METHOD("TdmRest.GET_SecDataFromSomething");
    SendDebug("What = \"" + pWhat + "\"");
    SendInteger("Id", pID);
    SendDebug("Search = \"" + pSearch + "\"");
    tyRestSecuredDatas lResult;
    const std::string lKey =
        pICI.Instance + "-" + pWhat + "-" + std::to_string(pID) + "-" + pSearch;
    if (const int lFound = FindCacheKey(FslCachePwrdServer, lKey); lFound >= 0)
        return FCachePwrdServer[static_cast<size_t>(lFound)];

    std::string lBody = "{\"pageRequestBean\":" + PageRequestJson(0, 200);
    if (pWhat == "SRV")
        lBody += ",\"serverId\":" + std::to_string(pID);
    else if (pWhat == "DTB")
        lBody += ",\"dbServerId\":" + std::to_string(pID);
    else if (pWhat == "SAP")
        lBody += ",\"sapId\":" + std::to_string(pID);
    if (!pSearch.empty()) {
        lBody += ",\"search\":";
        AppendJsonString(lBody, pSearch);
    }
    lBody += "}";
    const bool lRead =
        ReadContentList({}, GetVarnelItsmUrl(pICI) + "/api/secured-data/list", lBody, lResult,
                        [](const TJsonObject& pItem, tyRestSecuredData& pData) {
                            ReadSecuredData(pItem, pData, true);
                        });
    // A list cut short by a failure is not kept for the rest of the run.
    if (lRead && !lResult.empty()) {
        FslCachePwrdServer.push_back(lKey);
        FCachePwrdServer.push_back(lResult);
    }
    return lResult;
}

tyRestSecuredDatas TdmRest::GET_SecDataFromServer(const tyVarnelITSM& pICI, std::int32_t pServID,
                                                  const std::string& pSearch)
{
    TRACE_METHOD("TdmRest.GET_SecDataFromServer");
    SendInteger("SrvId", pServID);
    SendDebug("Search = \"" + pSearch + "\"");
    return GET_SecDataFromSomething(pICI, "SRV", pServID, pSearch);
}

tyRestSecuredDatas TdmRest::GET_SecDataFromDatabase(const tyVarnelITSM& pICI, std::int32_t pDbID,
                                                    const std::string& pSearch)
{
    TRACE_METHOD("TdmRest.GET_SecDataFromDatabase");
    SendInteger("DbId", pDbID);
    SendDebug("Search = \"" + pSearch + "\"");
    return GET_SecDataFromSomething(pICI, "DTB", pDbID, pSearch);
}

tyRestSecuredDatas TdmRest::GET_SecDataFromSapSystem(const tyVarnelITSM& pICI, std::int32_t pSapID,
                                                     const std::string& pSearch)
{
    TRACE_METHOD("TdmRest.GET_SecDataFromSapSystem");
    SendInteger("SapId", pSapID);
    SendDebug("Search = \"" + pSearch + "\"");
    return GET_SecDataFromSomething(pICI, "SAP", pSapID, pSearch);
}
