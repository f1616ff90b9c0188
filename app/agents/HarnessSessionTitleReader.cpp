/*
 * Finds the title an agent program has stored for one session. The path comes first, through a
 * wildcard search if the pattern has one; then the file is read by its format, and the raw text is
 * tidied, filtered and paired with a rename rule. Paths and read results are remembered per
 * session and path, so repeated calls read only what was appended to a line file and skip an
 * unchanged whole file. A wildcard search is not repeated after a miss, so later files must be
 * reported through noteChangedFile. These maps are used without a lock, and prune drops the
 * entries of sessions no longer kept.
 */
#include "agents/HarnessSessionTitleReader.h"

#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <fnmatch.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace bramblet {

namespace {

// A zero character cannot occur in a path, so it separates the two parts clearly. prune relies on
// the session id being the part in front of it.
QString stateKey(const QString &sessionId, const QString &path)
{
    return sessionId + QChar(0) + path;
}

QStringList keyParts(const QString &key)
{
    return key.split(u'.', Qt::SkipEmptyParts);
}

// Accepts only a string at the end of the path; a number or boolean gives nothing, as does an
// empty path, because the root is an object or array.
std::optional<QString> stringAtKeyPath(const QJsonValue &root, const QStringList &path)
{
    QJsonValue current = root;
    for (const QString &key : path) {
        if (!current.isObject())
            return std::nullopt;
        const QJsonObject object = current.toObject();
        if (!object.contains(key))
            return std::nullopt;
        current = object.value(key);
    }
    if (!current.isString())
        return std::nullopt;
    return current.toString();
}

std::optional<QJsonValue> parseTopLevel(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

// One field prepared for scanning lines. The needles are byte strings a line must contain before
// it is worth parsing; the conditions and key path are then checked on the parsed JSON.
struct LineMatcher {
    QStringList keyPath;
    QList<std::pair<QStringList, QString>> conditions;
    QList<QByteArray> needles;
};

LineMatcher makeMatcher(const HarnessDefinition::Session::Title::Field &field, const QString &sessionId)
{
    LineMatcher matcher;
    matcher.keyPath = keyParts(field.key);
    if (field.where) {
        for (auto it = field.where->cbegin(); it != field.where->cend(); ++it) {
            QString expected = it.value();
            // Lets a condition tie a line to this session, for files that hold lines of several
            // sessions.
            expected.replace(QStringLiteral("{sessionId}"), sessionId);
            matcher.conditions.append({keyParts(it.key()), expected});
            // The needle is the plain text, so the value must stand in the line unescaped to pass
            // the quick test.
            matcher.needles.append(expected.toUtf8());
        }
    }
    // Only the last part of the path is searched for, with its quotes: "a.title" looks for "title"
    // as a quoted key.
    if (!matcher.keyPath.isEmpty())
        matcher.needles.append('"' + matcher.keyPath.last().toUtf8() + '"');
    return matcher;
}

// What tells a changed file from a known one: the file number shows a replacement, the size shows
// growth or truncation, and the time shows a rewrite of equal length.
struct FileAttributes {
    quint64 fileNumber = 0;
    quint64 size = 0;
    QDateTime modified;
};

// Of the path itself: a final symbolic link is not followed.
std::optional<FileAttributes> attributesOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileAttributes attributes;
    attributes.fileNumber = quint64(info.st_ino);
    attributes.size = quint64(info.st_size);
    attributes.modified =
        QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return attributes;
}

QString collapseWhitespace(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
}

} // namespace

