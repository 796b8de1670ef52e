// The status and priority colours dialog: owner-drawn lists, the colour
// choice on double-click (through the dialog's colour seam), the short-code
// combo, the sample panel, and Cancel leaving the lists as they were.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>

#include "dialogs/statusprioritiesdialog.h"
#include "dialogtestutil.h"
#include "support/tempdir.h"

namespace {

constexpr TColor cRed = 0x1E51F4;    // #F4511E
constexpr TColor cBlue = 0xF6B564;   // #64B5F6
constexpr TColor cIndigo = 0xC06B5C; // #5C6BC0
constexpr TColor cYellow = 0x9CEEE6; // #E6EE9C
constexpr TColor cChosen = 0x123456; // what the colour seam answers
// The stored colours differ from the ones the list entries start with, so a test can tell whether
// a colour came from the lookup or from another entry.
constexpr TColor cStoredP1 = 0x00FF00;
constexpr TColor cStoredR1 = 0x0000FF;

tyRestObject Entry(int pId, const char* pReference, const char* pText, TColor pColor)
{
    tyRestObject lEntry;
    lEntry.id = pId;
    lEntry._reference = pReference;
    lEntry.Text = pText;
    lEntry.BgColor = pColor;
    return lEntry;
}

// TColor keeps red in the lowest byte, then green, then blue. 0x1E51F4 gives red 0xF4, green 0x51
// and blue 0x1E, which is #F4511E.
QColor Rgb(TColor pColor)
{
    return QColor(pColor & 0xFF, (pColor >> 8) & 0xFF, (pColor >> 16) & 0xFF);
}

// Every channel must differ by less than 48, so a channel of 208 still counts as close to 255 and
// 207 does not.
bool Near(const QColor& pA, const QColor& pB)
{
    return std::abs(pA.red() - pB.red()) < 48 && std::abs(pA.green() - pB.green()) < 48 &&
           std::abs(pA.blue() - pB.blue()) < 48;
}

class StatusPrioritiesDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        FStatus = {Entry(0, "New", "New", cRed), Entry(1, "Waiting", "Waiting", cYellow),
                   Entry(2, "Planned (without SLA)", "Planned (without SLA)", cIndigo)};
        // Rows 0 and 2 share the code P1, so recolouring by code can be seen to reach both. P12
        // begins with P1 but has three characters, which makes it the odd case for the combo and
        // the sample panel.
        FPriorities = {Entry(0, "Incident - Critical [ P1 ]", "P1", cRed),
                       Entry(1, "Request - R1", "R1", cBlue),
                       Entry(2, "Incident - High - P1", "P1", cRed),
                       Entry(3, "Other - Odd [P12]", "P12", cYellow)};
        FStatusBefore = FStatus;
        FPrioritiesBefore = FPriorities;
    }

    TColor SavedColor(const std::string& pType, const std::string& pValue)
    {
        // Logged before the answer is worked out, so lookups that find nothing are recorded too.
        FLookups.push_back(pType + "/" + pValue);
        static const std::map<std::string, TColor> cStored = {{"P1", cStoredP1}, {"R1", cStoredR1}};
        const auto lFound = cStored.find(pValue);
        // Anything but a known priority code gets white, 0xFFFFFF. A lookup of P1 under a type
        // other than "Priority" counts as not found.
        return pType == "Priority" && lFound != cStored.end() ? lFound->second : 0xFFFFFF;
    }

    // Opens the dialog; the colour seam answers cChosen (or cancels) and counts its calls.
    bool Run(std::function<void(TfrmStatusPriorities*)> pAction, bool pConfirmColour = true)
    {
        // The action has to be registered before the dialog opens, because EditStatusAndPriorities
        // returns only once the dialog is closed. The lambda copies pAction and the flag, but
        // reaches the fixture through this.
        WhenModal<TfrmStatusPriorities>([this, pAction, pConfirmColour](TfrmStatusPriorities* d) {
            d->FChooseColor = [this, pConfirmColour](TColor& pColor) {
                // Recorded before pColor is overwritten, so the log holds the colour the dialog
                // proposed and not the answer.
                FOfferedColours.push_back(pColor);
                if (pConfirmColour)
                    pColor = cChosen;
                return pConfirmColour;
            };
            pAction(d);
        });
        return EditStatusAndPriorities(FStatus, FPriorities,
                                       [this](const std::string& pType, const std::string& pValue) {
                                           return SavedColor(pType, pValue);
                                       });
    }

    static void Choose(QComboBox* pCombo, const QString& pCode)
    {
        // findText compares the whole text and gives -1 when the code is not offered. The
        // assertion then leaves this helper, but the calling test carries on.
        const int lIndex = pCombo->findText(pCode);
        ASSERT_GE(lIndex, 0) << pCode.toStdString();
        pCombo->setCurrentIndex(lIndex);
        // setCurrentIndex does not send activated, since Qt keeps that signal for user picks.
        // Without this line a handler tied to the signal would not run.
        emit pCombo->activated(lIndex); // what the user's pick in the drop-down sends
    }

    tyRestObjects FStatus, FPriorities, FStatusBefore, FPrioritiesBefore;
    std::vector<std::string> FLookups;
    std::vector<TColor> FOfferedColours;
};

