/*
 * Tests the update sheet (DownloadViewController) against a scripted version manager and also
 * against the real MVVersionManager, which reads catalogues from a loopback server. The scripted
 * manager gives fixed versions and counts download requests. It can hold the software catalogue
 * answer behind a gate to act like a slow server. The fixtures swap the package opener and the
 * confirmation hook for recorders, so a test decides when the user agrees. Tests call
 * refreshVersions, click buttons or post download notifications through the shared
 * NotificationCenter, then pump the main queue before checking labels, buttons and spinners.
 */
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainQueuePump.h"
#include "tests/support/TempDir.h"

#include "transfer/DownloadViewController.h"

#include "widgets/MVSpinningProgressIndicator.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using testing_support::LoopbackServer;
using testing_support::MainQueuePump;
using testing_support::TempDir;

// Turning, and not fading out after a stop.
bool spinning(const MVSpinningProgressIndicator* spinner) {
    return spinner->isAnimating() && !spinner->isFadingOut();
}

// Answers as told; counts the downloads started (they are asked on a worker).
struct FakeManager final : MVVersionManaging {
    std::string appVersionString() override { return "1.9"; }
    std::string localCircuitDatabaseVersion() override { return database; }
    std::optional<CatalogueInfo> softwareCatalogueInfo() override {
        // With reachable false both info methods give nullopt, which is how tests act out a host
        // that cannot be reached.
        if (!reachable) return std::nullopt;
        return CatalogueInfo{"2.0", "https://updates.example/p.deb", {}};
    }
    std::optional<CatalogueInfo> circuitDatabaseCatalogueInfo() override {
        if (!reachable) return std::nullopt;
        return CatalogueInfo{"7", "https://updates.example/db.zip", {}};
    }
    CatalogueAnswer softwareCatalogue() override {
        {
            // A slow update server: the answer waits while the gate is closed.
            std::unique_lock lock(gateMutex);
            // The predicate covers a gate that is already open and spurious wakes; the 20-second
            // limit stops a test that never reopens the gate from hanging.
            gateChanged.wait_for(lock, std::chrono::seconds(20), [this] { return gateOpen; });
        }
        // A set refusal wins over the catalogue, giving an answer with no info but a reason.
        if (!refusal.empty()) return {std::nullopt, refusal, {}};
        // When unreachable this carries neither info nor refusal, the merely-unreachable case.
        return {softwareCatalogueInfo(), {}, {}};
    }
    void setGate(bool open) {
        {
            // gateOpen is written under the mutex so a waiter between testing the predicate and
            // sleeping cannot miss the change; notification follows once the lock is released.
            std::lock_guard lock(gateMutex);
            gateOpen = open;
        }
        gateChanged.notify_all();
    }
    bool isSoftwareUpdateAvailable() override { return reachable; }
    bool isCircuitDatabaseUpdateAvailable() override { return reachable; }
    bool downloadSoftwareUpdate() override {
        // The counter is atomic because requests arrive on a worker thread while press polls it
        // from the main thread.
        ++downloads;
        // starts false acts out a download that finds nothing to do.
        return starts;
    }
    bool downloadCircuitDatabaseUpdate() override {
        ++downloads;
        return starts;
    }
    std::atomic<bool> reachable{true};
    std::atomic<bool> starts{true};
    std::atomic<int> downloads{0};
    std::string database = "5";
    std::string refusal;  // the software catalogue's, when set
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    // Open by default, so checks answer at once unless a test closes the gate.
    bool gateOpen = true;
};

