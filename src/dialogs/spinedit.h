// An up-down attached to a text field: two arrows that step the number in
// the field within a range and write it back as plain digits. The field
// keeps whatever digits are typed into it, also outside the range; the
// arrows start from the typed number (brought into the range).
#pragma once

#include <QSpinBox>

class QLineEdit;

class TUpDown : public QSpinBox {
    Q_OBJECT

public:
    explicit TUpDown(QWidget* pParent = nullptr);
    void SetAssociate(QLineEdit* pEdit);
    QLineEdit* Associate() const { return FAssociate; }

private:
    void TakeFromAssociate();

    QLineEdit* FAssociate = nullptr;
};
