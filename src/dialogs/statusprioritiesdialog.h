// The "Status & Priorities" dialog: the colour of each ticket status and
// priority in the report, and the short code that stands for each priority.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <functional>
#include <string>

#include "records/restrecords.h"

class QComboBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QPushButton;

// The stored colour of a status ("Status") or short code ("Priority").
using TGetSavedColor = std::function<TColor(const std::string& pType, const std::string& pValue)>;
// Asks the user for a colour starting from pColor; true, with pColor
// changed, when the user confirms.
using TChooseColor = std::function<bool(TColor& pColor)>;

// Paints each item in the colour it carries (Qt::UserRole, a colour
// reference) with black or white text, whichever reads better on it.
class TColorItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption,
               const QModelIndex& pIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override;
};

class TfrmStatusPriorities : public QDialog {
    Q_OBJECT

public:
    explicit TfrmStatusPriorities(TGetSavedColor pGetSavedColor, QWidget* pParent = nullptr);

    tyRestObjects FStatus;
    tyRestObjects FPriorities;
    int FIdxPriority = 0;
    // The colour dialog; tests put their own answer here.
    TChooseColor FChooseColor;

    QTabWidget* PageControl = nullptr;
    QWidget* tshStatus = nullptr;
    QWidget* tshPriorities = nullptr;
    QListWidget* lbxStatus = nullptr;
    QListWidget* lbxPriorities = nullptr;
    QComboBox* cbPriority = nullptr;
    QLabel* pnlSamplePriority = nullptr;
    QPushButton* bbtOk = nullptr;
    QPushButton* bbtCancel = nullptr;

    void ShowStatus();
    void ShowPriorities();
    void lbxStatusDblClick();
    void lbxPrioritiesClick();
    void lbxPrioritiesKeyUp() { lbxPrioritiesClick(); }
    void cbPriorityChange();
    void pnlSamplePriorityDblClick();
    // The colour the sample panel is painted in.
    TColor SampleColor() const { return FSampleColor; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void PaintSample(const QString& pCaption, TColor pColor);

    TGetSavedColor FGetSavedColor;
    TColor FSampleColor = 0xFFFFFF;
};

// Shows the dialog on copies of the lists; on OK the lists are replaced by
// the edited ones and the result is true. Otherwise they stay as they were.
bool EditStatusAndPriorities(tyRestObjects& pStatus, tyRestObjects& pPriorities,
                             const TGetSavedColor& pGetSavedColor, QWidget* pParent = nullptr);
// The same, the stored colours coming from the configuration file pFichINI.
bool EditStatusAndPriorities(tyRestObjects& pStatus, tyRestObjects& pPriorities,
                             const std::string& pFichINI, QWidget* pParent = nullptr);