class UpdateSheet : public ::testing::Test {
  protected:
    // manager and center are declared before sheet, so both are built before the sheet that refers
    // to them and destroyed after it.
    UpdateSheet() : sheet(nullptr, manager, center) {
        // Records the path instead of opening a package, so tests can check what would be opened
        // and when.
        sheet.setPackageOpener([this](const std::filesystem::path& p) { opened.push_back(p); });
        // No alert is shown: the title is recorded and the OK action kept, and calling pendingOK
        // stands for the user pressing OK.
        sheet.setConfirmation(
            [this](QWidget*, const QString& title, const QString&, std::function<void()> onOK) {
                alerts.push_back(title.toStdString());
                pendingOK = std::move(onOK);
            });
    }
    void refresh() {
        QSignalSpy refreshed(&sheet, &DownloadViewController::versionsRefreshed);
        sheet.refreshVersions();
        // Fails the test if versionsRefreshed never fires while the main queue is pumped.
        ASSERT_TRUE(MainQueuePump::until([&] { return refreshed.count() > 0; }));
    }
    void press(QPushButton* button, int downloadsAfter) {
        button->click();
        // Download requests run on a worker, so this waits for the running total, e.g. 1 after the
        // first button and 2 after the second, then drains the main queue so the sheet's updates
        // have landed.
        ASSERT_TRUE(MainQueuePump::until([&] { return manager.downloads == downloadsAfter; }));
        MainQueuePump::drain();
    }
    void post(const std::string& name, platform::UserInfo info = {}) {
        // The manager is passed as sender; draining afterwards lets the sheet's handlers run
        // before the test checks.
        center.post(name, &manager, std::move(info));
        MainQueuePump::drain();
    }

    FakeManager manager;
    platform::NotificationCenter center;
    DownloadViewController sheet;
    std::vector<std::filesystem::path> opened;
    std::vector<std::string> alerts;
    std::function<void()> pendingOK;
};

TEST_F(UpdateSheet, ShowsInstalledAndLatestVersions) {
    refresh();
    // Built from appVersionString "1.9"; the rows below come from "5", "2.0" and "7" in the
    // scripted manager.
    EXPECT_EQ(sheet.labelSoftware()->text(), "Gridlark v1.9");
    EXPECT_EQ(sheet.labelTrackDB()->text(), "Circuit DB v5");
    EXPECT_EQ(sheet.onlineSWVersion()->text(), "Latest v2.0");
    EXPECT_EQ(sheet.onlineTrackDBVersion()->text(), "Latest v7");
    EXPECT_TRUE(sheet.buttonSoftwareUpdate()->isEnabled());
    EXPECT_TRUE(sheet.buttonTrackDBUpdate()->isEnabled());
}

// Opened again, the sheet says that a check runs, offers no update and shows none of the last
// check's answers until the new answers come; an earlier check that ends late is not shown.
TEST_F(UpdateSheet, ShowsThatACheckRunsUntilItsAnswerComes) {
    refresh();
    ASSERT_EQ(sheet.onlineSWVersion()->text(), "Latest v2.0");
    // Closed gate: every software catalogue answer now waits.
    manager.setGate(false);
    QSignalSpy refreshed(&sheet, &DownloadViewController::versionsRefreshed);
    sheet.refreshVersions();
    sheet.refreshVersions();  // opened twice while the server is slow
    MainQueuePump::drain();
    // While checks are pending, both rows show checkingText in place of the previous "Latest
    // v2.0".
    EXPECT_EQ(sheet.onlineSWVersion()->text(), DownloadViewController::checkingText());
    EXPECT_EQ(sheet.onlineTrackDBVersion()->text(), DownloadViewController::checkingText());
    EXPECT_FALSE(sheet.buttonSoftwareUpdate()->isEnabled());
    EXPECT_FALSE(sheet.buttonTrackDBUpdate()->isEnabled());
    EXPECT_EQ(refreshed.count(), 0);

    manager.setGate(true);
    // Reopening the gate releases both waiting checks.
    ASSERT_TRUE(MainQueuePump::until([&] { return refreshed.count() > 0; }));
    // Waits for the worker queue so the earlier check has also finished; a count of exactly 1 then
    // shows its late answer was dropped.
    ASSERT_TRUE(platform::drainGlobalQueueFor(std::chrono::seconds(20)));
    MainQueuePump::drain();
    EXPECT_EQ(refreshed.count(), 1) << "only the latest check is shown";
    EXPECT_EQ(sheet.onlineSWVersion()->text(), "Latest v2.0");
    EXPECT_EQ(sheet.onlineTrackDBVersion()->text(), "Latest v7");
    EXPECT_TRUE(sheet.buttonSoftwareUpdate()->isEnabled());
}

