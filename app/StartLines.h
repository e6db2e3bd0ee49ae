#pragma once

#include "session/MVStepTimer.h"

#include "platform/DiagnosticLines.h"

// The loading steps' timing lines and the diagnostic lines written before the program's logging
// categories exist: the reading of the session files named on the command line begins before
// the toolkit is loaded. They are held, in order, and written through the categories' writers
// once those are installed, so that a line of that reading goes where every other line goes
// (off unless turned on) and never to the terminal. Any thread.
namespace StartLines {

// From now on the lines are held. Main thread, before any thread that may write one starts.
void hold();

// Writes the held lines through `timing` and `diagnostic`; every later line goes straight to
// them. Without a hold before it, it only installs them.
void release(MVStepTimer::LineWriter timing, platform::DiagnosticWriter diagnostic);

}  // namespace StartLines
