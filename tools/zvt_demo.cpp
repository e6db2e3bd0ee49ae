// zvt-demo: starts the telemetry SDK against an ingestion server with a demo service, enqueues
// logs, and reports each batch's answer once the SDK has taken it. Exit 0 once every demo log
// (or --expect N of them, logs of earlier runs included) is acknowledged; else 1 with the number
// of logs still stored; 2 for bad arguments. --offline only stores the logs (nothing is sent;
// exit 0 once they are in the store). --tag T gives log i the user id "T-i", so that a server can
// tell the logs apart.
#include "tools/ToolHome.h"

#include "platform/Dispatch.h"

#include "ZevOzozid/ZevOzozid/Internals/Sender/ZVTDependencyConfiguration.h"
#include "ZevOzozid/ZevOzozid/Internals/Sender/ZVTHttpClient.h"
#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTLogDBStorage.h"
#include "ZevOzozid/ZevOzozid/ZVTApplicationInfo.h"
#include "ZevOzozid/ZevOzozid/ZVTServiceAbstract.h"
#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Defaults apply when a flag is absent: 10 logs, a 30 s time-out, online sending, no tag and no
// home folder.
struct Options {
    std::string url;
    std::string secret;
    long count = 10;
    std::string home;
    bool verbose = false;
    long timeoutSeconds = 30;
    bool offline = false;
    std::string tag;
    long expect = -1;  // the count when not given
};

const char* kUsage =
    "usage: zvt-demo --url URL --secret S [--count N] [--home DIR] [--verbose] [--timeout SEC] "
    "[--offline] [--tag T] [--expect N]\n";

// Accepts only a whole decimal number within [min, max] and leaves `out` untouched otherwise.
// Clearing errno lets an overflow that strtol reports as ERANGE be caught. The `end == text` check
// rejects an empty or digit-less value, and `*end != '\0'` rejects trailing text. For example,
// "12" gives 12, while "12s", "" and "-1" with min 0 are refused.
bool parseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

// Fills `options`; false (with a line on stderr) for anything it does not understand.
bool parseArguments(int argc, char** argv, Options& options) {
    // A flag that takes a value matches only if another argument follows it. Otherwise it falls
    // through to the unexpected-argument branch, so a trailing "--url" is reported as unexpected.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--tag" && hasValue) {
            options.tag = argv[++i];
        } else if (arg == "--expect" && hasValue) {
            // An expectation of 0 makes the wait loop in main finish at once.
            if (!parseNumber(argv[++i], 0, 1000000, options.expect)) {
                std::cerr << "zvt-demo: --expect wants a number from 0 to 1000000\n";
                return false;
            }
        } else if (arg == "--url" && hasValue) {
            options.url = argv[++i];
        } else if (arg == "--secret" && hasValue) {
            options.secret = argv[++i];
        } else if (arg == "--home" && hasValue) {
            options.home = argv[++i];
        } else if (arg == "--count" && hasValue) {
            if (!parseNumber(argv[++i], 0, 1000000, options.count)) {
                std::cerr << "zvt-demo: --count wants a number from 0 to 1000000\n";
                return false;
            }
        } else if (arg == "--timeout" && hasValue) {
            // The lower bound of 1 keeps the deadline in the future, so the wait loops run at
            // least once.
            if (!parseNumber(argv[++i], 1, 86400, options.timeoutSeconds)) {
                std::cerr << "zvt-demo: --timeout wants whole seconds from 1 to 86400\n";
                return false;
            }
        } else {
            std::cerr << "zvt-demo: unexpected argument \"" << arg << "\"\n";
            return false;
        }
    }
    // Only the server and the secret are required; every other field has a usable default.
    if (options.url.empty() || options.secret.empty()) {
        std::cerr << "zvt-demo: --url and --secret are required\n";
        return false;
    }
    return true;
}

// The demo's service: one unit that flushes every second.
class DemoService : public ZVTServiceAbstract {
  public:
    // Built on first use and never deleted, so it is never destroyed while the process lives, and
    // finish leaves through _Exit.
    static DemoService& sharedInstance() {
        static auto* instance = new DemoService();
        return *instance;
    }
    std::string className() const override { return "ZVTDemo"; }
    std::string serviceName() const override { return "Demo"; }
    std::string groupId() const override { return "Demo"; }
    std::string logTag() const override { return "ZevOzozidDemo"; }
    // The unit is configured under the same group id that groupId() returns.
    std::optional<ZVTChannelUnitConfiguration> channelUnitConfiguration() const override {
        return ZVTChannelUnitConfiguration::defaultConfiguration(groupId(), 1);
    }
};

