/*
 * Checks how token, cost and limit figures of coding agents are turned into snapshots, from the
 * smallest piece up to the whole. Percentages and display texts are checked on values alone, the
 * parsers on bytes in memory, and the reader on files written into temporary folders standing for
 * the config and home directories. The store comes last: it asks a callback for the running
 * sessions, reads in the background and announces results with a signal, so its tests wait for
 * that signal. File times and the reader's clock are set by hand where a result depends on them,
 * because caching and fallback follow modification times and elapsed seconds.
 */
#include "agents/AgentBudget.h"
#include "agents/AgentBudgetReader.h"
#include "agents/AgentBudgetStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// The texts passed here end in Z. Without a zone Qt would take the text as local time, and the
// expected instant would shift with the machine's time zone.
QDateTime budgetUtc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Sets a file's modification time, so the cache sees a change (or none) regardless of the clock.
void budgetSetModified(const QString &path, const QDateTime &when)
{
    // Setting a file time needs an open file. ReadWrite keeps the contents, where WriteOnly alone
    // would truncate the document just written.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// ---- Records and value texts -----------------------------------------------------------------

struct PercentCase {
    const char *name;
    std::optional<qint64> used;
    std::optional<qint64> limit;
    // A percentage stated by the source itself. When set it decides the result and the token
    // counts are ignored: 180 of 200 would be 90%, but an override of 30 gives 30.
    std::optional<double> override;
    std::optional<double> usedPercent;
    // Expected as 100 minus the used percentage and not below 0, so a used value of 120 leaves 0
    // and not -20.
    std::optional<double> remainingPercent;
};

class BudgetPercent : public testing::TestWithParam<PercentCase> {};

// Two paths lead to the used percentage. With an override it is returned as it stands, even above
// 100; without one it is used / limit * 100, held at 100. The absent results matter as much as the
// numbers, since nullopt means unknown and must not turn into 0%.
TEST_P(BudgetPercent, FollowsTheOverrideThenTheTokens)
{
    // Starts from a snapshot without figures, so the three fields set below are the only input to
    // the percentages.
    AgentBudgetSnapshot snapshot = AgentBudgetSnapshot::unavailable(AgentType::claude(), QString(), 0);
    snapshot.contextUsedTokens = GetParam().used;
    snapshot.contextLimitTokens = GetParam().limit;
    snapshot.contextUsedPercentOverride = GetParam().override;
    EXPECT_EQ(snapshot.contextUsedPercent(), GetParam().usedPercent);
    EXPECT_EQ(snapshot.contextRemainingPercent(), GetParam().remainingPercent);
}

// 50,000 of 200,000 is 25% used and 75% left. A limit of 0 gives no percentage, the same as a
// missing limit, which keeps the division from being done at all. 300,000 of 200,000 would be 150%
// and is held at 100, whereas an override of 120 is passed through.
const PercentCase kPercentCases[] = {
    {"quarterUsed", 50'000, 200'000, std::nullopt, 25.0, 75.0},
    {"limitZero", 50'000, 0, std::nullopt, std::nullopt, std::nullopt},
    {"noLimit", 50'000, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"aboveTheLimit", 300'000, 200'000, std::nullopt, 100.0, 0.0},
    {"overrideUnclamped", std::nullopt, std::nullopt, 120.0, 120.0, 0.0},
    {"overrideWins", 180, 200, 30.0, 30.0, 70.0},
};

INSTANTIATE_TEST_SUITE_P(Snapshots, BudgetPercent, testing::ValuesIn(kPercentCases), bramblet::test::caseName);

TEST(BudgetRecords, AvailabilityTextsEqualityAndMetrics)
{
    // The text must match the enumerator exactly, including case. Unknown and empty texts give
    // nullopt and do not fall back to some default availability.
    EXPECT_EQ(enumFromText<AgentBudgetAvailability>(u"exact"), AgentBudgetAvailability::exact);
    EXPECT_EQ(enumFromText<AgentBudgetAvailability>(u"EXACT"), std::nullopt);
    EXPECT_EQ(enumFromText<AgentBudgetAvailability>(u""), std::nullopt);

    const AgentBudgetSnapshot a = AgentBudgetSnapshot::unavailable(AgentType::codex(), QStringLiteral("x"), 1);
    // The original is const and keeps its old date, so withUpdatedAt has to return a changed copy.
    // The date takes part in equality: two snapshots that differ in nothing else are unequal.
    EXPECT_NE(a, a.withUpdatedAt(budgetUtc("2025-01-31T12:00:00Z")));
    EXPECT_EQ(a.withUpdatedAt(budgetUtc("2025-01-31T12:00:00Z")),
              a.withUpdatedAt(QDateTime::fromString(QStringLiteral("2025-01-31T13:00:00+01:00"), Qt::ISODate)))
        << "dates compare as instants";
    EXPECT_FALSE(a.hasMetrics());
    // Works on a copy so that the one difference from the snapshot checked before is the cost. A
    // test for a non-zero cost in hasMetrics would fail here.
    AgentBudgetSnapshot free = a;
    free.costUSD = 0;
    EXPECT_TRUE(free.hasMetrics()) << "a cost of zero is a figure";
}

TEST(BudgetTexts, TokenCountsCountdownsPercentsAndCosts)
{
    // The unit and the number of decimals follow the raw count, before rounding. 9,999 is below
    // 10,000, so it keeps one decimal and rounds to 10.0k, while 10,000 drops the decimal. In the
    // same way 999,999 stays in thousands and becomes 1000k, not 1.0M. Negative counts are
    // formatted by size and keep their sign.
    const std::pair<qint64, const char *> tokens[] = {
        {999, "999"},       {1'000, "1.0k"},     {9'999, "10.0k"},  {10'000, "10k"},
        {999'999, "1000k"}, {1'500'000, "1.5M"}, {-2'500, "-2.5k"}, {0, "0"},
    };
    for (const auto &[count, text] : tokens)
        EXPECT_EQ(formatTokenCount(count), QString::fromLatin1(text)) << count;

    const QDateTime now = budgetUtc("2025-01-31T12:00:00Z");
    // Seconds are cut off, not rounded: 3,599 s is 59 min 59 s and shows 59m. Zero minutes are
    // left out after an hour, so 3,659 s is 1h and 3,660 s is 1h 1m. 7,325 s is 2 h, 2 min and 5
    // s. A reset already in the past reads the same as one less than a minute away.
    const std::pair<qint64, const char *> countdowns[] = {
        {-30, "<1m"},  {59, "<1m"},   {60, "1m"},       {3'599, "59m"},
        {3'600, "1h"}, {3'659, "1h"}, {3'660, "1h 1m"}, {7'325, "2h 2m"},
    };
    for (const auto &[seconds, text] : countdowns)
        EXPECT_EQ(formatResetCountdown(now.addSecs(seconds), now), QString::fromLatin1(text)) << seconds;

    // Halves round away from zero on both sides, 74.5 to 75 and -0.5 to -1. NaN gets a dash, as it
    // has no whole number to show.
    EXPECT_EQ(formatBudgetPercent(74.5), QStringLiteral("75%"));
    EXPECT_EQ(formatBudgetPercent(12.4), QStringLiteral("12%"));
    EXPECT_EQ(formatBudgetPercent(-0.5), QStringLiteral("-1%"));
    EXPECT_EQ(formatBudgetPercent(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("–%"));

    // A fixed locale keeps the decimal point and the thousands comma the same on every machine.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // 0.1234 keeps a third decimal, yet 0.1 is filled up to two and not three. Larger costs show
    // two decimals.
    EXPECT_EQ(formatCostUSD(0.1234, us), QStringLiteral("$0.123"));
    EXPECT_EQ(formatCostUSD(0.1, us), QStringLiteral("$0.10"));
    EXPECT_EQ(formatCostUSD(3.5, us), QStringLiteral("$3.50"));
    EXPECT_EQ(formatCostUSD(1234.5, us), QStringLiteral("$1,234.50"));
}

// ---- Parsers ---------------------------------------------------------------------------------

TEST(BudgetValues, IntegersAndNumbersAreReadTolerantly)
{
    using R = AgentBudgetReader;
    // Fractions round to the nearest integer with halves away from zero, so 2.5 becomes 3 and -2.5
    // becomes -3. Text is accepted when the whole of it is a number, with a leading plus allowed;
    // a space between digits makes it invalid and does not yield 4 or 42.
    EXPECT_EQ(R::intValue(QJsonValue(42)), 42);
    EXPECT_EQ(R::intValue(QJsonValue(2.5)), 3);
    EXPECT_EQ(R::intValue(QJsonValue(-2.5)), -3);
    EXPECT_EQ(R::intValue(QJsonValue(QStringLiteral("42"))), 42);
    EXPECT_EQ(R::intValue(QJsonValue(QStringLiteral("+7"))), 7);
    EXPECT_EQ(R::intValue(QJsonValue(QStringLiteral("4 2"))), std::nullopt);
    EXPECT_EQ(R::intValue(QJsonValue(QStringLiteral("99999999999999999999"))), std::nullopt) << "overflow";
    // A number outside the range of qint64 must be turned down before it is converted, as casting
    // such a double to an integer is undefined in C++. Booleans and null are not read as 1 and 0
    // either.
    EXPECT_EQ(R::intValue(QJsonValue(1e300)), std::nullopt);
    EXPECT_EQ(R::intValue(QJsonValue(true)), std::nullopt);
    EXPECT_EQ(R::intValue(QJsonValue()), std::nullopt);
    // This is 2^53 + 1, the first whole number a double cannot hold. Taking the value through a
    // double would give back 9007199254740992, so the check holds only while integers are read as
    // integers.
    EXPECT_EQ(R::intValue(QJsonValue(qint64(9007199254740993))), qint64(9007199254740993));
    EXPECT_EQ(R::doubleValue(QJsonValue(3)), 3.0);
    EXPECT_EQ(R::doubleValue(QJsonValue(QStringLiteral("1.25"))), 1.25);
    EXPECT_EQ(R::doubleValue(QJsonValue(QStringLiteral("one"))), std::nullopt);
    // Fractions of a second are optional and are kept when present.
    EXPECT_EQ(R::dateValue(QJsonValue(QStringLiteral("2025-01-31T12:00:00.123Z"))),
              budgetUtc("2025-01-31T12:00:00.123Z"));
    EXPECT_EQ(R::dateValue(QJsonValue(QStringLiteral("2025-01-31T12:00:00Z"))), budgetUtc("2025-01-31T12:00:00Z"));
    // Without a zone the same text would name a different instant on each machine, so the date is
    // treated as absent.
    EXPECT_EQ(R::dateValue(QJsonValue(QStringLiteral("2025-01-31T12:00:00"))), std::nullopt) << "a zone is required";
}

// A live status document is worth a snapshot when it holds a usage figure or a cost. Everything
// else, from a lone window size to an array or broken JSON, gives an empty result and not a
// snapshot full of blanks.
TEST(BudgetParsers, LiveStatusDocuments)
{
    using R = AgentBudgetReader;
    auto costOnly = R::parseLiveClaudeStatus(R"({"cost":{"total_cost_usd":1.25}})");
    ASSERT_TRUE(costOnly);
    EXPECT_EQ(costOnly->costUSD, 1.25);
    EXPECT_EQ(costOnly->contextUsedTokens, std::nullopt);
    EXPECT_EQ(costOnly->availability, AgentBudgetAvailability::exact);
    EXPECT_EQ(costOnly->sourceDescription, QStringLiteral("Live Claude status line"));
    EXPECT_FALSE(R::parseLiveClaudeStatus(R"({"context_window_size":200000})")) << "no usage, no cost";
    EXPECT_FALSE(R::parseLiveClaudeStatus("[1]"));
    EXPECT_FALSE(R::parseLiveClaudeStatus("{not json"));

    // A remaining percentage is turned into a used one: 100 - 35 = 65. For 130 the difference
    // would be -30, which is held at 0.
    EXPECT_EQ(R::parseLiveClaudeStatus(R"({"context_window":{"remaining_percentage":35}})")->contextUsedPercentOverride,
              65.0);
    EXPECT_EQ(
        R::parseLiveClaudeStatus(R"({"context_window":{"remaining_percentage":130}})")->contextUsedPercentOverride,
        0.0);
    // Both places carry a usage and a size with different numbers, which shows that the two fields
    // are chosen in opposite order: usage 2 comes from the nested object, size 10 from the top
    // level. Merging the two objects in a single direction would break one of the checks.
    const auto both = R::parseLiveClaudeStatus(
        R"({"current_usage":1,"context_window_size":10,"context_window":{"current_usage":2,"context_window_size":20},)"
        R"("updated_at":"2025-01-31T12:00:00Z"})");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->contextUsedTokens, 2) << "the nested usage wins";
    // The usage is one plain number here, so it serves as both the context use and the total.
    EXPECT_EQ(both->totalTokens, 2);
    EXPECT_EQ(both->contextLimitTokens, 10) << "the top-level size wins";
    EXPECT_EQ(both->updatedAt, budgetUtc("2025-01-31T12:00:00Z"));
}

TEST(BudgetParsers, TranscriptsTakeTheNewestWholeUsageLine)
{
    using R = AgentBudgetReader;
    const QByteArray older =
        R"({"timestamp":"2025-01-31T12:00:00Z","message":{"usage":{"input_tokens":1,"output_tokens":1}}})";
    const QByteArray newer =
        R"({"timestamp":"2025-01-31T12:05:00Z","message":{"usage":{"input_tokens":10,"cache_creation_input_tokens":5,)"
        R"("cache_read_input_tokens":7,"output_tokens":3,"cost_usd":0.5}}})";
    // The last line is cut off in the middle of a key, as happens when a file is read while it is
    // being appended to. It must not end the search, which goes back to the line before it. The
    // older line is complete too, so a total of 2 would mean the wrong one was taken.
    const auto snapshot = R::parseClaudeTranscript(older + "\n" + newer + "\n{\"message\":{\"usage\":{\"inp");
    ASSERT_TRUE(snapshot) << "a half-written last line is passed over";
    // All four counts are added: 10 + 5 + 7 + 3 = 25. The cached figure joins the two cache
    // counts, 5 + 7 = 12, while the input figure stays at 10 without them.
    EXPECT_EQ(snapshot->totalTokens, 25);
    EXPECT_EQ(snapshot->cachedInputTokens, 12);
    EXPECT_EQ(snapshot->inputTokens, 10);
    EXPECT_EQ(snapshot->outputTokens, 3);
    EXPECT_EQ(snapshot->costUSD, 0.5);
    EXPECT_EQ(snapshot->updatedAt, budgetUtc("2025-01-31T12:05:00Z"));
    // The same kind of figures from a live status document is marked exact; those from a
    // transcript are marked partial.
    EXPECT_EQ(snapshot->availability, AgentBudgetAvailability::partial);

    const auto noCache = R::parseClaudeTranscript(
        R"({"message":{"usage":{"input_tokens":4,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}}})");
    ASSERT_TRUE(noCache);
    // Cache counts that add up to 0 are reported as absent, and so is an output count the line
    // does not have.
    EXPECT_EQ(noCache->cachedInputTokens, std::nullopt);
    EXPECT_EQ(noCache->outputTokens, std::nullopt);
    // An empty usage, a blank line and a line of another type are passed over one after the other
    // until nothing is left.
    EXPECT_FALSE(R::parseClaudeTranscript("{\"message\":{}}\n\n{\"type\":\"user\"}\n"));
}

// Builds one token_count line of a Codex session file. The four partial counts are fixed at 5, 6,
// 7 and 8, which make 26, so a test that passes 100 and gets 100 back proves that the total is
// read from total_tokens and not added up.
QByteArray budgetCodexLine(const char *timestamp, qint64 total, const QByteArray &limits = {})
{
    QByteArray line = R"({"timestamp":")" + QByteArray(timestamp) +
        R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{)" + R"("total_tokens":)" +
        QByteArray::number(total) +
        R"(,"input_tokens":5,"output_tokens":6,"cached_input_tokens":7,"reasoning_output_tokens":8},)" +
        R"("model_context_window":1000})";
    // The limits are the text of a JSON object and sit inside the payload, beside info, which is
    // already closed at this point. Without them the key is left out altogether. The two braces
    // after it close the payload and the line's object.
    if (!limits.isEmpty())
        line += ",\"rate_limits\":" + limits;
    return line + "}}\n";
}

TEST(BudgetParsers, CodexSessionFiles)
{
    using R = AgentBudgetReader;
    // One reset time is digits in text and the other a number, since both forms have to be read as
    // seconds since the epoch.
    const QByteArray limits =
        R"({"primary":{"used_percent":30,"resets_at":"1738333500"},"secondary":{"used_percent":12.5,"resets_at":1738900000}})";
    const QByteArray other = R"({"type":"event_msg","payload":{"type":"agent_message"}})"
                             "\n";
    // The message line comes after the token line, so the parser has to go past the last line of
    // the file to find the figures.
    const auto snapshot = R::parseCodexSession(budgetCodexLine("2025-01-31T12:00:00Z", 100, limits) + other);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->totalTokens, 100);
    // The session's total also serves as the context in use, set against the model's window of
    // 1000.
    EXPECT_EQ(snapshot->contextUsedTokens, 100);
    EXPECT_EQ(snapshot->contextLimitTokens, 1000);
    EXPECT_EQ(snapshot->reasoningTokens, 8);
    EXPECT_EQ(snapshot->primaryWindowUsedPercent, 30.0);
    EXPECT_EQ(snapshot->primaryWindowResetAt, QDateTime::fromSecsSinceEpoch(1738333500, Qt::UTC))
        << "digits in text read as seconds";
    EXPECT_EQ(snapshot->secondaryWindowUsedPercent, 12.5);
    EXPECT_EQ(snapshot->sourceDescription, QStringLiteral("Live Codex session file"));

    const auto noLimits = R::parseCodexSession(budgetCodexLine("2025-01-31T12:00:00Z", 100));
    ASSERT_TRUE(noLimits);
    // Missing limits stay absent. A 0 here would claim that nothing of the window had been used.
    EXPECT_EQ(noLimits->primaryWindowUsedPercent, std::nullopt);
    EXPECT_EQ(noLimits->secondaryWindowResetAt, std::nullopt);
    EXPECT_FALSE(R::parseCodexSession(other));
}

// ---- The reader over real files ----------------------------------------------------------------

class BudgetReaderFiles : public testing::Test {
protected:
    QString config() const { return m_config.path(); }
    QString home() const { return m_home.path(); }
    AgentBudgetReader makeReader(std::function<QDateTime()> now = {}) const
    {
        return AgentBudgetReader(config(), home(), std::move(now));
    }
    // The conversation id is the file name, which ties a live document to a running session. The
    // path is returned so that a test can set the file's time or delete it.
    QString writeLive(const QString &conversation, const QByteArray &document) const
    {
        return m_config.write(QStringLiteral("agent-metrics/claude/%1.json").arg(conversation), document);
    }
    // The id stands in the file name and in the session_meta line at the top. The date folder is
    // the same for each file whatever timestamps its lines carry, so the folder cannot tell a test
    // which file is newer.
    QString writeCodex(const QString &conversation, const QByteArray &lines) const
    {
        const QByteArray meta = R"({"type":"session_meta","payload":{"id":")" + conversation.toUtf8() + "\"}}\n";
        return m_home.write(QStringLiteral(".codex/sessions/2025/01/31/rollout-%1.jsonl").arg(conversation),
                            meta + lines);
    }
    // An empty conversation becomes nullopt, the state of an agent whose conversation id is not
    // known yet. The default folder /work/app belongs to the project folder -work-app that the
    // transcript tests write to.
    static AgentBudgetSessionContext context(const AgentType &type, const QString &conversation,
                                             const QString &folder = QStringLiteral("/work/app"))
    {
        return {QUuid::createUuid(), type, folder,
                conversation.isEmpty() ? std::nullopt : std::optional<QString>(conversation)};
    }

    // GoogleTest builds a new fixture for each test, so files from one test are not seen by the
    // next. Config and home are separate roots: live documents go under the first, transcripts and
    // Codex sessions under the second.
    TempDir m_config;
    TempDir m_home;
};

// Session a is newer but has used 40%, session b is an hour older and has used 70%. The figures,
// cost included, come from b because it is closer to its limit, while the date comes from a. The
// result is therefore a mix and not a copy of one document.
TEST_F(BudgetReaderFiles, TheMostConstrainedLiveSessionWins)
{
    writeLive(QStringLiteral("a"), R"({"context_window":{"used_percentage":40},"timestamp":"2025-01-31T12:00:00Z"})");
    writeLive(
        QStringLiteral("b"),
        R"({"context_window":{"used_percentage":70},"timestamp":"2025-01-31T11:00:00Z","cost":{"total_cost_usd":2}})");
    AgentBudgetReader reader = makeReader();
    const AgentBudgetSnapshot snapshot = reader.claudeSnapshot(
        {context(AgentType::claude(), QStringLiteral("a")), context(AgentType::claude(), QStringLiteral("b"))});
    EXPECT_EQ(snapshot.contextUsedPercentOverride, 70.0);
    EXPECT_EQ(snapshot.costUSD, 2.0);
    EXPECT_EQ(snapshot.sourceDescription,
              QStringLiteral("Most constrained active Claude session via live status line"));
    EXPECT_EQ(snapshot.activeSessionCount, 2);
    EXPECT_EQ(snapshot.updatedAt, budgetUtc("2025-01-31T12:00:00Z")) << "the later document's date";
}

TEST_F(BudgetReaderFiles, OneLiveDocumentIsUsedAloneAndDatedByItsFile)
{
    const QString path = writeLive(QStringLiteral("a"), R"({"context_window":{"used_percentage":10}})");
    const QDateTime modified = budgetUtc("2025-02-01T08:00:00Z");
    // The document has no date of its own, so the file's modification time has to stand in. The
    // chosen time is far from the moment of writing, so a snapshot dated by the clock would not
    // match.
    budgetSetModified(path, modified);
    // A transcript for the other session exists but is not read while a live document is there.
    m_home.write(QStringLiteral(".claude/projects/-work-app/b.jsonl"),
                 R"({"message":{"usage":{"input_tokens":1000}}})"
                 "\n");
    AgentBudgetReader reader = makeReader();
    const AgentBudgetSnapshot snapshot = reader.claudeSnapshot(
        {context(AgentType::claude(), QStringLiteral("a")), context(AgentType::claude(), QStringLiteral("b"))});
    EXPECT_EQ(snapshot.sourceDescription, QStringLiteral("Live Claude status line"));
    // The session without a live document still counts as active, though its 1000 transcript
    // tokens are left out of the total.
    EXPECT_EQ(snapshot.activeSessionCount, 2);
    EXPECT_EQ(snapshot.totalTokens, std::nullopt);
    EXPECT_EQ(snapshot.updatedAt, modified);
}

TEST_F(BudgetReaderFiles, TranscriptsAreSummedWhenNoLiveDocumentExists)
{
    m_home.write(QStringLiteral(".claude/projects/-work-app/a.jsonl"),
                 R"({"message":{"usage":{"input_tokens":1000}}})"
                 "\n");
    m_home.write(QStringLiteral(".claude/projects/-work-app/b.jsonl"),
                 R"({"message":{"usage":{"input_tokens":2000,"output_tokens":500,"cost_usd":0.5}}})"
                 "\n");
    AgentBudgetReader reader = makeReader();
    const AgentBudgetSnapshot snapshot = reader.claudeSnapshot(
        {context(AgentType::claude(), QStringLiteral("a")), context(AgentType::claude(), QStringLiteral("b"))});
    EXPECT_EQ(snapshot.availability, AgentBudgetAvailability::partial);
    EXPECT_EQ(snapshot.sourceDescription, QStringLiteral("Active Claude transcripts"));
    // 1000 from the first transcript plus 2000 + 500 from the second makes 3500. The first has no
    // cost, which adds nothing to the 0.5 of the second.
    EXPECT_EQ(snapshot.totalTokens, 3500);
    EXPECT_EQ(snapshot.costUSD, 0.5);
    EXPECT_EQ(snapshot.reasoningTokens, 0) << "sums are never absent";
    EXPECT_EQ(snapshot.contextLimitTokens, std::nullopt);

    // A session without a conversation id has no transcript to look up. That is reported as
    // waiting, apart from the case of no sessions at all.
    EXPECT_EQ(reader.claudeSnapshot({context(AgentType::claude(), QString())}).sourceDescription,
              QStringLiteral("Waiting for Claude transcript metadata"));
    EXPECT_EQ(reader.claudeSnapshot({}).sourceDescription, QStringLiteral("No active Claude sessions"));
}

// The tail reader tries ever larger pieces from the end of the file, since the newest usage line
// is normally close to it. The file sizes here are picked to force each step.
TEST_F(BudgetReaderFiles, LongTranscriptsAreReadFromTheEndInGrowingWindows)
{
    const QByteArray usage = R"({"message":{"usage":{"input_tokens":7}}})"
                             "\n";
    const QByteArray filler = QByteArray(1 << 19, 'x') + "\n"; // half a MiB of lines that are not JSON
    // The usage line is followed by six fillers of half a MiB each. It lies about 3 MiB from the
    // end, outside the first window of 1 MiB and inside the next of 4 MiB.
    QByteArray early = usage;
    for (int i = 0; i < 6; ++i)
        early += filler; // 3 MiB: the line is only in the second window
    const QString earlyPath = m_home.write(QStringLiteral("early.jsonl"), early);
    const auto found = AgentBudgetReader::readFileTail(earlyPath, &AgentBudgetReader::parseClaudeTranscript);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->inputTokens, 7);

    QByteArray none;
    none.reserve(34 * filler.size());
    for (int i = 0; i < 34; ++i)
        none += filler; // 17 MiB without a usage line: windows of 1, 4 and 16 MiB, then the whole file
    const QString nonePath = m_home.write(QStringLiteral("none.jsonl"), none);
    // Nothing found in a file and no file at all give the same empty result.
    EXPECT_FALSE(AgentBudgetReader::readFileTail(nonePath, &AgentBudgetReader::parseClaudeTranscript));
    EXPECT_FALSE(AgentBudgetReader::readFileTail(m_home.filePath(QStringLiteral("missing.jsonl")),
                                                 &AgentBudgetReader::parseClaudeTranscript));
}

TEST_F(BudgetReaderFiles, AUsageLineIsFoundWhereverTheWindowsCutTheFile)
{
    // Each window parses only what the one before did not: a line cut by one window's start must
    // be read whole by the next, and the newest usage line still wins.
    const auto usage = [](int tokens) {
        return QByteArray(R"({"message":{"usage":{"input_tokens":)") + QByteArray::number(tokens) + "}}}\n";
    };
    const qint64 mib = 1 << 20;
    struct Case {
        const char *name;
        qint64 fillerBefore;      // bytes of non-JSON lines before the usage line
        qint64 fillerAfter;       // and after it, up to the end
        std::optional<int> older; // a second, older usage line at the very start
    };
    // The usage line is 42 bytes long. With 1 MiB - 20 bytes after it, the window's start falls 22
    // bytes into the line, so neither side holds it whole. With 1 MiB + 10 bytes it ends just
    // before the window. The second window at 4 MiB gets the same cut. In the last case the line
    // with 1 lies beyond 4 MiB from the end, and it must not replace the newer 42.
    const Case cases[] = {
        {"in the first window", 3 * mib, mib / 2, std::nullopt},
        {"straddling the first window's start", 3 * mib, mib - 20, std::nullopt},
        {"just past the first window", 3 * mib, mib + 10, std::nullopt},
        {"straddling the second window's start", 8 * mib, 4 * mib - 20, std::nullopt},
        {"at the very start", 0, 6 * mib, std::nullopt},
        {"newer than another far back", 2 * mib, 2 * mib, 1},
    };
    for (const Case &c : cases) {
        QByteArray bytes;
        if (c.older)
            bytes += usage(*c.older);
        const auto fill = [&bytes](qint64 size) {
            // Lines of 1,000 bytes, the last one shortened to the size asked for.
            while (size > 0) {
                // The newline is part of the size, so the filler has exactly the length asked for
                // and the cuts fall where the table puts them. A rest of one byte becomes a bare
                // newline. Ending on a newline also lets the usage line start on a line of its
                // own.
                const qint64 line = std::min<qint64>(size, 1000);
                bytes += QByteArray(line - 1, 'x') + '\n';
                size -= line;
            }
        };
        fill(c.fillerBefore);
        bytes += usage(42);
        fill(c.fillerAfter);
        const QString path = m_home.write(QStringLiteral("cut.jsonl"), bytes);
        const auto found = AgentBudgetReader::readFileTail(path, &AgentBudgetReader::parseClaudeTranscript);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->inputTokens, 42) << c.name;
    }

    // One line longer than the first window: no window but the whole file holds it complete.
    QByteArray longLine =
        R"({"message":{"usage":{"input_tokens":9},"pad":")" + QByteArray(int(2 * mib), 'p') + "\"}}\n";
    const QString longPath = m_home.write(QStringLiteral("long.jsonl"), longLine);
    const auto found = AgentBudgetReader::readFileTail(longPath, &AgentBudgetReader::parseClaudeTranscript);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->inputTokens, 9);
}

