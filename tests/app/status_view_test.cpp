/*
 * Checks how MVStatusView answers the pipeline's codes: codes 0 to 9 show their loading text and a
 * bar whose value is the code, 10 clears the text and hides the bar, 11, 13 and 14 show a failure
 * that blinks, and 12 blinks while loading goes on. Blinking runs on a fake platform clock,
 * installed in SetUp and removed in TearDown, and is stepped only by tick(). The view is read
 * through its accessors, except in the paint test, which counts paint events on its QProgressBar
 * child.
 */
#include "tests/support/ContrastRatio.h"
#include "tests/support/MainQueuePump.h"

#include "app/MVStatusView.h"

#include "widgets/MVHelperColors.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using testing_support::MainQueuePump;

class StatusViewTest : public ::testing::Test {
  protected:
    void SetUp() override { clock_.install(); }
    void TearDown() override { clock_.uninstall(); }

    // One blink step: half a second on the platform clock, then the main queue runs.
    void tick() {
        // At 500 ms a step, twelve steps take the 6 s after which a failure's text clears.
        clock_.advance(std::chrono::milliseconds(500));
        MainQueuePump::drain();
    }

    platform::FakeClock clock_;
    MVStatusView view_;
};

// The colour of odd blink steps; even steps go back to the bright text colour.
const QColor kRed = MVHelper::Gui::RefusalColor();

