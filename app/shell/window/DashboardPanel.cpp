/*
 * Works out the dashboard drawer's height, lets a handle on its top edge change it, and hosts the
 * drawer's content. The handle doesn't own the height: during a drag it asks the currentHeight and
 * range callbacks, reports new heights through onChange and the finish through onEnd. It lies over
 * the content, so the panel raises it again whenever the content changes.
 */
#include "shell/window/DashboardPanel.h"

#include "shell/chrome/ClickAboveMonitor.h"
#include "state/PanelUIStore.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace dashboard {

double lowerBound(double contentHeight)
{
    return std::min(240.0, contentHeight);
}

// A dragged height wins and is returned unclamped, then the expanded state, then the share. With a
// share of 0.4, 800 gives 320, 500 gives 240 rather than 200, and 200 gives 200.
double height(double contentHeight, std::optional<double> dragged, bool expanded, double share)
{
    if (dragged) {
        return *dragged;
    }
    if (expanded) {
        return contentHeight;
    }
    return std::clamp(contentHeight * share, lowerBound(contentHeight), std::max(contentHeight, 0.0));
}

} // namespace dashboard

DashboardResizeHandle::DashboardResizeHandle(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardResizeHandle"));
    setCursor(Qt::SizeVerCursor);
    setFixedHeight(handleHeight);
}

void DashboardResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Global coordinates, because the handle can move while the drawer resizes.
        m_pressY = event->globalPosition().y();
        event->accept();
    }
}

void DashboardResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressY || !currentHeight || !range) {
        return;
    }
    const double moved = event->globalPosition().y() - *m_pressY; // positive downward
    if (!m_startHeight) {
        m_startHeight = currentHeight();
    }
    const auto [lower, upper] = range();
    // Measured from the start height, so moves don't add up: from 300, 50 pixels upward gives 350.
    // The inner max keeps the bounds in order, as std::clamp requires.
    const double next = std::clamp(*m_startHeight - moved, lower, std::max(lower, upper));
    if (onChange) {
        onChange(next);
    }
}

void DashboardResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressY) {
        return;
    }
    m_pressY.reset();
    m_startHeight.reset();
    if (onEnd) {
        onEnd();
    }
}

DashboardPanel::DashboardPanel(PanelUIStore &ui, Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_ui(ui)
    , m_theme(theme)
    , m_handle(new DashboardResizeHandle(this))
{
    setObjectName(QStringLiteral("dashboardPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0);
    setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    auto *note = new ThemedLabel(theme, QStringLiteral("Dashboard"), systemFont(13, QFont::DemiBold),
                                 [](const Theme &t) { return t.textSecondary(); });
    note->setAlignment(Qt::AlignCenter);
    m_content = note;
    column->addWidget(note);
    // A press above the drawer in this window closes it unless pinned; the press goes on.
    new ClickAboveMonitor(this, [this] { m_ui.dismissUnpinnedDashboard(); });
}

DashboardPanel::~DashboardPanel() = default;

// The previous content is deleted on a later event loop turn, so the same widget must not be
// passed again. Null leaves the drawer empty.
void DashboardPanel::setContent(QWidget *content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content != nullptr) {
        layout()->addWidget(content);
    }
    m_handle->raise();
}

void DashboardPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_handle->setGeometry(0, 0, width(), DashboardResizeHandle::handleHeight);
    m_handle->raise();
}

} // namespace bramblet
