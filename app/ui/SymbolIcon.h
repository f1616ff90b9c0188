#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace bramblet {

// Icons by symbol name. Users store symbol names as plain text (quick commands, views, board
// columns) and views name their glyphs the same way; SymbolIcons.txt maps each name to a file of
// the bundled icon set, and optionally to a frame (circle, square, slash, badge) drawn around the
// icon for a variant the set has no file of its own. A name the table lacks draws a neutral
// placeholder; an empty name draws nothing.
class SymbolIcon {
public:
    static bool isKnown(const QString &name);
    // The resource that draws the name: its own icon, the placeholder, or empty for an empty name.
    static QString resourcePath(const QString &name);
    static QString placeholderPath();
    // The icon chooser's catalogue of names (SymbolCatalog.txt), compiled in beside the icons.
    static QString catalogPath();
    // The frames the table gives the name ("circle", "slash", ...), empty for none.
    static QStringList frames(const QString &name);

    // The side of the square an icon takes when drawn at a font size, in device-independent pixels.
    static int sideForPointSize(qreal pointSize);

    // Draws the icon tinted with one colour, centred in the rectangle at the largest square size.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
    static QPixmap pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio = 1.0);
};

} // namespace bramblet
