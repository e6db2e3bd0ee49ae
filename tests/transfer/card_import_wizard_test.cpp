/*
 * Tests the card import sheet through its controller with a fake clock, a fixed list of removable
 * volumes, a temporary home and replaced folder-opening and alert hooks that record what they get.
 * Each test writes a card folder holding a session and a video, lets the quick parse finish on the
 * wizard's queue and drains the main queue so its result reaches the fields, then presses buttons
 * and checks the files on disk, the message field and the recorded opens and alerts. Failures come
 * from the transfer's before-file hook, a lowered file-size limit, a 64 KiB tmpfs mount or
 * replaced disk calls.
 */
#include "tests/support/MainQueuePump.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "transfer/MVFileTransferWizardWindowController.h"

#include "widgets/MVTextFieldSupportDrag.h"

#include "session/MVNotifications.h"
#include "session/ZORFileLog.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ObserverToken.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/mount.h>
#include <sys/resource.h>

namespace {

using testing_support::MainQueuePump;
using testing_support::readAll;
using testing_support::TempDir;
namespace fs = std::filesystem;

class CardImportWizardTest : public ::testing::Test {
  protected:
    CardImportWizardTest() {
        // Installed and set before any wizard exists, so the folder name it proposes starts with
        // this date.
        clock.install();
        // 2026-12-10 12:00 UTC: the same date in every time zone the tests run in.
        clock.setWallTime(std::chrono::system_clock::from_time_t(1796904000));
        // The destination the wizard shows first, under the temporary folder rather than the
        // user's documents.
        defaults.setString("Default_DestinationFolder", (dir / "Documents/Gridlark").string());
        testing_support::SessionOptions options;
        // Two laps give the quick parse a circuit to name the folder after ("Larkfield Loop" in
        // the tests below).
        options.laps = 2;
        session = testing_support::generateSession(options).text;
    }
    ~CardImportWizardTest() override {
        // The wizard goes first, while the fake clock is still installed; members would otherwise
        // outlive uninstall().
        wizard.reset();
        clock.uninstall();
    }

    void makeWizard() {
        wizard = std::make_unique<MVFileTransferWizardWindowController>(nullptr, lister, defaults);
        // Records each folder asked to open and answers browserShows, so a test can act as if no
        // file browser showed it.
        wizard->setFolderOpener([this](const fs::path& folder) {
            opened.push_back(folder);
            return browserShows;
        });
        // Title and message are recorded apart: tests check the title's exact words and search the
        // message.
        wizard->setAlertPresenter([this](QWidget*, const QString& title, const QString& message) {
            alerts.push_back(title.toStdString());
            alertTexts.push_back(message.toStdString());
        });
    }
    // Lets the quick parse end and its result reach the sheet.
    void finishParse() {
        // An ASSERT in a helper returns only from the helper; the test itself carries on.
        ASSERT_TRUE(wizard->queue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30)));
        MainQueuePump::drain();
    }
    fs::path card(const std::string& name) {
        // Lays out NAME/media/day with the session and a 40000-byte video and returns the card's
        // root, the path the lister reports.
        dir.write(name + "/media/day/b.gld", session);
        dir.write(name + "/media/day/b0001.mp4", std::string(40000, 'v'));
        return dir / name;
    }
    // The idle state: Copy, Move and the name field usable, Abort not, and Close not yet "Run in
    // background".
    bool controlsEnabled() const {
        return wizard->buttonCopy()->isEnabled() && wizard->buttonMove()->isEnabled() &&
               wizard->directoryTextField()->isEnabled() && !wizard->buttonAbort()->isEnabled() &&
               wizard->buttonClose()->text() == "Close";
    }

    platform::FakeClock clock;
    TempDir dir;
    platform::UserDefaults defaults{dir / "defaults.json"};
    std::string session;
    std::shared_ptr<MVRemovableVolumes::FixedLister> lister =
        std::make_shared<MVRemovableVolumes::FixedLister>();
    std::unique_ptr<MVFileTransferWizardWindowController> wizard;
    std::vector<fs::path> opened;
    // Each test may set it to false before a run to act as if no file browser opened the folder.
    bool browserShows = true;
    std::vector<std::string> alerts;
    std::vector<std::string> alertTexts;
};