std::optional<QString> HarnessSessionTitleReader::searchGlob(const QString &pattern)
{
    QStringList candidates{QStringLiteral("/")};
    const auto join = [](const QString &folder, const QString &name) {
        return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    };
    for (const QString &part : pattern.split(u'/', Qt::SkipEmptyParts)) {
        QStringList next;
        const QByteArray partBytes = QFile::encodeName(part);
        for (const QString &folder : std::as_const(candidates)) {
            if (part.contains(u'*')) {
                // Hidden and system entries are included, so dot folders and broken links can
                // match; fnmatch without flags lets "*" cover a leading dot too.
                const QStringList names = QDir(folder).entryList(
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
                for (const QString &name : names) {
                    if (::fnmatch(partBytes.constData(), QFile::encodeName(name).constData(), 0) == 0)
                        next.append(join(folder, name));
                }
            } else {
                const QString path = join(folder, part);
                // exists follows links, so the second test keeps a link whose target is gone.
                if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                    next.append(path);
            }
        }
        if (next.isEmpty())
            return std::nullopt;
        candidates = std::move(next);
    }
    // The listing is unsorted, so with several matches the choice among them is not defined.
    return candidates.first();
}

// A path without "*" is only checked for existence. A wildcard path is answered from the
// remembered result, and the folders are searched at most once until that result disappears.
std::optional<QString> HarnessSessionTitleReader::resolvePath(const Title &spec, const QString &sessionId)
{
    const QString expanded = spec.filePath(sessionId);
    if (!expanded.contains(u'*')) {
        if (QFileInfo::exists(expanded))
            return expanded;
        return std::nullopt;
    }
    const QString key = stateKey(sessionId, expanded);
    const auto known = m_resolvedPaths.constFind(key);
    if (known != m_resolvedPaths.cend()) {
        // When the remembered file is gone, both records are dropped, so the search below runs
        // again in this same call.
        if (QFileInfo::exists(*known))
            return *known;
        m_resolvedPaths.remove(key);
        m_searched.remove(key);
    }
    if (m_searched.contains(key))
        return std::nullopt;
    // Marked before the search, so a miss is remembered too and the folders are not listed on each
    // call. A path from noteChangedFile still gets through, because m_resolvedPaths is consulted
    // first.
    m_searched.insert(key);
    const auto found = searchGlob(expanded);
    if (found)
        m_resolvedPaths.insert(key, *found);
    return found;
}

void HarnessSessionTitleReader::noteChangedFile(const QString &path, const Title &spec, const QString &sessionId)
{
    const QString expanded = spec.filePath(sessionId);
    if (!expanded.contains(u'*'))
        return;
    // FNM_PATHNAME stops "*" at a slash, in line with the search by components in searchGlob. A
    // match replaces the remembered path, so the file changed last is the one read.
    if (::fnmatch(QFile::encodeName(expanded).constData(), QFile::encodeName(path).constData(), FNM_PATHNAME) == 0)
        m_resolvedPaths.insert(stateKey(sessionId, expanded), path);
}

void HarnessSessionTitleReader::prune(const QSet<QString> &keep)
{
    // Works for all four containers because their keys come from stateKey.
    const auto kept = [&keep](const QString &key) { return keep.contains(key.section(QChar(0), 0, 0)); };
    for (auto it = m_resolvedPaths.begin(); it != m_resolvedPaths.end();)
        it = kept(it.key()) ? std::next(it) : m_resolvedPaths.erase(it);
    for (auto it = m_searched.begin(); it != m_searched.end();)
        it = kept(*it) ? std::next(it) : m_searched.erase(it);
    for (auto it = m_jsonlStates.begin(); it != m_jsonlStates.end();)
        it = kept(it.key()) ? std::next(it) : m_jsonlStates.erase(it);
    for (auto it = m_wholeFileStates.begin(); it != m_wholeFileStates.end();)
        it = kept(it.key()) ? std::next(it) : m_wholeFileStates.erase(it);
}

// Returns nothing when the file, the match or the tidied title is missing, or when the title fits
// the ignore pattern.
std::optional<HarnessSessionTitleReader::Name> HarnessSessionTitleReader::name(const Title &spec,
                                                                               const QString &sessionId)
{
    const auto path = resolvePath(spec, sessionId);
    if (!path)
        return std::nullopt;
    const QList<Title::Field> fields = spec.fields.value_or(QList<Title::Field>{});
    std::optional<Match> match;
    switch (spec.format) {
    case Title::Format::jsonl:
        match = readJSONLines(*path, fields, sessionId);
        break;
    case Title::Format::json:
        match = readWholeFile(*path, fields, sessionId, false);
        break;
    case Title::Format::yaml:
        match = readWholeFile(*path, fields, sessionId, true);
        break;
    case Title::Format::sqlite:
        if (!spec.query)
            return std::nullopt;
        if (auto title = querySQLite(*path, *spec.query, sessionId))
            match = Match{*title, std::nullopt};
        break;
    }
    if (!match)
        return std::nullopt;
    // Done before the ignore test, so that pattern sees one line with single spaces. A title of
    // blanks alone becomes empty and is dropped.
    const QString title = collapseWhitespace(match->title);
    if (title.isEmpty())
        return std::nullopt;
    if (spec.ignore) {
        const QRegularExpression ignore(*spec.ignore);
        // An invalid pattern filters nothing.
        if (ignore.isValid() && ignore.match(title).hasMatch())
            return std::nullopt;
    }
    std::optional<Title::Rename> rename = spec.rename;
    // A rename rule on the matching field takes precedence over the general one. The index is
    // checked against the list before use.
    if (match->field && *match->field < fields.size() && fields[*match->field].rename)
        rename = fields[*match->field].rename;
    return Name{title, rename};
}

// Reads a growing line file in steps: the state holds how far it was read, an unfinished last line
// and the latest value of each field. Each call adds the new lines and then picks a title from the
// values.
std::optional<HarnessSessionTitleReader::Match> HarnessSessionTitleReader::readJSONLines(
    const QString &path, const QList<Title::Field> &fields, const QString &sessionId)
{
    const auto attributes = attributesOf(path);
    if (!attributes)
        return std::nullopt;
    const QString key = stateKey(sessionId, path);
    JSONLState state = m_jsonlStates.value(key);
    const auto clear = [&] {
        state.values.assign(size_t(fields.size()), std::nullopt);
        state.remainder.clear();
        state.offset = 0;
    };
    // Starts over for a new key, a replaced file, one shorter than what was already read, or a
    // changed number of fields. With offset 900 and size 300 the file was cut, so the old position
    // means nothing.
    if (!m_jsonlStates.contains(key) || state.fileNumber != attributes->fileNumber ||
        attributes->size < quint64(state.offset) || state.values.size() != size_t(fields.size()))
        clear();
    // With nothing appended the file is not opened, and the answer comes from the stored values.
    if (quint64(state.offset) < attributes->size) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            std::vector<LineMatcher> matchers;
            for (const auto &field : fields)
                matchers.push_back(makeMatcher(field, sessionId));
            if (!file.seek(state.offset)) {
                logLine(QStringLiteral("[SessionTitle] could not read ") + path + QStringLiteral(": ") +
                        file.errorString());
            } else {
                for (;;) {
                    // Pieces of 4 MiB bound the memory used for a long file. The loop runs to the
                    // end of the file, which may lie past the size measured above.
                    const QByteArray chunk = file.read(4 * 1024 * 1024);
                    if (chunk.isEmpty()) {
                        if (file.error() != QFileDevice::NoError)
                            logLine(QStringLiteral("[SessionTitle] could not read ") + path + QStringLiteral(": ") +
                                    file.errorString());
                        break;
                    }
                    state.offset += chunk.size();
                    // Joins the unfinished line of the previous piece, or of the previous call, to
                    // the new bytes, so a line split anywhere is seen whole.
                    const QByteArray buffer = state.remainder + chunk;
                    qsizetype start = 0;
                    for (qsizetype feed = buffer.indexOf('\n'); feed >= 0; feed = buffer.indexOf('\n', start)) {
                        const QByteArray line = buffer.mid(start, feed - start);
                        start = feed + 1;
                        for (size_t i = 0; i < matchers.size(); ++i) {
                            const LineMatcher &m = matchers[i];
                            bool hasNeedles = true;
                            // This byte search spares most lines the cost of JSON parsing; it only
                            // rules lines out, and the parsed checks below decide.
                            for (const QByteArray &needle : m.needles)
                                hasNeedles = hasNeedles && line.contains(needle);
                            if (!hasNeedles)
                                continue;
                            const auto parsed = parseTopLevel(line);
                            if (!parsed)
                                continue;
                            bool holds = true;
                            // A missing or non-string value compares unequal to the expected text,
                            // so the line is passed over.
                            for (const auto &[conditionPath, expected] : m.conditions)
                                holds = holds && stringAtKeyPath(*parsed, conditionPath) == expected;
                            if (!holds)
                                continue;
                            // Later lines overwrite earlier ones, so the last matching line
                            // counts. A matching line without a string at the key stores an empty
                            // text, which clears an earlier title.
                            state.values[i] = stringAtKeyPath(*parsed, m.keyPath).value_or(QString());
                        }
                    }
                    // What follows the last newline waits here; a line still being written is not
                    // looked at until its newline arrives.
                    state.remainder = buffer.mid(start);
                }
            }
        }
    }
    state.fileNumber = attributes->fileNumber;
    // Stored even after a failed open or read. The offset covers only bytes actually received, so
    // the next call goes on from there.
    m_jsonlStates.insert(key, state);
    // Field order is the priority: a value for field 0 wins over field 1 even if the line for
    // field 1 came later.
    for (size_t i = 0; i < state.values.size(); ++i) {
        if (state.values[i] && !state.values[i]->isEmpty())
            return Match{*state.values[i], int(i)};
    }
    return std::nullopt;
}

