#pragma once

// The permission allow rules a project folder's own agent settings give its runs:
// ".claude/settings.json" and ".claude/settings.local.json" of the folder's main checkout (a
// linked worktree reads those of the checkout it belongs to), so the job editor can list the rules
// that apply to a job's runs there. Reads the file system; never fails.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

struct JobFolderRuleFile {
    QString path;
    // The file's allow rules in file order; none when the file is not a JSON object, empty when it
    // holds no allow list.
    std::optional<QStringList> allowRules;

    // The folder's settings files that exist, in the order above: zero to two entries.
    static QList<JobFolderRuleFile> load(const QString &folder);
    // None when the file is missing or unreadable.
    static std::optional<JobFolderRuleFile> read(const QString &path);

    bool operator==(const JobFolderRuleFile &) const = default;
};

size_t qHash(const JobFolderRuleFile &file, size_t seed = 0);

} // namespace bramblet
