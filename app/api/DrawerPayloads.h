#pragma once

// What the sidebar, video, file-open and changes-open routes say about the file drawer: one
// dictionary per tab, the sections of a gallery (with a cap on listed paths so a large gallery
// does not flood an agent's context), one video, the file a requested path names, and the short
// list of paths used in their messages. The drawer's store describes its tabs to these helpers
// through DrawerTabDescription.

#include "api/APIStateReader.h"

#include "model/MediaSection.h"
#include "model/YouTubeLink.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet {

struct GalleryDescription {
    QUuid id;
    QString title;
    QList<MediaSection> sections;
    QStringList paths; // every path of the gallery
};

struct DrawerTabDescription {
    struct File {
        QUuid id;
        QString path;
    };
    struct Changes {
        QUuid id;
        QString title;
        QString folder;
    };
    struct JobRun {
        QUuid id;
        QUuid jobId;
        QUuid runId;
    };
    std::variant<File, GalleryDescription, Changes, JobRun> value;
    QUuid id() const;
};

class DrawerPayloads {
public:
    struct DrawerView {
        std::optional<QUuid> activeTabId;
        bool isShowingGuide = false;
        QHash<QUuid, QString> videoTitles;
        // The name of a job by id; none when the job no longer exists.
        std::function<std::optional<QString>(const QUuid &)> jobName;
    };

    static QJsonObject drawerTabPayload(const DrawerTabDescription &tab, const DrawerView &drawer);
    static QJsonObject mediaSectionsPayload(const GalleryDescription &gallery, int pathLimit, bool allPaths);
    static QJsonObject videoPayload(const YouTubeLink &link, const DrawerView &drawer);
    struct OpenPath {
        QString path;
        bool isFolder = false;
        bool operator==(const OpenPath &) const = default;
    };
    static std::optional<OpenPath> resolveOpenPath(const QString &path, const QJsonObject &body,
                                                   const APIStateReader &state);
    // The folders a relative path is looked up in: the body's "workingDirectory", then the working
    // folder of its "agentSessionId". Read on the GUI thread; the lookup itself runs anywhere.
    static QStringList openPathBases(const QJsonObject &body, const APIStateReader &state);
    static std::optional<OpenPath> resolveOpenPath(const QString &path, const QStringList &bases);
    static QString summarizedList(const QStringList &texts);
};

} // namespace bramblet
