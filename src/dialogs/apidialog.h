// The API access dialog: hosted or own server, the instance, the OAuth2
// client and the API operator's credentials. A live label shows the address
// these settings give; OK is offered only when all five texts are filled.
#pragma once

#include <QDialog>

#include "records/settingsrecords.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmSetVarnelItsmConfig : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSetVarnelItsmConfig(QWidget* pParent = nullptr);

    // Fills the controls from pICI (its token fields are not looked at).
    void LoadFrom(const tyVarnelITSM& pICI);
    // Copies the controls back as typed; the token fields are left alone.
    void SaveTo(tyVarnelITSM& pICI) const;

    // The address label's rich text for an instance text.
    static QString AddressHtml(const QString& pInstance, bool pSaaS);

    QLabel* lblInstance_ = nullptr;
    QCheckBox* chkSaaS = nullptr;
    QLineEdit* edtInstance = nullptr;
    QLabel* hlblInstance1 = nullptr;
    QLineEdit* ledtClientID = nullptr;
    QLineEdit* ledtClientSecret = nullptr;
    QLineEdit* ledtApiOperatorUsername = nullptr;
    QLineEdit* ledtApiOperatorPassword = nullptr;
    QPushButton* bbtOk = nullptr;
    QPushButton* bbtCancel = nullptr;

public slots:
    void edtInstanceChange();
    // The completeness rule: OK enabled exactly when the five texts are
    // non-empty once blanks and control characters around them are dropped.
    void ledtExit();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QLineEdit* NewLabelledEdit(const char* pName, const char* pLabel, int pX, int pY, bool pMasked);
};

// Shows the dialog modally on pICI. True when closed with OK: pICI then holds
// the texts as typed. False otherwise, pICI untouched.
bool SetVarnelItsmConfig(tyVarnelITSM& pICI, QWidget* pParent);
