#pragma once

// Small rules that item filing and the memory store apply as the job checks do: whether a link host
// is an IP address, whether a memory value fits its kind, and the length of a text in
// user-perceived characters. Pure; any thread.

#include "model/JobMemoryKeyDeclaration.h"

#include <QString>

#include <optional>

class QRegularExpression;

namespace bramblet {

// User-perceived characters (grapheme clusters).
qsizetype jobCharacterCount(const QString &text);

// True when the regular expression's first match, anchored at the start, covers the whole text.
bool matchesWholeText(const QRegularExpression &expression, const QString &text);

namespace JobItemFiling {

// "The link host <entry> is an IP address. Link hosts must be host names." for an entry (a leading
// "*." aside) that contains ":", "[" or "]", or whose last label is all digits or "0x" and hex
// digits; none for any other entry, an empty one included.
std::optional<QString> linkHostProblem(const QString &entry);

} // namespace JobItemFiling

// Whether a memory value is acceptable for its key's kind: the kind's length limit first, then its
// form (digits; an identifier; an http or https link with a host and no white space; an ISO-8601
// date or date and time; any text).
bool jobMemoryValueFits(const QString &value, JobMemoryKind kind);

} // namespace bramblet
