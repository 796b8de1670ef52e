// The open-tickets query on canned pages.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/querynames.h"
#include "rest/ticketpage.h"
#include "support/fakeservice.h"
#include "support/peakmemory.h"

namespace {

// Queues canned HTTP answers on a fake service, runs the open-tickets query over them and compares
// what comes out: the joined tickets, the requests sent, the trace and the failures recorded.
// Plain pages come from one builder; answers that need other members or broken content are written
// as literal JSON. The trace, the requests and the failures belong to the fixture's objects and
// carry over from call to call, so a test that loops over a table clears or takes those it
// compares before the next case can be judged. The last test uses no service: it hands a page to
// the reader directly and follows how long the texts live.
class TicketsTest : public TFakeServiceTest {};

// A page of tickets pFirst.. with the totals given (-1: member left out).
std::string Page(int pFirst, int pCount, int pTotalPages, int pTotalElements)
{
    // Page(1, 1, 1, 1) gives
    // {"totalNumberOfPages":1,"totalNumberOfElements":1,"content":[{"id":1,"title":"T1"}]}. The
    // totals stand before the array.
    std::string lJson = "{";
    // Zero is written out and only a negative value drops the member, because an announced total
    // of 0 and an absent total lead the query to different results.
    if (pTotalPages >= 0)
        lJson += "\"totalNumberOfPages\":" + std::to_string(pTotalPages) + ",";
    // A negative element total can't be produced here, so the case that needs one spells out its
    // JSON.
    if (pTotalElements >= 0)
        lJson += "\"totalNumberOfElements\":" + std::to_string(pTotalElements) + ",";
    lJson += "\"content\":[";
    // Ids run from pFirst to pFirst + pCount - 1: Page(501, 500, ...) ends at 1000 and the next
    // page starts at 1001. A count of 0 leaves "content" as an empty array, which is still a valid
    // page.
    for (int i = 0; i < pCount; ++i)
        lJson += (i ? "," : "") + std::string("{\"id\":") + std::to_string(pFirst + i) +
                 ",\"title\":\"T" + std::to_string(pFirst + i) + "\"}";
    return lJson + "]}";
}

// True for a record that still holds its default values. It tells read tickets apart because the
// ids in these answers start at 1; a ticket sent without a title but with an id therefore doesn't
// count as fresh.
bool IsFresh(const tyRestTicket& pTicket)
{
    return pTicket.id == 0 && pTicket.title.empty();
}

} // namespace

// Three pages of 500, 500 and 234 tickets must come back as one list of 1234, with nothing lost,
// doubled or reordered at the seams.
TEST_F(TicketsTest, PagesAreRequestedInTurnAndJoined)
{
    FService.Answers = {Canned(Page(1, 500, 3, 1234)), Canned(Page(501, 500, 3, 1234)),
                        Canned(Page(1001, 234, 3, 1234))};
    const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, 42, "");
    ASSERT_EQ(lTickets.size(), 1234u);
    // The canned ids continue from page to page, so id = index + 1 over the whole list proves
    // order and completeness at once. A page asked for twice or joined out of turn would break it
    // at index 500 or 1000.
    for (size_t i = 0; i < lTickets.size(); ++i)
        ASSERT_EQ(lTickets[i].id, static_cast<int>(i) + 1);
    ASSERT_EQ(FService.Requests.size(), 3u);
    // Pages are numbered from 0 in the request body, so three pages are 0, 1 and 2. The page
    // travels in the body while the address stays the same, and an empty search text leaves the
    // "search" member out altogether.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FService.Line(i), "GET https://itsm.test/api/ticket/list/open");
        EXPECT_EQ(FService.Header(i, "Authorization"), "Bearer tok");
        EXPECT_EQ(FService.Header(i, "Content-Type"), "application/json");
        EXPECT_EQ(
            FService.Requests[i].Body,
            "{\"organizationId\":42,\"page\":" + std::to_string(i) +
                ",\"pageSize\":500,\"sort\":[{\"column\":\"assignedUser\",\"dir\":\"ASC\"}]}");
    }
    // The whole trace is compared, so an extra line, a missing one or a changed order fails the
    // test. The page numbers are those sent to the service, starting from 0.
    const std::vector<std::string> lExpected = {
        "Entering TdmRest.GET_TicketsListOpen",
        "organizationId = 42",
        "Search = \"\"",
        "BaseURL = \"https://itsm.test/api/ticket/list/open\"",
        "Page = 0",
        "Page = 1",
        "Page = 2",
        "Exiting TdmRest.GET_TicketsListOpen",
    };
    EXPECT_EQ(TraceLines(), lExpected);
}

// With a search text the body gains a "search" member between "pageSize" and "sort". The body is
// compared as text, so the order of its members counts too.
TEST_F(TicketsTest, SearchTextIsSentEscaped)
{
    FService.Answers = {Canned(Page(1, 1, 1, 1))};
    FRest.GET_TicketsListOpen(FICI, 7, "10 échanges \"ajoutés\"");
    ASSERT_EQ(FService.Requests.size(), 1u);
    EXPECT_EQ(FService.Requests[0].Body,
              "{\"organizationId\":7,\"page\":0,\"pageSize\":500,"
              "\"search\":\"10 \\u00e9changes \\\"ajout\\u00e9s\\\"\","
              "\"sort\":[{\"column\":\"assignedUser\",\"dir\":\"ASC\"}]}");
    // The trace shows the text as it was passed in, unescaped and merely put between quotes,
    // unlike the body.
    const auto lLines = TraceLines();
    EXPECT_NE(std::find(lLines.begin(), lLines.end(), "Search = \"10 échanges \"ajoutés\"\""),
              lLines.end());
}

