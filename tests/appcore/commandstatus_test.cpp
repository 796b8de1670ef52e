// The status line's texts, composed from a command's outcome.
#include <gtest/gtest.h>

#include "appcore/commandstatus.h"

namespace {

tyFailure Page(const std::string& pOrganization, const char* pQuery, int pPage,
               const std::string& pReason)
{
    return {pOrganization, pQuery, pPage, 0, TFailureKind::fkServerError, pReason};
}

} // namespace

TEST(CommandStatus, GetTickets)
{
    const tyFailures lTwoOfAcme = {Page("Acme Logistics", cQueryAllTickets, 1, "HTTP 500"),
                                   Page("Acme Logistics", cQueryFrenchSearch, 2, "not JSON")};
    const struct {
        const char* Name;
        TTicketsEnd End;
        size_t Tickets;
        size_t Organizations;
        tyFailures Failures;
        tyCommandStatus Expected;
    } cCases[] = {
        {"all read",
         TTicketsEnd::teLoaded,
         180,
         3,
         {},
         {"180 open tickets from 3 organizations", false}},
        {"singulars",
         TTicketsEnd::teLoaded,
         1,
         1,
         {},
         {"1 open ticket from 1 organization", false}},
        {"two queries of one organization",
         TTicketsEnd::teLoaded,
         170,
         3,
         lTwoOfAcme,
         {"Get tickets: 2 of 9 queries failed \u2014 Acme Logistics (all tickets, page 1: HTTP "
          "500). Details in the trace.",
          true}},
        {"two pages of one query count once",
         TTicketsEnd::teLoaded,
         10,
         2,
         {Page("Beta", cQueryEnglishSearch, 2, "HTTP 502"),
          Page("Beta", cQueryEnglishSearch, 3, "HTTP 502"),
          Page("Gamma & Co", cQueryAllTickets, 0, "connection refused")},
         {"Get tickets: 2 of 6 queries failed \u2014 Beta (English search, page 2: HTTP 502), "
          "Gamma & Co (all tickets: connection refused). Details in the trace.",
          true}},
        {"a token failure alone is no query",
         TTicketsEnd::teLoaded,
         4,
         1,
         {{"token", "", 0, 0, TFailureKind::fkTimeout, "time-out"}},
         {"4 open tickets from 1 organization", false}},
        {"no token, cause known",
         TTicketsEnd::teNoToken,
         0,
         2,
         {{"token", "", 0, 0, TFailureKind::fkUnauthorized, "HTTP 401"}},
         {"Get tickets: no token could be obtained (HTTP 401). Details in the trace.", true}},
        {"no token, cause unknown",
         TTicketsEnd::teNoToken,
         0,
         2,
         {},
         {"Get tickets: no token could be obtained. Details in the trace.", true}},
        {"nothing followed",
         TTicketsEnd::teNoOrganization,
         0,
         0,
         {},
         {"Get tickets: no organization is followed; choose them with \"Organizations & Teams\"",
          true}},
    };
    for (const auto& lCase : cCases)
        EXPECT_EQ(GetTicketsStatus(lCase.End, lCase.Tickets, lCase.Organizations, lCase.Failures),
                  lCase.Expected)
            << lCase.Name;
}

TEST(CommandStatus, ReportAndMail)
{
    const tyReportFigures lFigures{29, 23, 34, 13, 0};
    EXPECT_EQ(GenerateMailStatus(lFigures, {}, {}),
              (tyCommandStatus{"Report: 29 unassigned, 23 without update, 34 > 10 exchanges; 13 "
                               "To, 0 Cc",
                               false}));
    const tyFailures lTickets = {Page("Acme", cQueryAllTickets, 2, "HTTP 500"),
                                 Page("Beta", cQueryAllTickets, 1, "not JSON"),
                                 Page("Acme", cQueryEnglishSearch, 1, "HTTP 500"),
                                 Page("Gamma", cQueryFrenchSearch, 1, "HTTP 500")};
    const tyCommandStatus lIncomplete = GenerateMailStatus(lFigures, lTickets, {});
    EXPECT_TRUE(lIncomplete.Failure);
    EXPECT_TRUE(lIncomplete.Text.ends_with(
        " \u2014 incomplete: the tickets of Acme, Beta and Gamma could not all be read"))
        << lIncomplete.Text;
    const tyCommandStatus lNoOperators = GenerateMailStatus(
        lFigures, {},
        {{"reference lists", "", 0, 0, TFailureKind::fkTransport, "connection reset"}});
    EXPECT_TRUE(lNoOperators.Failure);
    EXPECT_NE(lNoOperators.Text.find("the operators could not be loaded (connection reset)"),
              std::string::npos);

    EXPECT_EQ(SendMailStatus(true, "", "supervisor@desk.example", 2),
              (tyCommandStatus{"Report sent to supervisor@desk.example and 2 in copy", false}));
    EXPECT_EQ(SendMailStatus(true, "", "a@x.example, b@x.example", 0),
              (tyCommandStatus{"Report sent to a@x.example, b@x.example", false}));
    EXPECT_EQ(SendMailStatus(true, "", "", 3),
              (tyCommandStatus{"Report sent to 3 in copy", false}));
    EXPECT_EQ(SendMailStatus(true, "535 authentication failed", "a@x.example", 1),
              (tyCommandStatus{"Report not sent: 535 authentication failed", true}));
    EXPECT_TRUE(SendMailStatus(false, "", "a@x.example", 1).Failure);
}

TEST(CommandStatus, ReferenceLists)
{
    EXPECT_EQ(
        ReferenceListsStatus(
            "the statuses and priorities", false,
            {{"reference lists", "", 0, 0, TFailureKind::fkTransport, "connection refused"}}, {}),
        (tyCommandStatus{"Could not load the statuses and priorities: connection refused", true}));
    EXPECT_EQ(ReferenceListsStatus("the organizations and teams", false, {}, {}),
              (tyCommandStatus{"Could not load the organizations and teams. Details in the trace.",
                               true}));
    EXPECT_EQ(ReferenceListsStatus("the organizations and teams", true, {}, "2 organizations"),
              (tyCommandStatus{"2 organizations", false}));
}
