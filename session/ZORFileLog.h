#pragma once

#include "platform/UserDefaults.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The program's switchable diagnostic log: "Gridlark Log.txt" on the user's Desktop, one UTF-8
// line per message, no prefix or time stamp. It is off unless the user turns it on; the switch
// lives in the user-defaults store under "logUserDefaultString" and is read on every write, so a
// change holds from the very next line. The file is created by the first line written and is never
// truncated. Callers pass a finished one-line message and never test the switch themselves.
//
// Thread-safe: every line is written whole, with one append of the complete line, under a
// process-wide lock, so lines of concurrent writers never interleave. Failures are silent (the
// line is lost and the next call tries again).
class ZORFileLog {
  public:
    // `file` none: the Desktop's "Gridlark Log.txt", looked up on every write.
    explicit ZORFileLog(platform::UserDefaults& defaults = platform::UserDefaults::standard(),
                        std::optional<std::filesystem::path> file = std::nullopt);

    // The log of the standard store and the Desktop; created on first use, never freed.
    static ZORFileLog& shared();

    // The program's calls, on shared().
    static void turnOnLog() { shared().turnOn(); }
    static void turnOffLog() { shared().turnOff(); }
    static bool isTurnOnLog() { return shared().isOn(); }
    static void writeToTextFile(const std::string& message) { shared().write(message); }

    // Stores the switch and flushes the store at once.
    void turnOn();
    void turnOff();
    bool isOn() const;
    // Appends message and a line feed when the switch is on; bytes that are not UTF-8 are
    // replaced by U+FFFD, so the file stays valid UTF-8.
    void write(const std::string& message);
    // The lines, each as write() writes it, in one append (a burst of many lines, such as one
    // per sample row).
    void writeLines(const std::vector<std::string>& messages);

    // Where the log is written now.
    std::filesystem::path logFile() const;
    // "<Desktop>/Gridlark Log.txt".
    static std::filesystem::path defaultLogFile();

  private:
    platform::UserDefaults& defaults_;
    std::optional<std::filesystem::path> file_;
};

// The diagnostic log's switch read once, for the lines of one piece of work (a session's load,
// a preview's summary): work that starts with the log off builds and writes none of its lines,
// so it costs one look at the switch however many lines it would write. Lines go through the
// log's own write, so turning the log off stops them at once; turned on meanwhile, the log has
// the lines of the work started after. One thread at a time.
class ZORFileLogRun {
  public:
    // Off: writes nothing.
    ZORFileLogRun() = default;
    // On when `log` is on now.
    explicit ZORFileLogRun(ZORFileLog& log) : log_(log.isOn() ? &log : nullptr) {}
    // The run of the program's log.
    static ZORFileLogRun shared() { return ZORFileLogRun(ZORFileLog::shared()); }

    bool isOn() const { return log_ != nullptr; }
    // Writes the line `make()` gives; `make` runs only when the run is on.
    template <typename Make>
    void write(Make&& make) const {
        if (!log_) return;
        built_.fetch_add(1, std::memory_order_relaxed);
        log_->write(make());
    }
    // Writes lines its caller built (counted as built even when the run is off).
    void writeLines(const std::vector<std::string>& lines) const {
        built_.fetch_add(lines.size(), std::memory_order_relaxed);
        if (log_ && !lines.empty()) log_->writeLines(lines);
    }

    // The lines built for runs of the log since the process began, written or not: with the log
    // off, a load or a preview adds none. Safe from any thread.
    static std::uint64_t linesBuilt() { return built_.load(std::memory_order_relaxed); }

  private:
    ZORFileLog* log_ = nullptr;
    inline static std::atomic<std::uint64_t> built_{0};
};
