#include "dialogs/chooseorgadialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/dialoghelpers.h"
#include "followup/selection.h"

namespace {

constexpr int cItemHeight = 17;

// Every row of a check list is cItemHeight high, whatever the font and the
// style would make of it.
class TFixedRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override
    {
        return {QStyledItemDelegate::sizeHint(pOption, pIndex).width(), cItemHeight};
    }
};

QListWidget* MakeCheckList(const QString& pName, QWidget* pParent)
{
    auto* lList = new QListWidget(pParent);
    lList->setObjectName(pName);
    lList->setSelectionMode(QAbstractItemView::SingleSelection);
    lList->setUniformItemSizes(true);
    lList->setItemDelegate(new TFixedRowDelegate(lList));
    return lList;
}

void AddCheckItem(QListWidget* pList, const std::string& pText, bool pChecked)
{
    // Item texts are service data: a list item never reads them as markup.
    auto* lItem = new QListWidgetItem(ToQ(pText), pList);
    lItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    lItem->setCheckState(pChecked ? Qt::Checked : Qt::Unchecked);
}

// Tag -1 unticks every item, 0 inverts, 1 ticks.
void ApplyTag(QListWidget* pList, int pTag)
{
    for (int i = 0; i < pList->count(); ++i) {
        QListWidgetItem* lItem = pList->item(i);
        const bool lChecked = lItem->checkState() == Qt::Checked;
        const bool lNew = pTag < 0 ? false : (pTag == 0 ? !lChecked : true);
        lItem->setCheckState(lNew ? Qt::Checked : Qt::Unchecked);
    }
}

QHBoxLayout* MakeTagButtons(QWidget* pPage, const QString (&pNames)[3], QPushButton* (&pButtons)[3])
{
    static const QString cCaptions[] = {QStringLiteral("Select none"),
                                        QStringLiteral("Invert selection"),
                                        QStringLiteral("Select all")};
    static const QString cGlyphs[] = {QStringLiteral("uncheck-all"), QStringLiteral("invert"),
                                      QStringLiteral("check-all")};
    auto* lRow = new QHBoxLayout();
    for (int i = 0; i < 3; ++i) {
        pButtons[i] = MakeButton(cCaptions[i], cGlyphs[i], pNames[i], pPage);
        pButtons[i]->setProperty("Tag", i - 1);
        pButtons[i]->setAutoDefault(false);
        lRow->addWidget(pButtons[i]);
    }
    return lRow;
}

} // namespace

