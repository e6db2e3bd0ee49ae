#pragma once

#include "platform/DiagnosticLines.h"

#include <atomic>
#include <chrono>
#include <cstdio>

// Writes "<name> executed <seconds>s" when it goes out of scope: the timing line of one loading
// step. The line goes to the line writer, by default the standard error stream; the program
// hands the lines to a logging category of its own that is off unless turned on.
//
// The lines can be switched off for the whole process (setLinesEnabled(false)), together with
// the program's other diagnostic lines (platform/DiagnosticLines.h), which share the switch. The
// program leaves them on; fuzzing and tools that must print nothing per input turn them off.
// The switch and the writer are safe from any thread.
class MVStepTimer {
  public:
    explicit MVStepTimer(const char* name) : name_(name) {}
    ~MVStepTimer() {
        if (!linesEnabled()) return;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        writeTiming(name_, elapsed.count());
    }

    // Writes one timing line through the line writer (nothing while the lines are off).
    static void writeTiming(const char* name, double seconds) {
        if (!linesEnabled()) return;
        char line[256];
        std::snprintf(line, sizeof line, "%s executed %fs", name, seconds);
        writerSlot().load(std::memory_order_acquire)(line);
    }

    // Takes a line without its line break; answers the writer it replaced.
    using LineWriter = void (*)(const char* line);
    static LineWriter setLineWriter(LineWriter writer) {
        return writerSlot().exchange(writer ? writer : &writeToStandardError);
    }

    static bool linesEnabled() { return platform::diagnosticLinesEnabled(); }
    MVStepTimer(const MVStepTimer&) = delete;
    MVStepTimer& operator=(const MVStepTimer&) = delete;

    // For tests: answers the setting it replaced.
    static bool setLinesEnabled(bool enabled) {
        return platform::setDiagnosticLinesEnabled(enabled);
    }

  private:
    static void writeToStandardError(const char* line) { std::fprintf(stderr, "%s\n", line); }
    static std::atomic<LineWriter>& writerSlot() {
        static std::atomic<LineWriter> writer{&writeToStandardError};
        return writer;
    }

    const char* name_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
