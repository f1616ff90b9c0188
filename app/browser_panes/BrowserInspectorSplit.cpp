/*
 * Keeps a tab's inspector beside its page while the manager says it is open. refresh() makes the
 * panel and handle or takes them down, and place() then divides the area between page, handle and
 * panel, so refresh() has to run first. A drag on the handle only hands a new width to setWidth;
 * the widgets move when the owner calls place() again, which `changed` prompts it to do.
 */
#include "browser_panes/BrowserInspectorSplit.h"

#include "browser/BrowserManager.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <optional>
#include <utility>

namespace bramblet {

namespace {

// The one-pixel divider left of the inspector: dragging it right narrows the inspector.
class InspectorHandle : public QWidget {
public:
    InspectorHandle(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("browserInspectorHandle"));
        setCursor(Qt::SplitHCursor);
    }
    std::function<void(int)> moved;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_theme.hairline());
    }
    // Global coordinates, because the handle itself moves as the width changes and a local x would
    // shift with it.
    void mousePressEvent(QMouseEvent *event) override { m_last = event->globalPosition().toPoint().x(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int x = event->globalPosition().toPoint().x();
        // Reports the step since the last event, not since the press; purely vertical movement
        // reports nothing.
        if (m_last && moved && x != *m_last) {
            moved(x - *m_last);
        }
        m_last = x;
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_last.reset(); }

private:
    Theme &m_theme;
    std::optional<int> m_last;
};

} // namespace

BrowserInspectorSplit::BrowserInspectorSplit(Theme &theme, BrowserManager *manager, const QUuid &sessionId,
                                             BrowserInspectorServices services, QWidget *area)
    : QObject(area)
    , m_theme(theme)
    , m_manager(manager)
    , m_sessionId(sessionId)
    , m_services(std::move(services))
    , m_area(area)
{
    if (m_services.onChanged) {
        // `changed` is looked up when the call comes, so the owner may set it after construction.
        m_services.onChanged(this, [this] {
            if (changed) {
                changed();
            }
        });
    }
    // Every open inspector takes the theme's look, and so do later ones.
    theme.follow(this, [this] {
        if (m_manager && isOffered()) {
            m_manager->applyThemeToInspectors(BrowserDevToolsPanel::look(m_theme));
        }
    });
}

BrowserInspectorSplit::~BrowserInspectorSplit()
{
    // The area owns both widgets too; a pointer is already null if the area deleted its widget
    // first.
    delete m_panel.data();
    delete m_handle.data();
}

bool BrowserInspectorSplit::isOffered() const
{
    return m_manager && m_services.state;
}

bool BrowserInspectorSplit::isOpen() const
{
    return isOffered() && m_manager->isInspectorOpen(m_sessionId);
}

void BrowserInspectorSplit::refresh(bool allowed)
{
    BrowserDevToolsSession *tools = allowed && isOpen() ? m_manager->devToolsSession(m_sessionId) : nullptr;
    if (tools == nullptr) {
        // Later: the panel's own close button may be what brought us here.
        if (BrowserDevToolsPanel *panel = std::exchange(m_panel, nullptr)) {
            // Deletion waits for the event loop, so the panel is hidden now and its view lets go
            // of the tools, which belong to the tab.
            panel->hide();
            panel->view()->bind(nullptr);
            panel->deleteLater();
        }
        if (QWidget *handle = std::exchange(m_handle, nullptr)) {
            handle->hide();
            handle->deleteLater();
        }
        return;
    }
    if (!m_panel) {
        m_panel = new BrowserDevToolsPanel(m_theme, *m_manager, m_sessionId, m_services, m_area);
        auto *handle = new InspectorHandle(m_theme, m_area);
        handle->moved = [this](int dx) {
            if (m_services.setWidth && m_services.state) {
                // Starts from the width shown, not the stored one: with 900 stored in a row of
                // 1000 the panel shows 739, and dragging 10 to the right stores 729, so the drag
                // takes effect at once.
                m_services.setWidth(shownWidth(m_services.state().width, m_area->width()) - dx);
            }
        };
        m_handle = handle;
    }
    m_panel->show();
    m_handle->show();
    // After it is shown: the shown panel takes the tab's tools from wherever they were.
    m_panel->bind(tools);
}

QRect BrowserInspectorSplit::place(const QRect &area)
{
    if (!m_panel || !isOpen()) {
        return area;
    }
    const int width = shownWidth(m_services.state().width, area.width());
    // QRect::right() is the last pixel inside, hence the + 1. In an area 1000 wide from x 0, a
    // panel of 300 starts at 700, the handle is at 699 and the page keeps 699.
    m_panel->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
    m_handle->setGeometry(area.right() - width, area.top(), 1, area.height());
    m_handle->raise();
    QRect page = area;
    page.setWidth(std::max(0, area.width() - width - 1));
    return page;
}

int BrowserInspectorSplit::shownWidth(double stored, int rowWidth)
{
    // Only an upper limit. A row of 500 allows 210 (42 %), one of 400 the floor of 200; from 560
    // on, 260 stays for the page and 1 for the handle, so 800 allows 539, but never less than 320
    // is allowed.
    const double most = rowWidth < 560 ? std::max(rowWidth * 0.42, 200.0) : std::max(rowWidth - 260.0 - 1.0, 320.0);
    return int(std::min(stored, most));
}

} // namespace bramblet