// A real file system of a few kilobytes (tmpfs), mounted for one test where the system allows it.
class SmallDisk {
  public:
    // mount needs privilege; mounted_ records whether it worked, so the destructor unmounts only
    // then and the test can skip.
    explicit SmallDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts even while something still holds a file there.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(CardImportWizardTest, ProposesTheCardAndNamesTheFolderAfterItsCircuit) {
    makeWizard();
    EXPECT_EQ(wizard->sourceTextField()->text(), "");
    EXPECT_EQ(wizard->directoryTextField()->text(), "2026-12-10");
    EXPECT_EQ(wizard->destinationTextField()->url(), dir / "Documents/Gridlark");

    // The card has a VIDEO folder with no session beside media with one; the expected source is
    // media.
    dir.write("CARD/VIDEO/x.txt", "x");
    lister->setVolumes({card("CARD")});
    wizard->setUpSDVolumes();
    EXPECT_EQ(wizard->sourceTextField()->url(), dir / "CARD/media");
    finishParse();
    EXPECT_EQ(wizard->directoryTextField()->text(), "2026-12-10 Larkfield Loop");
}

TEST_F(CardImportWizardTest, AMountEventResetsTheNameAndIgnoresTheEarlierParse) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    // The parse ends, but its result has not reached the sheet when the card goes away.
    ASSERT_TRUE(wizard->queue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30)));
    dir.write("OTHER/VIDEO/notes.txt", "no session here");
    lister->setVolumes({dir / "CARD", dir / "OTHER"});
    wizard->setUpSDVolumes();
    // Draining now delivers the old parse's result; the name must stay the date alone.
    MainQueuePump::drain();
    // The new card's VIDEO folder, though it holds no session, becomes the source.
    EXPECT_EQ(wizard->sourceTextField()->url(), dir / "OTHER/VIDEO");
    EXPECT_EQ(wizard->directoryTextField()->text(), "2026-12-10");
}

TEST_F(CardImportWizardTest, CopiesWithProgressAndOpensTheResult) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    wizard->showSheet();
    wizard->buttonCopyPressed();
    const fs::path final = dir / "Documents/Gridlark/2026-12-10 Larkfield Loop/Session";
    // Pumps the main queue until the folder opener has been called, which marks the run's end.
    ASSERT_TRUE(MainQueuePump::until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<fs::path>{final});
    EXPECT_EQ(readAll(final / "day/b.gld"), session);
    EXPECT_EQ(readAll(final / "day/b0001.mp4").size(), 40000u);
    // A copy leaves the card as it was.
    EXPECT_TRUE(fs::exists(dir / "CARD/media/day/b.gld"));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_TRUE(alerts.empty());
    // The sheet stays and says where the files went; Open Session opens the session that came.
    EXPECT_TRUE(wizard->isPresented());
    EXPECT_EQ(wizard->messageTextField()->text().toStdString(),
              "The recordings were copied to \u201C" + final.string() +
                  "\u201D. Open Session opens \u201Cb.gld\u201D.");
    EXPECT_FALSE(wizard->buttonOpenSession()->isHidden());
    std::optional<fs::path> asked;
    // Catches the path Open Session posts as "recent" in MVNotificationRecentFileSelected.
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        MVNotificationRecentFileSelected, nullptr, [&](const platform::Notification& note) {
            if (const fs::path* path = note.value<fs::path>("recent")) asked = *path;
        });
    wizard->buttonOpenSession()->click();
    EXPECT_EQ(asked, final / "day/b.gld");
    EXPECT_FALSE(wizard->isPresented());
}

// Without a file browser the sheet says that the folder could not be shown, and where it is; a
// run sent to the background brings the sheet back to say it.
TEST_F(CardImportWizardTest, AFolderNoFileBrowserCanShowIsNamedInTheSheet) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    browserShows = false;
    wizard->showSheet();
    // `done` counts files finished; before the first one the Close press, put on the main thread
    // by syncOnMain, sends the run to the background.
    wizard->transfer().setBeforeFileHook([&](std::size_t done) {
        if (done == 0) platform::syncOnMain([&] { wizard->buttonClosePressed(); });
    });
    wizard->buttonMovePressed();
    ASSERT_TRUE(MainQueuePump::until([&] { return !opened.empty() && controlsEnabled(); }));
    const fs::path final = dir / "Documents/Gridlark/2026-12-10 Larkfield Loop/Session";
    EXPECT_TRUE(wizard->isPresented());
    const std::string message = wizard->messageTextField()->text().toStdString();
    EXPECT_EQ(message, "The recordings were moved to \u201C" + final.string() +
                           "\u201D. No file browser could show the folder: open \u201C" +
                           final.string() +
                           "\u201D yourself. Open Session opens \u201Cb.gld\u201D.");
    // The next run starts without the last one's session.
    wizard->setUpSDVolumes();
    lister->setVolumes({});
    wizard->setUpSDVolumes();
    EXPECT_TRUE(wizard->buttonOpenSession()->isHidden());
    EXPECT_FALSE(wizard->importedSession());
}

