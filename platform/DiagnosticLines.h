#pragma once

#include <string>

namespace platform {

// The program's own diagnostic lines: what it did or met that someone looking into a run wants
// and a user does not (the circuits a file was measured against, a catalogue that could not be
// read, the text of a CSV export, the video engine's messages). Each goes with its area. By
// default they go to the standard error stream, as the tools want them; the program hands them
// to logging categories of its own, which are off unless turned on.
//
// The lines can be switched off for the whole process (setDiagnosticLinesEnabled(false)): fuzz
// targets and benchmarks that must print nothing per input do. The switch and the writer are
// safe from any thread; the writer is called on the thread that writes the line.
enum class DiagnosticArea {
    Loading,   // session files, the circuit database
    Video,     // the video engine and the still decoder
    Transfer,  // exports, the card import
    Updates,   // the update check
    Usage,     // the usage report: the records it sends, the server's answer
    Window,    // the window's panes
};

using DiagnosticWriter = void (*)(DiagnosticArea area, const char* line);

// Writes one line (without its line break) through the writer; nothing while the lines are off.
void writeDiagnosticLine(DiagnosticArea area, const std::string& line);

// Answers the writer it replaced; null puts back the standard error stream.
DiagnosticWriter setDiagnosticWriter(DiagnosticWriter writer);

bool diagnosticLinesEnabled();
// Answers the setting it replaced.
bool setDiagnosticLinesEnabled(bool enabled);

}  // namespace platform
