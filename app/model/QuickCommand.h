#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace bramblet {

// A one-shot command shown as a button, owned by a service, a project folder or a workspace.
struct QuickCommand {
    QUuid id;
    QString name;
    QString command;
    QString workingDirectory; // empty or "~": the owner's folder
    QString icon;             // symbol name, e.g. "terminal"

    // The folder the command runs in, given the owner's folder.
    QString resolvedWorkingDirectory(const QString &ownerFolder) const;

    static QuickCommand fromJson(const QJsonObject &object); // every key required
    QJsonObject toJson() const;

    static constexpr const char *kTransferType = "dev.bramblet.quickCommand";

    bool operator==(const QuickCommand &) const = default;
};

size_t qHash(const QuickCommand &command, size_t seed = 0);

} // namespace bramblet