TEST_F(BudgetReaderFiles, TheNewestRunningCodexConversationIsShown)
{
    writeCodex(QStringLiteral("c1"), budgetCodexLine("2025-01-31T10:00:00Z", 100));
    writeCodex(QStringLiteral("c2"), budgetCodexLine("2025-01-31T10:05:00Z", 200));
    AgentBudgetReader reader = makeReader();
    // Codex totals of several sessions are not added up: the result is 200 from the later line,
    // not 300. The count of active sessions still covers both.
    const AgentBudgetSnapshot two = reader.codexSnapshot(
        {context(AgentType::codex(), QStringLiteral("c1")), context(AgentType::codex(), QStringLiteral("c2"))}, true);
    EXPECT_EQ(two.totalTokens, 200);
    EXPECT_EQ(two.activeSessionCount, 2);
    EXPECT_EQ(two.sourceDescription, QStringLiteral("Newest active Codex session plus shared provider limits"));

    const AgentBudgetSnapshot one = reader.codexSnapshot({context(AgentType::codex(), QStringLiteral("c1"))}, true);
    EXPECT_EQ(one.totalTokens, 100);
    EXPECT_EQ(one.sourceDescription, QStringLiteral("Active Codex session plus shared provider limits"));

    // A conversation whose remembered file went away is searched for again.
    QDir(home()).rename(QStringLiteral(".codex/sessions/2025/01/31/rollout-c1.jsonl"),
                        QStringLiteral(".codex/sessions/2025/01/31/moved-c1.jsonl"));
    // The same reader has already read c1 under its old name, so the path it remembers no longer
    // exists. The new name still contains c1 and the first line still carries the id.
    EXPECT_EQ(reader.codexSnapshot({context(AgentType::codex(), QStringLiteral("c1"))}, true).totalTokens, 100);

    // No file belongs to this conversation. The files of c1 and c2 are still on disk but must not
    // be shown in its place.
    EXPECT_EQ(reader.codexSnapshot({context(AgentType::codex(), QStringLiteral("zz"))}, false).sourceDescription,
              QStringLiteral("Waiting for Codex budget metadata"));
}

