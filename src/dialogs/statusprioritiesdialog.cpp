/*
 * Edits the background colours of statuses and priorities, and the codes of priorities, on two
 * tabs. EditStatusAndPriorities gives the dialog copies of both vectors and takes them back after
 * OK, so Cancel drops the changes. Row n of a list stands for element n of its vector: a handler
 * changes the vector, refills the list from it and selects the row again. Mouse and key events
 * reach the handlers through eventFilter, while the combo box has its own connection. FIdxPriority
 * and FSampleColor carry the selected priority and the sample's colour from one handler to the
 * next.
 */
#include "dialogs/statusprioritiesdialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/dialoghelpers.h"
#include "followup/colors.h"

namespace {

constexpr int cItemHeight = 18;

// pColor is the colour the chooser starts with, and is replaced only when the result is true. A
// cancelled chooser returns an invalid QColor.
bool AskColourWithDialog(QWidget* pParent, TColor& pColor)
{
    const QColor lChosen = QColorDialog::getColor(ToQColor(pColor), pParent);
    if (!lChosen.isValid())
        return false;
    pColor = FromQColor(lChosen);
    return true;
}

QListWidget* MakeColourList(const QString& pName, QWidget* pParent)
{
    auto* lList = new QListWidget(pParent);
    lList->setObjectName(pName);
    lList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Fits the delegate, which gives each row the same height; rows of differing heights would
    // need this off.
    lList->setUniformItemSizes(true);
    // A view does not take ownership of its delegate, so the list is made its parent to free it.
    lList->setItemDelegate(new TColorItemDelegate(lList));
    return lList;
}

// The colour travels in Qt::UserRole, where the delegate's paint reads it. Items are appended, so
// they must be added in the order of the vector.
void AddColourItem(QListWidget* pList, const std::string& pText, TColor pColor)
{
    auto* lItem = new QListWidgetItem(ToQ(pText), pList);
    lItem->setData(Qt::UserRole, static_cast<int>(pColor));
}

// The current item need not be selected: Ctrl+click can deselect it while it stays current. That
// case gives -1, as does an empty list.
int SelectedRow(const QListWidget* pList)
{
    const QListWidgetItem* lItem = pList->currentItem();
    return lItem && lItem->isSelected() ? pList->currentRow() : -1;
}

} // namespace

// ---------------------------------------------------------------- TColorItemDelegate

void TColorItemDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& pOption,
                               const QModelIndex& pIndex) const
{
    QColor lBack;
    QColor lText;
    // A selected row shows the highlight colours, so its own colour is hidden until the selection
    // moves on.
    if (pOption.state.testFlag(QStyle::State_Selected)) {
        lBack = pOption.palette.color(QPalette::Highlight);
        lText = pOption.palette.color(QPalette::HighlightedText);
    } else {
        const TColor lColor = static_cast<TColor>(pIndex.data(Qt::UserRole).toInt());
        lBack = ToQColor(lColor);
        lText = ToQColor(GetContrastedColor(lColor));
    }
    // The view uses the same painter for its other rows, so the pen and font set here must not
    // stay behind.
    pPainter->save();
    pPainter->fillRect(pOption.rect, lBack);
    pPainter->setPen(lText);
    pPainter->setFont(pOption.font);
    pPainter->drawText(pOption.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       pIndex.data(Qt::DisplayRole).toString());
    if (pOption.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect lFocus;
        // Copies just the part common to all style options, such as rectangle, state and palette;
        // the background is set apart below.
        lFocus.QStyleOption::operator=(pOption);
        lFocus.backgroundColor = lBack;
        const QWidget* lWidget = pOption.widget;
        QStyle* lStyle = lWidget ? lWidget->style() : nullptr;
        if (lStyle)
            lStyle->drawPrimitive(QStyle::PE_FrameFocusRect, &lFocus, pPainter, lWidget);
    }
    pPainter->restore();
}

QSize TColorItemDelegate::sizeHint(const QStyleOptionViewItem& pOption,
                                   const QModelIndex& pIndex) const
{
    return {QStyledItemDelegate::sizeHint(pOption, pIndex).width(), cItemHeight};
}

// ---------------------------------------------------------------- TfrmStatusPriorities

