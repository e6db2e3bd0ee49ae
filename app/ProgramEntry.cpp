#include "app/ProgramEntry.h"

#include "app/AppDelegate.h"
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

#include "platform/Clock.h"
#include "platform/FailureCause.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStringList>
#include <QWindow>

#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Brings the main window to the front, out of the task bar if it was minimised.
void raiseWindow(QMainWindow* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// Milliseconds from `since` until now.
long long msSince(Clock::time_point since) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The calling thread's processor time in milliseconds after `since`.
double threadProcessorMsSince(std::chrono::nanoseconds since) {
    return std::chrono::duration<double, std::milli>(platform::threadProcessorTime() - since)
        .count();
}

// Writes one line when the main window is first on screen (the first exposure of its native
// window), in milliseconds after the program's start, beside the lap table's line: what a user
// waits for at launch. The main thread's processor time until then comes with it, which a busy
// machine does not inflate as it does the wall time.
class FirstExposureLine : public QObject {
  public:
    FirstExposureLine(QWidget* window, const ProgramStartTimes& started)
        : QObject(window), window_(window), started_(started) {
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
                    msSince(started_.wall), threadProcessorMsSince(started_.mainThreadProcessor));
            watched->removeEventFilter(this);
        }
        return false;
    }

  private:
    QWidget* window_;
    const ProgramStartTimes started_;
};

// The program's run in two parts. The start: from the module's entry until the event loop runs,
// that is the application object, the hand-over to a Gridlark already running, the window and
// its panes and the launch (telemetry and the crash service, the files named on the command line
// loading). Then the run: the event loop and the quit.
class Program {
  public:
    explicit Program(const ProgramStartTimes& started) : started_(started) {}

    // The start. Answers the status to end with at once (the files were handed to the running
    // Gridlark, or the hand-over failed), or nothing when the event loop is to run. `argc` lives
    // as long as the program.
    std::optional<int> start(int& argc, char** argv);
    // The event loop, then the quit; answers the program's status.
    int run();

  private:
    const ProgramStartTimes started_;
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
                    msSince(started_.wall));
        });
    new FirstExposureLine(delegate.window(), started_);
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

}  // namespace

extern "C" int gridlarkProgramMain(int argc, char** argv, const ProgramStartTimes& started) {
    Program program(started);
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
