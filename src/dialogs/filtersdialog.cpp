/*
 * Builds the fixed-size Filters window in code and runs it for EditFilters, which copies the
 * caller's values into the widgets, waits for the user and copies them back after OK. The list
 * buttons share bbtActionClick, which tells them apart by their Tag property and ends in
 * ListBoxClick, so that the edit and the button states follow the selection. Key and mouse
 * releases reach the same state code through the event filter. The widgets hold the working copy,
 * and the optional working-time page is read into FWorkingTime by accept() before the dialog may
 * close.
 */
#include "dialogs/filtersdialog.h"

#include <QCollator>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/dialoghelpers.h"
#include "dialogs/spinedit.h"
#include "dialogs/workingtimedialog.h"

namespace {

// Used when a field's text does not read as a number, not as opening values.
constexpr int cDefaultNbMinutes = 15;
constexpr int cDefaultNbDays = 14;
constexpr int cGroupMargin = 6;

// Starts at 1 because a missing Tag property reads as 0, which matches no action.
enum : int { tagReplace = 1, tagAdd, tagRemove, tagUp, tagDown, tagSort };

// Returns the group, which owns the label, the edit and the up-down control; the last two are also
// handed back through pEdit and pUpDown.
QGroupBox* MakeThresholdGroup(const QString& pTitle, const QString& pGroupName,
                              const QString& pLabel, const QString& pEditName,
                              const QString& pUpDownName, QLineEdit*& pEdit, TUpDown*& pUpDown,
                              QWidget* pParent)
{
    auto* lGroup = new QGroupBox(pTitle, pParent);
    lGroup->setObjectName(pGroupName);
    auto* lLayout = new QVBoxLayout(lGroup);
    // Narrow side margins: the explanation stays on one line in the fixed width.
    lLayout->setContentsMargins(cGroupMargin, lLayout->contentsMargins().top(), cGroupMargin,
                                lLayout->contentsMargins().bottom());
    auto* lLabel = new QLabel(pLabel, lGroup);
    lLabel->setObjectName(pEditName + QStringLiteral("Label"));
    lLayout->addWidget(lLabel);
    auto* lRow = new QHBoxLayout();
    lRow->setSpacing(0);
    pEdit = new QLineEdit(lGroup);
    pEdit->setObjectName(pEditName);
    // Only digits can be typed, so no sign. The length is open: an empty field or a number beyond
    // the int range passes here and becomes the default in EditFilters.
    pEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), pEdit));
    pEdit->setFixedWidth(80);
    pEdit->setAlignment(Qt::AlignRight);
    lLabel->setBuddy(pEdit);
    pUpDown = new TUpDown(lGroup);
    pUpDown->setObjectName(pUpDownName);
    pUpDown->setRange(1, 1000);
    pUpDown->SetAssociate(pEdit);
    lRow->addWidget(pEdit);
    lRow->addWidget(pUpDown);
    lRow->addStretch(1);
    lLayout->addLayout(lRow);
    return lGroup;
}

} // namespace