TfmChooseOrga::TfmChooseOrga(TGetTeamsFromOrganization pGetTeamsFromOrganization, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , FGetTeamsFromOrganization(std::move(pGetTeamsFromOrganization))
{
    setObjectName(QStringLiteral("fmChooseOrga"));
    setWindowTitle(QStringLiteral("Organizations & Teams selection"));
    setFixedSize(563, 309);

    auto* lMain = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    lMain->addWidget(PageControl, 1);

    tshOrganizations = new QWidget(PageControl);
    tshOrganizations->setObjectName(QStringLiteral("tshOrganizations"));
    auto* lOrgaPage = new QVBoxLayout(tshOrganizations);
    clbOrga = MakeCheckList(QStringLiteral("clbOrga"), tshOrganizations);
    // Two columns: items run down the first column, then the second.
    clbOrga->setFlow(QListView::TopToBottom);
    clbOrga->setWrapping(true);
    clbOrga->setResizeMode(QListView::Adjust);
    clbOrga->viewport()->installEventFilter(this);
    lOrgaPage->addWidget(clbOrga, 1);
    QPushButton* lOrgaButtons[3];
    lOrgaPage->addLayout(MakeTagButtons(
        tshOrganizations,
        {QStringLiteral("bbtDbNone"), QStringLiteral("bbtDbInvert"), QStringLiteral("bbtDbAll")},
        lOrgaButtons));
    bbtDbNone = lOrgaButtons[0];
    bbtDbInvert = lOrgaButtons[1];
    bbtDbAll = lOrgaButtons[2];
    PageControl->addTab(tshOrganizations, QStringLiteral("Organizations"));

    tshTeams = new QWidget(PageControl);
    tshTeams->setObjectName(QStringLiteral("tshTeams"));
    auto* lTeamPage = new QVBoxLayout(tshTeams);
    clbTeams = MakeCheckList(QStringLiteral("clbTeams"), tshTeams);
    lTeamPage->addWidget(clbTeams, 1);
    QPushButton* lTeamButtons[3];
    lTeamPage->addLayout(MakeTagButtons(
        tshTeams, {QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2"), QStringLiteral("BitBtn3")},
        lTeamButtons));
    BitBtn1 = lTeamButtons[0];
    BitBtn2 = lTeamButtons[1];
    BitBtn3 = lTeamButtons[2];
    PageControl->addTab(tshTeams, QStringLiteral("Teams"));

    for (QPushButton* lButton : lOrgaButtons)
        connect(lButton, &QPushButton::clicked, this, [this, lButton] { bbtOrgaClick(lButton); });
    for (QPushButton* lButton : lTeamButtons)
        connect(lButton, &QPushButton::clicked, this, [this, lButton] { bbtTeamClick(lButton); });
    connect(clbOrga, &QListWidget::itemChanged, this, [this] {
        if (!FUpdating)
            clbOrgaClickCheck();
    });

    lMain->addLayout(MakeOkCancelRow(this, bbtOk, bbtCancel));
    TabOrderByLayout(this);
}

bool TfmChooseOrga::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == clbOrga->viewport() && pEvent->type() == QEvent::Resize) {
        // Half the width per column, one item height per row.
        const int lWidth = std::max(1, clbOrga->viewport()->width() / 2);
        clbOrga->setGridSize(QSize(lWidth, cItemHeight));
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void TfmChooseOrga::ShowOrgas()
{
    FUpdating = true;
    clbOrga->clear();
    for (const tyRestOrganization& lOrga : FOrganizations) {
        if (!lOrga.ticketingModuleEnabled)
            continue;
        const bool lSelected =
            std::any_of(FSelectedOrganizations.begin(), FSelectedOrganizations.end(),
                        [&lOrga](const tyRestOrganization& p) { return p.id == lOrga.id; });
        AddCheckItem(clbOrga, lOrga.name, lSelected);
    }
    FUpdating = false;
}

void TfmChooseOrga::GetSelectedOrgas()
{
    FSelectedOrganizations.clear();
    for (int i = 0; i < clbOrga->count(); ++i) {
        const QListWidgetItem* lItem = clbOrga->item(i);
        if (lItem->checkState() != Qt::Checked)
            continue;
        const std::string lName = ToStd(lItem->text());
        // Only offered organizations can be chosen, also when a disabled one
        // bears the same name.
        for (const tyRestOrganization& lOrga : FOrganizations)
            if (lOrga.ticketingModuleEnabled && lOrga.name == lName)
                FSelectedOrganizations.push_back(lOrga);
    }
}

void TfmChooseOrga::UpdateTeams()
{
    GetSelectedOrgas();
    const tyRestTeams lTeams = FGetTeamsFromOrganization
                                   ? FGetTeamsFromOrganization(FSelectedOrganizations)
                                   : tyRestTeams();
    FUpdating = true;
    clbTeams->clear();
    for (const tyRestTeam& lTeam : lTeams)
        AddCheckItem(clbTeams, lTeam.name, false);
    FUpdating = false;
    UpdateSelectedTeams();
}

void TfmChooseOrga::UpdateSelectedTeams()
{
    FUpdating = true;
    for (int i = 0; i < clbTeams->count(); ++i) {
        QListWidgetItem* lItem = clbTeams->item(i);
        const std::string lName = ToStd(lItem->text());
        if (std::any_of(FSelectedTeams.begin(), FSelectedTeams.end(),
                        [&lName](const tyRestTeam& p) { return p.name == lName; }))
            lItem->setCheckState(Qt::Checked);
    }
    FUpdating = false;
}

void TfmChooseOrga::GetSelectedTeams()
{
    FSelectedTeams.clear();
    for (int i = 0; i < clbTeams->count(); ++i) {
        const QListWidgetItem* lItem = clbTeams->item(i);
        if (lItem->checkState() != Qt::Checked)
            continue;
        const std::string lName = ToStd(lItem->text());
        for (const tyRestTeam& lTeam : FTeams)
            if (lTeam.name == lName)
                FSelectedTeams.push_back(lTeam);
    }
}

void TfmChooseOrga::bbtOrgaClick(QPushButton* pSender)
{
    FUpdating = true;
    ApplyTag(clbOrga, pSender->property("Tag").toInt());
    FUpdating = false;
    UpdateTeams();
}

void TfmChooseOrga::bbtTeamClick(QPushButton* pSender)
{
    ApplyTag(clbTeams, pSender->property("Tag").toInt());
}

void TfmChooseOrga::clbOrgaClickCheck()
{
    UpdateTeams();
}

bool ChooseOrga(const tyRestOrganizations& pOrganizations,
                tyRestOrganizations& pSelectedOrganizations, const tyRestTeams& pTeams,
                tyRestTeams& pSelectedTeams,
                const TGetTeamsFromOrganization& pGetTeamsFromOrganization, QWidget* pParent)
{
    TfmChooseOrga lDialog(pGetTeamsFromOrganization, DialogParent(pParent));
    lDialog.FOrganizations = pOrganizations;
    lDialog.FSelectedOrganizations = pSelectedOrganizations;
    lDialog.FTeams = pTeams;
    lDialog.FSelectedTeams = pSelectedTeams;
    lDialog.ShowOrgas();
    lDialog.UpdateTeams();
    lDialog.UpdateSelectedTeams();
    lDialog.PageControl->setCurrentIndex(0);
    if (lDialog.exec() != QDialog::Accepted)
        return false;
    lDialog.GetSelectedOrgas();
    pSelectedOrganizations = lDialog.FSelectedOrganizations;
    lDialog.GetSelectedTeams();
    pSelectedTeams = lDialog.FSelectedTeams;
    return true;
}

bool ChooseOrga(const tyRestOrganizations& pOrganizations,
                tyRestOrganizations& pSelectedOrganizations, const tyRestTeams& pTeams,
                tyRestTeams& pSelectedTeams, const tyRestOrganizationsTeamss& pOrganizationsTeams,
                QWidget* pParent)
{
    return ChooseOrga(
        pOrganizations, pSelectedOrganizations, pTeams, pSelectedTeams,
        [&pOrganizationsTeams, &pTeams](const tyRestOrganizations& pOrga) {
            return GetTeamsFromOrganization(pOrga, pOrganizationsTeams, pTeams);
        },
        pParent);
}
