#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace bramblet {

// A button with a hover look. The look eases in and out over the theme's ease-out (0.3 s), read as
// `hoverAmount()` from 0 to 1. While a split divider is dragged across it the hover state stays as
// it is, so buttons do not flicker under the moving pointer.
class HoverButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    bool isHovered() const { return m_hovered; }
    // How far the hover look has come in: 0 unhovered, 1 hovered, between while it eases.
    qreal hoverAmount() const { return m_hoverAmount; }
    bool isHoverEasing() const;
    void setSplitDragging(bool dragging) { m_splitDragging = dragging; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
    bool m_splitDragging = false;
    qreal m_hoverAmount = 0;
    QVariantAnimation *m_hoverEase = nullptr;
};

} // namespace bramblet
