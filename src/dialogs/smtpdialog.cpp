/*
 * Builds the fixed-size form that edits one mail server record and can send a trial mail from it.
 * ConfigureSMTPserver drives the whole path: SetServer copies the record into the widgets, the
 * dialog runs modally, and after OK GetServer writes the widgets back into the caller's record.
 * SetServer also keeps the full record in FOther, from which both GetServer and the test start, so
 * it has to run before either of them. The test reads the widgets directly, needs no OK and
 * changes no stored setting.
 */
#include "dialogs/smtpdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/applicationtitle.h"
#include "dialogs/dialoghelpers.h"
#include "dialogs/maskededit.h"

namespace {

// Both GetServer and the test fall back to this port, so an empty port field means the same in
// each.
constexpr int cDefaultPort = 25;

// A field takes two grid rows, the caption in pRow and the edit in pRow + 1, so callers must step
// the row by two: 0, 2, 4, 6 and 8 here. The widgets are named after pName, the caption with
// "Label" added, and belong to pParent.
QLineEdit* AddField(QGridLayout* pGrid, int pRow, int pColumn, int pColumnSpan,
                    const QString& pCaption, const QString& pName, QWidget* pParent)
{
    auto* lLabel = new QLabel(pCaption, pParent);
    lLabel->setObjectName(pName + QStringLiteral("Label"));
    auto* lEdit = new QLineEdit(pParent);
    lEdit->setObjectName(pName);
    lLabel->setBuddy(lEdit);
    pGrid->addWidget(lLabel, pRow, pColumn, 1, pColumnSpan);
    pGrid->addWidget(lEdit, pRow + 1, pColumn, 1, pColumnSpan);
    return lEdit;
}

// Room in the input box for its caption beside the title bar's buttons, and
// for a usual address in its field.
constexpr int cTitleBarRoom = 120;
// Never shown: its width in the current font is what counts.
const char* const cUsualAddress = "firstname.lastname@department.organization.example";

// Takes the widest of three needs: the box's own hint, the title plus 120 pixels, and the sample
// address plus 40. With a hint of 200, a title of 130 and an address of 300 the width is max(200,
// 250, 340) = 340. The title must be set before the call, since it is measured here.
void SizeInputBox(QInputDialog& pInput)
{
    const int lTitle = pInput.fontMetrics().horizontalAdvance(pInput.windowTitle()) + cTitleBarRoom;
    const int lAddress =
        pInput.fontMetrics().horizontalAdvance(QString::fromLatin1(cUsualAddress)) + 40;
    pInput.resize(std::max({pInput.sizeHint().width(), lTitle, lAddress}),
                  pInput.sizeHint().height());
}

} // namespace

