#pragma once

#include <QLoggingCategory>

// The category of the program's internal timing lines: how long each loading step took ("<step>
// executed <seconds>s"), when the window was first on screen and when the lap table was filled.
// Off unless turned on, e.g. QT_LOGGING_RULES="gridlark.timing.debug=true". The categories are
// safe from any thread; installTimingLog is called once, on the main thread, at start-up.
Q_DECLARE_LOGGING_CATEGORY(timingLog)

// The category of the usage report's lines (the records it sends, how the server answered).
// Off unless turned on, e.g. QT_LOGGING_RULES="gridlark.usage.debug=true".
Q_DECLARE_LOGGING_CATEGORY(usageLog)

// The categories of the program's other diagnostic lines (platform/DiagnosticLines.h), each off
// unless turned on as the two above: "gridlark.loading" (session files, the circuit database),
// "gridlark.transfer" (exports, the card import), "gridlark.updates" (the update check) and
// "gridlark.window" (the window's panes); the films' libraries write to "gridlark.video"
// (views/MVVideoLog.h).
Q_DECLARE_LOGGING_CATEGORY(loadingLog)
Q_DECLARE_LOGGING_CATEGORY(transferLog)
Q_DECLARE_LOGGING_CATEGORY(updatesLog)
Q_DECLARE_LOGGING_CATEGORY(windowLog)

// Sends the loading steps' timing lines to timingLog instead of the standard error stream, and
// the diagnostic lines of every area to its category.
void installTimingLog();
