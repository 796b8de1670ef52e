// The libraries window: links to the pages of the tools and libraries this
// program is built with, under five headings.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QPushButton;

struct tyLibraryLink {
    QString Name; // shown text, with the version the program was built with
    QString Url;  // the project's page
};

struct tyLibraryGroup {
    QString Heading;
    std::vector<tyLibraryLink> Links;
};

// The five groups in the order shown.
std::vector<tyLibraryGroup> LibrairiesList();

class TfrmLibrairies : public QDialog {
    Q_OBJECT

public:
    explicit TfrmLibrairies(QWidget* pParent = nullptr);

    QPushButton* bbtClose = nullptr;

    // Opens the clicked link's address in the default browser.
    void WebLinkClick(const QString& pUrl);
};

void ShowLibrairies();
