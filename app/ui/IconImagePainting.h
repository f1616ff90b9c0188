#pragma once

// Draws an icon that is either an image of its own or a symbol of the icon table, fitted into a
// square and centred: a one-colour image (a template) and a symbol take the tint, any other image
// keeps its colours. Agent icons come this way from the harness's logo, the user's chosen file or
// the harness's symbol.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace bramblet {

void paintImageOrSymbol(QPainter &painter, const QRectF &box, const QImage &image, bool isTemplate,
                        const QString &symbol, const QColor &tint);

} // namespace bramblet