// The source and destination fields take no typing and look it: drawn on the window's ground.
TEST_F(CardImportWizardTest, TheLocationFieldsLookReadOnly) {
    makeWizard();
    for (MVTextFieldSupportDrag* field :
         {wizard->sourceTextField(), wizard->destinationTextField()}) {
        EXPECT_TRUE(field->isReadOnly());
        // The fields use the window's colour for their base, and the editable name field a
        // different one.
        EXPECT_EQ(field->palette().color(QPalette::Base), field->palette().color(QPalette::Window));
        EXPECT_NE(wizard->directoryTextField()->palette().color(QPalette::Base),
                  field->palette().color(QPalette::Base));
    }
}

TEST_F(CardImportWizardTest, ProgressShowsSizeButNeverFinishesTheRun) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    bool checked = false;
    wizard->transfer().setBeforeFileHook([&](std::size_t done) {
        // One of the card's two files has arrived; the check runs on the main thread while the
        // transfer waits in the hook.
        if (done != 1) return;
        // Half of the card arrived: the poll shows it, the run goes on.
        platform::syncOnMain([&] {
            EXPECT_FALSE(controlsEnabled());
            EXPECT_EQ(wizard->buttonClose()->text(), "Run in background");
            // Advancing the fake clock by 500 ms lets the progress poll fire once the main queue
            // is drained.
            clock.advance(std::chrono::milliseconds(500));
            MainQueuePump::drain();
            EXPECT_GT(wizard->progressBar()->value(), 0);
            EXPECT_LT(wizard->progressBar()->value(), 100);
            checked = true;
        });
    });
    wizard->buttonMovePressed();
    ASSERT_TRUE(MainQueuePump::until([&] { return !opened.empty(); }));
    EXPECT_TRUE(checked);
    // The card's files are removed only after every one has arrived.
    EXPECT_FALSE(fs::exists(dir / "CARD/media"));  // moved only after everything arrived
    EXPECT_EQ(readAll(opened.at(0) / "day/b.gld"), session);
}

TEST_F(CardImportWizardTest, AMoveFromAWriteProtectedCardSaysWhatStayedAndKeepsTheSheet) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    wizard->showSheet();
    testing_support::ReadOnlyFolder locked(dir / "CARD");
    // The test needs a card that cannot be written to; whyNot says why one could not be made.
    if (!locked.ok()) GTEST_SKIP() << locked.whyNot();
    // The log's folder is made first; LogOff turns the log off at scope end, also when an ASSERT
    // returns early.
    fs::create_directories(ZORFileLog::shared().logFile().parent_path());
    ZORFileLog::turnOnLog();
    struct LogOff {
        ~LogOff() { ZORFileLog::turnOffLog(); }
    } logOff;

    // Sent to the background at once: the outcome brings the sheet back.
    wizard->transfer().setBeforeFileHook([&](std::size_t done) {
        if (done == 0) platform::syncOnMain([&] { wizard->buttonClosePressed(); });
    });
    wizard->buttonMovePressed();
    ASSERT_TRUE(MainQueuePump::until([&] { return controlsEnabled(); }));
    const fs::path final = dir / "Documents/Gridlark/2026-12-10 Larkfield Loop/Session";
    EXPECT_EQ(readAll(final / "day/b.gld"), session);
    EXPECT_EQ(readAll(final / "day/b0001.mp4").size(), 40000u);
    // The sheet stays, opens nothing and says in words what happened.
    EXPECT_TRUE(wizard->isPresented());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(alerts.empty());
    const QString message = wizard->messageTextField()->text();
    // Copied all, removed none: both of the card's files stay, and the message names the count and
    // the error text.
    EXPECT_NE(message.indexOf("All files were copied"), -1) << message.toStdString();
    EXPECT_NE(message.indexOf("2 files could not be removed from the card"), -1)
        << message.toStdString();
    const auto kept = wizard->transfer().result();
    ASSERT_EQ(kept.notRemoved.size(), 2u);
    EXPECT_NE(message.indexOf(QString::fromStdString("(" + kept.error + ")")), -1)
        << message.toStdString();
    EXPECT_EQ(wizard->progressBar()->value(), 100);
    EXPECT_EQ(readAll(dir / "CARD/media/day/b.gld"), session);
    // The diagnostic log lists every file left on the card.
    const std::string log = readAll(ZORFileLog::shared().logFile());
    for (const char* file : {"CARD/media/day/b.gld", "CARD/media/day/b0001.mp4"}) {
        EXPECT_NE(log.find("not removed: " + (dir / file).string() + ": " + kept.error),
                  std::string::npos)
            << log;
    }
}

