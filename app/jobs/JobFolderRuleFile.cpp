/*
 * Finds the agent settings files that apply to a folder and reads their allow rules. load resolves
 * the folder to a base path, then calls read for two fixed paths under it and keeps the files that
 * could be read. Failures come back as absent values, not as errors.
 */
#include "jobs/JobFolderRuleFile.h"

#include "model/GitCheckoutLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

namespace {

QString ruleBaseFolder(const QString &given)
{
    QString folder = given;
    // "~/src" becomes the home path plus "/src"; "~name" is left as it is.
    if (folder == u'~' || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    if (const std::optional<GitCheckoutLocation> location = GitCheckoutLocation::locate(folder)) {
        // A linked worktree shares the common directory of its main checkout, so "/src/app/.git"
        // leads to "/src/app". With a common directory of another name, the checkout's own folder
        // is used.
        const QFileInfo common(location->commonDirectory);
        if (common.fileName() == QLatin1String(".git"))
            return common.absolutePath();
        return location->checkout;
    }
    return QDir::cleanPath(folder);
}

} // namespace

QList<JobFolderRuleFile> JobFolderRuleFile::load(const QString &folder)
{
    const QString base = ruleBaseFolder(folder);
    QList<JobFolderRuleFile> files;
    for (const char *name : {"/.claude/settings.json", "/.claude/settings.local.json"})
        if (std::optional<JobFolderRuleFile> file = read(base + QLatin1String(name)))
            files.append(std::move(*file));
    return files;
}

std::optional<JobFolderRuleFile> JobFolderRuleFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    JobFolderRuleFile result{path, std::nullopt};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    // From here the file is known to be a JSON object, so the list is empty rather than none.
    // Entries that aren't strings are skipped.
    result.allowRules = QStringList();
    const QJsonValue permissions = document.object().value(QStringLiteral("permissions"));
    const QJsonValue allow = permissions.toObject().value(QStringLiteral("allow"));
    if (permissions.isObject() && allow.isArray())
        for (const QJsonValue &rule : allow.toArray())
            if (rule.isString())
                result.allowRules->append(rule.toString());
    return result;
}

// Covers both fields that operator== compares, so equal values hash alike; mixing in has_value
// distinguishes none from an empty list.
size_t qHash(const JobFolderRuleFile &file, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, file.path);
    seed = combine(seed, file.allowRules.has_value());
    if (file.allowRules) {
        seed = combine(seed, file.allowRules->size());
        for (const QString &rule : *file.allowRules)
            seed = combine(seed, rule);
    }
    return seed;
}

} // namespace bramblet