TfrmFilters::TfrmFilters(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmFilters"));
    setWindowTitle(QStringLiteral("Filters"));
    setFixedSize(413, 329);

    auto* lMain = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    lMain->addWidget(PageControl1, 1);

    // ---- page "Delay"
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* lDelay = new QVBoxLayout(TabSheet1);
    lDelay->setContentsMargins(cGroupMargin, cGroupMargin, cGroupMargin, cGroupMargin);
    GroupBox2 = MakeThresholdGroup(
        QStringLiteral("Unassigned"), QStringLiteral("GroupBox2"),
        QStringLiteral("Number of minutes before the ticket is displayed in the list."),
        QStringLiteral("ledtNbMinutes"), QStringLiteral("udMinutes"), ledtNbMinutes, udMinutes,
        TabSheet1);
    GroupBox1 = MakeThresholdGroup(
        QStringLiteral("Tickets not updated"), QStringLiteral("GroupBox1"),
        QStringLiteral("Number of days before the ticket is displayed in the list."),
        QStringLiteral("ledtNbDays"), QStringLiteral("udDays"), ledtNbDays, udDays, TabSheet1);
    lDelay->addWidget(GroupBox2);
    lDelay->addWidget(GroupBox1);
    lDelay->addStretch(1);
    PageControl1->addTab(TabSheet1, QStringLiteral("Delay"));

    // ---- page of the statuses to ignore
    tshStatus = new QWidget(PageControl1);
    tshStatus->setObjectName(QStringLiteral("tshStatus"));
    auto* lStatus = new QVBoxLayout(tshStatus);
    QFont lFixed(QStringLiteral("Courier New"));
    lFixed.setStyleHint(QFont::TypeWriter);
    ListBox = new QListWidget(tshStatus);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setFont(lFixed);
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->setUniformItemSizes(true);
    ListBox->setStyleSheet(QStringLiteral("QListWidget::item { height: 15px; }"));
    Edit = new QLineEdit(tshStatus);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setFont(lFixed);
    lStatus->addWidget(ListBox, 1);
    lStatus->addWidget(Edit);

    bbtRemplacer = MakeButton(QStringLiteral("Replace"), QStringLiteral("replace"),
                              QStringLiteral("bbtRemplacer"), tshStatus);
    bbtAjouter = MakeButton(QStringLiteral("Add"), QStringLiteral("add"),
                            QStringLiteral("bbtAjouter"), tshStatus);
    bbtSupprimer = MakeButton(QStringLiteral("Remove"), QStringLiteral("delete"),
                              QStringLiteral("bbtSupprimer"), tshStatus);
    bbtTri = MakeButton(QString(), QStringLiteral("sort"), QStringLiteral("bbtTri"), tshStatus);
    bbtMonter =
        MakeButton(QString(), QStringLiteral("arrow-up"), QStringLiteral("bbtMonter"), tshStatus);
    bbtDescendre = MakeButton(QString(), QStringLiteral("arrow-down"),
                              QStringLiteral("bbtDescendre"), tshStatus);
    bbtTri->setToolTip(QStringLiteral("Sort"));
    bbtMonter->setToolTip(QStringLiteral("Up"));
    bbtDescendre->setToolTip(QStringLiteral("Down"));
    // Picture buttons whose glyph is missing still need something to show.
    const std::pair<QPushButton*, QString> lFallbacks[] = {
        {bbtTri, QStringLiteral("A..Z")},
        {bbtMonter, QStringLiteral("\u2191")},
        {bbtDescendre, QStringLiteral("\u2193")}};
    for (const auto& [lButton, lText] : lFallbacks)
        if (lButton->icon().isNull())
            lButton->setText(lText);

    auto* lButtons = new QHBoxLayout();
    const std::pair<QPushButton*, int> lTagged[] = {
        {bbtRemplacer, tagReplace}, {bbtAjouter, tagAdd},    {bbtSupprimer, tagRemove},
        {bbtMonter, tagUp},         {bbtDescendre, tagDown}, {bbtTri, tagSort}};
    for (const auto& lTaggedButton : lTagged) {
        QPushButton* const lButton = lTaggedButton.first; // a lambda may capture it (clang 14)
        lButton->setProperty("Tag", lTaggedButton.second);
        // Otherwise Enter in the edit could click one of these and change the list.
        lButton->setAutoDefault(false);
        connect(lButton, &QPushButton::clicked, this, [this, lButton] { bbtActionClick(lButton); });
    }
    lButtons->addWidget(bbtRemplacer);
    lButtons->addWidget(bbtAjouter);
    lButtons->addWidget(bbtSupprimer);
    lButtons->addStretch(1);
    lButtons->addWidget(bbtTri);
    lButtons->addWidget(bbtMonter);
    lButtons->addWidget(bbtDescendre);
    lStatus->addLayout(lButtons);
    PageControl1->addTab(tshStatus, QStringLiteral("Status to be ignored (tickets not updated)"));

    // ---- bottom row
    lMain->addLayout(MakeOkCancelRow(this, bbtOk, bbtCancel));

    // Keys reach the list itself but mouse events reach its viewport, so both are watched.
    ListBox->installEventFilter(this);
    ListBox->viewport()->installEventFilter(this);
    Edit->installEventFilter(this);

    PageControl1->setCurrentIndex(0);
    // Opening state: nothing selected, empty edit.
    ListBoxClick();
    // Must follow ListBoxClick, which switches Add off.
    bbtAjouter->setEnabled(true);
    // Runs last, once the fields built here exist. They sit in layouts, so the walk can order them
    // before the window is shown; the working-time page is added later and is not covered by it.
    TabOrderByLayout(this);
}

