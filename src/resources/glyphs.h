// The program's drawn icons and pictures, kept in the resource file
// pelresources.qrc. Glyphs are looked up by their glyph name ("internet",
// "symbol-ok", ...); the main window draws them at 24 px, the dialogs at 16 px.
#pragma once

#include <QIcon>
#include <QString>

inline constexpr int cGlyphSize24 = 24;
inline constexpr int cGlyphSize16 = 16;

// Resource path of a glyph (":/glyphs/<name>.svg").
QString GlyphPath(const QString& pName);
// The glyph as an icon; a null icon for an unknown name.
QIcon GlyphIcon(const QString& pName);

// Resource paths of the two pictures of the main window's left column.
QString PictureBigBrotherPath();
QString PictureBigBrotherRedPath();
// The program's icon (the one the desktop file installs), for every window.
QIcon ApplicationIcon();
