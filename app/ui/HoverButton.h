#pragma once

#include <QAbstractButton>

namespace bramblet {

// A button with a hover look. While a split divider is dragged across it the hover state stays as
// it is, so buttons do not flicker under the moving pointer.
class HoverButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    bool isHovered() const { return m_hovered; }
    void setSplitDragging(bool dragging) { m_splitDragging = dragging; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
    bool m_splitDragging = false;
};

} // namespace bramblet
