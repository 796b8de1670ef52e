// The receivers' rules themselves are shown through whole reports
// (reportgeneration_test.cpp); here, what one round leaves to the next.
#include <gtest/gtest.h>

#include "report/foundreceivers.h"

namespace {

tyRestOperator Active(std::int32_t pId, const char* pAddress)
{
    tyRestOperator lOperator;
    lOperator.id = pId;
    lOperator.status = "ACTIVE";
    lOperator.notificationEmail = pAddress;
    return lOperator;
}

TEST(FoundReceivers, EachRoundStartsWithNoneFound)
{
    const tyRestOperators lOperators = {Active(1, "a@x.org"), Active(2, "B@x.org")};
    const tyRestTeamsOperators lPairs = {{10, 1}, {10, 2}};
    const tyRestTeams lFollowed = {{10, {}, "Desk", {}, {}}};
    TFoundReceivers lReceivers(lOperators, lPairs);

    lReceivers.AddPrimaryOperator(1);
    lReceivers.AddPrimaryOperator(1);
    const tyFoundReceivers lFirst = lReceivers.Complete(lFollowed);
    EXPECT_EQ(lFirst.SlRecipientTo, TStringList{"a@x.org"});
    EXPECT_EQ(lFirst.SlRecipientCc, TStringList{"b@x.org"});
    ASSERT_EQ(lFirst.RecipientTo.size(), 1u);
    EXPECT_EQ(lFirst.RecipientTo[0].notificationEmail, "a@x.org"); // the whole record

    // Nothing of the first round is primary any more: both members are copied.
    const tyFoundReceivers lSecond = lReceivers.Complete(lFollowed);
    EXPECT_TRUE(lSecond.SlRecipientTo.empty());
    EXPECT_TRUE(lSecond.RecipientTo.empty());
    EXPECT_EQ(lSecond.SlRecipientCc, (TStringList{"a@x.org", "b@x.org"}));

    // After Clear, a team met before expands again.
    lReceivers.AddPrimaryTeam(10);
    lReceivers.Clear();
    lReceivers.AddPrimaryOperator(2);
    lReceivers.AddPrimaryTeam(10);
    const tyFoundReceivers lThird = lReceivers.Complete({});
    EXPECT_EQ(lThird.SlRecipientTo, (TStringList{"a@x.org", "b@x.org"}));
    ASSERT_EQ(lThird.RecipientTo.size(), 2u);
    EXPECT_EQ(lThird.RecipientTo[0].id, 2); // in the order they were found
    EXPECT_TRUE(lThird.SlRecipientCc.empty());
}

} // namespace