// Covers the fallback for Codex when some agent runs but none of them is a Codex one. The checks
// share one reader and depend on their order, as each starts from what the scan before it
// remembered.
TEST_F(BudgetReaderFiles, WithoutARunningCodexTheNewestFileOnDiskIsUsed)
{
    QDateTime clock = budgetUtc("2025-03-01T00:00:00Z");
    // The clock is captured by reference, so changing the variable moves the reader's time without
    // any waiting.
    AgentBudgetReader reader = makeReader([&clock] { return clock; });
    const auto claudeOnly = QList<AgentBudgetSessionContext>{context(AgentType::claude(), QStringLiteral("a"))};
    EXPECT_EQ(reader.snapshots(claudeOnly).value(QStringLiteral("codex")).sourceDescription,
              QStringLiteral("No active Codex sessions"))
        << "no sessions folder";

    const QString old = writeCodex(QStringLiteral("o1"), budgetCodexLine("2025-01-01T10:00:00Z", 11));
    // Both files are written within moments of each other, so their times are set a day apart to
    // make clear which is the newest.
    budgetSetModified(old, budgetUtc("2025-01-01T10:00:00Z"));
    const QString newer = writeCodex(QStringLiteral("o2"), budgetCodexLine("2025-01-02T10:00:00Z", 22));
    budgetSetModified(newer, budgetUtc("2025-01-02T10:00:00Z"));
    const AgentBudgetSnapshot fallback = reader.snapshots(claudeOnly).value(QStringLiteral("codex"));
    EXPECT_EQ(fallback.totalTokens, 22) << "a remembered absent path does not stop the next scan";
    EXPECT_EQ(fallback.sourceDescription, QStringLiteral("Latest recent Codex session on disk"));
    // The figures come from a file on disk, not from a running session, so the active count stays
    // 0.
    EXPECT_EQ(fallback.activeSessionCount, 0);

    // Within a minute the scan is reused, so a deleted file gives nothing until the next scan.
    QFile::remove(newer);
    clock = clock.addSecs(30);
    EXPECT_EQ(reader.snapshots(claudeOnly).value(QStringLiteral("codex")).sourceDescription,
              QStringLiteral("No active Codex sessions"));
    // 30 + 31 = 61 seconds have passed since the scan, just over the minute it is kept. The new
    // scan no longer finds o2 and settles on o1 with its 11 tokens.
    clock = clock.addSecs(31);
    EXPECT_EQ(reader.snapshots(claudeOnly).value(QStringLiteral("codex")).totalTokens, 11);

    EXPECT_EQ(reader.snapshots({}).value(QStringLiteral("codex")).sourceDescription,
              QStringLiteral("No active Codex sessions"))
        << "no fallback without any session";
}

