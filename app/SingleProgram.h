#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

class QLocalServer;

// One program per settings folder. The first start takes an exclusive lock on "program.lock" in
// the settings folder (held until the process ends, so the kernel frees it when the program
// crashes), listens on the local socket "program.socket" in the socket folder, replacing whatever
// socket file a crashed run left, and writes the socket's path into the lock file. A later start
// finds the lock taken, reads the path there, connects, hands over its session files and exits;
// the running program announces each file (openRequested) and then asks for its window to be
// raised (raiseRequested), also when no file came. The lock lives with the settings it protects,
// so a start that sees another runtime folder (ssh, cron, `sudo -u`) or none still finds the
// running program. A program on another computer with the same home (the lock file names its
// host) is left alone: both run.
//
// Both folders are private to the user: made 0700 and refused when another user owns them or
// others can write to them. The socket folder is the runtime folder's "gridlark"
// ($XDG_RUNTIME_DIR), else "gridlark-<uid>" in /tmp; the socket there is "program-<key>.socket",
// the key being 16 hex digits of the SHA-256 of the lock folder's path. No network: the socket is
// a Unix-domain one.
//
// Lock file: "GRIDLARK-LOCK1", the host name and the socket's path, each on a line of its own.
//
// Message (the second start to the running one): "GRIDLARK1", then every absolute path, each
// ended by a NUL byte, then one more NUL. The running program answers "ok\n" once it has read it.
// A message past 1 MiB, or one that does not begin with the header, is dropped.
//
// Main thread only; start() runs once, after the application object exists and before the
// window is made.
class SingleProgram final : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        Running,     // this process is the session's program: go on starting
        HandedOver,  // the running program has the files: exit 0
        Alone,       // no usable folder: go on starting, without hand-over
        Failed,      // a program runs but did not take the files in time: exit 1
    };

    static constexpr std::chrono::milliseconds kHandOverLimit{10000};

    // The lock in `lockFolder`, the socket in `socketFolder`; the one-folder form keeps both in
    // one.
    SingleProgram(std::filesystem::path lockFolder, std::filesystem::path socketFolder,
                  QObject* parent = nullptr);
    explicit SingleProgram(std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleProgram() override;

    // The folder of the lock (the settings folder) and that of the socket (see above).
    static std::filesystem::path defaultLockFolder();
    static std::filesystem::path defaultSocketFolder();

    // Becomes the session's program or hands `files` (made absolute from the working folder) to
    // the running one, waiting for it at most `limit` in all.
    Role start(const QStringList& files, std::chrono::milliseconds limit = kHandOverLimit);

    // Stops listening and lets go of the lock, so that a start from now on becomes the session's
    // program itself: called once the program is quitting and takes no more files.
    void stop();

    // Whether a program holds the lock in `lockFolder` now: a start that would hand its files
    // over. Takes nothing and makes nothing; any thread, before the application object too.
    static bool runningIn(const std::filesystem::path& lockFolder);

    // "program.socket" when both live in one folder; else named after the settings folder, so
    // that programs on different settings folders never take each other's socket.
    std::filesystem::path socketPath() const;
    std::filesystem::path lockPath() const { return lockFolder_ / "program.lock"; }
    // Why start() answered Alone or Failed.
    const std::string& problem() const { return problem_; }

    // The message for `files` and its reading; nullopt for a message that is not one.
    static std::string encode(const QStringList& files);
    static std::optional<QStringList> decode(const std::string& message);

  signals:
    void openRequested(const QString& path);
    void raiseRequested();

  private:
    bool takeLock();
    bool listen();
    // Writes this program's host and socket into the lock file, which it holds.
    void recordSocket();
    // The running program's socket as its lock file names it; empty while it is not written
    // yet. Sets `elsewhere` when that program runs on another host.
    std::filesystem::path runningSocket(bool& elsewhere) const;
    enum class HandOver { Done, NoListener, Failed };
    HandOver handOver(const std::filesystem::path& socket, const std::string& message,
                      std::chrono::steady_clock::time_point deadline);
    void accept();

    std::filesystem::path lockFolder_;
    std::filesystem::path socketFolder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::string problem_;
};
