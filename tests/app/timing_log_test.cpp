// The loading steps' timing lines and the usage report's lines go to categories of the
// program's own, which write nothing unless they are turned on.
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include "app/MVTimingLog.h"

#include "transfer/core/MVReachability.h"
#include "transfer/core/MVUsageReporter.h"

#include "session/MVStepTimer.h"

#include "platform/DiagnosticLines.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <future>

namespace {

// Filled by catchMessage; they live at file scope because a Qt message handler is a plain function
// pointer and cannot capture. Each test clears its list before the part it checks.
QStringList caught;
QStringList caughtUsage;

// Sorts each message by its category name alone, whatever its type; messages of other categories
// are dropped, not passed on to the handler installed before.
void catchMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
    const QString category = QString::fromUtf8(context.category);
    if (category == QLatin1String("gridlark.timing")) caught << text;
    if (category == QLatin1String("gridlark.usage")) caughtUsage << text;
}

// A reachability that always reports a network, handed to the reporter so the outcome does not
// depend on the machine's own connection.
struct Connected final : MVReachability {
    bool isConnectedToNetwork() override { return true; }
};

TEST(TimingLog, StepLinesReachTheCategoryOnlyWhenItIsTurnedOn) {
    // The previous writer is kept and put back at the end, so later tests find the timer as it
    // was.
    const MVStepTimer::LineWriter before = MVStepTimer::setLineWriter(nullptr);
    installTimingLog();
    const QtMessageHandler handler = qInstallMessageHandler(catchMessage);
    caught.clear();

    // No rules: the category's debug level stays off, as the isDebugEnabled check confirms, so the
    // timer's line must be neither caught nor printed on stderr.
    QLoggingCategory::setFilterRules(QString());
    testing::internal::CaptureStderr();
    { const MVStepTimer timer("quiet step"); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(caught.isEmpty()) << caught.join('\n').toStdString();
    EXPECT_FALSE(timingLog().isDebugEnabled());

    // Turning on just this category's debug level is enough: the timer, ended by its scope, gives
    // exactly one line starting with its name and "executed ".
    QLoggingCategory::setFilterRules(QStringLiteral("gridlark.timing.debug=true"));
    { const MVStepTimer timer("loud step"); }
    ASSERT_EQ(caught.size(), 1);
    EXPECT_TRUE(caught.front().startsWith("loud step executed ")) << caught.front().toStdString();

    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(handler);
    MVStepTimer::setLineWriter(before);
}

// A start with usage records pending sends them; the body and the answer are the usage
// category's lines, not the terminal's.
TEST(TimingLog, UsageLinesReachTheirCategoryOnlyWhenItIsTurnedOn) {
    testing_support::LoopbackServer server;
    server.post("/api/UpdateCheck", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("thanks", "text/plain");
    });
    testing_support::TempDir dir;
    platform::UserDefaults defaults(dir / "defaults.json");
    Connected network;
    MVUsageReporter::Config config;
    config.host = "http://127.0.0.1:" + std::to_string(server.port());
    config.allowLoopbackHttpForTests = true;
    // Each start builds a fresh reporter over the same defaults file, so a record kept by one
    // start is still pending at the next. It waits, up to 20 seconds, only when sendUsageAtStartup
    // reports that a send began; a failed ASSERT leaves only the lambda.
    const auto startOnce = [&] {
        std::promise<void> handled;
        MVUsageReporter reporter(config, defaults, network);
        if (reporter.sendUsageAtStartup([&handled](bool) { handled.set_value(); })) {
            ASSERT_EQ(handled.get_future().wait_for(std::chrono::seconds(20)),
                      std::future_status::ready);
        }
    };
    const platform::DiagnosticWriter before = platform::setDiagnosticWriter(nullptr);
    installTimingLog();
    const QtMessageHandler handler = qInstallMessageHandler(catchMessage);
    caughtUsage.clear();

    QLoggingCategory::setFilterRules(QString());
    startOnce();  // the first start only keeps its record
    testing::internal::CaptureStdout();
    startOnce();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(caughtUsage.isEmpty()) << caughtUsage.join('\n').toStdString();

    // Two starts again, now with the debug level on: exactly two lines are expected, the sent body
    // holding the ComponentCode key, then the server's status with its text.
    QLoggingCategory::setFilterRules(QStringLiteral("gridlark.usage.debug=true"));
    startOnce();
    startOnce();
    ASSERT_EQ(caughtUsage.size(), 2) << caughtUsage.join('\n').toStdString();
    EXPECT_TRUE(caughtUsage[0].contains("\"ComponentCode\"")) << caughtUsage[0].toStdString();
    EXPECT_EQ(caughtUsage[1], "200 which means it is OK thanks");

    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(handler);
    platform::setDiagnosticWriter(before);
    MVStepTimer::setLineWriter(nullptr);
}

}  // namespace
