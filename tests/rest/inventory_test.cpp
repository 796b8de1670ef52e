// Inventory and vault queries on canned answers: reading defaults, caches and
// the engine registry.
#include <gtest/gtest.h>

#include "support/fakeservice.h"

namespace {

class InventoryTest : public TFakeServiceTest {};

// pElements is the inside of the array, already separated by commas.
std::string Content(const std::string& pElements)
{
    return "{\"content\":[" + pElements + "]}";
}

} // namespace

TEST_F(InventoryTest, ServerListAndSingleServer)
{
    // The "no" values are decoys in members that must not be used. A server's supplier takes its
    // name from "description", while its site takes its description from "name".
    const std::string lServer =
        R"({"id":5,"name":"srv1","supplier":{"id":3,"description":"Dell","name":"no"},
            "locationSite":{"id":2,"name":"Paris","description":"no"},"password":"no",
            "hostSystem":"esx","port":22,"tags":[{"id":1,"name":"prod"}],
            "organizations":[{"id":9,"name":"Acme"}],"type":{"id":4,"reference":"LINUX"},
            "specificProperties":[{"id":1}]})";
    // The answers are used up in the order of the three calls below: the list, the server that
    // exists, and one that comes back without an id.
    FService.Answers = {Canned(Content(lServer + R"(,{"name":"bare"})")), Canned(lServer),
                        Canned(R"({"name":"bare"})")};
    const tyRestServers lList = FRest.GET_ServersFromOrganization(FICI, 9);
    ASSERT_EQ(lList.size(), 2u);
    EXPECT_EQ(lList[0].supplier.id, 3);
    EXPECT_EQ(lList[0].supplier.name, "Dell");
    EXPECT_EQ(lList[0].locationSite.description, "Paris");
    EXPECT_EQ(lList[0].password, "");
    EXPECT_TRUE(lList[0].specificProperties.empty());
    EXPECT_EQ(lList[0].ServerType.reference, "LINUX");
    EXPECT_EQ(lList[0].tags.at(0).name, "prod");
    EXPECT_EQ(lList[0].organizations.at(0).id, 9);
    EXPECT_EQ(lList[1].id, 0);
    // In a list, a missing id reads as 0 but these numbers read as -1, so 0 can't be taken as a
    // port or version that was sent.
    for (const std::int32_t lValue :
         {lList[1].port, lList[1].connectionTimeout, lList[1].engineId, lList[1].snmpPort,
          lList[1].snmpVersion, lList[1].numberOfOrganizations})
        EXPECT_EQ(lValue, -1);
    EXPECT_EQ(FService.Line(0),
              "POST https://itsm.test/api/infrastructure/server/list?organizationId=9");
    // The organization goes into the query string, while the paging goes into the body.
    EXPECT_EQ(FService.Requests[0].Body,
              R"({"pageRequestWithSearchBean":{"pageRequest":{"page":0,"pageSize":450}}})");

    EXPECT_EQ(FRest.GET_ServerFromOrganization(FICI, 5).hostSystem, "esx");
    EXPECT_EQ(FService.Line(1), "GET https://itsm.test/api/infrastructure/equipment/1/5");
    // The third answer has a name but no id. The same object in the list above gave 0, so a caller
    // must test for -1 after a single query and not after a list.
    EXPECT_EQ(FRest.GET_ServerFromOrganization(FICI, 6).id, -1); // single: -1 when absent
}

// Empty text, broken JSON, a wrong root and a missing, empty or mistyped "content" all give an
// empty result. No error is traced, unlike GET_DatabasesFromOrganization, which reports such
// answers.
TEST_F(InventoryTest, ListQueriesAreSilentOnBadAnswers)
{
    for (const char* lAnswer : {"", "{x", "[]", "{}", "{\"content\":[]}", "{\"content\":3}"}) {
        SCOPED_TRACE(lAnswer);
        SendDebugClear();
        // Five copies, one per query below. With fewer, the later queries would get the default
        // empty answer instead of the one under test.
        FService.Answers = {Canned(lAnswer), Canned(lAnswer), Canned(lAnswer), Canned(lAnswer),
                            Canned(lAnswer)};
        EXPECT_TRUE(FRest.GET_ServersFromOrganization(FICI, 1).empty());
        EXPECT_TRUE(FRest.GET_StoragesFromOrganization(FICI, 1).empty());
        EXPECT_TRUE(FRest.GET_NetworksFromOrganization(FICI, 1).empty());
        EXPECT_TRUE(FRest.GET_SapSystemsFromOrganization(FICI, 1).empty());
        EXPECT_EQ(FRest.GET_ServerFromOrganization(FICI, 1).id, -1);
        EXPECT_TRUE(TraceErrors().empty());
    }
}

