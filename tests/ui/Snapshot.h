#pragma once

// Saves what widget tests render, so that a person can look at the controls: set
// BRAMBLET_SNAPSHOT_DIR to a folder and every saveSnapshot() call writes <name>.png there. Nothing
// is written when the variable is unset.
//
//     const QImage image = bramblet::test::render(&button);
//     bramblet::test::saveSnapshot(image, "ChromeIconButton-paper-hovered");

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QString>
#include <QWidget>
#include <QtMath>

namespace bramblet::test {

// The widget as it draws itself, at one device pixel per unit, in a format whose pixels can be
// compared with QColor values.
inline QImage render(QWidget *widget)
{
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The widget drawn into an image of `devicePixelRatio` device pixels per unit (1, 1.5, 2), as on
// a screen of that scale; pixel coordinates of the result are device pixels.
inline QImage renderAt(QWidget *widget, qreal devicePixelRatio)
{
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    const QSize pixels(qCeil(widget->width() * devicePixelRatio), qCeil(widget->height() * devicePixelRatio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    widget->render(&image);
    image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

inline QString snapshotDirectory()
{
    return qEnvironmentVariable("BRAMBLET_SNAPSHOT_DIR");
}

inline void saveSnapshot(const QImage &image, const QString &name)
{
    const QString dir = snapshotDirectory();
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG");
}

// The widget at the three scales a desktop uses: <name>@1x, <name>@1.5x and <name>@2x. Posted
// layout requests and the showing of widgets added to a shown parent run first: a person sees the
// widget after they have, so the picture shows it as they do.
inline void saveSnapshot(QWidget *widget, const QString &name)
{
    if (snapshotDirectory().isEmpty())
        return;
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
    for (qreal scale : {1.0, 1.5, 2.0})
        saveSnapshot(renderAt(widget, scale), name + QStringLiteral("@%1x").arg(scale));
}

} // namespace bramblet::test
