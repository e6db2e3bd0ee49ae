#include "app/GridlarkApplication.h"

#include "platform/FailureCause.h"

#include "ZevOzozidZeroduv/ZevOzozidZeroduv/ZVTApplicationForwarder.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

int gTerminationPipe[2] = {-1, -1};
// The signal of the request the event loop has not taken yet; 0 when there is none.
volatile sig_atomic_t gPendingRequest = 0;

void writeLine(const char* text) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Ends the process by the request's own signal, as if it had no handler.
void endBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
}

extern "C" void onTerminationRequest(int signal) {
    const int saved = errno;
    if (gPendingRequest != 0) {
        writeLine("gridlark: a second termination request; ending now\n");
        endBySignal(signal);
    }
    gPendingRequest = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gTerminationPipe[1], &byte, 1);
    ::alarm(GridlarkApplication::kTerminationGraceSeconds);
    errno = saved;
}

// The event loop did not take the request in time: it is not running (the main thread waits for
// something that never comes, such as a thread the system would not start).
extern "C" void onTerminationGraceOver(int) {
    writeLine(
        "gridlark: the window did not close within the grace time after a termination request; "
        "ending now\n");
    endBySignal(gPendingRequest != 0 ? static_cast<int>(gPendingRequest) : SIGTERM);
}

QtMessageHandler gPreviousMessageHandler = nullptr;

void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The toolkit's own words when a thread it needs cannot be started.
    if (message.startsWith(QStringLiteral("QThread::start: Thread creation error"))) {
        const std::string cause = platform::threadStartFailure(message.toStdString());
        std::fprintf(stderr, "gridlark: cannot go on: %s\n", cause.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (gPreviousMessageHandler) gPreviousMessageHandler(type, context, message);
}

}  // namespace

void GridlarkApplication::endWhenAToolkitThreadCannotStart() {
    if (gPreviousMessageHandler == nullptr) {
        gPreviousMessageHandler = qInstallMessageHandler(onToolkitMessage);
    }
}

GridlarkApplication::GridlarkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GridlarkApplication::~GridlarkApplication() = default;

bool GridlarkApplication::notify(QObject* receiver, QEvent* event) {
    return dispatchEvent([&] { return QApplication::notify(receiver, event); });
}

bool GridlarkApplication::dispatchEvent(const std::function<bool()>& deliver) {
    bool handled = false;
    ZVTApplicationForwarder::sendEvent(
        [&] { handled = deliver(); },
        [](const ZVCrashExceptionRecord& exception) {
            // Reached only when the crash service let the program go on (a debugger is attached).
            std::fprintf(stderr, "gridlark: %s escaped an event handler: %s\n",
                         exception.name.c_str(), exception.reason.c_str());
        });
    return handled;
}

void GridlarkApplication::closeWindowsOnTerminationRequest() {
    if (terminationNotifier_ != nullptr || gTerminationPipe[0] >= 0) return;
    if (::pipe2(gTerminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    terminationNotifier_ = new QSocketNotifier(gTerminationPipe[0], QSocketNotifier::Read, this);
    connect(terminationNotifier_, &QSocketNotifier::activated, this, [] {
        // The loop runs: the windows close as the user would close them, in their own time.
        ::alarm(0);
        gPendingRequest = 0;
        char bytes[16];
        while (::read(gTerminationPipe[0], bytes, sizeof bytes) > 0) {
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = onTerminationGraceOver;
    sigaction(SIGALRM, &action, nullptr);
}
