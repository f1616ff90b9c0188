#pragma once

// Turns one title description of a harness and one conversation id into the title the agent
// program gave that conversation: from a JSON-lines log read incrementally (each byte once per
// run), a whole JSON or YAML file (parsed again only when its date or size changed), or a SQLite
// database queried read-only with a short busy time-out. Glob patterns are resolved once and then
// follow the changed files the monitor hands in. No locks: its one owner calls it from one thread.

#include "model/HarnessDefinition.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace bramblet {

class HarnessSessionTitleReader {
public:
    using Title = HarnessDefinition::Session::Title;

    struct Name {
        QString title; // never empty; inner whitespace collapsed
        std::optional<Title::Rename> rename;
        bool operator==(const Name &) const = default;
    };

    std::optional<Name> name(const Title &spec, const QString &sessionId);
    // A changed file that a glob spec's pattern matches becomes the file the pattern names.
    void noteChangedFile(const QString &path, const Title &spec, const QString &sessionId);
    // Forgets every conversation not in the set.
    void prune(const QSet<QString> &keep);
    // Every glob pattern is searched again at its next use.
    void clearSearched() { m_searched.clear(); }

    // The first path matching a pattern of "*" wildcards, from the root, in listing order.
    static std::optional<QString> searchGlob(const QString &pattern);
    static std::optional<QString> yamlValue(const QString &key, const QStringList &lines);
    static QString unquoteYAML(const QString &text);

private:
    struct Match {
        QString title;
        std::optional<int> field;
    };
    struct JSONLState {
        quint64 fileNumber = 0;
        qint64 offset = 0;
        QByteArray remainder;
        std::vector<std::optional<QString>> values;
    };
    struct WholeFileState {
        QDateTime modified;
        quint64 size = 0;
        std::optional<Match> match;
    };

    std::optional<QString> resolvePath(const Title &spec, const QString &sessionId);
    std::optional<Match> readJSONLines(const QString &path, const QList<Title::Field> &fields,
                                       const QString &sessionId);
    std::optional<Match> readWholeFile(const QString &path, const QList<Title::Field> &fields, const QString &sessionId,
                                       bool yaml);
    static std::optional<Match> parseJSON(const QByteArray &content, const QList<Title::Field> &fields);
    static std::optional<Match> parseYAML(const QByteArray &content, const QList<Title::Field> &fields);
    static std::optional<QString> querySQLite(const QString &path, const QString &query, const QString &sessionId);

    QHash<QString, QString> m_resolvedPaths;
    QSet<QString> m_searched;
    QHash<QString, JSONLState> m_jsonlStates;
    QHash<QString, WholeFileState> m_wholeFileStates;
};

} // namespace bramblet