// Parses the file only when its time or size has changed. A result of no match is cached as well,
// so a file without a title is not parsed on each call.
std::optional<HarnessSessionTitleReader::Match> HarnessSessionTitleReader::readWholeFile(
    const QString &path, const QList<Title::Field> &fields, const QString &sessionId, bool yaml)
{
    const auto attributes = attributesOf(path);
    if (!attributes)
        return std::nullopt;
    const QString key = stateKey(sessionId, path);
    const auto cached = m_wholeFileStates.constFind(key);
    if (cached != m_wholeFileStates.cend() && cached->modified == attributes->modified &&
        cached->size == attributes->size) {
        // A cached position from an older field list is not trusted.
        if (cached->match && cached->match->field && *cached->match->field >= fields.size())
            return std::nullopt;
        return cached->match;
    }
    // The attributes were taken before the read, so a write that happens meanwhile leaves a
    // different time or size and leads to a new read next time.
    WholeFileState state{attributes->modified, attributes->size, std::nullopt};
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        if (file.error() == QFileDevice::NoError)
            state.match = yaml ? parseYAML(content, fields) : parseJSON(content, fields);
    }
    m_wholeFileStates.insert(key, state);
    return state.match;
}

std::optional<HarnessSessionTitleReader::Match> HarnessSessionTitleReader::parseJSON(const QByteArray &content,
                                                                                     const QList<Title::Field> &fields)
{
    const auto parsed = parseTopLevel(content);
    if (!parsed)
        return std::nullopt;
    // The first field with a non-empty string wins, and its index lets name find that field's
    // rename rule.
    for (int i = 0; i < fields.size(); ++i) {
        const auto value = stringAtKeyPath(*parsed, keyParts(fields[i].key));
        if (value && !value->isEmpty())
            return Match{*value, i};
    }
    return std::nullopt;
}