TEST_F(UpdateSheet, AnUnreachableHostKeepsTheLatestLabelsAndDisablesUpdates) {
    manager.reachable = false;
    // Taken before any check, so an unreachable host must leave the label's initial text in place.
    const QString before = sheet.onlineSWVersion()->text();
    refresh();
    EXPECT_EQ(sheet.labelTrackDB()->text(), "Circuit DB v5");
    EXPECT_EQ(sheet.onlineSWVersion()->text(), before);
    EXPECT_FALSE(sheet.buttonSoftwareUpdate()->isEnabled());
    EXPECT_FALSE(sheet.buttonTrackDBUpdate()->isEnabled());
}

TEST_F(UpdateSheet, ARefusedCatalogueSaysWhy) {
    manager.reachable = false;
    manager.refusal = "The update server redirected the catalogue to an address that is not https.";
    refresh();
    // The message is this fixed prefix followed by the refusal text.
    EXPECT_EQ(sheet.messageLabel()->text().toStdString(),
              "The update check failed: " + manager.refusal);
    EXPECT_FALSE(sheet.buttonSoftwareUpdate()->isEnabled());
    // Merely unreachable: no update, and nothing to say.
    manager.refusal.clear();
    // Cleared by hand, so an empty label afterwards shows the second check wrote nothing.
    sheet.messageLabel()->clear();
    refresh();
    EXPECT_TRUE(sheet.messageLabel()->text().isEmpty());
}

TEST_F(UpdateSheet, CloseWaitsForBothDownloadsAndTheOpenerForOK) {
    refresh();
    press(sheet.buttonSoftwareUpdate(), 1);
    press(sheet.buttonTrackDBUpdate(), 2);
    // Both flags stay true while both downloads run.
    EXPECT_TRUE(sheet.startDownloadSW() && sheet.startDownloadTrackDB());
    EXPECT_TRUE(spinning(sheet.progressSoftware()));
    EXPECT_FALSE(sheet.buttonClose()->isEnabled());

    // The "url" entry names the downloaded package; with it the sheet asks for confirmation titled
    // "Install Gridlark".
    post(MVVersionManager::kDownloadedSW,
         {{"url", std::filesystem::path("/data/Gridlark.deb")}, {"kind", std::string("software")}});
    EXPECT_FALSE(sheet.startDownloadSW());
    EXPECT_FALSE(spinning(sheet.progressSoftware()));
    EXPECT_FALSE(sheet.buttonClose()->isEnabled());  // the database is still coming
    ASSERT_EQ(alerts, std::vector<std::string>{"Install Gridlark"});
    EXPECT_TRUE(opened.empty());
    // The package opens only after the kept OK action runs.
    pendingOK();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/data/Gridlark.deb"});

    // Set before the notification so the sheet reads "7"; installed now equals latest, so the
    // database update button ends disabled.
    manager.database = "7";
    post(MVVersionManager::kDownloadedTrackDB);
    EXPECT_TRUE(sheet.buttonClose()->isEnabled());
    EXPECT_EQ(sheet.labelTrackDB()->text(), "Circuit DB v7");
    EXPECT_FALSE(sheet.buttonTrackDBUpdate()->isEnabled());
}

