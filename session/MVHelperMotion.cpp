/*
 * Turns one sample step of heading and speed into lateral and longitudinal accelerations in g,
 * formats durations as text, provides a scratch folder under the user's cache folder, and searches
 * the circuit database for files by name. Both text formatters go through truncated before any
 * double-to-integer conversion. clearTempararyFolderURL calls tempararyFolderURL first, so
 * emptying the folder may also create it. Both database lookups pass a name predicate through
 * findInTrackmapDatabase, which resolves the folder, to the recursive firstMatch.
 */
#include "session/MVHelperMotion.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <system_error>
#include <vector>

namespace MVHelper {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kStandardGravity = 9.80665;
constexpr double kKilometresPerHourPerMetrePerSecond = 3.6;
// Plausibility caps: a step whose result exceeds them gives 0. The lateral cap is in g; the
// longitudinal cap is in m/s² and is tested before dividing by g.
constexpr double kLateralCapG = 30.0;
constexpr double kLongitudinalCapMetresPerSecondSquared = 30.0;

// Whole part of x toward zero, or nullopt when x is not finite or beyond a 64-bit integer.
std::optional<std::int64_t> truncated(double x) {
    // 2^63 is exactly representable; every double below it in magnitude fits.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(x) || x >= kLimit || x <= -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

// Writes "path: message" to standard error.
void printError(const std::error_code& ec, const fs::path& path) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), ec.message().c_str());
}

std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // Only ASCII A to Z change; taking unsigned char keeps bytes above 127 non-negative and
        // leaves them unchanged.
        return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    });
    return text;
}

// Visits folder and its subfolders depth first, the entries of each folder in name order, and
// returns the first entry that matches. Symbolic links to folders are not followed; folders that
// cannot be read are skipped.
std::optional<fs::path> firstMatch(const fs::path& folder,
                                   const std::function<bool(const fs::path&)>& matches,
                                   std::error_code& listError) {
    std::vector<fs::directory_entry> entries;
    // With skip_permission_denied, a folder without read permission lists as empty instead of
    // failing; any other error ends the listing and is left in listError.
    for (fs::directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, listError),
         end;
         !listError && it != end; it.increment(listError)) {
        entries.push_back(*it);
    }
    // A folder that cannot be listed contributes nothing; for the top folder the error stays in
    // listError for the caller.
    if (listError) return std::nullopt;
    // Sorting by file name makes the visit order independent of the order the file system returns
    // entries in.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const auto& entry : entries) {
        // The predicate sees folders as well, so a matching folder is returned before its contents
        // are searched.
        if (matches(entry.path())) return entry.path();
        std::error_code ec;
        // is_directory follows links, so the is_symlink test keeps links to folders out; an entry
        // whose type cannot be read reports false and is not entered.
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            // A subfolder's own listing error is dropped so the search goes on with the next
            // entry.
            std::error_code subError;
            if (auto found = firstMatch(entry.path(), matches, subError)) return found;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> findInTrackmapDatabase(
    const char* subpath, const std::function<bool(const fs::path&)>& matches) {
    const fs::path appSupport = platform::folders::dataHome();
    if (appSupport.empty()) return std::nullopt;
    // subpath starts with '/', so it is appended as text; operator/ with an absolute path would
    // replace the whole path.
    const fs::path folder((appSupport / "Morvane").string() + subpath);
    std::error_code ec;
    // canonical fails when the folder does not exist, which ends the lookup with nullopt;
    // otherwise links in the path are resolved before listing.
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    std::error_code listError;
    return firstMatch(resolved, matches, listError);
}

}  // namespace

double lateralAcceleration(double heading, double headingOld, double speed, double sampleRate) {
    double change = heading - headingOld;
    // Example: heading 5 after 355 gives -350, so the change becomes (5 + 360) - 355 = 10 degrees.
    if (change > 300) {
        change = (heading - 360) - headingOld;
    } else if (change < -300) {
        change = (heading + 360) - headingOld;
    }
    const double turnRate = change * sampleRate * kPi / 180;
    // Example: 10 degrees per sample at 10 Hz is 1.745 rad/s; at 36 km/h (10 m/s) that is 17.45
    // m/s², giving -1.78 g.
    const double a = turnRate * (speed / -kKilometresPerHourPerMetrePerSecond) / kStandardGravity;
    return std::fabs(a) > kLateralCapG ? 0 : a;
}

double longitudinalAcceleration(double speed, double speedOld, double sampleRate) {
    // Example: 100 to 101 km/h at 10 Hz is 2.78 m/s², returned as 0.283 g.
    const double a = (speed - speedOld) / kKilometresPerHourPerMetrePerSecond * sampleRate;
    if (std::fabs(a) > kLongitudinalCapMetresPerSecondSquared) return 0;
    return a / kStandardGravity;
}

