/*
 * Stores what happens to jobs, the last recorded state of each job and the pause marker as JSON
 * files in one folder. The log and the snapshot keep nothing in memory between calls: each append,
 * read or save goes to disk, and an entry travels through toJson into one line and back through
 * fromJson. The pause object is different, as it holds a copy of its file's state and changes that
 * copy only after the file operation has succeeded. The error policy differs too: storage errors
 * while logging or saving the snapshot are reported and swallowed, while those from pausing and
 * resuming are thrown. Filtering and the list of choices work only on entries that were already
 * read.
 */
#include "jobs/JobLog.h"

#include "config/StorageError.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobFiles.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/SanitizedText.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QStringDecoder>

#include <unicode/ucol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString logPath(const QString &folder)
{
    return folder + QStringLiteral("/log.jsonl");
}

QString previousLogPath(const QString &folder)
{
    // There is a single older generation. The next rotation replaces it, so the history on disk
    // covers at most these two files.
    return folder + QStringLiteral("/log.1.jsonl");
}

void logWriteFailure(const QString &error)
{
    log(u"JobLog", QStringLiteral("Couldn't write to the log: ") + error);
}

// The whole file as UTF-8 text; none when it is missing or not valid UTF-8.
std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Stateless makes an incomplete sequence at the end of the bytes count as an error instead of
    // being held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder converts lazily, when its result is assigned to a QString, so the error state
    // means something only after the assignment above.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// The unnamed argument carries no information; its type alone selects this overload. The table is
// static so that the returned value can refer to it after the call.
EnumNames<JobLogEvent> enumNames(JobLogEvent)
{
    using E = JobLogEvent;
    static constexpr EnumName<E> names[] = {{E::scheduleOn, "scheduleOn"},
                                            {E::scheduleOff, "scheduleOff"},
                                            {E::approved, "approved"},
                                            {E::approvalFailed, "approvalFailed"},
                                            {E::confirmed, "confirmed"},
                                            {E::reverted, "reverted"},
                                            {E::automaticStart, "automaticStart"},
                                            {E::actionAutomaticStart, "actionAutomaticStart"},
                                            {E::runAutomaticallyOn, "runAutomaticallyOn"},
                                            {E::runAutomaticallyOff, "runAutomaticallyOff"},
                                            {E::apiStart, "apiStart"},
                                            {E::created, "created"},
                                            {E::changed, "changed"},
                                            {E::deleted, "deleted"},
                                            {E::stopped, "stopped"},
                                            {E::dismissed, "dismissed"},
                                            {E::markedDone, "markedDone"},
                                            {E::paused, "paused"},
                                            {E::resumed, "resumed"},
                                            {E::skipped, "skipped"},
                                            {E::callStarted, "callStarted"},
                                            {E::callEnded, "callEnded"}};
    return names;
}

QString jobLogEventTitle(JobLogEvent event)
{
    using E = JobLogEvent;
    // There is no default case, so a compiler can warn when a new event has no title. A value
    // outside the enumeration falls through to the empty string at the end.
    switch (event) {
    case E::scheduleOn:
        return QStringLiteral("Schedule turned on");
    case E::scheduleOff:
        return QStringLiteral("Schedule turned off");
    case E::approved:
        return QStringLiteral("Approved");
    case E::approvalFailed:
        return QStringLiteral("Couldn't approve");
    case E::confirmed:
        return QStringLiteral("Confirmed");
    case E::reverted:
        return QStringLiteral("Reverted");
    case E::automaticStart:
        return QStringLiteral("Started by schedule");
    case E::actionAutomaticStart:
        return QStringLiteral("Started by Run automatically");
    case E::runAutomaticallyOn:
        return QStringLiteral("Run automatically turned on");
    case E::runAutomaticallyOff:
        return QStringLiteral("Run automatically turned off");
    case E::apiStart:
        return QStringLiteral("Started through the API");
    case E::created:
        return QStringLiteral("Created");
    case E::changed:
        return QStringLiteral("Definition changed");
    case E::deleted:
        return QStringLiteral("Deleted");
    case E::stopped:
        return QStringLiteral("Run stopped");
    case E::dismissed:
        return QStringLiteral("Item dismissed");
    case E::markedDone:
        return QStringLiteral("Item marked done");
    case E::paused:
        return QStringLiteral("Jobs paused");
    case E::resumed:
        return QStringLiteral("Jobs resumed");
    case E::skipped:
        return QStringLiteral("Slot skipped");
    case E::callStarted:
        return QStringLiteral("Closing call started");
    case E::callEnded:
        return QStringLiteral("Closing call ended");
    }
    return {};
}

