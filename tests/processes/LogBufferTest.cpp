// The bounded, batch-flushed log buffer, and a flood of real output through it.

#include "processes/LogBuffer.h"
#include "processes/PTYLineSplitter.h"

#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Sets the content only; the other fields keep what LogEntry gives them.
LogEntry entry(const QString &content)
{
    LogEntry e;
    e.content = content;
    return e;
}

QStringList contents(const QList<LogEntry> &entries)
{
    QStringList out;
    for (const LogEntry &e : entries) {
        out.append(e.content);
    }
    return out;
}

// A buffer with `count` entries "e0".. already flushed.
void fill(LogBuffer &buffer, int count, const QString &prefix = QStringLiteral("e"))
{
    for (int i = 0; i < count; ++i) {
        buffer.append(entry(prefix + QString::number(i)));
    }
    // One flush for the whole batch, so a filled buffer is one version further on. With a count of
    // 0 nothing is pending and the version stays.
    buffer.flush();
}

TEST(LogBufferTest, AppendsBeforeTheFlushArriveTogetherInOneVersionStep)
{
    LogBuffer buffer(1000, 0.12);
    QSignalSpy changes(&buffer, &LogBuffer::changed);
    buffer.append(entry(QStringLiteral("first")));
    buffer.append(entry(QStringLiteral("second")));
    EXPECT_TRUE(buffer.entries().isEmpty()); // appending never shows lines by itself
    EXPECT_TRUE(buffer.isFlushScheduled());

    // flush() is not called here, so the version can only move through the flush that the first
    // append scheduled. Two appends must share it: one version step and one changed signal.
    ASSERT_TRUE(test::waitUntil([&] { return buffer.version() == 1; }));
    EXPECT_EQ(contents(buffer.entries()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(buffer.pendingEntries().isEmpty());
    EXPECT_FALSE(buffer.isFlushScheduled());
    EXPECT_EQ(changes.count(), 1);

    // The next append schedules a new flush of its own.
    buffer.append(entry(QStringLiteral("third")));
    ASSERT_TRUE(test::waitUntil([&] { return buffer.version() == 2; }));
    EXPECT_EQ(buffer.entries().size(), 3);
}

TEST(LogBufferTest, FlushTrimsToTheCapacityInOneStep)
{
    struct Case {
        const char *name;
        int capacity;
        int existing;
        int pending;
        QStringList firstAndLast; // empty when nothing is kept
        int size;
    };
    // 995 + 10 entries are 5 over 1000, so e0 to e4 go and e5 comes first. With 2 + 10 against a
    // capacity of 3, all old entries go as well as p0 to p6. A capacity of 0 keeps nothing, yet
    // the flush still counts as a version step.
    const Case cases[] = {
        {"under capacity", 1000, 5, 3, {QStringLiteral("e0"), QStringLiteral("p2")}, 8},
        {"five oldest dropped", 1000, 995, 10, {QStringLiteral("e5"), QStringLiteral("p9")}, 1000},
        {"pending beyond capacity", 3, 2, 10, {QStringLiteral("p7"), QStringLiteral("p9")}, 3},
        {"capacity zero", 0, 0, 4, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogBuffer buffer(c.capacity, 0.12);
        fill(buffer, c.existing);
        const auto before = buffer.version();
        for (int i = 0; i < c.pending; ++i) {
            buffer.append(entry(QStringLiteral("p%1").arg(i)));
        }
        buffer.flush();
        EXPECT_EQ(buffer.version(), before + 1);
        // Stops the test on a wrong size, since first() and last() below must not be called on an
        // empty list.
        ASSERT_EQ(buffer.entries().size(), c.size);
        if (!c.firstAndLast.isEmpty()) {
            EXPECT_EQ(buffer.entries().first().content, c.firstAndLast[0]);
            EXPECT_EQ(buffer.entries().last().content, c.firstAndLast[1]);
        }
    }
}

TEST(LogBufferTest, FlushWithoutPendingEntriesChangesNothing)
{
    LogBuffer buffer(10, 0.12);
    fill(buffer, 6);
    // Lowering the capacity trims nothing by itself. The 6 entries stay until a flush has
    // something to add; then 6 + 1 against 4 drops e0, e1 and e2.
    buffer.setMaxCapacity(4);
    buffer.flush(); // nothing pending: not even a trim
    EXPECT_EQ(buffer.entries().size(), 6);
    EXPECT_EQ(buffer.version(), 1u);

    buffer.append(entry(QStringLiteral("new")));
    buffer.flush();
    EXPECT_EQ(contents(buffer.entries()),
              (QStringList{QStringLiteral("e3"), QStringLiteral("e4"), QStringLiteral("e5"), QStringLiteral("new")}));
    EXPECT_EQ(buffer.version(), 2u);
}

TEST(LogBufferTest, ClearDropsPendingAndStepsTheVersionOnlyForVisibleEntries)
{
    LogBuffer buffer(10, 0.12);
    // This entry was never visible, so clearing it is no change for a reader: the version stays 0
    // and the scheduled flush is cancelled.
    buffer.append(entry(QStringLiteral("unseen")));
    buffer.clear();
    EXPECT_EQ(buffer.version(), 0u);
    EXPECT_FALSE(buffer.isFlushScheduled());
    buffer.flush();
    EXPECT_EQ(buffer.version(), 0u);

    fill(buffer, 2);
    buffer.append(entry(QStringLiteral("pending")));
    buffer.clear();
    EXPECT_TRUE(buffer.entries().isEmpty());
    EXPECT_TRUE(buffer.pendingEntries().isEmpty());
    // The fill made version 1 and clearing visible entries made 2. The dropped pending entry adds
    // no step of its own.
    EXPECT_EQ(buffer.version(), 2u);
}

TEST(LogBufferTest, SnapshotShowsTheVersionOfTheNextFlush)
{
    LogBuffer buffer(3, 0.12);
    // Each round flushes one entry, which gives 7 versions while the capacity holds the list at 3.
    for (int i = 0; i < 7; ++i) {
        fill(buffer, 1, QStringLiteral("v%1-").arg(i));
    }
    ASSERT_EQ(buffer.version(), 7u);
    EXPECT_EQ(buffer.snapshot().first, 7u);
    EXPECT_EQ(buffer.snapshot().second.size(), 3);

    buffer.append(entry(QStringLiteral("a")));
    buffer.append(entry(QStringLiteral("b")));
    // With lines pending, the snapshot already includes them: 3 visible + 2 pending = 5 entries
    // under version 7 + 1 = 8. The buffer itself stays at 7 until the flush brings it to the
    // announced number, so comparing versions won't take that flush for something newer.
    const auto [version, entries] = buffer.snapshot();
    EXPECT_EQ(version, 8u);
    EXPECT_EQ(entries.size(), 5); // untrimmed
    EXPECT_EQ(entries.last().content, QStringLiteral("b"));
    EXPECT_EQ(buffer.version(), 7u);
    buffer.flush();
    EXPECT_EQ(buffer.version(), 8u);
}

TEST(LogBufferTest, FlushIntervalHasAFloorAndDestroyedBuffersNeverFlush)
{
    // Zero and negative intervals are raised to 0.01 seconds.
    EXPECT_DOUBLE_EQ(LogBuffer(10, 0).flushInterval(), 0.01);
    EXPECT_DOUBLE_EQ(LogBuffer(10, -1).flushInterval(), 0.01);

    auto *buffer = new LogBuffer(10, 0.01);
    buffer->append(entry(QStringLiteral("x")));
    delete buffer; // its pending flush goes with it
    // Created later with the same interval, so by the time this one flushes, the deleted buffer's
    // flush would have been due as well and would have touched freed memory.
    LogBuffer other(10, 0.01);
    other.append(entry(QStringLiteral("y")));
    EXPECT_TRUE(test::waitUntil([&] { return other.version() == 1; }));
}

// 10 MB of numbered lines read in 4 KB pieces, as a busy server prints them: the buffer keeps
// the newest lines only and never holds more than its capacity, pending lines included.
TEST(LogBufferTest, TenMegabytesOfOutputStayWithinTheCapacity)
{
    const int capacity = 1000;
    LogBuffer buffer(capacity, 0.12);
    PTYLineSplitter splitter;

    QByteArray output;
    int lines = 0;
    while (output.size() < 10 * 1024 * 1024) {
        // Colour codes, two-byte characters and a CR LF pair in each line let the 4096-byte cuts
        // fall inside a character, inside an escape sequence or between CR and LF.
        output += QByteArray("\x1b[32mline ") + QByteArray::number(lines++) +
            QByteArray(" \xc3\xa9t\xc3\xa9 lorem ipsum dolor sit amet, consectetur adipiscing\x1b[0m\r\n");
    }
    qsizetype mostPending = 0;
    int delivered = 0;
    for (qsizetype at = 0; at < output.size(); at += 4096) {
        // The last piece is shorter, and sliced() must not reach past the end, hence the minimum.
        // The view avoids copying the output for each read.
        for (PTYLineSplitter::Line &line :
             splitter.feed(QByteArrayView(output).sliced(at, std::min<qsizetype>(4096, output.size() - at)))) {
            buffer.append(entry(line.text));
            ++delivered;
        }
        // Nothing in this loop flushes or runs the event loop, so pending lines would pile up
        // without limit if append() didn't bound them itself.
        mostPending = std::max(mostPending, buffer.pendingEntries().size());
    }
    buffer.flush();

    EXPECT_EQ(delivered, lines);
    EXPECT_LE(mostPending, capacity);
    ASSERT_EQ(buffer.entries().size(), capacity);
    EXPECT_TRUE(buffer.entries().first().content.contains(QStringLiteral("line %1 ").arg(lines - capacity)));
    EXPECT_TRUE(buffer.entries().last().content.contains(QStringLiteral("line %1 ").arg(lines - 1)));
    EXPECT_TRUE(buffer.entries().last().content.contains(QStringLiteral("\u00e9t\u00e9")));
    for (int i = 1; i < capacity; ++i) {
        ASSERT_NE(buffer.entries()[i].id, buffer.entries()[i - 1].id);
    }
}

} // namespace
} // namespace bramblet
