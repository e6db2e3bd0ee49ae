/*
 * Checks the update host for a newer program package or circuit database and downloads them. Each
 * query reads an XML catalogue through readCatalogue, which vets the address, fetches it
 * (blocking, with https-only redirects and a size cap) and parses it. softwareCatalogue and
 * circuitDatabaseCatalogue then build the download address on the update host. The download calls
 * run their checks on the caller's thread, hand the transfer to the global queue, and report
 * through the notification center. Only config_ and the atomic toldUnreachable_ are shared between
 * calls.
 */
#include "transfer/core/MVVersionManager.h"

#include "transfer/core/MVUpdateText.h"

#include "session/MVCircuitDatabase.h"

#include "platform/Crypto.h"
#include "platform/DiagnosticLines.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/URLLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr char kSoftwareCataloguePath[] = "/Updates/Gridlark for macOS/Catalogue.xml";
constexpr char kDatabaseCataloguePath[] = "/Updates/Circuit Database/CircuitDatabaseCatalogue.xml";

void say(const std::string& line) {
    platform::writeDiagnosticLine(platform::DiagnosticArea::Updates, line);
}

// The one line a user without an update server reads on the standard error stream.
void tell(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string slashes(std::string text) {
    // Catalogues separate path components with backslashes. They become forward slashes before the
    // path is percent-encoded, which would otherwise turn each one into "%5C".
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The extension of the last component of a catalogue's "DownloadUrl" (".pkg", ".deb", ...),
// in lower case.
std::string packageExtension(const std::string& downloadUrl) {
    // Lower-casing lets "Gridlark 2.1.DEB" match ".deb". A last component without a dot gives "".
    return MVUpdateText::lower(fs::path(slashes(downloadUrl)).filename().extension().string());
}

// The first bytes of a file, at most `count`.
std::string fileStart(const fs::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // A file that is shorter, missing or unreadable yields fewer bytes, possibly none. The result
    // then never equals a longer expected start.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// The reason for the user when the loader refused to follow a redirect, else "". The loader
// follows redirects of update requests only to https and at most 10 times.
std::string redirectRefusal(const platform::URLError& error, const std::string& what) {
    // An empty result means no redirect was refused, which is how callers tell a refusal from
    // other errors.
    switch (error.redirectRefused) {
        case platform::URLRedirectRefusal::Protocol:
            return "The update server redirected the " + what +
                   " to an address that is not https; the redirect was not followed.";
        case platform::URLRedirectRefusal::TooMany:
            return "The update server redirected the " + what +
                   " too many times; the redirects were not followed.";
        case platform::URLRedirectRefusal::None:
            break;
    }
    return {};
}

}  // namespace

MVVersionManager::MVVersionManager(Config config, platform::NotificationCenter& center)
    : config_(std::move(config)), center_(center) {}

MVVersionManager& MVVersionManager::sharedVersionManager() {
    // Made once on first call and never deleted, so worker tasks that captured it can still use it
    // during static destruction.
    static auto* manager = new MVVersionManager();
    return *manager;
}

std::optional<fs::path> MVVersionManager::supportFolderURL() const {
    // An empty configured folder falls back to the parent of the circuit-database reader's folder,
    // worked out again on each call.
    const fs::path folder = config_.supportFolder.empty()
                                ? MVCircuitDatabase::trackmapDatabaseFolder().parent_path()
                                : config_.supportFolder;
    if (folder.empty()) return std::nullopt;
    // A folder that cannot be created is only logged. The path is still returned, so later file
    // operations report their own errors.
    if (const int error = platform::folders::makeMissingFolders(folder); error != 0) {
        say("Cannot create " + folder.string() + ": " + std::strerror(error));
    }
    return folder;
}

fs::path MVVersionManager::productFolder() const {
    return supportFolderURL().value_or(fs::path()) / "Gridlark";
}

fs::path MVVersionManager::databaseFolder() const {
    return supportFolderURL().value_or(fs::path()) / MVCircuitDatabase::kTrackmapDatabaseFolderName;
}

std::string MVVersionManager::appVersionString() {
    // GRIDLARK_VERSION is the version built into the program.
    return config_.appVersion.empty() ? std::string(GRIDLARK_VERSION) : config_.appVersion;
}

std::optional<MVUpdateText::Catalogue> MVVersionManager::readCatalogue(const std::string& address,
                                                                       bool allowFile,
                                                                       std::string* refusal,
                                                                       std::string* problem) const {
    std::string ignored;
    // `why` binds to the caller's string or to a local one, so every path below can set it without
    // a null check.
    std::string& why = problem ? *problem : ignored;
    // Encoding comes before the permission test, so the test sees the address actually requested.
    // For example, a space in a custom address becomes "%20".
    const std::string url = MVUpdateText::percentEncode(address);
    if (!MVUpdateText::isPermittedURL(url, allowFile, config_.allowLoopbackHttpForTests)) {
        say("Refused to read a catalogue over an insecure address: " + url);
        why = "not an https address";
        return std::nullopt;
    }
    platform::URLRequest request;
    request.url = url;
    request.timeout = config_.catalogueTimeout;
    // The connection wait is capped by the catalogue timeout, so a short catalogueTimeout also
    // shortens connecting.
    request.connectTimeout = std::min(config_.catalogueTimeout, request.connectTimeout);
    request.redirectsHttpsOnly = true;
    request.maxBodyBytes = kCatalogueLimit;
    const platform::URLResult result = platform::URLLoader::shared().send(request);
    // An answer longer than kCatalogueLimit is stopped and flagged tooLarge. That case is handled
    // before any other error, and its problem reads "not a catalogue".
    if (result.error && result.error->tooLarge) {
        say("The answer for the catalogue " + url + " is longer than any catalogue: not read on");
        why = "not a catalogue";
        return std::nullopt;
    }
    if (result.error) {
        const std::string refused = redirectRefusal(*result.error, "catalogue");
        const platform::URLError& error = *result.error;
        // Host not found, timeout or no network count as unreachable, unless a redirect was
        // refused. Only unreachable hosts are told on standard error. exchange(true) lets just the
        // first caller that flips the flag print it, once per manager.
        const bool unreachable =
            refused.empty() && (error.hostNotFound || error.timedOut ||
                                error.kind == platform::URLErrorKind::NoNetwork);
        if (!unreachable) {
            say(refused.empty() ? "Cannot read the catalogue " + url + ": " + error.message
                                : refused);
        } else if (!toldUnreachable_.exchange(true)) {
            tell("Update check: no update server is configured or reachable (" +
                 MVUpdateText::failureInWords(error) + ": " + config_.updateHost + ").");
        }
        // `refusal` is written on every error, so it is empty unless a redirect was refused. Only
        // a non-empty refusal makes the download calls post an error.
        if (refusal) *refusal = refused;
        why = MVUpdateText::failureInWords(*result.error);
        return std::nullopt;
    }
    if (result.response.status != 200) {
        // A non-200 answer, such as 404, leaves problem as "status 404" and refusal untouched.
        why = "status " + std::to_string(result.response.status);
        return std::nullopt;
    }
    auto catalogue = MVUpdateText::parseCatalogue(result.response.body);
    if (!catalogue) why = "not a catalogue";
    return catalogue;
}

std::optional<MVVersionManaging::CatalogueInfo> MVVersionManager::softwareCatalogueInfo() {
    return softwareCatalogue().info;
}

std::optional<MVVersionManaging::CatalogueInfo> MVVersionManager::circuitDatabaseCatalogueInfo() {
    return circuitDatabaseCatalogue().info;
}

MVVersionManaging::CatalogueAnswer MVVersionManager::softwareCatalogue() {
    CatalogueAnswer answer;
    // Without a support folder there is no product folder in which to look for
    // CustomUpdateUrl.txt, so nothing is fetched.
    if (!supportFolderURL()) {
        answer.problem = "no folder for the program's data";
        return answer;
    }
    std::string address = config_.updateHost + kSoftwareCataloguePath;
    bool custom = false;
    const fs::path customFile = productFolder() / "CustomUpdateUrl.txt";
    std::error_code error;
    // The custom address replaces the built-in one only when the file reads and is not blank after
    // trimming. Only this custom address may be a file: address.
    if (fs::exists(customFile, error)) {
        say("+++You are using test url");
        const auto text = platform::folders::readFile(customFile);
        const std::string trimmed = text ? MVUpdateText::trimmed(*text) : std::string();
        if (trimmed.empty()) {
            say("Cannot use " + customFile.string() + ": unreadable or empty");
        } else {
            address = trimmed;
            custom = true;
        }
    }
    const auto catalogue = readCatalogue(address, custom, &answer.refusal, &answer.problem);
    if (!catalogue) return answer;
    // The package address is always built on the update host, even when the catalogue came from a
    // custom address. For example, "Gridlark\Gridlark 2.1.deb" becomes host +
    // "/Updates/Gridlark/Gridlark%202.1.deb".
    answer.info = CatalogueInfo{catalogue->latestVersion,
                                config_.updateHost + "/Updates/" +
                                    MVUpdateText::percentEncode(slashes(catalogue->downloadUrl)),
                                catalogue->checksum};
    return answer;
}

MVVersionManaging::CatalogueAnswer MVVersionManager::circuitDatabaseCatalogue() {
    CatalogueAnswer answer;
    const auto catalogue = readCatalogue(config_.updateHost + kDatabaseCataloguePath, false,
                                         &answer.refusal, &answer.problem);
    if (!catalogue) return answer;
    const std::string& downloadUrl = catalogue->downloadUrl;
    // Only the folder before the first backslash is used. "DB 12\Catalogue.xml" gives "DB
    // 12/CircuitDataBase.zip", requested as host + "/Updates/DB%2012/CircuitDataBase.zip".
    const std::size_t separator = downloadUrl.find('\\');
    if (separator == std::string::npos) {  // no folder to take
        answer.problem = "not a catalogue";
        return answer;
    }
    const std::string zipPath = downloadUrl.substr(0, separator) + "/CircuitDataBase.zip";
    // The archive is not the file the catalogue names, so its checksum is not taken.
    answer.info = CatalogueInfo{
        catalogue->latestVersion,
        config_.updateHost + "/Updates/" + MVUpdateText::percentEncode(slashes(zipPath)),
        {}};
    return answer;
}

std::string MVVersionManager::localCircuitDatabaseVersion() {
    // The same rule as the reader's, so the version shown and compared is the one in use.
    const fs::path builtIn = config_.builtInDatabase.empty()
                                 ? MVCircuitDatabase::shippedDatabasePath()
                                 : config_.builtInDatabase;
    const auto support = supportFolderURL();
    // Without a support folder the downloaded copy is passed to databaseInUse as an empty path.
    const fs::path copy = support ? databaseFolder() /
                                        MVCircuitDatabase::kStartFinishDatabaseFolderName /
                                        MVCircuitDatabase::kDatabaseFileName
                                  : fs::path();
    const auto inUse = MVCircuitDatabase::databaseInUse(builtIn, copy);
    say(inUse.downloaded ? "+++Track DB will use application support version"
                         : "+++Track DB will use Built in version");
    return inUse.version;
}

bool MVVersionManaging::offersNewer(const std::optional<CatalogueInfo>& info,
                                    const std::string& local) {
    // A missing catalogue, or a catalogue version that compares equal or older, gives false.
    return info && MVCircuitDatabase::compareVersions(info->version, local) > 0;
}

bool MVVersionManager::isSoftwareUpdateAvailable() {
    const auto info = softwareCatalogueInfo();
    // The early return skips the log line when no catalogue was read. offersNewer alone would give
    // the same answer.
    if (!info) return false;
    const std::string local = appVersionString();
    say("local SW version " + local + " vs Online SW version " + info->version);
    return offersNewer(info, local);
}

bool MVVersionManager::isCircuitDatabaseUpdateAvailable() {
    const auto info = circuitDatabaseCatalogueInfo();
    if (!info) return false;
    const std::string local = localCircuitDatabaseVersion();
    say("local track DB version " + local + " vs Online track DB version " + info->version);
    return offersNewer(info, local);
}

bool MVVersionManager::downloadSoftwareUpdate() {
    if (!supportFolderURL()) return false;
    const auto answer = softwareCatalogue();
    // A refused redirect is the one catalogue failure that is reported to the user and returns
    // true. Any other catalogue failure leaves info empty and returns false below without posting
    // anything.
    if (!answer.refusal.empty()) {
        postError(kKindSoftware, answer.refusal);
        return true;
    }
    const auto& info = answer.info;
    // Equal versions do not start a download; only a strictly newer catalogue version does.
    if (!info || MVCircuitDatabase::compareVersions(info->version, appVersionString()) <= 0) {
        say("_No need to download SW");
        return false;
    }
    // The type comes from the address's last component ("Gridlark%202.1.pkg" -> ".pkg").
    const std::string extension = packageExtension(info->urlToDownload);
    // Type and checksum are checked before any download, so these refusals are posted from the
    // caller's thread.
    if (extension != MVUpdateText::kPackageExtension) {
        postError(kKindSoftware, "The update is " +
                                     (extension.empty() ? std::string("a file without type")
                                                        : "a \"" + extension + "\" file") +
                                     ", which this system does not install; it was not "
                                     "downloaded.");
        return true;
    }
    std::string checksum;
    if (!info->checksum.empty()) {
        // The catalogue's text is normalised to 64 lower-case digits for packageRefusal's
        // comparison. An empty catalogue checksum skips that comparison altogether.
        const auto digits = MVUpdateText::sha256Checksum(info->checksum);
        if (!digits) {
            postError(kKindSoftware,
                      "The update catalogue gives a checksum that is not a SHA-256; the "
                      "package was not downloaded.");
            return true;
        }
        checksum = *digits;
    }
    const std::string url = info->urlToDownload;
    // The task captures `this`, so the manager must outlive the download. The shared instance is
    // never deleted.
    platform::globalQueue().async([this, url, checksum] { downloadPackage(url, checksum); });
    return true;
}

bool MVVersionManager::downloadCircuitDatabaseUpdate() {
    if (!supportFolderURL()) return false;
    const auto answer = circuitDatabaseCatalogue();
    if (!answer.refusal.empty()) {
        postError(kKindCircuitDatabase, answer.refusal);
        return true;
    }
    const auto& info = answer.info;
    // Unlike the software path, there is no type or checksum step here; installCircuitDatabase
    // checks the archive while installing it.
    if (!info ||
        MVCircuitDatabase::compareVersions(info->version, localCircuitDatabaseVersion()) <= 0) {
        say("_No need to download track DB");
        return false;
    }
    const std::string url = info->urlToDownload;
    platform::globalQueue().async([this, url] { downloadAndInstallDatabase(url); });
    return true;
}

std::string MVVersionManager::fetchToFile(const std::string& url, const fs::path& file,
                                          std::uint64_t limit, const std::string& what) const {
    // This permission test never allows file: addresses, since download addresses are always built
    // on the update host.
    if (!MVUpdateText::isPermittedURL(url, false, config_.allowLoopbackHttpForTests)) {
        return "Refused to download over an insecure address: " + url;
    }
    platform::URLRequest request;
    request.url = url;
    // downloadLimit bounds the whole transfer, while stallTimeout ends it after a pause with no
    // bytes.
    request.timeout = config_.downloadLimit;
    request.stallTimeout = config_.downloadStall;
    request.redirectsHttpsOnly = true;
    request.maxBodyBytes = limit;
    const platform::URLResult result = platform::URLLoader::shared().download(request, file);
    if (result.error && result.error->tooLarge) {
        // Caps of at least 1 MiB are shown in whole megabytes by shifting right 20 bits:
        // packageLimit 2 << 30 prints "2048 MB" and archiveLimit prints "256 MB". Smaller caps are
        // shown in kilobytes.
        return "The " + what + " is too large: the download was stopped at " +
               (limit >= (1u << 20) ? std::to_string(limit >> 20) + " MB."
                                    : std::to_string(limit >> 10) + " KB.");
    }
    if (result.error) {
        const std::string refused = redirectRefusal(*result.error, "download");
        return refused.empty() ? result.error->message : refused;
    }
    say("Success: " + std::to_string(result.response.status));
    if (result.response.status != 200) {
        std::error_code error;
        // A non-200 body may already have been written to `file`, so it is removed before the
        // error is returned.
        fs::remove(file, error);
        return "The server answered with status " + std::to_string(result.response.status) + ".";
    }
    return {};
}

void MVVersionManager::postError(const std::string& kind, const std::string& error) {
    say(error);
    // Observers get the text under "error" and "software" or "circuitDatabase" under "kind". The
    // notification's object is this manager.
    center_.post(kDownloadError, this, {{"error", error}, {"kind", std::string(kind)}});
}

std::string MVVersionManager::packageRefusal(const fs::path& package, const std::string& checksum) {
    // The checksum is compared before the file's start. A mismatching download is therefore
    // reported as the wrong package even when it is a Debian package.
    if (!checksum.empty()) {
        const auto digest = platform::crypto::sha256HexOfFile(package);
        if (!digest) return "The downloaded package cannot be read; it was removed.";
        if (*digest != checksum) {
            return "The downloaded package is not the one the update catalogue names (its "
                   "checksum differs); it was removed.";
        }
    }
    const std::string_view start = MVUpdateText::kPackageStart;
    // A file shorter than the mark reads fewer bytes, so it fails this comparison too.
    if (fileStart(package, start.size()) != start) {
        return "The downloaded file is not a Debian package, which is what this system "
               "installs; it was removed.";
    }
    return {};
}

void MVVersionManager::downloadPackage(const std::string& url, const std::string& checksum) {
    const fs::path folder = productFolder();
    if (const int error = platform::folders::makeMissingFolders(folder); error != 0) {
        say("Cannot create " + folder.string() + ": " + std::strerror(error));
    }
    const std::string extension(MVUpdateText::kPackageExtension);
    const fs::path package = folder / ("Gridlark" + extension);
    const fs::path previous = folder / ("_Gridlark" + extension);
    // The download goes to a hidden ".download" file beside the package. A failed or refused
    // transfer therefore never touches Gridlark.deb or _Gridlark.deb.
    const fs::path incoming = folder / (".Gridlark" + extension + ".download");
    if (auto failed = fetchToFile(url, incoming, config_.packageLimit, "program package");
        !failed.empty()) {
        postError(kKindSoftware, failed);
        return;
    }
    std::error_code error;
    if (auto refused = packageRefusal(incoming, checksum); !refused.empty()) {
        fs::remove(incoming, error);
        postError(kKindSoftware, refused);
        return;
    }
    // Rotation drops the older backup, moves the current package to "_Gridlark.deb", then moves
    // the new file in. Each call overwrites the shared error_code, so each check sees only the
    // step just before it.
    fs::remove(previous, error);
    if (fs::exists(package, error)) fs::rename(package, previous, error);
    if (error) say("Cannot keep the previous package: " + error.message());
    fs::rename(incoming, package, error);
    if (error) {
        fs::remove(incoming, error);
        postError(kKindSoftware,
                  "error writing file " + package.string() + " : " + error.message());
        return;
    }
    say("Downloaded software");
    // The "url" value is the package's std::filesystem::path, not a web address.
    center_.post(kDownloadedSW, this, {{"url", package}, {"kind", std::string(kKindSoftware)}});
}

void MVVersionManager::downloadAndInstallDatabase(const std::string& url) {
    const auto support = supportFolderURL();
    if (!support) return;
    // The archive has a fixed name in the support folder. Any leftover from an earlier run is
    // removed before the new download.
    const fs::path archive = *support / "trackDB";
    std::error_code error;
    fs::remove(archive, error);
    if (auto failed = fetchToFile(url, archive, config_.archiveLimit, "circuit database archive");
        !failed.empty()) {
        postError(kKindCircuitDatabase, failed);
        return;
    }
    // installCircuitDatabase returns "" on success, or else the reason, and keeps the installed
    // database on failure.
    if (auto failed = installCircuitDatabase(archive); !failed.empty()) {
        say("Extraction of ZIP archive failed with error:" + failed);
        postError(kKindCircuitDatabase,
                  "Extraction of track ZIP archive failed with error:" + failed);
        return;
    }
    say("Downloaded track DB");
    // Unlike the other two notifications, this one has no object and no user info.
    center_.post(kDownloadedTrackDB);
}