std::optional<QString> JobLogEntry::displayDetail() const
{
    QStringList parts;
    for (const std::optional<QString> &part : {action, detail}) {
        if (!part)
            continue;
        // Emptiness is tested after sanitizing, so a part that is reduced to nothing leaves no
        // dangling separator. With action "Build" and detail "3 files" the result is "Build · 3
        // files"; with an empty detail it is "Build".
        const QString line = sanitizedSingleLine(*part);
        if (!line.isEmpty())
            parts.append(line);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00b7 "));
}

// The id isn't read, so every decoded entry gets a fresh one. Since the defaulted comparison
// includes the id, decoding the same line twice gives two entries that are not equal.
JobLogEntry JobLogEntry::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobLogEntry entry;
    entry.date = jobfile::date(r, QStringLiteral("date"));
    entry.event = r.requiredEnum<JobLogEvent>("event");
    entry.actor = r.requiredEnum<JobActor>("actor");
    entry.jobId = r.optionalUuid("jobId");
    entry.job = r.optionalString("job");
    entry.action = r.optionalString("action");
    entry.itemId = r.optionalUuid("itemId");
    entry.runId = r.optionalUuid("runId");
    entry.detail = r.optionalString("detail");
    return entry;
}

QJsonObject JobLogEntry::toJson() const
{
    json::Writer w;
    w.set("date", jobfile::dateValue(date)).set("event", event).set("actor", actor);
    w.set("jobId", jobId).set("job", job).set("action", action);
    w.set("itemId", itemId).set("runId", runId).set("detail", detail);
    return w.object();
}

JobLogSeen JobLogSeen::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobLogSeen seen;
    seen.hash = r.string("hash");
    seen.isScheduleOn = r.boolean("isScheduleOn");
    // An absent key leaves the optional empty, which is different from an empty set: the first
    // says nothing was recorded about the actions, the second that none was automatic.
    if (r.has(QStringLiteral("automaticActionIds")))
        seen.automaticActionIds = QSet<QUuid>(r.uuidSet("automaticActionIds"));
    return seen;
}

QJsonObject JobLogSeen::toJson() const
{
    json::Writer w;
    w.set("hash", hash).set("isScheduleOn", isScheduleOn);
    if (automaticActionIds) {
        QStringList ids;
        for (const QUuid &id : *automaticActionIds)
            ids.append(json::uuidText(id));
        // A QSet has no defined iteration order. Sorting makes equal sets produce the same text.
        ids.sort();
        w.set("automaticActionIds", QJsonArray::fromStringList(ids));
    }
    return w.object();
}

void JobLog::append(const JobLogEntry &entry) const
{
    QByteArray line;
    try {
        // The line is complete in memory before the log is touched, so an entry that can't be
        // encoded leaves the file as it was. The line feed is what entries() splits on.
        line = jobfile::compactBytes(entry.toJson()) + '\n';
        jobfiles::createPrivateDirectory(m_folder);
    } catch (const Error &error) {
        logWriteFailure(error.description());
        return;
    }
    const QByteArray path = QFile::encodeName(logPath(m_folder));
    struct stat st {};
    // Rotates before the write that would pass the limit; reaching it exactly is allowed. With the
    // default of 5242880 bytes, a file of 5242800 still takes a line of 80 bytes, but a line of 81
    // rotates it. An empty file is not rotated, so a line longer than the limit is still written,
    // into a file of its own. A missing file fails the stat and skips all this.
    if (::stat(path.constData(), &st) == 0 && st.st_size > 0 && st.st_size + line.size() > m_maxBytes) {
        ::unlink(QFile::encodeName(previousLogPath(m_folder)).constData());
        if (::rename(path.constData(), QFile::encodeName(previousLogPath(m_folder)).constData()) != 0) {
            logWriteFailure(systemError(errno));
            return;
        }
    }
    // Read access is needed for the look at the last byte. The mode applies only when the file is
    // created, which is also the case right after a rotation, and O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        logWriteFailure(systemError(errno));
        return;
    }
    // Takes the error number as an argument because close may overwrite errno before the message
    // is built.
    const auto fail = [fd](int error) {
        ::close(fd);
        logWriteFailure(systemError(error));
    };
    // The size comes from the open descriptor, not from the earlier stat, because a rotation may
    // have put a new, empty file at this path.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        return fail(errno);
    if (size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, size - 1) != 1)
            return fail(errno ? errno : EIO);
        // Without this line feed the new entry would be joined to the unfinished one and neither
        // could be parsed.
        if (last != '\n')
            line.prepend('\n');
    }
    qsizetype written = 0;
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped. If 120
    // of 200 bytes were written at offset 1000, the next round writes the remaining 80 at offset
    // 1120.
    while (written < line.size()) {
        const ssize_t n = ::pwrite(fd, line.constData() + written, size_t(line.size() - written), size + written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += n;
    }
    // Some file systems report a failed write only on close, so its result is checked as well.
    if (::close(fd) != 0)
        logWriteFailure(systemError(errno));
}

