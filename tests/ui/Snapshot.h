#pragma once

// Saves what widget tests render, so that a person can look at the controls: set
// BRAMBLET_SNAPSHOT_DIR to a folder and every saveSnapshot() call writes <name>.png there. Nothing
// is written when the variable is unset.
//
//     const QImage image = bramblet::test::render(&button);
//     bramblet::test::saveSnapshot(image, "ChromeIconButton-paper-hovered");

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QString>
#include <QWidget>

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

inline void saveSnapshot(QWidget *widget, const QString &name)
{
    if (!snapshotDirectory().isEmpty())
        saveSnapshot(render(widget), name);
}

} // namespace bramblet::test
