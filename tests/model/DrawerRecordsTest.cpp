// Drawer records: video links, replaced gallery files, who added a gallery section.

#include "RoundTrip.h"

#include "model/MediaSection.h"
#include "model/ReplacedFile.h"
#include "model/YouTubeLink.h"

#include <QUrlQuery>

using namespace bramblet;
using bramblet::test::obj;

namespace {

// The drawer's stored pieces as they sit in the transient state.
struct DrawerPieces {
    QList<YouTubeLink> queue;
    QList<ReplacedFile> replaced;
    // The default differs from the "user" value expected after the round trip, so a source that
    // was never read would be noticed.
    MediaSection::Source source = MediaSection::Source::agent;

    static DrawerPieces fromJson(const QJsonValue &value)
    {
        // All three keys are required; a fixture that lacks one fails to read instead of giving an
        // empty list.
        const json::Reader r = json::Reader::of(value);
        return {r.requiredList("queue", &YouTubeLink::fromJson), r.requiredList("replaced", &ReplacedFile::fromJson),
                r.requiredRecord("source", &MediaSection::sourceFromJson)};
    }
    QJsonObject toJson() const
    {
        // The source is written as bare text, which is the form sourceFromJson takes.
        return json::Writer()
            .list("queue", queue, &YouTubeLink::toJson)
            .list("replaced", replaced, &ReplacedFile::toJson)
            .set("source", enumText(source));
    }
};

} // namespace

