#include "ui/ElidedName.h"

#include <QFontMetrics>

#include <cmath>

namespace bramblet {

namespace {

const QChar kEllipsis(0x2026);

// `count` characters from the start, one fewer where the cut would split a surrogate pair.
QString headOf(const QString &text, qsizetype count)
{
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

// `count` characters from the end, one fewer where the cut would split a surrogate pair.
QString tailOf(const QString &text, qsizetype count)
{
    if (count > 0 && count < text.size() && text.at(text.size() - count).isLowSurrogate())
        --count;
    return text.right(count);
}

} // namespace

QString measurableName(const QString &name, Qt::TextElideMode mode)
{
    if (name.size() <= kMeasuredNameLength)
        return name;
    switch (mode) {
    case Qt::ElideLeft:
        return kEllipsis + tailOf(name, kMeasuredNameLength);
    case Qt::ElideMiddle:
        return headOf(name, kMeasuredNameLength / 2) + kEllipsis + tailOf(name, kMeasuredNameLength / 2);
    case Qt::ElideRight:
    case Qt::ElideNone:
        break;
    }
    return headOf(name, kMeasuredNameLength) + kEllipsis;
}

QString elidedName(const QFontMetrics &metrics, const QString &name, Qt::TextElideMode mode, int width)
{
    return metrics.elidedText(measurableName(name, mode), mode, width);
}

int nameAdvance(const QFontMetrics &metrics, const QString &name, Qt::TextElideMode mode)
{
    return int(std::ceil(QFontMetricsF(metrics).horizontalAdvance(measurableName(name, mode))));
}

} // namespace bramblet
