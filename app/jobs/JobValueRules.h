#pragma once

// Whole-text matching as item filing applies it. The checks shared with the job editor
// (characters, link hosts, memory values) live in JobValidation.h. Pure; any thread.

#include <QString>

class QRegularExpression;

namespace bramblet {

// True when the regular expression's first match, anchored at the start, covers the whole text.
bool matchesWholeText(const QRegularExpression &expression, const QString &text);

} // namespace bramblet