// How the query ends for each kind of page. A transport or HTTP failure in the middle costs that
// page only and the next one is still read, whereas a body that can't be used as a page ends the
// query with what was read before it.
TEST_F(TicketsTest, PagingOutcomes)
{
    const struct {
        const char* Name;
        // Served in order, one for each request. Some cases queue more answers than the query may
        // ask for, so that one request too many would show in the length and the request count.
        std::vector<tyCannedAnswer> Answers;
        // With a failed middle page, 500 + 234 = 734 tickets remain. Reading 1234 tickets with
        // 1233 announced drops the last one. When an unusable second page ends the query, the
        // first page's 500 tickets all stay although it announced a total of 1: that cut is not
        // applied then.
        size_t Length;
        // Without a page count the first page is taken to be the only one, so the second answer in
        // that case stays unasked for and the count is 1.
        size_t Requests;
        // Compared whole and in order. The ticket number in a warning is the position in the
        // page's "content" array, with skipped elements counted: after "oops" at 1, the ticket
        // with id 3 is "Ticket 2", though it is at index 1 of the returned list.
        std::vector<std::string> Warnings;
        const char* Error; // prefix, "" when none
        size_t FreshFrom;  // first fresh record (Length when none)
        // End of the fresh range, exclusive. Every case has it equal to FreshFrom, so the range is
        // empty and no returned ticket may be a blank record: a page or element that was skipped
        // must leave no placeholder behind.
        size_t FreshTo;
    } cCases[] = {
        {"no open tickets", {Canned(Page(1, 0, 0, 0))}, 0, 1, {"ContentArray.Count = 0"}, "", 0, 0},
        {"cut to the reported total",
         {Canned(Page(1, 500, 3, 1233)), Canned(Page(501, 500, 3, 1233)),
          Canned(Page(1001, 234, 3, 1233))},
         1233,
         3,
         {},
         "",
         1233,
         1233},
        {"failed middle page",
         {Canned(Page(1, 500, 3, 1234)), TransportFailure("Connection reset by peer"),
          Canned(Page(1001, 234, 3, 1234))},
         734,
         3,
         {},
         "Erreur API : Connection reset by peer",
         734,
         734},
        {"server error on the middle page",
         {Canned(Page(1, 500, 3, 1234)), Canned("", 503, "Service Unavailable"),
          Canned(Page(1001, 234, 3, 1234))},
         734,
         3,
         {},
         "Erreur API : HTTP 503 Service Unavailable",
         734,
         734},
        {"empty middle page",
         {Canned(Page(1, 500, 3, 1)), Canned(""), Canned(Page(1001, 234, 3, 1234))},
         500,
         2,
         {"RESTResponse.Content = \"\""},
         "",
         500,
         500},
        {"middle page not JSON",
         {Canned(Page(1, 500, 3, 1)), Canned("{oops"), Canned(Page(1001, 234, 3, 1234))},
         500,
         2,
         {"Réponse absente ou qui n'est pas un objet JSON"},
         "",
         500,
         500},
        {"middle page an array",
         {Canned(Page(1, 500, 3, 1)), Canned("[]"), Canned(Page(1001, 234, 3, 1234))},
         500,
         2,
         {"Réponse absente ou qui n'est pas un objet JSON"},
         "",
         500,
         500},
        {"no content array",
         {Canned(Page(1, 500, 3, 1)), Canned(R"({"content":{}})")},
         500,
         2,
         {"Pas de tableau \"content\" dans la réponse"},
         "",
         500,
         500},
        {"no page count: one page only",
         {Canned(Page(1, 3, -1, -1)), Canned(Page(4, 3, 2, 6))},
         3,
         1,
         {},
         "",
         3,
         3},
        {"ticket that is not an object",
         {Canned(
              R"({"totalNumberOfPages":2,"content":[{"id":1,"title":"T1"},"oops",{"id":3,"title":"T3"}]})"),
          Canned(Page(4, 2, 2, 5))},
         4,
         2,
         {"Ticket ignoré : JSON array element 1 is not an object"},
         "",
         4,
         4},
        {"a check that is no object after a ticket left out",
         {Canned(
             R"({"totalNumberOfPages":1,"content":[{"id":1},"oops",{"id":3,"checks":[7]},{"id":4},{"id":5}]})")},
         4,
         1,
         {"Ticket ignoré : JSON array element 1 is not an object",
          "Ticket 2, \"checks\" : élément 0 ignoré : JSON array element is not an object"},
         "",
         4,
         4},
        {"a later check that is no object",
         {Canned(
             R"({"totalNumberOfPages":1,"content":[{"id":1,"title":"T1","checks":[{"id":1},2],"sla":{"id":4}},{"id":2}]})")},
         2,
         1,
         {"Ticket 0, \"checks\" : élément 1 ignoré : JSON array element is not an object"},
         "",
         2,
         2},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // The trace and the requests outlive a call. Without these two resets a case would be
        // compared with the lines and requests of the cases before it.
        SendDebugClear();
        FService.Requests.clear();
        // Replaces the queue instead of adding to it, since the previous case may have left
        // answers unused.
        FService.Answers = {lCase.Answers.begin(), lCase.Answers.end()};
        const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, 1, "");
        // ASSERT leaves the whole test, so the cases after a wrong length don't run.
        ASSERT_EQ(lTickets.size(), lCase.Length);
        EXPECT_EQ(FService.Requests.size(), lCase.Requests);
        EXPECT_EQ(TraceWarnings(), lCase.Warnings);
        const auto lErrors = TraceErrors();
        // Looks at the first character: an empty string starts with its terminator, which is 0,
        // and so means that no error is expected.
        if (*lCase.Error) {
            ASSERT_EQ(lErrors.size(), 1u);
            // rfind with position 0 can match only at the start, which makes this a prefix test
            // that doesn't search the rest of the text.
            EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
        } else {
            // The message after << is evaluated only when the check fails, and then the list has
            // an element, so lErrors[0] is not read on an empty list.
            EXPECT_TRUE(lErrors.empty()) << lErrors[0];
        }
        for (size_t i = 0; i < lTickets.size(); ++i)
            EXPECT_EQ(IsFresh(lTickets[i]), i >= lCase.FreshFrom && i < lCase.FreshTo) << i;
        // The closing line must come last on every path, those that end early included.
        EXPECT_EQ(TraceLines().back(), "Exiting TdmRest.GET_TicketsListOpen");
    }
}

