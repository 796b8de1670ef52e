/*
 * Edits a tyHtmlTexts in a modal dialog: EditHtmlTexts loads the blocks into Scintilla editors,
 * runs the dialog and copies them back only after OK. The constructor builds the pages through
 * AddPage, which pairs an editor with a preview under a shared integer tag. The live update relies
 * on that tag: a text change leads to HtmlChange, which looks the preview up in FPreviewByTag and
 * renders the editor's whole text again. Showing the dialog runs the same refresh over all the
 * editors.
 */
#include "dialogs/htmltextsdialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include "dialogs/dialoghelpers.h"
#include "resources/glyphs.h"

namespace {

// In pixels and fixed: when the dialog grows, only the editor above the preview gains height.
constexpr int cPreviewHeight = 150;

// Keys of FPreviewByTag, stored on each editor as its "Tag" property. They must differ from one
// another, or a later page would replace an earlier page's entry in the map. None may be 0, the
// number read from an editor that lacks the property.
enum : int {
    tagUnassignedTitle = 10,
    tagUnassignedWith = 11,
    tagUnassignedWithout = 12,
    tagWithoutUpdateTitle = 20,
    tagWithoutUpdateWith = 21,
    tagWithoutUpdateWithout = 22,
    tagMore10 = 30,
    tagWhy = 40,
};

// Scintilla sizes its fonts in points: the pixel sizes are given at 96 dpi.
QFont EditorFont(int pPixelSize)
{
    // The family is looked up first because QFont accepts a missing name and substitutes another
    // font, which need not be fixed-width.
    QFont lFont = QFontDatabase::families().contains(QStringLiteral("Consolas"))
                      ? QFont(QStringLiteral("Consolas"))
                      : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 13 pixels become 9.75 points and 11 become 8.25, hence the fractional setter; whole points
    // would change the sizes.
    lFont.setPointSizeF(pPixelSize * 72.0 / 96.0);
    return lFont;
}

void ConfigureEditor(QsciScintilla* pEditor)
{
    const QFont lFont = EditorFont(13);
    const QFont lGutterFont = EditorFont(11);
    pEditor->setUtf8(true);
    // Enter inserts a bare line feed on every platform. This governs new line ends only; text
    // loaded later keeps the ends it comes with.
    pEditor->setEolMode(QsciScintilla::EolUnix);
    // The texts are short; Tab moves on to the preview and the buttons.
    LeaveOnTab(pEditor);
    // The editor is the lexer's parent, so the lexer is deleted along with it.
    auto* lLexer = new QsciLexerHTML(pEditor);
    lLexer->setDefaultFont(lFont);
    // Style -1 stands for all styles: the lexer's own per-style fonts give way to this one,
    // leaving colours to set the kinds of token apart.
    lLexer->setFont(lFont, -1);
    pEditor->setLexer(lLexer);

    // Gutter, left to right: marks, line numbers, folding band (folding
    // itself stays off), change band, and a thin margin before the text.
    pEditor->setMargins(5);
    pEditor->setMarginType(0, QsciScintilla::SymbolMargin);
    pEditor->setMarginWidth(0, 13);
    pEditor->setMarginType(1, QsciScintilla::NumberMargin);
    // The width is measured from the sample text, which leaves room for five digits.
    pEditor->setMarginWidth(1, QStringLiteral("00000"));
    pEditor->setMarginLineNumbers(1, true);
    // With folding off the band stays empty: showing the folder markers there
    // would draw Scintilla's default circles beside every foldable tag.
    pEditor->setMarginType(2, QsciScintilla::SymbolMargin);
    pEditor->setMarginMarkerMask(2, 0);
    pEditor->setMarginWidth(2, 12);
    pEditor->setMarginType(3, QsciScintilla::SymbolMargin);
    // With an empty mask no marker is drawn here; this margin and the next only take up their 4
    // and 3 pixels.
    pEditor->setMarginMarkerMask(3, 0);
    pEditor->setMarginWidth(3, 4);
    pEditor->setMarginType(4, QsciScintilla::SymbolMargin);
    pEditor->setMarginMarkerMask(4, 0);
    pEditor->setMarginWidth(4, 3);
    pEditor->setMarginsFont(lGutterFont);

    // A horizontal scroll bar only while a line is wider than the editor.
    pEditor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    // Tracking grows the one-pixel start width to that of the widest line displayed.
    pEditor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);

    QColor lSelection = pEditor->palette().color(QPalette::Highlight);
    // At 40 % opacity the highlighting colours stay readable through the selection.
    lSelection.setAlphaF(0.4);
    pEditor->setSelectionBackgroundColor(lSelection);
}

} // namespace

// ---------------------------------------------------------------- THtmlPreview

THtmlPreview::THtmlPreview(QWidget* pParent)
    : QTextBrowser(pParent)
{
    // A click on a link must not navigate: QTextBrowser would otherwise try to replace the
    // rendered block with the link's target.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // The selector matches the class by its meta-object name, so renaming THtmlPreview means
    // changing this string too.
    setStyleSheet(QStringLiteral("THtmlPreview { background: transparent; }"));
    setFixedHeight(cPreviewHeight);
}

