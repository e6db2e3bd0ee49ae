/*
 * Checks the update-text helpers (percent-encoding, short wording of request failures, which
 * addresses may be asked) and then the version manager against a loopback HTTP server: catalogue
 * parsing, version comparison, refusal of insecure addresses and redirects, checks on downloaded
 * packages and their rotation, installing or rejecting circuit-database archives, and size caps.
 * The fixture builds a config aimed at the server with loopback http allowed and a built-in
 * database at version 5. Downloads report through notifications, so Posts collects every post and
 * each test takes them one at a time in the order they came.
 */
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpfsDisk.h"
#include "tests/transfer_core/ZipFixture.h"

#include "transfer/core/MVUpdateText.h"
#include "transfer/core/MVVersionManager.h"

#include "session/MVCircuitDatabase.h"

#include "platform/Crypto.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using testing_support::Gate;
using testing_support::LoopbackServer;
using testing_support::TempDir;

// Unreserved characters and the URL delimiters shown pass through unchanged; a literal "%" becomes
// "%25", so text is never taken as already encoded, and each byte of a UTF-8 character is encoded
// on its own ("é" gives %C3%A9).
TEST(UpdateText, PercentEncodingKeepsTheQuerySet) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Gridlark for macOS/Gridlark 2.1.pkg", "Gridlark%20for%20macOS/Gridlark%202.1.pkg"},
        {"100%", "100%25"},
        {"https://h/a?b=c&d=e:f@g", "https://h/a?b=c&d=e:f@g"},
        {"line\n", "line%0A"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"-._~!$&'()*+,;=", "-._~!$&'()*+,;="},
        {"<>\"#[]{}|^`\\", "%3C%3E%22%23%5B%5D%7B%7D%7C%5E%60%5C"},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(MVUpdateText::percentEncode(text), encoded);
}

// The expected words come from the error's flags where one is set, then from its kind; an Other
// error without a flag keeps its own message, as "Malformed URL" shows.
TEST(UpdateText, AFailedRequestIsToldInAFewWords) {
    struct Case {
        platform::URLError error;
        const char* words;
    };
    const auto error = [](platform::URLErrorKind kind, std::string message) {
        platform::URLError e;
        e.kind = kind;
        e.message = std::move(message);
        return e;
    };
    // The kind is NoNetwork, yet the expected words are "host not found", not "no connection to
    // the server": the hostNotFound flag decides first.
    platform::URLError unresolved = error(platform::URLErrorKind::NoNetwork, "Could not resolve");
    unresolved.hostNotFound = true;
    platform::URLError late = error(platform::URLErrorKind::Other, "Timeout was reached");
    late.timedOut = true;
    platform::URLError redirected = error(platform::URLErrorKind::Other, "Unsupported protocol");
    redirected.redirectRefused = platform::URLRedirectRefusal::Protocol;
    for (const Case& c : {
             Case{unresolved, "host not found"},
             Case{error(platform::URLErrorKind::NoNetwork, "Connection refused"),
                  "no connection to the server"},
             Case{late, "no answer in time"},
             Case{error(platform::URLErrorKind::TLS, "SSL certificate problem"),
                  "no secure connection"},
             Case{redirected, "redirected away from https"},
             Case{error(platform::URLErrorKind::Other, "Malformed URL"), "Malformed URL"},
         }) {
        EXPECT_EQ(MVUpdateText::failureInWords(c.error), c.words);
    }
}

TEST(UpdateText, OnlyHttpsLeavesTheMachine) {
    struct Case {
        const char* url;
        bool file, loopback, permitted;
    };
    for (const Case& c : {Case{"https://updates.example/a", false, false, true},
                          Case{"HTTPS://updates.example/a", false, false, true},
                          Case{"http://updates.example/a", false, true, false},
                          Case{"http://localhost:8080/a", false, true, false},
                          Case{"http://127.0.0.1:8080/a", false, false, false},
                          Case{"http://127.0.0.1:8080/a", false, true, true},
                          Case{"http://127.0.0.1.evil.example/a", false, true, false},
                          Case{"file:///tmp/catalogue.xml", true, false, true},
                          Case{"file:///tmp/catalogue.xml", false, true, false},
                          Case{"ftp://updates.example/a", true, true, false}}) {
        EXPECT_EQ(MVUpdateText::isPermittedURL(c.url, c.file, c.loopback), c.permitted) << c.url;
    }
}

