#pragma once

// Copies the skills we ship (folders holding a SKILL.md and whatever else a skill needs) into the
// agent programs' skills folders and keeps them current. A copy is ours when its SKILL.md carries
// the marker; it is replaced when a newer version ships and removed when we stop shipping it.
// Nothing the user made or changed is ever deleted: every file of an installed copy is hashed at
// install time, and a copy whose folder no longer matches that hash (or that we cannot vouch for)
// is moved whole into the backups first. What was installed is recorded in a small JSON file.
// Synchronous file-system work on the caller's thread.

#include "model/Error.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

class AgentSkillsError : public Error {
public:
    explicit AgentSkillsError(QString description);
    QString domain() const override;
};

class AgentSkills {
public:
    static constexpr const char *marker = "<!-- Bramblet App Skills -->";

    struct InstalledSkill {
        qint64 version = 0;
        QString sha256;       // of the SKILL.md text copied
        QString folderSha256; // of every file of the copied folder; empty: unknown
        bool operator==(const InstalledSkill &) const = default;
    };
    using Record = QMap<QString, InstalledSkill>;

    QStringList names;
    std::optional<QString> bundledDir;
    QStringList skillsDirs;
    QString stateDir;

    // The skills this program ships, installed for the agent programs of `home`.
    static AgentSkills shipped(const QString &home);

    // The result lines in the order the actions happened. Throws MCPInstallerError(skillsNotBundled)
    // without a bundled folder, AgentSkillsError for a file-system failure (actions already done stay).
    QStringList install() const;
    bool anyInstalled() const;

    QString recordPath() const;
    QString backupsPath() const;
    Record loadState() const;
    void saveState(const Record &record) const;

    static qint64 skillVersion(const QString &text);
    static QString contentHash(const QString &text);
    // Every entry below `folder` (names, kinds, file bytes, link targets) in one digest. Throws
    // AgentSkillsError when any of it cannot be read.
    static QString folderHash(const QString &folder);
    // Moves `installed` (a folder of `skillsDir`) into the backups; returns the new location.
    QString backUp(const QString &installed, const QString &skillsDir) const;
};

} // namespace bramblet
