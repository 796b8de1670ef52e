// The API access dialog driven as a user would: by object name, with real
// key presses and focus changes, modally through SetVarnelItsmConfig.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "buildconfig.h"
#include "dialogs/apidialog.h"

namespace {

const QString cSuffix = QStringLiteral(PEL_HOSTED_DOMAIN_SUFFIX);

tyVarnelITSM FilledSettings()
{
    tyVarnelITSM lICI;
    lICI.SaaS = true;
    lICI.Instance = "acme";
    lICI.LoginPage = "login";
    lICI.EditCheck = "check";
    lICI.InfraHost = "infra";
    lICI.API.ClientID = "client-id";
    lICI.API.ClientSecret = "client-secret";
    lICI.API.Username = "operator";
    lICI.API.Password = "pass word";
    lICI.API.TokenRequest = 45000.5;
    lICI.API.TokenValidity = 3600;
    lICI.API.Token = "cached-token";
    return lICI;
}

void ExpectSame(const tyVarnelITSM& pExpected, const tyVarnelITSM& pActual)
{
    EXPECT_EQ(pExpected.SaaS, pActual.SaaS);
    EXPECT_EQ(pExpected.Instance, pActual.Instance);
    EXPECT_EQ(pExpected.LoginPage, pActual.LoginPage);
    EXPECT_EQ(pExpected.EditCheck, pActual.EditCheck);
    EXPECT_EQ(pExpected.InfraHost, pActual.InfraHost);
    EXPECT_EQ(pExpected.API.ClientID, pActual.API.ClientID);
    EXPECT_EQ(pExpected.API.ClientSecret, pActual.API.ClientSecret);
    EXPECT_EQ(pExpected.API.Username, pActual.API.Username);
    EXPECT_EQ(pExpected.API.Password, pActual.API.Password);
    EXPECT_EQ(pExpected.API.TokenRequest, pActual.API.TokenRequest);
    EXPECT_EQ(pExpected.API.TokenValidity, pActual.API.TokenValidity);
    EXPECT_EQ(pExpected.API.Token, pActual.API.Token);
}

template <typename T> T* Child(QWidget& pDialog, const char* pName)
{
    T* lChild = pDialog.findChild<T*>(QString::fromLatin1(pName));
    EXPECT_NE(lChild, nullptr) << pName;
    return lChild;
}

// Runs SetVarnelItsmConfig on pICI and lets pAct work on the modal dialog
// once it is up; pAct must close it. A dialog left open is cancelled, so the
// test always ends.
bool RunModal(tyVarnelITSM& pICI, const std::function<void(TfrmSetVarnelItsmConfig&)>& pAct)
{
    bool lActed = false;
    QTimer::singleShot(0, [&] {
        auto* lDialog = qobject_cast<TfrmSetVarnelItsmConfig*>(QApplication::activeModalWidget());
        if (!lDialog) {
            ADD_FAILURE() << "no modal API access dialog";
            return;
        }
        lActed = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(lDialog));
        pAct(*lDialog);
        if (lDialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            lDialog->reject();
        }
    });
    const bool lResult = SetVarnelItsmConfig(pICI, nullptr);
    EXPECT_TRUE(lActed);
    return lResult;
}

void ShowActive(QWidget& pWidget)
{
    pWidget.show();
    pWidget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pWidget));
}

} // namespace

// ---------------------------------------------------------------- completeness rule

struct tyOpeningCase {
    const char* Name;
    std::function<void(tyVarnelITSM&)> Change;
    bool OkEnabled;
};

