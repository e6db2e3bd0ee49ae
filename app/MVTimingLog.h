#pragma once

#include <QLoggingCategory>

// The category of the program's internal timing lines: how long each loading step took ("<step>
// executed <seconds>s"), when the window was first on screen and when the lap table was filled.
// Off unless turned on, e.g. QT_LOGGING_RULES="gridlark.timing.debug=true". The category is
// safe from any thread; installTimingLog is called once, on the main thread, at start-up.
Q_DECLARE_LOGGING_CATEGORY(timingLog)

// The category of the usage report's lines (the records it sends, how the server answered).
// Off unless turned on, e.g. QT_LOGGING_RULES="gridlark.usage.debug=true".
Q_DECLARE_LOGGING_CATEGORY(usageLog)

// Sends the loading steps' timing lines to timingLog instead of the standard error stream, and
// the usage report's lines to usageLog instead of the standard output.
void installTimingLog();
