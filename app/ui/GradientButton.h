#pragma once

#include "ui/HoverButton.h"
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
class GradientButton : public HoverButton {
    Q_OBJECT

public:
    GradientButton(const QString &title, std::optional<QString> icon, const QColor &color, ButtonSize size,
                   bool isLoading = false, bool isDisabled = false, QWidget *parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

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
    void paintEvent(QPaintEvent *event) override;

private:
    void updateEnabled();

    std::optional<QString> m_icon;
    QColor m_color;
    ButtonSize m_size;
    bool m_loading;
    bool m_disabled;
    PressButtonStyle *m_press;
    QVariantAnimation *m_spinner;
};

} // namespace bramblet