TEST_F(CardImportWizardTest, RefusalsLeaveEverythingAlone) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    // A file already at the target: the copy is refused and the file keeps its contents.
    const fs::path existing = dir / "Documents/Gridlark/2026-12-10 Larkfield Loop/Session/mine.gld";
    dir.write(existing.lexically_relative(dir.path()).string(), "keep me");
    wizard->buttonCopyPressed();
    EXPECT_TRUE(controlsEnabled());
    EXPECT_NE(wizard->messageTextField()->text().indexOf("already exists"), -1);
    EXPECT_EQ(readAll(existing), "keep me");

    // ".." as the session's folder name is refused before anything is made.
    wizard->sessionTextField()->setText("..");
    wizard->buttonMovePressed();
    EXPECT_NE(wizard->messageTextField()->text().indexOf("cannot be used"), -1);

    // An empty source: "no file", no folder made, nothing opened, the card untouched.
    fs::create_directories(dir / "EMPTY");
    wizard->sourceTextField()->setUrl(dir / "EMPTY");
    wizard->sessionTextField()->setText("Fresh");
    wizard->buttonCopyPressed();
    EXPECT_NE(wizard->messageTextField()->text().indexOf("no file"), -1);
    EXPECT_FALSE(fs::exists(dir / "Documents/Gridlark/2026-12-10 Larkfield Loop/Fresh"));
    MainQueuePump::drain();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(fs::exists(dir / "CARD/media/day/b.gld"));
}

// With no card in the reader and no folder chosen, Copy and Move are disabled and, pressed
// anyway, say what is missing; a card that appears, or a folder chosen, enables them.
TEST_F(CardImportWizardTest, CopyAndMoveWaitForASource) {
    makeWizard();
    // No volume listed, so no source is proposed.
    ASSERT_FALSE(wizard->sourceTextField()->url());
    EXPECT_FALSE(wizard->buttonCopy()->isEnabled());
    EXPECT_FALSE(wizard->buttonMove()->isEnabled());
    wizard->buttonCopyPressed();
    EXPECT_EQ(wizard->messageTextField()->text(), "Choose the card first.");
    wizard->buttonMovePressed();
    EXPECT_EQ(wizard->messageTextField()->text(), "Choose the card first.");

    lister->setVolumes({card("CARD")});
    wizard->setUpSDVolumes();
    finishParse();
    EXPECT_TRUE(controlsEnabled());
    lister->setVolumes({});
    wizard->setUpSDVolumes();
    EXPECT_FALSE(wizard->buttonCopy()->isEnabled());
    // A folder chosen by hand enables the buttons without any card listed.
    wizard->sourceTextField()->setUrl(dir / "CARD");
    EXPECT_TRUE(controlsEnabled());
}