TEST(ApiDialogCompleteness, OkStateWhenOpening)
{
    const tyOpeningCase cCases[] = {
        {"all filled", [](tyVarnelITSM&) {}, true},
        {"own server", [](tyVarnelITSM& p) { p.SaaS = false; }, true},
        {"instance of blanks", [](tyVarnelITSM& p) { p.Instance = "   "; }, false},
        {"instance of controls", [](tyVarnelITSM& p) { p.Instance = "\t\r\n\x01"; }, false},
        {"no client id", [](tyVarnelITSM& p) { p.API.ClientID.clear(); }, false},
        {"secret of blanks", [](tyVarnelITSM& p) { p.API.ClientSecret = " "; }, false},
        {"no user name", [](tyVarnelITSM& p) { p.API.Username.clear(); }, false},
        {"no password", [](tyVarnelITSM& p) { p.API.Password.clear(); }, false},
        {"blanks around every text",
         [](tyVarnelITSM& p) {
             p.Instance = " acme ";
             p.API.Username = "\toperator ";
         },
         true},
    };
    for (const auto& lCase : cCases) {
        tyVarnelITSM lICI = FilledSettings();
        lCase.Change(lICI);
        TfrmSetVarnelItsmConfig lDialog;
        lDialog.LoadFrom(lICI);
        EXPECT_EQ(Child<QPushButton>(lDialog, "bbtOk")->isEnabled(), lCase.OkEnabled) << lCase.Name;
    }
}

// A field completed last enables OK only once the focus moves on; a field
// emptied disables it the same way. Each of the five fields takes part.
TEST(ApiDialogCompleteness, FieldLeftRunsTheRule)
{
    const char* const cFields[] = {"edtInstance", "ledtClientID", "ledtClientSecret",
                                   "ledtApiOperatorUsername", "ledtApiOperatorPassword"};
    for (const char* lField : cFields) {
        TfrmSetVarnelItsmConfig lDialog;
        lDialog.LoadFrom(FilledSettings());
        auto* lEdit = Child<QLineEdit>(lDialog, lField);
        auto* lOk = Child<QPushButton>(lDialog, "bbtOk");
        lEdit->clear();
        lDialog.ledtExit();
        ASSERT_FALSE(lOk->isEnabled()) << lField;
        ShowActive(lDialog);

        lEdit->setFocus();
        QTest::keyClicks(lEdit, QStringLiteral("x"));
        EXPECT_FALSE(lOk->isEnabled()) << lField << ": enabled before the field was left";
        QTest::keyClick(&lDialog, Qt::Key_Tab);
        EXPECT_FALSE(lEdit->hasFocus()) << lField;
        EXPECT_TRUE(lOk->isEnabled()) << lField << ": still disabled after leaving the field";

        lEdit->setFocus();
        QTest::keyClick(lEdit, Qt::Key_Backspace);
        EXPECT_TRUE(lOk->isEnabled()) << lField;
        Child<QCheckBox>(lDialog, "chkSaaS")->setFocus();
        EXPECT_FALSE(lOk->isEnabled()) << lField << ": still enabled after emptying the field";
    }
}

// ---------------------------------------------------------------- address label

TEST(ApiDialogAddress, LabelFollowsInstanceAndCheckBox)
{
    struct tyCase {
        const char* Instance;
        bool SaaS;
        QString Html;
    };
    const tyCase cCases[] = {
        {"acme", true, QStringLiteral("https://<b>acme</b>") + cSuffix},
        {"acme", false, QStringLiteral("https://<b>acme</b>")},
        {"itsm.example.org", false, QStringLiteral("https://<b>itsm.example.org</b>")},
        {" acme ", true, QStringLiteral("https://<b> acme </b>") + cSuffix},
        {"", true, QStringLiteral("https://<b></b>") + cSuffix},
        // Shown as typed, not read as markup.
        {"a<i>b&c", false, QStringLiteral("https://<b>a&lt;i&gt;b&amp;c</b>")},
    };
    for (const auto& lCase : cCases) {
        tyVarnelITSM lICI = FilledSettings();
        lICI.Instance = lCase.Instance;
        lICI.SaaS = lCase.SaaS;
        TfrmSetVarnelItsmConfig lDialog;
        lDialog.LoadFrom(lICI);
        auto* lLabel = Child<QLabel>(lDialog, "hlblInstance1");
        EXPECT_EQ(lLabel->text(), lCase.Html) << lCase.Instance;
        EXPECT_EQ(lLabel->textFormat(), Qt::RichText);
    }
}