QVariant THtmlPreview::loadResource(int, const QUrl&)
{
    // The blocks come from files the user edits; a preview must not read
    // other local files nor reach the network on their behalf.
    return {};
}

// ---------------------------------------------------------------- TfrmHtmlTexts

TfrmHtmlTexts::TfrmHtmlTexts(QWidget* pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("frmHtmlTexts"));
    setWindowTitle(QStringLiteral("Texts"));
    resize(624, 409);

    auto* lMain = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    lMain->addWidget(PageControl1, 1);

    // This tab widget is itself a page of PageControl1, so its three pages show as a second row of
    // tabs.
    PageControl2 = new QTabWidget(PageControl1);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl1->addTab(PageControl2, GlyphIcon(QStringLiteral("confused-face")),
                         QStringLiteral("Unassigned"));
    // Each AddPage call fills two members: the editor through the result, the preview through the
    // last argument. The order of the calls is the order of the tabs.
    seUnassigned_Title =
        AddPage(PageControl2, QStringLiteral("Title"), QStringLiteral("document-header"),
                QStringLiteral("seUnassigned_Title"), QStringLiteral("hlUnassigned_Title"),
                tagUnassignedTitle, hlUnassigned_Title);
    seUnassigned_With =
        AddPage(PageControl2, QStringLiteral("If tickets are found"),
                QStringLiteral("document-color-red-filled"), QStringLiteral("seUnassigned_With"),
                QStringLiteral("hlUnassigned_With"), tagUnassignedWith, hlUnassigned_With);
    seUnassigned_Without = AddPage(
        PageControl2, QStringLiteral("If everything is OK"),
        QStringLiteral("document-color-green-filled"), QStringLiteral("seUnassigned_Without"),
        QStringLiteral("hlUnassigned_Without"), tagUnassignedWithout, hlUnassigned_Without);

    PageControl3 = new QTabWidget(PageControl1);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    PageControl1->addTab(PageControl3, GlyphIcon(QStringLiteral("cold-face")),
                         QStringLiteral("Without Update"));
    seWithoutUpdate_Title =
        AddPage(PageControl3, QStringLiteral("Title"), QStringLiteral("document-header"),
                QStringLiteral("seWithoutUpdate_Title"), QStringLiteral("hlWithoutUpdate_Title"),
                tagWithoutUpdateTitle, hlWithoutUpdate_Title);
    seWithoutUpdate_With =
        AddPage(PageControl3, QStringLiteral("If tickets are found"),
                QStringLiteral("document-color-red-filled"), QStringLiteral("seWithoutUpdate_With"),
                QStringLiteral("hlWithoutUpdate_With"), tagWithoutUpdateWith, hlWithoutUpdate_With);
    seWithoutUpdate_Without = AddPage(PageControl3, QStringLiteral("If everything is OK"),
                                      QStringLiteral("document-color-green-filled"),
                                      QStringLiteral("seWithoutUpdate_Without"),
                                      QStringLiteral("hlWithoutUpdate_Without"),
                                      tagWithoutUpdateWithout, hlWithoutUpdate_Without);

    // The last two blocks have no variants and sit directly among the outer tabs.
    seMore10 = AddPage(PageControl1, QStringLiteral("> 10 Exchanges"), QStringLiteral("tired-face"),
                       QStringLiteral("seMore10"), QStringLiteral("hlMore10"), tagMore10, hlMore10);
    seWhy = AddPage(PageControl1, QStringLiteral("Why ?"), QStringLiteral("pouting-face"),
                    QStringLiteral("seWhy"), QStringLiteral("hlWhy"), tagWhy, hlWhy);

    lMain->addLayout(MakeOkCancelRow(this, bbtOk, bbtCancel));

    PageControl1->setCurrentIndex(0);
    PageControl2->setCurrentIndex(0);
    PageControl3->setCurrentIndex(0);
    TabOrderByLayout(this);
}

// Builds one page, editor over preview, and appends it to pTabs. The widgets belong to the page
// through Qt's parent links, so the returned pointer and pPreview are not for the caller to
// delete. pTag must not be in use by another page.
QsciScintilla* TfrmHtmlTexts::AddPage(QTabWidget* pTabs, const QString& pCaption,
                                      const QString& pGlyph, const QString& pEditorName,
                                      const QString& pPreviewName, int pTag,
                                      THtmlPreview*& pPreview)
{
    auto* lPage = new QWidget(pTabs);
    auto* lLayout = new QVBoxLayout(lPage);
    lLayout->setContentsMargins(0, 0, 0, 0);
    lLayout->setSpacing(0);
    auto* lEditor = new QsciScintilla(lPage);
    lEditor->setObjectName(pEditorName);
    lEditor->setProperty("Tag", pTag);
    ConfigureEditor(lEditor);
    // Lets eventFilter see the editor's key presses before the editor does.
    lEditor->installEventFilter(this);
    pPreview = new THtmlPreview(lPage);
    pPreview->setObjectName(pPreviewName);
    lLayout->addWidget(lEditor, 1);
    lLayout->addWidget(pPreview);
    pTabs->addTab(lPage, GlyphIcon(pGlyph), pCaption);
    // Registered before the signal is connected, so the first change already finds its preview.
    FPreviewByTag[pTag] = pPreview;
    // textChanged does not say which editor sent it, so the lambda captures the editor.
    connect(lEditor, &QsciScintilla::textChanged, this, [this, lEditor] { HtmlChange(lEditor); });
    return lEditor;
}