TEST_F(BudgetReaderFiles, AFileIsParsedAgainOnlyWhenItsModificationTimeChanges)
{
    const QDateTime first = budgetUtc("2025-02-01T08:00:00Z");
    const QString path = writeLive(QStringLiteral("a"), R"({"cost":{"total_cost_usd":1}})");
    budgetSetModified(path, first);
    AgentBudgetReader reader = makeReader();
    EXPECT_EQ(reader.snapshotFromFile(path, false, &AgentBudgetReader::parseLiveClaudeStatus)->costUSD, 1.0);

    // The file now says 2, but its time is set back to the earlier one. Getting 1 shows that the
    // contents were not parsed again. Without setting the time the rewrite itself would change it
    // and the cache would not be tested.
    writeLive(QStringLiteral("a"), R"({"cost":{"total_cost_usd":2}})");
    budgetSetModified(path, first);
    EXPECT_EQ(reader.snapshotFromFile(path, false, &AgentBudgetReader::parseLiveClaudeStatus)->costUSD, 1.0)
        << "same time, cached result";
    // One second of difference is enough to have the file parsed again, with the contents left as
    // they are.
    budgetSetModified(path, first.addSecs(1));
    EXPECT_EQ(reader.snapshotFromFile(path, false, &AgentBudgetReader::parseLiveClaudeStatus)->costUSD, 2.0);
    QFile::remove(path);
    // A deleted file must not live on through its cached result.
    EXPECT_FALSE(reader.snapshotFromFile(path, false, &AgentBudgetReader::parseLiveClaudeStatus));
}

