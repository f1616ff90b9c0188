// Task boards and browser sessions.

#include "RoundTrip.h"

#include "model/BrowserSession.h"
#include "model/KanbanBoard.h"
#include "model/LinkOpenPreference.h"

#include <QTimeZone>

using namespace bramblet;
using bramblet::test::obj;

TEST(KanbanBoard, RoundTripThroughFile)
{
    const auto [first, second] = test::roundTripThroughFile<KanbanBoard>(QStringLiteral("kanban.json"));
    EXPECT_EQ(first, second);
    ASSERT_EQ(second.cards.size(), 1);
    EXPECT_EQ(second.cards.at(0).updatedAt, QDateTime::fromSecsSinceEpoch(978307200 + 786700000, QTimeZone::utc()));
    // Archived card without updatedAt took its createdAt.
    EXPECT_EQ(second.archivedCards.at(0).updatedAt, second.archivedCards.at(0).createdAt);
    // Reading leaves a missing colour empty. Filling in defaults is a separate step,
    // migrateDefaultColumnAppearance, which the caller has to run.
    EXPECT_FALSE(second.columns.at(0).color);
    EXPECT_FALSE(second.didMigrateDefaultColumnColors);
}

TEST(KanbanBoard, DefaultsAndFailures)
{
    // Absent lists are replaced by the default columns and labels, whereas absent cards simply
    // mean none.
    const KanbanBoard empty = KanbanBoard::fromJson(QJsonObject());
    EXPECT_EQ(empty.columns.size(), 4);
    EXPECT_EQ(empty.labels.size(), 4);
    EXPECT_TRUE(empty.cards.isEmpty());
    EXPECT_FALSE(empty.didMigrateDefaultColumnColors);
    KanbanBoard migrated = empty;
    // True reports that the migration ran, not that a column changed: the columns are the same
    // before and after. A caller can't use the result to tell whether the looks differ.
    EXPECT_TRUE(migrated.migrateDefaultColumnAppearance());
    EXPECT_EQ(migrated.columns, empty.columns);
    // Two separately made default boards are never equal, so a comparison needs a copy of one
    // board, as with migrated above.
    EXPECT_NE(KanbanBoard::makeDefault(), KanbanBoard::makeDefault());

    // Has the required keys only; both dates are missing on purpose.
    const char *card =
        R"({"id":"C1C1C1C1-0000-4000-8000-000000000001","title":"T","projectId":"C2C2C2C2-0000-4000-8000-000000000001",
                           "columnId":"C0C0C0C0-0000-4000-8000-000000000001"})";
    // Each board has a single fault. One bad entry makes the whole board throw; it is not skipped
    // or replaced by a default, and a wrong type such as "1" for order isn't converted.
    const struct {
        const char *what;
        QJsonObject board;
    } failing[] = {
        {"card without project",
         obj(R"({"cards":[{"id":"C1C1C1C1-0000-4000-8000-000000000001","title":"T","columnId":"C0C0C0C0-0000-4000-8000-000000000001"}]})")},
        {"label without colour", obj(R"({"labels":[{"id":"C3C3C3C3-0000-4000-8000-000000000001","name":"Bug"}]})")},
        {"column id not a UUID", obj(R"({"columns":[{"id":"x","name":"A"}]})")},
        {"order as text", obj(R"({"columns":[{"id":"C0C0C0C0-0000-4000-8000-000000000001","name":"A","order":"1"}]})")},
        {"cards not an array", obj(R"({"cards":{}})")},
        {"flag as number", obj(R"({"didMigrateDefaultColumnIcons":1})")},
    };
    for (const auto &f : failing) {
        EXPECT_THROW(KanbanBoard::fromJson(f.board), JsonError) << f.what;
    }
    const KanbanCard c = KanbanCard::fromJson(obj(card));
    // Without dates in the record, both fields must hold the same instant. Two separate clock
    // readings could differ by a millisecond and fail here.
    EXPECT_EQ(c.createdAt, c.updatedAt);
    EXPECT_FALSE(c.toJson().contains(QStringLiteral("dueDate")));
}