// A wrong-typed value inside a ticket is left out on its own: the ticket keeps
// every other field, the page every other ticket.
TEST_F(TicketsTest, AMalformedSubValueSpoilsOnlyItself)
{
    // Ticket i has id i + 1, title "T<i+1>", one good check and an "sla" read
    // after the checks; pBad replaces the members of ticket pAt.
    const auto Answer = [](int pAt, const std::string& pBad) {
        // The page and element totals are right for the three tickets, so a warning can come only
        // from the members put in by the case.
        std::string lJson = R"({"totalNumberOfPages":1,"totalNumberOfElements":3,"content":[)";
        for (int i = 0; i < 3; ++i) {
            const std::string lId = std::to_string(i + 1);
            // pBad takes the place of both arrays. A case that spoils only "checks" therefore
            // sends no "customProperties" at all, and 0 is the right count for it. Since "sla" and
            // "archived" follow the replaced part, they come out right only if reading carries on
            // properly behind the bad value.
            lJson +=
                (i ? "," : "") + std::string("{\"id\":") + lId + ",\"title\":\"T" + lId + "\"," +
                (i == pAt
                     ? pBad
                     : R"("checks":[{"id":5,"description":"c"}],"customProperties":[{"customProperty":{"id":6,"reference":"r"}}])") +
                R"(,"sla":{"id":9,"description":"Gold"},"archived":true})";
        }
        return lJson + "]}";
    };
    const struct {
        const char* Name;
        int At; // the ticket spoilt
        std::string Members;
        // Counts the elements kept. In [{"id":5,...},[],{"id":7}] the middle one is dropped and
        // the other two stay, so 2 are expected and the warning names element 1.
        size_t Checks; // of the spoilt ticket
        size_t Properties;
        // Only an array element of the wrong kind is reported. An element that is an object is
        // kept even if its own members have wrong types, and a wrong value in place of a
        // sub-object or of the whole array is passed over silently; those cases expect no warning.
        const char* Warning; // "" when none
    } cCases[] = {
        {"a bare number among the checks, first ticket", 0, R"("checks":[1])", 0, 0,
         "Ticket 0, \"checks\" : élément 0 ignoré"},
        {"a later check, middle ticket", 1, R"("checks":[{"id":5,"description":"c"},[],{"id":7}])",
         2, 0, "Ticket 1, \"checks\" : élément 1 ignoré"},
        {"a string among the properties, last ticket", 2, R"("customProperties":["x"])", 0, 0,
         "Ticket 2, \"customProperties\" : élément 0 ignoré"},
        {"a later property, with checks after it", 1,
         R"("customProperties":[{"customProperty":{"id":6}},null,{"selectedOption":{"id":8}}],"checks":[{"id":5}])",
         1, 2, "Ticket 1, \"customProperties\" : élément 1 ignoré"},
        {"sub-objects of the wrong kind at every depth", 0,
         R"("status":"open","priority":[1],"customProperties":[{"customProperty":5,"selectedOption":{"id":"x","description":7}}],"checks":[{"id":{},"description":[]}],"change":true,"incident":{"incidentImpact":{}},"validationLevel":{"level":"high"},"organization":{"name":{"a":1}})",
         1, 1, ""},
        {"the whole array of the wrong kind", 2, R"("checks":{"id":1},"customProperties":"x")", 0,
         0, ""},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        FService.Answers = {Canned(Answer(lCase.At, lCase.Members))};
        const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, 1, "", "Acme");
        ASSERT_EQ(lTickets.size(), 3u);
        // All three tickets are checked, the spoilt one too: its own id, title, "sla" and flag
        // must survive, and its neighbours must keep their one check and one property.
        for (size_t i = 0; i < lTickets.size(); ++i) {
            SCOPED_TRACE(i);
            const tyRestTicket& t = lTickets[i];
            EXPECT_EQ(t.id, static_cast<int>(i) + 1);
            EXPECT_EQ(t.title, "T" + std::to_string(i + 1));
            EXPECT_EQ(t.sla.id, 9);
            EXPECT_EQ(t.sla.description, "Gold");
            EXPECT_TRUE(t.archived);
            const bool lSpoilt = static_cast<int>(i) == lCase.At;
            EXPECT_EQ(t.checks.size(), lSpoilt ? lCase.Checks : 1u);
            EXPECT_EQ(t.customProperties.size(), lSpoilt ? lCase.Properties : 1u);
        }
        const std::vector<std::string> lWarnings = TraceWarnings();
        if (*lCase.Warning) {
            // Exactly one warning: one bad element must not be reported twice or set off others.
            ASSERT_EQ(lWarnings.size(), 1u);
            EXPECT_EQ(lWarnings[0].rfind(lCase.Warning, 0), 0u) << lWarnings[0];
        } else {
            EXPECT_TRUE(lWarnings.empty()) << testing::PrintToString(lWarnings);
        }
        // A malformed value inside a ticket is a matter for the warnings only. It is neither a
        // trace error nor a recorded failure, so the list still counts as complete.
        EXPECT_TRUE(TraceErrors().empty());
        EXPECT_TRUE(FRest.TakeFailures().empty());
    }
}

