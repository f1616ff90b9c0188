#pragma once

// How the chrome's tabs carry a drag, and the payloads they read back. A drag runs through one
// replaceable runner (the platform's QDrag by default), so a test can deliver the very payload a
// tab offers to a drop target of its choosing.

#include "model/Layout.h"
#include "model/Workspace.h"

#include <QPixmap>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace bramblet {

class Theme;

using ChromeDragRunner = std::function<Qt::DropAction(QWidget *source, QMimeData *payload, const QPixmap &preview)>;

// The runner in use; the runner takes ownership of the payload.
ChromeDragRunner &chromeDragRunner();
Qt::DropAction runPlatformDrag(QWidget *source, QMimeData *payload, const QPixmap &preview);

namespace chromedrag {

QMimeData *layoutPayload(const Layout &layout);
QMimeData *workspacePayload(const Workspace &workspace);
// The view or workspace a drop carries; none for another payload or one that does not decode.
std::optional<Layout> layoutIn(const QMimeData *mime);
std::optional<Workspace> workspaceIn(const QMimeData *mime);
bool carriesPanel(const QMimeData *mime);

// The preview under the pointer: a symbol or a dot, then the name, on the popover colour.
QPixmap preview(const Theme &theme, const QString &icon, const QColor &iconColor, const QString &name,
                bool dotInsteadOfIcon, qreal devicePixelRatio);

} // namespace chromedrag

} // namespace bramblet