// A setText that changes an editor's content emits textChanged, so its preview already follows
// here, before the dialog is shown.
void TfrmHtmlTexts::SetTexts(const tyHtmlTexts& pTexts)
{
    seUnassigned_Title->setText(LinesToText(pTexts.Unassigned_Title));
    seUnassigned_With->setText(LinesToText(pTexts.Unassigned_With));
    seUnassigned_Without->setText(LinesToText(pTexts.Unassigned_Without));
    seWithoutUpdate_Title->setText(LinesToText(pTexts.WithoutUpdate_Title));
    seWithoutUpdate_With->setText(LinesToText(pTexts.WithoutUpdate_With));
    seWithoutUpdate_Without->setText(LinesToText(pTexts.WithoutUpdate_Without));
    seMore10->setText(LinesToText(pTexts.More10));
    seWhy->setText(LinesToText(pTexts.Why));
}

// pTexts is read as well as written: TextToLines receives each block's previous lines beside the
// edited text. Pass the set the editors were loaded from, not an empty one.
void TfrmHtmlTexts::GetTexts(tyHtmlTexts& pTexts) const
{
    pTexts.Unassigned_Title = TextToLines(seUnassigned_Title->text(), pTexts.Unassigned_Title);
    pTexts.Unassigned_With = TextToLines(seUnassigned_With->text(), pTexts.Unassigned_With);
    pTexts.Unassigned_Without =
        TextToLines(seUnassigned_Without->text(), pTexts.Unassigned_Without);
    pTexts.WithoutUpdate_Title =
        TextToLines(seWithoutUpdate_Title->text(), pTexts.WithoutUpdate_Title);
    pTexts.WithoutUpdate_With =
        TextToLines(seWithoutUpdate_With->text(), pTexts.WithoutUpdate_With);
    pTexts.WithoutUpdate_Without =
        TextToLines(seWithoutUpdate_Without->text(), pTexts.WithoutUpdate_Without);
    pTexts.More10 = TextToLines(seMore10->text(), pTexts.More10);
    pTexts.Why = TextToLines(seWhy->text(), pTexts.Why);
}

bool TfrmHtmlTexts::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The editor takes Escape for itself; in this dialog it closes the
    // dialog as everywhere else (no completion list is ever open to cancel).
    if (pEvent->type() == QEvent::KeyPress && qobject_cast<QsciScintilla*>(pWatched)) {
        const auto* lKey = static_cast<QKeyEvent*>(pEvent);
        // Only a bare Escape counts; with Shift, Ctrl or another modifier the key goes on to the
        // editor.
        if (lKey->key() == Qt::Key_Escape && lKey->modifiers() == Qt::NoModifier) {
            // Ends exec() with Rejected, so EditHtmlTexts discards the edits. Returning true then
            // keeps the key from the editor.
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void TfrmHtmlTexts::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    FormShow();
}

// Covers the editors whose text has raised no change signal; their previews would otherwise not
// have been rendered yet.
void TfrmHtmlTexts::FormShow()
{
    for (QsciScintilla* lEditor :
         {seUnassigned_Title, seUnassigned_With, seUnassigned_Without, seWithoutUpdate_Title,
          seWithoutUpdate_With, seWithoutUpdate_Without, seMore10, seWhy})
        HtmlChange(lEditor);
}

void TfrmHtmlTexts::HtmlChange(QsciScintilla* pSender)
{
    if (!pSender)
        return;
    // An editor without the property yields an invalid QVariant, which toInt turns into 0. No page
    // uses that tag, so the call ends without touching a preview.
    const auto lFound = FPreviewByTag.find(pSender->property("Tag").toInt());
    if (lFound == FPreviewByTag.end())
        return;
    lFound->second->setHtml(pSender->text());
}

bool EditHtmlTexts(tyHtmlTexts& pTexts, QWidget* pParent)
{
    TfrmHtmlTexts lDialog(DialogParent(pParent));
    lDialog.SetTexts(pTexts);
    // GetTexts overwrites pTexts in place, so it must not run before the user has accepted.
    if (lDialog.exec() != QDialog::Accepted)
        return false;
    lDialog.GetTexts(pTexts);
    return true;
}
