// How answers are written without holding up the GUI thread: the hand-written string and date
// forms against Qt's own, answers written later on the network thread byte for byte as written at
// once, and waiting requests taken one per event-loop turn.

#include "ApiTestSupport.h"
#include "model/Json.h"

#include "api/APIRecords.h"
#include "api/HTTPResponse.h"
#include "api/JsonText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace bramblet::test {
namespace {

// The plain form: the whole text through Qt's UTF-8 encoder, then escaped byte by byte.
QByteArray referenceQuoted(const QString &text)
{
    QByteArray out = "\"";
    for (const char ch : text.toUtf8()) {
        // Where plain char is signed, UTF-8 bytes from 0x80 up are negative. Without the cast they
        // would pass the c < 0x20 test below and be written as control characters.
        const auto c = static_cast<unsigned char>(ch);
        // The slash is escaped as well, though JSON doesn't require it: a/b comes out as "a\/b".
        if (c == '"' || c == '\\' || c == '/') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c < 0x20) {
            out += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
        } else {
            // 0x7f and the bytes of multi-byte characters go through unescaped.
            out += ch;
        }
    }
    return out + '"';
}

struct TextCase {
    const char *name;
    QString text;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Failures then show the case name in place of the value's raw bytes.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class QuotedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(QuotedText, MatchesQtsEncoder)
{
    EXPECT_EQ(jsontext::quoted(GetParam().text), referenceQuoted(GetParam().text));
}

// The cases mix runs of plain text with characters that need escaping or more than one byte. For a
// lone surrogate the expected bytes are whatever toUtf8() puts in its place. LongMixedRuns repeats
// 11 UTF-16 units 3000 times, which makes 33000 units that keep switching between the kinds. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    JsonText, QuotedText,
    ::testing::Values(TextCase{"Empty", QString()}, TextCase{"Ascii", QStringLiteral("GET /api/items 200 in 12ms")},
                      TextCase{"Escapes", QStringLiteral("\"q\" \\ / \n\r\t\b\f \u0001\u001f\u007f")},
                      TextCase{"Latin1", QStringLiteral("caf\u00e9 na\u00efve")},
                      TextCase{"Cjk", QStringLiteral("\u65e5\u672c\u8a9e/\u30c6\u30b9\u30c8")},
                      TextCase{"SurrogatePair", QStringLiteral("a\U0001F600b")},
                      TextCase{"LoneHighSurrogate", QString(QChar(0xD83D)) + QStringLiteral("x")},
                      TextCase{"LoneLowSurrogateBetweenAscii",
                               QStringLiteral("x") + QString(QChar(0xDE00)) + QStringLiteral("y")},
                      TextCase{"NonAsciiThenEscape", QStringLiteral("\u00e9\n\u00e9\"")},
                      TextCase{"LongMixedRuns", QStringLiteral("\u00e9\u001b[1m/\"x\U0001F600\u0001").repeated(3000)}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

struct DateCase {
    const char *name;
    QDateTime date;
};

void PrintTo(const DateCase &c, std::ostream *os)
{
    *os << c.name;
}

class DateForm : public ::testing::TestWithParam<DateCase> {};

// An invalid date formats to an empty string, so the expected text for it is a pair of quotes with
// nothing between them.
QByteArray qtsDate(const QDateTime &date)
{
    return referenceQuoted(date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
}

QByteArray writtenDate(const QDateTime &date)
{
    // The buffer starts non-empty to show that the date is appended. If the call replaced the
    // contents, mid(1) would cut off the opening quote and the comparison would fail.
    QByteArray out = "x";
    jsontext::appendQuotedDate(out, date);
    return out.mid(1);
}

TEST_P(DateForm, MatchesQtsFormatter)
{
    const QDateTime &date = GetParam().date;
    EXPECT_EQ(api::dateText(date), date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    EXPECT_EQ(writtenDate(date), qtsDate(date));
}

// Every 97th day from before the first year written to past the last, at a time that moves
// through the day (milliseconds included, which are dropped, never rounded up).
TEST(DateForm, DirectFormMatchesQtsAcrossTheCalendar)
{
    const qint64 first = QDateTime(QDate(0, 12, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(10000, 2, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // A step is 97 days plus 1 h 0 min 1.999 s, so a step taken from midnight lands on
    // 01:00:01.999 and must be written as 01:00:01. The qint64 factor is needed because 97 *
    // 86400000 is 8380800000, too large for a 32-bit int.
    for (qint64 ms = first; ms < last; ms += 97 * qint64(86400000) + 3601999) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // ASSERT ends the loop at the first mismatch, and the printed milliseconds are enough to
        // rebuild the failing date.
        ASSERT_EQ(writtenDate(date), qtsDate(date)) << ms;
    }
}

TEST(IdForm, DirectFormIsTheUpperCaseText)
{
    // The three fixed ids repeat the same hex digit within each byte, so it falls to the random
    // one to show two digits written in the wrong order.
    for (const QUuid &id : {QUuid(), QUuid(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}")),
                            QUuid(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffffff}")), QUuid::createUuid()}) {
        QByteArray out = "x";
        jsontext::appendQuotedId(out, id);
        EXPECT_EQ(out.mid(1), jsontext::quoted(json::uuidText(id))) << qPrintable(json::uuidText(id));
    }
}

// OffsetAcrossMidnight is 00:30 at one hour ahead of UTC, so it must come out as
// 2026-12-31T23:30:00Z, with day, month and year all changed. JustBeforeTheEpoch is
// 1969-12-31T23:59:59Z, where a division that rounds towards zero would give 1970 instead.
// EarlyYear needs its year padded to 0007. LocalTime depends on the machine's zone, but both sides
// convert the same value, so the comparison holds anywhere.
INSTANTIATE_TEST_SUITE_P(
    APIRecords, DateForm,
    ::testing::Values(DateCase{"Utc", QDateTime(QDate(2026, 12, 17), QTime(9, 5, 7, 999), Qt::UTC)},
                      DateCase{"OffsetAcrossMidnight", QDateTime(QDate(2027, 1, 1), QTime(0, 30), QTimeZone(3600))},
                      DateCase{"EarlyYear", QDateTime(QDate(7, 3, 4), QTime(1, 2, 3), Qt::UTC)},
                      DateCase{"LastYearWritten", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
                      DateCase{"BeyondFourDigits", QDateTime(QDate(12345, 1, 1), QTime(0, 0), Qt::UTC)},
                      DateCase{"JustBeforeTheEpoch", QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)},
                      DateCase{"FirstDayWritten", QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)},
                      DateCase{"DayBeforeTheFirst", QDateTime(QDate(0, 12, 31), QTime(23, 59, 59), Qt::UTC)},
                      DateCase{"LocalTime", QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::LocalTime)},
                      DateCase{"Invalid", QDateTime()}),
    [](const ::testing::TestParamInfo<DateCase> &info) { return std::string(info.param.name); });

// ---- The log answer written straight from its fields

struct LogAnswerCase {
    const char *name;
    QStringList lines; // a leading "!" marks a line of standard error
    // When set, the test also makes the total larger than the number of lines listed.
    bool hasMore;
    QString projectName;
};

void PrintTo(const LogAnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogAnswerText : public ::testing::TestWithParam<LogAnswerCase> {};

TEST_P(LogAnswerText, IsTheTreeWritersTextExactly)
{
    const LogAnswerCase &c = GetParam();
    api::LogListResponse answer;
    answer.projectId = QUuid::createUuid();
    answer.projectName = c.projectName;
    answer.hasMore = c.hasMore;
    QDateTime at(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    for (const QString &line : c.lines) {
        const bool error = line.startsWith(u'!');
        // The "!" is only the table's marker and is removed here, so it never reaches the message
        // being written.
        answer.logs.append({QUuid::createUuid(), at, error ? line.mid(1) : line, error});
        // 61 seconds move both the minute and the second, giving 07:08:09, 07:09:10, 07:10:11, so
        // a timestamp attached to the wrong line would show.
        at = at.addSecs(61);
    }
    // The four lines of MixedStreamsAndEscapes give a total of 9, which keeps the total
    // distinguishable from the list's length.
    answer.total = int(answer.logs.size()) + (c.hasMore ? 5 : 0);
    EXPECT_EQ(answer.prettyText(), *jsontext::pretty(answer.toJson()));
}

INSTANTIATE_TEST_SUITE_P(
    APIRecords, LogAnswerText,
    ::testing::Values(LogAnswerCase{"NoLines", {}, false, QStringLiteral("api")},
                      LogAnswerCase{
                          "OneLine", {QStringLiteral("ready on http://localhost:3000/")}, false, QStringLiteral("web")},
                      LogAnswerCase{"MixedStreamsAndEscapes",
                                    {QStringLiteral("!Error: \"boom\"\tat x"), QStringLiteral("caf\u00e9 \U0001F600"),
                                     QStringLiteral("\u001b[31mred\u001b[0m"), QString()},
                                    true,
                                    QStringLiteral("shop/api \u00e9")}),
    [](const ::testing::TestParamInfo<LogAnswerCase> &info) { return std::string(info.param.name); });

// ---- Answers written later

TEST(DeferredAnswer, WrittenAtOnceOutsideAScopeAndLaterInsideIt)
{
    // Counts runs of the builder, which is how the test tells an answer written at once from one
    // put off.
    int builds = 0;
    const auto build = [&builds] {
        ++builds;
        return QJsonObject{{QStringLiteral("logs"), QJsonArray{QStringLiteral("a/b")}}, {QStringLiteral("n"), 2}};
    };
    const HTTPResponse now = HTTPResponse::deferredJsonAnswer(build, 201);
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(now.deferred);
    EXPECT_EQ(now, HTTPResponse::json(build(), 201));

    // The comparison above called build() itself, so the count stands at 2 and has to be cleared
    // before the deferred half.
    builds = 0;
    // Declared outside the block so that it outlives the scope object and is examined after
    // deferring has ended.
    HTTPResponse later;
    {
        HTTPResponse::DeferringScope deferring;
        later = HTTPResponse::deferredJsonAnswer(build, 201);
    }
    // Leaving the scope must not run the builder either; the answer stays unwritten until its
    // bytes are asked for.
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(later.body.isEmpty());
    // The body is still empty here, so serialized() has to produce the text itself to match the
    // answer written at once.
    EXPECT_EQ(later.serialized(), now.serialized());
    EXPECT_EQ(later.resolved(), now);
}

TEST(DeferredAnswer, ObjectThatCannotBeWrittenGivesTheFixedFailureLater)
{
    HTTPResponse later;
    {
        HTTPResponse::DeferringScope deferring;
        later = HTTPResponse::deferredJsonAnswer([] {
            // JSON has no form for infinity. The problem can't surface until the builder runs, by
            // which time the answer has already been handed out.
            return QJsonObject{{QStringLiteral("x"), std::numeric_limits<double>::infinity()}};
        });
    }
    EXPECT_EQ(later.resolved(), HTTPResponse::encodingFailed());
}

// ---- Lists written in chunks

TEST(RecordList, ChunksGiveTheWholeWritersBytesAtEveryBoundary)
{
    // Records of several shapes, so that a chunk edge falls between different ones; counts around
    // the chunk size and past several chunks.
    const auto recordAt = [](qsizetype i) -> QJsonValue {
        // With chunks of 25 the second, third and fourth begin at records 25, 50 and 75, whose
        // remainders 1, 2 and 0 put each shape at an edge once.
        switch (i % 3) {
        case 0:
            return QJsonObject{{QStringLiteral("id"), double(i)},
                               {QStringLiteral("Name"), QStringLiteral("Job %1 / \"quoted\"").arg(i)},
                               {QStringLiteral("actions"), QJsonArray{QJsonObject{{QStringLiteral("b"), true}}}}};
        case 1:
            return QJsonObject{};
        default:
            // The order of item10 and item9 depends on the sorting rule, as does that of Name
            // among lower-case keys above, so both writers must sort alike.
            return QJsonObject{{QStringLiteral("item10"), QJsonValue::Null}, {QStringLiteral("item9"), QJsonArray{}}};
        }
    };
    for (const qsizetype count : {0, 1, 24, 25, 26, 51, 200}) {
        QJsonArray all;
        for (qsizetype i = 0; i < count; ++i)
            all.append(recordAt(i));
        const std::optional<QByteArray> whole = jsontext::pretty(QJsonObject{{QStringLiteral("jobs"), all}});
        // Without this, two failed writers would compare equal below, since two empty optionals
        // are equal.
        ASSERT_TRUE(whole);
        EXPECT_EQ(jsontext::prettyRecordList(QStringLiteral("jobs"), count, recordAt), whole) << count << " records";
    }
}

TEST(RecordList, ARecordThatCannotBeWrittenFailsTheList)
{
    const auto recordAt = [](qsizetype i) -> QJsonValue {
        // Record 37 of 60 lies well inside the list, so earlier records have been written by the
        // time it fails. The result must still be empty, not a partial list.
        return QJsonObject{{QStringLiteral("x"), i == 37 ? std::numeric_limits<double>::infinity() : 1.0}};
    };
    EXPECT_FALSE(jsontext::prettyRecordList(QStringLiteral("jobs"), 60, recordAt));
}

// ---- Requests waiting for the router

TEST(RouterTurns, WaitingRequestsLetTheEventLoopTurnBetweenThem)
{
    ServerHarness harness;
    QStringList events;
    constexpr int kClients = 4;
    bool first = true;
    harness.router->setHandler(QStringLiteral("GET"), QStringLiteral("/workspaces"),
                               [&](APIRouter::Request) -> QCoro::Task<HTTPResponse> {
                                   if (first) {
                                       // Hold the GUI thread until every client has its request in.
                                       first = false;
                                       QElapsedTimer held;
                                       held.start();
                                       // This blocks the event loop on purpose, so that the other
                                       // requests pile up behind the first. If they arrived one by
                                       // one, ticks would separate them anyway and the test would
                                       // prove nothing. The ten-second limit keeps a client that
                                       // never connects from hanging it here.
                                       while (harness.server->openConnections() < kClients && held.elapsed() < 10000) {
                                           QThread::msleep(1);
                                       }
                                   }
                                   events.append(QStringLiteral("request"));
                                   co_return HTTPResponse::json({});
                               });
    QTimer tick;
    // A zero interval makes the timer fire whenever the event loop comes round, so a tick in the
    // list marks a turn of the loop.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Repeated ticks are folded into one, which keeps the list short however long the loop
        // idles between requests.
        if (events.isEmpty() || events.last() != QLatin1String("tick")) {
            events.append(QStringLiteral("tick"));
        }
    });
    tick.start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(harness.port));
        clients.back()->send(harness.request("GET", "/workspaces"));
    }
    for (auto &client : clients) {
        ASSERT_TRUE(client->readToEnd(10000));
        EXPECT_EQ(client->response().status, 200);
    }
    tick.stop();
    // The loop below looks only at neighbours and would pass on an empty list, so the number of
    // requests has to be settled first.
    ASSERT_EQ(events.count(QStringLiteral("request")), kClients) << events.join(' ').toStdString();
    for (qsizetype i = 1; i < events.size(); ++i) {
        // The sequence tick, request, tick, request passes; tick, request, request fails, because
        // two requests were handled with no turn of the loop between them.
        EXPECT_FALSE(events[i] == QLatin1String("request") && events[i - 1] == QLatin1String("request"))
            << events.join(' ').toStdString();
    }
}

} // namespace
} // namespace bramblet::test
