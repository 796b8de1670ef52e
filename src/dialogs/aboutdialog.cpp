/*
 * Builds and runs the modal About window: version, news, system description, links and the
 * download of a newer version. The constructor registers the update callbacks, creates the
 * children at fixed positions and then calls FormCreate, which runs the check and copies what the
 * callbacks stored in the fields into the widgets. Menu choices go to FUpdates, whose callbacks
 * lock the window during a download and report its outcome. Web pages and downloaded files are
 * opened through two replaceable functions shared by the whole program, with the desktop's own
 * services used while none is set.
 */
#include "dialogs/aboutdialog.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>

#ifdef PEL_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include "buildconfig.h"
#include "dialogs/applicationtitle.h"
#include "dialogs/dialoghelpers.h"
#include "resources/glyphs.h"
#include "updatecheck/updatecheck.h"
#include "updatecheck/updatechecker.h"

namespace {

// The right margin shared by the children: the news box ends here (170 + 272), and so does the
// Close button (367 + 75). It leaves 8 pixels of the 450 wide window.
constexpr int cRightEdge = 442;
constexpr int cNewsGap = 6; // between the news box and the system line

// Holds the replacement in a function-local static and returns it by reference, so
// SetOpenUrlFunction can assign through it and OpenWebLink can test it. It starts empty, which
// selects the desktop's own service.
TOpenUrlFunction& OpenUrlFunction()
{
    static TOpenUrlFunction sFunction;
    return sFunction;
}

// Same arrangement as OpenUrlFunction, for RevealFileInFileManager.
TRevealFileFunction& RevealFileFunction()
{
    static TRevealFileFunction sFunction;
    return sFunction;
}

QString Q(const std::string& pText)
{
    return QString::fromStdString(pText);
}

QFont FontOf(const char* pFamily, int pPoints)
{
    QFont lFont(QString::fromLatin1(pFamily));
    lFont.setPointSize(pPoints);
    return lFont;
}

// A label sized to its text, its font made smaller where the designed font
// is missing and a wider stand-in would run past the right edge.
void FitToRightEdge(QLabel* pLabel)
{
    QFont lFont = pLabel->font();
    // The label must already be at its final x: at 170 it has 442 - 170 = 272 pixels of room.
    const int lRoom = cRightEdge - pLabel->x();
    // Shrinks in half-point steps and stops at 6 points, so a very long text cannot loop on
    // towards an unusable size.
    while (QFontMetrics(lFont).horizontalAdvance(pLabel->text()) > lRoom && lFont.pointSizeF() > 6)
        lFont.setPointSizeF(lFont.pointSizeF() - 0.5);
    pLabel->setFont(lFont);
    pLabel->adjustSize();
    // Still too wide at the smallest font: the label is cut at the edge instead of running past
    // it.
    if (pLabel->width() > lRoom)
        pLabel->resize(lRoom, pLabel->height());
}

// A small beetle: the sign of a debug build.
QPixmap BugPicture()
{
    QPixmap lPixmap(32, 32);
    lPixmap.fill(Qt::transparent);
    QPainter lPainter(&lPixmap);
    lPainter.setRenderHint(QPainter::Antialiasing);
    lPainter.setPen(QPen(QColor(40, 40, 40), 1.5));
    // Three pairs of legs, fanned out by (i - 1) * 3: the outer ends lie at y 10, 18 and 29 - 3 =
    // 26, so the front pair points up, the middle one is level and the rear one points down.
    for (int i = 0; i < 3; ++i) {
        const double lY = 13 + i * 5;
        lPainter.drawLine(QPointF(9, lY), QPointF(3, lY + (i - 1) * 3));
        lPainter.drawLine(QPointF(23, lY), QPointF(29, lY + (i - 1) * 3));
    }
    lPainter.drawLine(QPointF(14, 7), QPointF(11, 2));
    lPainter.drawLine(QPointF(18, 7), QPointF(21, 2));
    // Head and body are painted after the legs and antennae so that their fill covers the inner
    // ends of those lines.
    lPainter.setBrush(QColor(40, 40, 40));
    lPainter.drawEllipse(QRectF(12, 5, 8, 6));
    lPainter.setBrush(QColor(200, 30, 30));
    lPainter.drawEllipse(QRectF(8, 9, 16, 20));
    lPainter.drawLine(QPointF(16, 10), QPointF(16, 28));
    return lPixmap;
}

// A "Donate" button picture of 74 x 21 pixels.
QPixmap DonatePicture()
{
    QPixmap lPixmap(74, 21);
    lPixmap.fill(Qt::transparent);
    QPainter lPainter(&lPixmap);
    lPainter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient lGradient(0, 0, 0, 21);
    lGradient.setColorAt(0, QColor(255, 222, 120));
    lGradient.setColorAt(1, QColor(246, 174, 45));
    lPainter.setBrush(lGradient);
    lPainter.setPen(QColor(190, 130, 30));
    // The half-pixel offset centres the one-pixel outline on the pixels; with a width of 73 it
    // ends at 73.5, inside the 74 pixel picture.
    lPainter.drawRoundedRect(QRectF(0.5, 0.5, 73, 20), 9, 9);
    QFont lFont = FontOf("Tahoma", 8);
    lFont.setBold(true);
    lPainter.setFont(lFont);
    lPainter.setPen(QColor(30, 50, 100));
    lPainter.drawText(QRect(0, 0, 74, 21), Qt::AlignCenter, QStringLiteral("Donate"));
    return lPixmap;
}

QString SystemDescription()
{
    // One arg() call with all five texts replaces the markers in a single pass, so a percent sign
    // inside a system name is not taken for a marker. WordSize is that of the program's own build,
    // so a 32-bit build shows 32 on a 64-bit system.
    return QStringLiteral("%1 - %2 %3 - %4 (%5 bits)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture(), QString::number(QSysInfo::WordSize));
}

// Text shown for the maker's web address: the host alone reads better.
QString WebSiteText()
{
    const QUrl lUrl(QString::fromLatin1(PEL_WEBSITE_URL));
    // An address without a scheme parses with no host; it is then shown whole rather than as an
    // empty label.
    return lUrl.host().isEmpty() ? lUrl.toString() : lUrl.host();
}

} // namespace

// Counts as a click when the left button is released inside the label, so dragging off it before
// releasing cancels. The right button emits nothing here, which leaves it to the context menu.
void TClickLabel::mouseReleaseEvent(QMouseEvent* pEvent)
{
    QLabel::mouseReleaseEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint()))
        emit clicked();
}

