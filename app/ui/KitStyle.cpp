/*
 * Sizes and paints stock Qt widgets over a Fusion base: each override answers the cases it knows
 * and passes the rest to QProxyStyle. The geometry methods and the paint methods must agree, so
 * drawComplexControl() and drawControl() ask subControlRect() and subElementRect() where the parts
 * lie instead of working it out again. The focus margin ties three methods together:
 * sizeFromContents() makes the room, subElementRect() moves box and label into it, and
 * drawControl() has drawPrimitive() put the ring there. Colours come from the option's palette, so
 * a change of palette needs no change here.
 */
#include "ui/KitStyle.h"

#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace bramblet {

namespace {

// Both flags are needed: Qt sets the keyboard flag for a whole window after a Tab or shortcut, so
// it also appears on widgets without focus, while a clicked button has focus without the flag.
bool keyboardFocus(const QStyleOption *option)
{
    return option->state.testFlag(QStyle::State_HasFocus) && option->state.testFlag(QStyle::State_KeyboardFocusChange);
}

// Menus and tooltips: the popover fill is the palette's tooltip base, its border the shadow role.
QPalette popoverPalette(QPalette p)
{
    // Read once, before the loop, from the palette's current group, so the three groups share one
    // fill and a disabled item stands on the same ground as its neighbours.
    const QColor popover = p.color(QPalette::ToolTipBase);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, popover);
        p.setColor(g, QPalette::Base, popover);
        p.setColor(g, QPalette::Button, popover);
        // Highlight and its text are taken group by group from Light and BrightText. drawControl()
        // later reads them back as the fill and text colour of a hovered menu item.
        p.setColor(g, QPalette::Highlight, p.color(g, QPalette::Light));
        p.setColor(g, QPalette::HighlightedText, p.color(g, QPalette::BrightText));
    }
    return p;
}

} // namespace

// QProxyStyle takes ownership of the Fusion style, so nothing here has to delete it.
KitStyle::KitStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