// A ticket's arrays give a bounded number of entries, however many the
// answer holds.
TEST_F(TicketsTest, AHugeArrayInsideATicketIsCut)
{
    std::string lChecks;
    // Empty objects are valid checks, so the limit alone decides how many are kept.
    for (int i = 0; i < 100000; ++i)
        lChecks += (i ? ",{}" : "{}");
    FService.Answers = {Canned(R"({"totalNumberOfPages":1,"content":[{"id":1,"checks":[)" +
                               lChecks + R"(],"title":"T1"},{"id":2}]})")};
    const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, 1, "");
    ASSERT_EQ(lTickets.size(), 2u);
    EXPECT_EQ(lTickets[0].checks.size(), 1000u);
    EXPECT_EQ(lTickets[0].title, "T1");
    EXPECT_EQ(lTickets[1].id, 2);
    // One warning sums up the surplus, 100000 - 1000 = 99000, instead of one for each element
    // dropped.
    EXPECT_EQ(TraceWarnings(),
              std::vector<std::string>{
                  "Ticket 0, \"checks\" : 99000 élément(s) au-delà de 1000 ignoré(s)"});
}

// One ticket with nearly every member set to a value of its own, so a field filled from the wrong
// member shows up as a wrong value.
TEST_F(TicketsTest, EveryMemberComesFromTheTicketItself)
{
    // The nested objects repeat names of the ticket, such as "id", "description", "tasksPublic"
    // and "access", with other values. A lookup that strayed into a sub-object, or stayed in one,
    // would pick up those instead.
    FService.Answers = {Canned(R"({"totalNumberOfPages":1,"content":[{
        "id":77,"type":"INCIDENT","organization":{"id":3,"name":"Acme"},
        "assignedTeam":{"id":10,"name":"Desk"},"assignedUser":null,"title":"Printer",
        "description":"d","creationDate":"2025-01-02T03:04:05.000+01:00","lastUpdate":"l",
        "author":{"id":5,"name":"Bob"},"authorName":"Bob","authorEmail":"b@x",
        "createdBy":{"id":6,"name":"Ann"},"authorSite":{"id":7,"name":"HQ"},"authorEmailNotify":true,
        "ticketOrigin":"MAIL","resolutionDelay":11,"slaResolutionDelay":12,
        "slaCompletionStatus":"OK","actualAcknowledgeDate":"a","slaAcknowledgementStatus":"s",
        "priority":{"id":2,"reference":"High [P2]"},
        "status":{"id":4,"reference":"In progress","category":"IN_PROGRESS"},
        "application":{"id":8,"name":"ERP"},
        "customProperties":[{"customProperty":{"id":1,"reference":"cp","tasksPublic":false},
                              "selectedOption":{"id":2,"description":"opt","access":false}},
                             {"customProperty":{"id":3}}],
        "tasksPublic":true,"access":true,"writeAccess":true,"waitingDate":"w","waitingDelay":13,
        "flagApi":true,"archived":true,"actualResolutionDate":"r",
        "change":{"changelogDescription":"c1","changelogType":"c2","deploymentPlan":"c3",
                  "impact":"c4","reason":"c5","risks":"c6","rollbackPlan":"c7"},
        "checks":[{"id":1,"description":"k1"}],
        "incident":{"incidentImpact":"i1","incidentUrgency":"i2"},
        "sla":{"id":9,"description":"Gold"},"startDate":"sd","supplier":{"id":10,"name":"Sup"},
        "task":{"id":11,"description":"t"},"template":{"id":12,"description":"tpl"},
        "theoreticalAcknowledgeDate":"ta","theoreticalResolutionDate":"tr",
        "validationLevel":{"description":"v","id":13,"level":2},
        "validationWorkflow":{"id":14,"description":"wf"},
        "tenExchangesAdded":true,"cost":5,"_type":"no","endDate":"no"}]})")};
    const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, 3, "");
    ASSERT_EQ(lTickets.size(), 1u);
    const tyRestTicket& t = lTickets[0];
    EXPECT_EQ(t.id, 77);
    // The field _type is filled from "type". The answer also carries a member really called
    // "_type" with the value "no", which must be ignored.
    EXPECT_EQ(t._type, "INCIDENT");
    EXPECT_EQ(t.organization.name, "Acme");
    EXPECT_EQ(t.assignedTeam.id, 10);
    // A null sub-object leaves its record at the defaults, id 0 and an empty name.
    EXPECT_EQ(t.assignedUser.id, 0);
    EXPECT_EQ(t.assignedUser.name, "");
    EXPECT_EQ(t.title, "Printer");
    EXPECT_EQ(t.creationDate, "2025-01-02T03:04:05.000+01:00");
    EXPECT_EQ(t.author.name, "Bob");
    EXPECT_EQ(t.createdBy.name, "Ann");
    EXPECT_EQ(t.authorSite.name, "HQ");
    EXPECT_TRUE(t.authorEmailNotify);
    EXPECT_EQ(t.ticketOrigin, "MAIL");
    EXPECT_EQ(t.resolutionDelay, 11);
    EXPECT_EQ(t.slaResolutionDelay, 12);
    EXPECT_EQ(t.priority.reference, "High [P2]");
    EXPECT_EQ(t.status.id, 4);
    // As with _type, the underscore belongs to the field only: the value comes from "reference".
    EXPECT_EQ(t.status._reference, "In progress");
    EXPECT_EQ(t.status.category, "IN_PROGRESS");
    EXPECT_EQ(t.application.name, "ERP");
    // Asserted before the elements are used, because the next checks index into the list and a
    // short one would be read past its end.
    ASSERT_EQ(t.customProperties.size(), 2u);
    EXPECT_EQ(t.customProperties[0].customProperty.reference, "cp");
    EXPECT_EQ(t.customProperties[0].selectedOption.description, "opt");
    // This entry has no "selectedOption"; the property is still kept.
    EXPECT_EQ(t.customProperties[1].customProperty.id, 3);
    // Members after the custom properties come from the ticket, not from them.
    EXPECT_TRUE(t.tasksPublic);
    EXPECT_TRUE(t.access);
    EXPECT_TRUE(t.writeAccess);
    EXPECT_EQ(t.waitingDate, "w");
    EXPECT_EQ(t.waitingDelay, 13);
    EXPECT_TRUE(t.flagApi);
    EXPECT_TRUE(t.archived);
    EXPECT_EQ(t.actualResolutionDate, "r");
    EXPECT_EQ(t.change.changelogDescription, "c1");
    EXPECT_EQ(t.change.rollbackPlan, "c7");
    ASSERT_EQ(t.checks.size(), 1u);
    EXPECT_EQ(t.checks[0].description, "k1");
    EXPECT_EQ(t.incident.incidentUrgency, "i2");
    EXPECT_EQ(t.sla.description, "Gold");
    EXPECT_EQ(t.startDate, "sd");
    EXPECT_EQ(t.supplier.name, "Sup");
    EXPECT_EQ(t.task.description, "t");
    EXPECT_EQ(t._template.description, "tpl");
    EXPECT_EQ(t.theoreticalAcknowledgeDate, "ta");
    EXPECT_EQ(t.theoreticalResolutionDate, "tr");
    EXPECT_EQ(t.validationLevel.level, 2);
    EXPECT_EQ(t.validationWorkflow.description, "wf");
    // Never from JSON.
    EXPECT_FALSE(t.tenExchangesAdded);
    EXPECT_EQ(t.unread->cost, 0);
    EXPECT_EQ(t.unread->endDate, "");
}

