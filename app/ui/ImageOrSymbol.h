#pragma once

// An icon that is either an image (a user's own, or one decoded from a definition) or a symbol of
// the icon table, as the agent kinds have: one painter for every place that shows one.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace bramblet {

// Fits the image in `square`, scaled at the painter's device pixel ratio with smooth filtering; a
// template image keeps its shape and takes the tint. A null image draws the symbol in the tint,
// centred in `square` at `symbolSide` (0: the square's side).
void paintImageOrSymbol(QPainter &painter, const QRectF &square, const QImage &image, bool isTemplate,
                        const QString &symbol, const QColor &tint, qreal symbolSide = 0);

} // namespace bramblet
