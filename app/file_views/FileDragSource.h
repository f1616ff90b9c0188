#pragma once

// What the drawer's views hand to a drag that leaves them (a tab, an image, a video's picture, a
// gallery's cells): the files that exist, as file addresses other programs take; when none of them
// exists, a text given for that case, else nothing at all. A drag starts once the pointer has moved
// four pixels from the press.

#include <QPixmap>
#include <QStringList>
#include <Qt>

#include <optional>

class QMimeData;
class QWidget;

namespace bramblet {

namespace FileDragSource {

inline constexpr int threshold = 4;

// Null when there is nothing to carry.
QMimeData *mimeData(const QStringList &paths, const std::optional<QString> &textWithoutFiles = std::nullopt);
// Drags what mimeData() gives, as a copy, from `source`; Qt::IgnoreAction when it gives nothing.
Qt::DropAction start(QWidget *source, const QStringList &paths,
                     const std::optional<QString> &textWithoutFiles = std::nullopt, const QPixmap &picture = {});

} // namespace FileDragSource

} // namespace bramblet
