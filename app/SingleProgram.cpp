/*
 * Keeps one Gridlark process per settings folder and passes later starts' files to it. start()
 * opens the lock file and loops: the process that takes the exclusive flock listens on the socket
 * and writes its host and socket path into the lock file. Any other start reads that record and
 * hands its encoded paths over the socket, retrying every 10 ms until the deadline while nobody
 * listens yet. In the running process, accept() gathers each connection's bytes until decode()
 * finds the closing NUL, answers, then emits openRequested per file and raiseRequested. stop()
 * closes the server and the lock so a new start can take over.
 */
#include "app/SingleProgram.h"

#include "platform/Crypto.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kHeader[] = "GRIDLARK1";
// The message header is the nine letters plus their NUL, ten bytes, and decode() and accept()
// compare all ten.
constexpr std::size_t kHeaderSize = sizeof kHeader;  // with its NUL
// 1 << 20 is 1048576 bytes; accept() aborts a connection whose buffer grows past it.
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr char kAnswer[] = "ok\n";
// How often a start that found the lock taken looks again for the running program's socket
// (it appears a moment after the lock).
constexpr auto kRetryInterval = std::chrono::milliseconds(10);

// Reads errno when called, so it must run straight after the failing call, before anything else
// can change errno.
std::string errorText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

constexpr char kLockHeader[] = "GRIDLARK-LOCK1";

bool makePrivateFolder(const fs::path& folder, std::string& problem) {
    return platform::folders::makePrivateFolder(folder, &problem) == 0;
}

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still
    // ends in a NUL; a failure answers an empty name.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at 0: a passed deadline gives a zero wait rather than a negative one, which Qt's
    // waits take as no limit.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

QString absolutePath(const QString& argument) {
    if (argument.startsWith(QLatin1String("file://"))) return QUrl(argument).toLocalFile();
    return QFileInfo(argument).absoluteFilePath();
}

}  // namespace

SingleProgram::SingleProgram(fs::path lockFolder, fs::path socketFolder, QObject* parent)
    : QObject(parent), lockFolder_(std::move(lockFolder)), socketFolder_(std::move(socketFolder)) {}

SingleProgram::SingleProgram(fs::path folder, QObject* parent)
    : SingleProgram(folder, folder, parent) {}

SingleProgram::~SingleProgram() {
    stop();
}

