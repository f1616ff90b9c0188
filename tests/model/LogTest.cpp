#include "model/Log.h"

#include <QMap>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace bramblet;

namespace {

constexpr int threadCount = 8;
constexpr int messagesPerThread = 150;

// Message `index` of thread `thread`: lengths from a few bytes to well past a pipe's atomic size
// and stdio's buffer, and every seventh message spans two lines, whose second line starts with
// two spaces so a reader can tell it from the start of a record.
QString messageText(int thread, int index)
{
    const int length = (index * 977 + thread * 131) % 9000;
    QString text = QStringLiteral("%1 %2 ").arg(thread).arg(index) + QString(length, QChar(u'a' + thread));
    if (index % 7 == 0) {
        text += QStringLiteral("\n  continued %1 %2").arg(thread).arg(index);
    }
    return text;
}

QString componentName(int thread)
{
    return QStringLiteral("Worker%1").arg(thread);
}

// Every record each thread should have written, counted.
QMap<QString, int> expectedRecords()
{
    QMap<QString, int> records;
    for (int thread = 0; thread < threadCount; ++thread) {
        for (int index = 0; index < messagesPerThread; ++index) {
            ++records[u'[' + componentName(thread) + QStringLiteral("] ") + messageText(thread, index)];
        }
    }
    return records;
}

void logFromManyThreads()
{
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([thread] {
            const QString component = componentName(thread);
            for (int index = 0; index < messagesPerThread; ++index) {
                log(component, messageText(thread, index));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

// Splits written output back into records: a line that starts with two spaces continues the
// record before it.
QMap<QString, int> recordsIn(const QString &output)
{
    QMap<QString, int> records;
    QString current;
    const auto finish = [&] {
        if (!current.isNull()) {
            ++records[current];
        }
        current = QString();
    };
    QStringList lines = output.split(u'\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "the output must end with a newline";
    lines.removeLast();
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(QStringLiteral("  ")) && !current.isNull()) {
            current += u'\n' + line;
        } else {
            finish();
            current = line;
        }
    }
    finish();
    return records;
}

} // namespace

TEST(Log, ConcurrentLinesReachStandardOutputWhole)
{
    testing::internal::CaptureStdout();
    logFromManyThreads();
    const QString output = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(recordsIn(output), expectedRecords());
}

TEST(Log, CaptureTakesWholeLinesFromConcurrentThreadsAndNothingReachesStandardOutput)
{
    QMap<QString, int> captured;
    testing::internal::CaptureStdout();
    {
        LogCapture capture;
        logFromManyThreads();
        for (const QString &line : capture.lines()) {
            ++captured[line];
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(captured, expectedRecords());
}

TEST(Log, NestedCapturesHandLinesBack)
{
    LogCapture outer;
    log(u"Outer", u"before");
    {
        LogCapture inner;
        log(u"Inner", u"during");
        EXPECT_EQ(inner.lines(), QStringList{QStringLiteral("[Inner] during")});
    }
    log(u"Outer", u"after");
    EXPECT_EQ(outer.lines(), (QStringList{QStringLiteral("[Outer] before"), QStringLiteral("[Outer] after")}));
}
