#include "shell/AuxiliaryWindows.h"

#include "ui/Theme.h"

#include <QPainter>

namespace bramblet {

ThemedFrameWindow::ThemedFrameWindow(Theme &theme, const QString &id, const QString &title, QSize size, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_theme(theme)
{
    setObjectName(id);
    setWindowTitle(title);
    resize(size);
    // Closing hides: the window is kept for the next request.
    setAttribute(Qt::WA_QuitOnClose, false);
    theme.follow(this, [this] {
        setPalette(m_theme.palette());
        update();
    });
}

void ThemedFrameWindow::present()
{
    show();
    raise();
    activateWindow();
}

void ThemedFrameWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.window());
}

ProcessManagerWindow::ProcessManagerWindow(Theme &theme, QWidget *parent)
    : ThemedFrameWindow(theme, id(), title(), QSize(1320, 760), parent)
{}

SettingsWindow::SettingsWindow(Theme &theme, QWidget *parent)
    : ThemedFrameWindow(theme, id(), title(), QSize(720, 560), parent)
{}

} // namespace bramblet