// A notification centre of the test's own that remembers what was posted.
class Posts {
  public:
    explicit Posts(platform::NotificationCenter& center) {
        // The callback runs on whichever thread posts, so it appends under the lock and wakes
        // next().
        token_ = center.addObserver("", nullptr, [this](const platform::Notification& n) {
            std::lock_guard lock(mutex_);
            posted_.push_back(n);
            changed_.notify_all();
        });
    }
    // Waits for the next post (a worker posts it).
    platform::Notification next() {
        std::unique_lock lock(mutex_);
        // Waits up to 20 seconds for a post not yet taken; on time-out the expectation fails and
        // an empty notification comes back, so the caller's checks fail instead of hanging.
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20),
                                      [this] { return posted_.size() > taken_; }));
        if (posted_.size() <= taken_) return {};
        return posted_[taken_++];
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::Notification> posted_;
    std::size_t taken_ = 0;
    // Declared last, so it is destroyed before the mutex, condition and list the callback uses.
    platform::ObserverToken token_;
};

// A Debian package as dpkg-deb writes it: an ar archive whose first member is "debian-binary"
// ("2.0\n"), then a member holding `payload`.
std::string debianPackage(const std::string& payload) {
    const auto member = [](const std::string& name, const std::string& bytes) {
        // An ar member header is exactly 60 bytes: name 16, date 12, owner 6, group 6, mode 8,
        // size 10 and the two closing characters; the extra byte takes snprintf's terminator,
        // which is then dropped.
        char header[61];
        std::snprintf(header, sizeof header, "%-16s%-12d%-6d%-6d%-8s%-10zu`\n", name.c_str(), 0, 0,
                      0, "100644", bytes.size());
        // Member data of odd length gets one newline of padding so the next header starts on an
        // even offset: "2.0\n" (4 bytes) gets none, "package one" (11 bytes) gets one.
        return std::string(header, 60) + bytes + (bytes.size() % 2 ? "\n" : "");
    };
    return "!<arch>\n" + member("debian-binary", "2.0\n") + member("data.tar.xz", payload);
}

class VersionManager : public ::testing::Test {
  protected:
    // posts is built before manager because members are initialised in declaration order, so it
    // hears everything the manager posts; config() reads server and dir, both declared earlier.
    VersionManager() : posts(center), manager(config(), center) {}

    MVVersionManager::Config config() {
        MVVersionManager::Config c;
        c.updateHost = "http://127.0.0.1:" + std::to_string(server.port());
        c.supportFolder = dir / "Morvane";
        // With the built-in database at version 5, a catalogue database version of "5" is no
        // update and "6" is one.
        c.builtInDatabase = dir.write("builtin.xml", "<circuits version=\"5\"/>");
        c.appVersion = "1.9";
        c.allowLoopbackHttpForTests = true;
        return c;
    }

    // Tests serve the same path again with new content and expect the newest registration to
    // answer.
    void serve(const std::string& path, int status, const std::string& body) {
        server.get(path, [status, body](const httplib::Request&, httplib::Response& r) {
            r.status = status;
            r.set_content(body, "application/octet-stream");
        });
    }
    void offer(const std::string& softwareVersion, const std::string& databaseVersion) {
        // Each catalogue's DownloadUrl names a folder and a file separated by a backslash; the
        // manager builds the download address from it.
        serve("/Updates/Gridlark for macOS/Catalogue.xml", 200,
              "<Catalogue LatestVersion=\"" + softwareVersion +
                  "\" DownloadUrl=\"Gridlark for macOS\\Gridlark 2.1.deb\"/>");
        serve("/Updates/Circuit Database/CircuitDatabaseCatalogue.xml", 200,
              "<Catalogue LatestVersion=\"" + databaseVersion +
                  "\" DownloadUrl=\"Circuit Database\\CircuitDataBase_v5.zip\"/>");
    }
    std::filesystem::path installedDatabase() const {
        return dir / "Morvane/Trackmap Database/Start Finish Database/StartFinishDataBase.xml";
    }

    TempDir dir;
    LoopbackServer server;
    Gate gate;
    platform::NotificationCenter center;
    Posts posts;
    MVVersionManager manager;
};

