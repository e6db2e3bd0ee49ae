// What a session's load and its preview write to the diagnostic log: each step's line, in order,
// while the log is on; nothing while it is off.
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "session/MVGLDFileManager.h"
#include "session/MVGLDFileManagerFastOperation.h"
#include "session/ZORFileLog.h"

#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// The program's log (on the test's Desktop), from a mark on.
class LogLines {
  public:
    // Creates the log's folder first so the log file can be written, then switches the log on or
    // off. Only after that is the file's current size taken as the mark, so since() and the size
    // check see only what later code writes, not lines left by earlier cases or runs.
    explicit LogLines(bool on) {
        std::filesystem::create_directories(ZORFileLog::shared().logFile().parent_path());
        on ? ZORFileLog::turnOnLog() : ZORFileLog::turnOffLog();
        start_ = size();
    }
    // Whatever the constructor chose, the log is off again when the object goes, so a case that
    // turned it on never leaves it on for the next case.
    ~LogLines() { ZORFileLog::turnOffLog(); }
    // A log file that does not exist yet reads as 0 bytes instead of failing. A mark taken before
    // the file exists then still equals the size if nothing gets written.
    std::uintmax_t size() const {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(ZORFileLog::shared().logFile(), error);
        return error ? 0 : bytes;
    }
    std::uintmax_t start() const { return start_; }
    // Reading starts at the byte mark. That mark was the end of the file when it was taken, so the
    // first line read is a whole line written after it. If the file cannot be opened, the loop
    // reads nothing and the result is empty.
    std::vector<std::string> since() const {
        std::ifstream in(ZORFileLog::shared().logFile());
        in.seekg(static_cast<std::streamoff>(start_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::uintmax_t start_ = 0;
};

// rfind with start position 0 can only match at position 0, so this is a prefix test; an empty
// prefix matches every line.
bool startsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return startsWith(l, prefix); }));
}

// Each prefix names a line after the one the prefix before it named (other lines may lie
// between).
void expectInOrder(const std::vector<std::string>& lines,
                   const std::vector<std::string>& prefixes) {
    // The search for each prefix resumes one line past the previous match. Two equal prefixes
    // therefore need two distinct lines, and a line can never satisfy two prefixes.
    auto at = lines.begin();
    for (const std::string& prefix : prefixes) {
        at = std::find_if(at, lines.end(),
                          [&](const std::string& l) { return startsWith(l, prefix); });
        // A prefix with no line from here on fails the test and stops the check. The prefixes
        // after it are not looked for.
        ASSERT_NE(at, lines.end()) << "no line \"" << prefix << "...\" in its place";
        ++at;
    }
}

// Runs one summary operation on a queue of its own and waits up to 60 s. A timeout is recorded as
// a failure, but the operation is still returned, so the caller's checks still run on whatever it
// produced.
std::shared_ptr<MVGLDFileManagerFastOperation> preview(const std::filesystem::path& file,
                                                       platform::UserDefaults& defaults) {
    auto op = std::make_shared<MVGLDFileManagerFastOperation>(file, defaults);
    platform::OperationQueue queue("preview log test");
    queue.addOperation(op);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(std::chrono::seconds(60)));
    return op;
}

struct Session {
    const char* what;
    double rateHz;
    int laps;
    // Only the prefix is stored: the test appends the preview's kept row count itself once it has
    // derived that count from the log.
    const char* rowCountLine;  // the line that ends the sample reading's lines
    // The "short" case has null here, and there the rate lines are not expected.
    const char* rate;          // its rate line; null under 1000 rows
};

class LoadingLog : public ::testing::TestWithParam<Session> {
  protected:
    // The session of the case, with its "[laptiming]" gate, written as the generator writes it.
    testing_support::GeneratedSession generate() const {
        // withLapTiming makes the generated session carry its own gate, so the load's lap lines,
        // one per lap, can be counted against the truth.
        testing_support::SessionOptions options;
        options.rateHz = GetParam().rateHz;
        options.laps = GetParam().laps;
        options.withLapTiming = true;
        return testing_support::generateSession(options);
    }

