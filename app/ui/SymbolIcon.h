#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace bramblet {

// Icons by symbol name. Users store symbol names as plain text (quick commands, views, board
// columns) and views name their glyphs the same way; SymbolIcons.txt maps each name to a file of
// the bundled icon set. A name the table lacks draws a neutral placeholder; an empty name draws
// nothing.
class SymbolIcon {
public:
    static bool isKnown(const QString &name);
    // The resource that draws the name: its own icon, the placeholder, or empty for an empty name.
    static QString resourcePath(const QString &name);
    static QString placeholderPath();

    // The side of the square an icon takes when drawn at a font size, in device-independent pixels.
    static int sideForPointSize(qreal pointSize);

    // Draws the icon tinted with one colour, centred in the rectangle at the largest square size.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
    static QPixmap pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio = 1.0);
};

} // namespace bramblet
