#include "dialogs/spinedit.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

TUpDown::TUpDown(QWidget* pParent)
    : QSpinBox(pParent)
{
    // Only the arrows show: the number lives in the associated field.
    lineEdit()->setVisible(false);
    setFocusPolicy(Qt::NoFocus);
    setWrapping(false);
    setGroupSeparatorShown(false);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFixedWidth(18);
    connect(this, &QSpinBox::valueChanged, this, [this](int pValue) {
        if (FAssociate)
            FAssociate->setText(QString::number(pValue));
    });
}

void TUpDown::SetAssociate(QLineEdit* pEdit)
{
    FAssociate = pEdit;
    if (FAssociate) {
        setFixedHeight(FAssociate->sizeHint().height());
        connect(FAssociate, &QLineEdit::textChanged, this, &TUpDown::TakeFromAssociate);
        TakeFromAssociate();
    }
}

void TUpDown::TakeFromAssociate()
{
    bool lOk = false;
    const int lTyped = FAssociate->text().toInt(&lOk, 10);
    if (!lOk)
        return;
    // Follow the field without writing it back: typed digits stay as typed.
    const QSignalBlocker lBlock(this);
    setValue(std::clamp(lTyped, minimum(), maximum()));
}
