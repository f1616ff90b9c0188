#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// Git synchronisation of the profile folder (settings key "gitSync").
struct GitSyncSettings {
    bool enabled = false;
    std::optional<QString> remoteUrl;
    std::optional<QDateTime> lastSyncDate;
    std::optional<QString> lastSyncError;
    qint64 commitCount = 0;

    static GitSyncSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const GitSyncSettings &) const = default;
};

} // namespace bramblet