// Each failed page must leave one line that tells where it happened: organization, query, page,
// announced pages, kind and detail. A page that fails in the middle leaves only its own line; the
// tickets missing because of it are not recorded as a second failure.
TEST_F(TicketsTest, EachFailedPageIsRecordedWithItsQueryAndPage)
{
    const std::string cWhere = "Acme / all tickets / ";
    const struct {
        const char* Name;
        std::vector<tyCannedAnswer> Answers;
        // Here the page is counted from 1, unlike in the requests. The number after it is the page
        // count known by then: 0 if the first answer gave none, as in "1 / 0", but 1 where the
        // count was read and only the "content" array is absent. An HTTP error is classed by its
        // status even when its body is valid JSON.
        std::vector<std::string> Failures;
    } cCases[] = {
        {"complete", {Canned(Page(1, 500, 2, 600)), Canned(Page(501, 100, 2, 600))}, {}},
        {"no open ticket", {Canned(Page(1, 0, 0, 0))}, {}},
        {"server error on page 2 of 3",
         {Canned(Page(1, 500, 3, 1234)), Canned("", 500, "Internal Server Error"),
          Canned(Page(1001, 234, 3, 1234))},
         {cWhere + "2 / 3 / " + Kind(TFailureKind::fkServerError) + " / HTTP 500"}},
        {"connection cut",
         {Canned(Page(1, 500, 3, 1234)), Canned(Page(501, 500, 3, 1234)),
          TransportFailure("Connection reset by peer")},
         {cWhere + "3 / 3 / " + Kind(TFailureKind::fkTransport) + " / Connection reset by peer"}},
        {"first page not JSON",
         {Canned("<html>busy</html>")},
         {cWhere + "1 / 0 / " + Kind(TFailureKind::fkNotJson) + " / not JSON"}},
        {"empty answer",
         {Canned("")},
         {cWhere + "1 / 0 / " + Kind(TFailureKind::fkNotJson) + " / empty answer"}},
        {"refused in JSON",
         {Canned(R"({"status":404,"error":"Not Found"})", 404, "Not Found")},
         {cWhere + "1 / 0 / " + Kind(TFailureKind::fkClientError) + " / HTTP 404"}},
        {"token refused on a later page",
         {Canned(Page(1, 500, 2, 600)),
          Canned(R"({"error":"invalid_token"})", 401, "Unauthorized")},
         {cWhere + "2 / 2 / " + Kind(TFailureKind::fkUnauthorized) + " / HTTP 401"}},
        {"no content array",
         {Canned(R"({"totalNumberOfPages":1})")},
         {cWhere + "1 / 1 / " + Kind(TFailureKind::fkWrongAnswer) + " / no \"content\" array"}},
        {"a check that is no object spoils nothing else",
         {Canned(R"({"totalNumberOfPages":1,"content":[{"id":1,"checks":[7]}]})")},
         {}},
        {"broken UTF-8 loses nothing",
         {Canned("{\"totalNumberOfPages\":1,\"content\":[{\"id\":1,\"title\":\"caf\xE9\"}]}")},
         {}},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // Requests and trace are left to pile up, since only the failures are compared here.
        FService.Answers = {lCase.Answers.begin(), lCase.Answers.end()};
        FRest.GET_TicketsListOpen(FICI, 1, "", "Acme", cQueryAllTickets);
        // Taking the failures also empties the record, so the next case starts with none.
        EXPECT_EQ(FailureLines(FRest.TakeFailures()), lCase.Failures);
        EXPECT_TRUE(FRest.TakeFailures().empty()); // taken once
    }
    // Without a name: the organization's id, and the query by its search.
    FService.Answers = {Canned("", 503, "Service Unavailable")};
    FRest.GET_TicketsListOpen(FICI, 12, "");
    FService.Answers = {Canned("", 503, "Service Unavailable")};
    FRest.GET_TicketsListOpen(FICI, 12, "note");
    // Both calls are made before anything is taken: failures of successive calls gather in call
    // order until then. The empty search is named "all tickets" and the text "note" becomes
    // "search", without the text itself.
    EXPECT_EQ(FailureLines(FRest.TakeFailures()),
              (std::vector<std::string>{"organization 12 / all tickets / 1 / 0 / " +
                                            Kind(TFailureKind::fkServerError) + " / HTTP 503",
                                        "organization 12 / search / 1 / 0 / " +
                                            Kind(TFailureKind::fkServerError) + " / HTTP 503"}));
}

