/*
 * Turns the program's colours and text lines into Qt types and back, and builds the buttons that
 * dialogs share. LinesToText fills an editor, and the two-argument TextToLines compares the editor
 * with that same text before it falls back on splitting. MakeOkCancelRow gets both its buttons
 * from MakeButton, then connects them to the dialog.
 */
#include "dialogs/dialoghelpers.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>

#include "followup/colors.h"
#include "resources/glyphs.h"

QColor ToQColor(TColor pColor)
{
    std::uint8_t lRed = 0, lGreen = 0, lBlue = 0;
    ExtractRGB(pColor, lRed, lGreen, lBlue);
    return QColor(lRed, lGreen, lBlue);
}

TColor FromQColor(const QColor& pColor)
{
    // Red takes the low byte and blue the third: red 255, green 128, blue 0 gives 0x0080FF. Alpha
    // is dropped.
    return static_cast<TColor>((pColor.blue() << 16) | (pColor.green() << 8) | pColor.red());
}

int StrToIntDef(const QString& pText, int pDefault)
{
    bool lOk = false;
    const int lValue = pText.toInt(&lOk, 10);
    return lOk ? lValue : pDefault;
}

QString TrimBlanksAndControls(const QString& pText)
{
    qsizetype lBegin = 0;
    qsizetype lEnd = pText.size();
    // A text of blanks only moves lBegin up to lEnd, which gives an empty text. A no-break space
    // (U+00A0) is kept.
    while (lBegin < lEnd && pText.at(lBegin).unicode() <= u' ')
        ++lBegin;
    while (lEnd > lBegin && pText.at(lEnd - 1).unicode() <= u' ')
        --lEnd;
    return pText.mid(lBegin, lEnd - lBegin);
}

QPushButton* MakeButton(const QString& pCaption, const QString& pGlyph, const QString& pName,
                        QWidget* pParent)
{
    auto* lButton = new QPushButton(pCaption, pParent);
    lButton->setObjectName(pName);
    if (!pGlyph.isEmpty())
        lButton->setIcon(GlyphIcon(pGlyph));
    return lButton;
}

QWidget* DialogParent(QWidget* pParent)
{
    if (pParent)
        return pParent;
    return QApplication::activeWindow();
}

std::vector<std::string> TextToLines(const QString& pText)
{
    std::vector<std::string> lLines;
    if (pText.isEmpty())
        return lLines;
    // The two-character break must come first, or "a\r\nb" would give three lines. A final break
    // leaves an empty last line.
    static const QRegularExpression lBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lParts = pText.split(lBreak);
    lLines.reserve(static_cast<std::size_t>(lParts.size()));
    for (const QString& lPart : lParts)
        lLines.push_back(lPart.toStdString());
    return lLines;
}

std::vector<std::string> TextToLines(const QString& pText, const std::vector<std::string>& pBefore)
{
    if (pText == LinesToText(pBefore))
        return pBefore;
    return TextToLines(pText);
}

QString LinesToText(const std::vector<std::string>& pLines)
{
    QStringList lParts;
    lParts.reserve(static_cast<qsizetype>(pLines.size()));
    for (const std::string& lLine : pLines)
        lParts << QString::fromStdString(lLine);
    return lParts.join(QLatin1Char('\n'));
}

QHBoxLayout* MakeOkCancelRow(QDialog* pDialog, QPushButton*& pOk, QPushButton*& pCancel)
{
    auto* lRow = new QHBoxLayout();
    lRow->addStretch(1);
    pOk = MakeButton(QStringLiteral("OK"), QStringLiteral("symbol-ok"), QStringLiteral("bbtOk"),
                     pDialog);
    pCancel = MakeButton(QStringLiteral("Cancel"), QStringLiteral("symbol-cancel"),
                         QStringLiteral("bbtCancel"), pDialog);
    // Neither button becomes the default by taking focus, so Enter in a field does not press one.
    pOk->setAutoDefault(false);
    pCancel->setAutoDefault(false);
    lRow->addWidget(pOk);
    lRow->addSpacing(8);
    lRow->addWidget(pCancel);
    QObject::connect(pOk, &QPushButton::clicked, pDialog, &QDialog::accept);
    QObject::connect(pCancel, &QPushButton::clicked, pDialog, &QDialog::reject);
    return lRow;
}