// The HTTP client the SDK sends through, printing each batch's answer.
class PrintingHttpClient : public ZVTHttpClientProtocol {
  public:
    // Takes shared ownership of the real client and forwards every call to it, changing only the
    // completion handlers.
    explicit PrintingHttpClient(std::shared_ptr<ZVTHttpClientProtocol> inner)
        : inner_(std::move(inner)) {}

    // The logs are counted from the body before forwarding, and the count is captured into the
    // wrapped handler so that the answer line can report it.
    void sendAsync(const std::string& url, const std::string& method,
                   const std::map<std::string, std::string>& headers,
                   const std::optional<std::string>& data,
                   ZVTHttpRequestCompletionHandler completionHandler) override {
        inner_->sendAsync(url, method, headers, data,
                          printing(countLogs(data), std::move(completionHandler)));
    }
    // The retry intervals and the compression flag pass through unchanged; only the handler is
    // wrapped.
    void sendAsync(const std::string& url, const std::string& method,
                   const std::map<std::string, std::string>& headers,
                   const std::optional<std::string>& data,
                   const std::vector<std::chrono::milliseconds>& retryIntervals,
                   bool compressionEnabled,
                   ZVTHttpRequestCompletionHandler completionHandler) override {
        inner_->sendAsync(url, method, headers, data, retryIntervals, compressionEnabled,
                          printing(countLogs(data), std::move(completionHandler)));
    }
    // Pausing, enabling and the delegate are forwarded so that the SDK's control reaches the real
    // client.
    void pause() override { inner_->pause(); }
    void resume() override { inner_->resume(); }
    void setEnabled(bool isEnabled) override { inner_->setEnabled(isEnabled); }
    std::shared_ptr<ZVTHttpClientDelegate> delegate() const override { return inner_->delegate(); }
    void setDelegate(const std::shared_ptr<ZVTHttpClientDelegate>& delegate) override {
        inner_->setDelegate(delegate);
    }

    // Answers taken by the SDK whose line is not out yet.
    static inline std::atomic<int> answersBeingPrinted{0};

  private:
    // Parses without exceptions (the third argument is false), which yields a discarded value for
    // invalid JSON. It returns 0 for no body, invalid JSON, or a missing or non-array "logs". For
    // example, {"logs":[{},{}]} gives 2.
    static size_t countLogs(const std::optional<std::string>& data) {
        if (!data) return 0;
        auto json = nlohmann::json::parse(*data, nullptr, false);
        if (json.is_discarded() || !json.contains("logs") || !json["logs"].is_array()) return 0;
        return json["logs"].size();
    }
    static ZVTHttpRequestCompletionHandler printing(size_t logs,
                                                    ZVTHttpRequestCompletionHandler handler) {
        return [logs, handler = std::move(handler)](
                   const std::optional<platform::URLResponse>& response, const std::string& body,
                   const std::optional<ZVTError>& error) {
            // Printed once the SDK has taken the answer; the tool leaves only after the line of
            // the answer that acknowledged its last log is out.
            ++answersBeingPrinted;
            // The SDK's handler runs first, so its acknowledgements are counted before the line is
            // printed; the counter raised just before keeps main from leaving in between.
            handler(response, body, error);
            if (response) {
                // Any HTTP answer, including an error status, prints its status; only a missing
                // response prints the failure text.
                std::printf("batch of %zu logs: HTTP %ld\n", logs, response->status);
            } else {
                std::printf("batch of %zu logs: failed (%s)\n", logs,
                            error ? error->localizedDescription.c_str() : "no answer");
            }
            std::fflush(stdout);
            // The counter is lowered after the flush, so a zero in main means every taken answer's
            // line is out.
            --answersBeingPrinted;
        };
    }

    std::shared_ptr<ZVTHttpClientProtocol> inner_;
};