TEST_F(VersionManager, CataloguesGiveTheirVersionAndTheDownloadAddress) {
    offer("2.1", "6");
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    const auto software = manager.softwareCatalogueInfo();
    ASSERT_TRUE(software);
    EXPECT_EQ(software->version, "2.1");
    // The address is the host, "/Updates/", the percent-encoded folder and file: the backslash
    // becomes a slash and the blanks become %20.
    EXPECT_EQ(software->urlToDownload, host + "/Updates/Gridlark%20for%20macOS/Gridlark%202.1.deb");
    const auto database = manager.circuitDatabaseCatalogueInfo();
    ASSERT_TRUE(database);
    // The database file is always fetched as CircuitDataBase.zip, whatever file name the catalogue
    // gives.
    EXPECT_EQ(database->urlToDownload, host + "/Updates/Circuit%20Database/CircuitDataBase.zip");

    serve("/Updates/Circuit Database/CircuitDatabaseCatalogue.xml", 200,
          "<C LatestVersion=\"6\" DownloadUrl=\"Folder Name\\Sub\\file.zip\"/>");
    // Only the part before the first backslash is kept as the folder; "Sub" and "file.zip" are
    // dropped.
    EXPECT_EQ(manager.circuitDatabaseCatalogueInfo()->urlToDownload,
              host + "/Updates/Folder%20Name/CircuitDataBase.zip");
}

// A host that cannot be reached (here a closed loopback port) is told in one quiet line for the
// whole check, both catalogues asked; the check answers no update.
TEST_F(VersionManager, AnUnreachableHostIsToldOnceAsNoUpdateServer) {
    MVVersionManager::Config c = config();
    c.updateHost = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort());
    MVVersionManager unreachable(c, center);
    testing::internal::CaptureStderr();
    // With || the second check still runs because the first answers false, and a third follows;
    // three questions to an unreachable host must print exactly one line.
    EXPECT_FALSE(unreachable.isSoftwareUpdateAvailable() ||
                 unreachable.isCircuitDatabaseUpdateAvailable());
    EXPECT_FALSE(unreachable.isCircuitDatabaseUpdateAvailable());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "Update check: no update server is configured or reachable (no connection "
              "to the server: " +
                  c.updateHost + ").\n");
}

TEST_F(VersionManager, UnusableCataloguesGiveNoResultAndNoUpdate) {
    const std::string path = "/Updates/Circuit Database/CircuitDatabaseCatalogue.xml";
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* problem;  // what the sheet's row says
    };
    // Anything that cannot be parsed into a version and a backslash-separated DownloadUrl is "not
    // a catalogue"; an HTTP error status is reported by its number, even when the body would
    // parse.
    const std::vector<Case> cases = {
        {"not XML", 200, "LatestVersion=9", "not a catalogue"},
        {"no LatestVersion", 200, "<C DownloadUrl=\"a\\b.zip\"/>", "not a catalogue"},
        {"no DownloadUrl", 200, "<C LatestVersion=\"9\"/>", "not a catalogue"},
        {"no backslash", 200, "<C LatestVersion=\"9\" DownloadUrl=\"b.zip\"/>", "not a catalogue"},
        {"404", 404, "<C LatestVersion=\"9\" DownloadUrl=\"a\\b.zip\"/>", "status 404"},
        {"500", 500, "<C LatestVersion=\"9\" DownloadUrl=\"a\\b.zip\"/>", "status 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(path, c.status, c.body);
        const auto answer = manager.circuitDatabaseCatalogue();
        EXPECT_FALSE(answer.info);
        EXPECT_EQ(answer.problem, c.problem);
        EXPECT_FALSE(manager.isCircuitDatabaseUpdateAvailable());
    }
    offer("2.0", "6");
    // A valid catalogue leaves the problem empty, which shows the earlier problems were not kept
    // over.
    EXPECT_EQ(manager.circuitDatabaseCatalogue().problem, "");
    // A server that never answers: the time-out ends the question. Only this case waits it out;
    // every other question is answered well within the default one, however busy the machine.
    server.get(path, [this](const httplib::Request&, httplib::Response& r) {
        gate.wait();
        r.status = 200;
    });
    MVVersionManager::Config impatient = config();
    impatient.catalogueTimeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(MVVersionManager(impatient, center).isCircuitDatabaseUpdateAvailable());
    // Opening the gate lets the blocked handler return; gate is destroyed before server, so it has
    // to be opened here.
    gate.open();
}

TEST_F(VersionManager, VersionsDecideWhetherAnUpdateIsOffered) {
    // Versions compare part by part as numbers: 1.10 is after 1.9, although as text it would sort
    // before it.
    offer("1.10", "5");
    EXPECT_TRUE(manager.isSoftwareUpdateAvailable());          // 1.10 after 1.9
    EXPECT_FALSE(manager.isCircuitDatabaseUpdateAvailable());  // equal
    offer("1.9", "10");
    EXPECT_FALSE(manager.isSoftwareUpdateAvailable());
    EXPECT_TRUE(manager.isCircuitDatabaseUpdateAvailable());
}

