/*
 * Shows a fixed-size window of links to the tools and libraries behind the program. ShowLibrairies
 * runs it modally; its constructor turns the groups from LibrairiesList into bold headings with
 * one rich-text label per link, and a click passes through WebLinkClick to OpenWebLink. Version
 * texts are fixed at compile time, from library headers, compiler macros or PEL_BUILD_
 * definitions, so they tell what was built against, not what is loaded at run time.
 */
#include "dialogs/librariesdialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <Qsci/qsciglobal.h>
#include <curl/curlver.h>
#include <xlsxwriter.h>

#include "dialogs/aboutdialog.h"
#include "dialogs/dialoghelpers.h"
#include "resources/glyphs.h"

// Versions only the build system knows are passed in by it (see this
// folder's CMakeLists.txt); an unknown one is simply not shown.
#ifndef PEL_BUILD_CMAKE_VERSION
#define PEL_BUILD_CMAKE_VERSION ""
#endif
#ifndef PEL_BUILD_GENERATOR
#define PEL_BUILD_GENERATOR ""
#endif
#ifndef PEL_BUILD_OPENSSL_VERSION
#define PEL_BUILD_OPENSSL_VERSION ""
#endif
#ifndef PEL_BUILD_SIMDJSON_VERSION
#define PEL_BUILD_SIMDJSON_VERSION ""
#endif
#ifndef PEL_BUILD_QTSVG_VERSION
#define PEL_BUILD_QTSVG_VERSION ""
#endif

namespace {

// Joins name and version with one space. A null or empty version gives the bare name, without a
// trailing space.
QString Versioned(const char* pName, const char* pVersion)
{
    QString lText = QString::fromUtf8(pName);
    if (pVersion && *pVersion)
        lText += QLatin1Char(' ') + QString::fromUtf8(pVersion);
    return lText;
}

tyLibraryLink Link(const QString& pName, const char* pUrl)
{
    return {pName, QString::fromLatin1(pUrl)};
}

// Clang is tested first because it defines __GNUC__ as well; in the other order a Clang build
// would be listed as GCC.
tyLibraryLink CompilerLink()
{
#if defined(__clang__)
    return Link(Versioned("Clang", __clang_version__), "https://clang.llvm.org/");
#elif defined(__GNUC__)
    return Link(Versioned("GCC", __VERSION__), "https://gcc.gnu.org/");
#else
    return Link(QStringLiteral("C++ compiler"), "https://isocpp.org/");
#endif
}

tyLibraryLink GeneratorLink()
{
    const QString lGenerator = QString::fromLatin1(PEL_BUILD_GENERATOR);
    // A substring test, so "Ninja Multi-Config" counts as Ninja too. Every other generator name,
    // such as "Unix Makefiles", is shown as GNU Make.
    if (lGenerator.contains(QLatin1String("Ninja")))
        return Link(QStringLiteral("Ninja"), "https://ninja-build.org/");
    return Link(QStringLiteral("GNU Make"), "https://www.gnu.org/software/make/");
}

} // namespace

// Builds the list afresh on each call. The constructor shows groups and links in exactly this
// order, so moving an entry here moves it in the window and renumbers the labels after it.
std::vector<tyLibraryGroup> LibrairiesList()
{
    return {
        {QStringLiteral("Environnement de développement"),
         {Link(Versioned("CMake", PEL_BUILD_CMAKE_VERSION), "https://cmake.org/"), GeneratorLink(),
          CompilerLink()}},
        {QStringLiteral("Librairies"),
         {Link(Versioned("Qt", QT_VERSION_STR), "https://www.qt.io/"),
          Link(Versioned("QScintilla", QSCINTILLA_VERSION_STR),
               "https://riverbankcomputing.com/software/qscintilla/"),
          Link(Versioned("libcurl", LIBCURL_VERSION), "https://curl.se/libcurl/"),
          Link(Versioned("OpenSSL", PEL_BUILD_OPENSSL_VERSION), "https://www.openssl.org/"),
          Link(Versioned("simdjson", PEL_BUILD_SIMDJSON_VERSION), "https://simdjson.org/"),
          Link(Versioned("libxlsxwriter", LXW_VERSION), "https://libxlsxwriter.github.io/")}},
        {QStringLiteral("Éléments graphiques"),
         {Link(Versioned("Qt SVG", PEL_BUILD_QTSVG_VERSION),
               "https://doc.qt.io/qt-6/qtsvg-index.html")}},
        {QStringLiteral("Debug"),
         {Link(QStringLiteral("GoogleTest"), "https://google.github.io/googletest/"),
          Link(QStringLiteral("AddressSanitizer"), "https://github.com/google/sanitizers")}},
        {QStringLiteral("Setup"),
         {Link(QStringLiteral("CMake install"),
               "https://cmake.org/cmake/help/latest/command/install.html"),
          Link(QStringLiteral("systemd timers"),
               "https://www.freedesktop.org/software/systemd/man/systemd.timer.html"),
          Link(QStringLiteral("freedesktop.org desktop entries"),
               "https://www.freedesktop.org/wiki/Standards/")}},
    };
}

