// The organizations and teams selection: organizations without ticketing
// never offered, the team list rebuilt from the organization marks with the
// team marks reset to the initial selection, whole records on OK, nothing
// on Cancel.
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/chooseorgadialog.h"
#include "dialogtestutil.h"
#include "followup/selection.h"

namespace {

// The password flag is derived from the id: id 2 gives true, id 1 gives false. The OK test reads
// it back to tell a full record from one that carries only id and name.
tyRestOrganization Orga(int pId, const char* pName, bool pTicketing)
{
    tyRestOrganization lOrga;
    lOrga.id = pId;
    lOrga.name = pName;
    lOrga.ticketingModuleEnabled = pTicketing;
    lOrga.passwordModuleEnabled = pId % 2 == 0; // something beyond id and name to copy
    return lOrga;
}

// Remarks, members and organizations get values that follow from the arguments: team 10 "Network"
// gets the remarks "remarks of Network" and one member 110 "member of Network". The stored
// selection lacks these fields, so finding them after OK proves they were taken from the full team
// list.
tyRestTeam Team(int pId, const char* pName, std::vector<int> pOrgaIds)
{
    tyRestTeam lTeam;
    lTeam.id = pId;
    lTeam.name = pName;
    lTeam.remarks = std::string("remarks of ") + pName;
    lTeam.members = {{100 + pId, std::string("member of ") + pName}};
    // The organization ids keep the order of the argument; the OK test relies on it when it reads
    // the second entry.
    for (int lOrgaId : pOrgaIds)
        lTeam.organizations.push_back({lOrgaId, "orga " + std::to_string(lOrgaId)});
    return lTeam;
}

// Keeps the order of the records, so a comparison with the result checks order as well as content.
std::vector<int> Ids(const auto& pRecords)
{
    std::vector<int> lIds;
    for (const auto& lRecord : pRecords)
        lIds.push_back(lRecord.id);
    return lIds;
}

// Returns the texts of the ticked rows in row order. Two rows with the same name look alike here,
// so a test that must tell the two "Alpha" rows apart reads the check state by row.
QStringList Checked(const QListWidget* pList)
{
    QStringList lChecked;
    for (int i = 0; i < pList->count(); ++i)
        if (pList->item(i)->checkState() == Qt::Checked)
            lChecked << pList->item(i)->text();
    return lChecked;
}

// A user's tick or untick of row pRow (space bar on the current item).
void ToggleRow(QListWidget* pList, int pRow)
{
    // The space key acts on the current item, so the row must be made current first.
    pList->setCurrentRow(pRow);
    QTest::keyClick(pList, Qt::Key_Space);
}

class ChooseOrgaDialog : public ::testing::Test {
protected:
    // Runs before each test and is also called by hand inside the case loops, so it assigns whole
    // lists instead of appending to them.
    void SetUp() override
    {
        // Names are ambiguous on purpose: 1 and 5 are both "Alpha" with ticketing, 2 and 6 are
        // both "Bravo" but 6 has ticketing off. Matching by id and matching by name therefore give
        // different results.
        FOrganizations = {Orga(1, "Alpha", true), Orga(2, "Bravo", true), Orga(3, "Closed", false),
                          Orga(4, "Delta", true), Orga(5, "Alpha", true), Orga(6, "Bravo", false)};
        // Network belongs to two organizations and must still be listed once. Orphan belongs to
        // none, and "Closed team" only to organization 3, which is not offered, so neither can
        // appear in the team list.
        FTeams = {Team(10, "Network", {1, 2}), Team(11, "Desk", {2}), Team(12, "Unix", {4}),
                  Team(13, "Orphan", {}), Team(14, "Closed team", {3})};
        // Needs the teams filled in above, and must come before Run, which hands the result to the
        // dialog.
        UpdateListOrganizationsTeams(FTeams, FOrganizationsTeams);
        // Organization 3 is stored as selected although its ticketing is off: OK must drop it,
        // Cancel must leave it.
        FSelectedOrganizations = {Orga(1, "Alpha", true), Orga(3, "Closed", false)};
        tyRestTeam lStoredNetwork; // the stored selection holds id and name only
        lStoredNetwork.id = 10;
        lStoredNetwork.name = "Network";
        tyRestTeam lStoredClosed;
        lStoredClosed.id = 14;
        lStoredClosed.name = "Closed team";
        FSelectedTeams = {lStoredNetwork, lStoredClosed};
    }

