// The streaming profile writer against the tree writer it stands in for: every case must give the
// bytes json::profileBytes gives, to the byte, since files written either way are compared and
// committed by git sync.

#include "model/JsonProfileText.h"
#include "model/Json.h"
#include "model/KanbanBoard.h"
#include "model/TransientState.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace bramblet;

namespace {

// The writer appends into a buffer it is handed, so out is declared first and outlives it.
QByteArray streamedText(const QJsonObject &object)
{
    QByteArray out;
    json::ProfileTextWriter writer(out);
    writer.value(object);
    return out;
}

struct ProfileTextCase {
    const char *name;
    QJsonObject tree;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// No expected text is spelt out here. Each tree goes through both writers, so a case needs only a
// value on which they might part ways.
QList<ProfileTextCase> profileTextCases()
{
    // These are the two halves of the pair that makes 😀, each without its partner: the high one is
    // followed by "x", the low one comes after "y". Neither can be encoded as valid UTF-8, so both
    // writers must treat them alike.
    const QString loneHigh = QString(QChar(0xd83d)) + QStringLiteral("x");
    const QString loneLow = QStringLiteral("y") + QString(QChar(0xde00));
    // The integer 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so
    // it shows up a writer that sends integers through double.
    return {
        {"emptyObject", {}},
        {"emptyContainersInside",
         {{"a", QJsonObject{}}, {"b", QJsonArray{}}, {"c", QJsonArray{QJsonArray{}, QJsonObject{}}}}},
        {"nestedDeep", {{"x", QJsonObject{{"y", QJsonArray{1, QJsonArray{2, QJsonObject{{"z", true}}}, false}}}}}},
        {"escapes",
         {{"text", QStringLiteral("quote \" back \\ slash / tab \t nl \n cr \r bs \b ff \f")},
          {"controls", QString::fromUtf8("\x01\x1f\x7f end")}}},
        {"unicode",
         {{QStringLiteral("é key"), QStringLiteral("2 bytes é, 3 bytes €, 4 bytes 😀")},
          {QStringLiteral("Zed"), loneHigh},
          {QStringLiteral("zed"), loneLow},
          {QStringLiteral("ключ"), QStringLiteral("中文")}}},
        {"numbers",
         {{"int", 42},
          {"negative", -7},
          {"bigInt", qint64(9007199254740993)},
          {"fraction", 0.1},
          {"whole", 1000.0},
          {"huge", 1e16},
          {"tiny", 1e-7},
          {"negativeZero", -0.0},
          {"date", 722470000.5}}},
        {"nonFinite", {{"nan", kNaN}, {"inf", kInfinity}, {"list", QJsonArray{-kInfinity, 1.5}}}},
        {"nullsLeftOutOfObjectsKeptInArrays",
         {{"gone", QJsonValue::Null},
          {"kept", QJsonArray{QJsonValue::Null, 1}},
          {"inner", QJsonObject{{"n", QJsonValue::Null}}}}},
    };
}

class ProfileTextTable : public testing::TestWithParam<ProfileTextCase> {};

TEST_P(ProfileTextTable, GivesTheTreeWritersBytes)
{
    const QJsonObject &tree = GetParam().tree;
    EXPECT_EQ(streamedText(tree), json::profileBytes(tree));
}

INSTANTIATE_TEST_SUITE_P(Trees, ProfileTextTable, testing::ValuesIn(profileTextCases()), test::caseName);

// Numbers of every size, against the function the tree writer calls: the shortest digits laid out
// with or without an exponent at the same point.
// One quoting for both writers: the profile's form is QJsonDocument's, the API's escapes "/" and
// writes a lone surrogate as Qt's UTF-8 encoder does.
TEST(QuotedForms, ProfileAndAPI)
{
    // Allocates the upper bound, lets writeQuoted fill it through the raw pointer, then cuts to
    // the length given by the returned end pointer. As writeQuoted gets no size, quotedBound must
    // cover the longest escaping of the text.
    const auto quoted = [](const QString &text, json::QuotedForm form) {
        QByteArray out(json::quotedBound(text.size()), '\0');
        out.truncate(json::writeQuoted(out.data(), text, form) - out.data());
        return out;
    };
    // The expected bytes for the lone surrogate in the API form come from toUtf8 itself, so that
    // row follows Qt's encoder and not a fixed replacement.
    const struct {
        QString text;
        QByteArray profile;
        QByteArray api;
    } cases[] = {
        {QStringLiteral("a/b"), "\"a/b\"", "\"a\\/b\""},
        {QStringLiteral("q\"\\\n\t\x01"), "\"q\\\"\\\\\\n\\t\\u0001\"", "\"q\\\"\\\\\\n\\t\\u0001\""},
        {QStringLiteral("é€😀"), "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {QString(QChar(0xd800)), "\"\\ud800\"", "\"" + QString(QChar(0xd800)).toUtf8().left(3) + "\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(quoted(c.text, json::QuotedForm::profile), c.profile) << c.text.toStdString();
        // Compact output for "a/b" is {"k":"a/b"}. Dropping the five bytes of {"k": and the
        // closing brace leaves just the quoted text.
        EXPECT_EQ(
            quoted(c.text, json::QuotedForm::profile),
            QJsonDocument(QJsonObject{{QStringLiteral("k"), c.text}}).toJson(QJsonDocument::Compact).mid(5).chopped(1))
            << "as QJsonDocument writes it";
        EXPECT_EQ(quoted(c.text, json::QuotedForm::api), c.api) << c.text.toStdString();
    }
}

TEST(ProfileTextNumbers, AreWrittenAsQtWritesThem)
{
    // The seed is fixed so that a value that fails comes up again on the next run.
    std::mt19937_64 random(7);
    // The low end reaches into the subnormal doubles. At the high end a mantissa near 10 times
    // 10^308 overflows to infinity, which the isfinite check below skips.
    std::uniform_int_distribution<int> exponent(-320, 308);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // Picked around the sizes where the layout may change to an exponent, plus the smallest
    // positive double (5e-324) and 0.1 + 0.2, which needs seventeen digits: 0.30000000000000004.
    QList<double> values{1,     -1,   0.5,   1000,   12300000, 123456789012, 1e15,         1e16,
                         1e21,  1e-4, 1e-5,  0.001,  0.0001,   1.5e-7,       722470000.25, 5e-324,
                         1e308, -2.5, 1e100, 1e-100, 99999,    100000,       123456,       0.1 + 0.2};
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = mantissa(random) * std::pow(10.0, exponent(random));
        if (!std::isfinite(magnitude))
            continue;
        values.append(i % 2 ? magnitude : -magnitude);
        // Adds numbers with few decimals, which random mantissas hardly ever give: 1234.56 rounds
        // to 1235 and becomes 1.235. Magnitudes below 0.5 become 0.
        values.append(std::round(magnitude) / 1000.0);
    }
    for (const double value : values) {
        // A fresh buffer for each value, because appendNumber adds to what is already there.
        QByteArray written;
        json::ProfileTextWriter::appendNumber(written, value);
        ASSERT_EQ(written, QByteArray::number(value, 'g', QLocale::FloatingPointShortest)) << value;
    }
}

// Puts n, in decimal and padded to twelve digits, in the last group: 3 gives
// 00000000-0000-0000-0000-000000000003. A negative n would put a minus sign there and give no
// valid id.
QUuid profileTextId(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Every field present, with the values that are easy to get wrong.
TransientState fullTransientState()
{
    QFile fixture(QStringLiteral(BRAMBLET_FIXTURES_DIR "/model/profile/state.json"));
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
    TransientState s = TransientState::fromJson(json::parseObject(fixture.readAll()));
    // The quarter second gives the dates a fraction, one that binary floating point holds exactly.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'766'000'000, Qt::UTC).addMSecs(250);
    s.lastSelectedLayoutId = profileTextId(1);
    s.popoverExpandedWorkspaceIds = {profileTextId(3), profileTextId(2)};
    s.popoverExpandedProjectIds = {profileTextId(4)};
    s.popoverLayoutsSectionExpanded = {profileTextId(5)};
    s.unreadLayoutIds = {profileTextId(6)};
    s.lastProjectPerWorkspace.insert(profileTextId(7), profileTextId(8));
    // JSON has no form for NaN or infinity, so both writers must put the same finite number in
    // their place.
    s.panelZoomLevels.insert(profileTextId(9), kNaN);
    s.panelZoomLevels.insert(profileTextId(10), kInfinity);
    s.lastKnownPids.insert(profileTextId(11), -1);
    s.serviceRunFolders.insert(profileTextId(12), QStringLiteral("/srv/\"quoted\"/é"));
    // The tab is in a key, so keys must go through the same escaping as values.
    s.commandPaletteLastUsed.insert(QStringLiteral("file:/srv/a\tb.ts"), when);
    s.commandPaletteLastUsed.insert(QStringLiteral("workspace:Ünïcode"), when.addDays(-400));
    s.commandPaletteLastUsed.insert(QStringLiteral("legacy"), QDateTime::fromSecsSinceEpoch(5, Qt::UTC));
    s.hasMovedPreferences = true;
    s.gitSyncLastSyncDate = when;
    s.gitSyncLastSyncError = QStringLiteral("fatal: \u001b[31mno remote\u001b[0m");
    s.linkOpenPreference = LinkOpenPreference::browser;
    s.agentNotificationsEnabled = false;
    s.agentIdleBadgesEnabled = true;
    // The higher id comes first, so a writer that sorted this list would differ from one that
    // keeps its order.
    s.focusLayoutIds = QList<QUuid>{profileTextId(14), profileTextId(13)};
    s.interface.sidebarWidth = -kInfinity;
    s.fileDrawer.scrollOffsets.insert(QStringLiteral("preview:/a"), kNaN);
    return s;
}

TEST(TransientStateProfileText, IsTheTreeWritersBytes)
{
    EXPECT_EQ(TransientState::empty().profileText(), json::profileBytes(TransientState::empty().toJson()));

    const TransientState full = fullTransientState();
    // Without a session and drawer tabs the comparison below would still pass, but would say
    // nothing about how they are written.
    ASSERT_FALSE(full.agentSessions.isEmpty()) << "the fixture holds a session";
    ASSERT_FALSE(full.fileDrawer.tabs.isEmpty()) << "the fixture holds drawer tabs";
    const QByteArray streamed = full.profileText();
    EXPECT_EQ(streamed, json::profileBytes(full.toJson()));
    // Equality alone would also hold if both writers left a field out, so some keys are looked for
    // by name.
    for (const char *key : {"focusLayoutIds", "linkOpenPreference", "gitSyncLastSyncError", "browserSessions"})
        EXPECT_TRUE(streamed.contains(QByteArray("\"") + key + "\": ")) << key;

    // Read back, the state is the one written, and writes the same bytes again.
    const TransientState back = TransientState::fromJson(json::parseObject(streamed));
    // Texts are compared, not states: the NaN and infinite values were written as finite numbers,
    // so the state read back cannot equal full.
    EXPECT_EQ(back.profileText(), streamed);
}

TEST(TransientStateProfileText, ManyPaletteUsesAsTheTreeWritesThem)
{
    TransientState s;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'766'000'000, Qt::UTC);
    // Keys are inserted in number order, but sorted as text file10.ts comes before file2.ts, so
    // writing in insertion order would fail. Steps of 7919 ms vary the fractions of the dates.
    for (int i = 0; i < 3000; ++i)
        s.commandPaletteLastUsed.insert(QStringLiteral("file:/srv/repo/src/file%1.ts").arg(i), now.addMSecs(-i * 7919));
    EXPECT_EQ(s.profileText(), json::profileBytes(s.toJson()));
}

TEST(KanbanBoardProfileText, IsTheTreeWritersBytes)
{
    QFile fixture(QStringLiteral(BRAMBLET_FIXTURES_DIR "/model/kanban.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    KanbanBoard board = KanbanBoard::fromJson(json::parseObject(fixture.readAll()));
    ASSERT_FALSE(board.cards.isEmpty());
    ASSERT_FALSE(board.archivedCards.isEmpty());
    // The edited title puts quotes, a character outside the basic plane, a newline and a control
    // character into one card.
    board.cards.first().title = QStringLiteral("Quote \" and é 😀\n\u0001");
    EXPECT_EQ(board.profileText(), json::profileBytes(board.toJson()));
    // Two separate default boards are compared, which works only while a new board holds no random
    // id or current time.
    EXPECT_EQ(KanbanBoard().profileText(), json::profileBytes(KanbanBoard().toJson()));
    KanbanBoard fresh;
    fresh.columns = KanbanBoard::defaultColumns();
    fresh.labels = KanbanBoard::defaultLabels();
    // Unlike the quarter second used above, .123 has no exact binary form, so the digits chosen
    // for it matter.
    fresh.updatedAt = QDateTime::fromMSecsSinceEpoch(1'766'000'000'123, Qt::UTC);
    EXPECT_EQ(fresh.profileText(), json::profileBytes(fresh.toJson()));
}

} // namespace
