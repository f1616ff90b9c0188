/*
 * Turns pasted text into a video or playlist link, and a link back into a web address or JSON.
 * parse() settles the host first, then takes a candidate id from the path or the query and keeps
 * it only if it passes the length and character checks. fromJson() takes stored ids as they are,
 * so isValid() is a separate step after it.
 */
#include "model/YouTubeLink.h"

#include "model/Json.h"

#include <QStringList>
#include <QUrlQuery>

namespace bramblet {

namespace {

const QString kMainDomain = QStringLiteral("youtube.com");
const QString kMainHost = QStringLiteral("www.youtube.com");
const QString kShortLinkHost = QStringLiteral("youtu.be");
const QString kPrivacyDomain = QStringLiteral("youtube-nocookie.com");

// Accepts ASCII letters, digits, '-' and '_'. An empty text passes too, so both callers check the
// length as well.
bool identifierCharacters(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The added dot keeps the match on a label boundary: "m.youtube.com" is on "youtube.com", while
// "notyoutube.com" is not.
bool onDomain(const QString &host, const QString &domain)
{
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

} // namespace

bool YouTubeLink::isValidVideoId(const QString &id)
{
    return id.size() == 11 && identifierCharacters(id);
}

bool YouTubeLink::isValidPlaylistId(const QString &id)
{
    return id.size() >= 2 && id.size() <= 64 && identifierCharacters(id);
}

bool YouTubeLink::isValid() const
{
    if (!videoId && !playlistId) {
        return false;
    }
    return (!videoId || isValidVideoId(*videoId)) && (!playlistId || isValidPlaylistId(*playlistId));
}

qint64 YouTubeLink::parseStartTime(const QString &text)
{
    bool whole = !text.isEmpty();
    for (qsizetype i = 0; i < text.size() && whole; ++i) {
        const QChar c = text.at(i);
        whole = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && text.size() > 1);
    }
    // A plain number may carry a leading sign, so "-5" gives -5. One too large for 64 bits fails
    // to convert and gives 0.
    if (whole) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok ? value : 0;
    }
    qint64 total = 0;
    qint64 group = 0;
    bool haveDigits = false;
    // Each unit closes the digits before it: "1h2m3s" adds 3600, 120 and 3 to 3723. A unit with no
    // digits before it, or an unknown letter, makes the whole result 0, and "1m30" gives 60.
    for (const QChar c : text) {
        const int digit = c.digitValue();
        if (digit >= 0) {
            group = group * 10 + digit;
            haveDigits = true;
            continue;
        }
        if (!haveDigits) {
            return 0;
        }
        if (c == QLatin1Char('h')) {
            total += group * 3600;
        } else if (c == QLatin1Char('m')) {
            total += group * 60;
        } else if (c == QLatin1Char('s')) {
            total += group;
        } else {
            return 0;
        }
        group = 0;
        haveDigits = false;
    }
    return total; // trailing digits without a unit are dropped
}

std::optional<YouTubeLink> YouTubeLink::parse(const QString &input)
{
    QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Without a scheme, QUrl would read "youtu.be/..." as a bare path with an empty host, and the
    // host check below would reject it.
    if (!text.contains(QStringLiteral("://"))) {
        text.prepend(QStringLiteral("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    const QStringList path = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QList<std::pair<QString, QString>> query = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // When a name is repeated in the query, the first one counts.
    const auto firstItem = [&](const QString &name) -> std::optional<QString> {
        for (const auto &[key, value] : query) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    };

    std::optional<QString> candidate;
    if (host == kShortLinkHost) {
        if (!path.isEmpty()) {
            candidate = path.first();
        }
    } else if (onDomain(host, kMainDomain) || onDomain(host, kPrivacyDomain)) {
        if (!path.isEmpty() && path.first() == QLatin1String("watch")) {
            candidate = firstItem(QStringLiteral("v"));
        } else if (path.size() >= 2 &&
                   QStringList{QStringLiteral("shorts"), QStringLiteral("live"), QStringLiteral("embed"),
                               QStringLiteral("v")}
                       .contains(path.first())) {
            candidate = path.at(1);
        }
    } else {
        return std::nullopt;
    }

    YouTubeLink link;
    // A malformed video id is dropped rather than ending the parse, because a valid "list" item
    // can still make this a playlist link.
    if (candidate && isValidVideoId(*candidate)) {
        link.videoId = *candidate;
    }
    if (const auto list = firstItem(QStringLiteral("list")); list && isValidPlaylistId(*list)) {
        link.playlistId = *list;
    }
    if (!link.videoId && !link.playlistId) {
        return std::nullopt;
    }
    // Whichever of "t" and "start" comes first in the query decides, even if its value is empty,
    // which gives 0.
    for (const auto &[key, value] : query) {
        if (key == QLatin1String("t") || key == QLatin1String("start")) {
            link.startSeconds = value.isEmpty() ? 0 : parseStartTime(value);
            break;
        }
    }
    link.id = QUuid::createUuid();
    return link;
}

// With both ids the link is a watch page that carries the playlist as "list"; with neither, only
// scheme and host remain.
QUrl YouTubeLink::watchURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(kMainHost);
    QUrlQuery query;
    if (videoId) {
        url.setPath(QStringLiteral("/watch"));
        query.addQueryItem(QStringLiteral("v"), *videoId);
        if (playlistId) {
            query.addQueryItem(QStringLiteral("list"), *playlistId);
        }
    } else if (playlistId) {
        url.setPath(QStringLiteral("/playlist"));
        query.addQueryItem(QStringLiteral("list"), *playlistId);
    }
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    return url;
}

YouTubeLink YouTubeLink::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    YouTubeLink link;
    link.id = r.uuid("id");
    link.videoId = r.optionalString("videoId");
    link.playlistId = r.optionalString("playlistId");
    link.startSeconds = r.int64("startSeconds");
    return link;
}

QJsonObject YouTubeLink::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("videoId", videoId)
        .set("playlistId", playlistId)
        .set("startSeconds", startSeconds);
}

} // namespace bramblet
