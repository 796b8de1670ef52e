// The progress window of the long commands: a caption naming the current
// step, one of three animations and a progress bar. Modeless, and the user
// cannot close it; only LoadingHide does.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>

#include "followup/progress.h"

class QProgressBar;

// One of the window's three animations, drawn by the program:
// 1 documents from a folder into a window, 2 a page from a globe to a
// computer, 3 data from one cylinder through gears into another.
class TLoadingAnimation : public QWidget {
    Q_OBJECT

public:
    TLoadingAnimation(int pKind, QWidget* pParent = nullptr);
    int Kind() const { return FKind; }
    // Current picture of the loop, advanced by the timer.
    int Frame() const { return FFrame; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void DrawFolderToWindow(class QPainter& pPainter, double pT);
    void DrawGlobeToComputer(class QPainter& pPainter, double pT);
    void DrawCylindersAndGears(class QPainter& pPainter, double pT);

    int FKind;
    int FFrame = 0;
    QTimer FTimer;
};

class TfrmLoading : public QWidget {
    Q_OBJECT

public:
    explicit TfrmLoading(QWidget* pParent = nullptr);

    bool FCanClose = false;

    QProgressBar* ProgressBar = nullptr;
    TLoadingAnimation* JvGIFAnimator1 = nullptr;
    TLoadingAnimation* JvGIFAnimator2 = nullptr;
    TLoadingAnimation* JvGIFAnimator3 = nullptr;

    // The window's close request: granted only once FCanClose is set.
    bool FormCloseQuery() const { return FCanClose; }

    // Paints the window now, or, within cPaintEveryMs of its last paint, once
    // that time is over: a burst of steps (many small queries answered at
    // once) repaints it some 30 times a second, and the last step is shown.
    static constexpr int cPaintEveryMs = 33;
    void Refresh();
    // Before a step changes the window: its painting held back when the
    // step's paint is to wait.
    void BeforeStep();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    bool PaintWaits() const;
    void PaintNow();
    QElapsedTimer FLastPaint;
    bool FPaintDue = false; // a paint is on its way: it shows the latest step
};

// The current progress window (null before the first LoadingShow).
TfrmLoading* frmLoading();

void LoadingShow(int pAnimation);
void LoadingSetTitle(const std::string& pTitle);
void LoadingSetAnimation(int pAnimID);
void LoadingSetProgressBar(int pMax, int pPosition);
void LoadingHide();

// The core's long commands report through this; it drives the window above.
class TLoadingProgress final : public IProgress {
public:
    void LoadingShow(int pAnimation) override;
    void LoadingSetTitle(const std::string& pTitle) override;
    void LoadingSetAnimation(int pAnimID) override;
    void LoadingSetProgressBar(int pMax, int pPosition) override;
    void LoadingHide() override;
    void ProcessMessages() override;
};
