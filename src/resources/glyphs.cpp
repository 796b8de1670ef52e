#include "glyphs.h"

#include <QFile>

// The resource file is compiled into a static library: nothing would pull its
// object in, so it is registered on first use.
static void EnsureResources()
{
    static const bool cRegistered = [] {
        Q_INIT_RESOURCE(pelresources);
        return true;
    }();
    (void)cRegistered;
}

QString GlyphPath(const QString& pName)
{
    EnsureResources();
    return QStringLiteral(":/glyphs/") + pName + QStringLiteral(".svg");
}

QIcon GlyphIcon(const QString& pName)
{
    const QString lPath = GlyphPath(pName);
    if (!QFile::exists(lPath))
        return {};
    return QIcon(lPath);
}

QString PictureBigBrotherPath()
{
    EnsureResources();
    return QStringLiteral(":/pictures/bigbrother.svg");
}

QString PictureBigBrotherRedPath()
{
    EnsureResources();
    return QStringLiteral(":/pictures/bigbrother-red.svg");
}

QIcon ApplicationIcon()
{
    EnsureResources();
    return QIcon(QStringLiteral(":/pictures/application-icon.svg"));
}