// The second storage is an empty object: it still counts as a record and shows the defaults, id 0
// and port -1.
TEST_F(InventoryTest, StorageAndNetworkRecords)
{
    FService.Answers = {
        Canned(Content(R"({"id":1,"name":"san","type":{"id":2,"reference":"NAS"}},{})")),
        Canned(Content(R"({"id":3,"supplier":{"id":4,"name":"Cisco","description":"no"},
                           "hostSystem":"h","type":{"id":5,"reference":"SWITCH"}})"))};
    const tyRestStorages lStorages = FRest.GET_StoragesFromOrganization(FICI, 2);
    ASSERT_EQ(lStorages.size(), 2u);
    EXPECT_EQ(lStorages[0].StorageType.reference, "NAS");
    EXPECT_EQ(lStorages[1].id, 0);
    EXPECT_EQ(lStorages[1].port, -1);
    EXPECT_EQ(FService.Line(0),
              "POST https://itsm.test/api/infrastructure/storage/list?organizationId=2");
    const tyRestNetworks lNetworks = FRest.GET_NetworksFromOrganization(FICI, 2);
    ASSERT_EQ(lNetworks.size(), 1u);
    // The "no" sits in "description" here, the reverse of the server record, where "description"
    // holds the wanted text.
    EXPECT_EQ(lNetworks[0].supplier.name, "Cisco"); // a network's supplier has a name
    EXPECT_EQ(lNetworks[0].hostSystem, "h");
    EXPECT_EQ(lNetworks[0].networkType.reference, "SWITCH");
    EXPECT_EQ(lNetworks[0].snmpVersion, -1);
    EXPECT_EQ(FService.Line(1),
              "POST https://itsm.test/api/infrastructure/network/list?organizationId=2");
}

TEST_F(InventoryTest, SapSystemIsCachedByInstanceAndId)
{
    const std::string lSystem =
        R"({"id":8,"systemId":"PRD","engine":{"id":2,"description":"Engine A"},
            "instances":[{"systemNumber":"00"},{"id":4,"javaPort":50000}]})";
    // The second answer is for the other instance at the end. If the cached call in between sent a
    // request, it would use this answer up and the request count would be 2 too early.
    FService.Answers = {Canned(lSystem), Canned(lSystem)};
    const tyRestSAPSystem lFirst = FRest.GET_SapSystem(FICI, 8);
    EXPECT_EQ(lFirst.id, 8);
    EXPECT_EQ(lFirst.systemId, "PRD");
    EXPECT_EQ(lFirst.equipment.id, -1); // object absent
    EXPECT_EQ(lFirst.abapCentralService.id, -1);
    EXPECT_EQ(lFirst.authPort, -1);
    ASSERT_EQ(lFirst.instances.size(), 2u);
    // In a single read an instance without id gets -1; in a list the id of an instance stays 0, as
    // the engine registry test shows.
    EXPECT_EQ(lFirst.instances[0].id, -1);
    EXPECT_EQ(lFirst.instances[0].javaPort, -1);
    EXPECT_EQ(lFirst.instances[1].javaPort, 50000);
    EXPECT_EQ(FService.Line(0), "GET https://itsm.test/api/infrastructure/sap/system/8");
    EXPECT_EQ(FService.Requests[0].Body, R"({"pageRequest":{"page":0,"pageSize":200}})");

    FICI.Instance = "ITSM.TEST"; // the key ignores letter case
    const tyRestSAPSystem lSecond = FRest.GET_SapSystem(FICI, 8);
    EXPECT_EQ(FService.Requests.size(), 1u);
    EXPECT_EQ(lSecond.systemId, "PRD");
    // The key is the instance in lower case, the kind and the id. One entry after two calls proves
    // that both spellings share it.
    EXPECT_EQ(FRest.FslCacheSapSystem, std::vector<std::string>{"itsm.test-SAP-8"});

    // Id 8 again, but on another instance: the ids of two instances must not share a cache entry,
    // so a second request goes out.
    FICI.Instance = "other.test";
    FRest.GET_SapSystem(FICI, 8);
    EXPECT_EQ(FService.Requests.size(), 2u);
}

