/*
 * Defines the program's logging categories and routes two kinds of lines into them. Loading-step
 * timing lines go to timingLog, and each diagnostic line goes to the category of its area. Every
 * category's threshold is info, and every line is written at debug level.
 */
#include "app/MVTimingLog.h"

#include "views/MVVideoLog.h"

#include "session/MVStepTimer.h"

#include "platform/DiagnosticLines.h"

// Debug lines are the only ones written to them, so the categories stay silent by default.
Q_LOGGING_CATEGORY(timingLog, "gridlark.timing", QtInfoMsg)
Q_LOGGING_CATEGORY(usageLog, "gridlark.usage", QtInfoMsg)
Q_LOGGING_CATEGORY(loadingLog, "gridlark.loading", QtInfoMsg)
Q_LOGGING_CATEGORY(transferLog, "gridlark.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(updatesLog, "gridlark.updates", QtInfoMsg)
Q_LOGGING_CATEGORY(windowLog, "gridlark.window", QtInfoMsg)

namespace {

using Category = const QLoggingCategory& (*)();

// Window, and any area the switch does not list, falls through to windowLog. Video goes to the
// category declared by the video libraries.
Category categoryOf(platform::DiagnosticArea area) {
    switch (area) {
        case platform::DiagnosticArea::Loading:
            return &loadingLog;
        case platform::DiagnosticArea::Video:
            return &videoLog;
        case platform::DiagnosticArea::Transfer:
            return &transferLog;
        case platform::DiagnosticArea::Updates:
            return &updatesLog;
        case platform::DiagnosticArea::Usage:
            return &usageLog;
        case platform::DiagnosticArea::Window:
            break;
    }
    return &windowLog;
}

}  // namespace

void installTimingLog() {
    // Lines are passed through "%s" so that any percent sign inside them prints as it is, instead
    // of being read as a format.
    MVStepTimer::setLineWriter([](const char* line) { qCDebug(timingLog, "%s", line); });
    platform::setDiagnosticWriter([](platform::DiagnosticArea area, const char* line) {
        const Category category = categoryOf(area);
        qCDebug(category, "%s", line);
    });
}