TfrmStatusPriorities::TfrmStatusPriorities(TGetSavedColor pGetSavedColor, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , FGetSavedColor(std::move(pGetSavedColor))
{
    setObjectName(QStringLiteral("frmStatusPriorities"));
    setWindowTitle(QStringLiteral("Status & Priorities"));
    setFixedSize(425, 441);
    // Handlers ask for colours through this member, and passing this as parent opens the chooser
    // over the dialog.
    FChooseColor = [this](TColor& pColor) { return AskColourWithDialog(this, pColor); };

    auto* lMain = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    lMain->addWidget(PageControl, 1);

    tshStatus = new QWidget(PageControl);
    tshStatus->setObjectName(QStringLiteral("tshStatus"));
    auto* lStatusPage = new QVBoxLayout(tshStatus);
    lbxStatus = MakeColourList(QStringLiteral("lbxStatus"), tshStatus);
    lStatusPage->addWidget(lbxStatus);
    PageControl->addTab(tshStatus, QStringLiteral("Status"));

    tshPriorities = new QWidget(PageControl);
    tshPriorities->setObjectName(QStringLiteral("tshPriorities"));
    auto* lPrioPage = new QVBoxLayout(tshPriorities);
    lbxPriorities = MakeColourList(QStringLiteral("lbxPriorities"), tshPriorities);
    lPrioPage->addWidget(lbxPriorities, 1);
    auto* lPrioRow = new QHBoxLayout();
    cbPriority = new QComboBox(tshPriorities);
    cbPriority->setObjectName(QStringLiteral("cbPriority"));
    cbPriority->setEditable(false);
    pnlSamplePriority = new QLabel(tshPriorities);
    pnlSamplePriority->setObjectName(QStringLiteral("pnlSamplePriority"));
    // The caption is a code from the service: never read it as markup.
    pnlSamplePriority->setTextFormat(Qt::PlainText);
    pnlSamplePriority->setFixedWidth(101);
    pnlSamplePriority->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlSamplePriority->setAlignment(Qt::AlignCenter);
    pnlSamplePriority->setAutoFillBackground(true);
    lPrioRow->addWidget(cbPriority, 1);
    lPrioRow->addWidget(pnlSamplePriority);
    lPrioPage->addLayout(lPrioRow);
    PageControl->addTab(tshPriorities, QStringLiteral("Priorities"));

    lMain->addLayout(MakeOkCancelRow(this, bbtOk, bbtCancel));

    // activated comes from the user's choice, not from code. ShowPriorities clears, fills and
    // resets the combo, so a signal for index changes would call cbPriorityChange again from
    // within itself.
    connect(cbPriority, &QComboBox::activated, this, [this] { cbPriorityChange(); });
    // An item view gets mouse events on its viewport but key events on itself, hence two filters
    // for the priorities.
    lbxStatus->viewport()->installEventFilter(this);
    lbxPriorities->viewport()->installEventFilter(this);
    lbxPriorities->installEventFilter(this);
    pnlSamplePriority->installEventFilter(this);
    TabOrderByLayout(this);
}

bool TfrmStatusPriorities::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The base result is returned unchanged, so handling an event here does not keep it from the
    // widget. The filter sees a release before the list does, but the press has already moved the
    // selection.
    const bool lResult = QDialog::eventFilter(pWatched, pEvent);
    switch (pEvent->type()) {
    case QEvent::MouseButtonDblClick:
        if (pWatched == lbxStatus->viewport())
            lbxStatusDblClick();
        else if (pWatched == pnlSamplePriority)
            pnlSamplePriorityDblClick();
        break;
    case QEvent::MouseButtonRelease:
        if (pWatched == lbxPriorities->viewport())
            lbxPrioritiesClick();
        break;
    case QEvent::KeyRelease:
        if (pWatched == lbxPriorities)
            lbxPrioritiesKeyUp();
        break;
    default:
        break;
    }
    return lResult;
}

void TfrmStatusPriorities::ShowStatus()
{
    lbxStatus->clear();
    for (const tyRestObject& lStatus : FStatus)
        AddColourItem(lbxStatus, lStatus._reference, lStatus.BgColor);
}

// Refills the list with all priorities and the combo with their distinct two-character codes. P2,
// P1, P2 and Low give four rows but only P1 and P2 in the combo. The selection is lost, so callers
// set it again.
void TfrmStatusPriorities::ShowPriorities()
{
    lbxPriorities->clear();
    cbPriority->clear();
    for (const tyRestObject& lPriority : FPriorities) {
        AddColourItem(lbxPriorities, lPriority._reference, lPriority.BgColor);
        const QString lCode = ToQ(lPriority.Text);
        if (lCode.size() == 2 && cbPriority->findText(lCode, Qt::MatchExactly) < 0)
            cbPriority->addItem(lCode);
    }
    // Sorting breaks any link between combo index and list row, so codes are looked up by text.
    cbPriority->model()->sort(0);
    // Qt selects the first item added to an empty combo by itself; this clears it until a priority
    // is selected.
    cbPriority->setCurrentIndex(-1);
}

void TfrmStatusPriorities::lbxStatusDblClick()
{
    const int lRow = SelectedRow(lbxStatus);
    if (lRow < 0 || lRow >= static_cast<int>(FStatus.size()))
        return;
    // The chooser works on a copy, so cancelling leaves the status as it was.
    TColor lColor = FStatus[static_cast<std::size_t>(lRow)].BgColor;
    if (!FChooseColor || !FChooseColor(lColor))
        return;
    FStatus[static_cast<std::size_t>(lRow)].BgColor = lColor;
    ShowStatus();
    lbxStatus->setCurrentRow(lRow);
}

