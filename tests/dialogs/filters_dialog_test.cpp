// The filters dialog: button states after clicks and key releases, the six
// list actions, the threshold fields with their up-downs and fall-backs,
// and OK / Cancel.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/filtersdialog.h"
#include "dialogs/spinedit.h"
#include "dialogtestutil.h"

namespace {

using TStrings = std::vector<std::string>;

// The expected states are written as bare lists of five values, so the order of the fields gives
// them their meaning: replace, add, remove, up, down.
struct tyButtons {
    bool Replace, Add, Remove, Up, Down;
};

// Turns the states into text so that a failed comparison names the button that differs, for
// example "replace=0 add=1 remove=0 up=0 down=0".
std::string Describe(const tyButtons& p)
{
    return "replace=" + std::to_string(p.Replace) + " add=" + std::to_string(p.Add) +
           " remove=" + std::to_string(p.Remove) + " up=" + std::to_string(p.Up) +
           " down=" + std::to_string(p.Down);
}

// The values must be listed in the field order of tyButtons; two swapped lines would still compile
// and compare the wrong buttons.
tyButtons States(const TfrmFilters* pDialog)
{
    return {pDialog->bbtRemplacer->isEnabled(), pDialog->bbtAjouter->isEnabled(),
            pDialog->bbtSupprimer->isEnabled(), pDialog->bbtMonter->isEnabled(),
            pDialog->bbtDescendre->isEnabled()};
}

void ExpectStates(const TfrmFilters* pDialog, const tyButtons& pExpected, const std::string& pWhere)
{
    EXPECT_EQ(Describe(States(pDialog)), Describe(pExpected)) << pWhere;
}

// Types into the edit as a user would: one key press and release per character.
void TypeInEdit(TfrmFilters* pDialog, const QString& pText)
{
    // Goes through key events because the button states follow key releases; setting the text
    // directly would send none. Selecting all first lets a single Backspace empty the edit
    // whatever it held.
    pDialog->Edit->selectAll();
    QTest::keyClick(pDialog->Edit, Qt::Key_Backspace);
    QTest::keyClicks(pDialog->Edit, pText);
}

// Runs pAction inside an EditFilters dialog opened on pList; returns the result.
bool RunFilters(int& pMinutes, int& pDays, TStrings& pList,
                std::function<void(TfrmFilters*)> pAction)
{
    // Has to be queued before EditFilters, which returns only when the dialog has closed. An
    // action that does not accept the dialog ends with it rejected, and the result is false.
    WhenModal<TfrmFilters>(std::move(pAction));
    return EditFilters(pMinutes, pDays, pList);
}

TEST(FiltersDialog, OpensOnDelayPageWithTheValuesAndNoSelection)
{
    int lMinutes = 20, lDays = 7;
    TStrings lList{"Planned (without SLA)", "Waiting"};
    RunFilters(lMinutes, lDays, lList, [](TfrmFilters* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Filters"));
        EXPECT_EQ(d->size(), QSize(413, 329));
        EXPECT_EQ(d->PageControl1->currentWidget(), d->TabSheet1);
        EXPECT_EQ(d->ledtNbMinutes->text(), QStringLiteral("20"));
        EXPECT_EQ(d->ledtNbDays->text(), QStringLiteral("7"));
        EXPECT_EQ(d->udMinutes->value(), 20);
        EXPECT_EQ(d->udDays->value(), 7);
        EXPECT_EQ(Items(d->ListBox), QStringList({QStringLiteral("Planned (without SLA)"),
                                                  QStringLiteral("Waiting")}));
        EXPECT_TRUE(d->Edit->text().isEmpty());
        // This is the state before any click or key. Add is enabled here although the edit is
        // empty; once text has been typed and erased again it is disabled, as the empty list test
        // shows.
        ExpectStates(d, {false, true, false, false, false}, "on opening");
        // Each threshold's explanation on one line, wholly shown.
        for (const char* lName : {"ledtNbMinutesLabel", "ledtNbDaysLabel"}) {
            auto* lLabel = Find<QLabel>(d, lName);
            // Stops only this action, not the whole test; the helper then closes the dialog as
            // usual.
            ASSERT_NE(lLabel, nullptr);
            // The text must fit the width of the label, or its end would be cut off.
            EXPECT_LE(lLabel->fontMetrics().horizontalAdvance(lLabel->text()), lLabel->width())
                << lName;
            // A height under two line spacings leaves no room for a wrapped second line.
            EXPECT_LT(lLabel->height(), 2 * lLabel->fontMetrics().lineSpacing()) << lName;
        }
        // The three text buttons all carry a glyph.
        for (QPushButton* lButton : {d->bbtRemplacer, d->bbtAjouter, d->bbtSupprimer})
            EXPECT_FALSE(lButton->icon().isNull()) << lButton->text().toStdString();
    });
}

// The steps run in order in one dialog, and each starts from the state the previous one left.
// Moving, adding or removing a step changes what the later ones see, such as the selected row.
TEST(FiltersDialog, ButtonStatesFollowClicksAndKeyReleases)
{
    // Each step acts on the dialog, then the five buttons must stand so.
    struct tyStep {
        const char* What;
        std::function<void(TfrmFilters*)> Act;
        // Replace needs a selection and a text that differs from the selected one; Add needs a
        // text that no item has. Letter case and outer blanks do not count: with Alpha selected,
        // "bravo" allows Replace but not Add, and " Alpha " allows neither. Remove needs a
        // selection, Up one that is not the first, Down one that is not the last.
        tyButtons Expected;
        const char* EditText; // nullptr: not checked
    };
    // Nothing is selected when the dialog opens.
    const std::vector<tyStep> lSteps = {
        {"no selection, new name with blanks",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral("  Echo  ")); },
         {false, true, false, false, false},
         nullptr},
        {"no selection, existing name in other case",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral("CHARLIE")); },
         {false, false, false, false, false},
         nullptr},
        {"no selection, only blanks",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral("   ")); },
         {false, false, false, false, false},
         nullptr},
        {"click first",
         [](TfrmFilters* d) { ClickRow(d->ListBox, 0); },
         {false, false, true, false, true},
         "Alpha"},
        {"type other text",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral("Delta")); },
         {true, true, true, false, true},
         "Delta"},
        {"type another item in other case",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral("bravo")); },
         {true, false, true, false, true},
         nullptr},
        {"type the selected text back",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral("Alpha")); },
         {false, false, true, false, true},
         nullptr},
        {"blanks around the selected text differ from it",
         [](TfrmFilters* d) { TypeInEdit(d, QStringLiteral(" Alpha ")); },
         {false, false, true, false, true},
         nullptr},
        {"click middle",
         [](TfrmFilters* d) { ClickRow(d->ListBox, 1); },
         {false, false, true, true, true},
         "Bravo"},
        {"key down in the list selects the last",
         [](TfrmFilters* d) { QTest::keyClick(d->ListBox, Qt::Key_Down); },
         {false, false, true, true, false},
         "Charlie"},
    };
    int lMinutes = 15, lDays = 14;
    // The steps count on these rows: a click on row 1 gives Bravo, and the Down key then gives
    // Charlie, the last one, where moving down is no longer possible.
    TStrings lList{"Alpha", "Bravo", "Charlie"};
    RunFilters(lMinutes, lDays, lList, [&lSteps](TfrmFilters* d) {
        // The list and the edit are on this page, so it is brought forward before they are clicked
        // and typed in.
        d->PageControl1->setCurrentWidget(d->tshStatus);
        for (const auto& lStep : lSteps) {
            lStep.Act(d);
            ExpectStates(d, lStep.Expected, lStep.What);
            if (lStep.EditText) {
                EXPECT_EQ(d->Edit->text(), QString::fromUtf8(lStep.EditText)) << lStep.What;
            }
        }
    });
}

