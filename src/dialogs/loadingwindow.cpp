#include "dialogs/loadingwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Logical size of the drawings; the painter stretches them to the control.
constexpr double cWidth = 270;
constexpr double cHeight = 60;
constexpr int cFramesPerLoop = 40;
constexpr int cFrameMs = 50;

QPointer<TfrmLoading> gLoading;

void DrawDocument(QPainter& pPainter, QPointF pCentre, double pW, double pH)
{
    const QRectF lPage(pCentre.x() - pW / 2, pCentre.y() - pH / 2, pW, pH);
    pPainter.setPen(QPen(QColor(0x45, 0x5A, 0x64), 1));
    pPainter.setBrush(Qt::white);
    pPainter.drawRect(lPage);
    pPainter.setPen(QPen(QColor(0x90, 0xA4, 0xAE), 1));
    for (int i = 1; i <= 3; ++i) {
        const double lY = lPage.top() + i * pH / 4.5;
        pPainter.drawLine(QPointF(lPage.left() + 2.5, lY), QPointF(lPage.right() - 2.5, lY));
    }
}

void DrawCylinder(QPainter& pPainter, QRectF pBox, const QColor& pColour)
{
    const double lCap = pBox.height() / 5;
    QPainterPath lBody;
    lBody.moveTo(pBox.left(), pBox.top() + lCap / 2);
    lBody.lineTo(pBox.left(), pBox.bottom() - lCap / 2);
    lBody.arcTo(QRectF(pBox.left(), pBox.bottom() - lCap, pBox.width(), lCap), 180, 180);
    lBody.lineTo(pBox.right(), pBox.top() + lCap / 2);
    lBody.closeSubpath();
    pPainter.setPen(QPen(pColour.darker(150), 1));
    pPainter.setBrush(pColour);
    pPainter.drawPath(lBody);
    pPainter.setBrush(pColour.lighter(130));
    pPainter.drawEllipse(QRectF(pBox.left(), pBox.top(), pBox.width(), lCap));
    // The bands that make it read as a database.
    pPainter.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        const double lY = pBox.top() + i * (pBox.height() - lCap) / 3;
        pPainter.drawArc(QRectF(pBox.left(), lY, pBox.width(), lCap), 180 * 16, 180 * 16);
    }
}

void DrawGear(QPainter& pPainter, QPointF pCentre, double pRadius, int pTeeth, double pAngle,
              const QColor& pColour)
{
    QPolygonF lOutline;
    const double lInner = pRadius * 0.75;
    for (int i = 0; i < pTeeth * 4; ++i) {
        const double lA = pAngle + i * std::numbers::pi / (pTeeth * 2);
        const double lR = (i % 4 < 2) ? pRadius : lInner;
        lOutline << QPointF(pCentre.x() + lR * std::cos(lA), pCentre.y() + lR * std::sin(lA));
    }
    pPainter.setPen(QPen(pColour.darker(150), 1));
    pPainter.setBrush(pColour);
    pPainter.drawPolygon(lOutline);
    pPainter.setBrush(Qt::white);
    pPainter.drawEllipse(pCentre, pRadius * 0.3, pRadius * 0.3);
}

} // namespace

// ---------------------------------------------------------------- TLoadingAnimation

TLoadingAnimation::TLoadingAnimation(int pKind, QWidget* pParent)
    : QWidget(pParent)
    , FKind(pKind)
{
    setFixedSize(static_cast<int>(cWidth), static_cast<int>(cHeight));
    FTimer.setInterval(cFrameMs);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % cFramesPerLoop;
        update();
    });
}

void TLoadingAnimation::showEvent(QShowEvent* pEvent)
{
    QWidget::showEvent(pEvent);
    FTimer.start();
}

void TLoadingAnimation::hideEvent(QHideEvent* pEvent)
{
    // A hidden picture costs nothing while the window waits for the network.
    FTimer.stop();
    QWidget::hideEvent(pEvent);
}

void TLoadingAnimation::paintEvent(QPaintEvent*)
{
    QPainter lPainter(this);
    lPainter.setRenderHint(QPainter::Antialiasing);
    lPainter.scale(width() / cWidth, height() / cHeight);
    const double lT = static_cast<double>(FFrame) / cFramesPerLoop;
    switch (FKind) {
    case 1:
        DrawFolderToWindow(lPainter, lT);
        break;
    case 2:
        DrawGlobeToComputer(lPainter, lT);
        break;
    case 3:
        DrawCylindersAndGears(lPainter, lT);
        break;
    default:
        break;
    }
}

