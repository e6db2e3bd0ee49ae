// The main window opening sessions through the real loading path: progress in the status bar,
// the selection worked out after the load and the laps listed, failures shown, never silent.
#include "tests/app/MainWindowFixture.h"
#include "tests/support/MainQueuePump.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpfsDisk.h"

#include "app/MVLapTableModel.h"
#include "app/MVLapsTableView.h"
#include "app/MVMiddleView.h"
#include "app/MVSplitView.h"
#include "app/MVStatusView.h"
#include "app/MVZQViewController.h"

#include "session/MVGLDFileManager.h"
#include "session/MVGlobalData.h"
#include "session/MVHelperKeys.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSynchronization.h"

#include "platform/Dispatch.h"
#include "platform/ObserverToken.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

using testing_support::MainQueuePump;

using MainWindowTest = testing_support::MainWindowFixture;

TEST_F(MainWindowTest, OpeningASessionListsItsLapsAndSelectsTheBestLap) {
    int filledWith = -1;
    QObject::connect(controller.get(), &MVZQViewController::lapTableFilled,
                     [&](int laps) { filledWith = laps; });

    open(writeThreeLapSession("three.gld"));

    ASSERT_EQ(controller->lapTables().size(), 1u);
    MVLapTableModel* model = controller->lapTables().front()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(filledWith, 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(model->lapAtRow(row)->duration(), threeLapTruth.laps[row].readerDuration, 0.05)
            << row;
    }
    // The best lap alone is selected, and it is the fastest listed lap.
    MVGlobalData& global = MVGlobalData::sharedManager();
    ASSERT_TRUE(global.bestLap());
    for (const MVLapPtr& lap : model->rowLaps()) {
        EXPECT_LE(global.bestLap()->duration(), lap->duration());
    }
    ASSERT_EQ(global.selectedLaps().size(), 1u);
    EXPECT_EQ(global.selectedLaps().front(), global.bestLap());
    EXPECT_EQ(global.selectedKeys(),
              (std::vector<std::string>{MVHelper::Key_Speed(), MVHelper::Key_DeltaT()}));
    // The load ended cleanly: bar gone, no failure message.
    EXPECT_FALSE(controller->statusView()->isLoading());
    EXPECT_FALSE(controller->statusView()->isIndicatorShown());
    EXPECT_TRUE(controller->statusView()->message().isEmpty());
    EXPECT_EQ(controller->droppedRebuilds(), 0);
}

// A second session with one lap selected pairs that lap with the fastest lap of the other
// session, the longer one first; both sessions get their page.
TEST_F(MainWindowTest, ASecondSessionAddsItsPageAndPairsTheSelection) {
    open(writeThreeLapSession("first.gld"));
    const MVLapPtr first = MVGlobalData::sharedManager().bestLap();
    open(writeThreeLapSession("second.gld", {0.95, 0.9, 0.93}));

    ASSERT_EQ(controller->lapTables().size(), 2u);
    EXPECT_EQ(listedLaps(), 6);
    const auto selected = MVGlobalData::sharedManager().selectedLaps();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_GE(selected[0]->duration(), selected[1]->duration());
    EXPECT_TRUE(selected[0] == first || selected[1] == first);
}

// Two sessions logged at the same pace hold laps of equal timing; the pair still takes one lap
// from each, told apart by the lap itself.
TEST_F(MainWindowTest, EqualPaceSessionsStillPairOneLapOfEach) {
    open(writeThreeLapSession("morning.gld"));
    open(writeThreeLapSession("evening.gld"));

    const auto selected = MVGlobalData::sharedManager().selectedLaps();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_NE(selected[0]->gldFile(), selected[1]->gldFile());
    EXPECT_EQ(selected[0], MVGlobalData::sharedManager().bestLap());
}

struct UnopenableCase {
    const char* name;
    // Makes the file in `dir` and returns its path.
    std::filesystem::path (*make)(const testing_support::TempDir& dir);
    // The message, after the file's name and ": ": whole, or its start when it ends in "...".
    QString expectedText;
};