// The same id 3 is asked in each round, so a failure that had been cached would be served in the
// next round and its error would be missing.
TEST_F(InventoryTest, SapSystemFailuresAreNotCached)
{
    const struct {
        const char* Name;
        tyCannedAnswer Answer;
        const char* Error;
    } cCases[] = {
        {"empty", Canned(""), "Réponse API vide."},
        {"not JSON", Canned("{"), "Réponse JSON invalide."},
        {"array", Canned("[]"), "Format JSON incorrect, objet attendu."},
        {"no id", Canned(R"({"systemId":"PRD"})"), "Erreur API : "},
        {"transport", TransportFailure("refused"), "Erreur API : refused"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        FService.Answers = {lCase.Answer};
        EXPECT_EQ(FRest.GET_SapSystem(FICI, 3).id, -1);
        const auto lErrors = TraceErrors();
        ASSERT_EQ(lErrors.size(), 1u);
        // rfind(text, 0) == 0 means "starts with". The rows ending in "Erreur API : " fix the
        // prefix and leave the detail after it open.
        EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
        EXPECT_TRUE(FRest.FslCacheSapSystem.empty());
    }
}

// Six records leave two engines. The second "Engine A" is dropped and the first one's id 1 stays,
// not 9; "engine a" differs in case and is kept; a record without engine, or with one that has no
// description, adds nothing.
TEST_F(InventoryTest, EngineRegistryKeepsDistinctDescriptions)
{
    FService.Answers = {
        Canned(Content(R"({"id":1,"engine":{"id":1,"description":"Engine A"}},
                          {"id":2,"engine":{"id":9,"description":"Engine A"}},
                          {"id":3,"engine":{"id":3,"description":"engine a"}},
                          {"id":4},{"id":5,"engine":{"id":6}},
                          {"instances":[{"id":7,"javaPort":1}]})")),
    };
    const tyRestSAPSystems lList = FRest.GET_SapSystemsFromOrganization(FICI, 1);
    ASSERT_EQ(lList.size(), 6u);
    EXPECT_EQ(lList[3].engine.id, -1);
    EXPECT_EQ(lList[3].engine.description, "");
    EXPECT_EQ(lList[5].id, 0);                 // list: plain read
    EXPECT_EQ(lList[5].instances.at(0).id, 0); // list: instance id not read
    ASSERT_EQ(FRest.FEngines.size(), 2u);
    EXPECT_EQ(FRest.FEngines[0].id, 1);
    EXPECT_EQ(FRest.FEngines[1].description, "engine a");
    EXPECT_EQ(FService.Line(0),
              "POST https://itsm.test/api/infrastructure/sap/list?organizationId=1");
    // The trace spells the routine with "SAP" in capitals, unlike the method, and the text is
    // compared exactly.
    EXPECT_EQ(TraceLines().front(), "Entering TdmRest.GET_SAPSystemsFromOrganization");
}

// Each kind of bad answer gives exactly one error with its own text. One record without an id, or
// with a text where a boolean belongs, is enough to raise "Erreur API : ", even after a good
// record.
TEST_F(InventoryTest, DatabaseListMessages)
{
    const struct {
        const char* Answer;
        const char* Error;
    } cCases[] = {
        {"", "Réponse API vide."},
        {"{", "Réponse JSON invalide."},
        {"[]", "Format JSON incorrect, objet attendu."},
        {"{}", "Le champ \"content\" est manquant ou incorrect."},
        {"{\"content\":{}}", "Le champ \"content\" est manquant ou incorrect."},
        {"{\"content\":[]}", "Le tableau JSON \"content\" est vide."},
        {"{\"content\":[{\"id\":1},{\"port\":3}]}", "Erreur API : "},
        {"{\"content\":[{\"id\":1,\"metricsEnabled\":\"yes\"}]}", "Erreur API : "},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Answer);
        SendDebugClear();
        FService.Answers = {Canned(lCase.Answer)};
        FRest.GET_DatabasesFromOrganization(FICI, 1);
        const auto lErrors = TraceErrors();
        ASSERT_EQ(lErrors.size(), 1u);
        EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
    }
}

TEST_F(InventoryTest, DatabaseListAndSingleDefaults)
{
    const std::string lDb =
        R"({"id":4,"jdbcUrl":"jdbc:x","databases":[{"name":"a","server":{"description":"s"}},
                                {"name":"b"}]})";
    // The same object is served to both queries, so the differences checked below come from the
    // way of reading: missing numbers are 0 in the list and -1 in the single read.
    FService.Answers = {Canned(Content(lDb)), Canned(lDb)};
    const tyRestDatabases lList = FRest.GET_DatabasesFromOrganization(FICI, 1);
    ASSERT_EQ(lList.size(), 1u);
    EXPECT_EQ(lList[0].port, 0);
    EXPECT_EQ(lList[0].databases.at(0).id, 0);
    EXPECT_EQ(lList[0].databases.at(0).server.id, 0);
    EXPECT_EQ(FService.Line(0),
              "POST https://itsm.test/api/infrastructure/db/list?organizationId=1");

    const tyRestDatabase lSingle = FRest.GET_Database(FICI, 4);
    EXPECT_EQ(lSingle.id, 4);
    EXPECT_EQ(lSingle.jdbcUrl, "jdbc:x");
    EXPECT_EQ(lSingle.port, -1);
    EXPECT_EQ(lSingle.databases.at(0).id, -1);
    // The two results are easy to confuse: a "server" object that is there but has no id gives -1,
    // while a missing "server" object leaves the 0 the record started with.
    EXPECT_EQ(lSingle.databases.at(0).server.id, -1); // object without id
    EXPECT_EQ(lSingle.databases.at(1).server.id, 0);  // no object
    EXPECT_EQ(FService.Line(1), "GET https://itsm.test/api/infrastructure/db/server/4");
    // Cached: no second request.
    EXPECT_EQ(FRest.GET_Database(FICI, 4).jdbcUrl, "jdbc:x");
    // Two requests in all: the list and the first single read. The list does not fill the cache
    // that GET_Database uses, since that first read still went out.
    EXPECT_EQ(FService.Requests.size(), 2u);

    // A failed read sets the id back to -1 and caches nothing.
    FService.Answers = {Canned(R"({"id":6,"metricsEnabled":1})")};
    EXPECT_EQ(FRest.GET_Database(FICI, 6).id, -1);
    EXPECT_EQ(FRest.FslCacheDatabase.size(), 1u);
}

