#include "jobs/JobIgnoredPathRule.h"

#include "model/SanitizedText.h"

namespace bramblet::JobWorktree {
namespace {

// U+200B too: a zero-width space inside ".git" must not make another name of it.
bool isInvisibleFormatting(char32_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x206A && c <= 0x206F) || c == 0xFEFF;
}

QString trimmedPattern(const QString &raw)
{
    qsizetype begin = 0;
    qsizetype end = raw.size();
    while (begin < end && (raw.at(begin) == u' ' || raw.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (raw.at(end - 1) == u' ' || raw.at(end - 1) == u'\t'))
        --end;
    return comparisonForm(raw.mid(begin, end - begin));
}

bool looksLikeKeys(const QString &part)
{
    static const QStringList keyNames{QStringLiteral(".ssh"),        QStringLiteral(".aws"),
                                      QStringLiteral(".gnupg"),      QStringLiteral(".netrc"),
                                      QStringLiteral(".npmrc"),      QStringLiteral(".pypirc"),
                                      QStringLiteral("credentials"), QStringLiteral("credentials.json"),
                                      QStringLiteral("secret"),      QStringLiteral("secrets"),
                                      QStringLiteral("id_rsa"),      QStringLiteral("id_dsa"),
                                      QStringLiteral("id_ecdsa"),    QStringLiteral("id_ed25519")};
    const QString form = comparisonForm(part);
    if (isEnvironmentFileName(part) || keyNames.contains(form))
        return true;
    for (const char *prefix : {"credentials.", "secret.", "secrets."})
        if (form.startsWith(QLatin1String(prefix)))
            return true;
    for (const char *suffix : {".pem", ".key", ".p12", ".pfx", ".keystore", ".jks"})
        if (form.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

} // namespace

QString comparisonForm(const QString &text)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString kept;
    for (const char32_t c : composed.toUcs4())
        if (!isInvisibleFormatting(c))
            kept += QString::fromUcs4(&c, 1);
    return kept.toLower();
}

bool isEnvironmentFileName(const QString &name)
{
    const QString form = comparisonForm(name);
    if (form != QLatin1String(".env") && !form.startsWith(QLatin1String(".env.")))
        return false;
    for (const char *suffix : {".example", ".sample", ".template", ".dist"})
        if (form.endsWith(QLatin1String(suffix)))
            return false;
    return true;
}

bool matchesCodeFilePatterns(const QString &path, const QStringList &patterns)
{
    const QString candidate = u'/' + comparisonForm(path);
    for (const QString &raw : patterns) {
        const QString pattern = trimmedPattern(raw);
        if (pattern.isEmpty())
            continue;
        const bool atTop = pattern.startsWith(u'/');
        const bool folder = pattern.endsWith(u'/');
        bool matches = false;
        if (atTop && folder)
            matches = candidate.startsWith(pattern);
        else if (atTop)
            matches = candidate == pattern;
        else if (folder)
            matches = candidate.contains(u'/' + pattern);
        else
            matches = candidate.endsWith(u'/' + pattern) || candidate.contains(u'/' + pattern + u'/');
        if (matches)
            return true;
    }
    return false;
}

std::optional<QString> copyableIgnoredPathProblem(const QString &path, const QStringList &codeFilePatterns)
{
    if (path.isEmpty())
        return QStringLiteral("the path is empty");
    if (sanitizedSingleLine(path) != path || path.contains(u'\t'))
        return QStringLiteral("the path has a control or text-direction character");
    if (path.startsWith(u'/') || path.startsWith(u'~') || path.startsWith(u':'))
        return QStringLiteral("the path must be relative to the top of the repository");
    const QStringList parts = path.split(u'/');
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("the path must stay inside the repository, with no . or .. and no empty part");
    for (const QString &part : parts)
        if (comparisonForm(part) == QLatin1String(".git"))
            return QStringLiteral("the path is inside a git folder");
    for (const QString &part : parts)
        if (looksLikeKeys(part))
            return QStringLiteral("the path looks like a file with keys or passwords");
    // A folder that merely holds a file named by a pattern may be copied: what is copied comes from
    // the user's own checkout, not from the agent.
    if (matchesCodeFilePatterns(path, codeFilePatterns) || matchesCodeFilePatterns(path + u'/', codeFilePatterns))
        return QStringLiteral("the path is on the list of files that run code");
    return std::nullopt;
}

} // namespace bramblet::JobWorktree