    TempDir dir;
    platform::UserDefaults defaults{dir / "defaults.json"};
};

TEST_P(LoadingLog, ALoadAndAPreviewWriteEachLineWhileTheLogIsOn) {
    const Session& s = GetParam();
    const auto generated = generate();
    const auto file = dir.write("session.gld", generated.text);
    const std::size_t laps = generated.truth.laps.size();

    // The log goes on before the manager exists, so every line of the load falls after the mark.
    const LogLines log(true);
    MVGLDFileManager manager;
    ASSERT_TRUE(manager.loadGLDFileWithURL(file));
    // The samples of file 0 give the row count that the main samples, speeds, fake-index and
    // distance lines must each end with.
    const std::size_t rows = manager.arrayOfSamples().at(0).size();
    std::vector<std::string> lines = log.since();
    expectInOrder(lines,
                  {"main startGLDProcess url: " + file.string(), "main arrayOfLines Count: ",
                   "main headers: (satellites, time, latitude, longitude, velocity",
                   "main samples Count: " + std::to_string(rows),
                   "main speeds Count: " + std::to_string(rows),
                   "main fakeIndexes Count: " + std::to_string(rows),
                   "main distances Count: " + std::to_string(rows), "main arrayOfTracks: (",
                   "is Quarto file: 0", "main MVLaps: (isWholeFileLap: false", "Lap Distance: "});
    // Exactly one "Lap Distance: " line per complete lap of the truth; the unfinished lap adds
    // none.
    EXPECT_EQ(countStarting(lines, "Lap Distance: "), laps);

    // The preview runs after the load against the same log, so since() now holds the lines of
    // both.
    const auto op = preview(file, defaults);
    ASSERT_EQ(op->laps() ? op->laps()->count() : 0u, laps);
    lines = log.since();
    // Everything before the preview's first line is dropped. Both order checks below then start at
    // the preview, whatever the load wrote.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return startsWith(l, "fast fetchArrayOfLinesWithURL url: ");
    });
    ASSERT_NE(first, lines.end());
    lines.erase(lines.begin(), first);
    // The reading's rows before thinning, then the rate measurement when there are 1000 or more.
    std::vector<std::string> reading = {
        "fast fetchArrayOfLinesWithURL url: " + file.string(),
        "fast fetchArrayOfLinesWithURL Count: ",
        "fast fetchHeadersWithArrayOfLines: (satellites, time, latitude, longitude, velocity",
        "fast fetchDataWithArrayOfLines arrayOfLines Count: ",
        "fast fetchDataWithArrayOfLines dataIndex: ",
        "fast fetchDataWithArrayOfLines afterFirstParse Count: "};
    // Rate lines are expected only in cases that name a rate line: 10 Hz and 25 Hz, not "short".
    if (s.rate) {
        reading.insert(reading.end(), {"fast fetchDataWithArrayOfLines indexOfTimestamp 1 "
                                       "dateFormatter: HHmmss.SS oldReferString1: ",
                                       "fast fetchDataWithArrayOfLines date: ", s.rate});
    }
    reading.push_back(s.rowCountLine);
    expectInOrder(lines, reading);
    // The test takes the preview's kept row count to be one more than its "value: " lines. That
    // count must then follow the row-count line and the speeds, indexes and distances lines.
    const std::size_t previewRows =
        countStarting(lines, "fast fetchIndexesWithArrayOfHeader value: ") + 1;
    // This second order check starts again at the top of the preview's lines. The row-count
    // prefix, already matched above, is matched here again with its count appended.
    expectInOrder(
        lines,
        {s.rowCountLine + std::to_string(previewRows),
         "fast fetchSpeedsWithArrayOfHeader Count: " + std::to_string(previewRows),
         "fast fetchIndexesWithArrayOfHeader indexOfTimestamp 1 dateFormatter: HHmmss.SS "
         "oldReferString: 100000.00 newReferString: 100000.00, reference: 10:00:00.00",
         "fast fetchIndexesWithArrayOfHeader value: 0.",
         "fast fetchIndexesWithArrayOfHeader Count: " + std::to_string(previewRows),
         "fast fetchDistancesWithSamples: " + std::to_string(previewRows),
         "fast fetchVideoURLsWithArrayOfLines: (", "fast fetchAvailableTracksWithArrayOfHeader: (",
         "fast fetchSFWithArrayOfLines: ", "fast fetchLapsWithArrayOfLines: (1: "});
    // A row that crosses a minute also names its time.
    EXPECT_GT(countStarting(lines, "fast fetchIndexesWithArrayOfHeader value: "), 0u);
    // At least one index line must show the minute after the generated 10:00:00.00 start. This
    // holds only because each generated session runs past 10:01:00.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find(
                                          "oldStringTime: 100100.00 newStringTime: 100100.00 "
                                          "date: 10:01:00.00") != std::string::npos;
                           }),
              lines.end());
}