bool TfrmFilters::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    const bool lResult = QDialog::eventFilter(pWatched, pEvent);
    // Releases are used because the filter runs before the widget handles an event: at a press,
    // the selection or the text would still be the old one.
    if (pEvent->type() == QEvent::KeyRelease) {
        if (pWatched == ListBox)
            ListBoxKeyUp();
        else if (pWatched == Edit)
            EditKeyUp();
    } else if (pEvent->type() == QEvent::MouseButtonRelease && pWatched == ListBox->viewport()) {
        ListBoxClick();
    }
    return lResult;
}

void TfrmFilters::ListBoxClick()
{
    // The current item can be unselected, so both are tested; -1 stands for no selection.
    const int lIndex =
        ListBox->currentItem() && ListBox->currentItem()->isSelected() ? ListBox->currentRow() : -1;
    Edit->setText(lIndex >= 0 ? ListBox->item(lIndex)->text() : QString());
    bbtSupprimer->setEnabled(lIndex >= 0);
    bbtRemplacer->setEnabled(false);
    bbtAjouter->setEnabled(false);
    // With three rows, row 0 allows only Down, row 1 both and row 2 only Up; without a selection,
    // -1 fails both tests.
    bbtMonter->setEnabled(lIndex > 0);
    bbtDescendre->setEnabled(lIndex >= 0 && lIndex < ListBox->count() - 1);
}