// Painting depends on State_MouseOver, and WA_Hover makes Qt repaint a widget when the pointer
// enters or leaves it. Without it a button or thumb could keep its old look until something else
// caused a repaint.
void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QScrollBar *>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    // The shortest thumb, in pixels along the bar. subControlRect() reads it through this method,
    // so a change here moves both the painted thumb and the area that can be grabbed.
    case PM_ScrollBarSliderMin:
        return 24;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return checkBoxSide;
    case PM_CheckBoxLabelSpacing:
        return 6;
    // No overlap: a scroll area gives its bar a strip of its own instead of laying it over the
    // contents.
    case PM_ScrollView_ScrollBarOverlap:
        return 0;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 4;
    // A pressed button keeps its contents in place; drawControl() shows the press by lower opacity
    // instead.
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ScrollBar_ContextMenu:
        return false;
    // A click on the track takes the thumb to that point instead of moving by one page.
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_ScrollBar_LeftClickAbsolutePosition:
        return true;
    case SH_Menu_FlashTriggeredItem:
        return false;
    case SH_ToolTip_WakeUpDelay:
        // Tooltips name the many icon-only controls; they come sooner than the toolkit's 700 ms.
        return 250;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const
{
    // The size passed in is ignored and the width is built from text, icon and padding. With 40
    // pixels of text, a 16-pixel icon and the padding of 10 used for a stock button, it is 40 +
    // (16 + 6) + 20 = 82; without the icon it is 60. The height is the same for each push button.
    if (type == CT_PushButton) {
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        const SettingsButtonStyle *kit = SettingsButtonStyle::of(button);
        const int padding = kit ? kit->horizontalPadding() : 10;
        const int text = option->fontMetrics.horizontalAdvance(button ? button->text() : QString());
        const auto *opt = qstyleoption_cast<const QStyleOptionButton *>(option);
        // The 6 is the gap between icon and text. drawControl() adds the same 6 when it places
        // them, so the two must change together.
        const int icon = opt && !opt->icon.isNull() ? opt->iconSize.width() + 6 : 0;
        return {text + icon + 2 * padding, SettingsButtonStyle::height};
    }
    if (type == CT_CheckBox || type == CT_RadioButton) {
        // Room round the box and label for the focus ring, which a widget cannot draw outside itself.
        return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(2 * focusMargin, 2 * focusMargin);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                               const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the groove is the whole bar and the thumb moves along all of it.
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    // Widened to 64 bits before subtracting, because the distance between two extreme int values
    // does not fit an int; the product below needs the room as well.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // With nothing to scroll the thumb keeps the full length, which leaves no travel and puts its
    // start at 0.
    int thumb = length;
    if (range > 0) {
        // The thumb takes the share of the track that one page has of the whole content. On a
        // 200-pixel track with range 300 and page 100 it is 200 * 100 / 400 = 50. With range 9900
        // the result would be 2, which the next line raises to 24.
        thumb = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
        // The lower bound is cut to the track length because std::clamp needs its lower bound not
        // to exceed the upper one. A bar shorter than 24 pixels gets a thumb as long as itself.
        thumb = std::clamp(thumb, std::min(length, pixelMetric(PM_ScrollBarSliderMin, option, widget)), length);
    }
    // The thumb's start can travel only over what the thumb leaves free. In the example of 200 and
    // 50, a slider position of 150 out of 300 gives 75, so the page areas cover 0 to 75 and 125 to
    // 200 and the three parts meet without gaps.
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
    // Turns an offset and length along the bar into a rectangle of full thickness, so the cases
    // below need not care about the orientation.
    auto along = [&](int from, int len) {
        return horizontal ? QRect(r.x() + from, r.y(), len, r.height()) : QRect(r.x(), r.y() + from, r.width(), len);
    };
    switch (sub) {
    case SC_ScrollBarGroove:
        return r;
    case SC_ScrollBarSlider:
        return along(start, thumb);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + thumb, length - start - thumb);
    // Empty rectangles contain no point, so no click can land on a line or end button.
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (bar->maximum <= bar->minimum)
        return; // nothing to scroll: a clear track
    // Asked of our own geometry, so the painted thumb is the one the mouse can grab.
    const QRect thumb = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    // Hover counts only over the thumb itself, not over the rest of the track. A pressed bar
    // counts whichever part is active, so the thumb stays emphasised while it is dragged and the
    // pointer strays off it.
    const bool active = (bar->state.testFlag(State_MouseOver) && bar->activeSubControls.testFlag(SC_ScrollBarSlider)) ||
        bar->state.testFlag(State_Sunken);
    QColor color = bar->palette.color(QPalette::PlaceholderText);
    if (active)
        color = withOpacity(bar->palette.color(QPalette::WindowText), 0.55);
    // Inset by 2 on each side, so the visible thumb is thinner than the area that takes the mouse.
    // A vertical thumb of 10 by 50 becomes 6 by 46, and half the shorter side, 3, rounds its ends
    // fully.
    const QRectF shape = QRectF(thumb).adjusted(2, 2, -2, -2);
    const qreal radius = std::min(shape.width(), shape.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter->fillPath(path, color);
    painter->restore();
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    // Check boxes and radio buttons keep a margin for the focus ring; the label follows the box.
    const int shift = option->direction == Qt::RightToLeft ? -focusMargin : focusMargin;
    switch (element) {
    case SE_CheckBoxIndicator:
    case SE_RadioButtonIndicator:
    case SE_CheckBoxContents:
    case SE_RadioButtonContents:
    case SE_CheckBoxFocusRect:
    case SE_RadioButtonFocusRect:
        return QProxyStyle::subElementRect(element, option, widget).translated(shift, 0);
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}

void KitStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    switch (element) {
    case CE_CheckBox:
    case CE_RadioButton:
        // Drawn here rather than by the base style, which measures its parts without asking us: the
        // box and label sit inside the focus margin, and the ring goes round both, not the text alone.
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const bool check = element == CE_CheckBox;
            // A copy, because the rect is replaced for each part while the caller's option still
            // holds the whole widget. The calls below go through this class's own virtual methods:
            // the check box indicator is painted by drawPrimitive() here, while the radio
            // indicator and both labels end up in Fusion.
            QStyleOptionButton part = *button;
            part.rect = subElementRect(check ? SE_CheckBoxIndicator : SE_RadioButtonIndicator, button, widget);
            drawPrimitive(check ? PE_IndicatorCheckBox : PE_IndicatorRadioButton, &part, painter, widget);
            const QRect box = part.rect;
            part.rect = subElementRect(check ? SE_CheckBoxContents : SE_RadioButtonContents, button, widget);
            drawControl(check ? CE_CheckBoxLabel : CE_RadioButtonLabel, &part, painter, widget);
            // Only focus is tested here. The state copied into the focus option carries the
            // keyboard flag, and drawPrimitive() draws nothing when that flag is missing.
            if (button->state.testFlag(State_HasFocus)) {
                QStyleOptionFocusRect focus;
                focus.QStyleOption::operator=(*button);
                const QRect text =
                    subElementRect(check ? SE_CheckBoxFocusRect : SE_RadioButtonFocusRect, button, widget);
                // drawPrimitive() grows this rect by 2 sideways and 1 up and down, so the clip is
                // inset by the same amounts to keep the ring inside the widget. A box starting at
                // x = 4 gives a left edge of 4 - 2 = 2, and the ring then reaches 0, the start of
                // the margin.
                focus.rect = (box | text).adjusted(-(focusMargin - 2), 0, focusMargin - 2, 0) &
                    button->rect.adjusted(2, 1, -2, -1);
                drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
            return;
        }
        break;
    case CE_PushButton: {
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        // A button that carries its own settings style is painted by that style, and the option is
        // not used for it.
        if (const SettingsButtonStyle *kit = SettingsButtonStyle::of(button)) {
            kit->paint(*painter);
            return;
        }
        // A stock button: the plain settings look, from the palette.
        const auto *opt = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!opt)
            break;
        // Colours are read from the Active group even for a disabled or inactive button. The
        // disabled look comes from opacity alone, so taking Disabled colours as well would fade it
        // twice.
        const QPalette &pal = opt->palette;
        const bool enabled = opt->state.testFlag(State_Enabled);
        const bool hovered = enabled && opt->state.testFlag(State_MouseOver);
        painter->save();
        // Set before the frame, so it applies to frame, icon, text and ring together; restore()
        // ends it. Disabled is tested first and wins over pressed.
        painter->setOpacity(!enabled ? (widget ? contentOpacity(widget) : disabledOpacity)
                                : opt->state.testFlag(State_Sunken) ? 0.8
                                                                    : 1.0);
        paintRoundedFrame(*painter, QRectF(opt->rect), SettingsButtonStyle::cornerRadius,
                          pal.color(QPalette::Active, hovered ? QPalette::Light : QPalette::Button),
                          pal.color(QPalette::Active, QPalette::Mid));
        QRect content = opt->rect;
        if (!opt->icon.isNull()) {
            const int iconWidth = opt->iconSize.width() + 6;
            const int textWidth = opt->fontMetrics.horizontalAdvance(opt->text);
            // Icon, gap and text are centred as one unit. In a 100-pixel button from x = 0, with a
            // 16-pixel icon and 40 pixels of text, the centre is 49 and left is 49 - 31 = 18, so
            // the text starts at 40.
            const int left = opt->rect.center().x() - (iconWidth + textWidth) / 2;
            const QRect iconRect(left, opt->rect.center().y() - opt->iconSize.height() / 2, opt->iconSize.width(),
                                 opt->iconSize.height());
            opt->icon.paint(painter, iconRect);
            // setLeft() keeps the right edge and so changes the width; the width must therefore be
            // set after it.
            content.setLeft(left + iconWidth);
            content.setWidth(textWidth);
        }
        painter->setPen(pal.color(QPalette::Active, QPalette::ButtonText));
        painter->drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, opt->text);
        if (keyboardFocus(opt))
            paintFocusRing(*painter, QRectF(opt->rect), SettingsButtonStyle::cornerRadius,
                           pal.color(QPalette::Active, QPalette::Highlight));
        painter->restore();
        return;
    }
    case CE_MenuItem:
    case CE_MenuEmptyArea:
    case CE_MenuTearoff:
    case CE_MenuScroller: {
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            // Changes go to a copy: the option belongs to the caller and is const. The popover
            // palette makes whatever Fusion fills behind an item match the menu panel.
            QStyleOptionMenuItem copy(*item);
            copy.palette = popoverPalette(item->palette);
            // Painted here in full, as a line inset by 8 at both ends. Fusion is not called, so a
            // separator's text, if it has one, is not drawn.
            if (element == CE_MenuItem && copy.menuItemType == QStyleOptionMenuItem::Separator) {
                const int y = copy.rect.center().y();
                paintHairline(*painter, QRectF(copy.rect.left() + 8, y, copy.rect.width() - 16, 1),
                              copy.palette.color(QPalette::Mid));
                return;
            }
            if (element == CE_MenuItem && copy.state.testFlag(State_Selected) && copy.state.testFlag(State_Enabled)) {
                // The hovered item: a rounded `hover` fill instead of Fusion's flat highlight.
                paintRoundedFrame(*painter, QRectF(copy.rect).adjusted(0, 0, 0, 0), 4,
                                  copy.palette.color(QPalette::Highlight));
                // Fusion would paint its own highlight over the rounded fill if the flag stayed.
                // Clearing it also loses Fusion's highlighted text colour, so the three text roles
                // are set to that colour by hand.
                copy.state.setFlag(State_Selected, false);
                copy.palette.setColor(QPalette::Text, copy.palette.color(QPalette::HighlightedText));
                copy.palette.setColor(QPalette::WindowText, copy.palette.color(QPalette::HighlightedText));
                copy.palette.setColor(QPalette::ButtonText, copy.palette.color(QPalette::HighlightedText));
            }
            // A chosen item shows a check mark alone, as a menu's choice does; the others show
            // nothing where the check goes, not an empty box.
            const bool checkable = element == CE_MenuItem && copy.checkType != QStyleOptionMenuItem::NotCheckable;
            const bool checked = checkable && copy.checked;
            // The checked state is remembered above before it is cleared here, since the tick is
            // painted after Fusion has drawn an item it takes for a plain one.
            if (checkable) {
                copy.checkType = QStyleOptionMenuItem::NotCheckable;
                copy.checked = false;
            }
            QProxyStyle::drawControl(element, &copy, painter, widget);
            if (checked && copy.icon.isNull()) {
                // Sized by the row but capped at a height of 21: a row of 18 gives 9.9 and a row
                // of 30 gives 11.55, so tall rows do not get huge ticks. The points below are
                // fractions of this side and scale with it.
                const qreal side = std::min<qreal>(copy.rect.height(), 21) * 0.55;
                const QRectF mark(copy.rect.left() + 7, copy.rect.center().y() - side / 2 + 0.5, side, side);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                const bool enabled = copy.state.testFlag(State_Enabled);
                // The Text role was set to the highlighted colour for a hovered item, so the tick
                // follows the item's text.
                QPen pen(copy.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text), 1.6);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                painter->setPen(pen);
                QPainterPath tick;
                tick.moveTo(mark.topLeft() + QPointF(side * 0.12, side * 0.52));
                tick.lineTo(mark.topLeft() + QPointF(side * 0.38, side * 0.78));
                tick.lineTo(mark.topLeft() + QPointF(side * 0.88, side * 0.22));
                painter->drawPath(tick);
                painter->restore();
            }
            return;
        }
        break;
    }
    default:
        break;
    }
    // Reached for elements not handled above, and for handled ones whose option is not of the
    // expected type.
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const QPalette &pal = option->palette;
    switch (element) {
    case PE_PanelMenu:
    case PE_FrameMenu:
    case PE_PanelTipLabel:
    case PE_FrameTabBarBase: {
        if (element == PE_FrameTabBarBase)
            break;
        painter->save();
        // The same role popoverPalette() gives the items, so item backgrounds do not stand out
        // from the panel.
        painter->fillRect(option->rect, pal.color(QPalette::ToolTipBase));
        const QRectF r(option->rect);
        const QColor border = pal.color(QPalette::Shadow);
        paintHairline(*painter, QRectF(r.left(), r.top(), r.width(), 1), border);
        paintHairline(*painter, QRectF(r.left(), r.bottom(), r.width(), 1), border);
        paintHairline(*painter, QRectF(r.left(), r.top(), 1, r.height()), border);
        paintHairline(*painter, QRectF(r.right(), r.top(), 1, r.height()), border);
        painter->restore();
        return;
    }
    case PE_IndicatorCheckBox: {
        const bool on = option->state.testFlag(State_On);
        const bool partial = option->state.testFlag(State_NoChange);
        const bool hovered = option->state.testFlag(State_MouseOver) && option->state.testFlag(State_Enabled);
        // Half a pixel in on each side: the 14-pixel indicator becomes a 13-pixel box from 0.5 to
        // 13.5, so a one-pixel outline along its edge falls on whole pixels.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!option->state.testFlag(State_Enabled))
            painter->setOpacity(widget ? contentOpacity(widget) : disabledOpacity);
        // On and partly checked share the filled box. Partly checked is tested first inside, so it
        // shows the dash even if both flags are set.
        if (on || partial) {
            paintRoundedFrame(*painter, box, 4, pal.color(QPalette::Active, QPalette::Highlight));
            QPen pen(pal.color(QPalette::Active, QPalette::HighlightedText), 1.6);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter->setPen(pen);
            // The width scales both axes, which suits a square box. At 13 pixels the tick runs
            // from (3.38, 6.76) down to (5.59, 8.97) and up to (9.75, 4.29).
            const qreal w = box.width();
            const QPointF o = box.topLeft();
            if (partial) {
                painter->drawLine(o + QPointF(w * 0.28, w * 0.5), o + QPointF(w * 0.72, w * 0.5));
            } else {
                QPainterPath tick;
                tick.moveTo(o + QPointF(w * 0.26, w * 0.52));
                tick.lineTo(o + QPointF(w * 0.43, w * 0.69));
                tick.lineTo(o + QPointF(w * 0.75, w * 0.33));
                painter->drawPath(tick);
            }
        } else {
            paintRoundedFrame(*painter, box, 4, pal.color(QPalette::Active, hovered ? QPalette::Light : QPalette::Base),
                              pal.color(QPalette::Active, QPalette::Midlight));
        }
        painter->restore();
        return;
    }
    case PE_FrameFocusRect: {
        // Returns instead of falling through, so focus gained by mouse shows no frame, not even
        // Fusion's. Whether the widget has focus is left to whoever asks for the frame.
        if (!option->state.testFlag(State_KeyboardFocusChange))
            return;
        paintFocusRing(*painter, QRectF(option->rect).adjusted(-2, -1, 2, 1), 4,
                       pal.color(QPalette::Active, QPalette::Highlight));
        return;
    }
    case PE_FrameButtonBevel:
    // Stops a second frame under or over the one from drawControl(). Other widgets that ask for
    // these panels still get Fusion's.
    case PE_PanelButtonCommand:
        // Push buttons paint themselves in drawControl.
        if (qobject_cast<const QPushButton *>(widget))
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Needs an existing QApplication, because qApp is handed to the theme. QApplication takes
// ownership of the style, and the lambda asks the theme for its palette afresh on each call.
void applyKitToApplication(Theme &theme)
{
    QApplication::setStyle(new KitStyle);
    QApplication::setFont(systemFont(13));
    theme.follow(qApp, [&theme] { QApplication::setPalette(theme.palette()); });
}

} // namespace bramblet
