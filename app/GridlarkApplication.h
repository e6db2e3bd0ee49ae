#pragma once

#include <QApplication>

#include <functional>

class QSocketNotifier;

// The program's application object. Every event runs through the crash service's event point:
// once the crash service has installed its forwarding (the user default
// "NSApplicationCrashOnExceptions" set), an exception escaping an event handler goes to its
// report point, which records it and ends the program with a report; otherwise events run as
// in any QApplication.
//
// A termination request (SIGTERM, SIGINT, SIGHUP) closes the windows as the user would, so the
// program quits through its normal path. A request always ends the program: when the event loop
// has not taken it within kTerminationGraceSeconds (the main thread waits for something that never
// comes), or a second request comes before it did, the process ends by the request's signal with
// a line on stderr. Main thread only; the signal handlers only write to a pipe and stderr, set an
// alarm (SIGALRM is theirs) and end the process.
class GridlarkApplication final : public QApplication {
    Q_OBJECT
  public:
    static constexpr unsigned kTerminationGraceSeconds = 5;

    GridlarkApplication(int& argc, char** argv);
    ~GridlarkApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
    // What notify does around the toolkit's own delivery `deliver`; answers its result (false
    // when an exception escaped it and the program goes on).
    static bool dispatchEvent(const std::function<bool()>& deliver);

    // Installs the termination-request handlers (once per process).
    void closeWindowsOnTerminationRequest();
    // Ends the program with a line on stderr and status 1 as soon as the toolkit says it could not
    // start a thread: its thread pools wait for ever for work given to a thread that never came
    // (under a limit on the address space or the processes), so the window would stay black.
    // Installs a message handler that passes every other message on. Once per process, before
    // the application object is made.
    static void endWhenAToolkitThreadCannotStart();

  private:
    QSocketNotifier* terminationNotifier_ = nullptr;
};