// Finds the folder that holds a project's transcripts in several ways, from the exact name to
// looser matches. When none fits, the name that would be expected is still returned, with exists
// set to false.
TEST_F(BudgetReaderFiles, ProjectFoldersByNameByIndexAndBySlug)
{
    QDir(home()).mkpath(QStringLiteral(".claude/projects/-work-app"));
    // The folder name is the project path with its slashes turned into dashes, /work/app to
    // -work-app. The next case shows that a dot becomes a dash as well.
    auto byName = AgentBudgetReader::claudeProjectFolder(QStringLiteral("/work/app"), home());
    EXPECT_TRUE(byName.exists);
    EXPECT_EQ(byName.path, home() + QStringLiteral("/.claude/projects/-work-app"));

    QDir(home()).mkpath(QStringLiteral(".claude/projects/-work-my-app"));
    EXPECT_EQ(AgentBudgetReader::claudeProjectFolder(QStringLiteral("/work/my.app"), home()).path,
              home() + QStringLiteral("/.claude/projects/-work-my-app"));

    const QString real = m_config.filePath(QStringLiteral("real"));
    QDir().mkpath(real);
    // The folder name has nothing in common with the project path, so the projectPath entry in the
    // index is the only link between the two.
    m_home.write(
        QStringLiteral(".claude/projects/elsewhere/sessions-index.json"),
        QJsonDocument::fromJson(QStringLiteral(R"({"entries":[{"projectPath":"%1"}]})").arg(real).toUtf8()).toJson());
    EXPECT_EQ(AgentBudgetReader::claudeProjectFolder(real, home()).path,
              home() + QStringLiteral("/.claude/projects/elsewhere"));

    // The exact name would begin with a dash and be in lower case, so this folder is found by a
    // comparison that ignores case and the leading dash.
    QDir(home()).mkpath(QStringLiteral(".claude/projects/Work-Odd-Name"));
    EXPECT_EQ(AgentBudgetReader::claudeProjectFolder(QStringLiteral("/work/odd name"), home()).path,
              home() + QStringLiteral("/.claude/projects/Work-Odd-Name"));

    // The tilde is replaced by the home folder before the name is formed, so the home path itself
    // appears in the result with dashes for its slashes.
    const auto missing = AgentBudgetReader::claudeProjectFolder(QStringLiteral("~/nowhere"), home());
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.path,
              home() + QStringLiteral("/.claude/projects/") + home().replace(u'/', u'-') + QStringLiteral("-nowhere"));
}

