/*
 * Starts the telemetry SDK from values gathered once from the environment and the build.
 * telemetryLaunchFromEnvironment fills a TelemetryLaunch; launchTelemetry checks the switch,
 * registers the application info, resolves and applies the endpoint, starts the SDK, and reports
 * the wall and processor time it took through timingLine. The resolved endpoint decides whether
 * network requests are allowed.
 */
#include "app/TelemetryLaunch.h"

#include "app/MVTimingLog.h"
#include "app/TelemetryEndpoint.h"

#include "session/MVHelperMotion.h"

#include "platform/Clock.h"

#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef GRIDLARK_TELEMETRY_URL
#define GRIDLARK_TELEMETRY_URL ""
#endif
#ifndef GRIDLARK_VERSION
#define GRIDLARK_VERSION "0.0.0"
#endif

bool isTelemetrySwitchedOn(const char* switchValue) {
    // Unset means on; only the exact text "off" turns it off, so "OFF" or "0" leave it on.
    return switchValue == nullptr || std::strcmp(switchValue, "off") != 0;
}

ZVTApplicationInfo telemetryApplicationInfo() {
    ZVTApplicationInfo info;
    info.identifier = MVHelper::kScratchFolderName;
    info.version = GRIDLARK_VERSION;
    info.build = GRIDLARK_VERSION;
    info.preferredLocalization = "en";
    // With no primary screen the size fields keep their default values.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        info.screenWidth = screen->size().width();
        info.screenHeight = screen->size().height();
    }
    return info;
}

void applyTelemetryEndpoint(const std::optional<std::string>& endpoint) {
    // Without an endpoint the log URL is left as it was.
    if (endpoint) ZVTZevOzozid::setLogUrl(*endpoint);
    // Written at every launch: a run without an endpoint keeps its logs in the store, and the
    // next run that has one sends them.
    ZVTZevOzozid::setNetworkRequestsAllowed(endpoint.has_value());
}

TelemetryLaunch telemetryLaunchFromEnvironment() {
    TelemetryLaunch launch;
    // The getenv pointers are kept as they are, so they stay valid only while nothing changes the
    // environment.
    launch.switchValue = std::getenv(kTelemetrySwitchVariable);
    launch.endpointValue = std::getenv(kTelemetryEndpointVariable);
    launch.configuredEndpoint = GRIDLARK_TELEMETRY_URL;
    launch.services = telemetryServiceClasses();
    launch.logLine = [](const std::string& line) {
        std::fprintf(stderr, "gridlark: %s\n", line.c_str());
    };
    launch.timingLine = [](const std::string& line) {
        qCDebug(timingLog, "gridlark: %s", line.c_str());
    };
    return launch;
}

bool launchTelemetry(const TelemetryLaunch& launch) {
    if (!isTelemetrySwitchedOn(launch.switchValue)) return false;
    // Both clocks are read before the first SDK call, so the reported times cover the whole start,
    // endpoint check included.
    const auto began = std::chrono::steady_clock::now();
    const auto processorBegan = platform::threadProcessorTime();
    ZVTApplicationInfo::setCurrent(telemetryApplicationInfo());
    const std::optional<std::string> endpoint =
        telemetryEndpoint(launch.endpointValue, launch.configuredEndpoint, launch.logLine);
    applyTelemetryEndpoint(endpoint);
    ZVTZevOzozid::start(std::string(kTelemetryAppSecret), launch.services);
    // Without a timingLine nothing is measured or written.
    if (launch.timingLine) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - began)
                                .count();
        const auto processor = std::chrono::duration_cast<std::chrono::microseconds>(
                                   platform::threadProcessorTime() - processorBegan)
                                   .count();
        // Without an endpoint, 1520 us of wall time and 900 us of processor time give "telemetry
        // started in 1520 us (900 us ...); no endpoint, ...".
        launch.timingLine("telemetry started in " + std::to_string(micros) + " us (" +
                          std::to_string(processor) + " us of the main thread's processor time); " +
                          (endpoint ? "logs go to " + *endpoint
                                    : "no endpoint, logs are kept until a run that has one"));
    }
    return true;
}

bool waitForTelemetryStore(std::chrono::milliseconds limit) {
    return ZVTZevOzozid::waitForLogsQueue(limit);
}
