/*
 * Shows detached panes in their own top-level windows and ties the life of those windows to
 * FloatingPaneManager. Its panelDetached signal leads to open(), which asks the provider for a
 * view and builds a window around it; panelClosed leads to close(), which takes the window down.
 * In the other direction go resize reports, and a request to reattach the pane when the user
 * closes its window. The m_quiet flag tells the two kinds of close apart, so a close started by
 * the manager does not ask it to reattach the same pane again.
 */
#include "layout/FloatingPaneWindow.h"

#include "layout/PaneContext.h"
#include "state/FloatingPaneManager.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Until the live view joins: a line saying what the window holds.
QWidget *standIn(Theme &theme, const PanelContent &content)
{
    const QString text = content.asAgent() != nullptr ? QStringLiteral("The agent's terminal shows here.")
                                                      : QStringLiteral("The page shows here.");
    auto *label = new ThemedLabel(theme, text, systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The end of a live resize has no event of its own here: the size resting this long ends it.
constexpr int kResizeSettle = 250;

} // namespace

FloatingPaneWindow::FloatingPaneWindow(PaneContext &context, const FloatingPaneManager::FloatingPanelInfo &info,
                                       FloatingPaneHeader::Actions actions, QWidget *content)
    : ThemeFill(context.theme, [](const Theme &t) { return t.pane(); })
    , m_context(context)
    , m_info(info)
    , m_container(new QWidget)
    , m_resizeLabel(new ThemedLabel(
          context.theme, QString(), systemFont(11, QFont::Medium, true), [](const Theme &t) { return t.text(); },
          m_container))
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setObjectName(QStringLiteral("floatingPanelWindow"));
    // The window has to survive being closed, because the reattachment that follows comes back
    // through FloatingPanelWindows::close(), which deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(info.title);
    setMinimumSize(int(FloatingPaneManager::kMinimumWidth), int(FloatingPaneManager::kMinimumHeight));
    // The callbacks below capture the id and the manager pointer by value, since info is a
    // reference that may not outlast this constructor.
    const QUuid panelId = info.panelId;
    FloatingPaneManager *manager = &context.floatingPanels;
    if (!actions.openInBrowser) {
        // A tab's address may have been set by an agent: only http and https open without asking.
        actions.openInBrowser = [this](const QUrl &url) { m_context.links.open(url, this); };
    }
    m_header = new FloatingPaneHeader(
        context, info.content, info.layoutId, info.panelId, [manager, panelId] { manager->reattachPanel(panelId); },
        std::move(actions));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_container, 1);
    auto *inside = new QVBoxLayout(m_container);
    inside->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the view into m_container, so the view is deleted with the window
    // unless it is taken out first.
    inside->addWidget(content != nullptr ? content : standIn(context.theme, info.content));

    m_resizeLabel->setObjectName(QStringLiteral("resizeLabel"));
    m_resizeLabel->setBackground([](const Theme &t) { return t.popover(); }, 6,
                                 [](const Theme &t) { return t.hairline(); });
    m_resizeLabel->setContentsMargins(10, 4, 10, 4);
    m_resizeLabel->hide();
    // Each reported resize restarts this timer, so it fires once, 250 ms after the last of them.
    m_resizeEnd.setSingleShot(true);
    m_resizeEnd.setInterval(kResizeSettle);
    connect(&m_resizeEnd, &QTimer::timeout, this, [manager, panelId] { manager->panelDidEndResize(panelId); });
    connect(manager, &FloatingPaneManager::resizeLabelChanged, this, [this](const QUuid &id) {
        if (id == m_info.panelId) {
            updateResizeLabel();
        }
    });
    connect(&context.theme, &Theme::changed, this, &FloatingPaneWindow::applyTheme);
    applyTheme();

    // Sizing happens while m_placed is still false, so resizeEvent does not report the opening
    // size to the manager as a resize by the user.
    resize(int(info.width), int(info.windowHeight()));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    m_placed = true;
}

FloatingPaneWindow::~FloatingPaneWindow() = default;

void FloatingPaneWindow::applyTheme()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, m_context.theme.pane());
    setPalette(p);
    update();
}

