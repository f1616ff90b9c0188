#pragma once

#include "model/MediaSection.h"
#include "model/ReplacedFile.h"
#include "model/YouTubeLink.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace bramblet {

// The stored form of the file drawer: open tabs, the active one, visibility, the video queue and
// scroll positions. Kept in the machine-local state under "fileDrawer".
struct FileDrawerState {
    struct GridEntry {
        QString path;
        std::optional<QDateTime> modified;
        std::optional<qint64> size;

        static GridEntry fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const GridEntry &) const = default;
    };

    // One batch of files added to a gallery.
    struct GridSection {
        std::optional<QString> name;
        QDateTime added;
        MediaSection::Source addedBy = MediaSection::Source::user;
        QStringList paths;
        std::optional<QList<GridEntry>> entries;
        std::optional<QList<ReplacedFile>> replaced;

        static GridSection fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const GridSection &) const = default;
    };

    struct Tab {
        struct File {
            QString path;
            bool operator==(const File &) const = default;
        };
        struct Gallery {
            QString title;
            QStringList paths;
            std::optional<QList<GridSection>> sections;
            bool operator==(const Gallery &) const = default;
        };
        struct Changes {
            QString title;
            QString folder;
            bool operator==(const Changes &) const = default;
        };
        struct Job {
            QUuid jobId;
            QUuid runId;
            bool operator==(const Job &) const = default;
        };

        std::variant<File, Gallery, Changes, Job> value;

        // An object with exactly one key naming the case; its value holds the case's fields.
        static Tab fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const Tab &) const = default;
    };

    struct Video {
        std::optional<YouTubeLink> nowPlaying;
        QList<YouTubeLink> queue;

        static Video fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const Video &) const = default;
    };

    bool isVisible = false;
    bool isGuideOpen = false;
    bool isGuideSelected = false;
    QList<Tab> tabs;
    std::optional<qint64> activeTabIndex; // not checked against tabs
    std::optional<Video> video;
    QMap<QString, double> scrollOffsets;

    static FileDrawerState fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const FileDrawerState &) const = default;
};

} // namespace bramblet
