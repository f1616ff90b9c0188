#include "ui/SymbolIcon.h"

#include "ui/KitPainting.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

// The generated resource of a static library registers only when asked to.
static void initSymbolResource()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    Q_UNUSED(done);
}

namespace bramblet {

namespace {

QString pathFor(const QString &name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

QSvgRenderer *rendererFor(const QString &path)
{
    // Renderers are kept for the life of the process: the same few glyphs are drawn over and over.
    // The cache itself is never destroyed, so no renderer outlives the application object.
    static auto *cache = new QHash<QString, QSvgRenderer *>();
    auto it = cache->find(path);
    if (it == cache->end())
        it = cache->insert(path, new QSvgRenderer(path));
    return it.value();
}

const QHash<QString, QStringList> &frameTable()
{
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> frames;
        QFile file(QStringLiteral(":/catalog/SymbolIcons.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return frames;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(u'#'))
                continue;
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            if (fields.size() == 3)
                frames.insert(fields[0], fields[2].split(u','));
        }
        return frames;
    }();
    return table;
}

// Draws the frames of a variant into an image that holds the icon at full size, in one opaque
// colour (the caller tints it afterwards): the icon shrinks into a circle or rounded square
// (filled, with the icon cut out, for a ".fill" name), a slash crosses it, a badge dot sits at its
// top-right corner.
void applyFrames(QImage &image, const QStringList &frames, bool filled)
{
    const qreal side = image.width();
    const qreal stroke = std::max<qreal>(1.0, side / 14);
    const bool enclosed = frames.contains(QStringLiteral("circle")) || frames.contains(QStringLiteral("square"));
    if (enclosed) {
        const QImage icon = image.copy();
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(0, 0, side, side).adjusted(stroke, stroke, -stroke, -stroke);
        QPainterPath shape;
        if (frames.contains(QStringLiteral("circle")))
            shape.addEllipse(outer);
        else
            shape.addRoundedRect(outer, side * 0.2, side * 0.2);
        if (filled) {
            p.fillPath(shape, Qt::black);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        } else {
            p.setPen(QPen(Qt::black, stroke));
            p.drawPath(shape);
        }
        const qreal inner = side * 0.58;
        p.drawImage(QRectF((side - inner) / 2, (side - inner) / 2, inner, inner), icon);
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (frames.contains(QStringLiteral("slash"))) {
        const QLineF line(side * 0.12, side * 0.12, side * 0.88, side * 0.88);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(QPen(Qt::black, stroke * 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(line);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(Qt::black, stroke * 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(line);
    }
    if (frames.contains(QStringLiteral("badge"))) {
        const qreal r = side * 0.17;
        const QPointF centre(side - r - stroke / 2, r + stroke / 2);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(centre, r + stroke * 1.2, r + stroke * 1.2);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawEllipse(centre, r, r);
    }
}

} // namespace

QStringList SymbolIcon::frames(const QString &name)
{
    initSymbolResource();
    return frameTable().value(name);
}

bool SymbolIcon::isKnown(const QString &name)
{
    initSymbolResource();
    return !name.isEmpty() && !name.startsWith(u'_') && QFile::exists(pathFor(name));
}

QString SymbolIcon::placeholderPath()
{
    initSymbolResource();
    return pathFor(QStringLiteral("_placeholder"));
}

QString SymbolIcon::catalogPath()
{
    initSymbolResource();
    return QStringLiteral(":/catalog/SymbolCatalog.txt");
}

QString SymbolIcon::resourcePath(const QString &name)
{
    if (name.isEmpty())
        return {};
    return isKnown(name) ? pathFor(name) : placeholderPath();
}

int SymbolIcon::sideForPointSize(qreal pointSize)
{
    // The icon set leaves a margin inside its frame; a little larger keeps glyphs the size of text.
    return std::max(1, int(std::lround(pointSize * 1.25)));
}

QPixmap SymbolIcon::pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio)
{
    const QString path = resourcePath(name);
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!path.isEmpty()) {
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            rendererFor(path)->render(&p, QRectF(0, 0, pixels, pixels));
        }
        const QStringList shape = frames(name);
        if (!shape.isEmpty())
            applyFrames(image, shape, name.endsWith(QStringLiteral(".fill")));
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void SymbolIcon::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    if (name.isEmpty())
        return;
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal dpr = deviceScale(painter);
    const QPixmap pm = pixmap(name, int(std::ceil(side)), color, dpr);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, pm, QRectF(0, 0, pm.width(), pm.height()));
}

} // namespace bramblet
