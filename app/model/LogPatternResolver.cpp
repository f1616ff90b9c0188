/*
 * Merges three lists of log patterns into one list of matchers, then tests lines against it. The
 * constructor does the costly work once: it drops disabled patterns, resolves equal names, sorts
 * by severity and compiles the expressions. Matching then walks the finished list and stops at the
 * first hit, and the untouched input lists remain for checking whether a rebuild is needed.
 */
#include "model/LogPatternResolver.h"

#include <algorithm>

namespace bramblet {

LogPatternResolver::LogPatternResolver(QList<LogPattern> global, QList<LogPattern> workspace, QList<LogPattern> project)
    : globalPatterns(std::move(global))
    , workspacePatterns(std::move(workspace))
    , projectPatterns(std::move(project))
{
    // Keyed by name in first-insertion order, so equal severities keep a stable order.
    QList<LogPattern> effective;
    for (const auto *level : {&globalPatterns, &workspacePatterns, &projectPatterns}) {
        for (const LogPattern &p : *level) {
            // Skipped before the name lookup, so a disabled workspace pattern does not hide an
            // enabled global one of the same name.
            if (!p.isEnabled) {
                continue;
            }
            const auto it =
                std::find_if(effective.begin(), effective.end(), [&](const LogPattern &e) { return e.name == p.name; });
            // The replacement takes over the old slot. With global A and B and a workspace A, the
            // order stays A, B.
            if (it != effective.end()) {
                *it = p;
            } else {
                effective.append(p);
            }
        }
    }
    std::stable_sort(effective.begin(), effective.end(), [](const LogPattern &a, const LogPattern &b) {
        return static_cast<int>(a.severity) > static_cast<int>(b.severity);
    });
    for (const LogPattern &p : effective) {
        Matcher m{p, std::nullopt};
        if (p.patternType == LogPattern::PatternType::regex && !p.pattern.isEmpty()) {
            QRegularExpression regex(p.pattern, QRegularExpression::CaseInsensitiveOption);
            // A bad expression keeps its matcher but no regex, so it never hits.
            if (regex.isValid()) {
                m.regex = regex;
            }
        }
        matchers.append(std::move(m));
    }
}

std::optional<LogPattern> LogPatternResolver::match(const QString &line) const
{
    for (const Matcher &m : matchers) {
        if (!m.pattern.isEnabled || m.pattern.pattern.isEmpty()) {
            continue;
        }
        const bool hit = m.pattern.patternType == LogPattern::PatternType::regex
            ? (m.regex && m.regex->match(line).hasMatch())
            : line.contains(m.pattern.pattern, Qt::CaseInsensitive);
        if (hit) {
            return m.pattern;
        }
    }
    return std::nullopt;
}

bool LogPatternResolver::isBuiltFrom(const QList<LogPattern> &global, const QList<LogPattern> &workspace,
                                     const QList<LogPattern> &project) const
{
    return globalPatterns == global && workspacePatterns == workspace && projectPatterns == project;
}

} // namespace bramblet