void TLoadingAnimation::DrawFolderToWindow(QPainter& pPainter, double pT)
{
    // Folder on the left: tab, then body.
    const QColor lFolder(0xFF, 0xCA, 0x28);
    pPainter.setPen(QPen(lFolder.darker(160), 1));
    pPainter.setBrush(lFolder.darker(110));
    pPainter.drawRoundedRect(QRectF(12, 14, 22, 8), 2, 2);
    pPainter.setBrush(lFolder);
    pPainter.drawRoundedRect(QRectF(12, 18, 56, 34), 3, 3);

    // Window on the right: frame, title bar, content lines.
    pPainter.setPen(QPen(QColor(0x37, 0x47, 0x4F), 1));
    pPainter.setBrush(Qt::white);
    pPainter.drawRect(QRectF(196, 8, 62, 46));
    pPainter.setBrush(QColor(0x1E, 0x88, 0xE5));
    pPainter.drawRect(QRectF(196, 8, 62, 9));
    pPainter.setPen(QPen(QColor(0xB0, 0xBE, 0xC5), 1));
    for (int i = 0; i < 3; ++i)
        pPainter.drawLine(QPointF(202, 25 + i * 8), QPointF(252, 25 + i * 8));

    // The document travels along an arc from the folder into the window.
    const double lX = 45 + (227 - 45) * pT;
    const double lY = 32 - 24 * std::sin(std::numbers::pi * pT);
    DrawDocument(pPainter, QPointF(lX, lY), 14, 18);
}

void TLoadingAnimation::DrawGlobeToComputer(QPainter& pPainter, double pT)
{
    // Globe: sea, meridians, parallels.
    const QPointF lCentre(40, 30);
    const double lR = 23;
    pPainter.setPen(QPen(QColor(0x15, 0x65, 0xC0), 1));
    pPainter.setBrush(QColor(0x64, 0xB5, 0xF6));
    pPainter.drawEllipse(lCentre, lR, lR);
    pPainter.setBrush(Qt::NoBrush);
    // The meridians turn slowly with the loop so the globe seems alive.
    for (int i = 0; i < 3; ++i) {
        const double lPhase = std::fmod(pT + i / 3.0, 1.0);
        const double lW = lR * std::abs(std::cos(std::numbers::pi * lPhase));
        pPainter.drawEllipse(lCentre, lW, lR);
    }
    pPainter.drawLine(QPointF(lCentre.x() - lR, lCentre.y()),
                      QPointF(lCentre.x() + lR, lCentre.y()));
    pPainter.drawLine(QPointF(lCentre.x() - lR * 0.87, lCentre.y() - lR / 2),
                      QPointF(lCentre.x() + lR * 0.87, lCentre.y() - lR / 2));
    pPainter.drawLine(QPointF(lCentre.x() - lR * 0.87, lCentre.y() + lR / 2),
                      QPointF(lCentre.x() + lR * 0.87, lCentre.y() + lR / 2));

    // Computer: monitor, screen, stand.
    pPainter.setPen(QPen(QColor(0x26, 0x32, 0x38), 1));
    pPainter.setBrush(QColor(0x45, 0x5A, 0x64));
    pPainter.drawRoundedRect(QRectF(196, 8, 62, 38), 2, 2);
    pPainter.setBrush(QColor(0xB3, 0xE5, 0xFC));
    pPainter.drawRect(QRectF(200, 12, 54, 30));
    pPainter.setBrush(QColor(0x45, 0x5A, 0x64));
    pPainter.drawRect(QRectF(222, 46, 10, 6));
    pPainter.drawRoundedRect(QRectF(212, 51, 30, 4), 1, 1);

    // The page crosses from the globe to the screen with a small hop.
    const double lX = 70 + (222 - 70) * pT;
    const double lY = 30 - 8 * std::sin(2 * std::numbers::pi * pT);
    DrawDocument(pPainter, QPointF(lX, lY), 13, 17);
}

