// A film session opened in the program's window and played for three seconds writes nothing to
// the terminal: the video engine's messages (on a machine without a sound device, its complaints
// at every try to open one), FFmpeg's, the sound library's and the program's own diagnostic
// lines all go to logging categories that are off unless turned on. The real engine plays a
// film with a sound track, started as the program starts it (with sound).
#include "tests/app/ShellFixture.h"
#include "tests/support/TestClips.h"

#include "app/MVTimingLog.h"

#include "views/MVVideoController.h"
#include "views/MVVideoFilmView.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

using testing_support::MainQueuePump;

// While it lives, what the process writes to its standard output and error streams (its file
// descriptors 1 and 2, whoever writes) goes to a file of its own.
class TerminalCapture {
  public:
    explicit TerminalCapture(const std::filesystem::path& file) : file_(file) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int into = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        dup2(into, STDOUT_FILENO);
        dup2(into, STDERR_FILENO);
        close(into);
    }
    ~TerminalCapture() { release(); }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    // Gives the streams back; what was written meanwhile.
    std::string release() {
        if (savedOut_ >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(savedOut_, STDOUT_FILENO);
            dup2(savedErr_, STDERR_FILENO);
            close(savedOut_);
            close(savedErr_);
            savedOut_ = savedErr_ = -1;
        }
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

class QuietTerminal : public testing_support::ShellFixture {};

TEST_F(QuietTerminal, FilmSessionOpenedAndPlayedWritesNothing) {
    // A one-lap kart session of about 78 s with its camera file: video and a sound track.
    testing_support::SessionOptions options;
    options.circuit = testing_support::CircuitLayout::KartHairpin;
    options.laps = 1;
    options.withLapTiming = true;
    options.withVideo = true;
    const auto session = testing_support::generateSession(options);
    const std::filesystem::path path = dir / "film.gld";
    ASSERT_TRUE(testing_support::writeSessionFile(path, session.text));
    ASSERT_TRUE(testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=15:duration=90", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=90", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2",
         "-g", "15", "-c:a", "aac", "-shortest"},
        dir / "VID0001.mp4"));

    TerminalCapture terminal(dir / "terminal.txt");
    installTimingLog();
    delegate->window()->show();
    openInShell(path);
    MVVideoController& video = vc().videoController();
    auto films = [&] { return video.films(); };
    ASSERT_TRUE(MainQueuePump::until(
        [&] {
            QCoreApplication::processEvents();
            const auto shown = films();
            if (shown.empty()) return false;
            for (MVVideoFilmView* film : shown) {
                if (!film->didParsed()) return false;
            }
            return true;
        },
        std::chrono::seconds(60)));
    MVVideoFilmView* reference = nullptr;
    for (MVVideoFilmView* film : films()) {
        if (film->isReference()) reference = film;
    }
    ASSERT_NE(reference, nullptr);

    // Video > Play/Pause, as Ctrl+P gives it; three seconds of the film as it reports them.
    QAction* playOrPause = nullptr;
    for (QAction* action : delegate->window()->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+P"))) playOrPause = action;
    }
    ASSERT_NE(playOrPause, nullptr);
    const double from = reference->currentTime();
    playOrPause->trigger();
    ASSERT_TRUE(MainQueuePump::until(
        [&] {
            QCoreApplication::processEvents();
            return reference->currentTime() >= from + 3;
        },
        std::chrono::seconds(60)));
    playOrPause->trigger();
    ASSERT_TRUE(MainQueuePump::until([&] {
        QCoreApplication::processEvents();
        return !reference->isPlaying();
    }));
    delegate.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const std::string written = terminal.release();
    EXPECT_TRUE(written.empty()) << written.size() << " bytes written to the terminal, first:\n"
                                 << written.substr(0, 2000);
}

}  // namespace
