// Loaded into the program by a process test (LD_PRELOAD): once a window of the program is first on
// screen, a timer of the main thread throws std::runtime_error("lap table out of range") from its
// slot, as a fault in an event handler of the running program would. The program itself is
// unchanged: the library only adds a start-up routine that the application object runs.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <stdexcept>

namespace {

class ThrowOnceOnScreen : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window != nullptr && window->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            std::fprintf(stderr, "event handler fault: a window is on screen; a timer throws\n");
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout,
                             [] { throw std::runtime_error("lap table out of range"); });
            timer->start(0);
        }
        return false;
    }
};

void armFault() {
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new ThrowOnceOnScreen(application));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(armFault)
