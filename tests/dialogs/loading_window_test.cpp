// The progress window: refusal to close until LoadingHide, the choice of
// animation, the bar rules, and the adapter the core reports through.
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

#include "dialogs/loadingwindow.h"

namespace {

// Drives the progress window through its free functions and reads the result from the widgets that
// frmLoading() returns. That window is shared global state, so each test starts with LoadingShow,
// and the fixture hides whatever a test leaves behind. A show replaces the previous window, which
// means a pointer fetched earlier must not be used after the next LoadingShow. The last test makes
// the same calls through the IProgress interface and checks that queued events run.
class LoadingWindow : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Also reached when an ASSERT ends a test early, so a window still showing never carries
        // over into the next test. A window already hidden is still returned and is hidden once
        // more, which has to be harmless.
        if (frmLoading())
            LoadingHide();
    }
};

TEST_F(LoadingWindow, RefusesEveryCloseRequestUntilHidden)
{
    LoadingShow(1);
    TfrmLoading* lWindow = frmLoading();
    ASSERT_NE(lWindow, nullptr);
    EXPECT_TRUE(lWindow->isVisible());
    EXPECT_FALSE(lWindow->isModal());
    EXPECT_FALSE(lWindow->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // QWidget::close() returns whether the widget was closed, so false means the window refused.
    EXPECT_FALSE(lWindow->close());
    // A QCloseEvent starts out accepted, so finding it not accepted below proves that the window
    // itself ignored it.
    QCloseEvent lSystemClose; // what the window system sends for Alt+F4
    QCoreApplication::sendEvent(lWindow, &lSystemClose);
    EXPECT_FALSE(lSystemClose.isAccepted());
    QTest::keyClick(lWindow, Qt::Key_Escape);
    QTest::keyClick(lWindow, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(lWindow->isVisible());

    // Moves the bar off its minimum first; otherwise the check after LoadingHide would pass even
    // if hiding reset nothing.
    LoadingSetProgressBar(10, 7);
    LoadingHide();
    EXPECT_FALSE(lWindow->isVisible());
    EXPECT_EQ(lWindow->ProgressBar->value(), lWindow->ProgressBar->minimum());
}

TEST_F(LoadingWindow, ShowsExactlyTheChosenAnimation)
{
    struct tyCase {
        int Anim;
        bool One, Two, Three;
    };
    // The order matters: the first three cases each replace another picture, and 0 comes right
    // after 3, so it must hide a picture that is showing.
    const tyCase lCases[] = {{1, true, false, false},  {2, false, true, false},
                             {3, false, false, true},  {0, false, false, false},
                             {4, false, false, false}, {-1, false, false, false}};
    LoadingShow(2);
    TfrmLoading* lWindow = frmLoading();
    ASSERT_NE(lWindow, nullptr);
    EXPECT_TRUE(lWindow->JvGIFAnimator2->isVisible());
    for (const auto& lCase : lCases) {
        LoadingSetAnimation(lCase.Anim);
        EXPECT_EQ(lWindow->JvGIFAnimator1->isVisible(), lCase.One) << lCase.Anim;
        EXPECT_EQ(lWindow->JvGIFAnimator2->isVisible(), lCase.Two) << lCase.Anim;
        EXPECT_EQ(lWindow->JvGIFAnimator3->isVisible(), lCase.Three) << lCase.Anim;
    }
    // A show with an unknown number starts with no picture.
    LoadingShow(0);
    // Fetched again because the second show made a new window and freed the one lWindow pointed
    // to.
    lWindow = frmLoading();
    EXPECT_FALSE(lWindow->JvGIFAnimator1->isVisible() || lWindow->JvGIFAnimator2->isVisible() ||
                 lWindow->JvGIFAnimator3->isVisible());
}

TEST_F(LoadingWindow, CaptionNamesTheStep)
{
    LoadingShow(2);
    EXPECT_EQ(frmLoading()->windowTitle(), QStringLiteral("Loading"));
    LoadingSetTitle("Get Organizations / Teams");
    EXPECT_EQ(frmLoading()->windowTitle(), QStringLiteral("Loading - Get Organizations / Teams"));
    // Markup, slash and accented letters must reach the title unchanged; the text goes in as UTF-8
    // bytes and is compared with the escaped characters.
    LoadingSetTitle("<b>Société</b> / > 10 échanges");
    EXPECT_EQ(frmLoading()->windowTitle(),
              QStringLiteral("Loading - <b>Soci\u00e9t\u00e9</b> / > 10 \u00e9changes"));
}

TEST_F(LoadingWindow, ProgressBarRules)
{
    LoadingShow(1);
    QProgressBar* lBar = frmLoading()->ProgressBar;
    EXPECT_EQ(lBar->minimum(), 0);
    EXPECT_EQ(lBar->maximum(), 100);
    EXPECT_EQ(lBar->value(), 0);

    LoadingSetProgressBar(8, 3);
    EXPECT_EQ(lBar->maximum(), 8);
    EXPECT_EQ(lBar->value(), 3);

    // Same maximum: only the position moves, the rest of the range stays.
    lBar->setMinimum(2);
    // Setting the whole range again as 0 to 8 would put the minimum back to 0, so the 2 set by
    // hand shows that the range was left alone.
    LoadingSetProgressBar(8, 5);
    EXPECT_EQ(lBar->minimum(), 2);
    EXPECT_EQ(lBar->maximum(), 8);
    EXPECT_EQ(lBar->value(), 5);

    // A position past the end leaves the bar full rather than where it was.
    LoadingSetProgressBar(8, 9);
    // QProgressBar ignores a value outside its range, so passing 9 straight on would leave the bar
    // at 5; it has to be limited to 8.
    EXPECT_EQ(lBar->value(), 8);

    LoadingHide();
    // Hiding goes back to the bar's minimum, here 2, and not to a fixed 0.
    EXPECT_EQ(lBar->value(), 2);
}

TEST_F(LoadingWindow, EachShowMakesANewWindowAndFreesTheOldOne)
{
    LoadingShow(1);
    // QPointer turns null when its object is destroyed, so it can tell a freed window from a
    // hidden one.
    QPointer<TfrmLoading> lFirst = frmLoading();
    LoadingHide();
    ASSERT_FALSE(lFirst.isNull()); // a hidden window can still be inspected
    LoadingShow(3);
    EXPECT_TRUE(lFirst.isNull());
    ASSERT_NE(frmLoading(), nullptr);
    EXPECT_TRUE(frmLoading()->isVisible());
    EXPECT_FALSE(frmLoading()->FCanClose);
    EXPECT_EQ(frmLoading()->ProgressBar->value(), 0);
}

TEST_F(LoadingWindow, CallsWithoutAWindowAreHarmless)
{
    LoadingShow(1);
    LoadingHide();
    LoadingShow(1);
    LoadingHide();
    // No exception, no crash: the functions act on the current window only.
    LoadingSetTitle("x");
    LoadingSetAnimation(2);
    LoadingSetProgressBar(4, 1);
    LoadingHide();
    SUCCEED();
}

TEST_F(LoadingWindow, ThreeDistinctDrawings)
{
    LoadingShow(1);
    TfrmLoading* lWindow = frmLoading();
    QImage lImages[3];
    TLoadingAnimation* lAnims[] = {lWindow->JvGIFAnimator1, lWindow->JvGIFAnimator2,
                                   lWindow->JvGIFAnimator3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lAnims[i]->size(), QSize(270, 60));
        // grab() renders a widget even while it is hidden, so all three can be drawn although only
        // the first is showing.
        lImages[i] = lAnims[i]->grab().toImage();
        // Something is drawn: more than a handful of distinct colours.
        QSet<QRgb> lColours;
        for (int y = 0; y < lImages[i].height(); y += 2)
            for (int x = 0; x < lImages[i].width(); x += 2)
                lColours.insert(lImages[i].pixel(x, y));
        EXPECT_GT(lColours.size(), 4) << i + 1;
    }
    EXPECT_NE(lImages[0], lImages[1]);
    EXPECT_NE(lImages[1], lImages[2]);
    EXPECT_NE(lImages[0], lImages[2]);
}

TEST_F(LoadingWindow, ProgressAdapterDrivesTheWindowAndRunsPendingEvents)
{
    TLoadingProgress lProgress;
    IProgress& lCore = lProgress;
    lCore.LoadingShow(1);
    lCore.LoadingSetAnimation(3);
    lCore.LoadingSetTitle("Org");
    lCore.LoadingSetProgressBar(12, 4);
    TfrmLoading* lWindow = frmLoading();
    ASSERT_NE(lWindow, nullptr);
    EXPECT_TRUE(lWindow->JvGIFAnimator3->isVisible());
    EXPECT_EQ(lWindow->windowTitle(), QStringLiteral("Loading - Org"));
    EXPECT_EQ(lWindow->ProgressBar->maximum(), 12);
    EXPECT_EQ(lWindow->ProgressBar->value(), 4);

    // A queued call waits for the event loop, so lRan can turn true only if ProcessMessages really
    // handles pending events.
    bool lRan = false;
    QMetaObject::invokeMethod(
        lWindow, [&lRan] { lRan = true; }, Qt::QueuedConnection);
    lCore.ProcessMessages();
    EXPECT_TRUE(lRan);

    lCore.LoadingHide();
    EXPECT_FALSE(lWindow->isVisible());
}

// Counts the paints of a widget.
class TPaintCount : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(pWatched, pEvent);
    }
};