TEST_F(UpdateSheet, AFailureShowsItsTextAndResetsItsKind) {
    refresh();
    press(sheet.buttonSoftwareUpdate(), 1);
    press(sheet.buttonTrackDBUpdate(), 2);
    // Kind "circuitDatabase" means only the database row resets; the running software download
    // keeps Close disabled.
    post(MVVersionManager::kDownloadError,
         {{"error", std::string("The server answered with status 404.")},
          {"kind", std::string("circuitDatabase")}});
    EXPECT_TRUE(sheet.messageLabel()->text().contains("status 404"));
    EXPECT_FALSE(sheet.startDownloadTrackDB());
    EXPECT_FALSE(spinning(sheet.progressTrackDB()));
    EXPECT_TRUE(sheet.buttonTrackDBUpdate()->isEnabled());
    EXPECT_TRUE(sheet.startDownloadSW());
    EXPECT_FALSE(sheet.buttonClose()->isEnabled());

    // No "url" entry: the row looks done but no install alert is raised.
    post(MVVersionManager::kDownloadedSW);  // without "url": done look, no alert
    EXPECT_TRUE(sheet.buttonClose()->isEnabled());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(UpdateSheet, ADownloadThatFindsNothingToDoReturnsToIdle) {
    refresh();
    // The download request now returns false.
    manager.starts = false;
    press(sheet.buttonSoftwareUpdate(), 1);
    EXPECT_FALSE(sheet.startDownloadSW());
    EXPECT_FALSE(spinning(sheet.progressSoftware()));
    EXPECT_TRUE(sheet.buttonClose()->isEnabled());
    // Some explanation is shown; its exact words are not checked.
    EXPECT_FALSE(sheet.messageLabel()->text().isEmpty());
}

// The install alert runs its action only when the user presses OK: pressing Escape or closing
// the alert is no agreement, although OK is its only button.
TEST(InstallAlert, OnlyOKOpensThePackage) {
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> end;
        bool opens;
    };
    const Case cases[] = {
        {"Escape", [](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Escape); }, false},
        {"closed", [](QMessageBox& alert) { alert.close(); }, false},
        {"OK", [](QMessageBox& alert) { alert.button(QMessageBox::Ok)->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int opened = 0;
        // The alert has no parent, so the loop below finds it among the top-level widgets.
        DownloadViewController::showInstallAlert(nullptr, "Install Gridlark", "restart",
                                                 [&opened] { ++opened; });
        QMessageBox* alert = nullptr;
        // Takes the visible message box; the alert of an earlier case was already deleted at the
        // end of its pass.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                alert = box;
            }
        }
        ASSERT_NE(alert, nullptr);
        // The alert deletes itself once closed, which may already happen in processEvents.
        const QPointer<QMessageBox> shown(alert);
        c.end(*alert);
        QApplication::processEvents();
        EXPECT_EQ(opened, c.opens ? 1 : 0);
        EXPECT_TRUE(shown.isNull() || !shown->isVisible());
        // Delivers pending deleteLater events so the alert is gone before the next case.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
    }
}

// The sheet with the real update checker, reading catalogues from a loopback server of the
// test's own.
class UpdateSheetOnServer : public ::testing::Test {
  protected:
    // Catalogue paths on the update host; ACheckReadsEachCatalogueOnce counts requests at exactly
    // these.
    static constexpr char kSoftware[] = "/Updates/Gridlark for macOS/Catalogue.xml";
    static constexpr char kDatabase[] = "/Updates/Circuit Database/CircuitDatabaseCatalogue.xml";

    void serve(const std::string& path, int status, const std::string& body) {
        // status and body are captured by value because the handler runs after serve returns.
        server.get(path, [status, body](const httplib::Request&, httplib::Response& r) {
            r.status = status;
            r.set_content(body, "application/xml");
        });
    }
    static std::string catalogue(const std::string& version) {
        // Smallest catalogue element carrying a LatestVersion attribute.
        return "<Catalogue LatestVersion=\"" + version + "\" DownloadUrl=\"Folder\\file.zip\"/>";
    }
    // Opens a sheet on an update checker whose host is `host` and waits for its answers.
    std::unique_ptr<DownloadViewController> openSheet(const std::string& host) {
        MVVersionManager::Config config;
        config.updateHost = host;
        // The last test writes Gridlark/CustomUpdateUrl.txt under this folder.
        config.supportFolder = dir / "Morvane";
        config.builtInDatabase = dir.write("builtin.xml", "<circuits version=\"5\"/>");
        config.appVersion = "1.9";
        // Lets the real checker use plain http on the loopback server.
        config.allowLoopbackHttpForTests = true;
        // Bounds each catalogue read, so a host that never answers costs five seconds per
        // catalogue.
        config.catalogueTimeout = std::chrono::seconds(5);
        manager = std::make_unique<MVVersionManager>(config, center);
        auto sheet = std::make_unique<DownloadViewController>(nullptr, *manager, center);
        QSignalSpy refreshed(sheet.get(), &DownloadViewController::versionsRefreshed);
        sheet->refreshVersions();
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(MainQueuePump::until([&] { return refreshed.count() > 0; }));
        return sheet;
    }

