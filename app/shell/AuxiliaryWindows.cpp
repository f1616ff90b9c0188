/*
 * Gives the two secondary windows their frame, their first place and the lifetime of what they
 * hold. ThemedFrameWindow sets title, size and palette, and its present() shows or raises the same
 * window on each request, since closing only hides it. ProcessManagerWindow takes its view from
 * outside and emits closed when hidden, while SettingsWindow builds its view over its own model
 * and ports and tells the model about each opening.
 */
#include "shell/AuxiliaryWindows.h"

#include "settings/SettingsModel.h"
#include "settings/SettingsPorts.h"
#include "settings/SettingsView.h"
#include "ui/PopoverPlacement.h"
#include "ui/Theme.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace bramblet {

ThemedFrameWindow::ThemedFrameWindow(Theme &theme, const QString &id, const QString &title, QSize size, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.window(); }, false, parent)
    , m_theme(theme)
{
    // The flag makes this a separate top-level window even when a parent is given.
    setWindowFlags(Qt::Window);
    setObjectName(id);
    setWindowTitle(title);
    resize(size);
    // Closing hides: the window is kept for the next request.
    setAttribute(Qt::WA_QuitOnClose, false);
    theme.follow(this, [this] { setPalette(m_theme.palette()); });
}

void ThemedFrameWindow::present(const QWidget *over)
{
    // Centred at most once, so a place the person gave the window later is kept. When `over` is
    // missing or hidden the flag stays false and the next call tries again.
    if (!m_placed && over != nullptr && over->isVisible()) {
        m_placed = true;
        centreWindowOn(this, over);
    }
    show();
    raise();
    activateWindow();
}

ProcessManagerWindow::ProcessManagerWindow(Theme &theme, QWidget *parent)
    : ThemedFrameWindow(theme, id(), title(), QSize(1320, 760), parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ProcessManagerWindow::setContent(QWidget *content)
{
    // The old view is deleted at once, so this must not be called from inside one of that view's
    // own signals or events. A null argument leaves the window empty.
    delete m_content;
    m_content = content;
    if (content != nullptr)
        layout()->addWidget(content);
}

void ProcessManagerWindow::hideEvent(QHideEvent *event)
{
    // A hide event also comes from the window system, as when the window is minimised, so a
    // receiver of closed has to check isVisible() before it takes the window for closed.
    ThemedFrameWindow::hideEvent(event);
    emit closed();
}

SettingsWindow::SettingsWindow(Theme &theme, AppState &state, std::unique_ptr<SettingsPorts> ports, QWidget *parent)
    : ThemedFrameWindow(theme, id(), title(), QSize(SettingsView::contentWidth, SettingsView::minimumContentHeight),
                        parent)
    , m_ports(std::move(ports))
    , m_model(std::make_unique<SettingsModel>(state))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(*m_model, theme, *m_ports, this);
    layout->addWidget(m_view);
}

SettingsWindow::~SettingsWindow()
{
    // The view's pages bind to the model; they go first.
    delete m_view;
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    ThemedFrameWindow::showEvent(event);
    // A spontaneous show comes from the window system, as on restoring a minimised window; only a
    // show the program asked for counts as an opening.
    if (!event->spontaneous()) {
        m_model->windowShown();
    }
}

} // namespace bramblet