TEST_P(LoadingLog, ALoadAndAPreviewWriteNothingWhileTheLogIsOff) {
    const auto file = dir.write("session.gld", generate().text);

    // The mark is taken with the log off. Any byte that the load or the preview adds would make
    // the size differ from it.
    const LogLines log(false);
    MVGLDFileManager manager;
    ASSERT_TRUE(manager.loadGLDFileWithURL(file));
    ASSERT_TRUE(preview(file, defaults)->laps());
    EXPECT_EQ(log.size(), log.start());
}

// With the log off, a load and a preview build none of their lines (the per-row lines of a long
// session among them), not only write none. With it on, every line built is written.
TEST_P(LoadingLog, ALoadAndAPreviewBuildNoLineWhileTheLogIsOff) {
    const auto file = dir.write("session.gld", generate().text);
    {
        // The inner scope ends the off LogLines before the on one is made. Its destructor turns
        // the log off, so the order of the two objects decides the state, and it must be this one.
        const LogLines off(false);
        // The build counter is read as a difference, since other cases in the same process have
        // already raised it.
        const std::uint64_t before = ZORFileLogRun::linesBuilt();
        MVGLDFileManager manager;
        ASSERT_TRUE(manager.loadGLDFileWithURL(file));
        ASSERT_TRUE(preview(file, defaults)->laps());
        EXPECT_EQ(ZORFileLogRun::linesBuilt() - before, 0u);
    }
    const LogLines on(true);
    const std::uint64_t before = ZORFileLogRun::linesBuilt();
    MVGLDFileManager manager;
    ASSERT_TRUE(manager.loadGLDFileWithURL(file));
    ASSERT_TRUE(preview(file, defaults)->laps());
    // Lines built equal lines found in the file after the mark, so every line built while the log
    // is on is written as one line.
    EXPECT_EQ(ZORFileLogRun::linesBuilt() - before, on.since().size());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LoadingLog,
    ::testing::Values(Session{"short", 5, 1, "fast fetchDataWithArrayOfLines Count3: ", nullptr},
                      Session{"10 Hz", 10, 3, "fast fetchDataWithArrayOfLines Count1: ",
                              "fast fetchDataWithArrayOfLines realRate: 10"},
                      Session{"25 Hz, thinned", 25, 2, "fast fetchDataWithArrayOfLines Count2: ",
                              "fast fetchDataWithArrayOfLines realRate: 25"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character is
        // dropped: "25 Hz, thinned" becomes "25Hzthinned" and "10 Hz" becomes "10Hz".
        std::string name = info.param.what;
        name.erase(
            std::remove_if(name.begin(), name.end(),
                           [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
            name.end());
        return name;
    });

}  // namespace
