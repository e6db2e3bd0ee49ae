#pragma once

#include <QLoggingCategory>

// The category of the program's internal timing lines: how long each loading step took ("<step>
// executed <seconds>s"), when the window was first on screen and when the lap table was filled.
// Off unless turned on, e.g. QT_LOGGING_RULES="gridlark.timing.debug=true". The category is
// safe from any thread; installTimingLog is called once, on the main thread, at start-up.
Q_DECLARE_LOGGING_CATEGORY(timingLog)

// Sends the loading steps' timing lines to timingLog instead of the standard error stream.
void installTimingLog();