TEST(FiltersDialog, EmptyListOffersAddOnlyForSomeText)
{
    int lMinutes = 15, lDays = 14;
    TStrings lList;
    RunFilters(lMinutes, lDays, lList, [](TfrmFilters* d) {
        d->PageControl1->setCurrentWidget(d->tshStatus);
        // With no item to clash with, any text that is not blank can be added.
        TypeInEdit(d, QStringLiteral("x"));
        ExpectStates(d, {false, true, false, false, false}, "text typed");
        // One Backspace removes the single character typed; the release of the key brings the
        // buttons up to date.
        QTest::keyClick(d->Edit, Qt::Key_Backspace);
        ExpectStates(d, {false, false, false, false, false}, "text erased");
    });
}

TEST(FiltersDialog, TheSixActions)
{
    struct tyCase {
        const char* What;
        TStrings Start;
        // Row to click before typing and pressing the button.
        int Select; // -1: none
        // nullptr leaves the edit as the click, or the opening, left it.
        const char* Typed;
        const char* Button;
        QStringList Result;
        // Row selected after the action, -1 for none. Removing row 2 selects row 1, while removing
        // row 0 selects nothing; moving up or down takes the selection along with the item.
        int Selected;
        tyButtons After;
    };
    // The added name keeps its outer blanks, although comparisons ignore them. In the sort case,
    // plain character order would give A, C, a2, b; ignoring letter case gives A, a2, b, C.
    const tyCase lCases[] = {
        {"replace keeps the selection",
         {"a", "b", "c"},
         1,
         "X",
         "bbtRemplacer",
         {"a", "X", "c"},
         1,
         {false, false, true, true, true}},
        {"add appends as typed and selects it",
         {"a", "b"},
         -1,
         " d ",
         "bbtAjouter",
         {"a", "b", " d "},
         2,
         {false, false, true, true, false}},
        {"remove the first leaves no selection",
         {"a", "b", "c"},
         0,
         nullptr,
         "bbtSupprimer",
         {"b", "c"},
         -1,
         {false, false, false, false, false}},
        {"remove selects the previous",
         {"a", "b", "c"},
         2,
         nullptr,
         "bbtSupprimer",
         {"a", "b"},
         1,
         {false, false, true, true, false}},
        {"up follows the item",
         {"a", "b", "c"},
         2,
         nullptr,
         "bbtMonter",
         {"a", "c", "b"},
         1,
         {false, false, true, true, true}},
        {"down follows the item",
         {"a", "b", "c"},
         0,
         nullptr,
         "bbtDescendre",
         {"b", "a", "c"},
         1,
         {false, false, true, true, true}},
        {"sort ignores letter case",
         {"b", "C", "A", "a2"},
         -1,
         nullptr,
         "bbtTri",
         {"A", "a2", "b", "C"},
         -1,
         {false, false, false, false, false}},
    };
    for (const auto& lCase : lCases) {
        int lMinutes = 15, lDays = 14;
        TStrings lList = lCase.Start;
        RunFilters(lMinutes, lDays, lList, [&lCase](TfrmFilters* d) {
            d->PageControl1->setCurrentWidget(d->tshStatus);
            if (lCase.Select >= 0)
                ClickRow(d->ListBox, lCase.Select);
            // Typing comes after the click because a click on a row writes that row's text into
            // the edit and would overwrite what was typed.
            if (lCase.Typed)
                TypeInEdit(d, QString::fromUtf8(lCase.Typed));
            auto* lButton = Find<QPushButton>(d, lCase.Button);
            // A disabled button ignores the click, so the case stops here instead of failing later
            // with a less clear message.
            ASSERT_TRUE(lButton->isEnabled()) << lCase.What;
            QTest::mouseClick(lButton, Qt::LeftButton);
            EXPECT_EQ(Items(d->ListBox), lCase.Result) << lCase.What;
            // A list can have a current item that is not selected, so the current row counts only
            // when its item is selected too.
            const int lSelected =
                d->ListBox->currentItem() && d->ListBox->currentItem()->isSelected()
                    ? d->ListBox->currentRow()
                    : -1;
            EXPECT_EQ(lSelected, lCase.Selected) << lCase.What;
            // The edit shows the text of the selected item, and is empty when nothing is selected.
            EXPECT_EQ(d->Edit->text(), lSelected >= 0 ? lCase.Result.at(lSelected) : QString())
                << lCase.What;
            ExpectStates(d, lCase.After, lCase.What);
            // Without this the helper would reject the dialog and the changed list would not reach
            // the caller.
            d->accept();
        });
        TStrings lExpected;
        for (const QString& lItem : lCase.Result)
            lExpected.push_back(lItem.toStdString());
        // Compares the list handed back to the caller, not just what the dialog showed.
        EXPECT_EQ(lList, lExpected) << lCase.What;
    }
}

