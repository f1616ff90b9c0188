/*
 * Reads and writes the job settings and merges the built-in code-file patterns with the user's
 * own. Numbers are brought into range while reading, whereas patterns are stored as entered and
 * cleaned up only when effectiveCodeFilePatterns() builds the merged list.
 */
#include "model/JobSettings.h"

#include "model/Json.h"

#include <QSet>

namespace bramblet {

namespace {

// Unicode spaces and tabs; line breaks stay.
bool isBlank(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QStringList &JobSettings::builtInCodeFilePatterns()
{
    // Built once on first use and then shared, which is why a reference can be returned.
    static const QStringList patterns{
        QStringLiteral(".claude/"),        QStringLiteral(".mcp.json"),    QStringLiteral("CLAUDE.md"),
        QStringLiteral("CLAUDE.local.md"), QStringLiteral("AGENTS.md"),    QStringLiteral(".codex/"),
        QStringLiteral(".agents/"),        QStringLiteral(".cursor/"),     QStringLiteral(".husky/"),
        QStringLiteral(".githooks/"),      QStringLiteral("lefthook.yml"), QStringLiteral(".pre-commit-config.yaml"),
        QStringLiteral(".gitattributes"),  QStringLiteral(".gitmodules"),  QStringLiteral(".github/workflows/"),
        QStringLiteral("package.json"),    QStringLiteral(".npmrc"),       QStringLiteral(".yarnrc.yml"),
        QStringLiteral(".envrc"),          QStringLiteral(".vscode/"),     QStringLiteral(".devcontainer/"),
    };
    return patterns;
}

QStringList JobSettings::effectiveCodeFilePatterns() const
{
    QStringList result;
    QSet<QString> seen;
    for (const QStringList *list : {&builtInCodeFilePatterns(), &codeFilePatterns}) {
        for (const QString &entry : *list) {
            // Trimmed before the comparison, so " .envrc " counts as a repeat of ".envrc".
            // Built-in patterns come first and keep their place when the user lists one again.
            const QString t = trimBlanks(entry);
            if (t.isEmpty() || seen.contains(t))
                continue;
            seen.insert(t);
            result.append(t);
        }
    }
    return result;
}

JobSettings JobSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobSettings s;
    // The arguments after the key are the default, the minimum and the maximum: a stored 9 becomes
    // 4.
    s.maxConcurrentRuns = r.clampedInt("maxConcurrentRuns", 2, 1, 4);
    s.notificationsEnabled = r.boolean("notificationsEnabled", true);
    s.codeFilePatterns = r.stringList("codeFilePatterns");
    s.dailyAutomaticLimit = r.clampedInt("dailyAutomaticLimit", 50, 1, 200);
    return s;
}

QJsonObject JobSettings::toJson() const
{
    return json::Writer()
        .set("maxConcurrentRuns", maxConcurrentRuns)
        .set("notificationsEnabled", notificationsEnabled)
        .set("codeFilePatterns", codeFilePatterns)
        .set("dailyAutomaticLimit", dailyAutomaticLimit);
}

} // namespace bramblet
