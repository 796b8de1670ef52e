// The SMTP settings dialog: fields, trimming and port fall-back on OK,
// nothing on Cancel, and the test mail (through the dialog's mail seam)
// with its input box and its messages.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dialogs/smtpdialog.h"
#include "dialogtestutil.h"
#include "resources/glyphs.h"
#include "support/smtpsink.h"

namespace {

// A loopback port that nothing listens on: one the system just gave out.
int ClosedPort()
{
    // The address below is zeroed and so asks for port 0, which makes the system choose a free
    // port. getsockname then reads the choice back.
    const int lSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lLength = sizeof lAddress;
    int lPort = 0;
    // Any step that fails leaves lPort at 0, which the caller must reject before using it as a
    // port.
    if (lSocket >= 0 && bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), lLength) == 0 &&
        getsockname(lSocket, reinterpret_cast<sockaddr*>(&lAddress), &lLength) == 0)
        lPort = ntohs(lAddress.sin_port);
    // listen was never called, and the socket is released here as only the number is needed.
    if (lSocket >= 0)
        close(lSocket);
    return lPort;
}

// Returns the same values on every call, so a second call serves as the reference after a dialog
// has run. The port is deliberately usable as a marker: 465 differs from the fall-back of 25, so
// the two cannot be confused.
tySMTPserver Settings()
{
    tySMTPserver lSmtp;
    lSmtp.Server = "smtp.example.test";
    lSmtp.Port = 465;
    lSmtp.UseSSL = true;
    lSmtp.UserName = "desk";
    lSmtp.Password = "s3cret";
    lSmtp.DefaultTo = "boss@example.test";
    lSmtp.DefaultCC = "team@example.test";
    lSmtp.From = "noreply@example.test";
    return lSmtp;
}

// Uses EXPECT so that one run reports every differing field. It compares the eight fields that
// Settings fills; the options behind the optional check boxes have their own tests.
void ExpectSameSettings(const tySMTPserver& pA, const tySMTPserver& pB)
{
    EXPECT_EQ(pA.Server, pB.Server);
    EXPECT_EQ(pA.Port, pB.Port);
    EXPECT_EQ(pA.UseSSL, pB.UseSSL);
    EXPECT_EQ(pA.UserName, pB.UserName);
    EXPECT_EQ(pA.Password, pB.Password);
    EXPECT_EQ(pA.DefaultTo, pB.DefaultTo);
    EXPECT_EQ(pA.DefaultCC, pB.DefaultCC);
    EXPECT_EQ(pA.From, pB.From);
}

// What the mail seam saw.
struct tySent {
    // Tells a sender that was never called from one called with empty values, and would reveal a
    // mail sent twice.
    int Calls = 0;
    tySMTPserver Server;
    tyMailMessage Message;
};

// Runs pAction on the open dialog and returns whether it was confirmed. The action is registered
// first because ConfigureSMTPserver does not return until the dialog has closed.
bool RunSmtp(tySMTPserver& pSmtp, std::function<void(TfrmSMTP*)> pAction)
{
    WhenModal<TfrmSMTP>(std::move(pAction));
    return ConfigureSMTPserver(pSmtp);
}

TEST(SmtpDialog, ShowsTheSettingsWithAMaskedPassword)
{
    tySMTPserver lSmtp = Settings();
    RunSmtp(lSmtp, [](TfrmSMTP* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("SMTP"));
        EXPECT_EQ(d->size(), QSize(326, 316));
        // Every field has the room it asks for, the check boxes at the bottom included.
        EXPECT_LE(d->layout()->minimumSize().height(), d->height());
        EXPECT_EQ(d->ledtServer->text(), QStringLiteral("smtp.example.test"));
        EXPECT_EQ(d->ledtPort->text(), QStringLiteral("465"));
        EXPECT_TRUE(d->chkSSL->isChecked());
        EXPECT_EQ(d->ledtUsername->text(), QStringLiteral("desk"));
        EXPECT_EQ(d->ledtPassword->echoMode(), QLineEdit::Password);
        // displayText is what the user sees, after masking, whereas text would return the password
        // itself.
        EXPECT_FALSE(d->ledtPassword->displayText().contains(QStringLiteral("s3cret")));
        EXPECT_EQ(d->ledtDefaultTo->text(), QStringLiteral("boss@example.test"));
        EXPECT_EQ(d->ledtDefaultCc->text(), QStringLiteral("team@example.test"));
        // Only digits reach the port field.
        d->ledtPort->clear();
        // Typed as keys so that the field can refuse them one by one. The letter, the dash and the
        // blank are dropped from "5a8-7 ", which leaves 587.
        QTest::keyClicks(d->ledtPort, QStringLiteral("5a8-7 "));
        EXPECT_EQ(d->ledtPort->text(), QStringLiteral("587"));
    });
}