void TLoadingAnimation::DrawCylindersAndGears(QPainter& pPainter, double pT)
{
    DrawCylinder(pPainter, QRectF(12, 8, 44, 46), QColor(0x78, 0x90, 0x9C));
    DrawCylinder(pPainter, QRectF(214, 8, 44, 46), QColor(0x66, 0xBB, 0x6A));

    const double lAngle = 2 * std::numbers::pi * pT / 4;
    DrawGear(pPainter, QPointF(128, 28), 17, 8, lAngle, QColor(0x90, 0xA4, 0xAE));
    DrawGear(pPainter, QPointF(151, 40), 10, 6, -lAngle * 1.7, QColor(0xB0, 0xBE, 0xC5));

    // Three data bits in flight, a third of a loop apart: into the gears
    // grey, out of them green.
    pPainter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const double lPhase = std::fmod(pT + i / 3.0, 1.0);
        const bool lOut = lPhase >= 0.5;
        const double lLeg = lOut ? (lPhase - 0.5) * 2 : lPhase * 2;
        const double lX = lOut ? 150 + (208 - 150) * lLeg : 60 + (112 - 60) * lLeg;
        pPainter.setBrush(lOut ? QColor(0x43, 0xA0, 0x47) : QColor(0x54, 0x6E, 0x7A));
        pPainter.drawRect(QRectF(lX - 3, 27, 6, 6));
    }
}

// ---------------------------------------------------------------- TfrmLoading

TfrmLoading::TfrmLoading(QWidget* pParent)
    : QWidget(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmLoading"));
    setWindowTitle(QStringLiteral("Loading"));
    setFixedSize(384, 110);

    auto* lLayout = new QVBoxLayout(this);
    lLayout->setContentsMargins(0, 0, 0, 0);
    lLayout->setSpacing(0);

    auto* lPanel = new QWidget(this);
    lPanel->setObjectName(QStringLiteral("Panel1"));
    auto* lGrid = new QGridLayout(lPanel);
    lGrid->setContentsMargins(0, 0, 0, 0);
    // The three pictures share one place; only one is visible at a time.
    JvGIFAnimator1 = new TLoadingAnimation(1, lPanel);
    JvGIFAnimator2 = new TLoadingAnimation(2, lPanel);
    JvGIFAnimator3 = new TLoadingAnimation(3, lPanel);
    JvGIFAnimator1->setObjectName(QStringLiteral("JvGIFAnimator1"));
    JvGIFAnimator2->setObjectName(QStringLiteral("JvGIFAnimator2"));
    JvGIFAnimator3->setObjectName(QStringLiteral("JvGIFAnimator3"));
    for (auto* lAnim : {JvGIFAnimator1, JvGIFAnimator2, JvGIFAnimator3})
        lGrid->addWidget(lAnim, 0, 0, Qt::AlignCenter);
    JvGIFAnimator2->setVisible(false);
    JvGIFAnimator3->setVisible(false);
    lLayout->addWidget(lPanel, 1);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(17);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    lLayout->addWidget(ProgressBar);
}

void TfrmLoading::closeEvent(QCloseEvent* pEvent)
{
    if (FormCloseQuery())
        pEvent->accept();
    else
        pEvent->ignore();
}

