// A child of a window found by its object name, for tests that reach the
// controls the way the rest of the program names them. A missing name (or
// a child of another type) throws, which fails the test where it is asked.
#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

template <class TChild> TChild* Named(const QObject* pParent, const char* pName)
{
    auto* lChild = pParent->findChild<TChild*>(QString::fromLatin1(pName));
    if (!lChild)
        throw std::logic_error(std::string("no child named \"") + pName +
                               "\" of that type under \"" + pParent->objectName().toStdString() +
                               "\"");
    return lChild;
}