TEST(SmtpDialog, OkStoresTrimmedNamesAndThePortOr25)
{
    struct tyCase {
        // Names the case in the message of a failed check, since the loop would not otherwise tell
        // which one it was.
        const char* What;
        QString Server, Port, User, Password, To, Cc;
        bool Ssl;
        std::string ExpServer;
        int ExpPort;
        std::string ExpUser, ExpPassword, ExpTo, ExpCc;
    };
    // Server, user name and password lose the blanks and control characters at their ends but keep
    // those inside, as in "p w". The two receiver fields are stored as typed. An empty port and
    // one too large for an int become 25, while 0 is a valid number and stays 0.
    const tyCase lCases[] = {
        {"blanks and controls around names", "  mail.test\t", "587", " u\x01", "\tp w ",
         "a@x.test, ", " c@x.test ", false, "mail.test", 587, "u", "p w", "a@x.test, ",
         " c@x.test "},
        {"empty port", "mail.test", "", "u", "p", "", "", true, "mail.test", 25, "u", "p", "", ""},
        {"port beyond an integer", "mail.test", "99999999999", "u", "p", "t", "c", true,
         "mail.test", 25, "u", "p", "t", "c"},
        {"port zero is a number", "mail.test", "0", "", "", "t", "", true, "mail.test", 0, "", "",
         "t", ""},
    };
    for (const auto& lCase : lCases) {
        // Starts again from the standard settings, so that nothing stored by one case can make the
        // next one pass.
        tySMTPserver lSmtp = Settings();
        const bool lOk = RunSmtp(lSmtp, [&lCase](TfrmSMTP* d) {
            d->ledtServer->setText(lCase.Server);
            d->ledtPort->setText(lCase.Port);
            d->ledtUsername->setText(lCase.User);
            d->ledtPassword->setText(lCase.Password);
            d->ledtDefaultTo->setText(lCase.To);
            d->ledtDefaultCc->setText(lCase.Cc);
            d->chkSSL->setChecked(lCase.Ssl);
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
        });
        ASSERT_TRUE(lOk) << lCase.What;
        EXPECT_EQ(lSmtp.Server, lCase.ExpServer) << lCase.What;
        EXPECT_EQ(lSmtp.Port, lCase.ExpPort) << lCase.What;
        EXPECT_EQ(lSmtp.UseSSL, lCase.Ssl) << lCase.What;
        EXPECT_EQ(lSmtp.UserName, lCase.ExpUser) << lCase.What;
        EXPECT_EQ(lSmtp.Password, lCase.ExpPassword) << lCase.What;
        EXPECT_EQ(lSmtp.DefaultTo, lCase.ExpTo) << lCase.What;
        EXPECT_EQ(lSmtp.DefaultCC, lCase.ExpCc) << lCase.What;
        // No case supplies a sender address, so OK has to leave the one in the record alone.
        EXPECT_EQ(lSmtp.From, "noreply@example.test") << lCase.What;
    }
}

