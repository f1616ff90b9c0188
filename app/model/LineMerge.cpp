/*
 * Merges two edited texts that share a base. Each side is reduced to hunks against the base lines,
 * and merge walks both hunk lists in base order, copying unchanged base lines between them. It
 * gives up with nullopt as soon as two different hunks overlap or touch.
 */
#include "model/LineMerge.h"

#include "model/LineDiff.h"

namespace bramblet {

QStringList LineMerge::lines(const QString &text)
{
    return text.split(u'\n');
}

QList<LineMerge::Hunk> LineMerge::hunks(const QStringList &base, const QStringList &other)
{
    // The diff lists, at every place the lists differ, the removed base lines before the added
    // ones, then a kept line: every run between two kept lines is one hunk.
    const LineDiff diff = LineDiff::make(base.join(u'\n'), other.join(u'\n'));
    QList<Hunk> result;
    qsizetype i = 0;
    qsizetype k = 0;
    const qsizetype count = diff.lines.size();
    while (k < count) {
        if (diff.lines.at(k).kind == LineDiff::Kind::kept) {
            ++i;
            ++k;
            continue;
        }
        Hunk hunk;
        // start and end are base line indexes with end exclusive. A pure insertion has start equal
        // to end, because only removed and kept lines advance i.
        hunk.start = i;
        while (k < count && diff.lines.at(k).kind != LineDiff::Kind::kept) {
            if (diff.lines.at(k).kind == LineDiff::Kind::removed)
                ++i;
            else
                hunk.lines.append(diff.lines.at(k).text);
            ++k;
        }
        hunk.end = i;
        result.append(hunk);
    }
    return result;
}

std::optional<QString> LineMerge::merge(const QString &base, const QString &mine, const QString &theirs)
{
    const QStringList baseLines = lines(base);
    const QList<Hunk> ours = hunks(baseLines, lines(mine));
    const QList<Hunk> others = hunks(baseLines, lines(theirs));
    QStringList output;
    qsizetype cursor = 0;
    qsizetype a = 0;
    qsizetype t = 0;
    while (a < ours.size() || t < others.size()) {
        const Hunk *next = nullptr;
        if (a < ours.size() && t < others.size()) {
            const Hunk &mineHunk = ours.at(a);
            const Hunk &theirHunk = others.at(t);
            // The same change made on both sides is applied once, so both indexes advance.
            if (mineHunk == theirHunk) {
                next = &mineHunk;
                ++a;
                ++t;
            } else if (mineHunk.end < theirHunk.start) {
                next = &mineHunk;
                ++a;
            } else if (theirHunk.end < mineHunk.start) {
                next = &theirHunk;
                ++t;
            } else {
                return std::nullopt;
            }
        } else if (a < ours.size()) {
            next = &ours.at(a++);
        } else {
            next = &others.at(t++);
        }
        for (qsizetype i = cursor; i < next->start; ++i)
            output.append(baseLines.at(i));
        output.append(next->lines);
        // Skips the base lines the hunk replaces. For an insertion, the cursor stays at the hunk's
        // start and no base line is lost.
        cursor = next->end;
    }
    for (qsizetype i = cursor; i < baseLines.size(); ++i)
        output.append(baseLines.at(i));
    return output.join(u'\n');
}

} // namespace bramblet
