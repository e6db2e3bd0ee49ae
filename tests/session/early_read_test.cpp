// Session files read while the program starts: a load takes the reading of its file, under any
// name of that file, once; what nobody took is waited for and let go.
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "session/MVGLDEarlyRead.h"
#include "session/MVGLDReader.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string session(int laps) {
    testing_support::SessionOptions options;
    options.laps = laps;
    return testing_support::generateSession(options).text;
}

TEST(EarlyRead, ALoadTakesTheReadingOfItsFileUnderAnyNameOnce) {
    testing_support::TempDir dir;
    const fs::path file = dir.write("run.gld", session(3));
    const fs::path other = dir.write("other.gld", session(2));
    fs::create_symlink(file, dir.path() / "link.gld");
    const MVGLDReading expected = MVGLDReader::readGLDSession(file);
    ASSERT_EQ(expected.error, MVGLDReadError::None);

    MVGLDEarlyRead::begin(file);
    MVGLDEarlyRead::begin(dir.path() / "." / "run.gld");  // the same file: not read twice
    EXPECT_FALSE(MVGLDEarlyRead::take(other).has_value());
    const auto taken = MVGLDEarlyRead::take(dir.path() / "link.gld");
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->error, MVGLDReadError::None);
    EXPECT_EQ(taken->lineCount, expected.lineCount);
    EXPECT_EQ(taken->samples.rows.size(), expected.samples.rows.size());
    EXPECT_EQ(taken->sectionLines, expected.sectionLines);
    // Taken: a later load of the file reads it itself.
    EXPECT_FALSE(MVGLDEarlyRead::take(file).has_value());
    MVGLDEarlyRead::finish();
}

TEST(EarlyRead, AReadingNobodyTookIsLetGoAtTheEnd) {
    testing_support::TempDir dir;
    const fs::path file = dir.write("run.gld", session(2));
    const fs::path missing = dir.path() / "gone.gld";
    MVGLDEarlyRead::begin(file);
    MVGLDEarlyRead::begin(missing);
    MVGLDEarlyRead::finish();
    EXPECT_FALSE(MVGLDEarlyRead::take(file).has_value());
    EXPECT_FALSE(MVGLDEarlyRead::take(missing).has_value());
}

}  // namespace
