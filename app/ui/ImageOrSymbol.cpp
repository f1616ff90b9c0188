/*
 * Draws an icon centred in a rectangle, taking a non-null image first and falling back to a
 * symbol.
 */
#include "ui/ImageOrSymbol.h"

#include "ui/SymbolIcon.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace bramblet {

void paintImageOrSymbol(QPainter &painter, const QRectF &square, const QImage &image, bool isTemplate,
                        const QString &symbol, const QColor &tint, qreal symbolSide)
{
    if (!image.isNull()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Scales to device pixels: a 16 by 16 square at ratio 2 allows 32 by 32. Dividing by the
        // ratio afterwards returns to painter units.
        QImage shown = image.scaled((square.size() * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (isTemplate) {
            shown = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tinter(&shown);
            // SourceIn keeps the image's alpha and replaces its colours with the tint, which is
            // why the format must have an alpha channel.
            tinter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tinter.fillRect(shown.rect(), tint);
        }
        const QSizeF size = QSizeF(shown.size()) / ratio;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size), shown);
        painter.restore();
        return;
    }
    const qreal side = symbolSide > 0 ? symbolSide : std::min(square.width(), square.height());
    SymbolIcon::paint(painter, QRectF(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), symbol, tint);
}

} // namespace bramblet