TfrmLibrairies::TfrmLibrairies(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmLibrairies"));
    setWindowTitle(QStringLiteral("Librairies"));
    // The size does not follow the content: entries added to LibrairiesList have to share this
    // height, so check the layout when the list grows.
    setFixedSize(360, 447);

    auto* lLayout = new QVBoxLayout(this);
    lLayout->setSpacing(2);
    int lHeading = 0;
    // Counts on across the groups, unlike a per-group index: with three links in the first group,
    // the first link of the second is lblLink4.
    int lLink = 0;
    for (const tyLibraryGroup& lGroup : LibrairiesList()) {
        // Sets the groups apart; the first one needs no gap above it.
        if (lHeading > 0)
            lLayout->addSpacing(8);
        auto* lTitle = new QLabel(lGroup.Heading, this);
        lTitle->setObjectName(QStringLiteral("lblHeading%1").arg(++lHeading));
        // Starting from the label's own font keeps its family and size and changes only the
        // weight.
        QFont lBold = lTitle->font();
        lBold.setBold(true);
        lTitle->setFont(lBold);
        lLayout->addWidget(lTitle);
        for (const tyLibraryLink& lEntry : lGroup.Links) {
            auto* lLabel = new QLabel(this);
            lLabel->setObjectName(QStringLiteral("lblLink%1").arg(++lLink));
            lLabel->setTextFormat(Qt::RichText);
            // Both values are escaped because the label parses them as HTML. The two-argument
            // arg() fills both places in one pass, so a percent sequence inside an address is not
            // taken for a placeholder.
            lLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(lEntry.Url.toHtmlEscaped(), lEntry.Name.toHtmlEscaped()));
            lLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                            Qt::LinksAccessibleByKeyboard);
            // QLabel emits linkActivated only while it does not open links itself; with true here,
            // WebLinkClick would not be called.
            lLabel->setOpenExternalLinks(false);
            // Shift+Tab would step from the one link to itself for ever.
            LeaveOnTab(lLabel);
            lLabel->setCursor(Qt::PointingHandCursor);
            lLabel->setToolTip(lEntry.Url);
            lLabel->setContentsMargins(12, 0, 0, 0);
            connect(lLabel, &QLabel::linkActivated, this, &TfrmLibrairies::WebLinkClick);
            lLayout->addWidget(lLabel);
        }
    }
    // Takes up the spare height, which keeps the links together at the top and the button at the
    // bottom.
    lLayout->addStretch(1);

    bbtClose = new QPushButton(QStringLiteral("&Close"), this);
    bbtClose->setObjectName(QStringLiteral("bbtClose"));
    bbtClose->setIcon(GlyphIcon(QStringLiteral("exit")));
    bbtClose->setIconSize(QSize(cGlyphSize16, cGlyphSize16));
    bbtClose->setDefault(true);
    connect(bbtClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* lButtons = new QHBoxLayout;
    lButtons->addStretch(1);
    lButtons->addWidget(bbtClose);
    lLayout->addLayout(lButtons);
    TabOrderByLayout(this);
}

void TfrmLibrairies::WebLinkClick(const QString& pUrl)
{
    OpenWebLink(pUrl);
}

// Returns once the window is closed. With no active window the parent is null and the dialog
// stands on its own.
void ShowLibrairies()
{
    TfrmLibrairies lWindow(QApplication::activeWindow());
    lWindow.exec();
}
