#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

class QVariantAnimation;

namespace bramblet {

class PressButtonStyle;

enum class ButtonSize { small, medium, large };

// The filled command button: white title (and optional symbol, or a spinner while loading) on a
// rounded body of `color` with a soft shadow of the same colour. Hover lightens it with 12% white;
// pressing shrinks it to 95%. Disabled buttons show the colour at 40% without shadow; loading ones
// keep the full colour but ignore clicks.
class GradientButton : public QAbstractButton {
    Q_OBJECT

public:
    GradientButton(const QString& title, std::optional<QString> icon, const QColor& color, ButtonSize size,
                   bool isLoading = false, bool isDisabled = false, QWidget* parent = nullptr);

    void setLoading(bool loading);
    void setDisabled(bool disabled);
    bool isLoading() const { return m_loading; }
    bool isDisabledState() const { return m_disabled; }
    bool isHovered() const { return m_hovered; }
    // Set while a split divider is dragged: hover changes are then ignored.
    void setSplitDragging(bool dragging) { m_splitDragging = dragging; }

    QColor fillColor() const;
    bool showsHoverOverlay() const;
    std::optional<QColor> shadowColor() const;

    struct Metrics {
        int labelPixelSize;
        QFont::Weight labelWeight;
        int verticalPadding;
        int horizontalPadding;
        int iconPixelSize;
    };
    static Metrics metrics(ButtonSize size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateEnabled();

    std::optional<QString> m_icon;
    QColor m_color;
    ButtonSize m_size;
    bool m_loading;
    bool m_disabled;
    bool m_hovered = false;
    bool m_splitDragging = false;
    PressButtonStyle* m_press;
    QVariantAnimation* m_spinner;
};

} // namespace bramblet
