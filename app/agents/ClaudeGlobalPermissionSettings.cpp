/*
 * Reads the allow and deny rules from the user's settings file into a snapshot, and writes one of
 * the two lists back. load() turns every Error thrown while reading or parsing into the snapshot's
 * description, while save() lets its errors reach the caller. Saving does not start from a loaded
 * snapshot: it parses the bytes held at that moment and changes one list in them, so other
 * settings are carried over.
 */
#include "agents/ClaudeGlobalPermissionSettings.h"

#include "agents/ClaudeSettingsFile.h"
#include "model/AgentLaunchSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

ClaudeGlobalPermissionSettingsError::ClaudeGlobalPermissionSettingsError(QString description)
    : Error(std::move(description))
{}

QString ClaudeGlobalPermissionSettingsError::domain() const
{
    return QStringLiteral("ClaudeGlobalPermissionSettingsStore");
}

namespace {

const QString kNotObject = QStringLiteral("Expected a JSON object in ~/.claude/settings.json.");
const QString kPermissionsNotObject =
    QStringLiteral("Expected `permissions` to be an object in ~/.claude/settings.json.");

// No file and an empty file both count as an empty object, so a first save can start from nothing.
QJsonObject parseSettings(const std::optional<QByteArray> &bytes)
{
    if (!bytes || bytes->isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ClaudeGlobalPermissionSettingsError(error.errorString());
    if (document.isArray())
        throw ClaudeGlobalPermissionSettingsError(kNotObject);
    return document.object();
}

// A missing or non-array value gives an empty list, and elements that are not strings are skipped.
QStringList ruleList(const QJsonValue &value)
{
    QStringList rules;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            rules.append(element.toString());
    }
    return normalizedStringList(rules);
}

// Only a missing file answers none. One that exists but cannot be opened throws, so it is not
// mistaken for having no rules.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw ClaudeGlobalPermissionSettingsError(file.errorString());
    return file.readAll();
}

} // namespace

ClaudeGlobalPermissionSettingsSnapshot ClaudeGlobalPermissionSettingsSnapshot::load()
{
    return load(ClaudeSettingsFile::defaultPath());
}

ClaudeGlobalPermissionSettingsSnapshot ClaudeGlobalPermissionSettingsSnapshot::load(const QString &path)
{
    QJsonObject object;
    try {
        object = parseSettings(readFile(path));
    } catch (const Error &e) {
        return {std::nullopt, std::nullopt, e.description()};
    }
    // Without the key the lists are present but empty, meaning no rules are set. Absent lists are
    // kept for failures.
    if (!object.contains(QLatin1String("permissions")))
        return {QStringList(), QStringList(), std::nullopt};
    const QJsonValue permissions = object.value(QLatin1String("permissions"));
    if (!permissions.isObject())
        return {std::nullopt, std::nullopt, kPermissionsNotObject};
    const QJsonObject p = permissions.toObject();
    return {ruleList(p.value(QLatin1String("allow"))), ruleList(p.value(QLatin1String("deny"))), std::nullopt};
}

// An empty list is still a value; none means an unknown key or a failed load.
std::optional<AgentSettingValue> ClaudeGlobalPermissionSettingsSnapshot::value(const QString &key) const
{
    if (key == QLatin1String("permissionAllow") && allow)
        return AgentSettingValue(*allow);
    if (key == QLatin1String("permissionDeny") && deny)
        return AgentSettingValue(*deny);
    return std::nullopt;
}

void ClaudeGlobalPermissionSettingsSnapshot::save(const QStringList &rules, const QString &key)
{
    save(rules, key, ClaudeSettingsFile::defaultPath());
}

void ClaudeGlobalPermissionSettingsSnapshot::save(const QStringList &rules, const QString &key, const QString &path)
{
    // An unknown key returns here, before the file is touched.
    QString field;
    if (key == QLatin1String("permissionAllow"))
        field = QStringLiteral("allow");
    else if (key == QLatin1String("permissionDeny"))
        field = QStringLiteral("deny");
    else
        return;
    const QStringList normalized = normalizedStringList(rules);
    ClaudeSettingsFile::update(
        path,
        [&](const std::optional<QByteArray> &current) -> std::optional<QByteArray> {
            QJsonObject object = parseSettings(current);
            QJsonObject permissions;
            if (object.contains(QLatin1String("permissions"))) {
                const QJsonValue held = object.value(QLatin1String("permissions"));
                // Throwing here leaves the callback without new bytes, so a value of another type
                // is not replaced by an object.
                if (!held.isObject())
                    throw ClaudeGlobalPermissionSettingsError(kPermissionsNotObject);
                permissions = held.toObject();
            }
            // An empty list removes its field, and an emptied `permissions` goes too. Clearing
            // "allow" in {"model":"m","permissions":{"allow":["Read"]}} leaves {"model":"m"}; with
            // a "deny" list beside it, `permissions` would stay.
            if (normalized.isEmpty())
                permissions.remove(field);
            else
                permissions.insert(field, QJsonArray::fromStringList(normalized));
            if (permissions.isEmpty())
                object.remove(QLatin1String("permissions"));
            else
                object.insert(QLatin1String("permissions"), permissions);
            return QJsonDocument(object).toJson(QJsonDocument::Indented);
        },
        true);
}

} // namespace bramblet
