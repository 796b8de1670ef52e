// Small helpers shared by the dialogs: text conversions, colours, buttons.
#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <vector>

#include "records/settingsrecords.h"

class QDialog;
class QDialogButtonBox;
class QHBoxLayout;
class QPushButton;
class QWidget;

inline QString ToQ(const std::string& pText)
{
    return QString::fromStdString(pText);
}

inline std::string ToStd(const QString& pText)
{
    return pText.toStdString();
}

// A colour reference (system colours resolved) as a Qt colour, and back.
QColor ToQColor(TColor pColor);
TColor FromQColor(const QColor& pColor);

// The text read as a decimal integer, pDefault when it is not one (empty,
// not a number, out of the 32-bit range).
int StrToIntDef(const QString& pText, int pDefault);

// The text without leading and trailing blanks and control characters.
QString TrimBlanksAndControls(const QString& pText);

// A push button with a caption, the glyph of that name (none when the glyph
// is unknown) and an object name.
QPushButton* MakeButton(const QString& pCaption, const QString& pGlyph, const QString& pName,
                        QWidget* pParent);

// The window the dialogs centre on when the caller names none.
QWidget* DialogParent(QWidget* pParent);

// The bottom row of a dialog: OK and Cancel at the right, 8 pixels apart,
// accepting and rejecting pDialog. The two buttons are returned in pOk and pCancel.
QHBoxLayout* MakeOkCancelRow(QDialog* pDialog, QPushButton*& pOk, QPushButton*& pCancel);

// The program's own OK and Cancel glyphs on the buttons of a box Qt made (an
// input box), in place of the style's stock icons.
void UseOwnButtonGlyphs(QDialogButtonBox* pButtons);

// Refuses what pField holds: a warning (object name "FieldRefused") whose
// text names the field, then the field's page shown and the focus on it, so
// that the user corrects it in the dialog that stays open.
void RefuseField(QWidget* pField, const QString& pMessage);

// Tab and Shift+Tab move the focus on from pEditor, an editor that would
// keep them for itself, as from any other field.
void LeaveOnTab(QWidget* pEditor);

// Sets the Tab order of pWindow's fields to the order they are laid out in:
// rows top to bottom, each row left to right, what a layout holds in its
// order, the pages of a page control one after the other. Widgets placed by
// hand (no layout) are ordered by their place. Run once the fields exist.
void TabOrderByLayout(QWidget* pWindow);

// Editor text <-> lines (without line ends). An empty text is no line at all.
std::vector<std::string> TextToLines(const QString& pText);
// As above for an editor that was filled with LinesToText(pBefore): while its
// text is still that one, pBefore itself. A block of one empty line shows as
// an empty editor, and comes back as that one line, not as no line.
std::vector<std::string> TextToLines(const QString& pText, const std::vector<std::string>& pBefore);
QString LinesToText(const std::vector<std::string>& pLines);
