// The SMTP settings dialog and its test mail.
#pragma once

#include <QDialog>
#include <functional>

#include "records/settingsrecords.h"
#include "report/mailer.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// How the dialog sends its test mail; tests put their own here.
using TSendMail = std::function<tyMailResult(const tySMTPserver&, const tyMailMessage&)>;

class TfrmSMTP : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSMTP(QWidget* pParent = nullptr);

    QLineEdit* ledtServer = nullptr;
    QLineEdit* ledtPort = nullptr;
    QCheckBox* chkSSL = nullptr;
    QLineEdit* ledtUsername = nullptr;
    QLineEdit* ledtPassword = nullptr;
    QLineEdit* ledtDefaultTo = nullptr;
    QLineEdit* ledtDefaultCc = nullptr;
    QCheckBox* chkSkipEmptyReport = nullptr;
    QCheckBox* chkSendToFound = nullptr;
    QCheckBox* chkSkipUnchangedReport = nullptr;
    QCheckBox* chkMarkNewTickets = nullptr;
    QCheckBox* chkDigestPerReceiver = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* bbtOk = nullptr;
    QPushButton* bbtCancel = nullptr;

    TSendMail FSendMail = SendMail;

    void SetServer(const tySMTPserver& pSMTPserver);
    // The settings as they are to be stored: trimmed names, port 25 when
    // the field holds no number, receivers as typed.
    void GetServer(tySMTPserver& pSMTPserver) const;
    // Sends the test mail with the fields as they stand.
    void BitBtn1Click();

private:
    // Settings without a field of their own (the sender address) pass
    // through unchanged, and the test mail uses them.
    tySMTPserver FOther;
};

// Shows the dialog on pSMTPserver; on OK the settings are replaced by the
// fields and the result is true. Otherwise pSMTPserver stays as it was.
bool ConfigureSMTPserver(tySMTPserver& pSMTPserver, QWidget* pParent = nullptr);