TEST_F(CardImportWizardTest, FailureAlertsAndAbortCleansUp) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    wizard->transfer().setBeforeFileHook([&](std::size_t done) {
        // Removing the video after the first file makes its read fail under the running copy.
        if (done == 1) fs::remove(dir / "CARD/media/day/b0001.mp4");  // unreadable underneath
    });
    wizard->buttonCopyPressed();
    ASSERT_TRUE(MainQueuePump::until([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.at(0), "Couldn't complete the operation.");
    EXPECT_TRUE(controlsEnabled());
    // The half-made session folder is gone after the failure.
    EXPECT_FALSE(fs::exists(dir / "Documents/Gridlark/2026-12-10 Larkfield Loop"));

    dir.write("CARD/media/day/b0001.mp4", "again");
    // The abort is asked twice: by the Abort button right after the press and from the hook after
    // the first file.
    wizard->transfer().setBeforeFileHook([&](std::size_t done) {
        if (done == 1) wizard->transfer().requestAbort();
    });
    wizard->buttonCopyPressed();
    wizard->buttonAbortPressed();
    MainQueuePump::drain();
    EXPECT_TRUE(controlsEnabled());
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(dir / "Documents/Gridlark/2026-12-10 Larkfield Loop"));
    EXPECT_EQ(readAll(dir / "CARD/media/day/b.gld"), session);
}

TEST_F(CardImportWizardTest, AMoveIntoAFullDiskNamesTheReasonAndLosesNothing) {
    SmallDisk disk(dir / "small");
    // mount needs privilege; without it there is nothing to fill.
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    lister->setVolumes({card("CARD")});
    // 200000 bytes cannot fit the 64 KiB disk, so the copy runs out of space.
    dir.write("CARD/media/day/b0002.mp4", std::string(200000, 'w'));  // more than the disk holds
    makeWizard();
    finishParse();
    wizard->destinationTextField()->setUrl(dir / "small");
    wizard->buttonMovePressed();
    ASSERT_TRUE(MainQueuePump::until([&] { return !alerts.empty(); }));
    EXPECT_NE(alertTexts.at(0).find("No space left on device"), std::string::npos)
        << alertTexts.at(0);
    EXPECT_NE(wizard->messageTextField()->text().indexOf("No space left on device"), -1)
        << wizard->messageTextField()->text().toStdString();
    EXPECT_TRUE(controlsEnabled());
    // The partly copied files are removed from the small disk.
    EXPECT_TRUE(fs::is_empty(dir / "small"));
    EXPECT_EQ(readAll(dir / "CARD/media/day/b.gld"), session);
    EXPECT_EQ(readAll(dir / "CARD/media/day/b0002.mp4").size(), 200000u);
}

// The process's file-size limit lowered to `bytes` for its life, with SIGXFSZ ignored so that a
// write past it fails with EFBIG instead of ending the process.
struct FileSizeLimit {
    rlimit previous{};
    struct sigaction previousAction {};
    // Saves the old action and limit first; the destructor puts them back in reverse order.
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        // SIGXFSZ would end the process by default; ignored, the write fails with EFBIG.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previousAction);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        // Only the soft limit is lowered; the hard one stays, so restoring the soft limit needs no
        // privilege.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        sigaction(SIGXFSZ, &previousAction, nullptr);
    }
};