// The version shown and compared is the version of the copy the circuit reader loads.
TEST_F(VersionManager, TheDatabaseVersionIsTheOneOfTheCopyInUse) {
    TempDir data;
    struct Restore {
        // XDG_DATA_HOME is pointed at a temporary folder so the downloaded database path lands
        // there, and is set back when the test ends.
        std::string previous = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ~Restore() { setenv("XDG_DATA_HOME", previous.c_str(), 1); }
    } restore;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    offer("1.9", "10");
    struct Case {
        const char* what;
        const char* builtIn;
        const char* downloaded;
        const char* inUse;
        bool downloadedInUse;
        bool updateOffered;  // the catalogue offers 10
    };
    // Columns: built-in version, downloaded version, the version expected in use, whether the
    // downloaded copy is the one in use, and whether the catalogue's 10 is an update. A download
    // of 10 beats a built-in 9 because the numbers compare, and an equal download does not shadow
    // the built-in copy.
    const Case cases[] = {
        {"built-in newer: a stale download shadows nothing", "1", "0", "1", false, true},
        {"download newer (numbers, not letters)", "9", "10", "10", true, false},
        {"equal", "5", "5", "5", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MVVersionManager::Config config = this->config();
        config.supportFolder.clear();  // the reader's folder
        config.builtInDatabase =
            dir.write(std::string("builtin") + c.builtIn + ".xml",
                      std::string("<circuits version=\"") + c.builtIn + "\"/>");
        MVVersionManager manager(config, center);
        // The downloaded copy is written before any question, so the manager and the reader see
        // the same two files.
        ASSERT_TRUE(platform::folders::writeFileAtomically(
            MVCircuitDatabase::downloadedDatabasePath(),
            std::string("<circuits version=\"") + c.downloaded + "\"/>"));
        EXPECT_EQ(manager.localCircuitDatabaseVersion(), c.inUse);
        const auto read = MVCircuitDatabase::databaseInUse(config.builtInDatabase);
        EXPECT_EQ(read.version, c.inUse);
        EXPECT_EQ(read.path, c.downloadedInUse ? MVCircuitDatabase::downloadedDatabasePath()
                                               : config.builtInDatabase);
        EXPECT_EQ(manager.isCircuitDatabaseUpdateAvailable(), c.updateOffered);
    }
}

TEST_F(VersionManager, InsecureAddressesAreRefusedBeforeAnyRequest) {
    offer("9.0", "99");
    for (bool loopbackSwitch : {false, true}) {
        MVVersionManager::Config c = config();
        c.allowLoopbackHttpForTests = loopbackSwitch;
        c.updateHost = loopbackSwitch ? "http://localhost:" + std::to_string(server.port())
                                      : "http://127.0.0.1:" + std::to_string(server.port());
        MVVersionManager insecure(c, center);
        EXPECT_FALSE(insecure.softwareCatalogueInfo());
        EXPECT_FALSE(insecure.downloadCircuitDatabaseUpdate());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// An https address that redirects to plain http is not followed: a catalogue, the package and
// the circuit-database archive each fail with a reason, and nothing is replaced.
TEST_F(VersionManager, RedirectsToPlainHttpFailWithAReason) {
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    auto redirect = [&](const std::string& path, const std::string& to) {
        server.get(
            path, [to](const httplib::Request&, httplib::Response& r) { r.set_redirect(to, 302); });
    };
    offer("2.1", "6");
    // Whatever lies behind the plain addresses is never asked for.
    std::atomic<int> plainRequests{0};
    // The pattern counts every request for the plain addresses; it must still be 0 at the end, so
    // no redirect was followed.
    server.get("/plain/.*", [&plainRequests](const httplib::Request&, httplib::Response& r) {
        ++plainRequests;
        r.set_content("<C LatestVersion=\"3.0\" DownloadUrl=\"a\\b.pkg\"/>", "text/xml");
    });

    redirect("/Updates/Gridlark for macOS/Gridlark 2.1.deb", host + "/plain/package");
    // The download starts and returns true; its failure arrives as a post with kind "software" and
    // a reason naming the redirect and https, and no package file is written.
    ASSERT_TRUE(manager.downloadSoftwareUpdate());
    auto failed = posts.next();
    ASSERT_EQ(failed.name, "downingErrorMessage");
    EXPECT_EQ(*failed.value<std::string>("kind"), "software");
    const std::string packageError = *failed.value<std::string>("error");
    EXPECT_NE(packageError.find("redirect"), std::string::npos) << packageError;
    EXPECT_NE(packageError.find("https"), std::string::npos) << packageError;
    EXPECT_FALSE(std::filesystem::exists(dir / "Morvane/Gridlark/Gridlark.deb"));

    // An installed database at version 5 must stay byte for byte when the archive download is
    // redirected, and no trackDB folder may appear.
    const auto installed =
        dir.write("Morvane/Trackmap Database/Start Finish Database/StartFinishDataBase.xml",
                  "<circuits version=\"5\"/>");
    redirect("/Updates/Circuit Database/CircuitDataBase.zip", host + "/plain/db.zip");
    ASSERT_TRUE(manager.downloadCircuitDatabaseUpdate());
    failed = posts.next();
    ASSERT_EQ(failed.name, "downingErrorMessage");
    EXPECT_EQ(*failed.value<std::string>("kind"), "circuitDatabase");
    // A redirected archive gives the very same reason text as the redirected package.
    EXPECT_EQ(*failed.value<std::string>("error"), packageError);
    EXPECT_EQ(testing_support::readAll(installed), "<circuits version=\"5\"/>");
    EXPECT_FALSE(std::filesystem::exists(dir / "Morvane/trackDB"));

    // A redirected catalogue gives no result and says why; a download asked for then fails with
    // that reason instead of finding "nothing to do".
    redirect("/Updates/Gridlark for macOS/Catalogue.xml", host + "/plain/Catalogue.xml");
    redirect("/Updates/Circuit Database/CircuitDatabaseCatalogue.xml", host + "/plain/db.xml");
    // A redirected catalogue gives no info, and its refusal names the catalogue and "not https";
    // both catalogues give the same text.
    const auto software = manager.softwareCatalogue();
    EXPECT_FALSE(software.info);
    EXPECT_NE(software.refusal.find("catalogue"), std::string::npos) << software.refusal;
    EXPECT_NE(software.refusal.find("not https"), std::string::npos) << software.refusal;
    EXPECT_FALSE(manager.softwareCatalogueInfo());
    EXPECT_FALSE(manager.isSoftwareUpdateAvailable());
    EXPECT_EQ(manager.circuitDatabaseCatalogue().refusal, software.refusal);
    for (const char* kind : {"software", "circuitDatabase"}) {
        SCOPED_TRACE(kind);
        // Asked to download with a refused catalogue, each download still starts and fails with
        // the catalogue's refusal rather than quietly doing nothing.
        ASSERT_TRUE(std::string(kind) == "software" ? manager.downloadSoftwareUpdate()
                                                    : manager.downloadCircuitDatabaseUpdate());
        failed = posts.next();
        EXPECT_EQ(failed.name, "downingErrorMessage");
        EXPECT_EQ(*failed.value<std::string>("kind"), kind);
        EXPECT_EQ(*failed.value<std::string>("error"), software.refusal);
    }
    // A catalogue that is merely missing still means "no update", without a reason.
    serve("/Updates/Gridlark for macOS/Catalogue.xml", 404, "");
    // A 404 catalogue gives an empty refusal, and the download then does not start at all: it
    // returns false and posts nothing.
    EXPECT_EQ(manager.softwareCatalogue().refusal, "");
    EXPECT_FALSE(manager.downloadSoftwareUpdate());
    EXPECT_EQ(plainRequests, 0);
}

TEST_F(VersionManager, ACustomCatalogueAddressIsTrimmed) {
    serve("/custom/Catalogue.xml", 200,
          "<C LatestVersion=\"3.0\" DownloadUrl=\"Gridlark for macOS\\Gridlark 3.0.pkg\"/>");
    // A CustomUpdateUrl.txt in the support folder replaces the catalogue address; its trailing
    // newline must be trimmed for the address to work.
    dir.write("Morvane/Gridlark/CustomUpdateUrl.txt",
              "http://127.0.0.1:" + std::to_string(server.port()) + "/custom/Catalogue.xml\n");
    const auto info = manager.softwareCatalogueInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "3.0");
    // A local file may name the catalogue too.
    const auto local =
        dir.write("local.xml", "<C LatestVersion=\"4.0\" DownloadUrl=\"a\\b.pkg\"/>");
    // Leading blanks are trimmed as well, and a file address may name a local catalogue.
    dir.write("Morvane/Gridlark/CustomUpdateUrl.txt", "  file://" + local.string() + "\n");
    EXPECT_EQ(manager.softwareCatalogueInfo()->version, "4.0");
}

TEST_F(VersionManager, PackagesRotateOnlyAfterAGoodDownload) {
    offer("2.1", "5");
    const std::string path = "/Updates/Gridlark for macOS/Gridlark 2.1.deb";
    serve(path, 200, debianPackage("package one"));
    const auto folder = dir / "Morvane/Gridlark";
    ASSERT_TRUE(manager.downloadSoftwareUpdate());
    auto done = posts.next();
    // A good download posts downloadedSW with the manager as sender and the package's path under
    // "url".
    ASSERT_EQ(done.name, "downloadedSW");
    EXPECT_EQ(done.object, &manager);
    ASSERT_TRUE(done.value<std::filesystem::path>("url"));
    EXPECT_EQ(*done.value<std::filesystem::path>("url"), folder / "Gridlark.deb");

    serve(path, 200, debianPackage("package two"));
    ASSERT_TRUE(manager.downloadSoftwareUpdate());
    EXPECT_EQ(posts.next().name, "downloadedSW");
    EXPECT_EQ(testing_support::readAll(folder / "Gridlark.deb"), debianPackage("package two"));
    // The second good download moves the first package to _Gridlark.deb and puts the new one under
    // Gridlark.deb.
    EXPECT_EQ(testing_support::readAll(folder / "_Gridlark.deb"), debianPackage("package one"));

    serve(path, 404, "<html>not here</html>");
    ASSERT_TRUE(manager.downloadSoftwareUpdate());
    const auto failed = posts.next();
    ASSERT_EQ(failed.name, "downingErrorMessage");
    EXPECT_NE(failed.value<std::string>("error")->find("404"), std::string::npos);
    EXPECT_EQ(*failed.value<std::string>("kind"), "software");
    // A failed download (404) rotates nothing: both packages stay as they were.
    EXPECT_EQ(testing_support::readAll(folder / "Gridlark.deb"), debianPackage("package two"));
    EXPECT_EQ(testing_support::readAll(folder / "_Gridlark.deb"), debianPackage("package one"));

    offer("1.9", "5");  // nothing newer: nothing starts
    // A catalogue version equal to the app's 1.9 starts no download, so the call returns false.
    EXPECT_FALSE(manager.downloadSoftwareUpdate());
}

// A package is offered only when it is what the catalogue names: a file of a type this system
// installs, whose SHA-256 is the catalogue's when it gives one. Anything else is refused with a
// reason, and the package offered before stays as it was.
TEST_F(VersionManager, APackageIsOfferedOnlyWhenItIsWhatTheCatalogueNames) {
    const auto folder = dir / "Morvane/Gridlark";
    const std::string good = debianPackage("version 2.1");
    const std::string goodSum = platform::crypto::sha256Hex(good);
    std::string upper = goodSum;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct Case {
        const char* what;
        std::string file;      // the "DownloadUrl" file
        std::string checksum;  // the catalogue's "SHA256"; "" for none
        std::string served;
        const char* refusal;  // a word of the reason; null: offered
        bool fetched;         // whether the package is asked for at all
    };
    // A package type (.pkg, .exe or none) and a checksum that cannot be a SHA-256 ("12ab") are
    // refused before the package is fetched; a wrong checksum and a web page that is no Debian
    // archive are refused only after fetching. The extension and the hex checksum compare without
    // regard to letter case.
    const std::vector<Case> cases = {
        {"checksum differs", "Gridlark 2.1.deb", platform::crypto::sha256Hex("other"), good,
         "checksum", true},
        {"a macOS package", "Gridlark 2.1.pkg", goodSum, good, "\".pkg\"", false},
        {"a Windows program", "Gridlark 2.1.exe", "", good, "\".exe\"", false},
        {"no type", "Gridlark", "", good, "without type", false},
        {"a web page named .deb", "Gridlark 2.1.deb", "", "<html>moved</html>",
         "not a Debian package", true},
        {"a checksum that is no SHA-256", "Gridlark 2.1.deb", "12ab", good, "not a SHA-256", false},
        {"good, checksum in capitals", "Gridlark 2.1.DEB", upper, good, nullptr, true},
        {"good, no checksum given", "Gridlark 2.1.deb", "", good, nullptr, true},
    };
    dir.write("Morvane/Gridlark/Gridlark.deb", debianPackage("offered before"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/Updates/Gridlark/" + c.file;
        // Several cases share the path "Gridlark 2.1.deb" and the handler stays registered after
        // its iteration, so each handler owns its counter through a shared pointer instead of
        // pointing at a loop variable.
        const auto fetches = std::make_shared<std::atomic<int>>(0);
        server.get(path,
                   [served = c.served, fetches](const httplib::Request&, httplib::Response& r) {
                       ++*fetches;
                       r.set_content(served, "application/octet-stream");
                   });
        serve("/Updates/Gridlark for macOS/Catalogue.xml", 200,
              "<Catalogue LatestVersion=\"2.1\" DownloadUrl=\"Gridlark\\" + c.file + "\"" +
                  (c.checksum.empty() ? "" : " SHA256=\"" + c.checksum + "\"") + "/>");
        ASSERT_TRUE(manager.downloadSoftwareUpdate());
        const auto posted = posts.next();
        EXPECT_EQ(*fetches, c.fetched ? 1 : 0);
        if (!c.refusal) {
            ASSERT_EQ(posted.name, "downloadedSW");
            EXPECT_EQ(*posted.value<std::filesystem::path>("url"), folder / "Gridlark.deb");
            EXPECT_EQ(testing_support::readAll(folder / "Gridlark.deb"), good);
            // The earlier package is put back so the next case can check it is left alone.
            dir.write("Morvane/Gridlark/Gridlark.deb", debianPackage("offered before"));
            continue;
        }
        ASSERT_EQ(posted.name, "downingErrorMessage");
        EXPECT_EQ(*posted.value<std::string>("kind"), "software");
        const std::string error = *posted.value<std::string>("error");
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_EQ(testing_support::readAll(folder / "Gridlark.deb"),
                  debianPackage("offered before"));
        // After a refusal the folder holds only the package and its rotated copy: no partial
        // download is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Gridlark.deb" || name == "_Gridlark.deb") << name;
        }
    }
}

TEST_F(VersionManager, AGoodDatabaseArchiveIsInstalledWhereTheReaderLooks) {
    TempDir data;
    struct Restore {
        std::string previous = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ~Restore() { setenv("XDG_DATA_HOME", previous.c_str(), 1); }
    } restore;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    MVVersionManager::Config c = config();
    c.supportFolder.clear();
    // With supportFolder cleared the manager installs where the circuit reader looks, which the
    // XDG_DATA_HOME override keeps inside the test's folder.
    MVVersionManager defaultFolders(c, center);
    offer("1.9", "6");
    // The archive holds a folder entry, the start/finish database at version 6 and a trackmap
    // image; after install the reader picks the downloaded copy, version 6 is in use, and the
    // catalogue's 6 is no longer an update.
    ASSERT_TRUE(testing_support::writeZip(
        dir / "db.zip",
        {{"Start Finish DataBase/", ""},
         {"Start Finish DataBase/StartFinishDataBase.xml", "<circuits version=\"6\"/>"},
         {"DataBaseTrackmapFiles/Hilltop.PNG", "png"}}));
    serve("/Updates/Circuit Database/CircuitDataBase.zip", 200,
          testing_support::readAll(dir / "db.zip"));
    ASSERT_TRUE(defaultFolders.downloadCircuitDatabaseUpdate());
    EXPECT_EQ(posts.next().name, "downloadedTrackDB");
    EXPECT_EQ(MVCircuitDatabase::databasePathToRead(dir / "builtin.xml"),
              MVCircuitDatabase::downloadedDatabasePath());
    EXPECT_EQ(defaultFolders.localCircuitDatabaseVersion(), "6");
    EXPECT_FALSE(defaultFolders.isCircuitDatabaseUpdateAvailable());
}

TEST_F(VersionManager, ABadArchiveOrDownloadKeepsTheInstalledDatabase) {
    const auto installed =
        dir.write("Morvane/Trackmap Database/Start Finish Database/StartFinishDataBase.xml",
                  "<circuits version=\"5\"/>");
    dir.write("Morvane/Trackmap Database/CIR Files/Old.CIR", "outline");
    offer("1.9", "6");
    const std::string good = "Start Finish DataBase/StartFinishDataBase.xml";
    struct Case {
        const char* what;
        std::vector<testing_support::ZipEntry> entries;
        int status;
    };
    // Entries escaping the install folder (absolute, parent, a symbolic link to /etc), a missing
    // or versionless database and a 404 must each fail, leave the installed database and the old
    // CIR file as they were, and leave no ".incoming" folder.
    const std::vector<Case> cases = {
        {"absolute entry", {{good, "<c version=\"6\"/>"}, {"/tmp/x", "x"}}, 200},
        {"parent entry", {{good, "<c version=\"6\"/>"}, {"../x", "x"}}, 200},
        {"symbolic link", {{good, "<c version=\"6\"/>"}, {"CIR Files", "/etc", true}}, 200},
        {"no start/finish database", {{"CIR Files/A.CIR", "a"}}, 200},
        {"a database without version", {{good, "<c/>"}}, 200},
        {"404", {{good, "<c version=\"6\"/>"}}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing_support::writeZip(dir / "db.zip", c.entries));
        serve("/Updates/Circuit Database/CircuitDataBase.zip", c.status,
              testing_support::readAll(dir / "db.zip"));
        ASSERT_TRUE(manager.downloadCircuitDatabaseUpdate());
        const auto failed = posts.next();
        EXPECT_EQ(failed.name, "downingErrorMessage");
        EXPECT_EQ(*failed.value<std::string>("kind"), "circuitDatabase");
        EXPECT_EQ(testing_support::readAll(installed), "<circuits version=\"5\"/>");
        EXPECT_EQ(testing_support::readAll(dir / "Morvane/Trackmap Database/CIR Files/Old.CIR"),
                  "outline");
        EXPECT_FALSE(std::filesystem::exists(dir / "Morvane/Trackmap Database.incoming"));
    }
    // A broken archive names the Part's text.
    std::string truncated = testing_support::readAll(dir / "db.zip");
    serve("/Updates/Circuit Database/CircuitDataBase.zip", 200,
          truncated.substr(0, truncated.size() / 2));
    ASSERT_TRUE(manager.downloadCircuitDatabaseUpdate());
    const auto failed = posts.next();
    EXPECT_EQ(failed.value<std::string>("error")->rfind(
                  "Extraction of track ZIP archive failed with error:", 0),
              0u);
    EXPECT_EQ(testing_support::readAll(installed), "<circuits version=\"5\"/>");
}

// An answer that goes on and on, in chunks, until the client stops reading.
void serveEndless(LoopbackServer& server, const std::string& path, const std::string& start) {
    server.get(path, [start](const httplib::Request&, httplib::Response& r) {
        // The first block carries `start` before 64 KiB of blanks, every later block is blanks
        // only; returning the write result ends the answer once the client stops reading.
        r.set_chunked_content_provider(
            "application/octet-stream", [start](std::size_t offset, httplib::DataSink& sink) {
                const std::string block =
                    offset == 0 ? start + std::string(65536, ' ') : std::string(65536, ' ');
                return sink.write(block.data(), block.size());
            });
    });
}

TEST_F(VersionManager, ACatalogueAnswerIsReadUpTo64KiB) {
    const std::string path = "/Updates/Circuit Database/CircuitDatabaseCatalogue.xml";
    const std::string head = "<C LatestVersion=\"9\" DownloadUrl=\"a\\b.zip\"";
    struct Case {
        const char* what;
        std::size_t padding;  // blanks inside the root element; 0: an endless answer
        const char* problem;
    };
    // A 60 KiB catalogue is read whole; at 70 KiB, or with no end, reading stops at 64 KiB before
    // the closing "/>", so what was read is not a catalogue.
    for (const Case& c : {Case{"a catalogue of 60 KiB", 60 * 1024, ""},
                          Case{"one of 70 KiB", 70 * 1024, "not a catalogue"},
                          Case{"an endless answer", 0, "not a catalogue"}}) {
        SCOPED_TRACE(c.what);
        if (c.padding == 0) {
            serveEndless(server, path, head);
        } else {
            serve(path, 200, head + std::string(c.padding, ' ') + "/>");
        }
        const auto answer = manager.circuitDatabaseCatalogue();
        EXPECT_EQ(answer.problem, c.problem);
        EXPECT_EQ(answer.info.has_value(), std::string(c.problem).empty());
    }
}

TEST_F(VersionManager, AnEndlessArchiveStopsAtItsCapAndSaysItIsTooLarge) {
    // The support folder is a disk of 4 MiB; the archive never ends.
    testing_support::TmpfsDisk disk(dir / "Morvane", 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    MVVersionManager::Config c = config();
    // The archive cap of 1 MiB is below the 4 MiB disk, so the download must stop at the cap, not
    // at a full disk, and the message speaks of 1 MB.
    c.archiveLimit = 1 << 20;
    MVVersionManager capped(c, center);
    serveEndless(server, "/Updates/Circuit Database/CircuitDataBase.zip", "PK");
    // On this thread, which alone sees the small disk.
    capped.downloadAndInstallDatabase(
        server.url("/Updates/Circuit%20Database/CircuitDataBase.zip"));
    const auto failed = posts.next();
    EXPECT_EQ(failed.name, "downingErrorMessage");
    EXPECT_EQ(*failed.value<std::string>("error"),
              "The circuit database archive is too large: the download was stopped at 1 MB.");
    // Nothing of it is left on the disk.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.folder())) {
        // Any entry still on the small disk after the failure is reported as a failure.
        ADD_FAILURE() << entry.path();
    }
}

}  // namespace