void ExpectSameLists(const tyRestObjects& pActual, const tyRestObjects& pExpected)
{
    // Must stay an ASSERT: it stops here on different sizes, so the loop cannot index past the end
    // of pExpected.
    ASSERT_EQ(pActual.size(), pExpected.size());
    for (std::size_t i = 0; i < pActual.size(); ++i) {
        EXPECT_EQ(pActual[i]._reference, pExpected[i]._reference) << i;
        EXPECT_EQ(pActual[i].Text, pExpected[i].Text) << i;
        EXPECT_EQ(pActual[i].BgColor, pExpected[i].BgColor) << i;
    }
}

TEST_F(StatusPrioritiesDialog, OpensOnStatusWithTheListsAndTheCodesInUse)
{
    Run([](TfrmStatusPriorities* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Status & Priorities"));
        EXPECT_EQ(d->size(), QSize(425, 441));
        EXPECT_EQ(d->PageControl->currentWidget(), d->tshStatus);
        EXPECT_EQ(Items(d->lbxStatus), QStringList({"New", "Waiting", "Planned (without SLA)"}));
        EXPECT_EQ(Items(d->lbxPriorities),
                  QStringList({"Incident - Critical [ P1 ]", "Request - R1", "Incident - High - P1",
                               "Other - Odd [P12]"}));
        // Two-character codes only, once each, sorted.
        QStringList lCodes;
        for (int i = 0; i < d->cbPriority->count(); ++i)
            lCodes << d->cbPriority->itemText(i);
        EXPECT_EQ(lCodes, QStringList({"P1", "R1"}));
        // The index is 0 before any row has been clicked, so 0 alone does not prove that a row is
        // selected.
        EXPECT_EQ(d->FIdxPriority, 0);
    });
}

TEST_F(StatusPrioritiesDialog, ItemsArePaintedInTheirColourWithContrastedText)
{
    Run([](TfrmStatusPriorities* d) {
        // A selected or current row could be drawn with highlight colours, so both are cleared
        // before the picture is taken.
        d->lbxStatus->clearSelection();
        d->lbxStatus->setCurrentRow(-1);
        const QImage lImage = d->lbxStatus->viewport()->grab().toImage();
        struct tyCase {
            int Row;
            TColor Back;
            QColor Text;
        };
        const tyCase lCases[] = {{0, cRed, Qt::white}, // #F4511E: white text
                                 {1, cYellow, Qt::black},
                                 {2, cIndigo, Qt::white}};
        for (const auto& lCase : lCases) {
            const QRect lRect = d->lbxStatus->visualItemRect(d->lbxStatus->item(lCase.Row));
            // Sampled two pixels in from the right edge at mid-height, away from the text, which
            // starts on the left.
            EXPECT_EQ(QColor(lImage.pixel(lRect.right() - 2, lRect.center().y())), Rgb(lCase.Back))
                << lCase.Row;
            // Some pixel of the text comes close to the contrasted colour
            // (glyph edges are smoothed, stems are not).
            bool lTextFound = false;
            // The row's own background cannot pass for text: the red has green 81, which is 174
            // away from white, and the yellow has red 230, far from black.
            for (int y = lRect.top(); y <= lRect.bottom() && !lTextFound; ++y)
                for (int x = lRect.left(); x < lRect.left() + 60 && !lTextFound; ++x)
                    lTextFound = Near(QColor(lImage.pixel(x, y)), lCase.Text);
            EXPECT_TRUE(lTextFound) << lCase.Row;
        }
    });
}

