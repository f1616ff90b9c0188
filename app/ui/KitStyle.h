#pragma once

#include <QProxyStyle>

namespace bramblet {

class Theme;

// The one style of stock Qt widgets, so that a scroll bar, check box, menu, tooltip or push button
// placed in any view matches the theme without colours of its own. It draws from the widget's
// palette, which the theme provides (Theme::palette(), set once for the application and per themed
// window), and leaves everything it does not name to Fusion:
//
//   - scroll bars: 10 pixels thick, no arrow buttons, a rounded thumb on a clear track;
//   - check boxes: a 14-pixel rounded box, filled with the accent and ticked when on;
//   - menus and tooltips: the popover colour with its border, hovered items in `hover`;
//   - push buttons: the settings button look (SettingsButtonStyle decides it for buttons that
//     carry one; other buttons get the plain kind);
//   - focus frames: an accent ring, drawn only for focus that came from the keyboard.
//
// The custom controls of the kit keep their own paint code.
class KitStyle : public QProxyStyle {
    Q_OBJECT

public:
    KitStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;

    static constexpr int scrollBarExtent = 10;
    static constexpr int checkBoxSide = 14;
    // Space kept round a check box or radio button for its focus ring.
    static constexpr int focusMargin = 4;
};

// Sets up the application once: the kit style for stock widgets, the UI font, and the theme's
// palette, kept current as the theme changes. The theme must outlive the application object.
void applyKitToApplication(Theme &theme);

} // namespace bramblet