std::optional<HarnessSessionTitleReader::Match> HarnessSessionTitleReader::parseYAML(const QByteArray &content,
                                                                                     const QList<Title::Field> &fields)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(content);
    // Invalid UTF-8 rejects the whole file, so no title with replacement characters comes out.
    if (decoder.hasError())
        return std::nullopt;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < fields.size(); ++i) {
        const QStringList parts = keyParts(fields[i].key);
        // yamlValue finds only top-level keys, so a field with a dotted path is skipped.
        if (parts.size() != 1)
            continue;
        bool holds = true;
        if (fields[i].where) {
            for (auto it = fields[i].where->cbegin(); it != fields[i].where->cend() && holds; ++it)
                holds = yamlValue(it.key(), lines) == it.value();
        }
        if (!holds)
            continue;
        const auto value = yamlValue(parts.first(), lines);
        if (value && !value->isEmpty())
            return Match{*value, i};
    }
    return std::nullopt;
}

// A small line scanner, not a YAML parser. The key must start in the first column, so nested keys
// do not match, and the first line with it decides.
std::optional<QString> HarnessSessionTitleReader::yamlValue(const QString &key, const QStringList &lines)
{
    const QString prefix = key + u':';
    static const auto trimmed = [](const QString &text) {
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && (text[start] == u' ' || text[start] == u'\t'))
            ++start;
        while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
            --end;
        return text.mid(start, end - start);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(prefix))
            continue;
        QStringList pieces{trimmed(lines[i].mid(prefix.size()))};
        // Lines that begin with a space continue the value. "title: >-" followed by "  Fix the"
        // and "  parser" gives the pieces ">-", "Fix the" and "parser", and in the end "Fix the
        // parser".
        for (qsizetype j = i + 1; j < lines.size() && lines[j].startsWith(u' '); ++j)
            pieces.append(trimmed(lines[j]));
        static const QStringList indicators{QStringLiteral(">"),  QStringLiteral(">-"), QStringLiteral("|"),
                                            QStringLiteral("|-"), QStringLiteral(">+"), QStringLiteral("|+")};
        // The block marker is not part of the text. Literal and folded blocks are both joined with
        // spaces, which suits a one-line title.
        if (indicators.contains(pieces.first()))
            pieces.removeFirst();
        return unquoteYAML(pieces.join(u' '));
    }
    return std::nullopt;
}