// ---- The store ---------------------------------------------------------------------------------

TEST(BudgetStoreContexts, OnlyRunningAgentsThatHaveNotExited)
{
    // One session that qualifies is the model for the others, and each copy breaks a single
    // condition: the type, the exit or having run. A copy that slipped through would point at the
    // one check that failed.
    AgentSession claude;
    claude.id = QUuid::createUuid();
    claude.agentType = AgentType::claude();
    claude.workingDirectory = QStringLiteral("/w");
    claude.sessionId = QStringLiteral("conv");
    claude.wasRunning = true;
    AgentSession shell = claude;
    // The map is keyed by id, so each copy needs a new one; with the same id it would overwrite
    // the model session.
    shell.id = QUuid::createUuid();
    shell.agentType = AgentType(QStringLiteral("shell"));
    AgentSession exited = claude;
    exited.id = QUuid::createUuid();
    AgentSession neverRan = claude;
    neverRan.id = QUuid::createUuid();
    neverRan.wasRunning = false;
    QMap<QUuid, AgentSession> sessions;
    for (const AgentSession &s : {claude, shell, exited, neverRan})
        sessions.insert(s.id, s);
    const auto contexts = AgentBudgetStore::sessionContexts(sessions, {exited.id});
    ASSERT_EQ(contexts.size(), 1);
    EXPECT_EQ(
        contexts.first(),
        (AgentBudgetSessionContext{claude.id, AgentType::claude(), QStringLiteral("/w"), QStringLiteral("conv")}));
}

