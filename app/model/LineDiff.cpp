/*
 * Compares two texts line by line. LineDiff::make first marks the common lines at both ends as
 * kept, then markKept searches only the differing middle, and a final pass over both lists turns
 * the kept flags into ordered diff lines and counts. The flag vectors are the sole link between
 * these steps, so they must be complete before the final pass starts. summaryText works from the
 * two counts alone.
 */
#include "model/LineDiff.h"

#include <QStringList>

#include <vector>

namespace bramblet {
namespace {

// Myers' greedy shortest edit script over the lines between the common prefix and suffix. Returns
// for each old and each new line whether it is kept.
void markKept(const QStringList &a, const QStringList &b, qsizetype begin, qsizetype endA, qsizetype endB,
              std::vector<bool> &keptA, std::vector<bool> &keptB)
{
    const qsizetype n = endA - begin;
    const qsizetype m = endB - begin;
    if (n == 0 || m == 0)
        return;
    const qsizetype max = n + m;
    const qsizetype offset = max + 1;
    // Diagonal k is x - y, stored at offset + k. The extra cells let k - 1 and k + 1 be read at
    // the outermost diagonals, and the zero at diagonal 1 starts round 0 at x = 0.
    std::vector<qsizetype> v(size_t(2 * max + 3), 0);
    // trace[d] holds the furthest x of every diagonal -d..d before round d.
    std::vector<std::vector<qsizetype>> trace;
    qsizetype found = -1;
    for (qsizetype d = 0; d <= max && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (qsizetype k = -d; k <= d; k += 2) {
            qsizetype x;
            // Steps down (an added line) from diagonal k + 1 if that one reaches further or is the
            // only neighbour, otherwise right (a removed line) from k - 1. The walk back must
            // repeat this choice exactly, or it would follow a different path.
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a.at(begin + x) == b.at(begin + y)) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Walk back through the saved rounds, marking the diagonal moves as kept lines.
    qsizetype x = n;
    qsizetype y = m;
    for (qsizetype d = found; d >= 0; --d) {
        const std::vector<qsizetype> &round = trace[size_t(d)];
        const auto at = [&](qsizetype k) { return round[size_t(k + d)]; };
        const qsizetype k = x - y;
        qsizetype previousK;
        if (d == 0)
            previousK = 0;
        else if (k == -d || (k != d && at(k - 1) < at(k + 1)))
            previousK = k + 1;
        else
            previousK = k - 1;
        const qsizetype previousX = d == 0 ? 0 : at(previousK);
        const qsizetype previousY = previousX - previousK;
        // Undoes the run of equal lines that ended this round. It stops once either coordinate
        // meets the previous point; the step left over is the single added or removed line, which
        // stays unmarked.
        while (x > previousX && y > previousY) {
            --x;
            --y;
            keptA[size_t(begin + x)] = true;
            keptB[size_t(begin + y)] = true;
        }
        x = previousX;
        y = previousY;
    }
}

} // namespace

LineDiff LineDiff::make(const QString &oldText, const QString &newText)
{
    // Splitting an empty text yields one empty line, so comparing it with "x" gives one removed
    // and one added line.
    const QStringList a = oldText.split(u'\n');
    const QStringList b = newText.split(u'\n');
    std::vector<bool> keptA(size_t(a.size()), false);
    std::vector<bool> keptB(size_t(b.size()), false);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix)) {
        keptA[size_t(prefix)] = keptB[size_t(prefix)] = true;
        ++prefix;
    }
    qsizetype endA = a.size();
    qsizetype endB = b.size();
    // Stopping at prefix keeps a line from being matched twice. For old "x" and new "x\nx" the
    // prefix takes the only old line, and the second new line counts as added.
    while (endA > prefix && endB > prefix && a.at(endA - 1) == b.at(endB - 1)) {
        --endA;
        --endB;
        keptA[size_t(endA)] = keptB[size_t(endB)] = true;
    }
    markKept(a, b, prefix, endA, endB, keptA, keptB);

    LineDiff diff;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && !keptA[size_t(i)]) {
            diff.lines.append({Kind::removed, a.at(i++)});
            ++diff.removedCount;
        } else if (j < b.size() && !keptB[size_t(j)]) {
            diff.lines.append({Kind::added, b.at(j++)});
            ++diff.addedCount;
        } else {
            // Both sides stand on a kept line here. Kept lines are marked in pairs and in the same
            // order, so the two indexes advance together.
            diff.lines.append({Kind::kept, a.at(i)});
            ++i;
            ++j;
        }
    }
    return diff;
}

QString LineDiff::summaryText(int addedCount, int removedCount)
{
    QStringList parts;
    const auto part = [&](int count, const char *verb) {
        if (count < 1)
            return;
        QString text = QString::number(count);
        // Only the first part names the unit, so a removal without additions still reads "2 lines
        // removed".
        if (parts.isEmpty())
            text += count == 1 ? QStringLiteral(" line") : QStringLiteral(" lines");
        parts.append(text + u' ' + QLatin1String(verb));
    };
    part(addedCount, "added");
    part(removedCount, "removed");
    return parts.join(QStringLiteral(", "));
}

} // namespace bramblet