// Answers that disagree with their own totals, or with the page size, or that
// run past the ceiling: the query stops where the first page's figures, the
// latest ones and the ceiling allow, keeps what it read, and records why the
// list is not the service's whole list.
TEST_F(TicketsTest, LyingTotalsEndTheQueryAndAreRecorded)
{
    // No organization name is passed in this test, so the id stands in for it.
    const std::string cWhere = "organization 1 / all tickets / ";
    const std::string cWrong = Kind(TFailureKind::fkWrongAnswer) + " / ";
    const std::string cLimit = Kind(TFailureKind::fkLimitReached) + " / ";
    const struct {
        const char* Name;
        std::vector<tyCannedAnswer> Answers;
        // Length after all cuts. Example: the first page announces 1000 elements, which is two
        // pages of 500, and one page of slack makes three. Those give 1500 tickets, cut back to
        // 1000, whatever the page count of 1000000 says.
        size_t Length;
        // The first page's figures bound the number of requests even if a later page raises them:
        // with 2 pages announced at first and 9 on the second page, the query stops after 2. The
        // messages then use the latest figures, hence "1000 of 4500".
        size_t Requests;
        // A warning doesn't imply a failure. An empty last page is traced, but if the announced
        // 500 tickets are all there nothing is recorded; the same holds when the last page lowers
        // the page count to 1 after 3 were read.
        std::vector<std::string> Warnings;
        // An announced total of 0 is a real figure and cuts all tickets, and a negative one acts
        // the same way, while an absent one cuts nothing. The ceiling is charged to the page where
        // it bites: with 700 that is page 2, of which 200 tickets are kept; with 500 it is page 2
        // again, although that page is never requested.
        std::vector<std::string> Failures; // after cWhere
        // Cases that leave this out get a ceiling far above their tickets. Meeting it exactly is
        // no failure when nothing more is announced: 600 of 600 is a complete list.
        std::int32_t MaxTickets = 200000;
    } cCases[] = {
        {"a page count far beyond the elements: one page of slack",
         {Canned(Page(1, 500, 1000000, 1000)), Canned(Page(501, 500, 1000000, 1000)),
          Canned(Page(1001, 500, 1000000, 1000)), Canned(Page(1501, 500, 1000000, 1000))},
         1000,
         3,
         {"totalNumberOfPages = 1000000 non atteint : 3 page(s) lue(s)"},
         {"3 / 1000000 / " + cWrong + "1500 tickets read, 1000 announced"}},
        {"an empty page before the announced end",
         {Canned(Page(1, 500, 4, 2000)), Canned(Page(501, 0, 4, 2000))},
         500,
         2,
         {"ContentArray.Count = 0", "totalNumberOfPages = 4 non atteint : 2 page(s) lue(s)"},
         {"2 / 4 / " + cWrong + "empty page, 500 of 2000 tickets read"}},
        {"an empty page before the announced end, no element count",
         {Canned(Page(1, 500, 3, -1)), Canned(Page(501, 0, 3, -1))},
         500,
         2,
         {"ContentArray.Count = 0", "totalNumberOfPages = 3 non atteint : 2 page(s) lue(s)"},
         {"2 / 3 / " + cWrong + "empty page"}},
        {"the first page empty while tickets are announced",
         {Canned(Page(1, 0, 3, 1234))},
         0,
         1,
         {"ContentArray.Count = 0", "totalNumberOfPages = 3 non atteint : 1 page(s) lue(s)"},
         {"1 / 3 / " + cWrong + "empty page, 0 of 1234 tickets read"}},
        {"the last announced page empty, the count short",
         {Canned(Page(1, 500, 3, 1000)), Canned(Page(501, 3, 3, 1000)),
          Canned(Page(504, 0, 3, 1000))},
         503,
         3,
         {"ContentArray.Count = 0"},
         {"3 / 3 / " + cWrong + "empty page, 503 of 1000 tickets read"}},
        {"fewer tickets than announced over every page",
         {Canned(Page(1, 500, 2, 1000)), Canned(Page(501, 3, 2, 1000))},
         503,
         2,
         {},
         {"2 / 2 / " + cWrong + "503 of 1000 tickets read"}},
        {"the last announced page empty and the count right",
         {Canned(Page(1, 500, 2, 500)), Canned(Page(501, 0, 2, 500))},
         500,
         2,
         {"ContentArray.Count = 0"},
         {}},
        {"no open ticket on the one announced page",
         {Canned(Page(1, 0, 1, 0))},
         0,
         1,
         {"ContentArray.Count = 0"},
         {}},
        {"a zero total cuts everything",
         {Canned(Page(1, 3, 1, 0))},
         0,
         1,
         {},
         {"1 / 1 / " + cWrong + "3 tickets read, 0 announced"}},
        {"a negative total cuts everything",
         {Canned(
             R"({"totalNumberOfPages":1,"totalNumberOfElements":-7,"content":[{"id":1},{},{}]})")},
         0,
         1,
         {},
         {"1 / 1 / " + cWrong + "3 tickets read, -7 announced"}},
        {"a later page lowers the count below the pages read",
         {Canned(Page(1, 500, 3, 1500)), Canned(Page(501, 500, 3, 1500)),
          Canned(Page(1001, 500, 1, 1500))},
         1500,
         3,
         {"totalNumberOfPages = 1 dépassé : 3 page(s) lue(s)"},
         {}},
        {"a later page raises the counts beyond the first page's",
         {Canned(Page(1, 500, 2, 1000)), Canned(Page(501, 500, 9, 4500)),
          Canned(Page(1001, 500, 9, 4500))},
         1000,
         2,
         {"totalNumberOfPages = 9 non atteint : 2 page(s) lue(s)"},
         {"2 / 2 / " + cWrong + "1000 of 4500 tickets read"}},
        {"no element count: the page count alone",
         {Canned(Page(1, 2, 2, -1)), Canned(Page(3, 2, 2, -1))},
         4,
         2,
         {},
         {}},
        {"more tickets on a page than asked for",
         {Canned(Page(1, 501, 2, 1001)), Canned(Page(502, 500, 2, 1001))},
         1000,
         2,
         {"ContentArray.Count = 501 : seuls les 500 premiers éléments sont lus"},
         {"1 / 2 / " + cWrong + "501 tickets on a page of 500"}},
        {"the ceiling in the middle of a page",
         {Canned(Page(1, 500, 3, 1234)), Canned(Page(501, 500, 3, 1234)),
          Canned(Page(1001, 234, 3, 1234))},
         700,
         2,
         {"totalNumberOfPages = 3 non atteint : 2 page(s) lue(s)"},
         {"2 / 3 / " + cLimit + "limit of 700 tickets reached"},
         700},
        {"the ceiling at the end of a page",
         {Canned(Page(1, 500, 3, 1234)), Canned(Page(501, 500, 3, 1234))},
         500,
         1,
         {"totalNumberOfPages = 3 non atteint : 1 page(s) lue(s)"},
         {"2 / 3 / " + cLimit + "limit of 500 tickets reached"},
         500},
        {"the ceiling just met",
         {Canned(Page(1, 500, 2, 600)), Canned(Page(501, 100, 2, 600))},
         600,
         2,
         {},
         {},
         600},
    };
    // Each case on a list of its own, then read into the end of a list that
    // holds tickets already (as "Get tickets" gathers its organizations):
    // every count is the call's own, and the tickets before stay as they are.
    std::map<std::string, std::vector<std::int32_t>> lIdsAlone;
    // The empty list has to come first: that pass stores the ids which the second pass looks up.
    // In the other order the lookup would create empty entries and compare against those.
    for (const size_t lBefore : {size_t{0}, size_t{7}}) {
        for (const auto& lCase : cCases) {
            SCOPED_TRACE(std::string(lCase.Name) + ", after " + std::to_string(lBefore));
            SendDebugClear();
            FService.Requests.clear();
            FService.Answers = {lCase.Answers.begin(), lCase.Answers.end()};
            // Set for each case, because the value stays in FICI and a ceiling of 500 or 700 would
            // otherwise carry over to the cases after it and to the second pass.
            FICI.MaxTickets = lCase.MaxTickets;
            tyRestTickets lTickets;
            if (lBefore == 0) {
                lTickets = FRest.GET_TicketsListOpen(FICI, 1, "");
            } else {
                for (size_t i = 0; i < lBefore; ++i) {
                    // Ids from 900000 up occur in none of the canned pages, so an old ticket can't
                    // be mistaken for one just read.
                    lTickets.emplace_back().id = static_cast<std::int32_t>(900000 + i);
                    lTickets.back().title = "before";
                }
                // The same query in two steps, where finishing appends to the list it is given.
                // Limits and totals must count only the tickets of this call: with a ceiling of
                // 500 and 7 tickets already there, 500 new ones are still due, not 493.
                TTicketsListOpenCall lCall = FRest.StartTicketsListOpen(FICI, 1, "");
                FRest.FinishTicketsListOpen(lCall, lTickets);
                for (size_t i = 0; i < lBefore; ++i) {
                    EXPECT_EQ(lTickets[i].id, static_cast<std::int32_t>(900000 + i));
                    EXPECT_EQ(lTickets[i].title, "before");
                }
                // Drops the seven old tickets once they are checked, so the comparisons below are
                // the same for both passes.
                lTickets.erase(lTickets.begin(), lTickets.begin() + static_cast<long>(lBefore));
            }
            EXPECT_EQ(lTickets.size(), lCase.Length);
            std::vector<std::int32_t> lIds;
            for (const tyRestTicket& lTicket : lTickets)
                lIds.push_back(lTicket.id);
            // The length alone would miss a cut at the wrong end. Comparing the ids shows that the
            // same tickets were kept, in the same order, with and without tickets in front.
            if (lBefore == 0)
                lIdsAlone[lCase.Name] = lIds;
            else
                EXPECT_EQ(lIds, lIdsAlone[lCase.Name]);
            EXPECT_EQ(FService.Requests.size(), lCase.Requests);
            EXPECT_EQ(TraceWarnings(), lCase.Warnings);
            std::vector<std::string> lExpected;
            for (const auto& lFailure : lCase.Failures)
                lExpected.push_back(cWhere + lFailure);
            // Taken in every round, which also clears the record for the next case.
            EXPECT_EQ(FailureLines(FRest.TakeFailures()), lExpected);
        }
    }
}

