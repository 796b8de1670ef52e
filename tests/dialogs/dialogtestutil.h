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