TEST_F(StatusPrioritiesDialog, StatusDoubleClickTakesTheChosenColour)
{
    const bool lOk = Run([](TfrmStatusPriorities* d) {
        DoubleClickRow(d->lbxStatus, 1);
        EXPECT_EQ(d->lbxStatus->currentRow(), 1);
        // The new colour sits in the item's user data while the dialog is open; the caller's list
        // is checked after OK.
        EXPECT_EQ(d->lbxStatus->item(1)->data(Qt::UserRole).toInt(), cChosen);
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(lOk);
    EXPECT_EQ(FOfferedColours, (std::vector<TColor>{cYellow}));
    EXPECT_EQ(FStatus[1].BgColor, cChosen);
    EXPECT_EQ(FStatus[0].BgColor, cRed);
}

TEST_F(StatusPrioritiesDialog, ACancelledColourChoiceChangesNothing)
{
    Run(
        [](TfrmStatusPriorities* d) {
            DoubleClickRow(d->lbxStatus, 0);
            d->PageControl->setCurrentWidget(d->tshPriorities);
            ClickRow(d->lbxPriorities, 0);
            QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton);
            // Ends with OK on purpose: unchanged lists then show that the refused colour was
            // dropped, not that the whole dialog was cancelled.
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
        },
        false);
    // One request came from the status row and one from the sample panel, so both really asked
    // before being refused.
    EXPECT_EQ(FOfferedColours.size(), 2u);
    ExpectSameLists(FStatus, FStatusBefore);
    ExpectSameLists(FPriorities, FPrioritiesBefore);
}

TEST_F(StatusPrioritiesDialog, PriorityClickShowsItsCodeOnTheSamplePanel)
{
    struct tyCase {
        int Row;
        const char* ComboText; // "" when the code is not offered
        const char* Caption;
        TColor Back;
        QColor Text;
    };
    // Starts with row 1 because the index is already 0 at opening; going 1, 0, 3 makes each click
    // change it.
    const tyCase lCases[] = {{1, "R1", "R1", cBlue, Qt::black},
                             {0, "P1", "P1", cRed, Qt::white},
                             {3, "", "P12", cYellow, Qt::black}};
    Run([&lCases](TfrmStatusPriorities* d) {
        d->PageControl->setCurrentWidget(d->tshPriorities);
        // A label left on automatic detection could read a code that looks like markup as rich
        // text.
        EXPECT_EQ(d->pnlSamplePriority->textFormat(), Qt::PlainText);
        for (const auto& lCase : lCases) {
            ClickRow(d->lbxPriorities, lCase.Row);
            EXPECT_EQ(d->FIdxPriority, lCase.Row);
            EXPECT_EQ(d->cbPriority->currentText(), QString::fromUtf8(lCase.ComboText))
                << lCase.Row;
            EXPECT_EQ(d->pnlSamplePriority->text(), QString::fromUtf8(lCase.Caption));
            EXPECT_EQ(d->pnlSamplePriority->palette().color(QPalette::Window), Rgb(lCase.Back));
            EXPECT_EQ(d->pnlSamplePriority->palette().color(QPalette::WindowText), lCase.Text);
        }
        // A key release in the list follows the keyboard selection.
        QTest::keyClick(d->lbxPriorities, Qt::Key_Up);
        EXPECT_EQ(d->FIdxPriority, 2);
        EXPECT_EQ(d->pnlSamplePriority->text(), QStringLiteral("P1"));
    });
}

TEST_F(StatusPrioritiesDialog, ChosenCodeBringsItsStoredColour)
{
    const bool lOk = Run([this](TfrmStatusPriorities* d) {
        d->PageControl->setCurrentWidget(d->tshPriorities);
        // Recolour P1 in the dialog first: the code change must not take that colour.
        ClickRow(d->lbxPriorities, 0);
        QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton);
        ClickRow(d->lbxPriorities, 1);
        // Cleared after the clicks, so the log shows just the lookup caused by picking the code.
        FLookups.clear();
        Choose(d->cbPriority, QStringLiteral("P1"));
        EXPECT_EQ(FLookups, (std::vector<std::string>{"Priority/P1"}));
        EXPECT_EQ(d->lbxPriorities->currentRow(), 1);
        EXPECT_EQ(d->pnlSamplePriority->text(), QStringLiteral("P1"));
        EXPECT_EQ(d->pnlSamplePriority->palette().color(QPalette::Window), Rgb(cStoredP1));
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(lOk);
    EXPECT_EQ(FPriorities[1].Text, "P1");
    EXPECT_EQ(FPriorities[1].BgColor, cStoredP1);
    // Row 0 keeps the colour picked on the panel: giving row 1 the stored P1 colour does not
    // spread to the other P1 entries.
    EXPECT_EQ(FPriorities[0].BgColor, cChosen);
}

TEST_F(StatusPrioritiesDialog, SamplePanelRecoloursEveryPriorityOfItsCode)
{
    const bool lOk = Run([](TfrmStatusPriorities* d) {
        d->PageControl->setCurrentWidget(d->tshPriorities);
        ClickRow(d->lbxPriorities, 2);
        QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton);
        EXPECT_EQ(d->lbxPriorities->currentRow(), 2);
        EXPECT_EQ(d->pnlSamplePriority->palette().color(QPalette::Window), Rgb(cChosen));
        // cChosen is red 0x56, green 0x34 and blue 0x12, dark enough for white text.
        EXPECT_EQ(d->pnlSamplePriority->palette().color(QPalette::WindowText), QColor(Qt::white));
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(lOk);
    EXPECT_EQ(FOfferedColours, (std::vector<TColor>{cRed}));
    EXPECT_EQ(FPriorities[0].BgColor, cChosen);
    EXPECT_EQ(FPriorities[2].BgColor, cChosen);
    EXPECT_EQ(FPriorities[1].BgColor, cBlue);
    // P12 stays yellow, so entries are matched on the whole code and not on how it begins.
    EXPECT_EQ(FPriorities[3].BgColor, cYellow);
}

TEST_F(StatusPrioritiesDialog, SamplePanelIgnoresCodesOfOtherLengthAndNoSelection)
{
    Run([](TfrmStatusPriorities* d) {
        d->PageControl->setCurrentWidget(d->tshPriorities);
        // With the index at 0, treating it as a selection would offer the red of row 0; the empty
        // log below rules that out.
        QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton); // nothing selected yet
        ClickRow(d->lbxPriorities, 3);                            // "P12"
        QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton);
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    EXPECT_TRUE(FOfferedColours.empty());
    ExpectSameLists(FPriorities, FPrioritiesBefore);
}

TEST_F(StatusPrioritiesDialog, CancelLeavesBothListsUnchanged)
{
    const bool lOk = Run([](TfrmStatusPriorities* d) {
        DoubleClickRow(d->lbxStatus, 0);
        d->PageControl->setCurrentWidget(d->tshPriorities);
        ClickRow(d->lbxPriorities, 1);
        Choose(d->cbPriority, QStringLiteral("P1"));
        ClickRow(d->lbxPriorities, 0);
        QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton);
        QTest::mouseClick(d->bbtCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(lOk);
    // Three edits were made but two colours were asked for, because picking a code in the combo
    // looks its colour up instead of opening the colour choice.
    EXPECT_EQ(FOfferedColours.size(), 2u);
    ExpectSameLists(FStatus, FStatusBefore);
    ExpectSameLists(FPriorities, FPrioritiesBefore);
}

TEST_F(StatusPrioritiesDialog, StoredColoursComeFromTheConfigurationFile)
{
    TTempDir lDir;
    const std::string lIni = lDir.File("pelVarnelITSM_Tickets.ini");
    // The section is the type and the key is the code, as in the lookups above. 255 is pure red
    // and differs from the blue that the R1 entry carries, so the result can only come from the
    // file.
    WriteFileBytes(lIni, "[Priority]\r\nR1=255\r\n");
    WhenModal<TfrmStatusPriorities>([](TfrmStatusPriorities* d) {
        d->PageControl->setCurrentWidget(d->tshPriorities);
        ClickRow(d->lbxPriorities, 0);
        Choose(d->cbPriority, QStringLiteral("R1"));
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(EditStatusAndPriorities(FStatus, FPriorities, lIni));
    EXPECT_EQ(FPriorities[0].Text, "R1");
    EXPECT_EQ(FPriorities[0].BgColor, 255);
}

} // namespace

// A service without priorities (or without statuses) gives an empty page:
// the dialog opens on it, its controls do nothing, and OK keeps the lists.
TEST_F(StatusPrioritiesDialog, OpensWithAnEmptyPage)
{
    for (const bool lNoStatus : {false, true}) {
        SCOPED_TRACE(lNoStatus ? "no status" : "no priority");
        // Refills both lists, since the previous pass emptied one of them.
        SetUp();
        (lNoStatus ? FStatus : FPriorities).clear();
        // Copied after the clearing: the copies made in SetUp still hold the full lists and would
        // not match.
        const tyRestObjects lStatus = FStatus, lPriorities = FPriorities;
        EXPECT_TRUE(Run([](TfrmStatusPriorities* d) {
            QTest::mouseDClick(d->lbxStatus->viewport(), Qt::LeftButton);
            d->PageControl->setCurrentWidget(d->tshPriorities);
            QTest::mouseClick(d->lbxPriorities->viewport(), Qt::LeftButton);
            QTest::mouseDClick(d->pnlSamplePriority, Qt::LeftButton);
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
        }));
        ExpectSameLists(FStatus, lStatus);
        ExpectSameLists(FPriorities, lPriorities);
    }
}
