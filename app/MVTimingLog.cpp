#include "app/MVTimingLog.h"

#include "transfer/core/MVUsageReporter.h"

#include "session/MVStepTimer.h"

// Debug lines are the only ones written to them, so the categories stay silent by default.
Q_LOGGING_CATEGORY(timingLog, "gridlark.timing", QtInfoMsg)
Q_LOGGING_CATEGORY(usageLog, "gridlark.usage", QtInfoMsg)

void installTimingLog() {
    MVStepTimer::setLineWriter([](const char* line) { qCDebug(timingLog, "%s", line); });
    MVUsageReporter::setLineWriter(
        [](const std::string& line) { qCDebug(usageLog, "%s", line.c_str()); });
}