// Counts the demo logs the server acknowledged.
class AcknowledgementCounter : public ZVTChannelDelegate {
  public:
    // Only logs of type "demo" are counted, so the SDK's own logs never raise the count. The field
    // is atomic because main polls it while the channel updates it.
    void channelDidSucceedSendingLog(ZVTChannelProtocol& /*channel*/, ZVTLog& log) override {
        if (log.type() == std::optional<std::string>("demo")) ++acknowledged;
    }
    std::atomic<long> acknowledged{0};
};

// Leaves at once: the SDK's queues keep running for the life of the process.
[[noreturn]] void finish(int code) {
    // _Exit neither flushes stdio nor runs destructors, so buffered output is flushed here;
    // otherwise lines could be lost when stdout is a pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Builds one log of type "demo", the type the counter matches. With tag "run" and n 2 the user id
// is "run-2"; with no tag the user id stays unset.
std::shared_ptr<ZVTLog> demoLog(const std::string& tag, long n) {
    auto log = std::make_shared<ZVTLog>();
    log->setType("demo");
    if (!tag.empty()) log->setUserId(tag + "-" + std::to_string(n));
    return log;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    // Without --home the tool keeps the default home.
    if (!options.home.empty()) useToolHome(options.home);
    platform::mainQueue().bindToCurrentThread();
    ZVTApplicationInfo::setCurrent({"dev.gridlark.zvt-demo", "1.0", "1", "en", 0, 0});
    ZVTZevOzozid::setLogLevel(options.verbose ? ZVTLogLevelVerbose : ZVTLogLevelWarning);

    // Every request the SDK sends goes through the printing wrapper around a plain HTTP client.
    ZVTDependencyConfiguration::setHttpClient(
        std::make_shared<PrintingHttpClient>(std::make_shared<ZVTHttpClient>()));
    ZVTZevOzozid::setLogUrl(options.url);
    ZVTZevOzozid::start(options.secret, std::vector{ZVTServiceClass::of<DemoService>()});
    auto unit = DemoService::sharedInstance().channelUnit();
    auto group = ZVTZevOzozid::sharedInstance().channelGroup();
    // Either pointer is empty when the demo service was not started, and nothing can be enqueued
    // then.
    if (!unit || !group) {
        std::cerr << "zvt-demo: the SDK did not start the demo service\n";
        finish(1);
    }
    auto counter = std::make_shared<AcknowledgementCounter>();
    group->addDelegate(counter);
    // The address of kOffline identifies this pause. It is static so the address stays valid, and
    // offline mode never resumes the group.
    static const int kOffline = 0;
    if (options.offline) group->pauseWithIdentifyingObject(&kOffline);
    // Logs are numbered 0 to count-1, which the tag turns into distinct user ids.
    for (long i = 0; i < options.count; ++i) {
        unit->enqueueItem(demoLog(options.tag, i), ZVTFlagsNormal);
    }
    std::printf("enqueued %ld logs\n", options.count);
    std::fflush(stdout);
    // Offline mode only waits until the logs queue has written the logs to the store; the paused
    // group sends nothing.
    if (options.offline) {
        const bool stored =
            ZVTZevOzozid::waitForLogsQueue(std::chrono::seconds(options.timeoutSeconds));
        std::printf(stored ? "stored\n" : "time-out while storing\n");
        finish(stored ? 0 : 1);
    }
    // --expect can cover logs left by earlier runs. For example, 5 logs now plus 3 stored offline
    // before gives --expect 8.
    const long expected = options.expect >= 0 ? options.expect : options.count;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    // This thread was bound as the main queue, so main-queue work runs only when the loop drains
    // it.
    while (counter->acknowledged < expected && std::chrono::steady_clock::now() < deadline) {
        platform::mainQueue().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the last acknowledgement, waits, up to the same deadline, for the lines of answers
    // still being printed.
    if (counter->acknowledged >= expected) {
        while (PrintingHttpClient::answersBeingPrinted > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf("all %ld logs acknowledged\n", expected);
        finish(0);
    }
    // Counts every stored log, not just demo logs, so logs of other groups appear here too.
    const uint64_t stored = ZVTLogDBStorage().countLogs();
    std::printf("%ld of %ld logs acknowledged; %llu logs still stored\n",
                static_cast<long>(counter->acknowledged), expected,
                static_cast<unsigned long long>(stored));
    finish(1);
}