TEST_F(CardImportWizardTest, AMoveThatFailsOnTheCardsSideNamesTheRealReason) {
    struct Case {
        const char* what;
        const char* says;  // in the alert
    };
    for (const Case& c : {Case{"card pulled out", "The card went away during the copy"},
                          Case{"copy not flushed", "could not be flushed to the destination"},
                          Case{"write error", ": File too large. Nothing was lost"}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from scratch: no alerts, no destination, a fresh card and wizard.
        alerts.clear();
        alertTexts.clear();
        fs::remove_all(dir / "Documents");
        lister->setVolumes({card("CARD")});
        makeWizard();
        finishParse();
        if (std::string(c.what) == "card pulled out") {
            wizard->transfer().setBeforeFileHook([&](std::size_t done) {
                // The whole card goes after the first file, as when it is pulled out.
                if (done == 1) fs::remove_all(dir / "CARD");
            });
        } else if (std::string(c.what) == "copy not flushed") {
            auto calls = MVFolderTransfer::systemDiskCalls();
            // Every flush fails with EIO while the copy itself succeeds.
            calls.flushFile = [](int, const fs::path&) { return EIO; };
            wizard->transfer().setDiskCalls(calls);
        }
        // A file-size limit makes the system refuse a write of the 40000-byte video (EFBIG).
        std::optional<FileSizeLimit> limit;
        // 20000 bytes lets smaller files through but not the 40000-byte video.
        if (std::string(c.what) == "write error") limit.emplace(20000);
        wizard->buttonMovePressed();
        ASSERT_TRUE(MainQueuePump::until([&] { return !alerts.empty(); }));
        // Restored as soon as the alert is there, before the checks and before the next case.
        limit.reset();
        EXPECT_EQ(alerts.at(0), "Couldn't complete the operation.");
        EXPECT_NE(alertTexts.at(0).find(c.says), std::string::npos) << alertTexts.at(0);
        // The alert must not blame hidden files for this failure.
        EXPECT_EQ(alertTexts.at(0).find("hidden files"), std::string::npos) << alertTexts.at(0);
        EXPECT_TRUE(controlsEnabled());
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(fs::exists(dir / "Documents/Gridlark/2026-12-10 Larkfield Loop"));
        // Only when the card is still there: in the pulled-out case it is gone.
        if (fs::exists(dir / "CARD")) {
            EXPECT_EQ(readAll(dir / "CARD/media/day/b.gld"), session);
            EXPECT_EQ(readAll(dir / "CARD/media/day/b0001.mp4").size(), 40000u);
        }
    }
}

TEST_F(CardImportWizardTest, AChosenSourceStaysWhileItIsThere) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    const fs::path mine = card("MINE") / "media";
    // The chooser answers another card's media folder; its own parse then names the folder.
    wizard->setFolderChooser([&](QWidget*, const fs::path&) { return mine; });
    wizard->buttonEditScourcePressed();
    finishParse();
    const QString name = wizard->directoryTextField()->text();

    // A card that comes and goes while the chosen folder still exists changes neither source nor
    // name.
    lister->setVolumes({dir / "CARD", card("OTHER")});  // another card comes and goes
    wizard->setUpSDVolumes();
    lister->setVolumes({dir / "CARD"});
    wizard->setUpSDVolumes();
    MainQueuePump::drain();
    EXPECT_EQ(wizard->sourceTextField()->url(), mine);
    EXPECT_EQ(wizard->directoryTextField()->text(), name);

    // Its result stays beside it; once it is gone, the card's source and a clean sheet follow.
    dir.write("Documents/Gridlark/" + name.toStdString() + "/Session/x", "there");
    wizard->buttonCopyPressed();
    EXPECT_NE(wizard->messageTextField()->text().indexOf("already exists"), -1);
    // With the chosen folder gone, the next update falls back to the card's media and clears the
    // message.
    fs::remove_all(dir / "MINE");
    wizard->setUpSDVolumes();
    EXPECT_EQ(wizard->sourceTextField()->url(), dir / "CARD/media");
    EXPECT_TRUE(wizard->messageTextField()->text().isEmpty());
}

TEST_F(CardImportWizardTest, TheFolderFieldShowsTheNameThatWillBeMade) {
    testing_support::SessionOptions options;
    // No satellites, no fix: the circuit is "N/A", and the name shows its '/' as '_', as the
    // folder made does.
    options.satellites = 0;  // no fix: no circuit, the quick parse says "N/A"
    dir.write("CARD/media/a.gld", testing_support::generateSession(options).text);
    lister->setVolumes({dir / "CARD"});
    makeWizard();
    finishParse();
    EXPECT_EQ(wizard->directoryTextField()->text(), "2026-12-10 N_A");
    wizard->buttonCopyPressed();
    ASSERT_TRUE(MainQueuePump::until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.at(0), dir / "Documents/Gridlark/2026-12-10 N_A/Session");
}

TEST_F(CardImportWizardTest, ARefusalWithALongPathShowsWhole) {
    lister->setVolumes({card("CARD")});
    makeWizard();
    finishParse();
    // A long destination makes the refusal's message long.
    const fs::path deep = dir /
                          "Documents/a rather long folder name for the sessions of the club"
                          "/and another one below it for this season";
    wizard->destinationTextField()->setUrl(deep);
    dir.write(
        (deep / "2026-12-10 Larkfield Loop/Session/x").lexically_relative(dir.path()).string(),
        "there");
    // Sized first, so the check below shows whether the refusal's message made the sheet grow.
    wizard->adjustSize();
    wizard->buttonCopyPressed();
    ASSERT_NE(wizard->messageTextField()->text().indexOf("already exists"), -1);
    // The sheet must be at least as high as its layout needs at its width, so the wrapped message
    // is not cut.
    EXPECT_GE(wizard->height(), wizard->layout()->totalHeightForWidth(wizard->width()));
}

}  // namespace
