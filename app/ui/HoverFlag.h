#pragma once

// Whether the pointer is over a widget, kept from the widget's own enter and leave events, for the
// rows and tabs that paint a hover look: the widget repaints on each change and an optional hook
// hears it (to restyle children). It watches the widget, so the widget keeps its own event handlers.

#include <QObject>

#include <functional>

class QWidget;

namespace bramblet {

class HoverFlag : public QObject {
public:
    explicit HoverFlag(QWidget *widget, std::function<void(bool hovered)> changed = {});

    bool isHovered() const { return m_hovered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    std::function<void(bool)> m_changed;
    bool m_hovered = false;
};

} // namespace bramblet