void TfrmLoading::keyPressEvent(QKeyEvent* pEvent)
{
    // Alt+F4 reaches the window as a close request (refused above); Escape
    // must not hide it either.
    if (pEvent->key() == Qt::Key_Escape ||
        (pEvent->key() == Qt::Key_F4 && pEvent->modifiers().testFlag(Qt::AltModifier))) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

// ---------------------------------------------------------------- free functions

TfrmLoading* frmLoading()
{
    return gLoading.data();
}

bool TfrmLoading::PaintWaits() const
{
    return FPaintDue || (FLastPaint.isValid() && FLastPaint.elapsed() < cPaintEveryMs);
}

void TfrmLoading::BeforeStep()
{
    // The bar repaints itself at once when its value changes its drawing:
    // a step that is to wait must not paint it either.
    if (isVisible() && PaintWaits())
        ProgressBar->setUpdatesEnabled(false);
}

void TfrmLoading::Refresh()
{
    // A hidden window has nothing to paint (showing it paints it).
    if (FPaintDue || !isVisible())
        return;
    const qint64 lSince = FLastPaint.isValid() ? FLastPaint.elapsed() : cPaintEveryMs;
    if (lSince >= cPaintEveryMs) {
        PaintNow();
        return;
    }
    // The waits between queries let events run every few milliseconds: the
    // timer comes in time.
    FPaintDue = true;
    QTimer::singleShot(static_cast<int>(cPaintEveryMs - lSince), this, [this] {
        FPaintDue = false;
        PaintNow();
    });
}

void TfrmLoading::PaintNow()
{
    ProgressBar->setUpdatesEnabled(true);
    repaint();
    FLastPaint.start();
}

namespace {

void RefreshNow(TfrmLoading* pWindow)
{
    // The callers work on the GUI thread and let events run only between
    // queries: paint (now or soon), and keep the window above the main one.
    pWindow->Refresh();
    // Without a window system (unattended runs) there is nothing to raise above.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        pWindow->raise();
}

void CentreOnActiveWindow(TfrmLoading* pWindow)
{
    const QWidget* lMain = QApplication::activeWindow();
    QRect lArea;
    if (lMain && lMain != pWindow)
        lArea = lMain->frameGeometry();
    else if (const QScreen* lScreen = QGuiApplication::primaryScreen())
        lArea = lScreen->availableGeometry();
    if (lArea.isValid())
        pWindow->move(lArea.center() - QPoint(pWindow->width() / 2, pWindow->height() / 2));
}

} // namespace

void LoadingShow(int pAnimation)
{
    // The previous window was closed by LoadingHide and is not used again.
    delete gLoading.data();
    auto* lWindow = new TfrmLoading();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, lWindow, &QObject::deleteLater);
    gLoading = lWindow;
    lWindow->FCanClose = false;
    LoadingSetAnimation(pAnimation);
    CentreOnActiveWindow(lWindow);
    lWindow->show();
}

void LoadingSetTitle(const std::string& pTitle)
{
    TfrmLoading* lWindow = gLoading.data();
    if (!lWindow)
        return;
    lWindow->setWindowTitle(QStringLiteral("Loading - ") + QString::fromStdString(pTitle));
    RefreshNow(lWindow);
}

void LoadingSetAnimation(int pAnimID)
{
    TfrmLoading* lWindow = gLoading.data();
    if (!lWindow)
        return;
    lWindow->JvGIFAnimator1->setVisible(pAnimID == 1);
    lWindow->JvGIFAnimator2->setVisible(pAnimID == 2);
    lWindow->JvGIFAnimator3->setVisible(pAnimID == 3);
    RefreshNow(lWindow);
}

void LoadingSetProgressBar(int pMax, int pPosition)
{
    TfrmLoading* lWindow = gLoading.data();
    if (!lWindow)
        return;
    QProgressBar* lBar = lWindow->ProgressBar;
    lWindow->BeforeStep();
    if (lBar->maximum() != pMax)
        lBar->setMaximum(pMax);
    // QProgressBar ignores a value out of its range; a bar stands at its end instead.
    lBar->setValue(std::clamp(pPosition, lBar->minimum(), lBar->maximum()));
    RefreshNow(lWindow);
}

void LoadingHide()
{
    TfrmLoading* lWindow = gLoading.data();
    if (!lWindow)
        return;
    lWindow->ProgressBar->setValue(lWindow->ProgressBar->minimum());
    lWindow->FCanClose = true;
    lWindow->close();
}

// ---------------------------------------------------------------- TLoadingProgress

void TLoadingProgress::LoadingShow(int pAnimation)
{
    ::LoadingShow(pAnimation);
}

void TLoadingProgress::LoadingSetTitle(const std::string& pTitle)
{
    ::LoadingSetTitle(pTitle);
}

void TLoadingProgress::LoadingSetAnimation(int pAnimID)
{
    ::LoadingSetAnimation(pAnimID);
}

void TLoadingProgress::LoadingSetProgressBar(int pMax, int pPosition)
{
    ::LoadingSetProgressBar(pMax, pPosition);
}

void TLoadingProgress::LoadingHide()
{
    ::LoadingHide();
}

void TLoadingProgress::ProcessMessages()
{
    QCoreApplication::processEvents();
}
