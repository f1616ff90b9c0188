/*
 * Paints an icon from an image, or from a symbol when the image is null, with "terminal" standing
 * in for an unknown symbol name.
 */
#include "ui/IconImagePainting.h"

#include "ui/SymbolIcon.h"

#include <QPainter>

namespace bramblet {

void paintImageOrSymbol(QPainter &painter, const QRectF &box, const QImage &image, bool isTemplate,
                        const QString &symbol, const QColor &tint)
{
    if (image.isNull()) {
        SymbolIcon::paint(painter, box, SymbolIcon::isKnown(symbol) ? symbol : QStringLiteral("terminal"), tint);
        return;
    }
    QImage shown = image;
    if (isTemplate) {
        // SourceIn puts the tint where the image has alpha, so the format needs an alpha channel.
        // Only the local copy is recoloured.
        shown = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tinter(&shown);
        tinter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinter.fillRect(shown.rect(), tint);
    }
    // A 40 by 20 image in a 16 by 16 box becomes 16 by 8.
    const QSizeF fitted = QSizeF(shown.size()).scaled(box.size(), Qt::KeepAspectRatio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), shown);
    painter.restore();
}

} // namespace bramblet
