#include "dialogs/apidialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "buildconfig.h"
#include "config/configsettings.h"
#include "dialogs/dialoghelpers.h"
#include "dialogs/maskededit.h"
#include "resources/glyphs.h"

namespace {

constexpr int cClientWidth = 430;
constexpr int cClientHeight = 227;
constexpr int cBarHeight = 33;
constexpr int cBarBorder = 4;
constexpr int cButtonWidth = 75;
constexpr int cButtonHeight = 25;
constexpr int cSpacer = 8;
constexpr int cEditWidth = 201;
constexpr int cEditHeight = 23;
constexpr int cLabelHeight = 15;
constexpr int cLabelGap = 3; // between a labelled edit and its label above

QPushButton* NewBarButton(const char* pCaption, const char* pGlyph, const char* pName,
                          QWidget* pParent)
{
    auto* lButton = new QPushButton(QString::fromLatin1(pCaption), pParent);
    lButton->setObjectName(QString::fromLatin1(pName));
    lButton->setIcon(GlyphIcon(QString::fromLatin1(pGlyph)));
    lButton->setIconSize(QSize(cGlyphSize16, cGlyphSize16));
    return lButton;
}

} // namespace

TfrmSetVarnelItsmConfig::TfrmSetVarnelItsmConfig(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSetVarnelItsmConfig"));
    setWindowTitle(QStringLiteral("Varnel ITSM Access"));
    QFont lFont = font();
    lFont.setFamilies({QStringLiteral("Segoe UI"), lFont.family()});
    lFont.setPointSize(9);
    setFont(lFont);
    setFixedSize(cClientWidth, cClientHeight);

    lblInstance_ = new QLabel(QStringLiteral("Instance Varnel ITSM"), this);
    lblInstance_->setObjectName(QStringLiteral("lblInstance_"));
    lblInstance_->setGeometry(8, 8, 412, 15);
    QFont lBold = lblInstance_->font();
    lBold.setBold(true);
    lblInstance_->setFont(lBold);

    chkSaaS = new QCheckBox(QStringLiteral("SaaS"), this);
    chkSaaS->setObjectName(QStringLiteral("chkSaaS"));
    chkSaaS->setGeometry(368, 8, 97, 17);
    chkSaaS->setChecked(true);

    edtInstance = new QLineEdit(this);
    edtInstance->setObjectName(QStringLiteral("edtInstance"));
    edtInstance->setGeometry(8, 27, 412, 23);

    hlblInstance1 = new QLabel(this);
    hlblInstance1->setObjectName(QStringLiteral("hlblInstance1"));
    hlblInstance1->setGeometry(8, 54, 412, 17);
    hlblInstance1->setTextFormat(Qt::RichText);
    hlblInstance1->setAttribute(Qt::WA_TranslucentBackground);

    ledtClientID = NewLabelledEdit("ledtClientID", "Client ID", 8, 104, false);
    ledtClientSecret = NewLabelledEdit("ledtClientSecret", "Client secret", 219, 104, true);
    ledtApiOperatorUsername =
        NewLabelledEdit("ledtApiOperatorUsername", "API Operator username", 8, 152, false);
    ledtApiOperatorPassword =
        NewLabelledEdit("ledtApiOperatorPassword", "API Operator password", 219, 152, true);

    // Bottom bar: Cancel at the far right, an 8-pixel spacer, then OK.
    auto* lBar = new QWidget(this);
    lBar->setObjectName(QStringLiteral("Panel1"));
    lBar->setGeometry(0, cClientHeight - cBarHeight, cClientWidth, cBarHeight);
    const int lButtonY = cBarBorder;
    const int lCancelX = cClientWidth - cBarBorder - cButtonWidth;
    const int lOkX = lCancelX - cSpacer - cButtonWidth;
    bbtOk = NewBarButton("OK", "symbol-ok", "bbtOk", lBar);
    bbtOk->setGeometry(lOkX, lButtonY, cButtonWidth, cButtonHeight);
    bbtOk->setDefault(true);
    bbtOk->setEnabled(false);
    bbtCancel = NewBarButton("Cancel", "symbol-cancel", "bbtCancel", lBar);
    bbtCancel->setGeometry(lCancelX, lButtonY, cButtonWidth, cButtonHeight);
    bbtCancel->setAutoDefault(false);

    connect(bbtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkSaaS, &QCheckBox::toggled, this, &TfrmSetVarnelItsmConfig::edtInstanceChange);
    connect(edtInstance, &QLineEdit::textChanged, this,
            &TfrmSetVarnelItsmConfig::edtInstanceChange);
    edtInstance->installEventFilter(this);
    for (QLineEdit* lEdit :
         {ledtClientID, ledtClientSecret, ledtApiOperatorUsername, ledtApiOperatorPassword})
        lEdit->installEventFilter(this);
    edtInstanceChange();
    TabOrderByLayout(this);
}

