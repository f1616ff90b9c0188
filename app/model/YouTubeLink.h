#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace bramblet {

// One entry of the drawer's video player: a video, a playlist or a video in a playlist, with the
// second playback starts at. Two links are the same entry exactly when their ids are equal.
struct YouTubeLink {
    QUuid id;
    std::optional<QString> videoId;
    std::optional<QString> playlistId;
    qint64 startSeconds = 0;

    // Watch, short, shorts, live, embed, privacy-mode and playlist links; none for anything else.
    // Each parse gives a fresh id.
    static std::optional<YouTubeLink> parse(const QString &text);
    // "90", "1h2m3s", "1m30s"; anything unreadable is 0.
    static qint64 parseStartTime(const QString &text);

    // The identifiers are written into the player page's script unescaped, so every link that is
    // queued, played, stored or restored must pass this check.
    bool isValid() const;
    static bool isValidVideoId(const QString &id);
    static bool isValidPlaylistId(const QString &id);

    // https on the main host; the start time is never part of it.
    QUrl watchURL() const;

    // "id" and "startSeconds" required.
    static YouTubeLink fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const YouTubeLink &other) const { return id == other.id; }
};

} // namespace bramblet
