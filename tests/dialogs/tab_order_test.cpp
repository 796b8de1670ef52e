// Tab walks through every dialog, on each of its pages, in the order the
// fields are laid out: rows top to bottom, each row left to right, the bottom
// buttons last; and it reaches every field a user can reach with the mouse.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <Qsci/qsciscintilla.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "dialogs/aboutdialog.h"
#include "dialogs/apidialog.h"
#include "dialogs/chooseorgadialog.h"
#include "dialogs/filtersdialog.h"
#include "dialogs/htmltextsdialog.h"
#include "dialogs/librariesdialog.h"
#include "dialogs/smtpdialog.h"
#include "dialogs/statusprioritiesdialog.h"
#include "dialogs/workingtimedialog.h"
#include "dialogtestutil.h"

namespace {

QString Name(const QWidget* pWidget)
{
    return pWidget->objectName().isEmpty() ? QString::fromLatin1(pWidget->metaObject()->className())
                                           : pWidget->objectName();
}

bool Reachable(const QWidget* pWidget)
{
    return (pWidget->focusPolicy() & Qt::TabFocus) && !pWidget->focusProxy() &&
           pWidget->isVisible() && pWidget->isEnabled();
}

QRect Place(const QWidget* pWidget)
{
    return QRect(pWidget->mapTo(pWidget->window(), QPoint(0, 0)), pWidget->size());
}

// Where the chain starts when no field was given the focus.
QWidget* FirstInChain(QWidget* pWindow)
{
    QWidget* lWidget = pWindow->nextInFocusChain();
    for (int i = 0; i < 500 && lWidget != pWindow; ++i, lWidget = lWidget->nextInFocusChain())
        if (Reachable(lWidget))
            return lWidget;
    return nullptr;
}

// The fields the focus chain visits from its start until it comes back: the
// way Tab goes from every field that does not keep the key for itself (the
// grid's own walk is tested with the main window).
std::vector<QWidget*> TabWalk(QWidget* pWindow)
{
    std::vector<QWidget*> lWalk;
    QWidget* lFirst = FirstInChain(pWindow);
    for (QWidget* lNow = lFirst; lNow && lWalk.size() < 200; lNow = lNow->nextInFocusChain()) {
        if (lNow == lFirst && !lWalk.empty())
            break;
        if (Reachable(lNow))
            lWalk.push_back(lNow);
    }
    return lWalk;
}

// The next field a Tab (or Shift+Tab) reaches from pField.
QWidget* Neighbour(QWidget* pField, bool pForward)
{
    QWidget* lWidget = pField;
    for (int i = 0; i < 500; ++i) {
        lWidget = pForward ? lWidget->nextInFocusChain() : lWidget->previousInFocusChain();
        if (lWidget == pField || Reachable(lWidget))
            return lWidget;
    }
    return nullptr;
}

// pNext comes after pBefore when it is further right in the same row, or in a
// row below.
bool Follows(const QRect& pBefore, const QRect& pNext)
{
    const bool lSameRow = pNext.top() <= pBefore.bottom() && pBefore.top() <= pNext.bottom();
    return lSameRow ? pNext.left() > pBefore.left() : pNext.top() > pBefore.bottom();
}

void CheckWalk(QWidget* pWindow, const QString& pWhere, const QString& pLast)
{
    const std::vector<QWidget*> lWalk = TabWalk(pWindow);
    QStringList lNames;
    for (QWidget* lField : lWalk)
        lNames << Name(lField);
    const std::string lTrail = (pWhere + QStringLiteral(": ") + lNames.join(u" > ")).toStdString();
    ASSERT_GE(lWalk.size(), 2u) << lTrail;
    EXPECT_EQ(Name(lWalk.back()), pLast) << lTrail;
    for (std::size_t i = 1; i < lWalk.size(); ++i) {
        EXPECT_TRUE(Follows(Place(lWalk[i - 1]), Place(lWalk[i])))
            << Name(lWalk[i]).toStdString() << " after " << Name(lWalk[i - 1]).toStdString()
            << " in " << lTrail;
    }
    // The Tab key itself goes that way from every field, and Shift+Tab back:
    // none keeps them (a time field steps through its sections first).
    for (const bool lForward : {true, false})
        for (QWidget* lField : lWalk) {
            // A key released in an edit may have disabled a button since.
            if (!Reachable(lField))
                continue;
            lField->setFocus(lForward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            QWidget* lNext = Neighbour(lField, lForward);
            const Qt::Key lKey = lForward ? Qt::Key_Tab : Qt::Key_Backtab;
            const Qt::KeyboardModifiers lShift = lForward ? Qt::NoModifier : Qt::ShiftModifier;
            // The key is released where the focus went, as with a real keyboard.
            for (int lPress = 0; lPress < 4 && QApplication::focusWidget() == lField; ++lPress) {
                QTest::keyPress(lField, lKey, lShift);
                QTest::keyRelease(QApplication::focusWidget(), lKey, lShift);
            }
            QWidget* lNow = QApplication::focusWidget();
            EXPECT_EQ(lNow, lNext)
                << (lForward ? "Tab" : "Shift+Tab") << " from " << Name(lField).toStdString()
                << " went to " << (lNow ? Name(lNow).toStdString() : "-") << " in " << lTrail;
        }
    // Every field on show is on the way.
    for (QWidget* lField : pWindow->findChildren<QWidget*>()) {
        if (!Reachable(lField) || lField->window() != pWindow)
            continue;
        EXPECT_NE(std::find(lWalk.begin(), lWalk.end(), lField), lWalk.end())
            << Name(lField).toStdString() << " is never reached in " << lTrail;
    }
}

// Makes page pIndex of pPages current, and the pages holding pPages too.
void ShowPage(QTabWidget* pPages, int pIndex)
{
    for (QWidget* lChild = pPages; lChild && !lChild->isWindow(); lChild = lChild->parentWidget())
        if (auto* lOuter = qobject_cast<QTabWidget*>(
                lChild->parentWidget() ? lChild->parentWidget()->parentWidget() : nullptr))
            lOuter->setCurrentWidget(lChild);
    pPages->setCurrentIndex(pIndex);
}

TEST(TabOrder, FollowsTheLayoutInEveryDialogAndPage)
{
    tyVarnelITSM lIci;
    lIci.Instance = "acme";
    lIci.API.ClientID = "id";
    lIci.API.ClientSecret = "secret";
    lIci.API.Username = "user";
    lIci.API.Password = "password";
    tyWorkingTime lCalendar;
    lCalendar.Enabled = true;
    struct tyCase {
        const char* Last;
        std::function<std::unique_ptr<QWidget>()> Make;
    };
    const std::vector<tyCase> lCases = {
        {"bbtCancel",
         [&lIci] {
             auto lDialog = std::make_unique<TfrmSetVarnelItsmConfig>();
             lDialog->LoadFrom(lIci);
             return lDialog;
         }},
        {"bbtCancel",
         [&lCalendar] {
             auto lDialog = std::make_unique<TfrmFilters>();
             AddWorkingTimePage(lDialog->PageControl1, lCalendar);
             return lDialog;
         }},
        {"bbtCancel", [] { return std::make_unique<TfrmSMTP>(); }},
        {"bbtCancel",
         [] {
             return std::make_unique<TfmChooseOrga>(
                 [](const tyRestOrganizations&) { return tyRestTeams{}; });
         }},
        {"bbtCancel",
         [] {
             return std::make_unique<TfrmStatusPriorities>(
                 [](const std::string&, const std::string&) { return TColor{0xFFFFFF}; });
         }},
        {"bbtCancel", [] { return std::make_unique<TfrmHtmlTexts>(); }},
        {"bbtClose", [] { return std::make_unique<TfrmLibrairies>(); }},
        {"BitBtn1",
         [] {
             // Its update check fails at once on a closed loopback port.
             qputenv("PEL_UPDATE_URL", "https://127.0.0.1:1/");
             return std::make_unique<TfrmAbout102>();
         }},
    };
    for (const tyCase& lCase : lCases) {
        const std::unique_ptr<QWidget> lWindow = lCase.Make();
        lWindow->show();
        QApplication::setActiveWindow(lWindow.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(lWindow.get()))
            << Name(lWindow.get()).toStdString();
        // The dialog opens on the first field of the walk.
        EXPECT_EQ(QApplication::focusWidget(), FirstInChain(lWindow.get()))
            << Name(lWindow.get()).toStdString();
        const QList<QTabWidget*> lPageControls = lWindow->findChildren<QTabWidget*>();
        // No page is reached only through the tab bar's scroll arrows.
        for (QTabWidget* lPages : lPageControls) {
            ShowPage(lPages, 0);
            EXPECT_LE(lPages->tabBar()->sizeHint().width(), lPages->tabBar()->width())
                << Name(lWindow.get()).toStdString() << ", " << Name(lPages).toStdString();
        }
        CheckWalk(lWindow.get(), Name(lWindow.get()), QString::fromLatin1(lCase.Last));
        for (QTabWidget* lPages : lPageControls)
            for (int i = 0; i < lPages->count(); ++i) {
                ShowPage(lPages, i);
                CheckWalk(lWindow.get(),
                          Name(lWindow.get()) + QStringLiteral(", page ") + lPages->tabText(i),
                          QString::fromLatin1(lCase.Last));
            }
    }
}

} // namespace

// Tab and Shift+Tab leave the HTML editors too, to the fields beside them
// in the walk, and type nothing (the grid's own keys are tested with the
// main window).
TEST(TabOrder, TheHtmlEditorsLetTabGo)
{
    TfrmHtmlTexts lDialog;
    lDialog.show();
    QApplication::setActiveWindow(&lDialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&lDialog));
    const auto lEditors = lDialog.findChildren<QsciScintilla*>();
    ASSERT_FALSE(lEditors.isEmpty());
    for (QsciScintilla* lEditor : lEditors) {
        // Its pages in front, the outer one first.
        std::vector<std::pair<QTabWidget*, QWidget*>> lPages;
        for (QWidget* lChild = lEditor; lChild && !lChild->isWindow();
             lChild = lChild->parentWidget())
            if (auto* lStack = qobject_cast<QStackedWidget*>(lChild->parentWidget()))
                if (auto* lControl = qobject_cast<QTabWidget*>(lStack->parentWidget()))
                    lPages.insert(lPages.begin(), {lControl, lChild});
        for (const auto& [lControl, lPage] : lPages)
            lControl->setCurrentWidget(lPage);
        const std::string lName = Name(lEditor).toStdString();
        const QString lText = lEditor->text();
        for (const bool lForward : {true, false}) {
            lEditor->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), lEditor) << lName;
            QWidget* lExpected = Neighbour(lEditor, lForward);
            QTest::keyClick(lEditor, lForward ? Qt::Key_Tab : Qt::Key_Backtab,
                            lForward ? Qt::NoModifier : Qt::ShiftModifier);
            EXPECT_NE(QApplication::focusWidget(), lEditor)
                << lName << (lForward ? " Tab" : " Shift+Tab");
            EXPECT_EQ(QApplication::focusWidget(), lExpected) << lName;
            EXPECT_EQ(lEditor->text(), lText) << "a tab was typed into " << lName;
        }
    }
}
