// The "Texts" dialog: the eight HTML blocks around the report's tables,
// each in a source editor with HTML highlighting over a live preview.
#pragma once

#include <QDialog>
#include <QTextBrowser>
#include <map>

#include "report/htmltexts.h"

class QsciScintilla;
class QTabWidget;
class QPushButton;

// A rich-text preview of the supervisor's own HTML. It never fetches
// anything: no image, style sheet or link target is loaded, local or remote.
class THtmlPreview : public QTextBrowser {
    Q_OBJECT

public:
    explicit THtmlPreview(QWidget* pParent = nullptr);
    QVariant loadResource(int pType, const QUrl& pName) override;
};

class TfrmHtmlTexts : public QDialog {
    Q_OBJECT

public:
    explicit TfrmHtmlTexts(QWidget* pParent = nullptr);

    QTabWidget* PageControl1 = nullptr;
    QTabWidget* PageControl2 = nullptr; // inner tabs of "Unassigned"
    QTabWidget* PageControl3 = nullptr; // inner tabs of "Without Update"

    QsciScintilla* seUnassigned_Title = nullptr;
    QsciScintilla* seUnassigned_With = nullptr;
    QsciScintilla* seUnassigned_Without = nullptr;
    QsciScintilla* seWithoutUpdate_Title = nullptr;
    QsciScintilla* seWithoutUpdate_With = nullptr;
    QsciScintilla* seWithoutUpdate_Without = nullptr;
    QsciScintilla* seMore10 = nullptr;
    QsciScintilla* seWhy = nullptr;

    THtmlPreview* hlUnassigned_Title = nullptr;
    THtmlPreview* hlUnassigned_With = nullptr;
    THtmlPreview* hlUnassigned_Without = nullptr;
    THtmlPreview* hlWithoutUpdate_Title = nullptr;
    THtmlPreview* hlWithoutUpdate_With = nullptr;
    THtmlPreview* hlWithoutUpdate_Without = nullptr;
    THtmlPreview* hlMore10 = nullptr;
    THtmlPreview* hlWhy = nullptr;

    QPushButton* bbtOk = nullptr;
    QPushButton* bbtCancel = nullptr;

    // Blocks in and out of the editors.
    void SetTexts(const tyHtmlTexts& pTexts);
    void GetTexts(tyHtmlTexts& pTexts) const;

    // Fills every preview from its editor.
    void FormShow();
    // Refreshes the preview of the editor that changed, found by its tag.
    void HtmlChange(QsciScintilla* pSender);

protected:
    void showEvent(QShowEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QsciScintilla* AddPage(QTabWidget* pTabs, const QString& pCaption, const QString& pGlyph,
                           const QString& pEditorName, const QString& pPreviewName, int pTag,
                           THtmlPreview*& pPreview);

    std::map<int, THtmlPreview*> FPreviewByTag;
};

// Shows the dialog on pTexts; on OK the eight blocks are replaced by the
// editors' lines and the result is true. Otherwise pTexts stays as it was.
bool EditHtmlTexts(tyHtmlTexts& pTexts, QWidget* pParent = nullptr);
