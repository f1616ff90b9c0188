#include "ui/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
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

} // namespace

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
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        rendererFor(path)->render(&p, QRectF(0, 0, pixels, pixels));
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
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QPixmap pm = pixmap(name, int(std::ceil(side)), color, dpr);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, pm, QRectF(0, 0, pm.width(), pm.height()));
}

} // namespace bramblet
