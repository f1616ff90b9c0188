/*
 * Compares two names in step, taking a run of digits on both sides as one number and anything else
 * one UTF-16 unit at a time. The first difference decides, and if there is none, the name with
 * text left over comes last.
 */
#include "model/NaturalOrder.h"

namespace bramblet {

int compareNatural(const QString &a, const QString &b, Qt::CaseSensitivity caseSensitivity)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            QStringView runA = QStringView(a).mid(i, endA - i);
            QStringView runB = QStringView(b).mid(j, endB - j);
            // Stops at one digit, so "000" still compares as "0".
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.mid(1);
            // Without leading zeros the longer run is the larger number, so no conversion that
            // could overflow is needed: "007" against "10" becomes one digit against two and gives
            // -1.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        const bool folded = caseSensitivity == Qt::CaseInsensitive;
        const char32_t ca = folded ? a.at(i).toCaseFolded().unicode() : a.at(i).unicode();
        const char32_t cb = folded ? b.at(j).toCaseFolded().unicode() : b.at(j).unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace bramblet