TEST_F(StatusViewTest, EachLoadingCodeShowsItsTextAndBar) {
    struct Case {
        int code;
        const char* message;
        bool barShown;
        int barValue;
        bool blinks;
    };
    // Code 10 is completion: the text is empty and the bar hidden, yet the bar's value still
    // becomes 10.
    const Case cases[] = {
        {0, "Start Processing...", true, 0, false},
        {1, "Loading Lines...", true, 1, false},
        {2, "Loading Headers...", true, 2, false},
        {3, "Loading Samples...", true, 3, false},
        {4, "Loading Speeds...", true, 4, false},
        {5, "Loading FakeIndexes...", true, 5, false},
        {6, "Loading Distances...", true, 6, false},
        {7, "Loading Tracks...", true, 7, false},
        {8, "Loading Default track...", true, 8, false},
        {9, "Loading Laps...", true, 9, false},
        {10, "", false, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        view_.updateProgress(c.code);
        EXPECT_EQ(view_.message().toStdString(), c.message);
        EXPECT_EQ(view_.isIndicatorShown(), c.barShown);
        // A hidden bar is also given width 0, not just hidden.
        EXPECT_EQ(view_.indicatorWidth(), c.barShown ? MVStatusView::kIndicatorShownWidth : 0);
        EXPECT_EQ(view_.indicatorValue(), c.barValue);
        EXPECT_EQ(view_.isBlinking(), c.blinks);
        EXPECT_EQ(view_.messageColor(), MVHelper::Gui::BrightColorOnBackground());
    }
    EXPECT_FALSE(view_.isLoading());

    const struct {
        int code;
        const char* message;
    } failures[] = {
        {11, "Track/layout must match the current session."},
        {13, "Cannot get data information."},
        {14, "No laps detected. Custom tracks are not yet supported."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.code);
        // A fresh 0 before each failure shows the bar again, so each case checks that the failure
        // itself hides it.
        view_.updateProgress(0);
        view_.updateProgress(f.code);
        EXPECT_EQ(view_.message().toStdString(), f.message);
        EXPECT_FALSE(view_.isIndicatorShown());
        EXPECT_TRUE(view_.isBlinking());
        EXPECT_FALSE(view_.isLoading());
    }
}

// 15 and -1 lie outside the code table, so code 4's text, bar and value must survive them.
TEST_F(StatusViewTest, CodesOutsideTheTableChangeNothing) {
    view_.updateProgress(0);
    view_.updateProgress(4);
    view_.updateProgress(15);
    view_.updateProgress(-1);
    EXPECT_EQ(view_.message().toStdString(), "Loading Speeds...");
    EXPECT_TRUE(view_.isIndicatorShown());
    EXPECT_EQ(view_.indicatorValue(), 4);
}

TEST_F(StatusViewTest, GivenTextReplacesTheCodesOwnText) {
    // A given empty text empties the message, while the bar still follows the code.
    view_.updateProgress(0, QStringLiteral(""));
    EXPECT_TRUE(view_.isIndicatorShown());
    EXPECT_EQ(view_.message(), QString());
    view_.updateProgress(3, QStringLiteral("Reading"));
    EXPECT_EQ(view_.message(), QStringLiteral("Reading"));
}

TEST_F(StatusViewTest, FailureBlinksElevenTimesRedFirstThenClearsAfterSixSeconds) {
    view_.updateProgress(0);
    view_.updateProgress(13);
    ASSERT_EQ(view_.messageColor(), MVHelper::Gui::BrightColorOnBackground());
    // Step 1 is red and step 2 bright, so the blink starts red on the first tick and ends on step
    // 11 (odd), red.
    for (int step = 1; step <= MVStatusView::kBlinkTicks; ++step) {
        SCOPED_TRACE(step);
        tick();
        EXPECT_EQ(view_.messageColor(),
                  step % 2 == 1 ? kRed : MVHelper::Gui::BrightColorOnBackground());
        EXPECT_EQ(view_.message().toStdString(), "Cannot get data information.");
        EXPECT_TRUE(view_.isBlinking());
    }
    tick();  // the 12th step, 6 s after the failure
    EXPECT_EQ(view_.message(), QString());
    EXPECT_EQ(view_.messageColor(), MVHelper::Gui::BrightColorOnBackground());
    EXPECT_FALSE(view_.isBlinking());
    // A later tick must not bring the cleared text back.
    tick();
    EXPECT_EQ(view_.message(), QString());
}

// Both colours of a blinking failure read on the bar's dark blue at 4.5:1 or better.
TEST_F(StatusViewTest, ABlinkingFailureReadsOnTheBar) {
    // A failure with no load before it still blinks on the dark blue bar.
    view_.updateProgress(13);
    const QColor bar = view_.palette().color(QPalette::Window);
    ASSERT_EQ(bar, MVHelper::Gui::DarkBlueColor());
    // Two ticks cover both blink colours, red and then bright.
    for (int step = 0; step < 2; ++step) {
        tick();
        EXPECT_GE(testing_support::contrastRatio(view_.messageColor(), bar), 4.5)
            << view_.messageColor().name().toStdString();
    }
}

TEST_F(StatusViewTest, NewCodesStopAOldBlinkAndAFailureRestartsTheCycle) {
    view_.updateProgress(11);
    // Five ticks into the first failure: its own cycle would clear the text seven ticks later.
    for (int i = 0; i < 5; ++i) tick();
    view_.updateProgress(14);  // a new failure while the old one blinks
    // The new failure resets the colour at once instead of waiting for the old cycle's next step.
    EXPECT_EQ(view_.messageColor(), MVHelper::Gui::BrightColorOnBackground());
    // 5 + 11 ticks is past the first failure's twelve, so the text still showing proves the cycle
    // restarted with the new failure.
    for (int i = 0; i < MVStatusView::kBlinkTicks; ++i) tick();
    EXPECT_EQ(view_.message().toStdString(),
              "No laps detected. Custom tracks are not yet supported.");
    tick();
    EXPECT_EQ(view_.message(), QString());

    view_.updateProgress(11);
    tick();
    view_.updateProgress(0);  // a new load stops the blink at once
    EXPECT_FALSE(view_.isBlinking());
    // Ticks after a new load must not recolour or clear its text.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(view_.message().toStdString(), "Start Processing...");
    EXPECT_EQ(view_.messageColor(), MVHelper::Gui::BrightColorOnBackground());
}

TEST_F(StatusViewTest, NoCircuitCodeHidesTheBarAndBlinksWhileLoadingGoesOn) {
    // Code 12 arrives mid-load, after 0 to 8, so isLoading stays true.
    for (int code = 0; code <= 8; ++code) view_.updateProgress(code);
    view_.updateProgress(12);
    EXPECT_EQ(view_.message().toStdString(),
              "Cannot load non-circuit file. Feature planned for a future version.");
    EXPECT_FALSE(view_.isIndicatorShown());
    EXPECT_TRUE(view_.isBlinking());
    EXPECT_TRUE(view_.isLoading());
    tick();
    EXPECT_EQ(view_.messageColor(), kRed);

    // The pipeline goes on with 9 and 10: each replaces the message and stops the blink; the
    // bar stays hidden.
    view_.updateProgress(9);
    EXPECT_EQ(view_.message().toStdString(), "Loading Laps...");
    EXPECT_FALSE(view_.isBlinking());
    EXPECT_FALSE(view_.isIndicatorShown());
    view_.updateProgress(10);
    EXPECT_EQ(view_.message(), QString());
    EXPECT_FALSE(view_.isLoading());
    // The hidden bar still takes the completion value.
    EXPECT_EQ(view_.indicatorValue(), 10);
}

TEST_F(StatusViewTest, ALoadThatEndsWithoutCompletionShowsAFailure) {
    // An unreadable file: the pipeline sends 0 and gives up.
    view_.updateProgress(0);
    // A load that ended after only 0 becomes the unreadable-file failure.
    view_.loadDidEnd();
    EXPECT_EQ(view_.message(), MVStatusView::unreadableFileText());
    EXPECT_FALSE(view_.isIndicatorShown());
    EXPECT_TRUE(view_.isBlinking());

    // A completed or refused load is left as it is.
    view_.updateProgress(0);
    view_.updateProgress(10);
    // After completion (10) or a refusal (11), ending the load changes nothing.
    view_.loadDidEnd();
    EXPECT_EQ(view_.message(), QString());
    EXPECT_FALSE(view_.isBlinking());
    view_.updateProgress(0);
    view_.updateProgress(11);
    view_.loadDidEnd();
    EXPECT_EQ(view_.message().toStdString(), "Track/layout must match the current session.");

    // A file that cannot be reached never starts a load; the caller shows it directly.
    view_.showFailure(MVStatusView::unreachableFileText());
    EXPECT_EQ(view_.message(), MVStatusView::unreachableFileText());
    EXPECT_TRUE(view_.isBlinking());
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
  public:
    // The counter filters the bar's events for as long as it lives on the test's stack.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets every paint through, so counting never stops the bar from drawing.
        return false;
    }
};

TEST_F(StatusViewTest, LoadingStepsAreDrawnWithTheWindowsNextPaint) {
    // A short load's codes come one after another while the window is being put on screen: each
    // step must not paint the bar, and the window with it, at once.
    view_.resize(800, 24);
    view_.show();
    view_.updateProgress(0);
    // Events are processed here so the paints from showing the view are done before counting
    // starts.
    QCoreApplication::processEvents();
    auto* bar = view_.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    PaintCounter counter(bar);
    for (int code = 1; code <= 9; ++code) view_.updateProgress(code);
    // None of the nine updates may paint on the spot; each only asks for a later paint.
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(view_.indicatorValue(), 9);
    // The window's next paint shows the last step.
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    // Only the last step's value is drawn by that paint.
    EXPECT_EQ(bar->value(), 9);
}

TEST_F(StatusViewTest, VersionLabelShowsTheApplicationVersion) {
    EXPECT_TRUE(view_.versionText().startsWith(QStringLiteral("Version: ")));
    // "Version: " is 9 characters, so a longer text has a version after it.
    EXPECT_GT(view_.versionText().size(), 9);  // a version follows
}

}  // namespace
