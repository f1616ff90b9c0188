/*
 * Accepts a text when the expression matches from offset 0 and the match spans its full length.
 */
#include "jobs/JobValueRules.h"

#include <QRegularExpression>

namespace bramblet {

bool matchesWholeText(const QRegularExpression &expression, const QString &text)
{
    const QRegularExpressionMatch match =
        expression.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    // For the text "ab", the expression a|ab first matches "a", length 1 against 2, so the result
    // is false.
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

} // namespace bramblet
