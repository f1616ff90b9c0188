#pragma once

#include "model/LayoutNode.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One view of a workspace: a named, ordered tab holding a pane tree. Stored one file per view
// and dragged whole between tab bars under kTransferType.
struct Layout {
    static constexpr const char *kTransferType = "dev.bramblet.layout";
    static constexpr const char *kDefaultIcon = "square.grid.2x2";

    QUuid id;
    QString name;
    QUuid workspaceId;
    LayoutNode root;
    qint64 order = 0;
    QString icon = QString::fromLatin1(kDefaultIcon);
    std::optional<QString> color;
    std::optional<QString> workingDirectory;
    QDateTime createdAt;
    QDateTime updatedAt;

    // "New View" with one empty pane, both dates now.
    static Layout makeNew(const QUuid &workspaceId);

    static Layout fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // The drag payload: compact JSON of the record.
    QByteArray transferData() const;
    static std::optional<Layout> fromTransferData(const QByteArray &data);

    // Position and times take no part: two records differing only there are the same view.
    bool operator==(const Layout &other) const;
};

inline size_t qHash(const Layout &layout, size_t seed = 0)
{
    return ::qHash(layout.id, seed);
}

} // namespace bramblet