// Whether the status message names `file` and then says `expected` (see UnopenableCase).
::testing::AssertionResult namesTheFile(const QString& message, const std::filesystem::path& file,
                                        const QString& expected) {
    const QString name = QString::fromStdString(file.filename().string()) + ": ";
    const bool start = expected.endsWith("...");
    const QString text = start ? expected.chopped(3) : expected;
    if (message.startsWith(name) &&
        (start ? message.mid(name.size()).startsWith(text) : message.mid(name.size()) == text)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "message \"" << message.toStdString() << "\", expected \"" << name.toStdString()
           << expected.toStdString() << "\"";
}

class MainWindowFailureTest : public MainWindowTest,
                              public ::testing::WithParamInterface<UnopenableCase> {};

// A file that cannot be opened ends with a blinking failure in the status bar that names the
// file, and the laps already listed stay as they were.
TEST_P(MainWindowFailureTest, ShowsTheFailureNamingTheFileAndKeepsTheTable) {
    open(writeThreeLapSession("good.gld"));
    ASSERT_EQ(listedLaps(), 3);
    const int applied = controller->appliedRebuilds();

    const std::filesystem::path file = GetParam().make(dir);
    if (file.empty()) GTEST_SKIP() << "no tmpfs: a mount namespace needs root";
    open(file);

    MVStatusView* status = controller->statusView();
    EXPECT_FALSE(status->isLoading());
    EXPECT_FALSE(status->isIndicatorShown());
    EXPECT_TRUE(namesTheFile(status->message(), file, GetParam().expectedText));
    EXPECT_TRUE(status->isBlinking());
    EXPECT_EQ(listedLaps(), 3);
    EXPECT_EQ(controller->lapTables().size(), 1u);
    EXPECT_EQ(controller->appliedRebuilds(), applied);
}

std::filesystem::path sessionOn(const testing_support::TempDir& d, const std::string& name,
                                testing_support::CircuitLayout circuit) {
    testing_support::SessionOptions options;
    options.laps = 3;
    options.circuit = circuit;
    options.withLapTiming = true;
    const std::filesystem::path path = d / name;
    EXPECT_TRUE(
        testing_support::writeSessionFile(path, testing_support::generateSession(options).text));
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MainWindowFailureTest,
    ::testing::Values(
        UnopenableCase{"Missing",
                       [](const testing_support::TempDir& d) { return d / "missing.gld"; },
                       MVStatusView::unreachableFileText()},
        UnopenableCase{"Folder",
                       [](const testing_support::TempDir& d) {
                           std::filesystem::create_directories(d / "folder.gld");
                           return d / "folder.gld";
                       },
                       MVStatusView::unreadableFileText()},
        UnopenableCase{"NotASession",
                       [](const testing_support::TempDir& d) {
                           return d.write("notes.gld", "nothing to see here\r\n");
                       },
                       "Cannot get data information. \u2014 ..."},
        UnopenableCase{"NotASCII",
                       [](const testing_support::TempDir& d) {
                           return d.write("latin.gld", "[header]\r\nTime (s)\r\ncaf\xE9\r\n");
                       },
                       "Cannot get data information. \u2014 The session file is not plain ASCII "
                       "text (byte 0xE9 at offset 23)."},
        UnopenableCase{"AnotherCircuit",
                       [](const testing_support::TempDir& d) {
                           return sessionOn(d, "kart.gld",
                                            testing_support::CircuitLayout::KartHairpin);
                       },
                       "Track/layout must match the current session...."},
        // A session on a card whose mount went before the file was opened.
        UnopenableCase{"RemovedMount",
                       [](const testing_support::TempDir& d) {
                           const testing_support::TmpfsDisk card(d / "card", 4 << 20);
                           if (!card.mounted()) return std::filesystem::path();
                           return sessionOn(d, "card/session.gld",
                                            testing_support::CircuitLayout::Loop);
                       },
                       MVStatusView::unreachableFileText()}),
    [](const auto& info) { return std::string(info.param.name); });

// Run only as the child of the process tests below (under strace or a limit): opens the file the
// environment names and writes the status message on stderr.
TEST_F(MainWindowTest, ChildOpensTheFileTheEnvironmentNames) {
    const char* file = std::getenv("GRIDLARK_TEST_CHILD_OPENS");
    if (file == nullptr) GTEST_SKIP() << "the child of the read failure process tests";
    std::fprintf(stderr, "child pid %d\n", static_cast<int>(getpid()));
    open(file);
    std::fprintf(stderr, "status: %s\n", controller->statusView()->message().toUtf8().constData());
}

// The status message a child running the test above wrote, once it ended; empty, after a
// failure, when it wrote none.
QString childStatus(testing_support::ProgramProcess& child) {
    const auto limit = std::chrono::seconds(60);
    EXPECT_TRUE(child.waitForOutput("status: ", 1, limit)) << child.output();
    EXPECT_TRUE(child.waitForExit(limit)) << child.output();
    const std::string out = child.output();
    const auto at = out.find("status: ");
    if (at == std::string::npos) return {};
    return QString::fromStdString(out.substr(at + 8, out.find('\n', at) - at - 8));
}

struct ReadFailureCase {
    const char* name;
    const char* injection;  // strace's inject= on the file's reads
    bool cut;               // the file is cut to a few bytes while the child is stopped
    const char* expectedText;
};

class MainWindowReadFailureTest : public ::testing::TestWithParam<ReadFailureCase> {};

// A session that fails while it is read, in a child whose reads of the file go through strace: a
// read error injected by the kernel's tracer, or the file cut by another program while the child
// is stopped on its first read. The status message names the file.
TEST_P(MainWindowReadFailureTest, TheStatusMessageNamesTheFile) {
    const std::filesystem::path strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed";
    testing_support::TempDir home;
    testing_support::SessionOptions options;
    options.laps = 3;
    options.rateHz = 100;
    options.withLapTiming = true;
    const std::filesystem::path file = home / "long run.gld";
    ASSERT_TRUE(
        testing_support::writeSessionFile(file, testing_support::generateSession(options).text));
    // More than two of the reader's blocks, so reads follow the one the child stops on.
    ASSERT_GT(std::filesystem::file_size(file), 3u << 18);

    testing_support::ProgramProcess child(
        strace,
        {"-f", "-qq", "-e", "trace=read", "-e", "signal=SIGSTOP", "-P", file.string(), "-e",
         std::string("inject=read:") + GetParam().injection,
         std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=MainWindowTest.ChildOpensTheFileTheEnvironmentNames"},
        testing_support::programEnvironment(home.path(),
                                            {"GRIDLARK_TEST_CHILD_OPENS=" + file.string()}));
    ASSERT_TRUE(child.started());
    const auto limit = std::chrono::seconds(60);
    if (GetParam().cut) {
        ASSERT_TRUE(child.waitForOutput("stopped by SIGSTOP", 1, limit)) << child.output();
        const std::string out = child.output();
        const auto at = out.find("child pid ");
        ASSERT_NE(at, std::string::npos) << out;
        const pid_t pid = std::stoi(out.substr(at + 10));
        std::filesystem::resize_file(file, 10);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        // strace counts reads per thread: the first read of the file on any other reading
        // thread stops the child again. Those stops are not the cut's; let each go on.
        // Each is let go once the child has stopped on it.
        const auto stoppedAgain = [](const std::string& o, int resumed) {
            std::size_t at = 0;
            for (int i = 0; i <= resumed; ++i) {
                at = o.find("--- SIGSTOP {", at);
                if (at == std::string::npos) return false;
                ++at;
            }
            return o.find("stopped by SIGSTOP", at) != std::string::npos;
        };
        for (int resumed = 1;; ++resumed) {
            ASSERT_TRUE(child.waitUntil(
                [&](const std::string& o) {
                    return o.find("status: ") != std::string::npos || stoppedAgain(o, resumed);
                },
                limit))
                << child.output();
            if (child.output().find("status: ") != std::string::npos) break;
            ASSERT_EQ(kill(pid, SIGCONT), 0);
        }
    }
    EXPECT_TRUE(namesTheFile(childStatus(child), file, GetParam().expectedText)) << child.output();
}

INSTANTIATE_TEST_SUITE_P(
    Files, MainWindowReadFailureTest,
    ::testing::Values(ReadFailureCase{"ReadError", "error=EIO", false,
                                      "Cannot get data information. \u2014 The session file "
                                      "cannot be read: Input/output error."},
                      ReadFailureCase{"CutWhileRead", "signal=SIGSTOP:when=1", true,
                                      "Cannot get data information. \u2014 The session file "
                                      "cannot be read: it became shorter while it was read."}),
    [](const auto& info) { return std::string(info.param.name); });

// A session whose rows cannot have their memory under a limit on the address space (ulimit -v)
// at which the window itself runs: the status message names the file and the cause. The file is
// sparse: its size, which the reader makes room for, tells of far more rows than it holds.
TEST(MainWindowLimitTest, ASessionWithoutItsMemoryNamesTheCause) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit gives";
#endif
    testing_support::TempDir home;
    const std::filesystem::path file = home / "all day.gld";
    ASSERT_TRUE(testing_support::writeSessionFile(
        file, testing_support::generateSession(testing_support::SessionOptions{}).text));
    std::filesystem::resize_file(file, std::uintmax_t{4} << 30);
    std::ofstream(file, std::ios::app) << "\r\n";  // a hole, not a tail of NUL bytes

    testing_support::ProgramProcess child(
        std::filesystem::read_symlink("/proc/self/exe"),
        {"--gtest_filter=MainWindowTest.ChildOpensTheFileTheEnvironmentNames"},
        testing_support::programEnvironment(home.path(),
                                            {"GRIDLARK_TEST_CHILD_OPENS=" + file.string()}),
        {}, {.addressSpace = rlim_t{1000} << 20});
    const QString message = childStatus(child);
    EXPECT_TRUE(namesTheFile(message, file,
                             "Cannot get data information. \u2014 The session file cannot be "
                             "read: not enough memory ..."))
        << child.output();
}

struct ThrowingLoadCase {
    const char* name;
    void (*fail)();        // throws as the load reports its progress
    const char* thrown;    // the loading queue's line about the throw ends with it
    QString expectedText;  // as in UnopenableCase
};

class MainWindowThrowingLoadTest : public MainWindowTest,
                                   public ::testing::WithParamInterface<ThrowingLoadCase> {};

// A load whose progress report throws still ends: as a file that could not be read, with the
// cause (memory or a thread that could not be had, or the exception's own text), with the
// display mode no longer held, and the next session opens as usual.
TEST_P(MainWindowThrowingLoadTest, EndsNamingTheCauseAndReleasesTheDisplayMode) {
    class ThrowingDelegate final : public MVParsingProcessDelegate {
      public:
        explicit ThrowingDelegate(void (*fail)()) : fail_(fail) {}
        void parsingStatus(std::int32_t) override { fail_(); }

      private:
        void (*fail_)();
    };
    MVGLDFileManager& manager = MVGLDFileManager::sharedManager();
    const std::shared_ptr<MVParsingProcessDelegate> window = manager.delegate();
    const auto throwing = std::make_shared<ThrowingDelegate>(GetParam().fail);
    manager.setDelegate(throwing);
    testing::internal::CaptureStderr();
    const std::filesystem::path file = writeThreeLapSession("thrown.gld");
    open(file);
    // The window hears of the end while the queue is still unwinding; its line about the throw
    // follows once the task is gone, so wait for the queue to take its next task.
    std::promise<void> drained;
    MVGLDFileManager::loadingQueue().async([&drained] { drained.set_value(); });
    drained.get_future().wait();
    const std::string err = testing::internal::GetCapturedStderr();
    manager.setDelegate(window);

    EXPECT_NE(err.find(std::string("threw: ") + GetParam().thrown), std::string::npos) << err;
    EXPECT_FALSE(MVOptionsAndSettings::sharedManager().displayModeChangesHeld());
    EXPECT_TRUE(namesTheFile(controller->statusView()->message(), file, GetParam().expectedText));
    EXPECT_FALSE(controller->statusView()->isLoading());

    open(writeThreeLapSession("next.gld"));
    EXPECT_EQ(listedLaps(), 3);
    EXPECT_TRUE(controller->middleView()->enableUserInteract());
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, MainWindowThrowingLoadTest,
    ::testing::Values(
        ThrowingLoadCase{"OutOfMemory", [] { throw std::bad_alloc(); }, "std::bad_alloc",
                         "Cannot read the file. \u2014 not enough memory ..."},
        ThrowingLoadCase{"ThreadNotStarted",
                         [] {
                             throw std::system_error(
                                 std::make_error_code(std::errc::resource_unavailable_try_again),
                                 "thread");
                         },
                         "thread: Resource temporarily unavailable",
                         "Cannot read the file. \u2014 a thread could not be started (thread: "
                         "Resource temporarily unavailable; ..."},
        ThrowingLoadCase{"OtherFault", [] { throw std::runtime_error("no status bar"); },
                         "no status bar", "Cannot read the file. \u2014 no status bar"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recomputation whose work throws (here an observer of the selection) takes clicks again, and
// the next one is applied.
TEST_F(MainWindowTest, ARecomputationThatThrowsTakesClicksAgain) {
    bool throwOnce = true;
    platform::ObserverToken observer = MVGlobalData::sharedManager().observeSelectedLaps(
        [&](const std::vector<MVLapPtr>&, const std::vector<MVLapPtr>&) {
            if (!MVGLDFileManager::loadingQueue().isCurrent() || !throwOnce) return;
            throwOnce = false;
            throw std::runtime_error("selection observer");
        });
    showOnScreen();
    expectAThrowToEndItsRecomputation(throwOnce, "threw: selection observer");
}

// A rebuild that throws on the main thread (here an observer of the cursor, which the rebuild
// re-fires) still ends the recomputation: clicks are taken again, the panes held since the logo
// went are drawn, and the next session's rebuild is applied.
TEST_F(MainWindowTest, ARebuildThatThrowsTakesClicksAgainAndDrawsThePanes) {
    showOnScreen();
    bool throwOnce = true;
    const auto throwing = [&](double, double) {
        if (!platform::mainQueue().isCurrent() || !throwOnce) return;
        throwOnce = false;
        throw std::runtime_error("cursor observer");
    };
    MVSynchronization& sync = MVSynchronization::sharedManager();
    const platform::ObserverToken byTime = sync.observeSyncTime(throwing);
    const platform::ObserverToken byPosition = sync.observeSyncIndexOfPosition(throwing);
    expectAThrowToEndItsRecomputation(throwOnce, "task on queue main threw: cursor observer");
}

// Divider positions stored by an earlier run are put back when the window first shows, and a
// moved divider stores all three positions.
TEST_F(MainWindowTest, DividerPositionsAreRestoredAndStored) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Positions of a run that stored no window size (another test's window may have stored one).
    defaults.removeObjectForKey(MVZQViewController::dividerLayoutWidthKey());
    defaults.removeObjectForKey(MVZQViewController::dividerLayoutHeightKey());
    defaults.setInteger(MVHelper::Default_MacOSDividerVerticalMapPosition(), 500);
    defaults.setInteger(MVHelper::Default_MacOSDividerTrackMapPosition(), 300);
    defaults.setInteger(MVHelper::Default_MacOSDividerChartVideoMapPosition(), 200);

    controller->resize(1200, 800);
    controller->show();
    MainQueuePump::drain();

    EXPECT_EQ(controller->splitViewForVerticalDivider()->positionOfDividerAtIndex(0), 500);
    EXPECT_EQ(controller->splitViewForLeftPanel()->positionOfDividerAtIndex(0), 300);
    EXPECT_EQ(controller->splitViewForChartAndVideo()->positionOfDividerAtIndex(0), 200);

    MVSplitView* vertical = controller->splitViewForVerticalDivider();
    emit vertical->splitterMoved(400, 1);
    EXPECT_EQ(defaults.integerForKey(MVHelper::Default_MacOSDividerVerticalMapPosition()), 500);
    EXPECT_EQ(defaults.integerForKey(MVHelper::Default_MacOSDividerTrackMapPosition()), 300);

    controller->resetLayout();
    emit vertical->splitterMoved(0, 1);
    EXPECT_NEAR(defaults.integerForKey(MVHelper::Default_MacOSDividerVerticalMapPosition()),
                1200 / 3, 4);
    defaults.setInteger(MVHelper::Default_MacOSDividerVerticalMapPosition(), 0);
    defaults.setInteger(MVHelper::Default_MacOSDividerTrackMapPosition(), 0);
    defaults.setInteger(MVHelper::Default_MacOSDividerChartVideoMapPosition(), 0);
}

}  // namespace