TEST(BudgetStore, StartsOffWithPlaceholdersAndReadsOnceSwitchedOn)
{
    TempDir config;
    TempDir home;
    QList<AgentBudgetSessionContext> live;
    // The store asks this callback for the sessions, and the list is captured by reference, so the
    // test changes what is running by assigning to it.
    AgentBudgetStore store([&live] { return live; }, config.path(), home.path());
    QSignalSpy published(&store, &AgentBudgetStore::snapshotsChanged);

    // Before anything has been read there is already one entry per provider, Claude first, so a
    // view can be filled at once.
    const QList<AgentBudgetSnapshot> first = store.orderedSnapshots();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].provider, AgentType::claude());
    EXPECT_EQ(first[1].provider, AgentType::codex());
    for (const AgentBudgetSnapshot &s : first) {
        EXPECT_EQ(s.availability, AgentBudgetAvailability::unavailable);
        EXPECT_TRUE(s.sourceDescription.startsWith(QStringLiteral("No active "))) << s.sourceDescription.toStdString();
        EXPECT_TRUE(s.sourceDescription.endsWith(QStringLiteral(" sessions")));
    }
    EXPECT_FALSE(store.hasAnyMetrics());
    EXPECT_EQ(store.snapshot(AgentType(QStringLiteral("other"))).sourceDescription, QStringLiteral("No data"));

    config.write(QStringLiteral("agent-metrics/claude/a.json"), R"({"cost":{"total_cost_usd":0}})");
    live = {{QUuid::createUuid(), AgentType::claude(), QStringLiteral("/w"), QStringLiteral("a")}};
    // Being active is not enough: reading also needs the store to be switched on, which happens
    // further down.
    store.setApplicationActive(true);
    store.sessionsChanged();
    EXPECT_EQ(published.count(), 0) << "switched off, nothing is read";

    store.setEnabled(true);
    store.sessionsChanged();
    // The reading is done in the background, so the result is awaited and not checked right after
    // the call.
    ASSERT_TRUE(waitUntil([&] { return published.count() == 1; }));
    EXPECT_EQ(store.snapshot(AgentType::claude()).sourceDescription, QStringLiteral("Live Claude status line"));
    EXPECT_TRUE(store.hasAnyMetrics()) << "a cost of 0 is a figure";

    // Without sessions the placeholders come back at once; inactive as well, nothing changes.
    live.clear();
    store.refresh();
    // No wait is needed here. With no sessions there is nothing to read, so the placeholders are
    // set and announced within refresh itself.
    EXPECT_EQ(published.count(), 2);
    EXPECT_FALSE(store.hasAnyMetrics());
    store.setApplicationActive(false);
    store.refresh();
    // A refresh that would change nothing sends no signal, so listeners are not made to redraw for
    // it.
    EXPECT_EQ(published.count(), 2);
}