void SingleProgram::stop() {
    if (server_ != nullptr) server_->close();  // removes the socket file
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

fs::path SingleProgram::socketPath() const {
    if (socketFolder_ == lockFolder_) return socketFolder_ / "program.socket";
    // Two settings folders sharing one socket folder get different sockets, because each key is
    // the first 16 hex digits of its own normalised path's SHA-256.
    const std::string key =
        platform::crypto::sha256Hex(lockFolder_.lexically_normal().string()).substr(0, 16);
    return socketFolder_ / ("program-" + key + ".socket");
}

fs::path SingleProgram::defaultLockFolder() {
    return platform::folders::appConfig();
}

fs::path SingleProgram::defaultSocketFolder() {
    if (const auto runtime = platform::folders::runtimeHome()) return *runtime / "gridlark";
    return fs::path("/tmp") / ("gridlark-" + std::to_string(::getuid()));
}

// For "/a" and "/b" the message is the header with its NUL, "/a\0", "/b\0" and a final "\0". Empty
// names and names holding a NUL are skipped, since a NUL ends each entry and an empty one ends the
// list.
std::string SingleProgram::encode(const QStringList& files) {
    std::string message(kHeader, kHeaderSize);
    for (const QString& file : files) {
        const QByteArray bytes = QFile::encodeName(file);
        if (bytes.isEmpty() || bytes.contains('\0')) continue;
        message.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        message.push_back('\0');
    }
    message.push_back('\0');
    return message;
}

// Answers nullopt both for a wrong header and for a message not yet complete; bytes after the
// closing NUL are ignored. A header alone ends the loop with nothing found, so it reads as
// incomplete.
std::optional<QStringList> SingleProgram::decode(const std::string& message) {
    if (message.size() < kHeaderSize || message.compare(0, kHeaderSize, kHeader, kHeaderSize) != 0)
        return std::nullopt;
    QStringList files;
    std::size_t at = kHeaderSize;
    while (at < message.size()) {
        const std::size_t end = message.find('\0', at);
        if (end == std::string::npos) return std::nullopt;  // not all there yet
        if (end == at) return files;                        // the closing NUL
        files.append(QFile::decodeName(QByteArray(message.data() + at, end - at)));
        at = end + 1;
    }
    return std::nullopt;
}

SingleProgram::Role SingleProgram::start(const QStringList& files,
                                         std::chrono::milliseconds limit) {
    if (!makePrivateFolder(lockFolder_, problem_) || !makePrivateFolder(socketFolder_, problem_))
        return Role::Alone;
    // sun_path must also hold the terminating NUL, so the path has to be strictly shorter than the
    // field.
    if (sizeof(sockaddr_un::sun_path) <= socketPath().string().size()) {
        problem_ = "the socket path " + socketPath().string() + " is too long";
        return Role::Alone;
    }
    // Opened once before the loop: the same descriptor is used for every lock attempt and for
    // reading the running program's record. O_NOFOLLOW refuses a symbolic link in the lock file's
    // place.
    lockFd_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        problem_ = errorText("cannot open " + lockPath().string());
        return Role::Alone;
    }
    QStringList absolute;
    for (const QString& file : files) absolute.append(absolutePath(file));
    const std::string message = encode(absolute);
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        // Each pass tries the lock first, so if the running program quits while this start waits,
        // this one becomes the running program.
        if (takeLock()) {
            if (!listen()) return Role::Alone;
            recordSocket();
            return Role::Running;
        }
        bool elsewhere = false;
        const fs::path socket = runningSocket(elsewhere);
        if (elsewhere) {
            problem_ = "the Gridlark holding " + lockPath().string() + " runs on another computer";
            return Role::Alone;
        }
        // An empty path means the record is not written yet, which counts like a socket nobody
        // listens on.
        switch (socket.empty() ? HandOver::NoListener : handOver(socket, message, deadline)) {
            case HandOver::Done:
                return Role::HandedOver;
            case HandOver::Failed:
                return Role::Failed;
            case HandOver::NoListener:
                break;
        }
        // The lock is held but nobody listens yet: the running program is just starting.
        if (Clock::now() >= deadline) {
            problem_ = "the running Gridlark does not listen on the socket " + lockPath().string() +
                       " names";
            return Role::Failed;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

bool SingleProgram::runningIn(const fs::path& lockFolder) {
    const int fd = ::open((lockFolder / "program.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int taken;
    // A shared, non-blocking attempt, retried on EINTR: EWOULDBLOCK means another process holds
    // the exclusive lock. A missing lock file answers false.
    while ((taken = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = taken != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // and with it the shared lock, if it was had
    return held;
}

bool SingleProgram::takeLock() {
    // Non-blocking: false when another process holds the lock, or on any error other than EINTR,
    // which is retried.
    while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool SingleProgram::listen() {
    // With the lock held no other program listens: a socket file left here is a crashed run's.
    const QString path = QString::fromStdString(socketPath().string());
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    if (!server_->listen(path)) {
        problem_ = "cannot listen on " + socketPath().string() + ": " +
                   server_->errorString().toStdString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleProgram::accept);
    return true;
}

void SingleProgram::recordSocket() {
    const std::string record =
        std::string(kLockHeader) + "\n" + hostName() + "\n" + socketPath().string() + "\n";
    // Written after the socket listens: a start that reads it finds the program there.
    if (::ftruncate(lockFd_, 0) != 0 ||
        ::pwrite(lockFd_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
        std::fprintf(stderr, "gridlark: cannot note the socket in %s: %s\n", lockPath().c_str(),
                     std::strerror(errno));
    }
}

fs::path SingleProgram::runningSocket(bool& elsewhere) const {
    char bytes[4096];
    const ssize_t n = ::pread(lockFd_, bytes, sizeof bytes, 0);
    if (n <= 0) return {};
    const QStringList lines = QString::fromLocal8Bit(bytes, n).split('\n');
    // A record being written has no last line yet.
    if (lines.size() < 4 || lines[0] != QLatin1String(kLockHeader)) return {};
    if (lines[1].toStdString() != hostName()) {
        elsewhere = true;
        return {};
    }
    return fs::path(QFile::encodeName(lines[2]).toStdString());
}

SingleProgram::HandOver SingleProgram::handOver(const fs::path& socketFile,
                                                const std::string& message,
                                                Clock::time_point deadline) {
    // Blocking waits throughout: this runs before the event loop, and needs none.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketFile.string()));
    if (!socket.waitForConnected(remainingMs(deadline))) {
        const QLocalSocket::LocalSocketError error = socket.error();
        // These two errors mean nobody listens on that path yet, so start() retries from the lock
        // instead of failing.
        if (error == QLocalSocket::ServerNotFoundError ||
            error == QLocalSocket::ConnectionRefusedError)
            return HandOver::NoListener;
        problem_ = "cannot reach the running Gridlark: " + socket.errorString().toStdString();
        return HandOver::Failed;
    }
    socket.write(message.data(), static_cast<qint64>(message.size()));
    while (socket.bytesToWrite() > 0) {
        if (socket.waitForBytesWritten(remainingMs(deadline))) continue;
        // The running program went away (it may have been quitting): try again from the lock.
        if (socket.state() != QLocalSocket::ConnectedState) return HandOver::NoListener;
        problem_ = "the running Gridlark did not take the files in time";
        return HandOver::Failed;
    }
    // The three bytes of "ok\n", without the NUL.
    const qsizetype answerSize = sizeof kAnswer - 1;
    QByteArray answer = socket.readAll();
    while (answer.size() < answerSize) {
        const bool more = socket.waitForReadyRead(remainingMs(deadline));
        answer += socket.readAll();  // what came, also with the running program's hang-up
        // Keeps waiting while bytes still arrive; the loop condition ends it once three bytes are
        // in.
        if (more || answer.size() >= answerSize) continue;
        if (socket.state() != QLocalSocket::ConnectedState) return HandOver::NoListener;
        problem_ = "the running Gridlark did not answer in time";
        return HandOver::Failed;
    }
    if (!answer.startsWith(kAnswer)) {
        problem_ = "the running Gridlark answered something else";
        return HandOver::Failed;
    }
    return HandOver::Done;
}

void SingleProgram::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Each connection has its own buffer, shared with its readyRead handler, so bytes from
        // several reads collect into one message.
        auto buffer = std::make_shared<std::string>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            const QByteArray bytes = socket->readAll();
            buffer->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            // Only the bytes received so far are compared against the header, so a header split
            // across reads is not rejected early.
            const std::size_t header = std::min(buffer->size(), kHeaderSize);
            if (buffer->size() > kMessageLimit ||
                buffer->compare(0, header, kHeader, header) != 0) {
                socket->abort();
                return;
            }
            const auto files = decode(*buffer);
            // Incomplete: the handler waits for the next readyRead with the buffer kept.
            if (!files) return;
            buffer->clear();
            socket->write(kAnswer, sizeof kAnswer - 1);
            socket->flush();
            // The answer is flushed and the connection closed before the files are announced, so
            // the waiting start can exit without waiting for the file opening.
            socket->disconnectFromServer();
            for (const QString& file : *files) emit openRequested(file);
            emit raiseRequested();
        });
        // Bytes that came with the connection itself.
        if (socket->bytesAvailable() > 0) emit socket->readyRead();
    }
}