TEST_F(InventoryTest, SecuredDataWithDecryption)
{
    FService.Answers = {
        Canned(R"({"id":99,"organization":{"name":"Acme"},"vault":{"id":2,"name":"V"},
                   "type":{"id":null,"reference":"PWD"},"description":"root","username":"admin",
                   "password":"masked"})"),
        Canned("  s3cr\xC3\xA9t\r\n", 200, "OK")};
    // The last argument asks for the password in clear, which takes a second request; its answer
    // replaces the "masked" of the first.
    const tyRestSecuredData lData = FRest.GET_SecuredData(FICI, 12, true);
    EXPECT_EQ(lData.id, 0); // not read by the single query
    EXPECT_EQ(lData.organization.id, -1);
    EXPECT_EQ(lData.vault.id, 2);
    EXPECT_EQ(lData.typeSecureData.id, -1);
    EXPECT_EQ(lData.typeSecureData.reference, "PWD");
    EXPECT_EQ(lData.username, "admin");
    // The decrypt answer is plain text, not JSON. The blanks before it and the line end after it
    // are cut off, and the two bytes of the accented letter come through unchanged.
    EXPECT_EQ(lData.password, "s3cr\xC3\xA9t");
    ASSERT_EQ(FService.Requests.size(), 2u);
    EXPECT_EQ(FService.Line(0), "GET https://itsm.test/api/secured-data/12");
    EXPECT_EQ(FService.Requests[0].Body, "{}");
    EXPECT_EQ(FService.Line(1), "POST https://itsm.test/api/secured-data/12/decrypt");
    EXPECT_EQ(FService.Requests[1].Body, "");
    EXPECT_EQ(FService.Header(1, "Content-Type"), "application/json");
    // The password in clear must not reach the trace, so each line is searched for its beginning.
    for (const auto& lLine : TraceLines())
        EXPECT_EQ(lLine.find("s3cr"), std::string::npos) << lLine;

    // Empty decrypt answer: the stored password stays and the error is traced.
    SendDebugClear();
    // Blanks and a line end count as empty after trimming. The first read stays valid, so the
    // caller gets the stored text and not an empty password.
    FService.Answers = {Canned(R"({"password":"masked"})"), Canned(" \n")};
    EXPECT_EQ(FRest.GET_SecuredData(FICI, 12, true).password, "masked");
    EXPECT_EQ(TraceErrors(), std::vector<std::string>{"Réponse API vide."});

    // A negative id sends nothing.
    FService.Requests.clear();
    const tyRestSecuredData lNone = FRest.GET_SecuredData(FICI, -1, true);
    EXPECT_TRUE(FService.Requests.empty());
    EXPECT_EQ(lNone.username, "");
}