TEST(DrawerRecords, RoundTripThroughFile)
{
    const auto [first, second] = test::roundTripThroughFile<DrawerPieces>(QStringLiteral("video-queue.json"));
    // An assertion, because the checks below index into the queue.
    ASSERT_EQ(second.queue.size(), 2);
    EXPECT_EQ(first.queue, second.queue);
    // Links compare by id only; check the fields themselves survived.
    EXPECT_EQ(second.queue.at(0).videoId, QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(second.queue.at(0).startSeconds, 42);
    EXPECT_FALSE(second.queue.at(1).videoId);
    EXPECT_EQ(first.replaced, second.replaced);
    EXPECT_FALSE(second.replaced.at(1).replacedIn);
    EXPECT_EQ(second.source, MediaSection::Source::user);
}

TEST(DrawerRecords, TolerantAndStrictReading)
{
    // A link without identifiers decodes but is not valid; without startSeconds it does not decode.
    const YouTubeLink bare =
        YouTubeLink::fromJson(obj(R"({"id":"5B1F7C2E-9A41-4D6E-8C3A-1F2E3D4C5B6A","startSeconds":0})"));
    EXPECT_FALSE(bare.isValid());
    EXPECT_THROW(YouTubeLink::fromJson(obj(R"({"id":"5B1F7C2E-9A41-4D6E-8C3A-1F2E3D4C5B6A"})")), JsonError);
    EXPECT_THROW(YouTubeLink::fromJson(obj(R"({"id":"5B1F7C2E-9A41-4D6E-8C3A-1F2E3D4C5B6A","startSeconds":"5"})")),
                 JsonError);
    EXPECT_THROW(ReplacedFile::fromJson(obj(R"({"path":"/a"})")), JsonError);
    // A null replacedIn is fine and the time is a plain number, whereas the record above, with a
    // path alone, is refused.
    EXPECT_NO_THROW(ReplacedFile::fromJson(obj(R"({"path":"/a","replacedIn":null,"replacedAt":3})")));
    // An unknown or non-text source throws; it doesn't fall back to agent.
    EXPECT_THROW(MediaSection::sourceFromJson(QStringLiteral("robot")), JsonError);
    EXPECT_THROW(MediaSection::sourceFromJson(1), JsonError);
}

TEST(YouTubeLink, Parse)
{
    const QString video = QStringLiteral("dQw4w9WgXcQ");
    const QString list = QStringLiteral("PLabcdef");
    // Covers a missing scheme, outer spaces and a host in mixed case. A bad video id or a too
    // short list id is dropped as long as the other one is usable. Of t and start, the one that
    // comes first in the query counts: start=30&t=5 gives 30, and an empty t before start=30 gives
    // 0.
    const struct {
        const char *text;
        std::optional<QString> videoId;
        std::optional<QString> playlistId;
        qint64 start;
    } accepted[] = {
        {"  youtu.be/dQw4w9WgXcQ\n", video, std::nullopt, 0},
        {"https://WWW.YouTube.com/watch?v=dQw4w9WgXcQ&list=PLabcdef&t=1m30s", video, list, 90},
        {"https://www.youtube.com/watch?v=short&list=PLabcdef", std::nullopt, list, 0},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=P", video, std::nullopt, 0},
        {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", video, std::nullopt, 0},
        {"https://m.youtube-nocookie.com/embed/dQw4w9WgXcQ?start=30&t=5", video, std::nullopt, 30},
        {"https://youtube.com/shorts/dQw4w9WgXcQ?t&start=30", video, std::nullopt, 0},
        {"https://youtube.com/shorts?list=PLabcdef", std::nullopt, list, 0},
        {"https://youtube.com/live/dQw4w9WgXcQ?t=+30", video, std::nullopt, 30},
        {"https://www.youtube.com/playlist?list=PLabcdef", std::nullopt, list, 0},
    };
    for (const auto &c : accepted) {
        const auto link = YouTubeLink::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(link->videoId, c.videoId) << c.text;
        EXPECT_EQ(link->playlistId, c.playlistId) << c.text;
        EXPECT_EQ(link->startSeconds, c.start) << c.text;
        EXPECT_TRUE(link->isValid()) << c.text;
    }
    // Paths are case-sensitive, and a video id has exactly 11 characters, so the ones with 10 and
    // 12 fail. An address inside another parameter isn't searched. In the last row %22 decodes to
    // a quote, which makes the length right but the character wrong.
    const char *refused[] = {
        "",
        "   ",
        "https://www.youtube.com/Watch?v=dQw4w9WgXcQ",
        "https://www.youtube.com/watch?v=dQw4w9WgXc",
        "https://www.youtube.com/watch?v=dQw4w9WgXcQQ",
        "https://www.youtube.com/shorts",
        "https://sub.youtu.be/dQw4w9WgXcQ",
        "https://example.com/watch?v=dQw4w9WgXcQ",
        "youtube.com/watch?x=https://youtu.be/dQw4w9WgXcQ",
        "https://www.youtube.com/watch?v=dQw4w9WgX%22Q",
    };
    for (const char *text : refused) {
        EXPECT_FALSE(YouTubeLink::parse(QString::fromUtf8(text))) << text;
    }
    // Each parse creates a new id, and links compare by id, so the same text parsed twice gives
    // two different links. The same video can thus be queued twice.
    const auto a = YouTubeLink::parse(QStringLiteral("youtu.be/dQw4w9WgXcQ"));
    const auto b = YouTubeLink::parse(QStringLiteral("youtu.be/dQw4w9WgXcQ"));
    EXPECT_NE(*a, *b);
}

TEST(YouTubeLink, StartTime)
{
    // Units add up: 1h2m3s is 3600 + 120 + 3 = 3723. Digits without a unit after a unit are
    // ignored, so 1m30 is 60, and units must be lowercase. A plain number is taken as it is, even
    // when negative, so callers can receive -5.
    const struct {
        const char *text;
        qint64 seconds;
    } cases[] = {{"90", 90}, {"1h2m3s", 3723}, {"1m30s", 90}, {"90s", 90}, {"1m30", 60},
                 {"2H", 0},  {"abc", 0},       {"", 0},       {"-5", -5},  {"m5", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(YouTubeLink::parseStartTime(QString::fromUtf8(c.text)), c.seconds) << c.text;
    }
}

TEST(YouTubeLink, ValidityAndWatchAddress)
{
    YouTubeLink link{QUuid::createUuid(), QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("PLabcdef"), 12};
    EXPECT_TRUE(link.isValid());
    const QUrl both = link.watchURL();
    EXPECT_EQ(both.scheme(), QStringLiteral("https"));
    EXPECT_EQ(both.path(), QStringLiteral("/watch"));
    // The start time of 12 seconds isn't part of the watch address.
    EXPECT_EQ(both.query(), QStringLiteral("v=dQw4w9WgXcQ&list=PLabcdef"));
    // With only a playlist left, the address switches from /watch to /playlist.
    link.videoId.reset();
    EXPECT_EQ(link.watchURL().path(), QStringLiteral("/playlist"));
    // Identifiers go into a script unescaped: anything outside the safe set is refused.
    link.playlistId = QStringLiteral("PL'); alert(1); //");
    EXPECT_FALSE(link.isValid());
    // An accented letter is refused too, so the check must not accept letters in the Unicode
    // sense.
    link.playlistId = QStringLiteral("PLé");
    EXPECT_FALSE(link.isValid());
}