TfrmSMTP::TfrmSMTP(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSMTP"));
    setWindowTitle(QStringLiteral("SMTP"));

    auto* lMain = new QVBoxLayout(this);
    auto* lGrid = new QGridLayout();
    lGrid->setVerticalSpacing(2);
    ledtServer =
        AddField(lGrid, 0, 0, 1, QStringLiteral("SMTP Server"), QStringLiteral("ledtServer"), this);
    ledtServer->setFixedWidth(185);
    ledtPort = AddField(lGrid, 0, 1, 1, QStringLiteral("Port"), QStringLiteral("ledtPort"), this);
    ledtPort->setFixedWidth(65);
    // Lets the user type digits or leave the field empty; an empty field becomes the default port
    // when it is read.
    ledtPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ledtPort));
    chkSSL = new QCheckBox(QStringLiteral("SSL"), this);
    chkSSL->setObjectName(QStringLiteral("chkSSL"));
    // Row 1 holds the edits of server and port, whose captions are in row 0, so the box lines up
    // with the edits.
    lGrid->addWidget(chkSSL, 1, 2);
    ledtUsername =
        AddField(lGrid, 2, 0, 3, QStringLiteral("Username"), QStringLiteral("ledtUsername"), this);
    ledtPassword =
        AddField(lGrid, 4, 0, 3, QStringLiteral("Password"), QStringLiteral("ledtPassword"), this);
    MaskWithStars(ledtPassword);
    ledtDefaultTo = AddField(lGrid, 6, 0, 3, QStringLiteral("Default receiver \"To\""),
                             QStringLiteral("ledtDefaultTo"), this);
    ledtDefaultCc = AddField(lGrid, 8, 0, 3, QStringLiteral("Default receiver \"Cc\""),
                             QStringLiteral("ledtDefaultCc"), this);
    chkSkipEmptyReport = new QCheckBox(QStringLiteral("Do not send an empty report"), this);
    chkSkipEmptyReport->setObjectName(QStringLiteral("chkSkipEmptyReport"));
    // The last field, in row 8, also fills row 9, which makes 10 the first free row.
    lGrid->addWidget(chkSkipEmptyReport, 10, 0, 1, 1);
    chkSendToFound = new QCheckBox(QStringLiteral("Send to the receivers found"), this);
    chkSendToFound->setObjectName(QStringLiteral("chkSendToFound"));
    lGrid->addWidget(chkSendToFound, 11, 0, 1, 1);
    // Beside the two above: the dialog keeps its height.
    chkSkipUnchangedReport = new QCheckBox(QStringLiteral("No repeats"), this);
    chkSkipUnchangedReport->setObjectName(QStringLiteral("chkSkipUnchangedReport"));
    chkSkipUnchangedReport->setToolTip(
        QStringLiteral("Do not send a report that lists the same tickets as the last one sent, "
                       "except once a day (ResendUnchangedAfter, 08:00 by default)"));
    lGrid->addWidget(chkSkipUnchangedReport, 10, 1, 1, 2);
    chkMarkNewTickets = new QCheckBox(QStringLiteral("Mark new"), this);
    chkMarkNewTickets->setObjectName(QStringLiteral("chkMarkNewTickets"));
    chkMarkNewTickets->setToolTip(
        QStringLiteral("Mark the tickets that the last report sent did not list"));
    lGrid->addWidget(chkMarkNewTickets, 11, 1, 1, 2);
    chkDigestPerReceiver =
        new QCheckBox(QStringLiteral("Send each person their own tickets"), this);
    chkDigestPerReceiver->setObjectName(QStringLiteral("chkDigestPerReceiver"));
    lGrid->addWidget(chkDigestPerReceiver, 12, 0, 1, 3);
    lMain->addLayout(lGrid);
    lMain->addStretch(1);

    auto* lBottom = new QHBoxLayout();
    BitBtn1 = MakeButton(QStringLiteral("Test"), QStringLiteral("send-mail-back-filled"),
                         QStringLiteral("BitBtn1"), this);
    bbtOk = MakeButton(QStringLiteral("OK"), QStringLiteral("symbol-ok"), QStringLiteral("bbtOk"),
                       this);
    bbtCancel = MakeButton(QStringLiteral("Cancel"), QStringLiteral("symbol-cancel"),
                           QStringLiteral("bbtCancel"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // could then press one of them, such as Test, which sends a mail.
    for (QPushButton* lButton : {BitBtn1, bbtOk, bbtCancel})
        lButton->setAutoDefault(false);
    lBottom->addWidget(BitBtn1);
    lBottom->addStretch(1);
    lBottom->addWidget(bbtOk);
    lBottom->addSpacing(8);
    lBottom->addWidget(bbtCancel);
    lMain->addLayout(lBottom);
    // A larger font than the one the height was made for must not clip the
    // check boxes at the bottom.
    setFixedSize(326, std::max(316, lMain->minimumSize().height()));
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmSMTP::BitBtn1Click);
    // OK closes without checking the fields; GetServer takes what they hold, trimming some and
    // filling in the port.
    connect(bbtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    TabOrderByLayout(this);
}

void TfrmSMTP::SetServer(const tySMTPserver& pSMTPserver)
{
    FOther = pSMTPserver;
    ledtServer->setText(ToQ(pSMTPserver.Server));
    ledtPort->setText(QString::number(pSMTPserver.Port));
    chkSSL->setChecked(pSMTPserver.UseSSL);
    ledtUsername->setText(ToQ(pSMTPserver.UserName));
    ledtPassword->setText(ToQ(pSMTPserver.Password));
    ledtDefaultTo->setText(ToQ(pSMTPserver.DefaultTo));
    ledtDefaultCc->setText(ToQ(pSMTPserver.DefaultCC));
    chkSkipEmptyReport->setChecked(pSMTPserver.SkipEmptyReport);
    chkSendToFound->setChecked(pSMTPserver.SendToFound);
    chkSkipUnchangedReport->setChecked(pSMTPserver.SkipUnchangedReport);
    chkMarkNewTickets->setChecked(pSMTPserver.MarkNewTickets);
    chkDigestPerReceiver->setChecked(pSMTPserver.DigestPerReceiver);
}

void TfrmSMTP::GetServer(tySMTPserver& pSMTPserver) const
{
    // The kept record goes in first and the fields overwrite their members; done the other way
    // round, this line would undo the edits.
    pSMTPserver = FOther;
    pSMTPserver.Server = ToStd(TrimBlanksAndControls(ledtServer->text()));
    // An empty field gives 25, while 587 stays 587.
    pSMTPserver.Port = StrToIntDef(ledtPort->text(), cDefaultPort);
    pSMTPserver.UseSSL = chkSSL->isChecked();
    pSMTPserver.UserName = ToStd(TrimBlanksAndControls(ledtUsername->text()));
    pSMTPserver.Password = ToStd(TrimBlanksAndControls(ledtPassword->text()));
    pSMTPserver.DefaultTo = ToStd(ledtDefaultTo->text());
    pSMTPserver.DefaultCC = ToStd(ledtDefaultCc->text());
    pSMTPserver.SkipEmptyReport = chkSkipEmptyReport->isChecked();
    pSMTPserver.SendToFound = chkSendToFound->isChecked();
    pSMTPserver.SkipUnchangedReport = chkSkipUnchangedReport->isChecked();
    pSMTPserver.MarkNewTickets = chkMarkNewTickets->isChecked();
    pSMTPserver.DigestPerReceiver = chkDigestPerReceiver->isChecked();
}

// Asks for a receiver, builds the server from the fields, sends through FSendMail and reports the
// outcome. The sending runs inside this handler, so the dialog waits until the result is back.
void TfrmSMTP::BitBtn1Click()
{
    const QString lInitial = ledtDefaultTo->text();
    QInputDialog lInput(this);
    lInput.setObjectName(QStringLiteral("InputQuery"));
    lInput.setInputMode(QInputDialog::TextInput);
    lInput.setWindowTitle(QStringLiteral("SMTP gateway test"));
    lInput.setLabelText(QStringLiteral("Recipient's email"));
    lInput.setTextValue(lInitial);
    SizeInputBox(lInput);
    // QInputDialog offers no accessor for its button box, so it is looked up among the children;
    // if none is found, this step is passed over.
    if (auto* lButtons = lInput.findChild<QDialogButtonBox*>())
        UseOwnButtonGlyphs(lButtons);
    // Cancel keeps the initial answer: the test still goes to the default receiver.
    const QString lAnswer = lInput.exec() == QDialog::Accepted ? lInput.textValue() : lInitial;
    // Reached with an empty text when the user clears the field and presses OK, or cancels while
    // there is no default receiver.
    if (lAnswer.isEmpty())
        return;

    // The test uses the fields exactly as they stand, saved or not.
    tySMTPserver lServer = FOther;
    // Five connection members come from the widgets; the default receivers and report options keep
    // the values given to SetServer, even if their widgets were changed since.
    lServer.Server = ToStd(ledtServer->text());
    lServer.Port = StrToIntDef(ledtPort->text(), cDefaultPort);
    lServer.UseSSL = chkSSL->isChecked();
    lServer.UserName = ToStd(ledtUsername->text());
    lServer.Password = ToStd(ledtPassword->text());

    tyMailMessage lMessage;
    lMessage.Subject = "SMTP gateway test";
    lMessage.Body = "This is an SMTP gateway test. If you can read this message, then the gateway "
                    "is working correctly.";
    lMessage.Html = false;
    lMessage.To = ToStd(lAnswer);

    tyMailResult lResult;
    {
        // Qt keeps override cursors on a stack, so this needs its matching restore, and that
        // before the result box opens, or the box would show the wait cursor too.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Calling an empty std::function throws, so a default result takes its place.
        lResult = FSendMail ? FSendMail(lServer, lMessage) : tyMailResult{};
        QApplication::restoreOverrideCursor();
    }
    // A result that is neither sent nor carries an error text ends the test without a box.
    if (lResult.Sent) {
        QMessageBox lBox(QMessageBox::Information, ApplicationTitle(),
                         QStringLiteral("Check your inbox, the email has been sent."),
                         QMessageBox::Ok, this);
        lBox.setObjectName(QStringLiteral("TestSent"));
        lBox.setTextFormat(Qt::PlainText);
        lBox.exec();
    } else if (!lResult.Error.empty()) {
        // The mailer's own words, as plain text: they may quote the server.
        QMessageBox lBox(QMessageBox::Critical, ApplicationTitle(), ToQ(lResult.Error),
                         QMessageBox::Ok, this);
        lBox.setObjectName(QStringLiteral("TestFailed"));
        lBox.setTextFormat(Qt::PlainText);
        lBox.exec();
    }
}

bool ConfigureSMTPserver(tySMTPserver& pSMTPserver, QWidget* pParent)
{
    TfrmSMTP lDialog(DialogParent(pParent));
    lDialog.SetServer(pSMTPserver);
    if (lDialog.exec() != QDialog::Accepted)
        return false;
    // The dialog is closed by now, but its widgets live until lDialog leaves scope, so they can
    // still be read. This changes the caller's record in memory; storing it is up to the caller.
    lDialog.GetServer(pSMTPserver);
    return true;
}
