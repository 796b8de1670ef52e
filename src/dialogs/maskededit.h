// Secret fields (passwords, client secrets) show one "*" per character,
// whatever bullet the platform's style would draw.
#pragma once

#include <QLineEdit>
#include <QString>

inline void MaskWithStars(QLineEdit* pEdit)
{
    pEdit->setEchoMode(QLineEdit::Password);
    pEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}
