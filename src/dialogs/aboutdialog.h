// The about box: title, version, the maker's version history, the system and
// build lines, a few links, and the offer of a newer version when the update
// location announces one. The update check runs while the box is created, so
// the box opens once it has ended (its time-outs keep that short).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <functional>
#include <string>

#include "updatecheck/updatechecker.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QUrl;

// A label that reports a left click (links and pictures of the about box).
class TClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
};

class TfrmAbout102 : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout102(QWidget* pParent = nullptr);

    bool FNewVersionAvalaible = false;
    std::string FNews;
    std::string FExeSetup;

    QLabel* lblApplicationTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblVersionHistory = nullptr;
    TClickLabel* lblNewVersion = nullptr;
    QPlainTextEdit* memNews = nullptr;
    QLabel* lblWindowsVersion = nullptr;
    QLabel* lblBuildVersion = nullptr;
    TClickLabel* lblWebSite = nullptr;
    QPushButton* bbtEula = nullptr;
    TClickLabel* imgDonate = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* imgBug = nullptr;
    QMenu* pmNewVersion = nullptr;
    QAction* menSetup = nullptr;
    QAction* menCAB = nullptr;

    // Asks the update check for the update-description file; the fields
    // above take what it tells.
    void ReadINF();
    // Opens pmNewVersion just below the label's bottom-left corner.
    void lblNewVersionClick();
    // 1 "Installation program", 2 "Executable only"; downloads it into the
    // Downloads folder and offers to show it there. Other tags do nothing.
    void menNewVersionClick(int pTag);
    // By the "tag" property of pSender: 1 documentation, 2 donation, 3 licence.
    void WebLinkClick(QObject* pSender);
    void BitBtn1Click();
    // The box only listens: the update check fetches, compares and downloads.
    void ListenToUpdates();
    // Shows the system line in full: it wraps, and the news box above it
    // gives up the lines it needs.
    void ShowSystemLine(const QString& pText);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    TUpdateChecker FUpdates;
    void FormCreate();
};

void ShowAboutBox();

// ---- the desktop behind the links and the downloaded file (tests replace
// both, so that no browser or file manager is ever started)

using TOpenUrlFunction = std::function<void(const QUrl& pUrl)>;
using TRevealFileFunction = std::function<void(const QString& pPath)>;

// Passing an empty function restores the desktop's own behaviour.
void SetOpenUrlFunction(TOpenUrlFunction pFunction);
void SetRevealFileFunction(TRevealFileFunction pFunction);

// Asks the desktop to open the address in the default browser.
void OpenWebLink(const QString& pAddress);
// Shows the file selected in the file manager (freedesktop FileManager1
// over D-Bus), or else opens its folder.
void RevealFileInFileManager(const QString& pPath);
