/*
 * Installs the shipped skill folders, replaces or retires older copies, and records what was
 * installed. The install pass loads the record, walks every skills folder and skill name, and
 * compares the shipped SKILL.md with the one on disk. A copy that has to go is deleted if its
 * folder hash still matches the record, and otherwise moved to the backups. The new copy is built
 * in a staging folder and renamed into place. Record changes stay in memory until the end of the
 * pass, and file-system failures surface as exceptions that end it.
 */
#include "agents/AgentSkills.h"

#include "agents/MCPInstaller.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

// Outside any namespace, as the resource registration requires.
static void registerShippedSkills()
{
    // Resources linked in from a static library are not registered on their own, so without this
    // call the lookup of :/Skills could find nothing.
    Q_INIT_RESOURCE(bramblet_agents_skills);
}

namespace bramblet {

namespace fs = std::filesystem;

AgentSkillsError::AgentSkillsError(QString description)
    : Error(std::move(description))
{}

QString AgentSkillsError::domain() const
{
    return QStringLiteral("AgentSkills");
}

namespace {

// Uses Qt's file name encoding, so that std::filesystem and QFile address the same bytes on disk.
fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void fail(const QString &what, const QString &path, const std::error_code &error)
{
    throw AgentSkillsError(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(error.message())));
}

// Takes the errno value as an argument because later calls, clean-up included, may overwrite errno
// before the message is built.
[[noreturn]] void failErrno(const QString &what, const QString &path, int error)
{
    fail(what, path, std::error_code(error, std::generic_category()));
}

// Something is at `path`, a dangling link included.
bool entryExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Looks at the link itself, not at its target; a missing path gives false. The install pass asks
// this before reading or hashing a copy, so that a linked folder is not judged by what it points
// to.
bool isSymbolicLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A SKILL.md as text; none when missing, unreadable or not valid UTF-8.
std::optional<QString> readSkillText(const QString &folder)
{
    QFile file(folder + QStringLiteral("/SKILL.md"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a multi-byte sequence cut off at the end of the file an error; a stateful
    // decoder would hold it back and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Missing or undecodable text counts as unmarked, so a folder whose SKILL.md can't be read is
// treated as not ours.
bool hasMarker(const std::optional<QString> &text)
{
    return text && text->contains(QLatin1String(AgentSkills::marker));
}

// A link is removed as a link and its target stays. A path that is already gone is not an error.
void removeTree(const QString &path)
{
    std::error_code error;
    fs::remove_all(nativePath(path), error);
    if (error)
        fail(QStringLiteral("Couldn't remove"), path, error);
}

// Creates missing parents too, and accepts a folder that already exists.
void makeFolder(const QString &path)
{
    std::error_code error;
    fs::create_directories(nativePath(path), error);
    if (error)
        fail(QStringLiteral("Couldn't create"), path, error);
}

// Copies a shipped skill (a resource folder or a plain one) file by file; the copies are the
// user's to edit, whatever the source's permissions were.
void copyShippedTree(const QString &source, const QString &destination)
{
    makeFolder(destination);
    const QDir dir(source);
    // Hidden and System are needed to list dot files and other entries a plain listing leaves out.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = destination + u'/' + entry.fileName();
        // isDir follows links, so a linked folder in the source becomes a real folder in the copy.
        if (entry.isDir()) {
            copyShippedTree(entry.filePath(), target);
            continue;
        }
        QFile in(entry.filePath());
        if (!in.open(QIODevice::ReadOnly))
            throw AgentSkillsError(QStringLiteral("Couldn't read %1: %2").arg(entry.filePath(), in.errorString()));
        QFile out(target);
        // The flush brings a delayed write error, such as a full disk, to light here; close()
        // returns no result to check.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(in.readAll()) < 0 || !out.flush())
            throw AgentSkillsError(QStringLiteral("Couldn't write %1: %2").arg(target, out.errorString()));
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
    }
}

// Feeds the tree into the hash depth first, with each entry named relative to root, so the digest
// doesn't depend on where the folder lies. Permissions and times are left out: a chmod alone
// doesn't make a copy count as changed.
void hashEntries(const fs::path &root, const fs::path &folder, QCryptographicHash &hash)
{
    std::error_code error;
    std::vector<fs::path> children;
    fs::directory_iterator it(folder, error);
    if (error)
        fail(QStringLiteral("Couldn't read"), QString::fromStdString(folder.string()), error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        children.push_back(it->path());
    }
    // A failed step can end the loop through the break or by turning the iterator into the end
    // one, so the error is looked at again here. Otherwise a partial listing would be hashed as if
    // it were whole.
    if (error)
        fail(QStringLiteral("Couldn't read"), QString::fromStdString(folder.string()), error);
    // Directory order is unspecified; without sorting, the same tree could give different digests.
    std::sort(children.begin(), children.end());
    for (const fs::path &child : children) {
        const std::string relative = child.lexically_relative(root).string();
        // symlink_status doesn't follow links, so a link is hashed as a link and can't lead the
        // recursion out of the tree or round in a circle.
        const fs::file_status status = fs::symlink_status(child, error);
        if (error)
            fail(QStringLiteral("Couldn't read"), QString::fromStdString(child.string()), error);
        // Kind and name, NUL-ended, so no two different trees share a digest input.
        auto addName = [&](char kind) {
            hash.addData(QByteArrayView(&kind, 1));
            // The extra byte is the string's own terminating NUL, which can't occur inside a file
            // name and so marks where the name ends.
            hash.addData(QByteArrayView(relative.data(), qsizetype(relative.size() + 1)));
        };
        if (fs::is_symlink(status)) {
            addName('l');
            const std::string target = fs::read_symlink(child, error).string();
            if (error)
                fail(QStringLiteral("Couldn't read"), QString::fromStdString(child.string()), error);
            hash.addData(QByteArrayView(target.data(), qsizetype(target.size() + 1)));
        } else if (fs::is_directory(status)) {
            // Recorded before its contents, so even an empty folder changes the digest.
            addName('d');
            hashEntries(root, child, hash);
        } else if (fs::is_regular_file(status)) {
            addName('f');
            QFile file(QString::fromStdString(child.string()));
            if (!file.open(QIODevice::ReadOnly))
                throw AgentSkillsError(QStringLiteral("Couldn't read %1: %2").arg(file.fileName(), file.errorString()));
            // The file is hashed on its own and adds a fixed 32 bytes, so no length has to be
            // stored. A file notes/a.md contributes 'f', its name with the NUL, then those 32
            // bytes.
            QCryptographicHash content(QCryptographicHash::Sha256);
            if (!content.addData(&file) || file.error() != QFileDevice::NoError)
                throw AgentSkillsError(QStringLiteral("Couldn't read %1: %2").arg(file.fileName(), file.errorString()));
            hash.addData(content.result());
        } else {
            // Pipes, sockets and devices count by name only; opening a pipe to read it could
            // block.
            addName('o');
        }
    }
}

// Whole seconds only, so two backups made within one second share a stamp; backUp tells them apart
// with a counter.
QString timestamp(const QDateTime &now)
{
    return now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

AgentSkills AgentSkills::shipped(const QString &home)
{
    // Has to run before the check for :/Skills below. When that folder isn't there, bundledDir
    // stays unset and install() throws.
    registerShippedSkills();
    AgentSkills skills;
    skills.names = {QStringLiteral("bramblet"), QStringLiteral("persist")};
    if (QFileInfo(QStringLiteral(":/Skills")).isDir())
        skills.bundledDir = QStringLiteral(":/Skills");
    skills.skillsDirs = {home + QStringLiteral("/.claude/skills"), home + QStringLiteral("/.agents/skills")};
    skills.stateDir = home + QStringLiteral("/.bramblet");
    return skills;
}

QString AgentSkills::recordPath() const
{
    return stateDir + QStringLiteral("/skills-installed.json");
}

QString AgentSkills::backupsPath() const
{
    return stateDir + QStringLiteral("/skill-backups");
}

// Reads the version from the header between the two "---" lines. A missing header, key or number
// gives 0, so any positive shipped version replaces such a copy. The value "12" in quotes gives
// 12, while 1.2 gives 0 because of the dot.
qint64 AgentSkills::skillVersion(const QString &text)
{
    const auto trimmed = [](QStringView line) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
        return line.mid(start, end - start);
    };
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    if (lines.isEmpty() || trimmed(lines.first()) != QLatin1String("---"))
        return 0;
    static const QLatin1String key("bramblet-skill-version:");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = trimmed(lines.at(i));
        // The header ends here, so a version line in the body of the skill is not considered.
        if (line == QLatin1String("---"))
            return 0;
        if (!line.startsWith(key))
            continue;
        QStringView value = line.mid(key.size());
        qsizetype start = 0;
        qsizetype end = value.size();
        const auto strip = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\'' || c == u'"'; };
        while (start < end && strip(value[start]))
            ++start;
        while (end > start && strip(value[end - 1]))
            --end;
        value = value.mid(start, end - start);
        if (value.isEmpty())
            return 0;
        // One leading sign is allowed and the rest must be ASCII digits. A lone sign gets past
        // this loop, but the conversion below rejects it, as it does a number too large for 64
        // bits; both give 0.
        for (qsizetype c = (value[0] == u'+' || value[0] == u'-') ? 1 : 0; c < value.size(); ++c) {
            if (value[c] < u'0' || value[c] > u'9')
                return 0;
        }
        bool ok = false;
        const qint64 number = (value[0] == u'+' ? value.mid(1) : value).toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

QString AgentSkills::contentHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The folder is passed as root and as starting point, so its own name is not hashed and a renamed
// folder keeps its digest.
QString AgentSkills::folderHash(const QString &folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const fs::path root = nativePath(folder);
    hashEntries(root, root, hash);
    return QString::fromLatin1(hash.result().toHex());
}

// Tests presence alone: a folder without the marker or a dangling link of that name counts as
// well.
bool AgentSkills::anyInstalled() const
{
    for (const QString &dir : skillsDirs) {
        for (const QString &name : names) {
            if (entryExists(dir + u'/' + name))
                return true;
        }
    }
    return false;
}

// A missing or malformed file gives an empty record, and absent fields give 0 or empty text.
// Copies without a recorded folder hash can't be vouched for, so install() backs them up before
// replacing them.
AgentSkills::Record AgentSkills::loadState() const
{
    Record record;
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        InstalledSkill skill;
        skill.version = entry.value(QStringLiteral("version")).toInteger();
        skill.sha256 = entry.value(QStringLiteral("sha256")).toString();
        skill.folderSha256 = entry.value(QStringLiteral("folderSha256")).toString();
        record.insert(it.key(), skill);
    }
    return record;
}

void AgentSkills::saveState(const Record &record) const
{
    makeFolder(stateDir);
    const QString path = recordPath();
    if (entryExists(path)) {
        // A record we cannot read is kept beside the new one, never overwritten.
        QFile old(path);
        bool readable = old.open(QIODevice::ReadOnly);
        if (readable)
            readable = QJsonDocument::fromJson(old.readAll()).isObject();
        old.close();
        if (!readable) {
            const QString aside =
                path + QStringLiteral(".unreadable-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
            // The new name is in the same folder, so the rename stays on one file system. If it
            // fails, the exception comes before anything is written over the old record.
            if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
                failErrno(QStringLiteral("Couldn't keep the unreadable record"), path, errno);
        }
    }
    QJsonObject object;
    for (auto it = record.begin(); it != record.end(); ++it) {
        QJsonObject entry{{QStringLiteral("version"), it->version}, {QStringLiteral("sha256"), it->sha256}};
        // An unknown folder hash is left out; loadState reads the absent key back as empty, so the
        // meaning survives the round trip.
        if (!it->folderSha256.isEmpty())
            entry.insert(QStringLiteral("folderSha256"), it->folderSha256);
        object.insert(it.key(), entry);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the previous record intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0 ||
        !file.commit())
        throw AgentSkillsError(QStringLiteral("Couldn't write %1: %2").arg(path, file.errorString()));
}

QString AgentSkills::backUp(const QString &installed, const QString &skillsDir) const
{
    const QString backups = backupsPath();
    makeFolder(backups);
    // The agent part is the parent folder's name without its dots: for skillsDir
    // /home/u/.claude/skills and the skill persist, the backup is named persist-claude- plus the
    // time stamp, with -2 added if that name is taken.
    QString agent = QFileInfo(QDir::cleanPath(skillsDir)).dir().dirName();
    while (agent.startsWith(u'.'))
        agent.remove(0, 1);
    while (agent.endsWith(u'.'))
        agent.chop(1);
    const QString skill = QFileInfo(installed).fileName();
    QString target;
    for (int attempt = 1;; ++attempt) {
        target = backups + u'/' + skill + u'-' + agent + u'-' + timestamp(QDateTime::currentDateTime());
        if (attempt > 1)
            target += u'-' + QString::number(attempt);
        // Checked without following links, so that even a dangling link's name is not reused; a
        // rename could replace what is there.
        if (!entryExists(target))
            break;
    }
    const QByteArray from = QFile::encodeName(installed);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) == 0)
        return target;
    if (errno != EXDEV)
        failErrno(QStringLiteral("Couldn't back up"), installed, errno);
    // Another file system: copy everything, then remove the original only once the copy is whole.
    std::error_code error;
    // copy_symlinks keeps links as links, so the backup holds what the user had and not copies of
    // the targets.
    fs::copy(nativePath(installed), nativePath(target), fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error) {
        // A separate error variable, so that the clean-up doesn't overwrite the reason about to be
        // reported.
        std::error_code ignored;
        fs::remove_all(nativePath(target), ignored);
        fail(QStringLiteral("Couldn't back up"), installed, error);
    }
    removeTree(installed);
    return target;
}

QStringList AgentSkills::install() const
{
    if (!bundledDir)
        throw MCPInstallerError(MCPInstallerError::Kind::skillsNotBundled);
    Record record = loadState();
    QStringList lines;

    // True only when the copy is, file for file, what we installed there.
    const auto unchangedSinceInstall = [&record](const QString &installed) {
        const auto entry = record.constFind(installed);
        // No entry, no folder hash, or a link in place of the folder: none of these proves the
        // content is what we installed, so the copy goes to the backups.
        if (entry == record.constEnd() || entry->folderSha256.isEmpty() || isSymbolicLink(installed))
            return false;
        return folderHash(installed) == entry->folderSha256;
    };
    // Removes a copy of ours; anything that may hold the user's work is moved to the backups instead.
    const auto retire = [&](const QString &installed, const QString &skillsDir) {
        if (unchangedSinceInstall(installed)) {
            removeTree(installed);
        } else {
            const QString backup = backUp(installed, skillsDir);
            lines << QStringLiteral("Backed up %1 to %2").arg(installed, backup);
        }
    };

    for (const QString &skillsDir : skillsDirs) {
        for (const QString &name : names) {
            const QString source = *bundledDir + u'/' + name;
            const QString installed = skillsDir + u'/' + name;
            const std::optional<QString> shipped = readSkillText(source);
            if (!shipped) {
                // The skill is no longer shipped. Only a real folder carrying the marker is
                // retired; links and unmarked folders of the same name stay where they are.
                if (isSymbolicLink(installed) || !hasMarker(readSkillText(installed)))
                    continue;
                retire(installed, skillsDir);
                record.remove(installed);
                lines << QStringLiteral("Removed retired skill %1").arg(installed);
                continue;
            }
            const qint64 version = skillVersion(*shipped);
            if (entryExists(installed)) {
                // A link counts as having no text, so it is moved to the backups and replaced, as
                // is an unmarked folder.
                const std::optional<QString> current =
                    isSymbolicLink(installed) ? std::nullopt : readSkillText(installed);
                // With version 4 shipped, a marked copy at 4 or 5 stays as it is, edited or not,
                // and one at 3 is replaced.
                if (hasMarker(current) && skillVersion(*current) >= version)
                    continue;
                retire(installed, skillsDir);
            }
            makeFolder(skillsDir);
            // Copied beside its place and renamed in, so a failed copy leaves no half skill behind.
            const QString staging = skillsDir + QStringLiteral("/.") + name + QStringLiteral(".installing-") +
                QUuid::createUuid().toString(QUuid::Id128).left(8);
            try {
                copyShippedTree(source, staging);
            } catch (...) {
                std::error_code ignored;
                fs::remove_all(nativePath(staging), ignored);
                throw;
            }
            if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(installed).constData()) != 0) {
                // Saved first, because removing the staging folder may change errno.
                const int error = errno;
                std::error_code ignored;
                fs::remove_all(nativePath(staging), ignored);
                failErrno(QStringLiteral("Couldn't install"), installed, error);
            }
            // The folder hash is taken from the files now in place; the next replacement compares
            // against it to see whether the user changed anything.
            record.insert(installed, InstalledSkill{version, contentHash(*shipped), folderHash(installed)});
            lines << QStringLiteral("Installed '%1' version %2 to %3").arg(name, QString::number(version), installed);
        }
    }
    // Every change to the record adds a line, so no lines means the file on disk is still right.
    if (!lines.isEmpty())
        saveState(record);
    return lines;
}

} // namespace bramblet