// Two refreshes follow each other without a wait, the first for session a at 40% and the second
// for b at 70%. The result of a is out of date by the time it could arrive and must not be
// announced or overwrite b.
TEST(BudgetStore, ANewerReadingDropsTheOneBeforeIt)
{
    TempDir config;
    TempDir home;
    config.write(QStringLiteral("agent-metrics/claude/a.json"), R"({"context_window":{"used_percentage":40}})");
    config.write(QStringLiteral("agent-metrics/claude/b.json"), R"({"context_window":{"used_percentage":70}})");
    QList<AgentBudgetSessionContext> live{
        {QUuid::createUuid(), AgentType::claude(), QStringLiteral("/w"), QStringLiteral("a")}};
    AgentBudgetStore store([&live] { return live; }, config.path(), home.path());
    store.setEnabled(true);
    store.setApplicationActive(true);
    QSignalSpy published(&store, &AgentBudgetStore::snapshotsChanged);
    store.refresh();
    live = {{QUuid::createUuid(), AgentType::claude(), QStringLiteral("/w"), QStringLiteral("b")}};
    store.refresh();
    ASSERT_TRUE(waitUntil([&] { return published.count() >= 1; }));
    // Both readings run one after the other on the store's worker; give the first its chance to land.
    QSignalSpy second(&store, &AgentBudgetStore::snapshotsChanged);
    store.refresh();
    ASSERT_TRUE(waitUntil([&] { return second.count() == 1; }));
    EXPECT_EQ(published.count(), 2) << "the first reading was dropped";
    EXPECT_EQ(store.snapshot(AgentType::claude()).contextUsedPercentOverride, 70.0);
}

} // namespace