QList<JobLogEntry> JobLog::entries() const
{
    QList<JobLogEntry> entries;
    // The older file comes first so that the list runs from oldest to newest before it is
    // reversed. With A and B in the older file and C in the current one, the result is C, B, A.
    for (const QString &path : {previousLogPath(m_folder), logPath(m_folder)}) {
        const std::optional<QString> text = readUtf8(path);
        if (!text)
            continue;
        for (const QStringView line : QStringView(*text).split(u'\n', Qt::SkipEmptyParts)) {
            try {
                entries.append(JobLogEntry::fromJson(jobfile::parse(line.toUtf8())));
            } catch (const std::exception &) {
                // An unfinished or damaged line hides nothing else.
            }
        }
    }
    // Newest first means last appended first: the order follows the position in the files, and the
    // dates are not compared.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<QHash<QUuid, JobLogSeen>> JobLog::readSeen() const
{
    QFile file(m_folder + QStringLiteral("/seen.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const QJsonObject object = jobfile::parse(file.readAll());
        QHash<QUuid, JobLogSeen> seen;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A key that isn't an identifier drops only itself, but an exception from any value
            // discards the whole snapshot, so the caller gets none rather than a part of the jobs.
            const std::optional<QUuid> id = json::parseUuid(it.key());
            if (id)
                seen.insert(*id, JobLogSeen::fromJson(it.value()));
        }
        return seen;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Writes the whole map each time, so a job left out of it is no longer in the record afterwards.
void JobLog::saveSeen(const QHash<QUuid, JobLogSeen> &seen) const
{
    QJsonObject object;
    for (auto it = seen.begin(); it != seen.end(); ++it)
        object.insert(json::uuidText(it.key()), it.value().toJson());
    try {
        jobfiles::createPrivateDirectory(m_folder);
        jobfiles::writePrivateFile(jobfile::compactBytes(object), m_folder + QStringLiteral("/seen.json"));
    } catch (const Error &error) {
        log(u"JobLog", QStringLiteral("Couldn't save what was seen of the jobs: ") + error.description());
    }
}

JobPause JobPause::load(const QString &jobsFolder)
{
    JobPause pause(jobsFolder);
    const QString path = jobsFolder + QStringLiteral("/paused.json");
    struct stat st {};
    // Only a file known to be absent means not paused. Any other lstat error goes on to the open
    // below, and so does a symbolic link without a target, which lstat still finds. If the open
    // then fails, jobs stay paused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
        return pause;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StorageError(file.errorString());
        pause.m_pausedAt = jobfile::date(json::Reader(jobfile::parse(file.readAll())), QStringLiteral("pausedAt"));
    } catch (const std::exception &) {
        // Paused until the user resumes, which removes the file.
        pause.m_pausedAt = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    }
    return pause;
}

void JobPause::pause(const QDateTime &date)
{
    json::Writer w;
    w.set("pausedAt", jobfile::dateValue(date));
    jobfiles::createPrivateDirectory(m_folder);
    jobfiles::writePrivateFile(jobfile::compactBytes(w.object()), m_folder + QStringLiteral("/paused.json"));
    // Set last, because either call above may throw and the object must not claim a pause that
    // isn't on disk.
    m_pausedAt = date;
}

void JobPause::resume()
{
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/paused.json"));
    // A file that is already gone counts as success, since its absence is the state asked for.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        // Copied at once, because building the message may change errno.
        const int error = errno;
        throw StorageError(QStringLiteral("Couldn't remove %1: %2").arg(QFile::decodeName(path), systemError(error)),
                           UnderlyingError::fromErrno(error));
    }
    m_pausedAt.reset();
}

bool JobLogFilter::matches(const JobLogEntry &entry) const
{
    // An unset criterion lets every entry through. An entry without a job never matches a chosen
    // job, because an empty optional is not equal to a filled one.
    return (!jobId || entry.jobId == jobId) && (!actor || entry.actor == *actor);
}

// Relies on the order of its input: the first entry met for a job supplies the name, so the newest
// name wins only if the list is newest first. A job renamed from "Sync" to "Backup" is then
// offered as "Backup".
QList<std::pair<QUuid, QString>> JobLogFilter::jobChoices(const QList<JobLogEntry> &newestFirst)
{
    QList<std::pair<QUuid, QString>> choices;
    QSet<QUuid> seen;
    for (const JobLogEntry &entry : newestFirst) {
        if (!entry.jobId || seen.contains(*entry.jobId))
            continue;
        seen.insert(*entry.jobId);
        choices.append({*entry.jobId, entry.job.value_or(QStringLiteral("Deleted job"))});
    }
    // The user's collation with numbers compared by value and case ignored, as names are sorted for
    // display ("Job 9" before "Job 10").
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(QLocale::system().name().toUtf8().constData(), &status);
    // Without a collator the choices are still usable, only in order of latest activity instead of
    // by name.
    if (U_FAILURE(status))
        return choices;
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Secondary strength ignores case but still tells accents apart: "job" equals "Job", while
    // "resume" and "résumé" differ.
    ucol_setStrength(collator, UCOL_SECONDARY);
    // The sort is stable, so jobs whose names compare equal stay in order of latest activity.
    std::stable_sort(choices.begin(), choices.end(), [&](const auto &a, const auto &b) {
        // Both sides use 16-bit code units, which makes the casts work, and the explicit lengths
        // mean that no terminator is searched for.
        return ucol_strcoll(collator, reinterpret_cast<const UChar *>(a.second.utf16()), int32_t(a.second.size()),
                            reinterpret_cast<const UChar *>(b.second.utf16()), int32_t(b.second.size())) == UCOL_LESS;
    });
    ucol_close(collator);
    return choices;
}

} // namespace bramblet
