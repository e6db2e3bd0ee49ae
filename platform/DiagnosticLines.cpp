/*
 * Keeps the process-wide diagnostic writer and the on/off switch in function-local atomics, so any
 * thread can write a line while another thread swaps either of them.
 */
#include "platform/DiagnosticLines.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

void writeToStandardError(DiagnosticArea, const char* line) {
    std::fprintf(stderr, "%s\n", line);
}

std::atomic<DiagnosticWriter>& writerSlot() {
    // Starts at standard error. setDiagnosticWriter never stores null, so writeDiagnosticLine
    // calls the loaded writer without a check.
    static std::atomic<DiagnosticWriter> writer{&writeToStandardError};
    return writer;
}

std::atomic<bool>& enabledFlag() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

}  // namespace

void writeDiagnosticLine(DiagnosticArea area, const std::string& line) {
    if (!diagnosticLinesEnabled()) return;
    writerSlot().load(std::memory_order_acquire)(area, line.c_str());
}

DiagnosticWriter setDiagnosticWriter(DiagnosticWriter writer) {
    return writerSlot().exchange(writer ? writer : &writeToStandardError);
}

bool diagnosticLinesEnabled() {
    return enabledFlag().load(std::memory_order_relaxed);
}

bool setDiagnosticLinesEnabled(bool enabled) {
    return enabledFlag().exchange(enabled);
}

}  // namespace platform