    // Returns what ChooseOrga returns. An action that presses neither OK nor Cancel gets false,
    // because the helper then rejects the dialog.
    bool Run(std::function<void(TfmChooseOrga*)> pAction)
    {
        // Queued before the call below, because ChooseOrga does not return until the dialog is
        // closed; queued afterwards, the action would come too late.
        WhenModal<TfmChooseOrga>(std::move(pAction));
        return ChooseOrga(FOrganizations, FSelectedOrganizations, FTeams, FSelectedTeams,
                          FOrganizationsTeams);
    }

    tyRestOrganizations FOrganizations;
    tyRestTeams FTeams;
    tyRestOrganizationsTeamss FOrganizationsTeams;
    // Both selections go in as the initial marks and are read again after Run as the result.
    tyRestOrganizations FSelectedOrganizations;
    tyRestTeams FSelectedTeams;
};

TEST_F(ChooseOrgaDialog, OffersOnlyTicketingOrganizationsWithTheStoredMarks)
{
    Run([](TfmChooseOrga* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Organizations & Teams selection"));
        EXPECT_EQ(d->size(), QSize(563, 309));
        EXPECT_EQ(d->PageControl->currentWidget(), d->tshOrganizations);
        // The source order is kept with 3 and 6 left out, so the rows stand for ids 1, 2, 4 and 5.
        // The row numbers in the other tests count on this.
        EXPECT_EQ(Items(d->clbOrga), QStringList({"Alpha", "Bravo", "Delta", "Alpha"}));
        // Marks follow the stored ids, not the names.
        EXPECT_EQ(d->clbOrga->item(0)->checkState(), Qt::Checked);
        // Row 3 is organization 5, which shares its name with the stored organization 1 but is not
        // stored itself.
        EXPECT_EQ(d->clbOrga->item(3)->checkState(), Qt::Unchecked);
        // Only organization 1 is ticked, so Desk (organization 2) and Unix (organization 4) are
        // not listed yet.
        EXPECT_EQ(Items(d->clbTeams), QStringList({"Network"}));
        EXPECT_EQ(Checked(d->clbTeams), QStringList({"Network"}));
        // Rows of 17 pixels on both pages.
        for (QWidget* lPage : {static_cast<QWidget*>(d->tshOrganizations), d->tshTeams}) {
            // A list on a page that is not current is not visible and is skipped below, so each
            // page is brought forward in turn.
            d->PageControl->setCurrentWidget(lPage);
            for (QListWidget* lList : {d->clbOrga, d->clbTeams}) {
                if (!lList->isVisible())
                    continue;
                // Forces the layout now, so that the row rectangles read next are up to date.
                lList->doItemsLayout();
                for (int i = 0; i < lList->count(); ++i)
                    EXPECT_EQ(lList->visualItemRect(lList->item(i)).height(), 17)
                        << lList->objectName().toStdString() << " row " << i;
            }
        }
    });
}

TEST_F(ChooseOrgaDialog, OrganizationChangesRebuildTeamsAndResetTheirMarks)
{
    Run([](TfmChooseOrga* d) {
        ToggleRow(d->clbOrga, 1); // tick Bravo
        // Organization 2 brings in Desk. Network now belongs to two ticked organizations and still
        // appears once.
        EXPECT_EQ(Items(d->clbTeams), QStringList({"Network", "Desk"}));
        EXPECT_EQ(Checked(d->clbTeams), QStringList({"Network"}));

        // Marks set by hand on the teams page ...
        ToggleRow(d->clbTeams, 0);
        ToggleRow(d->clbTeams, 1);
        // Row 0 lost its tick and row 1 gained one, the reverse of the initial selection, so a
        // reset cannot go unnoticed.
        EXPECT_EQ(Checked(d->clbTeams), QStringList({"Desk"}));
        // ... give way to the initial selection at the next organization change.
        ToggleRow(d->clbOrga, 2); // tick Delta
        EXPECT_EQ(Items(d->clbTeams), QStringList({"Network", "Desk", "Unix"}));
        EXPECT_EQ(Checked(d->clbTeams), QStringList({"Network"}));

        ToggleRow(d->clbOrga, 0); // untick the first Alpha: Network still serves Bravo
        EXPECT_EQ(Items(d->clbTeams), QStringList({"Network", "Desk", "Unix"}));
        ToggleRow(d->clbOrga, 1); // untick Bravo
        // Only Delta is still ticked, and only Unix belongs to it.
        EXPECT_EQ(Items(d->clbTeams), QStringList({"Unix"}));
        // Network is the initial mark but is no longer listed, so there is nothing to tick.
        EXPECT_TRUE(Checked(d->clbTeams).isEmpty());
    });
}

TEST_F(ChooseOrgaDialog, OrganizationButtonsActByTagAndRebuildTeams)
{
    struct tyCase {
        const char* Button;
        // 1 ticks all rows, -1 clears them, 0 inverts them. Inverting the stored marks unticks the
        // first Alpha and ticks the other three; Network stays listed through Bravo.
        int Tag;
        QStringList Orgas; // ticked after the click
        QStringList Teams; // listed after the click
    };
    // Starting from the stored marks: only the first Alpha ticked.
    const tyCase lCases[] = {
        {"bbtDbAll", 1, {"Alpha", "Bravo", "Delta", "Alpha"}, {"Network", "Desk", "Unix"}},
        {"bbtDbNone", -1, {}, {}},
        {"bbtDbInvert", 0, {"Bravo", "Delta", "Alpha"}, {"Network", "Desk", "Unix"}},
    };
    for (const auto& lCase : lCases) {
        // Puts the stored marks back, so no case depends on the one before it.
        SetUp();
        Run([&lCase](TfmChooseOrga* d) {
            auto* lButton = Find<QPushButton>(d, lCase.Button);
            EXPECT_EQ(lButton->property("Tag").toInt(), lCase.Tag) << lCase.Button;
            // Hand-made team marks are replaced by the initial selection.
            ToggleRow(d->clbTeams, 0);
            QTest::mouseClick(lButton, Qt::LeftButton);
            EXPECT_EQ(Checked(d->clbOrga), lCase.Orgas) << lCase.Button;
            EXPECT_EQ(Items(d->clbTeams), lCase.Teams) << lCase.Button;
            // Of the stored teams only Network can ever be listed, so it must be ticked whenever
            // it is there, even though it was unticked by hand before the click.
            EXPECT_EQ(Checked(d->clbTeams),
                      lCase.Teams.contains("Network") ? QStringList({"Network"}) : QStringList())
                << lCase.Button;
        });
    }
}

TEST_F(ChooseOrgaDialog, TeamButtonsChangeMarksOnly)
{
    struct tyCase {
        const char* Button;
        int Tag;
        QStringList Teams; // ticked after the click
    };
    // All three teams are listed and only Network is ticked at first, so inverting leaves Desk and
    // Unix.
    const tyCase lCases[] = {{"BitBtn3", 1, {"Network", "Desk", "Unix"}},
                             {"BitBtn1", -1, {}},
                             {"BitBtn2", 0, {"Desk", "Unix"}}};
    for (const auto& lCase : lCases) {
        SetUp();
        Run([&lCase](TfmChooseOrga* d) {
            // Ticks all organizations first, so that all three teams are listed and the marks are
            // back at the initial selection.
            QTest::mouseClick(d->bbtDbAll, Qt::LeftButton);
            d->PageControl->setCurrentWidget(d->tshTeams);
            auto* lButton = Find<QPushButton>(d, lCase.Button);
            EXPECT_EQ(lButton->property("Tag").toInt(), lCase.Tag) << lCase.Button;
            QTest::mouseClick(lButton, Qt::LeftButton);
            EXPECT_EQ(Items(d->clbTeams), QStringList({"Network", "Desk", "Unix"})) << lCase.Button;
            EXPECT_EQ(Checked(d->clbTeams), lCase.Teams) << lCase.Button;
            // All four organizations ticked above must still be ticked: the team buttons do not
            // reach the other list.
            EXPECT_EQ(Checked(d->clbOrga).size(), 4) << lCase.Button;
        });
    }
}

TEST_F(ChooseOrgaDialog, OkCopiesWholeRecordsOfTheMarkedItems)
{
    const bool lOk = Run([](TfmChooseOrga* d) {
        ToggleRow(d->clbOrga, 1);  // Bravo
        // Desk is in row 1 only because ticking Bravo on the line before rebuilt the team list.
        ToggleRow(d->clbTeams, 1); // Desk
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(lOk);
    // Both "Alpha" records follow the one ticked item; the disabled "Bravo"
    // and the no longer offered "Closed" stay out.
    EXPECT_EQ(Ids(FSelectedOrganizations), (std::vector<int>{1, 5, 2}));
    // Index 2 is organization 2, whose even id set this flag.
    EXPECT_EQ(FSelectedOrganizations[2].passwordModuleEnabled, true);
    EXPECT_EQ(FSelectedOrganizations[2].ticketingModuleEnabled, true);
    // An assertion that stops the test, since the lines below index into the result.
    ASSERT_EQ(Ids(FSelectedTeams), (std::vector<int>{10, 11}));
    EXPECT_EQ(FSelectedTeams[0].remarks, "remarks of Network");
    ASSERT_EQ(FSelectedTeams[0].members.size(), 1u);
    EXPECT_EQ(FSelectedTeams[0].members[0].name, "member of Network");
    ASSERT_EQ(FSelectedTeams[0].organizations.size(), 2u);
    EXPECT_EQ(FSelectedTeams[0].organizations[1].id, 2);
}

TEST_F(ChooseOrgaDialog, OkWithNothingMarkedGivesEmptySelections)
{
    const bool lOk = Run([](TfmChooseOrga* d) {
        QTest::mouseClick(d->bbtDbNone, Qt::LeftButton);
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    EXPECT_TRUE(lOk);
    // OK with no marks is a valid answer: the call returns true and the stored selections are
    // emptied, unlike Cancel, which returns false and keeps them.
    EXPECT_TRUE(FSelectedOrganizations.empty());
    EXPECT_TRUE(FSelectedTeams.empty());
}

TEST_F(ChooseOrgaDialog, CancelCopiesNothing)
{
    const bool lOk = Run([](TfmChooseOrga* d) {
        QTest::mouseClick(d->bbtDbAll, Qt::LeftButton);
        // Everything is ticked before Cancel, so any copying would change the ids checked below.
        QTest::mouseClick(d->BitBtn3, Qt::LeftButton);
        QTest::mouseClick(d->bbtCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(lOk);
    EXPECT_EQ(Ids(FSelectedOrganizations), (std::vector<int>{1, 3}));
    EXPECT_EQ(Ids(FSelectedTeams), (std::vector<int>{10, 14}));
    // The stored record had no members; finding some would mean it had been swapped for the full
    // one.
    EXPECT_TRUE(FSelectedTeams[0].members.empty());
}

} // namespace
