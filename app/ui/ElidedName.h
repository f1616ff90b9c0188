#pragma once

// Names shown in one line (tabs, sidebar rows, headers, notifications) come from users and from
// programs through the API, and may be megabytes long. Shaping a whole name to elide it stalls the
// window for seconds, so only a bounded part of it is ever measured: the start for names elided on
// the right, the end for the left, both ends for the middle. What is drawn is unchanged for any
// name that fits in a line.

#include <QString>
#include <Qt>

class QFontMetrics;

namespace bramblet {

// More characters than any line of the program is wide, at the narrowest glyph.
inline constexpr qsizetype kMeasuredNameLength = 512;

// The part of `name` worth measuring for `mode`, with an ellipsis where the rest was cut.
QString measurableName(const QString &name, Qt::TextElideMode mode = Qt::ElideRight);
// `QFontMetrics::elidedText` over the measurable part only.
QString elidedName(const QFontMetrics &metrics, const QString &name, Qt::TextElideMode mode, int width);
// The whole pixels the measurable part of `name` takes, rounded up: a name given this width is
// never elided. (`QFontMetrics::horizontalAdvance` rounds to the nearest pixel, and a name given a
// width rounded down loses its last letters with room to spare.)
int nameAdvance(const QFontMetrics &metrics, const QString &name, Qt::TextElideMode mode = Qt::ElideRight);

} // namespace bramblet
