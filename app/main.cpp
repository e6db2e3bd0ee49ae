#include "app/AppDelegate.h"
#include "app/DescriptorLimit.h"
#include "app/GridlarkApplication.h"
#include "app/MVTimingLog.h"
#include "app/MVTransferSheets.h"
#include "app/MVZQViewController.h"
#include "app/SingleProgram.h"
#include "app/TelemetryLaunch.h"
#include "app/TransferStartupServices.h"

#include "transfer/MVFileWizardView.h"

#include "views/MVThumbnailFolder.h"

#include "widgets/MainQueueBinding.h"

#include "session/MVGLDEarlyRead.h"

#include "platform/Clock.h"
#include "platform/FailureCause.h"
#include "platform/Memory.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QStringList>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The allocator's heaps for the whole process: the main thread's and three that every other
// thread shares.
constexpr int kHeaps = 4;
// A run with a session open uses about 30 descriptors; room for films and exports besides.
constexpr unsigned kDescriptors = 64;

// Brings the main window to the front, out of the task bar if it was minimised.
void raiseWindow(QMainWindow* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// The calling thread's processor time in milliseconds.
double threadProcessorMs() {
    return std::chrono::duration<double, std::milli>(platform::threadProcessorTime()).count();
}

// Writes one line when the main window is first on screen (the first exposure of its native
// window), in milliseconds after the program's start, beside the lap table's line: what a user
// waits for at launch. The main thread's processor time until then comes with it, which a busy
// machine does not inflate as it does the wall time.
class FirstExposureLine : public QObject {
  public:
    FirstExposureLine(QWidget* window, const QElapsedTimer& sinceStart, double processorAtStart)
        : QObject(window),
          window_(window),
          sinceStart_(sinceStart),
          processorAtStart_(processorAtStart) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The native window exists once the widget is being shown.
        if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle()) {
            window_->removeEventFilter(this);
            window_->windowHandle()->installEventFilter(this);
        } else if (event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
            qCDebug(timingLog,
                    "gridlark: window mapped %lld ms after start (%.1f ms of the main thread's "
                    "processor time)",
                    static_cast<long long>(sinceStart_.elapsed()),
                    threadProcessorMs() - processorAtStart_);
            watched->removeEventFilter(this);
        }
        return false;
    }

  private:
    QWidget* window_;
    const QElapsedTimer& sinceStart_;
    const double processorAtStart_;
};

// Begins reading the session files named on the command line, so the longest step of their
// load goes on while the application object and the window are made; not when a running Gridlark
// will be handed them. The toolkit's own options are not files; should one of their values name
// a file, its reading is only waited for at the end.
void beginReadingNamedFiles(int argc, char** argv) {
    if (argc < 2 || SingleProgram::runningIn(SingleProgram::defaultLockFolder())) return;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (argv[i][0] != '-' && std::filesystem::is_regular_file(argv[i], error)) {
            MVGLDEarlyRead::begin(argv[i]);
        }
    }
}

}  // namespace

// The program's run in two parts. The start: from main until the event loop runs, that is the
// application object, the hand-over to a Gridlark already running, the window and its panes and
// the launch (telemetry and the crash service, the files named on the command line beginning to
// load). Then the run: the event loop and the quit.
class Program {
  public:
    Program() {
        sinceStart_.start();
        processorAtStart_ = threadProcessorMs();
    }

    // The start. Answers the status to end with at once (the files were handed to the running
    // Gridlark, or the hand-over failed), or nothing when the event loop is to run. `argc` lives
    // as long as the program.
    std::optional<int> start(int& argc, char** argv);
    // The event loop, then the quit; answers the program's status.
    int run();

  private:
    QElapsedTimer sinceStart_;
    double processorAtStart_ = 0;
    // Declared first, so it goes last: the thumbnail frames of this run are removed after every
    // strip. It begins only in a start that runs, not in one that hands its files over.
    std::optional<MVThumbnailFolderScope> thumbnailFolder_;
    std::optional<GridlarkApplication> application_;
    std::optional<SingleProgram> single_;
    std::optional<app::MainQueueBinding> mainQueue_;
    std::optional<AppDelegate> delegate_;
};