QString HarnessSessionTitleReader::unquoteYAML(const QString &text)
{
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        // Qt's parser is given an array around the text, and decodes escapes such as \" and \n.
        // Exactly one string must come out, so text like "a", "b" is returned unchanged.
        const QJsonDocument document = QJsonDocument::fromJson('[' + text.toUtf8() + ']');
        if (document.isArray() && document.array().size() == 1 && document.array().first().isString())
            return document.array().first().toString();
        return text;
    }
    if (text.size() >= 2 && text.startsWith(u'\'') && text.endsWith(u'\''))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return text;
}

// Runs the configured query read-only and takes the first column of the first row. The connection
// lives only for this call, so each way out must close it.
std::optional<QString> HarnessSessionTitleReader::querySQLite(const QString &path, const QString &query,
                                                              const QString &sessionId)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, so it is closed here too; closing
        // null does nothing.
        sqlite3_close(db);
        return std::nullopt;
    }
    // The agent may be writing to the database; a lock is waited for up to 200 ms, after which the
    // step fails and there is no title.
    sqlite3_busy_timeout(db, 200);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        logLine(QStringLiteral("[SessionTitle] query failed on ") + path + QStringLiteral(": ") +
                QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return std::nullopt;
    }
    const QByteArray id = sessionId.toUtf8();
    // The session id is bound as the first parameter, not pasted into the SQL, so quotes in it
    // cannot alter the query. SQLITE_TRANSIENT makes SQLite keep its own copy.
    sqlite3_bind_text(statement, 1, id.constData(), -1, SQLITE_TRANSIENT);
    std::optional<QString> title;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        // An SQL NULL gives no title. The text belongs to the statement, so it must be copied
        // before the finalize below.
        if (const unsigned char *text = sqlite3_column_text(statement, 0))
            title = QString::fromUtf8(reinterpret_cast<const char *>(text));
    }
    // The statement must go first, since sqlite3_close refuses to close a connection with an open
    // statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return title;
}

} // namespace bramblet