// A page of millions of bare elements gives its 500 tickets; the parser does
// not keep the room it took for it once the page is read.
TEST_F(TicketsTest, AHugePageLeavesNoRoomBehind)
{
    // The element total agrees with the 500 tickets that are kept, so the only thing wrong with
    // this page is its size.
    std::string lPage = R"({"totalNumberOfPages":1,"totalNumberOfElements":500,"content":[)";
    // The first element alone has an id, to show that the tickets kept are those from the start of
    // the page. At three bytes for each of the others the page comes to about 18 MB.
    for (size_t i = 0; i < 6000000; ++i)
        lPage += i ? ",{}" : "{\"id\":1}";
    lPage += "]}";
    FService.Answers = {Canned(std::move(lPage))};
    // Measured once the answer is queued, so building the page is not counted as growth.
    const long lBefore = ResidentMemoryKiB();
    const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, 1, "", "Acme");
    // The tickets are still alive here and count towards the result. The division drops the
    // remainder, so a growth of 39.9 MiB passes as 39.
    const long lKept = (ResidentMemoryKiB() - lBefore) / 1024; // MiB
    ASSERT_EQ(lTickets.size(), 500u);
    EXPECT_EQ(lTickets[0].id, 1);
    // The answer itself stays in the response (18 MB), the parsed document does not.
    EXPECT_LT(lKept, 40) << lKept << " MiB";
    // The surplus is recorded as a failure even though the announced 500 tickets were all
    // delivered.
    EXPECT_EQ(FailureLines(FRest.TakeFailures()),
              std::vector<std::string>{"Acme / all tickets / 1 / 1 / " +
                                       Kind(TFailureKind::fkWrongAnswer) +
                                       " / 6000000 tickets on a page of 500"});
}

