/*
 * Builds a fresh view and converts views to and from their stored JSON and their drag payload.
 * Both forms go through the same pair of conversions, so a field added to one side must be added
 * to the other or it is lost on a round trip. The pane tree is delegated to LayoutNode, and the
 * dragged form differs from the stored one by a sanitizing pass and compact text.
 */
#include "model/Layout.h"

#include "model/Json.h"

#include <QJsonDocument>

namespace bramblet {

Layout Layout::makeNew(const QUuid &workspaceId)
{
    // Read once so that createdAt and updatedAt are exactly equal in a new view.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Layout{QUuid::createUuid(),
                  QStringLiteral("New View"),
                  workspaceId,
                  LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()),
                  0,
                  QString::fromLatin1(kDefaultIcon),
                  std::nullopt,
                  std::nullopt,
                  now,
                  now};
}

Layout Layout::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    const QUuid id = r.uuid("id");
    const QString name = r.string("name");
    const QUuid workspaceId = r.uuid("workspaceId");
    LayoutNode root = r.requiredRecord("root", &LayoutNode::fromJson);
    // Filled by position: the values must follow the field order of Layout. Swapping the two dates
    // would still compile.
    return Layout{id,
                  name,
                  workspaceId,
                  std::move(root),
                  r.int64("order", 0),
                  r.string("icon", QString::fromLatin1(kDefaultIcon)),
                  r.optionalString("color"),
                  r.optionalString("workingDirectory"),
                  r.date("createdAt"),
                  r.date("updatedAt")};
}

QJsonObject Layout::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .set("workspaceId", workspaceId)
        .set("root", root.toJson())
        .set("order", order)
        .set("icon", icon)
        .set("color", color)
        .set("workingDirectory", workingDirectory)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt);
}

QByteArray Layout::transferData() const
{
    return QJsonDocument(json::sanitized(toJson()).toObject()).toJson(QJsonDocument::Compact);
}

std::optional<Layout> Layout::fromTransferData(const QByteArray &data)
{
    try {
        return fromJson(json::parseObject(data));
    } catch (const JsonError &) {
        // Only JsonError becomes an empty result; other exceptions pass through to the caller.
        return std::nullopt;
    }
}

bool Layout::operator==(const Layout &other) const
{
    // qHash uses the id alone, so the id has to stay part of this comparison for equal views to
    // hash alike.
    return id == other.id && name == other.name && workspaceId == other.workspaceId && root == other.root &&
        icon == other.icon && color == other.color && workingDirectory == other.workingDirectory;
}

} // namespace bramblet