std::optional<int> Program::start(int& argc, char** argv) {
    installTimingLog();
    beginReadingNamedFiles(argc, argv);
    GridlarkApplication::endWhenAToolkitThreadCannotStart();
    application_.emplace(argc, argv);
    application_->closeWindowsOnTerminationRequest();
    QApplication::setApplicationName("Gridlark");
    QApplication::setOrganizationName("Gridlark");
    // The desktop entry's name, so the desktop matches the window with its entry and icon.
    QGuiApplication::setDesktopFileName("gridlark");
    const QStringList files = QApplication::arguments().mid(1);

    // One program per settings folder: a later start hands its files to the running one.
    SingleProgram& single =
        single_.emplace(SingleProgram::defaultLockFolder(), SingleProgram::defaultSocketFolder());
    switch (single.start(files)) {
        case SingleProgram::Role::HandedOver:
            std::fprintf(stderr, "gridlark: handed %lld file(s) to the running Gridlark\n",
                         static_cast<long long>(files.size()));
            return 0;
        case SingleProgram::Role::Failed:
            std::fprintf(stderr, "gridlark: %s\n", single.problem().c_str());
            return 1;
        case SingleProgram::Role::Alone:
            std::fprintf(stderr, "gridlark: running without hand-over: %s\n",
                         single.problem().c_str());
            break;
        case SingleProgram::Role::Running:
            break;
    }
    thumbnailFolder_.emplace();
    mainQueue_.emplace();

    // Session files named on the command line are opened as if the system had asked for them
    // before launch finished: they begin loading while the window is built.
    AppDelegate& delegate = delegate_.emplace(std::make_unique<TransferStartupServices>(), files);
    delegate.setCSVFileSheet(std::make_unique<MVCSVFileSheetAdapter>());
    delegate.setUpdateSheet(std::make_unique<MVUpdateSheetAdapter>());
    delegate.setFileTransferWizard(std::make_unique<MVFileTransferWizardSheetAdapter>());
    delegate.setOpenPanelAccessory([](QWidget* parent) { return new MVFileWizardView(parent); });
    QObject::connect(
        delegate.viewController(), &MVZQViewController::lapTableFilled, [this](int laps) {
            qCDebug(timingLog, "gridlark: lap table filled (%d laps) %lld ms after start", laps,
                    static_cast<long long>(sinceStart_.elapsed()));
        });
    new FirstExposureLine(delegate.window(), sinceStart_, processorAtStart_);
    // Files handed over by a later start are opened as the system's requests while it runs.
    QObject::connect(&single, &SingleProgram::openRequested, &delegate,
                     [&delegate](const QString& path) { delegate.openFile(path); });
    QObject::connect(&single, &SingleProgram::raiseRequested, &delegate,
                     [&delegate] { raiseWindow(delegate.window()); });
    // While the program finishes quitting, a new start becomes the session's program itself.
    QObject::connect(&*application_, &QCoreApplication::aboutToQuit, &single,
                     [&single] { single.stop(); });
    delegate.applicationDidFinishLaunching();
    return std::nullopt;
}

int Program::run() {
    const int status = QApplication::exec();
    // The settings changed in the last moments (the window's place among them) reach the file
    // before a next start may read it; what the telemetry queue still writes, after its wait.
    platform::UserDefaults::standard().synchronize();
    // Logs enqueued just before quitting (a crash of the last run among them) reach the store.
    if (!waitForTelemetryStore(std::chrono::seconds(2))) {
        std::fprintf(stderr, "gridlark: telemetry logs still queued at quit\n");
    }
    platform::UserDefaults::standard().synchronize();
    return status;
}

int main(int argc, char** argv) {
    // Before any thread starts: a few heaps for all threads, not a 64 MB reservation per thread.
    platform::limitHeaps(kHeaps);
    if (const auto problem = ensureDescriptors(kDescriptors)) {
        std::fprintf(stderr, "gridlark: cannot go on: %s\n", problem->c_str());
        return 1;
    }
    // However the program ends, a reading of a named file nobody took is waited for first.
    const struct EarlyReadsFinish {
        ~EarlyReadsFinish() { MVGLDEarlyRead::finish(); }
    } earlyReadsFinish;
    Program program;
    std::optional<int> ended;
    try {
        ended = program.start(argc, argv);
    } catch (...) {
        // A start that could not have memory, a thread or a descriptor says so and ends. Any
        // other exception is a fault of the program: it goes on uncaught, so the crash service
        // records it and the next start sends it.
        if (!platform::isResourceShortage(std::current_exception())) throw;
        std::fprintf(stderr, "gridlark: cannot go on: %s\n",
                     platform::failureCause(std::current_exception()).c_str());
        return 1;
    }
    if (ended) return *ended;
    // No handler from here on: an exception that leaves the event loop (one escaping an event
    // handler) or the quit is an uncaught exception, ended before anything unwinds its stack, and
    // the crash service reports it.
    return program.run();
}
