#pragma once

// The line diff of two texts: both are split at line feeds (empty lines kept) and the lines of a
// shortest edit script are listed in order, each kept, added (from the new text) or removed (from
// the old text). Removed lines come before the added lines they are replaced with.

#include <QList>
#include <QString>

namespace bramblet {

struct LineDiff {
    enum class Kind { kept, added, removed };
    struct Line {
        Kind kind = Kind::kept;
        QString text;
        bool operator==(const Line &) const = default;
    };

    QList<Line> lines;
    int addedCount = 0;
    int removedCount = 0;

    static LineDiff make(const QString &oldText, const QString &newText);
    // "3 lines added, 1 removed", "1 line removed"; empty when both are 0.
    static QString summaryText(int addedCount, int removedCount);

    bool operator==(const LineDiff &) const = default;
};

} // namespace bramblet