void FloatingPaneWindow::updateResizeLabel()
{
    const FloatingPaneManager::ResizeLabel label = m_context.floatingPanels.resizeLabel(m_info.panelId);
    m_resizeLabel->setText(label.text);
    // The label is in no layout, so it is fitted to its new text first and then placed by hand: in
    // a 400 by 300 container, an 80 by 24 label lands at x 160, y 264.
    m_resizeLabel->adjustSize();
    m_resizeLabel->move((m_container->width() - m_resizeLabel->width()) / 2,
                        m_container->height() - m_resizeLabel->height() - 12);
    m_resizeLabel->setVisible(label.isShown);
    // The content joined the container after the label and would otherwise be stacked over it.
    m_resizeLabel->raise();
}

void FloatingPaneWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_placed || !isVisible()) {
        return;
    }
    // Reported as the container's size; the manager shows and later hides the label.
    const QSize inner(width(), height() - m_header->height());
    m_context.floatingPanels.panelDidResize(m_info.panelId, inner.width(), inner.height());
    m_resizeEnd.start();
}

void FloatingPaneWindow::closeQuietly()
{
    // close() delivers closeEvent before it returns, so the flag has to be set first.
    m_quiet = true;
    close();
}

void FloatingPaneWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (m_quiet) {
        return;
    }
    // Closing the window by any means puts the pane back, one turn later.
    QPointer<FloatingPaneManager> manager(&m_context.floatingPanels);
    // The queued call may run after this window is gone, so it holds the id and a guarded manager
    // pointer but nothing of the window. Waiting a turn also lets this close finish before the
    // manager's answer starts taking the window down.
    const QUuid panelId = m_info.panelId;
    QMetaObject::invokeMethod(
        manager,
        [manager, panelId] {
            if (manager) {
                manager->reattachPanel(panelId);
            }
        },
        Qt::QueuedConnection);
}

FloatingPanelWindows::FloatingPanelWindows(PaneContext &context, LayoutEnvironment *, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    FloatingPaneManager &manager = context.floatingPanels;
    connect(&manager, &FloatingPaneManager::panelDetached, this, &FloatingPanelWindows::open);
    connect(&manager, &FloatingPaneManager::panelClosed, this, &FloatingPanelWindows::close);
    // Panes detached before the windows were watched still get theirs.
    for (const QUuid &id : manager.detachedPanels().keys()) {
        open(id);
    }
}

// Closing quietly keeps teardown from queueing reattachments. The windows are created without a
// parent, so they are deleted here by hand.
FloatingPanelWindows::~FloatingPanelWindows()
{
    for (const QPointer<FloatingPaneWindow> &window : std::as_const(m_windows)) {
        if (window) {
            window->closeQuietly();
            delete window.data();
        }
    }
}

QList<FloatingPaneWindow *> FloatingPanelWindows::windows() const
{
    QList<FloatingPaneWindow *> list;
    for (const QPointer<FloatingPaneWindow> &window : m_windows) {
        if (window) {
            list.append(window);
        }
    }
    return list;
}

void FloatingPanelWindows::open(const QUuid &panelId)
{
    // A second signal for the same pane changes nothing, while an entry whose window has been
    // destroyed reads as null and is opened afresh.
    if (m_windows.value(panelId)) {
        return;
    }
    const auto &detached = m_context.floatingPanels.detachedPanels();
    const auto it = detached.constFind(panelId);
    if (it == detached.cend()) {
        return;
    }
    QWidget *content = m_provider ? m_provider(*it) : nullptr;
    auto *window = new FloatingPaneWindow(m_context, *it, m_actions, content);
    m_windows.insert(panelId, window);
    window->show();
    window->raise();
    window->activateWindow();
}

void FloatingPanelWindows::close(const QUuid &panelId)
{
    // Taking the entry out first makes window() answer null for this pane from here on.
    QPointer<FloatingPaneWindow> window = m_windows.take(panelId);
    if (window) {
        window->closeQuietly();
        // This can run inside a click on the window's own header button, so deletion waits for the
        // event loop instead of destroying the button in the middle of its signal.
        window->deleteLater();
    }
}

} // namespace bramblet