// Runs after a key release in the edit and sets the buttons from the selection, the list and the
// typed text less its outer blanks. Up and Down keep the state ListBoxClick gave them, and so does
// Remove, except that an empty list switches it off.
void TfrmFilters::EditKeyUp()
{
    const QString lNew = Edit->text().trimmed();
    // Case is ignored: with "Closed" in the list, "closed" counts as present.
    const auto lInList = [this, &lNew] {
        for (int i = 0; i < ListBox->count(); ++i)
            if (ListBox->item(i)->text().compare(lNew, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const QListWidgetItem* lSelected =
        ListBox->currentItem() && ListBox->currentItem()->isSelected() ? ListBox->currentItem()
                                                                       : nullptr;
    if (ListBox->count() == 0) {
        bbtRemplacer->setEnabled(false);
        bbtSupprimer->setEnabled(false);
        bbtAjouter->setEnabled(!lNew.isEmpty());
    } else if (lSelected) {
        // This test does heed case: with "closed" selected, "Closed" enables Replace, so that the
        // spelling can be corrected, but not Add, since the list has it already.
        const bool lChanged = lNew != lSelected->text();
        bbtRemplacer->setEnabled(lChanged);
        bbtAjouter->setEnabled(lChanged && !lInList());
    } else {
        bbtRemplacer->setEnabled(false);
        bbtAjouter->setEnabled(!lNew.isEmpty() && !lInList());
    }
}

// Carries out the action given by the button's Tag. Edit text, row and count are taken before the
// list changes, and ListBoxClick at the end brings the edit and the buttons in line with the new
// selection.
void TfrmFilters::bbtActionClick(QPushButton* pSender)
{
    const QString lText = Edit->text();
    const int lIndex =
        ListBox->currentItem() && ListBox->currentItem()->isSelected() ? ListBox->currentRow() : -1;
    const int lCount = ListBox->count();
    const auto lSelect = [this](int pRow) {
        if (pRow < 0) {
            ListBox->setCurrentRow(-1);
            ListBox->clearSelection();
        } else {
            ListBox->setCurrentRow(pRow);
        }
    };
    // Only the texts trade places; the items stay, so the caller has to move the selection along.
    const auto lSwap = [this](int pA, int pB) {
        const QString lA = ListBox->item(pA)->text();
        ListBox->item(pA)->setText(ListBox->item(pB)->text());
        ListBox->item(pB)->setText(lA);
    };
    // Actions on an item need one; their buttons are disabled otherwise,
    // but a stray call must not touch the list.
    switch (pSender->property("Tag").toInt()) {
    case tagReplace:
        if (lIndex >= 0)
            ListBox->item(lIndex)->setText(lText);
        break;
    case tagAdd:
        ListBox->addItem(lText);
        lSelect(ListBox->count() - 1);
        break;
    case tagRemove:
        if (lIndex >= 0) {
            // takeItem gives the item up to the caller, who must delete it.
            delete ListBox->takeItem(lIndex);
            // The row above gets the selection: removing row 2 selects row 1, removing row 0
            // selects none, even with rows left.
            lSelect(lIndex - 1);
        }
        break;
    case tagUp:
        if (lIndex > 0) {
            lSwap(lIndex, lIndex - 1);
            lSelect(lIndex - 1);
        }
        break;
    case tagDown:
        if (lIndex >= 0 && lIndex < lCount - 1) {
            lSwap(lIndex, lIndex + 1);
            lSelect(lIndex + 1);
        }
        break;
    case tagSort: {
        QStringList lItems;
        for (int i = 0; i < lCount; ++i)
            lItems << ListBox->item(i)->text();
        // Kept by text, as the sort moves texts between rows. Of equal texts, indexOf finds the
        // first.
        const QString lCurrent = lIndex >= 0 ? lItems.at(lIndex) : QString();
        QCollator lCollator;
        lCollator.setCaseSensitivity(Qt::CaseInsensitive);
        // Texts the collator holds equal, such as ones differing only in case, keep their former
        // order.
        std::stable_sort(lItems.begin(), lItems.end(),
                         [&lCollator](const QString& pA, const QString& pB) {
                             return lCollator.compare(pA, pB) < 0;
                         });
        for (int i = 0; i < lCount; ++i)
            ListBox->item(i)->setText(lItems.at(i));
        // The selected item keeps its selection in its new place.
        lSelect(lIndex >= 0 ? static_cast<int>(lItems.indexOf(lCurrent)) : -1);
        break;
    }
    default:
        break;
    }
    ListBoxClick();
}

void TfrmFilters::accept()
{
    // Without the page the left side settles the test and OK closes the dialog. With it,
    // GetCalendar must succeed first; returning without the base call is what leaves the dialog
    // open.
    if (tshWorkingTime && !tshWorkingTime->GetCalendar(FWorkingTime))
        return;
    QDialog::accept();
}

// The edited values are written to the caller's variables only past the exec test, so Cancel or
// closing the window discards them.
bool EditFilters(int& pNbMinutes, int& pNbDays, std::vector<std::string>& pStatusToIgnore,
                 QWidget* pParent, tyWorkingTime* pWorkingTime)
{
    TfrmFilters lDialog(DialogParent(pParent));
    if (pWorkingTime) {
        lDialog.FWorkingTime = *pWorkingTime;
        lDialog.tshWorkingTime = AddWorkingTimePage(lDialog.PageControl1, *pWorkingTime);
    }
    lDialog.ledtNbMinutes->setText(QString::number(pNbMinutes));
    lDialog.ledtNbDays->setText(QString::number(pNbDays));
    for (const std::string& lStatus : pStatusToIgnore)
        lDialog.ListBox->addItem(ToQ(lStatus));
    // Repeats the opening state now that the list is filled; the constructor set it for an empty
    // one.
    lDialog.ListBoxClick();
    lDialog.bbtAjouter->setEnabled(true);
    if (lDialog.exec() != QDialog::Accepted)
        return false;
    // An empty text gives 15, and "99999999999" overflows and gives 15 too, but "0" reads as 0 and
    // is returned.
    pNbMinutes = StrToIntDef(lDialog.ledtNbMinutes->text(), cDefaultNbMinutes);
    pNbDays = StrToIntDef(lDialog.ledtNbDays->text(), cDefaultNbDays);
    // Rebuilt in list order, so moves and sorting carry over.
    pStatusToIgnore.clear();
    for (int i = 0; i < lDialog.ListBox->count(); ++i)
        pStatusToIgnore.push_back(ToStd(lDialog.ListBox->item(i)->text()));
    if (pWorkingTime)
        *pWorkingTime = lDialog.FWorkingTime;
    return true;
}
