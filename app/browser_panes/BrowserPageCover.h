#pragma once

// The placeholder that covers a browser pane's page area when there is no page to show: a centred
// stack of a symbol (or a spinner), a line, an optional detail and an optional text button in the
// pane's accent colour. It hides the page beneath it entirely.

#include "browser_panes/BrowserPageArea.h"

#include <QWidget>

#include <functional>

class QTimer;

namespace bramblet {

class Theme;

class BrowserPageCover : public QWidget {
    Q_OBJECT
public:
    explicit BrowserPageCover(Theme &theme, QWidget *parent = nullptr);

    void setCover(const PageAreaCover &cover);
    const PageAreaCover &cover() const { return m_cover; }
    void setAction(std::function<void(PageAreaCover::Action)> action) { m_action = std::move(action); }
    // Where the button is drawn; empty without one.
    QRect buttonRect() const { return m_buttonRect; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Theme &m_theme;
    PageAreaCover m_cover;
    std::function<void(PageAreaCover::Action)> m_action;
    QRect m_buttonRect;
    QTimer *m_spin = nullptr;
    int m_angle = 0;
};

} // namespace bramblet