// The texts of a page share a few blocks, which stay for as long as any of
// their texts does: after the tickets, the parser and the answer are gone.
TEST(TicketTexts, OutliveTheTicketsAndTheAnswerTheyCameFrom)
{
    // Blocks may be in use already, so the test works with the difference from this count and not
    // with absolute numbers.
    const std::size_t lBlocksBefore = TText::BlocksInUse();
    std::vector<std::string> lTitles;
    std::string lJson = "{\"content\":[";
    for (int i = 0; i < 500; ++i) {
        // The i % 300 dots make the lengths vary, from 8 characters for ticket 0 to over 300, so
        // texts start at uneven places in the blocks. lTitles holds its own copies to compare with
        // later.
        lTitles.push_back("Ticket " + std::to_string(i) + std::string(i % 300, '.'));
        lJson += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"title\":\"" +
                 lTitles.back() + "\",\"assignedTeam\":{\"id\":1,\"name\":\"Desk " +
                 std::to_string(i % 3) + "\"}}";
    }
    lJson += "]}";
    std::vector<TText> lKept; // the title and team of every seventh ticket
    {
        // Lives in the inner scope together with the page and the tickets, so all three are
        // destroyed before the kept texts are read.
        auto lParser = std::make_unique<simdjson::dom::parser>();
        tyTicketPage lPage;
        tyRestTickets lTickets;
        ReadTicketPageAnswer(*lParser, lJson, lPage, lTickets);
        ASSERT_EQ(lTickets.size(), 500u);
        // 500 titles and 500 team names in fewer than 10 blocks: the texts must share blocks
        // instead of taking one each.
        EXPECT_LT(TText::BlocksInUse() - lBlocksBefore, 10u); // some 80 KB of texts
        // Tickets 0, 7, ... 497 make 72 tickets, thus 144 texts, title and team in turn. Being
        // spread over the page, they don't all depend on one stretch of it.
        for (size_t i = 0; i < lTickets.size(); i += 7) {
            lKept.push_back(lTickets[i].title);
            lKept.push_back(lTickets[i].assignedTeam.name);
        }
        // Overwrites the JSON with blanks of the same length. A text that still pointed into the
        // answer, instead of holding its own characters, would now read as spaces.
        lJson.assign(lJson.size(), ' ');
    }
    // Entry 2k is the title of ticket 7k and entry 2k + 1 its team: for k = 2 that is ticket 14,
    // with team "Desk 2" since 14 % 3 = 2.
    for (size_t k = 0; k < lKept.size() / 2; ++k) {
        EXPECT_EQ(lKept[2 * k], lTitles[7 * k]) << k;
        // Compared as a C string, which also checks that the text ends with a terminator although
        // others may follow it in the same block.
        EXPECT_STREQ(lKept[2 * k + 1].c_str(), ("Desk " + std::to_string(7 * k % 3)).c_str());
    }
    // These are the last texts from the page. Once they are gone the block count must be back at
    // its starting value; a higher one would mean that a block is still held.
    lKept.clear();
    EXPECT_EQ(TText::BlocksInUse(), lBlocksBefore);
}