// Many steps at once (small queries all answered together) repaint the window
// some 30 times a second, not once a step; the last step is painted all the
// same, once events run, and a step after a pause is painted at once.
TEST_F(LoadingWindow, ABurstOfStepsRepaintsAtMostThirtyTimesASecond)
{
    LoadingShow(1);
    TfrmLoading* lWindow = frmLoading();
    ASSERT_NE(lWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lWindow));
    QTest::qWait(2 * TfrmLoading::cPaintEveryMs);
    TPaintCount lCount;
    lWindow->installEventFilter(&lCount);
    QElapsedTimer lClock;
    lClock.start();
    for (int i = 0; i < 400; ++i) {
        LoadingSetTitle("Org " + std::to_string(i));
        LoadingSetProgressBar(400, i + 1);
    }
    const qint64 lBurstMs = lClock.elapsed();
    EXPECT_GE(lCount.Paints, 1); // the first step at once
    EXPECT_LE(lCount.Paints, 2 + lBurstMs / TfrmLoading::cPaintEveryMs);
    EXPECT_EQ(lWindow->windowTitle(), QStringLiteral("Loading - Org 399"));
    EXPECT_EQ(lWindow->ProgressBar->value(), 400);

    // The step left unpainted is painted once events run.
    const int lAfterBurst = lCount.Paints;
    QElapsedTimer lWait;
    lWait.start();
    while (lCount.Paints == lAfterBurst && lWait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GT(lCount.Paints, lAfterBurst);

    // After a pause a step is painted at once.
    QTest::qWait(2 * TfrmLoading::cPaintEveryMs);
    const int lBeforeStep = lCount.Paints;
    LoadingSetProgressBar(400, 1);
    EXPECT_GT(lCount.Paints, lBeforeStep);
    lWindow->removeEventFilter(&lCount);
}

} // namespace