TEST(FiltersDialog, FirstCannotMoveUpNorLastDown)
{
    int lMinutes = 15, lDays = 14;
    TStrings lList{"a", "b"};
    RunFilters(lMinutes, lDays, lList, [](TfrmFilters* d) {
        ClickRow(d->ListBox, 0);
        EXPECT_FALSE(d->bbtMonter->isEnabled());
        // The click on the disabled button must do nothing; the final check on the order would
        // show a move.
        QTest::mouseClick(d->bbtMonter, Qt::LeftButton);
        ClickRow(d->ListBox, 1);
        EXPECT_FALSE(d->bbtDescendre->isEnabled());
        QTest::mouseClick(d->bbtDescendre, Qt::LeftButton);
        EXPECT_EQ(Items(d->ListBox), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    });
}

TEST(FiltersDialog, ThresholdFieldsOnOk)
{
    struct tyCase {
        const char* What;
        const char* Minutes; // typed into the emptied field
        const char* Days;
        // The sign gives the direction and the size gives the number of steps: 2 after typing 7
        // goes to 8 and then 9.
        int StepMinutes; // up-down clicks after typing (+ up, - down)
        int ExpectedMinutes;
        int ExpectedDays;
    };
    // The limits of 1 and 1000 minutes bind the up-down only: a typed 0 is returned as 0.
    // 99999999999 does not fit in an int, so it is treated like an empty field and gives 15.
    const tyCase lCases[] = {
        {"typed digits", "42", "3", 0, 42, 3},
        {"empty fields fall back", "", "", 0, 15, 14},
        {"digits outside the range are taken as typed", "0", "5000", 0, 0, 5000},
        {"letters are refused", "1a2", "x9", 0, 12, 9},
        {"up from 1000 stays 1000", "1000", "1", 1, 1000, 1},
        {"down from 1 stays 1", "1", "1", -1, 1, 1},
        {"up-down steps from the typed number", "7", "1", 2, 9, 1},
        {"too large for an integer", "99999999999", "14", 0, 15, 14},
    };
    for (const auto& lCase : lCases) {
        // These differ from the fall-backs 15 and 14, so a field that falls back can be told apart
        // from one that keeps its old value.
        int lMinutes = 20, lDays = 10;
        TStrings lList{"s"};
        const bool lOk = RunFilters(lMinutes, lDays, lList, [&lCase](TfrmFilters* d) {
            // Emptied first, or the typed digits would be added to the number already shown.
            d->ledtNbMinutes->clear();
            d->ledtNbDays->clear();
            // Typed key by key so that letters are refused one at a time: "1a2" leaves 12 and "x9"
            // leaves 9.
            QTest::keyClicks(d->ledtNbMinutes, QString::fromUtf8(lCase.Minutes));
            QTest::keyClicks(d->ledtNbDays, QString::fromUtf8(lCase.Days));
            for (int i = 0; i < std::abs(lCase.StepMinutes); ++i)
                d->udMinutes->stepBy(lCase.StepMinutes > 0 ? 1 : -1);
            // The up-down clicks come before OK and after typing, so they start from the typed
            // number and their result is what OK reads.
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
        });
        EXPECT_TRUE(lOk) << lCase.What;
        EXPECT_EQ(lMinutes, lCase.ExpectedMinutes) << lCase.What;
        EXPECT_EQ(lDays, lCase.ExpectedDays) << lCase.What;
    }
}

TEST(FiltersDialog, UpDownWritesPlainDigits)
{
    // Two steps up from 998 cross from three digits to four, where a thousands separator would
    // show up.
    int lMinutes = 998, lDays = 14;
    TStrings lList;
    RunFilters(lMinutes, lDays, lList, [](TfrmFilters* d) {
        d->udMinutes->stepBy(1);
        EXPECT_EQ(d->ledtNbMinutes->text(), QStringLiteral("999"));
        d->udMinutes->stepBy(1);
        EXPECT_EQ(d->ledtNbMinutes->text(), QStringLiteral("1000"));
        d->accept();
    });
    // The number written by the up-down must also be read back as 1000, not only displayed so.
    EXPECT_EQ(lMinutes, 1000);
}

TEST(FiltersDialog, CancelChangesNothing)
{
    int lMinutes = 20, lDays = 10;
    TStrings lList{"a", "b"};
    const bool lOk = RunFilters(lMinutes, lDays, lList, [](TfrmFilters* d) {
        d->ledtNbMinutes->setText(QStringLiteral("99"));
        // An empty field gives 14 on OK, so finding 10 afterwards shows that the fall-back is not
        // applied on Cancel.
        d->ledtNbDays->clear();
        ClickRow(d->ListBox, 0);
        QTest::mouseClick(d->bbtSupprimer, Qt::LeftButton);
        TypeInEdit(d, QStringLiteral("new"));
        // One item has been removed and another added by now, so the list in the dialog differs
        // from the caller's in content and not only in order.
        QTest::mouseClick(d->bbtAjouter, Qt::LeftButton);
        QTest::mouseClick(d->bbtCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(lOk);
    EXPECT_EQ(lMinutes, 20);
    EXPECT_EQ(lDays, 10);
    // The dialog must work on its own copy of the list until OK, or the removed "a" would be
    // missing here.
    EXPECT_EQ(lList, (TStrings{"a", "b"}));
}

TEST(FiltersDialog, OkWithAnEmptiedListReturnsNoStatus)
{
    int lMinutes = 20, lDays = 10;
    TStrings lList{"a"};
    const bool lOk = RunFilters(lMinutes, lDays, lList, [](TfrmFilters* d) {
        ClickRow(d->ListBox, 0);
        QTest::mouseClick(d->bbtSupprimer, Qt::LeftButton);
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    EXPECT_TRUE(lOk);
    // An empty list is a valid result: it is returned as it is, and the old status is not put
    // back.
    EXPECT_TRUE(lList.empty());
}

} // namespace