TEST_F(InventoryTest, SecuredDataListsAreCachedByKindIdAndSearch)
{
    const std::string lAnswer =
        Content(R"({"id":1,"username":"u1","organization":{"id":3}},{"id":2,"vault":{}})");
    // Three answers for three kinds of owner. The repeated server query must come from the cache
    // and leave the second answer for the database query.
    FService.Answers = {Canned(lAnswer), Canned(lAnswer), Canned(lAnswer)};
    const tyRestSecuredDatas lList = FRest.GET_SecDataFromServer(FICI, 5, "");
    ASSERT_EQ(lList.size(), 2u);
    EXPECT_EQ(lList[0].id, 1);
    // The same rule as in a database record: "vault":{} is present without id and gives -1, the
    // absent organization gives 0.
    EXPECT_EQ(lList[1].vault.id, -1);
    EXPECT_EQ(lList[1].organization.id, 0);
    EXPECT_EQ(FService.Line(0), "POST https://itsm.test/api/secured-data/list");
    EXPECT_EQ(FService.Requests[0].Body,
              R"({"pageRequestBean":{"page":0,"pageSize":200},"serverId":5})");
    // The search text is the last part of the key, so an empty search leaves the dash at the end.
    EXPECT_EQ(FRest.FslCachePwrdServer, std::vector<std::string>{"itsm.test-SRV-5-"});
    FRest.GET_SecDataFromServer(FICI, 5, "");
    EXPECT_EQ(FService.Requests.size(), 1u);

    // Id 5 is used for a server, a database and an SAP system. The kind in the key keeps them
    // apart, and the search text is sent with non-ASCII letters escaped.
    FRest.GET_SecDataFromDatabase(FICI, 5, "Root é");
    EXPECT_EQ(
        FService.Requests[1].Body,
        R"({"pageRequestBean":{"page":0,"pageSize":200},"dbServerId":5,"search":"Root \u00e9"})");
    FRest.GET_SecDataFromSapSystem(FICI, 5, "");
    EXPECT_EQ(FService.Requests[2].Body,
              R"({"pageRequestBean":{"page":0,"pageSize":200},"sapId":5})");
    // The keys and the cached lists are two containers that must grow together, one entry each per
    // query that was stored.
    EXPECT_EQ(FRest.FslCachePwrdServer.size(), 3u);
    EXPECT_EQ(FRest.FCachePwrdServer.size(), 3u);

    // An empty "content" caches nothing: the next identical call asks again.
    FService.Answers = {Canned("{\"content\":[]}"), Canned("{\"content\":[]}")};
    EXPECT_TRUE(FRest.GET_SecDataFromSomething(FICI, "SRV", 8, "x").empty());
    EXPECT_TRUE(FRest.GET_SecDataFromSomething(FICI, "SRV", 8, "x").empty());
    // Three requests from above plus two here: an empty result is not remembered, so a password
    // added later is found by the next call.
    EXPECT_EQ(FService.Requests.size(), 5u);
    EXPECT_EQ(FRest.FslCachePwrdServer.size(), 3u);
}
