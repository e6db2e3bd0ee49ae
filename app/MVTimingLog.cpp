#include "app/MVTimingLog.h"

#include "session/MVStepTimer.h"

// Debug lines are the only ones written to it, so the category stays silent by default.
Q_LOGGING_CATEGORY(timingLog, "gridlark.timing", QtInfoMsg)

void installTimingLog() {
    MVStepTimer::setLineWriter([](const char* line) { qCDebug(timingLog, "%s", line); });
}
