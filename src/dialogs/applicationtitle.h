// The application title: the about box shows it, and it heads every message
// box that has no caption of its own.
#pragma once

#include <QString>

inline QString ApplicationTitle()
{
    return QStringLiteral("Varnel ITSM ticket tracking");
}