TEST(ApiDialogAddress, TypingAndClickingUpdateTheLabel)
{
    tyVarnelITSM lICI = FilledSettings();
    lICI.Instance.clear();
    TfrmSetVarnelItsmConfig lDialog;
    lDialog.LoadFrom(lICI);
    ShowActive(lDialog);
    auto* lLabel = Child<QLabel>(lDialog, "hlblInstance1");
    auto* lSaaS = Child<QCheckBox>(lDialog, "chkSaaS");
    auto* lOk = Child<QPushButton>(lDialog, "bbtOk");
    auto* lInstance = Child<QLineEdit>(lDialog, "edtInstance");

    lInstance->setFocus();
    QTest::keyClicks(lInstance, QStringLiteral("corp"));
    EXPECT_EQ(lLabel->text(), QStringLiteral("https://<b>corp</b>") + cSuffix);
    QTest::keyClick(&lDialog, Qt::Key_Tab);
    ASSERT_TRUE(lOk->isEnabled());

    QTest::mouseClick(lSaaS, Qt::LeftButton, {}, QPoint(5, lSaaS->height() / 2));
    ASSERT_FALSE(lSaaS->isChecked());
    EXPECT_EQ(lLabel->text(), QStringLiteral("https://<b>corp</b>"));
    EXPECT_TRUE(lOk->isEnabled());
    QTest::mouseClick(lSaaS, Qt::LeftButton, {}, QPoint(5, lSaaS->height() / 2));
    EXPECT_EQ(lLabel->text(), QStringLiteral("https://<b>corp</b>") + cSuffix);
    EXPECT_TRUE(lOk->isEnabled());
}

// ---------------------------------------------------------------- OK and Cancel

TEST(ApiDialogResult, OkCopiesTheTextsAsTyped)
{
    tyVarnelITSM lICI = FilledSettings();
    lICI.API.Username.clear();
    const bool lResult = RunModal(lICI, [](TfrmSetVarnelItsmConfig& pDialog) {
        auto* lUser = Child<QLineEdit>(pDialog, "ledtApiOperatorUsername");
        lUser->setFocus();
        QTest::keyClicks(lUser, QStringLiteral("bob "));
        QTest::keyClick(&pDialog, Qt::Key_Tab);
        auto* lInstance = Child<QLineEdit>(pDialog, "edtInstance");
        lInstance->setFocus();
        lInstance->selectAll();
        QTest::keyClicks(lInstance, QStringLiteral("my.server.local"));
        QTest::mouseClick(Child<QCheckBox>(pDialog, "chkSaaS"), Qt::LeftButton, {}, QPoint(5, 8));
        auto* lOk = Child<QPushButton>(pDialog, "bbtOk");
        ASSERT_TRUE(lOk->isEnabled());
        QTest::mouseClick(lOk, Qt::LeftButton);
    });
    EXPECT_TRUE(lResult);
    tyVarnelITSM lExpected = FilledSettings();
    lExpected.SaaS = false;
    lExpected.Instance = "my.server.local";
    lExpected.API.Username = "bob "; // trimmed for the rule only
    ExpectSame(lExpected, lICI);
}