QLineEdit* TfrmSetVarnelItsmConfig::NewLabelledEdit(const char* pName, const char* pLabel, int pX,
                                                    int pY, bool pMasked)
{
    auto* lEdit = new QLineEdit(this);
    lEdit->setObjectName(QString::fromLatin1(pName));
    lEdit->setGeometry(pX, pY, cEditWidth, cEditHeight);
    if (pMasked)
        MaskWithStars(lEdit);
    auto* lLabel = new QLabel(QString::fromLatin1(pLabel), this);
    lLabel->setObjectName(QString::fromLatin1(pName) + QStringLiteral("Label"));
    lLabel->setGeometry(pX, pY - cLabelHeight - cLabelGap, cEditWidth, cLabelHeight);
    lLabel->setBuddy(lEdit);
    return lEdit;
}

QString TfrmSetVarnelItsmConfig::AddressHtml(const QString& pInstance, bool pSaaS)
{
    // Escaped so that the label shows the instance exactly as typed.
    QString lHtml =
        QStringLiteral("https://<b>") + pInstance.toHtmlEscaped() + QStringLiteral("</b>");
    if (pSaaS)
        lHtml += QStringLiteral(PEL_HOSTED_DOMAIN_SUFFIX);
    return lHtml;
}

void TfrmSetVarnelItsmConfig::edtInstanceChange()
{
    hlblInstance1->setText(AddressHtml(edtInstance->text(), chkSaaS->isChecked()));
}

void TfrmSetVarnelItsmConfig::ledtExit()
{
    // The rule that says whether the service may be asked at all.
    tyVarnelITSM lTyped;
    SaveTo(lTyped);
    bbtOk->setEnabled(MissingInstanceSettings(lTyped).empty());
}

bool TfrmSetVarnelItsmConfig::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::FocusOut)
        ledtExit();
    return QDialog::eventFilter(pWatched, pEvent);
}

void TfrmSetVarnelItsmConfig::LoadFrom(const tyVarnelITSM& pICI)
{
    chkSaaS->setChecked(pICI.SaaS);
    edtInstance->setText(ToQ(pICI.Instance));
    ledtClientID->setText(ToQ(pICI.API.ClientID));
    ledtClientSecret->setText(ToQ(pICI.API.ClientSecret));
    ledtApiOperatorUsername->setText(ToQ(pICI.API.Username));
    ledtApiOperatorPassword->setText(ToQ(pICI.API.Password));
    edtInstanceChange();
    ledtExit();
}

void TfrmSetVarnelItsmConfig::SaveTo(tyVarnelITSM& pICI) const
{
    pICI.SaaS = chkSaaS->isChecked();
    pICI.Instance = ToStd(edtInstance->text());
    pICI.API.ClientID = ToStd(ledtClientID->text());
    pICI.API.ClientSecret = ToStd(ledtClientSecret->text());
    pICI.API.Username = ToStd(ledtApiOperatorUsername->text());
    pICI.API.Password = ToStd(ledtApiOperatorPassword->text());
}

bool SetVarnelItsmConfig(tyVarnelITSM& pICI, QWidget* pParent)
{
    TfrmSetVarnelItsmConfig lDialog(pParent ? pParent : QApplication::activeWindow());
    lDialog.LoadFrom(pICI);
    if (lDialog.exec() != QDialog::Accepted)
        return false;
    lDialog.SaveTo(pICI);
    return true;
}
