/*
 * Buffers timing and diagnostic lines in one process-wide record until real writers exist, then
 * replays them in arrival order. hold installs the two holding writers and empties the buffer;
 * release stores and installs the real writers and drains the buffer. A holding writer appends
 * while its real writer is unset, else forwards to it.
 */
#include "app/StartLines.h"

#include <mutex>
#include <string>
#include <vector>

namespace StartLines {

namespace {

struct HeldLine {
    bool timing;
    platform::DiagnosticArea area;
    std::string text;
};

struct Held {
    std::mutex mutex;
    std::vector<HeldLine> lines;
    // Set once released: a writer that read the holding writer just before the release writes
    // its line through these.
    MVStepTimer::LineWriter timing = nullptr;
    platform::DiagnosticWriter diagnostic = nullptr;
};

Held& held() {
    static Held shared;
    return shared;
}

void holdTimingLine(const char* line) {
    Held& h = held();
    std::unique_lock lock(h.mutex);
    if (h.timing == nullptr) {
        // Timing lines carry a placeholder area; only diagnostic lines use it.
        h.lines.push_back({true, platform::DiagnosticArea::Loading, line});
        return;
    }
    const MVStepTimer::LineWriter writer = h.timing;
    // The writer runs after the mutex is released, so threads are not held up behind a slow write.
    lock.unlock();
    writer(line);
}

void holdDiagnosticLine(platform::DiagnosticArea area, const char* line) {
    Held& h = held();
    std::unique_lock lock(h.mutex);
    if (h.diagnostic == nullptr) {
        h.lines.push_back({false, area, line});
        return;
    }
    const platform::DiagnosticWriter writer = h.diagnostic;
    lock.unlock();
    writer(area, line);
}

}  // namespace

void hold() {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    // Reset so that after an earlier release the lines are held again.
    h.timing = nullptr;
    h.diagnostic = nullptr;
    h.lines.clear();
    MVStepTimer::setLineWriter(&holdTimingLine);
    platform::setDiagnosticWriter(&holdDiagnosticLine);
}

void release(MVStepTimer::LineWriter timing, platform::DiagnosticWriter diagnostic) {
    Held& h = held();
    // The held lines are written before any line that waits for the lock behind them.
    std::lock_guard lock(h.mutex);
    h.timing = timing;
    h.diagnostic = diagnostic;
    MVStepTimer::setLineWriter(timing);
    platform::setDiagnosticWriter(diagnostic);
    for (const HeldLine& line : h.lines) {
        if (line.timing) {
            timing(line.text.c_str());
        } else {
            diagnostic(line.area, line.text.c_str());
        }
    }
    h.lines.clear();
}

}  // namespace StartLines