TEST(ApiDialogResult, EveryOtherWayOutChangesNothing)
{
    struct tyCase {
        const char* Name;
        std::function<void(TfrmSetVarnelItsmConfig&)> Leave;
    };
    const tyCase cCases[] = {
        {"Cancel button",
         [](TfrmSetVarnelItsmConfig& p) {
             QTest::mouseClick(Child<QPushButton>(p, "bbtCancel"), Qt::LeftButton);
         }},
        {"Escape", [](TfrmSetVarnelItsmConfig& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
        {"close box", [](TfrmSetVarnelItsmConfig& p) { p.close(); }},
    };
    for (const auto& lCase : cCases) {
        tyVarnelITSM lICI = FilledSettings();
        const bool lResult = RunModal(lICI, [&](TfrmSetVarnelItsmConfig& pDialog) {
            for (const char* lName : {"edtInstance", "ledtClientID", "ledtClientSecret",
                                      "ledtApiOperatorUsername", "ledtApiOperatorPassword"}) {
                auto* lEdit = Child<QLineEdit>(pDialog, lName);
                lEdit->setFocus();
                QTest::keyClicks(lEdit, QStringLiteral("changed"));
            }
            Child<QCheckBox>(pDialog, "chkSaaS")->setChecked(false);
            lCase.Leave(pDialog);
        });
        EXPECT_FALSE(lResult) << lCase.Name;
        ExpectSame(FilledSettings(), lICI);
    }
}

// ---------------------------------------------------------------- look

TEST(ApiDialogLook, ControlsLabelsMasksAndButtons)
{
    TfrmSetVarnelItsmConfig lDialog;
    lDialog.LoadFrom(FilledSettings());
    EXPECT_EQ(lDialog.objectName(), QStringLiteral("frmSetVarnelItsmConfig"));
    EXPECT_EQ(lDialog.windowTitle(), QStringLiteral("Varnel ITSM Access"));
    EXPECT_EQ(lDialog.size(), QSize(430, 227));
    EXPECT_EQ(lDialog.minimumSize(), lDialog.maximumSize());
    EXPECT_TRUE(
        TfrmSetVarnelItsmConfig().findChild<QCheckBox*>(QStringLiteral("chkSaaS"))->isChecked())
        << "checked until the settings say otherwise";

    struct tyEdit {
        const char* Name;
        const char* Label;
        QLineEdit::EchoMode Echo;
    };
    const tyEdit cEdits[] = {
        {"ledtClientID", "Client ID", QLineEdit::Normal},
        {"ledtClientSecret", "Client secret", QLineEdit::Password},
        {"ledtApiOperatorUsername", "API Operator username", QLineEdit::Normal},
        {"ledtApiOperatorPassword", "API Operator password", QLineEdit::Password},
    };
    const QList<QLabel*> lLabels = lDialog.findChildren<QLabel*>();
    for (const auto& lEdit : cEdits) {
        auto* lLineEdit = Child<QLineEdit>(lDialog, lEdit.Name);
        EXPECT_EQ(lLineEdit->echoMode(), lEdit.Echo) << lEdit.Name;
        if (lEdit.Echo == QLineEdit::Password) {
            // The mask is "*", as in the SMTP dialog, not the style's bullet.
            EXPECT_EQ(lLineEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                    lLineEdit),
                      '*')
                << lEdit.Name;
            lLineEdit->setText(QStringLiteral("abc"));
            EXPECT_EQ(lLineEdit->displayText(), QStringLiteral("***")) << lEdit.Name;
        }
        EXPECT_EQ(lLineEdit->size(), QSize(201, 23)) << lEdit.Name;
        const auto lLabel = std::find_if(lLabels.begin(), lLabels.end(),
                                         [&](QLabel* p) { return p->buddy() == lLineEdit; });
        ASSERT_NE(lLabel, lLabels.end()) << lEdit.Name;
        EXPECT_EQ((*lLabel)->text(), QString::fromLatin1(lEdit.Label));
        EXPECT_LE((*lLabel)->geometry().bottom(), lLineEdit->geometry().top()) << "label above";
        EXPECT_EQ((*lLabel)->x(), lLineEdit->x());
    }
    EXPECT_EQ(Child<QLineEdit>(lDialog, "edtInstance")->echoMode(), QLineEdit::Normal);

    auto* lOk = Child<QPushButton>(lDialog, "bbtOk");
    auto* lCancel = Child<QPushButton>(lDialog, "bbtCancel");
    const QRect lOkRect(lOk->mapTo(&lDialog, QPoint(0, 0)), lOk->size());
    const QRect lCancelRect(lCancel->mapTo(&lDialog, QPoint(0, 0)), lCancel->size());
    EXPECT_EQ(lOkRect.size(), QSize(75, 25));
    EXPECT_EQ(lCancelRect.size(), QSize(75, 25));
    EXPECT_EQ(lCancelRect.right(), 430 - 4 - 1) << "far right, inside the bar's border";
    EXPECT_EQ(lOkRect.right() + 1 + 8, lCancelRect.left()) << "8-pixel spacer";
    EXPECT_EQ(lOkRect.top(), lCancelRect.top());
    EXPECT_GE(lOkRect.top(), 227 - 33);
    for (QPushButton* lButton : {lOk, lCancel}) {
        EXPECT_FALSE(lButton->icon().isNull()) << lButton->objectName().toStdString();
        EXPECT_EQ(lButton->iconSize(), QSize(16, 16));
    }
}
