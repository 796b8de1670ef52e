// The "Filters" dialog: the two thresholds of the classification rules and
// the statuses whose tickets never count as not updated.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "followup/workingtime.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;
class TUpDown;
class TtshWorkingTime;

class TfrmFilters : public QDialog {
    Q_OBJECT

public:
    explicit TfrmFilters(QWidget* pParent = nullptr);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* tshStatus = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* ledtNbMinutes = nullptr;
    QLineEdit* ledtNbDays = nullptr;
    TUpDown* udMinutes = nullptr;
    TUpDown* udDays = nullptr;
    QListWidget* ListBox = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* bbtRemplacer = nullptr;
    QPushButton* bbtAjouter = nullptr;
    QPushButton* bbtSupprimer = nullptr;
    QPushButton* bbtMonter = nullptr;
    QPushButton* bbtDescendre = nullptr;
    QPushButton* bbtTri = nullptr;
    QPushButton* bbtOk = nullptr;
    QPushButton* bbtCancel = nullptr;
    // The optional working-time page, and the calendar it edits: on OK, the
    // page's fields once they all read.
    TtshWorkingTime* tshWorkingTime = nullptr;
    tyWorkingTime FWorkingTime;

    void ListBoxClick();
    void ListBoxKeyUp() { ListBoxClick(); }
    void EditKeyUp();
    void bbtActionClick(QPushButton* pSender);

    // OK: refused, the dialog staying open, while a field does not read.
    void accept() override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};

// Edits the thresholds and the ignore list; true, with the edited values,
// when the user pressed OK. An empty or non-numeric field gives 15 minutes
// or 14 days. With pWorkingTime, the dialog also shows the working-time page.
bool EditFilters(int& pNbMinutes, int& pNbDays, std::vector<std::string>& pStatusToIgnore,
                 QWidget* pParent = nullptr, tyWorkingTime* pWorkingTime = nullptr);