double calculateDuration(double timestampStart, double timestampEnd) {
    return timestampEnd - timestampStart;
}

std::string convertSecondsToTimeString(double seconds) {
    const auto whole = truncated(seconds);
    if (!whole) return {};
    const std::int64_t s = *whole;
    const double fraction = seconds - static_cast<double>(s);
    // Example: 3725.5 gives s 3725, hours 1, minutes 62 - 60 = 2 and "5.50", so "1h 2m 5.50s";
    // 59.9 has minutes 0 and gives "59.90s".
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = s / 60 - hours * 60;
    char secondsText[64];
    std::snprintf(secondsText, sizeof secondsText, "%3.2f", static_cast<double>(s % 60) + fraction);
    char text[160];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lldh %lldm %ss", static_cast<long long>(hours),
                      static_cast<long long>(minutes), secondsText);
    } else if (minutes < 1) {
        std::snprintf(text, sizeof text, "%ss", secondsText);
    } else {
        std::snprintf(text, sizeof text, "%lldm %ss", static_cast<long long>(minutes), secondsText);
    }
    return text;
}

std::string convertSecondsToTimeString2(double seconds) {
    const auto hundredths = truncated(seconds * 100 + 0.5);
    if (!hundredths) return {};
    const std::int64_t t = *hundredths;
    // Example: 61.257 rounds to 6126 hundredths, giving minutes 1, secs 1 and hund 26, so
    // "01:01.26"; 3661 s gives "01:01.00" because whole hours are subtracted out.
    const auto minutes = static_cast<int>(t / 6000 - (t / 360000) * 60);
    const auto secs = static_cast<int>(t / 100 - (t / 6000) * 60);
    const auto hund = static_cast<int>(t % 100);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d.%02d", minutes, secs, hund);
    return text;
}

fs::path tempararyFolderURL() {
    const fs::path folder = platform::folders::appCache() / kScratchFolderName;
    std::error_code ec;
    // symlink_status reports not_found only when nothing is at the path, so an existing link, even
    // a dangling one, is never replaced by a new folder.
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) {
        if (const int error = platform::folders::makeMissingFolders(folder); error != 0) {
            // The returned number is treated as a POSIX errno value.
            printError(std::error_code(error, std::generic_category()), folder);
        }
    }
    return folder;
}

void clearTempararyFolderURL() {
    const fs::path folder = tempararyFolderURL();
    // Only the program's own folder is ever emptied: an absolute path ending in our own name,
    // a real folder (never a link that could lead elsewhere), and never the home or root folder.
    if (!folder.is_absolute() || folder.filename() != kScratchFolderName) return;
    std::error_code ec;
    // A link to a folder fails this test because its own type is checked; when the status call
    // itself failed, its error is printed, otherwise not_a_directory is.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        printError(ec, folder);
        return;
    }
    for (const fs::path& forbidden : {fs::path("/"), platform::folders::home()}) {
        std::error_code eq;
        // equivalent compares file identities, so the folder is caught even when reached by
        // another path; a comparison error leaves the result false and the next candidate is
        // checked.
        if (fs::equivalent(folder, forbidden, eq)) return;
    }

    // Entries are listed completely before any removal, because changing a folder while iterating
    // it leaves what the iterator sees unspecified.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) {
        printError(ec, folder);
        return;
    }
    for (const fs::path& entry : entries) {
        std::error_code removeError;
        // remove_all removes a link itself, never what it points to.
        fs::remove_all(entry, removeError);
        if (removeError) printError(removeError, entry);
    }
}

std::optional<fs::path> getImageFileTrackMapFilesFromAppSupportDirectoryWithFileName(
    const std::string& name) {
    return findInTrackmapDatabase(
        "/Trackmap Database/DataBaseTrackmapFiles/", [&name](const fs::path& item) {
            // The extension match is case-sensitive, so ".png" is not found.
            return item.extension() == ".PNG" &&
                   item.filename().string().find(name) != std::string::npos;
        });
}

std::optional<fs::path> getCIRTrackMapFilesFromAppSupportDirectoryWithFileName(
    const std::string& name) {
    return findInTrackmapDatabase("/Trackmap Database/CIR Files/", [&name](const fs::path& item) {
        return asciiLowercased(item.extension().string()) == ".cir" &&
               asciiLowercased(item.filename().string()).find(name) != std::string::npos;
    });
}

}  // namespace MVHelper
