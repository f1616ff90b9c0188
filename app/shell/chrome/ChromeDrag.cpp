/*
 * Packs layouts and workspaces into mime data, reads them back at the drop and draws the picture
 * that follows the pointer. Whoever starts a drag builds a payload here and hands it to
 * chromeDragRunner(); the receiving side passes the same mime data to layoutIn, workspaceIn or
 * carriesPanel. A layout or workspace is written and read under the same transfer type string, so
 * the two sides must change together.
 */
#include "shell/chrome/ChromeDrag.h"

#include "layout/PaneDragData.h"
#include "model/Error.h"
#include "shell/chrome/ChromeTab.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

namespace bramblet {

Qt::DropAction runPlatformDrag(QWidget *source, QMimeData *payload, const QPixmap &preview)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(payload);
    if (!preview.isNull()) {
        drag->setPixmap(preview);
        // The hot spot is in logical pixels while width() counts device pixels: a 242-pixel-wide
        // preview at ratio 2 is held at x = 60.
        drag->setHotSpot(QPoint(int(preview.width() / preview.devicePixelRatio() / 2),
                                int(preview.height() / preview.devicePixelRatio() / 2)));
    }
    // exec() runs its own event loop until the drag ends, so timers can fire before it returns.
    return drag->exec(Qt::MoveAction);
}

ChromeDragRunner &chromeDragRunner()
{
    static ChromeDragRunner runner = runPlatformDrag;
    return runner;
}

namespace chromedrag {

QMimeData *layoutPayload(const Layout &layout)
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(Layout::kTransferType), layout.transferData());
    return mime;
}

QMimeData *workspacePayload(const Workspace &workspace)
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(Workspace::kTransferType), workspace.transferData());
    return mime;
}

std::optional<Layout> layoutIn(const QMimeData *mime)
{
    const QString type = QString::fromLatin1(Layout::kTransferType);
    if (!mime || !mime->hasFormat(type))
        return std::nullopt;
    return Layout::fromTransferData(mime->data(type));
}

std::optional<Workspace> workspaceIn(const QMimeData *mime)
{
    const QString type = QString::fromLatin1(Workspace::kTransferType);
    if (!mime || !mime->hasFormat(type))
        return std::nullopt;
    // A payload of the right type may still fail to decode; JsonError becomes an empty result
    // here, other exceptions pass through.
    try {
        return Workspace::fromTransferData(mime->data(type));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

bool carriesPanel(const QMimeData *mime)
{
    return mime && PaneDragData::matchingFormat(mime).has_value();
}

QPixmap preview(const Theme &theme, const QString &icon, const QColor &iconColor, const QString &name,
                bool dotInsteadOfIcon, qreal devicePixelRatio)
{
    const QFont font = systemFont(11, QFont::Medium);
    const QFontMetrics metrics(font);
    const int iconSide = dotInsteadOfIcon ? 10 : 11;
    // Cut like the tab it stands for: a name may be far wider than any screen.
    const QString shown = elidedTabName(name, font);
    // With an 11-pixel icon, an 80-pixel name and a 14-pixel font height, the frame is 12 + 11 + 6
    // + 80 + 12 = 121 wide and 6 + 14 + 6 = 26 high, so the pixmap is 242 by 52 at ratio 2.
    const int width = 12 + iconSide + 6 + metrics.horizontalAdvance(shown) + 12;
    const int height = 6 + std::max(iconSide, metrics.height()) + 6;
    QPixmap pixmap(QSize(width, height) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFrame(p, QRectF(0, 0, width, height), 8, theme.popover(), theme.popoverBorder());
    const QRectF iconRect(12, (height - iconSide) / 2.0, iconSide, iconSide);
    if (dotInsteadOfIcon) {
        p.setPen(Qt::NoPen);
        p.setBrush(iconColor);
        p.drawEllipse(iconRect);
    } else {
        SymbolIcon::paint(p, iconRect, icon, iconColor);
    }
    p.setFont(font);
    p.setPen(theme.text());
    p.drawText(QRectF(iconRect.right() + 6, 0, width, height), Qt::AlignLeft | Qt::AlignVCenter, shown);
    return pixmap;
}

} // namespace chromedrag

} // namespace bramblet