TEST(KanbanBoard, DefaultAppearanceFillIn)
{
    KanbanBoard board = KanbanBoard::fromJson(test::fixtureObject(QStringLiteral("kanban.json")));
    // Only gaps are filled: the first column gets a colour and an icon, the second keeps the
    // colour it had, and the fourth, whose name matches no default, stays without one.
    EXPECT_TRUE(board.migrateDefaultColumnAppearance());
    EXPECT_EQ(board.columns.at(0).color, QStringLiteral("6B7280"));
    EXPECT_EQ(board.columns.at(0).icon, QStringLiteral("tray.fill"));
    EXPECT_EQ(board.columns.at(1).color, QStringLiteral("3B82F6")); // kept
    EXPECT_EQ(board.columns.at(2).color, QStringLiteral("10B981")); // " DONE " trimmed
    EXPECT_EQ(board.columns.at(2).icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(board.columns.at(3).color);
    // The lookup itself neither trims nor lowercases. The migration cleans the name before asking,
    // which is why the " DONE " column got its icon above while this direct call finds nothing.
    EXPECT_FALSE(KanbanColumn::defaultIcon(QStringLiteral(" DONE ")));
    // The first run marked the board as migrated, so a second one has nothing to do. A colour or
    // icon the user removes later therefore isn't put back.
    EXPECT_FALSE(board.migrateDefaultColumnAppearance());

    // Colours and icons have separate flags. With the colour flag already set, "In Progress" gains
    // its icon but no colour.
    KanbanBoard iconsOnly = KanbanBoard::fromJson(obj(R"({"didMigrateDefaultColumnColors": true,
        "columns": [{"id":"C0C0C0C0-0000-4000-8000-000000000001","name":"Todo"},
                    {"id":"C0C0C0C0-0000-4000-8000-000000000002","name":"In Progress"}]})"));
    EXPECT_TRUE(iconsOnly.migrateDefaultColumnAppearance());
    EXPECT_FALSE(iconsOnly.columns.at(0).icon);
    EXPECT_FALSE(iconsOnly.columns.at(1).color);
    EXPECT_EQ(iconsOnly.columns.at(1).icon, QStringLiteral("flame.fill"));
}

TEST(BrowserSession, RoundTripThroughFile)
{
    const auto [first, second] = test::roundTripThroughFile<BrowserSession>(QStringLiteral("browser-session.json"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(second.engine, BrowserSession::Engine::webKit);
    EXPECT_EQ(second.sleep, BrowserSession::TabSleep::useDefault);
    EXPECT_EQ(second.lastPageTitle, QStringLiteral("Cart – Shop"));
    EXPECT_EQ(second.attachmentState, BrowserSession::AttachmentState::parked);
    EXPECT_EQ(second.toJson().value(QStringLiteral("engine")).toString(), QStringLiteral("webKit"));
    // Pins the number of written keys, so a field that starts or stops being saved fails here and
    // not unnoticed.
    EXPECT_EQ(second.toJson().size(), 9);
}

TEST(BrowserSession, TolerantReading)
{
    // The smallest record that reads: everything except id and url is optional.
    const char *base = R"({"id":"B0B0B0B0-0000-4000-8000-000000000001","url":"http://localhost:3000"})";
    const BrowserSession bare = BrowserSession::fromJson(obj(base));
    EXPECT_TRUE(bare.title.isEmpty());
    EXPECT_TRUE(bare.lastPageTitle.isEmpty());
    EXPECT_FALSE(bare.toJson().contains(QStringLiteral("projectId")));

    // Reading is strict except for "sleep", where an unknown word or even a number falls back to
    // the default. An unknown engine, by contrast, fails the whole record.
    const struct {
        const char *key;
        QJsonValue value;
        bool reads;
    } cases[] = {
        {"url", QJsonValue::Undefined, false},
        {"engine", QStringLiteral("gecko"), false},
        {"projectId", QStringLiteral("service-1"), false},
        {"title", 5, false},
        {"sleep", QStringLiteral("after3Minutes"), true},
        {"sleep", 5, true},
        {"projectId", QJsonValue::Null, true},
    };
    for (const auto &c : cases) {
        QJsonObject o = obj(base);
        if (c.value.isUndefined()) {
            o.remove(QLatin1String(c.key));
        } else {
            o.insert(QLatin1String(c.key), c.value);
        }
        if (c.reads) {
            // The check on sleep also holds for the null projectId row, because the base record
            // has no sleep value.
            EXPECT_EQ(BrowserSession::fromJson(o).sleep, BrowserSession::TabSleep::useDefault) << c.key;
        } else {
            EXPECT_THROW(BrowserSession::fromJson(o), JsonError) << c.key;
        }
    }
    // A record with a title but no lastPageTitle uses the title for both.
    QJsonObject titled = obj(base);
    titled.insert(QStringLiteral("title"), QStringLiteral("Docs"));
    EXPECT_EQ(BrowserSession::fromJson(titled).lastPageTitle, QStringLiteral("Docs"));

    BrowserSession a = bare;
    BrowserSession b = bare;
    // The loading state takes part in equality, so sessions that differ only in it compare as
    // different.
    b.isLoading = true;
    EXPECT_NE(a, b);
    // The default choice spells out the general setting it stands for. When that is switched off,
    // the 30 minutes are ignored and the label says Off.
    EXPECT_EQ(BrowserSession::label(BrowserSession::TabSleep::useDefault, true, 30),
              QStringLiteral("Default (30 min)"));
    EXPECT_EQ(BrowserSession::label(BrowserSession::TabSleep::useDefault, false, 30), QStringLiteral("Default (Off)"));
    // The tab's own "never" wins over a general setting that is on with 30 minutes.
    EXPECT_FALSE(BrowserSession::unloadAfterSeconds(BrowserSession::TabSleep::never, true, 30));
}

TEST(LinkOpenPreference, OnlyThreeStrings)
{
    // Each value must survive the trip to text and back; the match is exact, so "Ask" with a
    // capital is not recognised.
    for (auto p : {LinkOpenPreference::ask, LinkOpenPreference::panel, LinkOpenPreference::browser}) {
        EXPECT_EQ(enumFromText<LinkOpenPreference>(enumText(p)), p);
    }
    EXPECT_FALSE(enumFromText<LinkOpenPreference>(QStringLiteral("Ask")));
    EXPECT_FALSE(enumFromText<LinkOpenPreference>(QString()));
}
