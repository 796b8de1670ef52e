// The organizations and teams selection dialog: which organizations the
// follow-up loads, and which teams it watches and reports to.
#pragma once

#include <QDialog>
#include <functional>

#include "records/restrecords.h"

class QListWidget;
class QPushButton;
class QTabWidget;

// The distinct teams (id and name) serving any of the given organizations.
using TGetTeamsFromOrganization = std::function<tyRestTeams(const tyRestOrganizations&)>;

class TfmChooseOrga : public QDialog {
    Q_OBJECT

public:
    explicit TfmChooseOrga(TGetTeamsFromOrganization pGetTeamsFromOrganization,
                           QWidget* pParent = nullptr);

    tyRestOrganizations FOrganizations;
    tyRestOrganizations FSelectedOrganizations;
    tyRestTeams FTeams;
    tyRestTeams FSelectedTeams;

    QTabWidget* PageControl = nullptr;
    QWidget* tshOrganizations = nullptr;
    QWidget* tshTeams = nullptr;
    QListWidget* clbOrga = nullptr;
    QListWidget* clbTeams = nullptr;
    QPushButton* bbtDbNone = nullptr;
    QPushButton* bbtDbInvert = nullptr;
    QPushButton* bbtDbAll = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* bbtOk = nullptr;
    QPushButton* bbtCancel = nullptr;

    void ShowOrgas();
    void UpdateTeams();
    void UpdateSelectedTeams();
    void GetSelectedOrgas();
    void GetSelectedTeams();
    void bbtOrgaClick(QPushButton* pSender);
    void bbtTeamClick(QPushButton* pSender);
    void clbOrgaClickCheck();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    TGetTeamsFromOrganization FGetTeamsFromOrganization;
    // Set while the program itself changes marks, so that only the user's
    // clicks count as a change of the organization marks.
    bool FUpdating = false;
};

// Shows the dialog; on OK both selections are replaced by whole copies of
// the chosen records and the result is true. Otherwise nothing changes.
bool ChooseOrga(const tyRestOrganizations& pOrganizations,
                tyRestOrganizations& pSelectedOrganizations, const tyRestTeams& pTeams,
                tyRestTeams& pSelectedTeams,
                const TGetTeamsFromOrganization& pGetTeamsFromOrganization,
                QWidget* pParent = nullptr);
// The same, the teams of the organizations coming from the pair list.
bool ChooseOrga(const tyRestOrganizations& pOrganizations,
                tyRestOrganizations& pSelectedOrganizations, const tyRestTeams& pTeams,
                tyRestTeams& pSelectedTeams, const tyRestOrganizationsTeamss& pOrganizationsTeams,
                QWidget* pParent = nullptr);
