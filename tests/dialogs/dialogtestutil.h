// Driving modal dialogs in tests: the action runs inside the dialog's own
// event loop, and a dialog the action leaves open is rejected so that a
// failing test still ends.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

template <class TDialog> void WhenModal(std::function<void(TDialog*)> pAction)
{
    QTimer::singleShot(0, [pAction] {
        QWidget* lModal = QApplication::activeModalWidget();
        auto* lDialog = qobject_cast<TDialog*>(lModal);
        EXPECT_NE(lDialog, nullptr) << "the expected dialog is not the modal one";
        if (lDialog)
            pAction(lDialog);
        if (auto* lStillOpen = qobject_cast<QDialog*>(lModal);
            lStillOpen && lStillOpen->isVisible())
            lStillOpen->reject();
    });
}

// For a modal window opened from inside another one (an input box, a
// message box): pAction runs once that window is the top modal one. The
// check is made again on later turns of the event loop, a bounded number
// of times, so a window that never comes fails the test instead of hanging it.
template <class TWidget> void WhenTopModal(std::function<void(TWidget*)> pAction, int pTurns = 1000)
{
    QTimer::singleShot(0, [pAction, pTurns] {
        auto* lWidget = qobject_cast<TWidget*>(QApplication::activeModalWidget());
        if (lWidget)
            pAction(lWidget);
        else if (pTurns > 0)
            WhenTopModal<TWidget>(pAction, pTurns - 1);
        else
            ADD_FAILURE() << "the expected window never became the modal one";
    });
}

// A child by object name; fails the test when it is missing.
template <class TWidget> TWidget* Find(QObject* pParent, const char* pName)
{
    auto* lChild = pParent->findChild<TWidget*>(QString::fromLatin1(pName));
    EXPECT_NE(lChild, nullptr) << pName;
    return lChild;
}

// A user's click on row pRow of a list.
inline void ClickRow(QListWidget* pList, int pRow)
{
    const QRect lRect = pList->visualItemRect(pList->item(pRow));
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, lRect.center());
}

inline void DoubleClickRow(QListWidget* pList, int pRow)
{
    const QRect lRect = pList->visualItemRect(pList->item(pRow));
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, lRect.center());
    QTest::mouseDClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, lRect.center());
}

inline QStringList Items(const QListWidget* pList)
{
    QStringList lItems;
    for (int i = 0; i < pList->count(); ++i)
        lItems << pList->item(i)->text();
    return lItems;
}
