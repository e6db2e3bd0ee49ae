// The loading steps' timing lines go to the program's timing category, which writes nothing
// unless it is turned on.
#include "app/MVTimingLog.h"

#include "session/MVStepTimer.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList caught;

void catchMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (QString::fromUtf8(context.category) == QLatin1String("gridlark.timing")) caught << text;
}

TEST(TimingLog, StepLinesReachTheCategoryOnlyWhenItIsTurnedOn) {
    const MVStepTimer::LineWriter before = MVStepTimer::setLineWriter(nullptr);
    installTimingLog();
    const QtMessageHandler handler = qInstallMessageHandler(catchMessage);
    caught.clear();

    QLoggingCategory::setFilterRules(QString());
    testing::internal::CaptureStderr();
    { const MVStepTimer timer("quiet step"); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(caught.isEmpty()) << caught.join('\n').toStdString();
    EXPECT_FALSE(timingLog().isDebugEnabled());

    QLoggingCategory::setFilterRules(QStringLiteral("gridlark.timing.debug=true"));
    { const MVStepTimer timer("loud step"); }
    ASSERT_EQ(caught.size(), 1);
    EXPECT_TRUE(caught.front().startsWith("loud step executed ")) << caught.front().toStdString();

    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(handler);
    MVStepTimer::setLineWriter(before);
}

}  // namespace
