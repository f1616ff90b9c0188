/*
 * Counts grapheme clusters by stepping a boundary finder from the start; empty text gives 0.
 */
#include "model/CharacterCount.h"

#include <QTextBoundaryFinder>

namespace bramblet {

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace bramblet
