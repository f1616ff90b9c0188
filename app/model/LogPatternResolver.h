#pragma once

#include "model/LogPattern.h"

#include <QList>
#include <QRegularExpression>

#include <optional>

namespace bramblet {

// The three pattern lists of one service merged into ready matchers: a more specific level
// replaces a less specific pattern of the same name, disabled patterns take no part, and the
// matchers run highest severity first. An immutable snapshot; rebuilt when a list changes.
struct LogPatternResolver {
    struct Matcher {
        LogPattern pattern;
        std::optional<QRegularExpression> regex; // absent for text patterns and bad expressions
    };

    QList<LogPattern> globalPatterns;
    QList<LogPattern> workspacePatterns;
    QList<LogPattern> projectPatterns;
    QList<Matcher> matchers;

    LogPatternResolver() = default;
    LogPatternResolver(QList<LogPattern> global, QList<LogPattern> workspace, QList<LogPattern> project);

    // The pattern of the first matcher that matches the line (the most severe), or none.
    std::optional<LogPattern> match(const QString &line) const;

    // Whether this resolver was built from exactly these lists.
    bool isBuiltFrom(const QList<LogPattern> &global, const QList<LogPattern> &workspace,
                     const QList<LogPattern> &project) const;
};

} // namespace bramblet
