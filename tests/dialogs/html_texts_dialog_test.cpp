// The report texts dialog: tabs and editors, previews filled on show and
// refreshed only for the editor that changed, previews that fetch nothing,
// and OK / Cancel.
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include "dialogs/htmltextsdialog.h"
#include "dialogtestutil.h"
#include "support/tempdir.h"

namespace {

// Each block with its editor, tag and preview, in the record's order.
struct tyBlock {
    // A pointer to member, so one loop can reach the same block in any record:
    // lTexts.*lBlock.Field is the list of lines this row stands for.
    TStringList tyHtmlTexts::*Field;
    const char* Editor;
    // Expected value of the editor's "Tag" property. In the table the tens change with the group
    // of blocks and the units count within it: 10, 11, 12, then 20, 21, 22, then 30 and 40.
    int Tag;
    const char* Preview;
};
// The loops of these tests walk this table, so a block without a row is neither filled by
// SampleTexts nor checked by them. The order of the rows also decides the number each sample text
// carries.
const tyBlock cBlocks[] = {
    {&tyHtmlTexts::Unassigned_Title, "seUnassigned_Title", 10, "hlUnassigned_Title"},
    {&tyHtmlTexts::Unassigned_With, "seUnassigned_With", 11, "hlUnassigned_With"},
    {&tyHtmlTexts::Unassigned_Without, "seUnassigned_Without", 12, "hlUnassigned_Without"},
    {&tyHtmlTexts::WithoutUpdate_Title, "seWithoutUpdate_Title", 20, "hlWithoutUpdate_Title"},
    {&tyHtmlTexts::WithoutUpdate_With, "seWithoutUpdate_With", 21, "hlWithoutUpdate_With"},
    {&tyHtmlTexts::WithoutUpdate_Without, "seWithoutUpdate_Without", 22, "hlWithoutUpdate_Without"},
    {&tyHtmlTexts::More10, "seMore10", 30, "hlMore10"},
    {&tyHtmlTexts::Why, "seWhy", 40, "hlWhy"},
};

// Builds the same record on every call. Tests rely on this: they call it again after the dialog
// has run to get an unedited copy to compare with.
tyHtmlTexts SampleTexts()
{
    tyHtmlTexts lTexts;
    int i = 0;
    for (const auto& lBlock : cBlocks) {
        // Raised before use, so numbering starts at 1: the third row, Unassigned_Without, gets
        // "Block 3" and "Line two of block 3".
        ++i;
        lTexts.*lBlock.Field = {"<h2>Block " + std::to_string(i) + "</h2>",
                                "<p>Line two of block " + std::to_string(i) + "</p>"};
    }
    // These two assignments must follow the loop, which would otherwise overwrite them. This one
    // leaves a block of a single line holding a placeholder.
    lTexts.Unassigned_Title = {"<h2>Unassigned for %NBMINUTES% minutes</h2>"};
    // The escapes are UTF-8 bytes: C3 A9 is e acute and C3 A8 is e grave. The leading blanks of
    // the second line and the empty last line are there to show that nothing is trimmed on the way
    // through the dialog.
    lTexts.Why = {"<p>Caf\xc3\xa9 <b>cr\xc3\xa8me</b></p>", "  <li>indented</li>", ""};
    return lTexts;
}

// Runs pAction on the open dialog and returns what EditHtmlTexts reports: true after OK, false
// after Cancel or Escape. The action is registered first because EditHtmlTexts does not return
// until the dialog has closed.
bool RunTexts(tyHtmlTexts& pTexts, std::function<void(TfrmHtmlTexts*)> pAction)
{
    WhenModal<TfrmHtmlTexts>(std::move(pAction));
    return EditHtmlTexts(pTexts);
}

TEST(HtmlTextsDialog, TabsEditorsAndPreviewsOnOpening)
{
    tyHtmlTexts lTexts = SampleTexts();
    RunTexts(lTexts, [&lTexts](TfrmHtmlTexts* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Texts"));
        const QStringList lOuter = {"Unassigned", "Without Update", "> 10 Exchanges", "Why ?"};
        // A failed ASSERT inside the lambda leaves the lambda only, not the test. Here it keeps
        // the loop below from asking for tabs that do not exist.
        ASSERT_EQ(d->PageControl1->count(), lOuter.size());
        for (int i = 0; i < lOuter.size(); ++i)
            EXPECT_EQ(d->PageControl1->tabText(i), lOuter.at(i));
        EXPECT_EQ(d->PageControl1->currentIndex(), 0);
        // Both inner tab sets carry the same three captions and open on the first, so one loop
        // checks the two.
        for (QTabWidget* lInner : {d->PageControl2, d->PageControl3}) {
            ASSERT_EQ(lInner->count(), 3);
            EXPECT_EQ(lInner->tabText(0), QStringLiteral("Title"));
            EXPECT_EQ(lInner->tabText(1), QStringLiteral("If tickets are found"));
            EXPECT_EQ(lInner->tabText(2), QStringLiteral("If everything is OK"));
            EXPECT_EQ(lInner->currentIndex(), 0);
        }
        for (const auto& lBlock : cBlocks) {
            auto* lEditor = Find<QsciScintilla>(d, lBlock.Editor);
            auto* lPreview = Find<THtmlPreview>(d, lBlock.Preview);
            ASSERT_TRUE(lEditor && lPreview);
            // An unset property converts to 0, which no row uses, so an editor without a tag fails
            // here too.
            EXPECT_EQ(lEditor->property("Tag").toInt(), lBlock.Tag) << lBlock.Editor;
            // lexer() returns the base type. The cast gives null both for another kind of lexer
            // and for none at all, so either case fails.
            EXPECT_NE(qobject_cast<QsciLexerHTML*>(lEditor->lexer()), nullptr) << lBlock.Editor;
            EXPECT_EQ(lEditor->marginType(1), QsciScintilla::NumberMargin) << lBlock.Editor;
            EXPECT_EQ(lPreview->height(), 150) << lBlock.Preview;
            // The preview is on the same page, under its editor.
            EXPECT_EQ(lPreview->parentWidget(), lEditor->parentWidget()) << lBlock.Preview;
            // Comparing the first line alone keeps this check independent of how the editor joins
            // the lines of a block.
            const std::string lFirst = (lTexts.*lBlock.Field).front();
            EXPECT_TRUE(lEditor->text().startsWith(QString::fromStdString(lFirst)))
                << lBlock.Editor;
            EXPECT_FALSE(lPreview->toPlainText().isEmpty()) << lBlock.Preview;
        }
        // Placeholders are shown as written.
        EXPECT_TRUE(d->hlUnassigned_Title->toPlainText().contains(QStringLiteral("%NBMINUTES%")));
        // Ten characters are exactly the first paragraph: 4 for the first word, 1 for the space
        // and 5 for the second. The bold tags must be gone and the accents decoded from UTF-8.
        EXPECT_EQ(d->hlWhy->toPlainText().left(10), QStringLiteral("Caf\u00e9 cr\u00e8me"));
    });
}

// Opens a new dialog with fresh texts for each row, edits that row's editor and then looks at all
// the previews, so a signal wired to the wrong preview shows up whichever editor it belongs to.
TEST(HtmlTextsDialog, ChangeRefreshesOnlyItsOwnPreview)
{
    for (const auto& lChanged : cBlocks) {
        tyHtmlTexts lTexts = SampleTexts();
        RunTexts(lTexts, [&lChanged](TfrmHtmlTexts* d) {
            // Taken before the edit and keyed by preview name. The HTML is kept rather than the
            // plain text, so a change of formatting alone would be noticed as well.
            std::map<std::string, QString> lBefore;
            for (const auto& lBlock : cBlocks)
                lBefore[lBlock.Preview] = Find<THtmlPreview>(d, lBlock.Preview)->toHtml();
            auto* lEditor = Find<QsciScintilla>(d, lChanged.Editor);
            // Emptying the editor first makes the inserted heading its whole content, so the
            // preview can be compared for equality.
            lEditor->selectAll();
            lEditor->removeSelectedText();
            lEditor->insert(QStringLiteral("<h3>Now changed</h3>"));
            for (const auto& lBlock : cBlocks) {
                auto* lPreview = Find<THtmlPreview>(d, lBlock.Preview);
                // Both references point into cBlocks, so equal addresses mean the same row.
                // Iterating by value would break this comparison.
                if (&lBlock == &lChanged)
                    EXPECT_EQ(lPreview->toPlainText(), QStringLiteral("Now changed"))
                        << lBlock.Editor;
                else
                    EXPECT_EQ(lPreview->toHtml(), lBefore[lBlock.Preview])
                        << lChanged.Editor << " changed " << lBlock.Preview;
            }
        });
    }
}

TEST(HtmlTextsDialog, TypingUpdatesThePreviewAtOnce)
{
    tyHtmlTexts lTexts = SampleTexts();
    // Starts from an empty block, so that the typed characters are all the editor holds.
    lTexts.More10 = {};
    RunTexts(lTexts, [](TfrmHtmlTexts* d) {
        // Index 2 is the "> 10 Exchanges" page. It has to be the current one before its editor can
        // take the focus and the keys.
        d->PageControl1->setCurrentIndex(2);
        d->seMore10->setFocus();
        // The keys arrive one at a time, so the preview passes through unfinished markup such as
        // "<b". The checks look at the end state: the editor has added nothing of its own, and the
        // preview shows the text without its tags.
        QTest::keyClicks(d->seMore10, QStringLiteral("<b>typed</b>"));
        EXPECT_EQ(d->seMore10->text(), QStringLiteral("<b>typed</b>"));
        EXPECT_EQ(d->hlMore10->toPlainText(), QStringLiteral("typed"));
    });
}

TEST(HtmlTextsDialog, OkReturnsTheEditorsLines)
{
    tyHtmlTexts lTexts = SampleTexts();
    const bool lOk = RunTexts(lTexts, [](TfrmHtmlTexts* d) {
        // The text ends with a newline, so cutting it at its two newlines gives three lines, the
        // last one empty. The check after OK expects that third line to be kept.
        d->seWithoutUpdate_With->setText(QStringLiteral("<p>one</p>\n<p>two %NBDAYS%</p>\n"));
        // This block came in with two lines; once cleared by the user it must come back as no line
        // at all, not as one empty line.
        d->seUnassigned_Without->clear();
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(lOk);
    const tyHtmlTexts lSample = SampleTexts();
    EXPECT_EQ(lTexts.WithoutUpdate_With, (TStringList{"<p>one</p>", "<p>two %NBDAYS%</p>", ""}));
    EXPECT_TRUE(lTexts.Unassigned_Without.empty());
    // Untouched blocks come back line for line, blanks and non-ASCII kept.
    EXPECT_EQ(lTexts.Unassigned_Title, lSample.Unassigned_Title);
    EXPECT_EQ(lTexts.Why, lSample.Why);
    EXPECT_EQ(lTexts.More10, lSample.More10);
}

// A block of one empty line shows as an empty editor; OK keeps its line
// (saving it as an empty file would read back as no line at all).
TEST(HtmlTextsDialog, OkKeepsABlockOfOneEmptyLine)
{
    tyHtmlTexts lTexts = SampleTexts();
    // One empty line and no line look alike in an editor. Neither is touched here, and OK must
    // still return them as two different values.
    lTexts.More10 = {""};
    lTexts.Why = {};
    ASSERT_TRUE(RunTexts(lTexts, [](TfrmHtmlTexts* d) {
        EXPECT_TRUE(d->seMore10->text().isEmpty());
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    }));
    EXPECT_EQ(lTexts.More10, TStringList{""});
    EXPECT_TRUE(lTexts.Why.empty());
}

TEST(HtmlTextsDialog, CancelLeavesTheBlocksUnchanged)
{
    tyHtmlTexts lTexts = SampleTexts();
    const bool lOk = RunTexts(lTexts, [](TfrmHtmlTexts* d) {
        for (const auto& lBlock : cBlocks)
            Find<QsciScintilla>(d, lBlock.Editor)->setText(QStringLiteral("<p>edited</p>"));
        QTest::mouseClick(d->bbtCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(lOk);
    // A fresh sample is needed because lTexts is the very record the dialog was given, and so
    // cannot serve as its own reference.
    const tyHtmlTexts lSample = SampleTexts();
    for (const auto& lBlock : cBlocks)
        EXPECT_EQ(lTexts.*lBlock.Field, lSample.*lBlock.Field) << lBlock.Editor;
}

TEST(HtmlTextsDialog, PreviewLoadsNoResourceAndFollowsNoLink)
{
    TTempDir lDir;
    const std::string lSecret = lDir.File("secret.html");
    // The file exists and has content, so an invalid result below means the preview declined to
    // load it, not that there was nothing to read.
    WriteFileBytes(lSecret, "<p>not for the preview</p>");
    THtmlPreview lPreview;
    // In QTextBrowser the first switch lets a click navigate inside the widget and the second
    // hands outside links to the desktop. Both must be off for a click to do nothing.
    EXPECT_FALSE(lPreview.openLinks());
    EXPECT_FALSE(lPreview.openExternalLinks());
    const QUrl lLocal = QUrl::fromLocalFile(QString::fromStdString(lSecret));
    EXPECT_FALSE(lPreview.loadResource(QTextDocument::ImageResource, lLocal).isValid());
    EXPECT_FALSE(lPreview
                     .loadResource(QTextDocument::StyleSheetResource,
                                   QUrl(QStringLiteral("http://127.0.0.1:9/x.css")))
                     .isValid());
    // A link clicked in the preview does not replace what it shows.
    lPreview.setHtml(QStringLiteral("<a href=\"%1\">link</a>").arg(lLocal.toString()));
    // Following a link in a QTextBrowser ends in setSource. Calling it directly bypasses the two
    // switches tested above and shows that the preview keeps its content even then.
    lPreview.setSource(lLocal);
    EXPECT_FALSE(lPreview.toPlainText().contains(QStringLiteral("not for the preview")));
}

} // namespace

namespace {

// Whether the band of pMargin beside the first line is one plain colour.
bool MarginBandIsPlain(QsciScintilla* pEditor, int pMargin)
{
    // Margins lie side by side from the left, so the widths of those before pMargin add up to the
    // x where its band starts: for margin 2, the widths of margins 0 and 1.
    int lLeft = 0;
    for (int i = 0; i < pMargin; ++i)
        lLeft += pEditor->marginWidth(i);
    const int lWidth = pEditor->marginWidth(pMargin);
    const int lLineHeight =
        static_cast<int>(pEditor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0));
    const QImage lImage = pEditor->viewport()->grab().toImage();
    // The top left pixel of the band is the reference for the rest. A margin of width 0 has no
    // pixel to compare and counts as plain.
    const QRgb lFirst = lImage.pixel(lLeft, 0);
    for (int y = 0; y < lLineHeight; ++y)
        for (int x = lLeft; x < lLeft + lWidth; ++x)
            if (lImage.pixel(x, y) != lFirst)
                return false;
    return true;
}

} // namespace

// A list in a block: no marker beside its tags while folding is off, no
// horizontal scroll bar for short lines, and Escape in an editor closes the
// dialog as Cancel does.
TEST(HtmlTextsDialog, PlainGutterNoIdleScrollBarAndEscapeCloses)
{
    tyHtmlTexts lTexts = SampleTexts();
    // An element spread over several lines is what the HTML lexer can fold, so a fold marker would
    // appear beside the first line if the margin drew any.
    lTexts.Unassigned_Title = {"<ol>", "<li>One</li>", "</ol>"};
    const tyHtmlTexts lBefore = lTexts;
    bool lClosedByEscape = false;
    const bool lOk = RunTexts(lTexts, [&](TfrmHtmlTexts* d) {
        QsciScintilla* lEditor = d->seUnassigned_Title;
        // The window is activated, the editor focused and the events run before anything is
        // checked, so that the key sent later goes to an editor that really has the focus.
        d->activateWindow();
        lEditor->setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(MarginBandIsPlain(lEditor, 2)) << "a marker is drawn in the folding band";
        EXPECT_FALSE(lEditor->horizontalScrollBar()->isVisible());
        lEditor->setText(QString(400, QLatin1Char('x')));
        // The width is tracked as lines are drawn; a loaded machine may take a while.
        EXPECT_TRUE(QTest::qWaitFor(
            [lEditor] {
                // Grabbing the viewport forces a paint, and it is during painting that the editor
                // measures its lines and widens the scroll range. Waiting without it could see no
                // change.
                lEditor->viewport()->grab();
                return lEditor->horizontalScrollBar()->isVisible();
            },
            10000))
            << "a long line needs one";
        lEditor->setText(QStringLiteral("<ol>"));
        QTest::keyClick(lEditor, Qt::Key_Escape);
        // Read while the dialog still exists. Escape is sent to the editor, so this also shows
        // that the editor lets the key through to the dialog.
        lClosedByEscape = !d->isVisible() && d->result() == QDialog::Rejected;
    });
    EXPECT_TRUE(lClosedByEscape);
    EXPECT_FALSE(lOk);
    EXPECT_EQ(lTexts.Unassigned_Title, lBefore.Unassigned_Title);
}