TfrmAbout102::TfrmAbout102(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint)
    , FUpdates(UpdateLocation(), ProgramFileName(), GetAppVersion())
{
    // Must come before FormCreate, which starts the check: its result reaches the fields through
    // these callbacks. They touch no child widget, so they can be registered before the children
    // exist.
    ListenToUpdates();
    setObjectName(QStringLiteral("frmAbout102"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(450, 288);
    setFont(FontOf("Tahoma", 8));

    lblApplicationTitle = new QLabel(this);
    lblApplicationTitle->setObjectName(QStringLiteral("lblApplicationTitle"));
    lblApplicationTitle->setFont(FontOf("Tahoma", 16));
    lblApplicationTitle->move(170, 8);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(FontOf("Tahoma", 12));
    lblVersion->move(170, 36);

    lblVersionHistory = new QLabel(QStringLiteral("Version History"), this);
    lblVersionHistory->setObjectName(QStringLiteral("lblVersionHistory"));
    lblVersionHistory->move(170, 64);
    lblVersionHistory->adjustSize();

    lblNewVersion = new TClickLabel(QStringLiteral("New version available"), this);
    lblNewVersion->setObjectName(QStringLiteral("lblNewVersion"));
    lblNewVersion->setStyleSheet(QStringLiteral("color: red;"));
    lblNewVersion->setCursor(Qt::PointingHandCursor);
    lblNewVersion->adjustSize();
    // Right-aligned, so the width has to be settled by adjustSize first; the web site label below
    // is placed the same way.
    lblNewVersion->move(cRightEdge - lblNewVersion->width(), 64);
    lblNewVersion->setVisible(false);
    // A right click then arrives as customContextMenuRequested, which opens the same menu as a
    // left click, but at the mouse position.
    lblNewVersion->setContextMenuPolicy(Qt::CustomContextMenu);

    memNews = new QPlainTextEdit(this);
    memNews->setObjectName(QStringLiteral("memNews"));
    memNews->setGeometry(170, 80, 272, 137);
    memNews->setReadOnly(true);
    memNews->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNews->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    lblWindowsVersion = new QLabel(this);
    lblWindowsVersion->setObjectName(QStringLiteral("lblWindowsVersion"));
    lblWindowsVersion->setFont(FontOf("Arial Narrow", 8));
    lblWindowsVersion->move(170, 223);
    lblWindowsVersion->setWordWrap(true);
    lblWindowsVersion->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    lblBuildVersion = new QLabel(this);
    lblBuildVersion->setObjectName(QStringLiteral("lblBuildVersion"));
    lblBuildVersion->move(170, 239);

    lblWebSite = new TClickLabel(WebSiteText(), this);
    lblWebSite->setObjectName(QStringLiteral("lblWebSite"));
    QFont lLinkFont = font();
    lLinkFont.setUnderline(true);
    lblWebSite->setFont(lLinkFont);
    lblWebSite->setStyleSheet(QStringLiteral("color: blue;"));
    lblWebSite->setCursor(Qt::PointingHandCursor);
    // The tag tells WebLinkClick which page to open; the label, the picture and the E.U.L.A.
    // button each carry their own number.
    lblWebSite->setProperty("tag", 1);
    lblWebSite->adjustSize();
    lblWebSite->move(cRightEdge - lblWebSite->width(), 239);

    bbtEula = new QPushButton(QStringLiteral("E.U.L.A."), this);
    bbtEula->setObjectName(QStringLiteral("bbtEula"));
    bbtEula->setGeometry(170, 255, 75, 25);
    bbtEula->setProperty("tag", 3);
    // Dialog buttons are auto-default otherwise, and Enter would open the licence page while this
    // button has the focus. This way Enter goes to Close.
    bbtEula->setAutoDefault(false);

    imgDonate = new TClickLabel(this);
    imgDonate->setObjectName(QStringLiteral("imgDonate"));
    imgDonate->setGeometry(268, 257, 74, 21);
    imgDonate->setPixmap(DonatePicture());
    imgDonate->setCursor(Qt::PointingHandCursor);
    imgDonate->setProperty("tag", 2);

    BitBtn1 = new QPushButton(QStringLiteral("&Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(367, 255, 75, 25);
    BitBtn1->setIcon(GlyphIcon(QStringLiteral("exit")));
    BitBtn1->setIconSize(QSize(cGlyphSize16, cGlyphSize16));
    BitBtn1->setDefault(true);

    imgBug = new QLabel(this);
    imgBug->setObjectName(QStringLiteral("imgBug"));
    imgBug->setGeometry(8, 8, 32, 32);
    imgBug->setPixmap(BugPicture());
    imgBug->setToolTip(QStringLiteral("Version debug !!!"));
    imgBug->setVisible(false);

    pmNewVersion = new QMenu(this);
    pmNewVersion->setObjectName(QStringLiteral("pmNewVersion"));
    menSetup = pmNewVersion->addAction(QStringLiteral("Installation program"));
    menSetup->setObjectName(QStringLiteral("menSetup"));
    menSetup->setProperty("tag", 1);
    menCAB = pmNewVersion->addAction(QStringLiteral("Executable only"));
    menCAB->setObjectName(QStringLiteral("menCAB"));
    menCAB->setProperty("tag", 2);

    connect(lblNewVersion, &TClickLabel::clicked, this, &TfrmAbout102::lblNewVersionClick);
    // The position comes in the label's coordinates, while popup expects screen coordinates.
    connect(lblNewVersion, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pPos) { pmNewVersion->popup(lblNewVersion->mapToGlobal(pPos)); });
    connect(menSetup, &QAction::triggered, this, [this] { menNewVersionClick(1); });
    connect(menCAB, &QAction::triggered, this, [this] { menNewVersionClick(2); });
    connect(lblWebSite, &TClickLabel::clicked, this, [this] { WebLinkClick(lblWebSite); });
    connect(imgDonate, &TClickLabel::clicked, this, [this] { WebLinkClick(imgDonate); });
    connect(bbtEula, &QPushButton::clicked, this, [this] { WebLinkClick(bbtEula); });
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmAbout102::BitBtn1Click);

    FormCreate();
    // Comes last, when all the children exist and have been placed.
    TabOrderByLayout(this);
}

// Fills the widgets the constructor made. The order matters: ReadINF has to run before
// FNewVersionAvalaible, FNews and FExeSetup are read, and each label needs its text before it is
// fitted.
void TfrmAbout102::FormCreate()
{
    imgBug->setVisible(true);
    lblApplicationTitle->setText(ApplicationTitle());
    FitToRightEdge(lblApplicationTitle);
    lblVersion->setText(QStringLiteral("Version ") + Q(GetAppVersionStr()));
    FitToRightEdge(lblVersion);

    ReadINF();

    lblNewVersion->setVisible(FNewVersionAvalaible);
    memNews->setPlainText(Q(FNews));

    ShowSystemLine(SystemDescription());

    lblBuildVersion->setText(Q(GetBuildVersion()));
    // Ends 4 pixels before the web site label on the same line, whose x the constructor has
    // already set from its text width.
    lblBuildVersion->resize(lblWebSite->x() - 170 - 4, lblBuildVersion->sizeHint().height());

    // Without the name of a setup program there is nothing to install from, so that menu entry is
    // greyed; "Executable only" stays available.
    menSetup->setEnabled(!FExeSetup.empty());
}

// Lets the system text grow upwards from the build line and gives the news box the rest. With the
// bottom at 239 and a wrapped text 26 pixels high, the text starts at 213 and the news box, from
// 80, becomes 213 - 6 - 80 = 127 high.
void TfrmAbout102::ShowSystemLine(const QString& pText)
{
    lblWindowsVersion->setText(pText);
    lblWindowsVersion->setToolTip(pText);
    const int lLeft = lblWindowsVersion->x();
    const int lWidth = cRightEdge - lLeft;
    // Down to the build line below; the news box keeps a few lines at least.
    const int lBottom = lblBuildVersion->y();
    const int lNewsTop = memNews->y();
    const int lMinNews = 3 * memNews->fontMetrics().lineSpacing();
    // The lower limit wins for a very long text: the news box keeps three lines, the text is cut,
    // and the tooltip still holds all of it.
    const int lTop = std::max(lNewsTop + lMinNews + cNewsGap,
                              lBottom - lblWindowsVersion->heightForWidth(lWidth));
    lblWindowsVersion->setGeometry(lLeft, lTop, lWidth, lBottom - lTop);
    memNews->resize(memNews->width(), lTop - cNewsGap - lNewsTop);
}

void TfrmAbout102::ReadINF()
{
    FUpdates.Check();
}

void TfrmAbout102::lblNewVersionClick()
{
    pmNewVersion->popup(lblNewVersion->mapToGlobal(QPoint(0, lblNewVersion->height())));
}

// The numbers are those passed by the two menu connections, 1 for the setup and 2 for the bare
// executable; another value does nothing.
void TfrmAbout102::menNewVersionClick(int pTag)
{
    if (pTag == 1)
        FUpdates.Download(TUpdateDownload::udSetup);
    else if (pTag == 2)
        FUpdates.Download(TUpdateDownload::udExecutable);
}

void TfrmAbout102::ListenToUpdates()
{
    FUpdates.Listen({
        .Checked =
            [this](const tyUpdateInfo& pInfo) {
                // Only stored here; FormCreate shows these values after ReadINF returns.
                FNewVersionAvalaible = pInfo.FNewVersionAvalaible;
                FNews = pInfo.FNews;
                FExeSetup = pInfo.FExeSetup;
            },
        // The window keeps painting during the download (idle hook), but
        // takes no clicks that would start a second one.
        .Busy =
            [this](bool pBusy) {
                // Override cursors are stacked, so each call with true needs one with false, or
                // the wait cursor stays for the whole application.
                setEnabled(!pBusy);
                if (pBusy)
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                else
                    QApplication::restoreOverrideCursor();
            },
        .Downloaded =
            [this](bool pDone, const std::string& pPath) {
                // The path is used for a finished download alone; after a failure it is ignored
                // and the error is shown.
                if (pDone) {
                    const auto lAnswer = QMessageBox::question(
                        this, QStringLiteral("Confirmation"),
                        QStringLiteral("File downloaded successfuly.\nOpen the download folder ?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
                    if (lAnswer == QMessageBox::Yes)
                        RevealFileInFileManager(Q(pPath));
                } else {
                    QMessageBox::critical(this, QStringLiteral("Error"),
                                          QStringLiteral("Unable to download the new version"),
                                          QMessageBox::Ok);
                }
            },
    });
}

void TfrmAbout102::WebLinkClick(QObject* pSender)
{
    if (!pSender)
        return;
    // A sender without a tag gives an invalid QVariant, which toInt turns into 0, so it falls to
    // the default case and opens nothing.
    switch (pSender->property("tag").toInt()) {
    case 1:
        OpenWebLink(QString::fromLatin1(PEL_DOCUMENTATION_URL));
        break;
    case 2:
        OpenWebLink(QString::fromLatin1(PEL_DONATION_URL));
        break;
    case 3:
        OpenWebLink(QString::fromLatin1(PEL_LICENSE_URL));
        break;
    default:
        break;
    }
}

void TfrmAbout102::BitBtn1Click()
{
    accept();
}

// Paints the backdrop beneath the child widgets. The band is 160 pixels wide, ending 10 before the
// column of widgets at 170.
void TfrmAbout102::paintEvent(QPaintEvent* pEvent)
{
    // Background: a light page with a deep-blue band on the left holding the
    // program's ticket glyph.
    QPainter lPainter(this);
    lPainter.fillRect(rect(), QColor(246, 248, 252));
    QLinearGradient lBand(0, 0, 0, height());
    lBand.setColorAt(0, QColor(28, 62, 120));
    lBand.setColorAt(1, QColor(70, 120, 190));
    lPainter.fillRect(QRect(0, 0, 160, height()), lBand);
    const QIcon lTicket = GlyphIcon(QStringLiteral("ticket-filled"));
    // The 96 pixel glyph is centred in the band: (160 - 96) / 2 = 32 across and (288 - 96) / 2 =
    // 96 down. When the icon is missing, the plain band remains.
    if (!lTicket.isNull())
        lTicket.paint(&lPainter, QRect(32, 96, 96, 96));
    QDialog::paintEvent(pEvent);
}

// Blocks until the window is closed. The box lives on the stack and takes its children with it;
// with no active window it has no parent and stands on its own.
void ShowAboutBox()
{
    TfrmAbout102 lBox(QApplication::activeWindow());
    lBox.exec();
}

// Replaces the way web pages are opened for the whole program, until the next call; an empty
// function restores the desktop's service.
void SetOpenUrlFunction(TOpenUrlFunction pFunction)
{
    OpenUrlFunction() = std::move(pFunction);
}

void SetRevealFileFunction(TRevealFileFunction pFunction)
{
    RevealFileFunction() = std::move(pFunction);
}

void OpenWebLink(const QString& pAddress)
{
    const QUrl lUrl(pAddress);
    if (OpenUrlFunction())
        OpenUrlFunction()(lUrl);
    else
        QDesktopServices::openUrl(lUrl);
}

// Tries three ways in turn: the replacement function, the file manager over D-Bus, which can
// select the file itself, and last the plain opening of its folder.
void RevealFileInFileManager(const QString& pPath)
{
    if (RevealFileFunction()) {
        RevealFileFunction()(pPath);
        return;
    }
#ifdef PEL_HAVE_QTDBUS
    QDBusConnection lBus = QDBusConnection::sessionBus();
    if (lBus.isConnected()) {
        QDBusMessage lCall = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs, hence the conversion from a path, and a startup id,
        // which is passed empty but must be there to match the call's signature.
        lCall << QStringList{QUrl::fromLocalFile(pPath).toString()} << QString();
        // Waits up to 5 seconds for the answer, holding up the caller meanwhile. An error or a
        // timeout is not a ReplyMessage, so control goes on to the folder below.
        const QDBusMessage lReply = lBus.call(lCall, QDBus::Block, 5000);
        if (lReply.type() == QDBusMessage::ReplyMessage)
            return;
    }
#endif
    // absolutePath drops the file name, so the folder is opened and not the downloaded program
    // itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(pPath).absolutePath()));
}
