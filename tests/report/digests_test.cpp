// Whom each digest goes to and what it lists, on a hand-made service: the
// team members of unassigned tickets, the users of the other listed ones,
// one digest per address, most delayed first, the limit.
#include <gtest/gtest.h>

#include "report/digests.h"

namespace {

tyRestOperator Operator(std::int32_t pId, const char* pAddress, const char* pStatus = "ACTIVE")
{
    tyRestOperator lOperator;
    lOperator.id = pId;
    lOperator.status = pStatus;
    lOperator.notificationEmail = pAddress;
    return lOperator;
}

// pUser 0: unassigned. pCreated and pUpdated: days of March 2026.
tyRestTicket Ticket(std::int32_t pId, std::int32_t pTeam, std::int32_t pUser, int pCreated,
                    int pUpdated)
{
    tyRestTicket lTicket;
    lTicket.id = pId;
    lTicket.assignedTeam.id = pTeam;
    lTicket.assignedUser.id = pUser;
    const auto lDay = [](int pDay) {
        return "2026-03-" + std::string(pDay < 10 ? "0" : "") + std::to_string(pDay) +
               "T09:00:00.000+01:00";
    };
    lTicket.creationDate = lDay(pCreated);
    lTicket.lastUpdate = lDay(pUpdated);
    return lTicket;
}

struct tyWant {
    std::string Address;
    std::vector<std::int32_t> Unassigned, WithoutUpdate, Gt10Exch; // ticket ids, in order
    std::size_t NbTickets;
};

std::vector<std::int32_t> Ids(const std::vector<std::size_t>& pIndexes,
                              const tyRestTickets& pTickets)
{
    std::vector<std::int32_t> lIds;
    for (const std::size_t lIndex : pIndexes)
        lIds.push_back(pTickets[lIndex].id);
    return lIds;
}

class DigestListsTest : public ::testing::Test {
protected:
    // a, b: team 10. B (upper case) and b are one person with two accounts;
    // c is not active; d's address is a list; e has an address and no ticket.
    const tyRestOperators FOperators = {
        Operator(1, "a@x.org"),
        Operator(2, "B@x.org"),
        Operator(5, "b@x.org"),
        Operator(3, "c@x.org", "INACTIVE"),
        Operator(4, "d@x.org, eve@y.org"),
        Operator(6, "e@x.org"),
        Operator(7, ""),
    };
    const tyRestTeamsOperators FPairs = {{10, 1}, {10, 2}, {30, 6}, {10, 7}};
    const tyRestTickets FTickets = {
        Ticket(100, 10, 0, 5, 5), // unassigned, team 10
        Ticket(101, 10, 0, 2, 2), // unassigned, team 10, older
        Ticket(102, 20, 0, 1, 1), // unassigned, a team nobody is in
        Ticket(103, 10, 1, 1, 9), // not updated, a
        Ticket(104, 10, 1, 1, 3), // not updated, a, the oldest update
        Ticket(105, 10, 1, 1, 9), // not updated, a, as old as 103, after it
        Ticket(106, 10, 2, 8, 4), // not updated and > 10 exchanges, B
        Ticket(107, 10, 5, 6, 4), // > 10 exchanges, b's other account, older than 106
        Ticket(108, 10, 3, 1, 1), // not updated, the inactive one
        Ticket(109, 10, 4, 1, 1), // not updated, the address that is a list
        Ticket(110, 10, 6, 1, 1), // not listed at all, e's
    };
    // Indexes into FTickets, in list order.
    const tyClassification FLists = {{0, 1, 2}, {3, 4, 5, 6, 8, 9}, {6, 7}};
};

TEST_F(DigestListsTest, EachPersonTheirTicketsMostDelayedFirst)
{
    const tyDigestLists lDigests = DigestLists(FTickets, FLists, FOperators, FPairs, 50);
    const std::vector<tyWant> cWant = {
        {"a@x.org", {101, 100}, {104, 103, 105}, {}, 5},
        {"b@x.org", {101, 100}, {106}, {107, 106}, 4},
    };
    EXPECT_FALSE(lDigests.OverLimit);
    EXPECT_EQ(lDigests.Found, 2u);
    EXPECT_EQ(lDigests.LeftOut, TStringList{"d@x.org, eve@y.org"});
    ASSERT_EQ(lDigests.Receivers.size(), cWant.size());
    for (std::size_t i = 0; i < cWant.size(); ++i) {
        const tyDigestList& lGot = lDigests.Receivers[i];
        SCOPED_TRACE(cWant[i].Address);
        EXPECT_EQ(lGot.Address, cWant[i].Address);
        EXPECT_EQ(Ids(lGot.Lists.Unassigned, FTickets), cWant[i].Unassigned);
        EXPECT_EQ(Ids(lGot.Lists.WithoutUpdate, FTickets), cWant[i].WithoutUpdate);
        EXPECT_EQ(Ids(lGot.Lists.Gt10Exch, FTickets), cWant[i].Gt10Exch);
        EXPECT_EQ(lGot.NbTickets, cWant[i].NbTickets);
    }
}

// The limit counts the persons with tickets: at it all are listed, above it
// none (nothing built), and the left-out addresses are told either way.
TEST_F(DigestListsTest, TheLimitListsAllOrNone)
{
    for (const std::size_t lMax : {std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(lMax);
        const tyDigestLists lDigests = DigestLists(FTickets, FLists, FOperators, FPairs, lMax);
        EXPECT_EQ(lDigests.Found, 2u);
        EXPECT_EQ(lDigests.OverLimit, lMax < 2);
        EXPECT_EQ(lDigests.Receivers.size(), lMax < 2 ? 0u : 2u);
        EXPECT_EQ(lDigests.LeftOut, TStringList{"d@x.org, eve@y.org"});
    }
    // Nothing listed: nobody to write to.
    const tyDigestLists lNone = DigestLists(FTickets, {}, FOperators, FPairs, 0);
    EXPECT_EQ(lNone.Found, 0u);
    EXPECT_FALSE(lNone.OverLimit);
    EXPECT_TRUE(lNone.Receivers.empty());
}

TEST(DigestSubject, CountsTheTickets)
{
    EXPECT_EQ(DigestSubject(1), "Varnel ITSM tickets follow-up: your 1 ticket");
    EXPECT_EQ(DigestSubject(12), "Varnel ITSM tickets follow-up: your 12 tickets");
}

} // namespace