TEST(SmtpDialog, CancelChangesNothing)
{
    tySMTPserver lSmtp = Settings();
    const bool lOk = RunSmtp(lSmtp, [](TfrmSMTP* d) {
        // Touches text, port, check box and password, so that any of them written to the record
        // before OK would show in the comparison.
        d->ledtServer->setText(QStringLiteral("other"));
        d->ledtPort->clear();
        d->chkSSL->setChecked(false);
        d->ledtPassword->clear();
        QTest::mouseClick(d->bbtCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(lOk);
    ExpectSameSettings(lSmtp, Settings());
}

TEST(SmtpDialog, TestMailUsesTheFieldsAsTypedAndReportsSuccess)
{
    tySMTPserver lSmtp = Settings();
    tySent lSent;
    QString lPromptTitle, lPromptLabel, lPromptInitial, lInfo, lInfoTitle;
    bool lPromptFits = false;
    QMessageBox::StandardButtons lInfoButtons;
    bool lStillOpen = false;
    RunSmtp(lSmtp, [&](TfrmSMTP* d) {
        // Replaces the dialog's sender, so no session is opened. The arguments are copied because
        // the checks run after the dialog has gone, when the references are no longer valid.
        d->FSendMail = [&lSent](const tySMTPserver& pServer, const tyMailMessage& pMessage) {
            ++lSent.Calls;
            lSent.Server = pServer;
            lSent.Message = pMessage;
            return tyMailResult{true, ""};
        };
        // The blanks and the empty port are typed on purpose: the test mail must take the values
        // from the fields, not from the record the dialog was opened with.
        d->ledtServer->setText(QStringLiteral(" smtp.typed.test "));
        d->ledtPort->clear();
        d->chkSSL->setChecked(false);
        d->ledtUsername->setText(QStringLiteral(" typed user"));
        d->ledtPassword->setText(QStringLiteral("typed pass "));
        // The handlers are registered before the click because mouseClick returns only after the
        // prompt and the message box have both closed. The one for the message box is set inside
        // the prompt's handler, just before the prompt is accepted.
        WhenTopModal<QInputDialog>([&](QInputDialog* pInput) {
            lPromptTitle = pInput->windowTitle();
            lPromptLabel = pInput->labelText();
            lPromptInitial = pInput->textValue();
            // Room for the caption beside the title bar's buttons, and for a
            // usual address in the field.
            auto* lField = pInput->findChild<QLineEdit*>();
            ASSERT_NE(lField, nullptr);
            // The prompt must be at least 100 pixels wider than its caption, and its field wider
            // than a long address, both measured in the font actually used.
            lPromptFits =
                pInput->width() >= pInput->fontMetrics().horizontalAdvance(lPromptTitle) + 100 &&
                lField->width() > lField->fontMetrics().horizontalAdvance(
                                      QStringLiteral("firstname.lastname@organization.example"));
            // Differs from the proposed address, so the check on the receiver shows that the
            // prompt's answer was used and not the default.
            pInput->setTextValue(QStringLiteral("tester@example.test"));
            WhenTopModal<QMessageBox>([&](QMessageBox* pBox) {
                lInfoTitle = pBox->windowTitle();
                lInfo = pBox->text();
                lInfoButtons = pBox->standardButtons();
                pBox->accept();
            });
            pInput->accept();
        });
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        // Has to be read before the click on Cancel below; it shows that sending a test does not
        // close the settings.
        lStillOpen = d->isVisible();
        QTest::mouseClick(d->bbtCancel, Qt::LeftButton);
    });
    EXPECT_EQ(lPromptTitle, QStringLiteral("SMTP gateway test"));
    EXPECT_EQ(lPromptLabel, QStringLiteral("Recipient's email"));
    EXPECT_EQ(lPromptInitial, QStringLiteral("boss@example.test"));
    ASSERT_EQ(lSent.Calls, 1);
    // Unlike OK, the test trims nothing: the blanks around the server, the user name and the
    // password reach the sender. The empty port still becomes 25.
    EXPECT_EQ(lSent.Server.Server, " smtp.typed.test ");
    EXPECT_EQ(lSent.Server.Port, 25);
    EXPECT_FALSE(lSent.Server.UseSSL);
    EXPECT_EQ(lSent.Server.UserName, " typed user");
    EXPECT_EQ(lSent.Server.Password, "typed pass ");
    EXPECT_EQ(lSent.Server.From, "noreply@example.test");
    EXPECT_EQ(lSent.Message.To, "tester@example.test");
    // The settings hold a default copy address, but a test mail goes to the prompted receiver
    // alone.
    EXPECT_TRUE(lSent.Message.Cc.empty());
    EXPECT_EQ(lSent.Message.Subject, "SMTP gateway test");
    EXPECT_FALSE(lSent.Message.Html);
    EXPECT_EQ(lSent.Message.Body, "This is an SMTP gateway test. If you can read this message, "
                                  "then the gateway is working correctly.");
    EXPECT_TRUE(lPromptFits);
    EXPECT_EQ(lInfo, QStringLiteral("Check your inbox, the email has been sent."));
    EXPECT_EQ(lInfoTitle, QStringLiteral("Varnel ITSM ticket tracking"));
    EXPECT_EQ(lInfoButtons, QMessageBox::Ok);
    EXPECT_TRUE(lStillOpen);
    ExpectSameSettings(lSmtp, Settings()); // the test changes no setting
}

TEST(SmtpDialog, CancelledPromptKeepsTheDefaultReceiver)
{
    struct tyCase {
        const char* What;
        QString DefaultTo;
        int ExpectedCalls;
    };
    // Cancelling the prompt does not cancel the test: the mail goes to the default receiver if
    // there is one. With an empty default there is nobody to send to, so the sender is not called.
    const tyCase lCases[] = {{"default receiver set", QStringLiteral("boss@example.test"), 1},
                             {"no default receiver", QString(), 0}};
    for (const auto& lCase : lCases) {
        tySMTPserver lSmtp = Settings();
        tySent lSent;
        RunSmtp(lSmtp, [&](TfrmSMTP* d) {
            d->FSendMail = [&lSent](const tySMTPserver&, const tyMailMessage& pMessage) {
                ++lSent.Calls;
                lSent.Message = pMessage;
                return tyMailResult{true, ""};
            };
            // Set in the field, not in the record. In the second case the record still holds its
            // default receiver, so zero calls shows that the field is what counts.
            d->ledtDefaultTo->setText(lCase.DefaultTo);
            WhenTopModal<QInputDialog>([&](QInputDialog* pInput) {
                // An answer typed before the prompt is cancelled must be dropped; the check on the
                // receiver would catch it being used.
                pInput->setTextValue(QStringLiteral("ignored@example.test"));
                // A message box follows only when something was sent, so a handler is set for that
                // case alone.
                if (lCase.ExpectedCalls > 0)
                    WhenTopModal<QMessageBox>([](QMessageBox* pBox) { pBox->accept(); });
                pInput->reject();
            });
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        EXPECT_EQ(lSent.Calls, lCase.ExpectedCalls) << lCase.What;
        if (lCase.ExpectedCalls > 0) {
            EXPECT_EQ(lSent.Message.To, "boss@example.test") << lCase.What;
        }
    }
}

TEST(SmtpDialog, FailedTestShowsTheMailersError)
{
    tySMTPserver lSmtp = Settings();
    QString lShown, lTitle;
    // Starts as a value the test does not expect, so the check fails if no message box ever sets
    // it.
    QMessageBox::Icon lIcon = QMessageBox::NoIcon;
    RunSmtp(lSmtp, [&](TfrmSMTP* d) {
        d->FSendMail = [](const tySMTPserver&, const tyMailMessage&) {
            // The dialog must show this text unchanged, as an error and under the program's title.
            return tyMailResult{false, "Could not connect to 127.0.0.1:2525: connection refused"};
        };
        WhenTopModal<QInputDialog>([&](QInputDialog* pInput) {
            WhenTopModal<QMessageBox>([&](QMessageBox* pBox) {
                lShown = pBox->text();
                lTitle = pBox->windowTitle();
                lIcon = pBox->icon();
                pBox->accept();
            });
            pInput->accept();
        });
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    });
    EXPECT_EQ(lShown, QStringLiteral("Could not connect to 127.0.0.1:2525: connection refused"));
    EXPECT_EQ(lIcon, QMessageBox::Critical);
    EXPECT_EQ(lTitle, QStringLiteral("Varnel ITSM ticket tracking"));
}

// The input box of the test mail shows the program's own OK and Cancel
// glyphs, as the other dialogs do, not the style's stock icons.
TEST(SmtpDialog, TestMailPromptShowsTheProgramsButtonGlyphs)
{
    tySMTPserver lSmtp = Settings();
    RunSmtp(lSmtp, [](TfrmSMTP* d) {
        d->FSendMail = [](const tySMTPserver&, const tyMailMessage&) { return tyMailResult{}; };
        WhenTopModal<QInputDialog>([](QInputDialog* pInput) {
            auto* lButtons = pInput->findChild<QDialogButtonBox*>();
            ASSERT_NE(lButtons, nullptr);
            const std::pair<QDialogButtonBox::StandardButton, const char*> lExpected[] = {
                {QDialogButtonBox::Ok, "symbol-ok"}, {QDialogButtonBox::Cancel, "symbol-cancel"}};
            for (const auto& [lWhich, lGlyph] : lExpected) {
                QPushButton* lButton = lButtons->button(lWhich);
                ASSERT_NE(lButton, nullptr) << lGlyph;
                // Icons have no useful equality, so both are rendered at the size the button uses
                // and compared as images.
                const QSize lSize = lButton->iconSize();
                // Checked on its own because two empty icons would render to equal images and pass
                // the comparison below.
                EXPECT_FALSE(lButton->icon().isNull()) << lGlyph;
                EXPECT_EQ(lButton->icon().pixmap(lSize).toImage(),
                          GlyphIcon(QString::fromLatin1(lGlyph)).pixmap(lSize).toImage())
                    << lGlyph;
            }
            pInput->reject();
        });
        d->ledtDefaultTo->clear(); // a cancelled prompt then sends nothing
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    });
}

// Failures of real sessions on loopback: the message says each thing once,
// libcurl's words included.
TEST(SmtpDialog, FailedTestSaysEachThingOnce)
{
    SetMailTimeouts({5, 5});
    const int lClosedPort = ClosedPort();
    // ClosedPort returns 0 when it could not get a port, and the first case would then test
    // something else.
    ASSERT_GT(lClosedPort, 0);
    // Both servers are declared outside the loop so that they keep running, on the ports stored in
    // lCases, until the last case is done.
    TSmtpSink lRefusing({TSinkTls::Plain, TSinkAuth::Refuse, "desk", "right", {}, {}});
    TSmtpSink lPlain({TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}});
    struct tyCase {
        const char* What;
        int Port;
        bool Ssl;
        const char* User;
    };
    // Each case fails at a different stage: while connecting, while logging in, and while asking
    // for encryption from a server that offers none. A user name is given only where the login is
    // the point.
    const tyCase lCases[] = {{"closed port", lClosedPort, false, ""},
                             {"login refused", lRefusing.Port(), false, "desk"},
                             {"no STARTTLS", lPlain.Port(), true, ""}};
    for (const tyCase& lCase : lCases) {
        tySMTPserver lSmtp = Settings();
        lSmtp.Server = "127.0.0.1";
        lSmtp.Port = lCase.Port;
        lSmtp.UseSSL = lCase.Ssl;
        lSmtp.UserName = lCase.User;
        QString lShown;
        // FSendMail is left as it is here, so the dialog's own sender runs a real session and the
        // message is the one a user would see.
        RunSmtp(lSmtp, [&lShown](TfrmSMTP* d) {
            WhenTopModal<QInputDialog>([&lShown](QInputDialog* pInput) {
                WhenTopModal<QMessageBox>(
                    [&lShown](QMessageBox* pBox) {
                        lShown = pBox->text();
                        pBox->accept();
                    },
                    100000);
                pInput->accept();
            });
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        // An empty text means that no message box was seen, and the loop below would then have
        // nothing to check.
        ASSERT_FALSE(lShown.isEmpty()) << lCase.What;
        // The parts between the colons, each at most once.
        QStringList lSeen;
        // Cuts only at a colon followed by a blank, so a host and port stay together: "Could not
        // connect to host:2525: connection refused" gives two parts, not three.
        for (const QString& lPart : lShown.split(QStringLiteral(": "))) {
            // Lower case and trimmed, so that the same words count as a repeat whatever their
            // capitals. A part is a repeat when an earlier one contains it; parts of three
            // characters or fewer are ignored, as they could match by chance.
            const QString lKey = lPart.trimmed().toLower();
            for (const QString& lEarlier : lSeen)
                EXPECT_FALSE(lKey.size() > 3 && lEarlier.contains(lKey))
                    << lCase.What << ": \"" << lPart.toStdString() << "\" already said in "
                    << lShown.toStdString();
            // Added after the comparison, or each part would be found to repeat itself.
            lSeen << lKey;
        }
    }
}

TEST(SmtpDialog, NothingShownWhenNothingWasSentWithoutAnError)
{
    tySMTPserver lSmtp = Settings();
    int lCalls = 0;
    bool lBoxSeen = false;
    RunSmtp(lSmtp, [&](TfrmSMTP* d) {
        d->FSendMail = [&lCalls](const tySMTPserver&, const tyMailMessage&) {
            ++lCalls;
            // Neither sent nor explained: with no error text there is nothing to tell the user.
            return tyMailResult{false, ""};
        };
        WhenTopModal<QInputDialog>([](QInputDialog* pInput) { pInput->accept(); });
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        // Back in the settings dialog: it is the top modal window again.
        lBoxSeen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    });
    // Shows that the sender was reached, so the absence of a message box is due to its result and
    // not to a test that never started.
    EXPECT_EQ(lCalls, 1);
    EXPECT_FALSE(lBoxSeen);
}

// The two check boxes show their settings, OK stores what a click made of
// them and Cancel nothing; the limit, which has no field, passes through.
TEST(SmtpDialog, CheckBoxesOfTheOptionalBehaviours)
{
    // Runs both starting states with both ways of closing, four dialogs in all, so that a click is
    // tested as switching on and as switching off.
    for (const bool lOn : {false, true})
        for (const bool lConfirm : {true, false}) {
            SCOPED_TRACE(std::string(lOn ? "on" : "off") + (lConfirm ? ", OK" : ", Cancel"));
            tySMTPserver lSmtp = Settings();
            lSmtp.SkipEmptyReport = lSmtp.SendToFound = lOn;
            // Has no field in the dialog, so it must come back as 7 however the dialog is closed.
            lSmtp.MaxFoundReceivers = 7;
            RunSmtp(lSmtp, [&](TfrmSMTP* d) {
                EXPECT_EQ(d->chkSkipEmptyReport->text(),
                          QStringLiteral("Do not send an empty report"));
                EXPECT_EQ(d->chkSendToFound->text(), QStringLiteral("Send to the receivers found"));
                EXPECT_EQ(d->chkSkipEmptyReport->isChecked(), lOn);
                EXPECT_EQ(d->chkSendToFound->isChecked(), lOn);
                // Each box on its own: the first one clicked, the second one not.
                QTest::mouseClick(d->chkSkipEmptyReport, Qt::LeftButton);
                QTest::mouseClick(lConfirm ? d->bbtOk : d->bbtCancel, Qt::LeftButton);
            });
            // Only OK stores the click: starting from off, OK gives on and Cancel leaves off.
            EXPECT_EQ(lSmtp.SkipEmptyReport, lConfirm ? !lOn : lOn);
            // This box was shown but not clicked, so it keeps its state in all four runs. The two
            // settings start equal, so a mix-up between them would show here after OK.
            EXPECT_EQ(lSmtp.SendToFound, lOn);
            EXPECT_EQ(lSmtp.MaxFoundReceivers, 7);
        }
}

// The boxes of the unchanged report and of the new tickets: each shows its
// own setting and a click on one changes that one only; the resend hour,
// which has no field, passes through.
TEST(SmtpDialog, CheckBoxesOfTheLastReportSent)
{
    // Two starting states, two boxes and two ways of closing make eight dialogs, each with a
    // single click.
    for (const bool lOn : {false, true})
        for (const int lClicked : {0, 1})
            for (const bool lConfirm : {true, false}) {
                SCOPED_TRACE(std::string(lOn ? "on" : "off") + ", box " + std::to_string(lClicked) +
                             (lConfirm ? ", OK" : ", Cancel"));
                tySMTPserver lSmtp = Settings();
                lSmtp.SkipUnchangedReport = lSmtp.MarkNewTickets = lOn;
                // Comes to 405, which is not a whole number of hours, so rounding on the way
                // through the dialog would be noticed.
                lSmtp.ResendUnchangedAfter = 6 * 60 + 45;
                RunSmtp(lSmtp, [&](TfrmSMTP* d) {
                    EXPECT_EQ(d->chkSkipUnchangedReport->text(), QStringLiteral("No repeats"));
                    EXPECT_EQ(d->chkMarkNewTickets->text(), QStringLiteral("Mark new"));
                    EXPECT_EQ(d->chkSkipUnchangedReport->isChecked(), lOn);
                    EXPECT_EQ(d->chkMarkNewTickets->isChecked(), lOn);
                    // Beside the other boxes, whole, in a dialog of the same size.
                    for (QWidget* lBox : {static_cast<QWidget*>(d->chkSkipUnchangedReport),
                                          static_cast<QWidget*>(d->chkMarkNewTickets)}) {
                        EXPECT_TRUE(lBox->isVisibleTo(d));
                        // geometry is relative to the parent, so it can be held against the
                        // dialog's own rectangle: the box must lie wholly inside it.
                        EXPECT_TRUE(d->rect().contains(lBox->geometry()))
                            << lBox->geometry().x() << "," << lBox->geometry().width();
                        // sizeHint is the room the caption and the indicator ask for; a narrower
                        // box would cut its caption.
                        EXPECT_GE(lBox->width(), lBox->sizeHint().width());
                    }
                    // The boxes share the rows of older ones, so each is checked against the
                    // neighbour it could cover.
                    EXPECT_FALSE(d->chkSkipUnchangedReport->geometry().intersects(
                        d->chkSkipEmptyReport->geometry()));
                    EXPECT_FALSE(
                        d->chkMarkNewTickets->geometry().intersects(d->chkSendToFound->geometry()));
                    QTest::mouseClick(lClicked == 0 ? d->chkSkipUnchangedReport
                                                    : d->chkMarkNewTickets,
                                      Qt::LeftButton);
                    QTest::mouseClick(lConfirm ? d->bbtOk : d->bbtCancel, Qt::LeftButton);
                });
                // The value flips only if this box was the one clicked and OK was used. Starting
                // from off, a click on box 0 with OK gives on here, while MarkNewTickets stays
                // off.
                EXPECT_EQ(lSmtp.SkipUnchangedReport, lConfirm && lClicked == 0 ? !lOn : lOn);
                EXPECT_EQ(lSmtp.MarkNewTickets, lConfirm && lClicked == 1 ? !lOn : lOn);
                EXPECT_EQ(lSmtp.SkipEmptyReport, false);
                EXPECT_EQ(lSmtp.ResendUnchangedAfter, 6 * 60 + 45);
            }
}

// "Send each person their own tickets" sits right under "Send to the
// receivers found", shows its setting, and OK stores a click on it (Cancel
// nothing); the other boxes stay as they were.
TEST(SmtpDialog, DigestCheckBoxBesideTheReceiversFound)
{
    for (const bool lOn : {false, true})
        for (const bool lConfirm : {true, false}) {
            SCOPED_TRACE(std::string(lOn ? "on" : "off") + (lConfirm ? ", OK" : ", Cancel"));
            tySMTPserver lSmtp = Settings();
            lSmtp.DigestPerReceiver = lOn;
            // Set to the opposite of the digest option, so that a box bound to the wrong setting
            // fails the check on its initial state or the one after closing.
            lSmtp.SendToFound = !lOn;
            RunSmtp(lSmtp, [&](TfrmSMTP* d) {
                EXPECT_EQ(d->chkDigestPerReceiver->text(),
                          QStringLiteral("Send each person their own tickets"));
                EXPECT_EQ(d->chkDigestPerReceiver->objectName(),
                          QStringLiteral("chkDigestPerReceiver"));
                EXPECT_TRUE(d->chkDigestPerReceiver->isVisible());
                EXPECT_EQ(d->chkDigestPerReceiver->isChecked(), lOn);
                const QRect lFound = d->chkSendToFound->geometry();
                const QRect lDigest = d->chkDigestPerReceiver->geometry();
                // The next three checks place the box directly below: same left edge, no overlap,
                // and a gap smaller than one box. If the upper box has its bottom at 219 and a
                // height of 20, the lower one must start between 219 and 238.
                EXPECT_EQ(lDigest.left(), lFound.left());
                EXPECT_GE(lDigest.top(), lFound.bottom());
                EXPECT_LT(lDigest.top() - lFound.bottom(), lFound.height());
                // Inside the fixed-size dialog, not clipped below it.
                EXPECT_LE(lDigest.bottom(), d->bbtOk->geometry().top());
                QTest::mouseClick(d->chkDigestPerReceiver, Qt::LeftButton);
                QTest::mouseClick(lConfirm ? d->bbtOk : d->bbtCancel, Qt::LeftButton);
            });
            // After OK the setting is the reverse of where it started; after Cancel it is
            // unchanged. SendToFound keeps its value either way, as its box was not clicked.
            EXPECT_EQ(lSmtp.DigestPerReceiver, lConfirm ? !lOn : lOn);
            EXPECT_EQ(lSmtp.SendToFound, !lOn);
        }
}

} // namespace