void TfrmStatusPriorities::lbxPrioritiesClick()
{
    // Remembered for cbPriorityChange, which does nothing while this is -1.
    FIdxPriority = SelectedRow(lbxPriorities);
    if (FIdxPriority < 0 || FIdxPriority >= static_cast<int>(FPriorities.size()))
        return;
    const tyRestObject& lPriority = FPriorities[static_cast<std::size_t>(FIdxPriority)];
    const QString lCode = ToQ(lPriority.Text);
    // A code that is not two characters long is not in the combo: findText gives -1 and the combo
    // goes blank, while the sample still shows the code.
    cbPriority->setCurrentIndex(cbPriority->findText(lCode, Qt::MatchExactly));
    PaintSample(lCode, lPriority.BgColor);
}

void TfrmStatusPriorities::cbPriorityChange()
{
    if (FIdxPriority < 0 || FIdxPriority >= static_cast<int>(FPriorities.size()))
        return;
    const int lIdx = FIdxPriority;
    tyRestObject& lPriority = FPriorities[static_cast<std::size_t>(lIdx)];
    // Read before ShowPriorities, which empties the combo.
    const std::string lCode = ToStd(cbPriority->currentText());
    // The stored colour of the code, not one changed in this dialog since.
    lPriority.BgColor = FGetSavedColor ? FGetSavedColor("Priority", lCode) : lPriority.BgColor;
    lPriority.Text = lCode;
    ShowPriorities();
    lbxPriorities->setCurrentRow(lIdx);
    lbxPriorities->setFocus();
    // Selecting a row from code sends no mouse event, so the combo and sample are brought up to
    // date by hand.
    lbxPrioritiesClick();
}

void TfrmStatusPriorities::pnlSamplePriorityDblClick()
{
    const QString lCaption = pnlSamplePriority->text();
    const int lRow = SelectedRow(lbxPriorities);
    if (lCaption.size() != 2 || lRow < 0)
        return;
    TColor lColor = FSampleColor;
    if (!FChooseColor || !FChooseColor(lColor))
        return;
    const std::string lCode = ToStd(lCaption);
    // The colour goes to all priorities sharing the code: with P1, P2, P1 and the first selected,
    // the first and third change. A change in the combo touches the selected one alone.
    for (tyRestObject& lPriority : FPriorities)
        if (lPriority.Text == lCode)
            lPriority.BgColor = lColor;
    ShowPriorities();
    lbxPriorities->setCurrentRow(lRow);
    // The combo keeps showing the code of the selected priority.
    cbPriority->setCurrentIndex(cbPriority->findText(lCaption, Qt::MatchExactly));
    PaintSample(lCaption, lColor);
}

// Keeps the colour as the chooser's next starting point. The palette's Window colour shows because
// the constructor turned on the label's automatic background fill.
void TfrmStatusPriorities::PaintSample(const QString& pCaption, TColor pColor)
{
    FSampleColor = pColor;
    pnlSamplePriority->setText(pCaption);
    QPalette lPalette = pnlSamplePriority->palette();
    lPalette.setColor(QPalette::Window, ToQColor(pColor));
    lPalette.setColor(QPalette::WindowText, ToQColor(GetContrastedColor(pColor)));
    pnlSamplePriority->setPalette(lPalette);
}

bool EditStatusAndPriorities(tyRestObjects& pStatus, tyRestObjects& pPriorities,
                             const TGetSavedColor& pGetSavedColor, QWidget* pParent)
{
    TfrmStatusPriorities lDialog(pGetSavedColor, DialogParent(pParent));
    // The copies must be in place before the two Show calls, which fill the lists from them.
    lDialog.FStatus = pStatus;
    lDialog.FPriorities = pPriorities;
    lDialog.ShowStatus();
    lDialog.ShowPriorities();
    lDialog.PageControl->setCurrentWidget(lDialog.tshStatus);
    if (lDialog.exec() != QDialog::Accepted)
        return false;
    pStatus = lDialog.FStatus;
    pPriorities = lDialog.FPriorities;
    return true;
}

bool EditStatusAndPriorities(tyRestObjects& pStatus, tyRestObjects& pPriorities,
                             const std::string& pFichINI, QWidget* pParent)
{
    // The lambda holds pFichINI by reference, which is fine because the modal dialog using it is
    // gone before this call returns.
    return EditStatusAndPriorities(
        pStatus, pPriorities,
        [&pFichINI](const std::string& pType, const std::string& pValue) {
            return GetSavedColor(pFichINI, pType, pValue);
        },
        pParent);
}
