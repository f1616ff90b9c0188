/*
 * Turns the files that Claude and Codex leave on disk into one budget snapshot per program.
 * snapshots() groups the sessions by program id and hands each group to its method, which looks up
 * a file by captured session id, reads it through snapshotFromFile() with the matching parser, and
 * reduces the readings to one. For Claude that is the fullest live context or else a sum over
 * transcripts; for Codex it is the most recently updated reading. When nothing can be read, a
 * placeholder takes its place. The parsers and value readers work only on what they are passed,
 * while the path, snapshot and newest-file caches are members that change as files are looked up
 * and read.
 */
#include "agents/AgentBudgetReader.h"

#include "agents/CodexSessionWatcher.h"
#include "agents/SessionWatcherSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <string_view>

#include <cmath>
#include <cstring>
#include <limits>

namespace bramblet {

namespace {

const AgentType budgetClaude = AgentType::claude();
const AgentType budgetCodex = AgentType::codex();

// Absent for a missing key, null or any other JSON type, so callers can tell "no object here" from
// an object that is merely empty.
std::optional<QJsonObject> budgetObject(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// Saturating, so a huge count never wraps.
qint64 budgetAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Two numbers can only overflow when they have the same sign, so the sign of b alone tells
    // which end of the range to return.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// JSON Lines from the newest line back: the first line the parser takes gives the result. Only
// lines holding `needle` are parsed: in a long transcript nearly every line is conversation, and
// finding a word is far cheaper than parsing.
template<class LineParser>
std::optional<AgentBudgetSnapshot> budgetNewestLine(const QByteArray &bytes, std::string_view needle,
                                                    LineParser parseLine)
{
    // `end` is one past the last byte of the line being looked at. For "a\nb\n" it goes 4, 3, 1:
    // first an empty line after the final newline, then "b", then "a". memrchr looks only at the
    // bytes before `end`, so the newline that closed the last round is not found again.
    qsizetype end = bytes.size();
    while (end > 0) {
        const auto *found = static_cast<const char *>(::memrchr(bytes.constData(), '\n', std::size_t(end)));
        const qsizetype newline = found ? qsizetype(found - bytes.constData()) : -1;
        const qsizetype start = newline < 0 ? 0 : newline + 1;
        const std::string_view line(bytes.constData() + start, std::size_t(end - start));
        // The needle only picks candidates; parseLine still has to check the structure, since the
        // word may turn up elsewhere in a line.
        if (end > start && line.find(needle) != std::string_view::npos) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(bytes.mid(start, end - start), &error);
            // A line that does not parse, such as a last line still being written, is passed over,
            // and the search goes on to the line before it.
            if (error.error == QJsonParseError::NoError && document.isObject()) {
                if (std::optional<AgentBudgetSnapshot> snapshot = parseLine(document.object()))
                    return snapshot;
            }
        }
        // No newline before this line means it was the first one in the buffer, so the search is
        // over.
        if (newline < 0)
            break;
        end = newline;
    }
    return std::nullopt;
}

// An absent date loses to a present one, and a is kept when both are equal. Absent on both sides
// stays absent, which lets callers fold a list starting from an empty value.
std::optional<QDateTime> budgetLater(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return *b > *a ? b : a;
}

QString budgetNormalised(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // canonicalFilePath() resolves symbolic links but gives an empty text for a path that does not
    // exist. The cleaned path then stands in, so a deleted folder can still be compared by its
    // spelling.
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    return resolved.isEmpty() ? clean : resolved;
}

} // namespace

// An empty `now` is replaced by the system clock here, so m_now can be called later without a
// check.
AgentBudgetReader::AgentBudgetReader(QString configFolder, QString home, std::function<QDateTime()> now)
    : m_configFolder(std::move(configFolder))
    , m_home(std::move(home))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{}

QString AgentBudgetReader::homePath() const
{
    return m_home.isEmpty() ? QDir::homePath() : m_home;
}

// Sessions of any program get a group; snapshots() picks out the two it knows, and value() gives
// an empty list for a program without sessions.
QHash<QString, QList<AgentBudgetSessionContext>> AgentBudgetReader::groupByProvider(
    const QList<AgentBudgetSessionContext> &contexts)
{
    QHash<QString, QList<AgentBudgetSessionContext>> groups;
    for (const AgentBudgetSessionContext &context : contexts)
        groups[context.provider.id()].append(context);
    return groups;
}

QHash<QString, AgentBudgetSnapshot> AgentBudgetReader::snapshots(const QList<AgentBudgetSessionContext> &contexts)
{
    const auto groups = groupByProvider(contexts);
    QHash<QString, AgentBudgetSnapshot> result;
    result.insert(budgetClaude.id(), claudeSnapshot(groups.value(budgetClaude.id())));
    // The fallback to the newest file on disk depends on any session being open, not just a Codex
    // one. With only a Claude session open, Codex figures can still come from disk; with no
    // sessions at all, the disk is not searched for them.
    result.insert(budgetCodex.id(), codexSnapshot(groups.value(budgetCodex.id()), !contexts.isEmpty()));
    return result;
}

// Tries three sources in order and returns at the first that gives anything: live status
// documents, transcripts, then a placeholder. Sessions without a captured id cannot be matched to
// a file, but they still count in the reported number of active sessions.
AgentBudgetSnapshot AgentBudgetReader::claudeSnapshot(const QList<AgentBudgetSessionContext> &contexts)
{
    if (contexts.isEmpty())
        return AgentBudgetSnapshot::unavailable(budgetClaude, QStringLiteral("No active Claude sessions"), 0);
    const qint64 count = contexts.size();

    QList<AgentBudgetSnapshot> live;
    for (const AgentBudgetSessionContext &context : contexts) {
        if (!context.capturedSessionId || context.capturedSessionId->isEmpty())
            continue;
        const QString path = m_configFolder + QStringLiteral("/agent-metrics/claude/") + *context.capturedSessionId +
            QStringLiteral(".json");
        if (!QFileInfo::exists(path))
            continue;
        if (auto snapshot = snapshotFromFile(path, false, &AgentBudgetReader::parseLiveClaudeStatus))
            live.append(*snapshot);
    }
    // One live reading is enough to end here. With three sessions of which one has a live
    // document, the result shows that session's figures with a count of 3, and the transcripts of
    // the other two are not read.
    if (auto snapshot = applyLiveClaudeStatus(live, count))
        return *snapshot;

    QList<AgentBudgetSnapshot> transcripts;
    for (const AgentBudgetSessionContext &context : contexts) {
        if (!context.capturedSessionId || context.capturedSessionId->isEmpty())
            continue;
        // The folder's `exists` flag is not needed, because the check on the transcript file
        // itself also covers a missing folder.
        const ProjectFolder folder = claudeProjectFolder(context.workingDirectory, homePath());
        const QString path = folder.path + QLatin1Char('/') + *context.capturedSessionId + QStringLiteral(".jsonl");
        if (!QFileInfo::exists(path))
            continue;
        // Read from the tail because the parser wants the newest usage line. Each transcript
        // therefore adds the usage of its latest such message to the sum, not a total over the
        // whole conversation.
        if (auto snapshot = snapshotFromFile(path, true, &AgentBudgetReader::parseClaudeTranscript))
            transcripts.append(*snapshot);
    }
    if (auto snapshot =
            aggregateSnapshots(budgetClaude, transcripts, count, QStringLiteral("Active Claude transcripts")))
        return *snapshot;
    return AgentBudgetSnapshot::unavailable(budgetClaude, QStringLiteral("Waiting for Claude transcript metadata"),
                                            count);
}

// Reads the file of each session with a captured id and keeps the reading with the latest date.
// Figures are not summed across sessions; the count still covers all the sessions passed in.
AgentBudgetSnapshot AgentBudgetReader::codexSnapshot(const QList<AgentBudgetSessionContext> &contexts,
                                                     bool allowNewestFallback)
{
    const qint64 count = contexts.size();
    qint64 kept = 0;
    QList<AgentBudgetSnapshot> read;
    for (const AgentBudgetSessionContext &context : contexts) {
        if (!context.capturedSessionId || context.capturedSessionId->isEmpty())
            continue;
        // Counts sessions with a captured id, whether or not their file is found. It only decides
        // between the two description texts at the end.
        ++kept;
        const QString &id = *context.capturedSessionId;
        QString path;
        // A remembered path is used only while the file is still there; otherwise it is searched
        // for again and the entry overwritten. A failed search is not remembered, so a session
        // whose file appears later is picked up by a later call.
        if (const auto it = m_codexPathBySessionId.constFind(id);
            it != m_codexPathBySessionId.cend() && QFileInfo::exists(*it)) {
            path = *it;
        } else if (const std::optional<QString> found = CodexSessionWatcher::findSessionFile(id, homePath())) {
            path = *found;
            m_codexPathBySessionId.insert(id, path);
        } else {
            continue;
        }
        if (auto snapshot = snapshotFromFile(path, false, &AgentBudgetReader::parseCodexSession))
            read.append(*snapshot);
    }

    if (read.isEmpty()) {
        if (allowNewestFallback) {
            if (std::optional<AgentBudgetSnapshot> newest = latestCodexSessionFile()) {
                // The file may belong to a session that is not open here, so the description and
                // the count are replaced. The figures, dates and availability stay as the parser
                // gave them.
                newest->provider = budgetCodex;
                newest->sourceDescription = QStringLiteral("Latest recent Codex session on disk");
                newest->activeSessionCount = count;
                return *newest;
            }
        }
        return AgentBudgetSnapshot::unavailable(budgetCodex,
                                                count > 0 ? QStringLiteral("Waiting for Codex budget metadata")
                                                          : QStringLiteral("No active Codex sessions"),
                                                count);
    }

    AgentBudgetSnapshot chosen = read.first();
    for (qsizetype i = 1; i < read.size(); ++i) {
        const QDateTime candidate = read[i].updatedAt.value_or(QDateTime());
        const QDateTime current = chosen.updatedAt.value_or(QDateTime());
        // Only a strictly later date replaces the choice, so equal dates keep the earlier session
        // in the input order. A reading without a valid date never displaces another, and any
        // valid date beats a missing one.
        if (candidate.isValid() && (!current.isValid() || candidate > current))
            chosen = read[i];
    }
    chosen.provider = budgetCodex;
    chosen.activeSessionCount = count;
    chosen.sourceDescription = kept < 2 ? QStringLiteral("Active Codex session plus shared provider limits")
                                        : QStringLiteral("Newest active Codex session plus shared provider limits");
    return chosen;
}

// Only the choice of file is reused, not its contents: the file still goes through
// snapshotFromFile(), so new lines in it show up at once. A different file that becomes the newest
// is noticed at the next scan.
std::optional<AgentBudgetSnapshot> AgentBudgetReader::latestCodexSessionFile()
{
    const QDateTime now = m_now();
    // At 59,999 ms after the last scan the path is reused, at 60,000 ms the folder is scanned
    // again. A scan that found nothing stores no path and so is repeated on the next call.
    if (m_cachedLatestCodexFallback && m_cachedLatestCodexFallback->path &&
        m_cachedLatestCodexFallback->checkedAt.msecsTo(now) < 60'000) {
        return snapshotFromFile(*m_cachedLatestCodexFallback->path, false, &AgentBudgetReader::parseCodexSession);
    }
    const QString root = CodexSessionWatcher::sessionsPath(homePath());
    if (!QFileInfo(root).isDir()) {
        m_cachedLatestCodexFallback = LatestCodexFallback{now, std::nullopt};
        return std::nullopt;
    }
    std::optional<QString> best;
    QDateTime bestModified;
    QDirIterator it(root, {QStringLiteral("*.jsonl")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QDateTime modified = it.fileInfo().lastModified();
        if (!modified.isValid())
            continue;
        // Strictly later, so among files with the same time the first one met stays.
        if (!best || modified > bestModified) {
            best = it.filePath();
            bestModified = modified;
        }
    }
    m_cachedLatestCodexFallback = LatestCodexFallback{now, best};
    if (!best)
        return std::nullopt;
    // Only this one file is tried. If it holds no reading the result is absent, even when an older
    // file has one.
    return snapshotFromFile(*best, false, &AgentBudgetReader::parseCodexSession);
}

// The cache is keyed by path alone, not by parser or reading direction. A given path must
// therefore be read with the same parser and the same `fromTail` each time, or a call could return
// what another parser made of the file.
std::optional<AgentBudgetSnapshot> AgentBudgetReader::snapshotFromFile(const QString &path, bool fromTail,
                                                                       Parser parser)
{
    const QFileInfo info(path);
    // The time is taken before the contents are read. If the program writes during the read, the
    // next call sees a different time and reads again; taking it afterwards could pin an outdated
    // result to the new time.
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (!modified.isValid()) {
        // Drops the entry of a file that is gone, so that the cache does not keep its old reading.
        m_cachedSnapshotsByPath.remove(path);
        return std::nullopt;
    }
    // Compared for equality rather than for newer, so a file replaced by one with an older time is
    // read again too.
    if (const auto it = m_cachedSnapshotsByPath.constFind(path);
        it != m_cachedSnapshotsByPath.cend() && it->modified == modified) {
        return it->snapshot;
    }
    std::optional<AgentBudgetSnapshot> result;
    if (fromTail) {
        result = readFileTail(path, parser);
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            result = parser(file.readAll());
    }
    // Fills in a date only where the source gave none, so a date stated inside the file wins over
    // the modification time. codexSnapshot() relies on these dates to pick the newest reading.
    if (result && !result->updatedAt)
        result->updatedAt = modified;
    // An empty result is stored as well, so a file without a reading is not parsed on each call
    // until its modification time changes.
    m_cachedSnapshotsByPath.insert(path, CachedSnapshot{modified, result});
    return result;
}

std::optional<AgentBudgetSnapshot> AgentBudgetReader::readFileTail(const QString &path, Parser parser)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The length is fixed once. Lines appended while the loop runs are left for a later call,
    // which keeps all offsets below consistent.
    const qint64 length = file.size();
    // Windows from the end growing fourfold; each reads and parses only what the last one did not
    // (the newer lines held no reading, or the search would have ended there).
    qint64 parsedFrom = length;
    qint64 window = 1 << 20;
    for (;;) {
        // For a 3 MiB file the first round starts at 2 MiB and reads 1 MiB. The window then grows
        // to 4 MiB, so the second round starts at 0 and reads up to parsedFrom only.
        const qint64 start = length > window ? length - window : 0;
        if (!file.seek(start))
            return std::nullopt;
        QByteArray bytes = file.read(parsedFrom - start);
        // A short read means the file shrank or failed under us. The offsets no longer hold, so
        // the search is given up rather than parsing a partial range.
        if (bytes.size() != parsedFrom - start)
            return std::nullopt;
        qint64 from = start;
        bool parse = true;
        if (start > 0) {
            const qsizetype newline = bytes.indexOf('\n');
            if (newline < 0) {
                // The window holds no line start at all, only part of one very long line.
                // parsedFrom stays where it is, so the next, larger window reads these bytes again
                // together with what comes before them.
                parse = false;
            } else {
                bytes.remove(0, newline + 1);
                // The next window must end just after the newline of the cut line, so that this
                // line is then read whole. A line that happens to start exactly at `start` is
                // dropped in the same way and also read next time.
                from = start + newline + 1;
            }
        }
        if (parse) {
            if (std::optional<AgentBudgetSnapshot> result = parser(bytes))
                return result;
            parsedFrom = from;
        }
        // A window at least as long as the file started at 0, so everything has been parsed and
        // nothing was found.
        if (window >= length)
            return std::nullopt;
        window *= 4;
    }
}

// Reports the session closest to filling its context. Its figures are copied together, not mixed
// with those of other sessions, so tokens, limit and cost describe the same conversation.
std::optional<AgentBudgetSnapshot> AgentBudgetReader::applyLiveClaudeStatus(const QList<AgentBudgetSnapshot> &live,
                                                                            qint64 activeSessions)
{
    if (live.isEmpty())
        return std::nullopt;
    const AgentBudgetSnapshot *chosen = &live.first();
    for (const AgentBudgetSnapshot &snapshot : live) {
        // An unknown percentage counts as 0 and ties keep the earlier session. With 40, unknown
        // and 85 the third is chosen; if none is known, the first.
        if (snapshot.contextUsedPercent().value_or(0) > chosen->contextUsedPercent().value_or(0))
            chosen = &snapshot;
    }
    AgentBudgetSnapshot result;
    result.provider = budgetClaude;
    result.availability = AgentBudgetAvailability::exact;
    result.sourceDescription = live.size() == 1
        ? QStringLiteral("Live Claude status line")
        : QStringLiteral("Most constrained active Claude session via live status line");
    result.activeSessionCount = activeSessions;
    // The date is the latest over all live sessions, so it can be newer than the reading of the
    // chosen one.
    for (const AgentBudgetSnapshot &snapshot : live)
        result.updatedAt = budgetLater(result.updatedAt, snapshot.updatedAt);
    result.contextUsedTokens = chosen->contextUsedTokens;
    result.contextLimitTokens = chosen->contextLimitTokens;
    result.totalTokens = chosen->totalTokens;
    result.inputTokens = chosen->inputTokens;
    result.outputTokens = chosen->outputTokens;
    result.cachedInputTokens = chosen->cachedInputTokens;
    result.reasoningTokens = chosen->reasoningTokens;
    result.costUSD = chosen->costUSD;
    // Stores the percentage that was compared above, stated or computed, so views show exactly the
    // figure the choice was based on.
    result.contextUsedPercentOverride = chosen->contextUsedPercent();
    return result;
}

// Adds up token counts and cost and takes the latest date. The context fields are left unset,
// because fill levels of separate conversations do not add up to one window; the result is marked
// partial for that reason.
std::optional<AgentBudgetSnapshot> AgentBudgetReader::aggregateSnapshots(const AgentType &provider,
                                                                         const QList<AgentBudgetSnapshot> &snapshots,
                                                                         qint64 activeSessions, const QString &source)
{
    if (snapshots.isEmpty())
        return std::nullopt;
    AgentBudgetSnapshot result;
    result.provider = provider;
    result.availability = AgentBudgetAvailability::partial;
    result.sourceDescription = source;
    result.activeSessionCount = activeSessions;
    qint64 total = 0, input = 0, output = 0, cached = 0, reasoning = 0;
    double cost = 0;
    for (const AgentBudgetSnapshot &snapshot : snapshots) {
        result.updatedAt = budgetLater(result.updatedAt, snapshot.updatedAt);
        total = budgetAdd(total, snapshot.totalTokens.value_or(0));
        input = budgetAdd(input, snapshot.inputTokens.value_or(0));
        output = budgetAdd(output, snapshot.outputTokens.value_or(0));
        cached = budgetAdd(cached, snapshot.cachedInputTokens.value_or(0));
        reasoning = budgetAdd(reasoning, snapshot.reasoningTokens.value_or(0));
        cost += snapshot.costUSD.value_or(0);
    }
    result.totalTokens = total;
    result.inputTokens = input;
    result.outputTokens = output;
    result.cachedInputTokens = cached;
    result.reasoningTokens = reasoning;
    result.costUSD = cost;
    return result;
}

std::optional<AgentBudgetSnapshot> AgentBudgetReader::parseLiveClaudeStatus(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    // A missing context_window becomes an empty object, so the lookups below simply find nothing
    // and the top-level keys get their turn.
    const QJsonObject window = budgetObject(top.value(QStringLiteral("context_window"))).value_or(QJsonObject());

    std::optional<double> used = doubleValue(window.value(QStringLiteral("used_percentage")));
    if (!used) {
        // Used only when no used percentage is given: 37.5 remaining gives 62.5 used. A remaining
        // value above 100 gives 0, not a negative percentage.
        if (const auto remaining = doubleValue(window.value(QStringLiteral("remaining_percentage"))))
            used = std::max(0.0, 100.0 - *remaining);
    }
    std::optional<qint64> current = intValue(window.value(QStringLiteral("current_usage")));
    if (!current)
        current = intValue(top.value(QStringLiteral("current_usage")));
    std::optional<qint64> size = intValue(top.value(QStringLiteral("context_window_size")));
    if (!size)
        size = intValue(window.value(QStringLiteral("context_window_size")));
    std::optional<double> cost;
    if (const auto costObject = budgetObject(top.value(QStringLiteral("cost"))))
        cost = doubleValue(costObject->value(QStringLiteral("total_cost_usd")));
    if (!cost)
        cost = doubleValue(top.value(QStringLiteral("total_cost_usd")));
    // A window size alone says nothing about use, so it does not count as a reading. Returning
    // none lets claudeSnapshot() go on to the transcripts when no other session has a live
    // reading.
    if (!used && !current && !cost)
        return std::nullopt;

    AgentBudgetSnapshot snapshot;
    snapshot.provider = budgetClaude;
    snapshot.availability = AgentBudgetAvailability::exact;
    snapshot.sourceDescription = QStringLiteral("Live Claude status line");
    snapshot.activeSessionCount = 1;
    snapshot.contextUsedTokens = current;
    snapshot.totalTokens = current;
    snapshot.contextLimitTokens = size;
    snapshot.contextUsedPercentOverride = used;
    snapshot.costUSD = cost;
    // updated_at is consulted only if timestamp is not text. If no date comes out of this,
    // snapshotFromFile() puts in the file's modification time.
    const QJsonValue timestamp = top.value(QStringLiteral("timestamp"));
    snapshot.updatedAt =
        timestamp.isString() ? dateValue(timestamp) : dateValue(top.value(QStringLiteral("updated_at")));
    return snapshot;
}

std::optional<AgentBudgetSnapshot> AgentBudgetReader::parseClaudeTranscript(const QByteArray &bytes)
{
    // The quotes are part of the needle. Inside conversation text a quote is escaped as \" in
    // JSON, so a message that merely quotes the word does not match and is not parsed.
    return budgetNewestLine(bytes, "\"usage\"", [](const QJsonObject &line) -> std::optional<AgentBudgetSnapshot> {
        const auto message = budgetObject(line.value(QStringLiteral("message")));
        if (!message)
            return std::nullopt;
        const auto usage = budgetObject(message->value(QStringLiteral("usage")));
        if (!usage)
            return std::nullopt;
        const std::optional<qint64> input = intValue(usage->value(QStringLiteral("input_tokens")));
        const std::optional<qint64> output = intValue(usage->value(QStringLiteral("output_tokens")));
        // Tokens written to and read from the cache are counted together. With input 10, cache
        // creation 200, cache read 3000 and output 50, cached is 3200 and the total 3260.
        const qint64 cached =
            budgetAdd(intValue(usage->value(QStringLiteral("cache_creation_input_tokens"))).value_or(0),
                      intValue(usage->value(QStringLiteral("cache_read_input_tokens"))).value_or(0));
        AgentBudgetSnapshot snapshot;
        snapshot.provider = budgetClaude;
        snapshot.availability = AgentBudgetAvailability::partial;
        snapshot.sourceDescription = QStringLiteral("Active Claude transcript");
        snapshot.activeSessionCount = 1;
        snapshot.totalTokens = budgetAdd(budgetAdd(input.value_or(0), cached), output.value_or(0));
        snapshot.inputTokens = input;
        snapshot.outputTokens = output;
        // Zero covers both "no cache keys" and "cache not used", so the figure is left absent
        // rather than shown as 0.
        if (cached > 0)
            snapshot.cachedInputTokens = cached;
        snapshot.costUSD = doubleValue(usage->value(QStringLiteral("cost_usd")));
        snapshot.updatedAt = dateValue(line.value(QStringLiteral("timestamp")));
        return snapshot;
    });
}

std::optional<AgentBudgetSnapshot> AgentBudgetReader::parseCodexSession(const QByteArray &bytes)
{
    // The word can also occur in ordinary conversation lines, so the outer and the payload type
    // are both checked. Returning none at any step, for example when info is null, sends the
    // search on to the next older line.
    return budgetNewestLine(bytes, "token_count", [](const QJsonObject &line) -> std::optional<AgentBudgetSnapshot> {
        if (line.value(QStringLiteral("type")).toString() != QLatin1String("event_msg"))
            return std::nullopt;
        const auto payload = budgetObject(line.value(QStringLiteral("payload")));
        if (!payload || payload->value(QStringLiteral("type")).toString() != QLatin1String("token_count"))
            return std::nullopt;
        const auto info = budgetObject(payload->value(QStringLiteral("info")));
        if (!info)
            return std::nullopt;
        const auto usage = budgetObject(info->value(QStringLiteral("total_token_usage")));
        if (!usage)
            return std::nullopt;
        AgentBudgetSnapshot snapshot;
        snapshot.provider = budgetCodex;
        snapshot.availability = AgentBudgetAvailability::exact;
        snapshot.sourceDescription = QStringLiteral("Live Codex session file");
        snapshot.activeSessionCount = 1;
        snapshot.totalTokens = intValue(usage->value(QStringLiteral("total_tokens")));
        snapshot.contextUsedTokens = snapshot.totalTokens;
        snapshot.inputTokens = intValue(usage->value(QStringLiteral("input_tokens")));
        snapshot.outputTokens = intValue(usage->value(QStringLiteral("output_tokens")));
        snapshot.cachedInputTokens = intValue(usage->value(QStringLiteral("cached_input_tokens")));
        snapshot.reasoningTokens = intValue(usage->value(QStringLiteral("reasoning_output_tokens")));
        snapshot.contextLimitTokens = intValue(info->value(QStringLiteral("model_context_window")));
        // Rate limits are optional, and so is each of the two windows in them. A line without them
        // still gives a reading with its token figures, and older lines are not searched for the
        // missing limits.
        if (const auto limits = budgetObject(payload->value(QStringLiteral("rate_limits")))) {
            const auto resetAt = [](const QJsonObject &window) -> std::optional<QDateTime> {
                const std::optional<qint64> seconds = intValue(window.value(QStringLiteral("resets_at")));
                if (!seconds)
                    return std::nullopt;
                // The value is taken as whole seconds since the Unix epoch and kept in UTC.
                return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
            };
            if (const auto primary = budgetObject(limits->value(QStringLiteral("primary")))) {
                snapshot.primaryWindowUsedPercent = doubleValue(primary->value(QStringLiteral("used_percent")));
                snapshot.primaryWindowResetAt = resetAt(*primary);
            }
            if (const auto secondary = budgetObject(limits->value(QStringLiteral("secondary")))) {
                snapshot.secondaryWindowUsedPercent = doubleValue(secondary->value(QStringLiteral("used_percent")));
                snapshot.secondaryWindowResetAt = resetAt(*secondary);
            }
        }
        snapshot.updatedAt = dateValue(line.value(QStringLiteral("timestamp")));
        return snapshot;
    });
}

std::optional<qint64> AgentBudgetReader::intValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // toInteger() returns its default when the number is not a whole 64-bit value. The
        // smallest qint64 serves as that default, and the comparison with `number` tells a real
        // occurrence of it from a failed conversion.
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min() || number == double(std::numeric_limits<qint64>::min()))
            return whole;
        const double rounded = std::round(number);
        // 12.5 becomes 13 and -2.5 becomes -3, while 1e30 is refused. The bounds lie just inside
        // the 64-bit range of about 9.22e18, because converting a double outside that range to
        // qint64 is undefined.
        if (!std::isfinite(rounded) || rounded >= 9.2e18 || rounded <= -9.2e18)
            return std::nullopt;
        return qint64(rounded);
    }
    if (value.isString()) {
        // Stricter than toLongLong(), which would also accept spaces around the number. "1.5", "12
        // " and an empty text are refused here.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        // Text that passes the pattern can still be too large: twenty nines do not fit in 64 bits
        // and give none rather than a wrapped value.
        if (!ok)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

std::optional<double> AgentBudgetReader::doubleValue(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::optional<QDateTime> AgentBudgetReader::dateValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // The pattern insists on a zone, because Qt would otherwise read a text without one as local
    // time and shift the instant. It checks the shape only; a month 13 passes it and is turned
    // down by isValid() below.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = value.toString();
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    // Brings all dates to one zone: 14:00:00+02:00 becomes 12:00:00 UTC.
    return date.toUTC();
}

// Goes from cheap guesses to costly searches: the path with slashes replaced, then with other
// characters replaced too, then the index files, then a comparison with each folder name. The
// first folder that exists wins.
AgentBudgetReader::ProjectFolder AgentBudgetReader::claudeProjectFolder(const QString &workingDirectory,
                                                                        const QString &home)
{
    const QString homeFolder = home.isEmpty() ? QDir::homePath() : home;
    QString directory = workingDirectory;
    // "~/src" becomes the home folder plus "/src". A form such as "~name" is not expanded and is
    // treated like any other text.
    if (directory == QLatin1String("~") || directory.startsWith(QLatin1String("~/")))
        directory = homeFolder + directory.mid(1);
    const QString root = homeFolder + QStringLiteral("/.claude/projects");

    QString first = directory;
    first.replace(QLatin1Char('/'), QLatin1Char('-'));
    // For /home/me/my.app this looks for "-home-me-my.app"; the second attempt below looks for
    // "-home-me-my-app".
    const QString firstPath = root + QLatin1Char('/') + first;
    if (QFileInfo(firstPath).isDir())
        return {firstPath, true};

    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9-]"));
    QString second = first;
    second.replace(others, QStringLiteral("-"));
    // If the path had nothing more to replace, both names are the same and that folder was already
    // found missing.
    if (second != first && QFileInfo(root + QLatin1Char('/') + second).isDir())
        return {root + QLatin1Char('/') + second, true};

    // Opens an index file in potentially each project folder, which is why the direct names are
    // tried first.
    if (const std::optional<QString> indexed = claudeProjectFolderFromIndex(directory, root))
        return {*indexed, true};

    // Both sides go through slugifyPath(), so the comparison is between like forms. Entries are
    // sorted by name, which makes the pick the same each time when several match.
    const QString wanted = slugifyPath(second);
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries) {
        if (slugifyPath(entry) == wanted)
            return {root + QLatin1Char('/') + entry, true};
    }
    // Nothing matched. The simplest name is returned so that the caller still has a path to test,
    // with the flag telling that no such folder was found.
    return {firstPath, false};
}

std::optional<QString> AgentBudgetReader::claudeProjectFolderFromIndex(const QString &directory,
                                                                       const QString &projectsRoot)
{
    // Both this folder and the paths in the index are normalised, so a project opened through a
    // symbolic link matches an index that names the real location.
    const QString wanted = budgetNormalised(directory);
    const QStringList entries =
        QDir(projectsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries) {
        QFile file(projectsRoot + QLatin1Char('/') + entry + QStringLiteral("/sessions-index.json"));
        // An entry with a missing, unreadable or malformed index is skipped, and the search
        // continues with the next folder.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            continue;
        const QJsonValue list = document.object().value(QStringLiteral("entries"));
        if (!list.isArray())
            continue;
        for (const QJsonValue &item : list.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonValue projectPath = item.toObject().value(QStringLiteral("projectPath"));
            // One matching entry settles the whole folder. What is returned is the folder that
            // holds the index, not the project path written in it.
            if (projectPath.isString() && budgetNormalised(projectPath.toString()) == wanted)
                return projectsRoot + QLatin1Char('/') + entry;
        }
    }
    return std::nullopt;
}

} // namespace bramblet