    TempDir dir;
    LoopbackServer server;
    platform::NotificationCenter center;
    std::unique_ptr<MVVersionManager> manager;
};

TEST_F(UpdateSheetOnServer, EachRowShowsItsOwnCataloguesAnswer) {
    struct Case {
        const char* what;
        int softwareStatus;
        std::string softwareBody;
        int databaseStatus;
        std::string databaseBody;
        const char* softwareRow;
        const char* databaseRow;
        bool softwareUpdate, databaseUpdate;
    };
    const std::vector<Case> cases = {
        {"both answer", 200, catalogue("2.0"), 200, catalogue("7"), "Latest v2.0", "Latest v7",
         true, true},
        {"the program's catalogue fails", 500, catalogue("2.0"), 200, catalogue("7"),
         "Latest version unknown: status 500", "Latest v7", false, true},
        {"the database's is no catalogue", 200, catalogue("2.0"), 200, "<html>busy</html>",
         "Latest v2.0", "Latest version unknown: not a catalogue", true, false},
        {"neither", 404, "", 200, "LatestVersion=9", "Latest version unknown: status 404",
         "Latest version unknown: not a catalogue", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets both handlers before it opens its own sheet.
        serve(kSoftware, c.softwareStatus, c.softwareBody);
        serve(kDatabase, c.databaseStatus, c.databaseBody);
        // The sheet is destroyed at the end of each pass, before the next openSheet replaces the
        // manager it refers to.
        const auto sheet = openSheet(server.url(""));
        EXPECT_EQ(sheet->onlineSWVersion()->text().toStdString(), c.softwareRow);
        EXPECT_EQ(sheet->onlineTrackDBVersion()->text().toStdString(), c.databaseRow);
        EXPECT_EQ(sheet->buttonSoftwareUpdate()->isEnabled(), c.softwareUpdate);
        EXPECT_EQ(sheet->buttonTrackDBUpdate()->isEnabled(), c.databaseUpdate);
    }
}

// One check reads each catalogue once: a server that never answers costs one time-out each.
TEST_F(UpdateSheetOnServer, ACheckReadsEachCatalogueOnce) {
    // Shared counters held by value in the handlers, atomic because the server thread increments
    // them.
    auto software = std::make_shared<std::atomic<int>>(0);
    auto database = std::make_shared<std::atomic<int>>(0);
    server.get(kSoftware, [software](const httplib::Request&, httplib::Response& r) {
        ++*software;
        r.set_content(catalogue("2.0"), "application/xml");
    });
    server.get(kDatabase, [database](const httplib::Request&, httplib::Response& r) {
        ++*database;
        r.set_content(catalogue("7"), "application/xml");
    });
    const auto sheet = openSheet(server.url(""));
    EXPECT_EQ(sheet->onlineSWVersion()->text(), "Latest v2.0");
    EXPECT_TRUE(sheet->buttonSoftwareUpdate()->isEnabled());
    EXPECT_TRUE(sheet->buttonTrackDBUpdate()->isEnabled());
    // Exactly one request per catalogue for one check.
    EXPECT_EQ(software->load(), 1);
    EXPECT_EQ(database->load(), 1);
}

TEST_F(UpdateSheetOnServer, AnOwnCatalogueOffersItsVersionWhileTheHostIsDown) {
    serve("/mine/Catalogue.xml", 200, catalogue("2.1"));
    // The custom URL file points the software catalogue at the loopback server, so that row
    // answers even though the update host is down.
    dir.write("Morvane/Gridlark/CustomUpdateUrl.txt", server.url("/mine/Catalogue.xml"));
    // Nothing listens on closedPort, so the database catalogue fails with "no connection to the
    // server".
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort());
    const auto sheet = openSheet(closed);
    EXPECT_EQ(sheet->onlineSWVersion()->text(), "Latest v2.1");
    EXPECT_TRUE(sheet->buttonSoftwareUpdate()->isEnabled());
    EXPECT_EQ(sheet->onlineTrackDBVersion()->text(),
              "Latest version unknown: no connection to the server");
    EXPECT_FALSE(sheet->buttonTrackDBUpdate()->isEnabled());
}

}  // namespace
