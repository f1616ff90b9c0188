/*
 * Shows the chosen icon with its readable name and opens a popup to choose another. A click leads
 * to openPopover(), and the popover's iconChosen goes to setSelectedIcon(), which resizes,
 * repaints and then emits the change. updateSize() and paintEvent() add up the same paddings and
 * text width, so they have to change together.
 */
#include "ui/IconPicker.h"

#include "ui/HoverCursor.h"
#include "ui/IconPickerPopover.h"
#include "ui/KitPainting.h"
#include "ui/PopoverPlacement.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

QString readableSymbolName(const QString &name)
{
    // "star.fill" becomes "Star Filled". Skipping empty parts guarantees that each word has a
    // first letter to raise; an empty name gives an empty text.
    QStringList words = name.split(u'.', Qt::SkipEmptyParts);
    for (QString &word : words) {
        // Variants read as what they are: a filled or a slashed picture.
        if (word == QLatin1String("fill")) {
            word = QStringLiteral("filled");
        } else if (word == QLatin1String("slash")) {
            word = QStringLiteral("slashed");
        }
        word[0] = word[0].toUpper();
    }
    return words.join(u' ');
}

IconPicker::IconPicker(Theme &theme, const QString &selectedIcon, bool allowsNone, std::function<void()> onClearIcon,
                       QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_selected(selectedIcon)
    , m_allowsNone(allowsNone)
    , m_onClearIcon(std::move(onClearIcon))
{
    setFont(systemFont(12));
    setHoverCursor(this);
    theme.repaintOnChange(this);
    connect(this, &QAbstractButton::clicked, this, &IconPicker::openPopover);
    updateSize();
}

void IconPicker::setSelectedIcon(const QString &name)
{
    // Choosing the same icon again emits nothing, so an owner that sets the value back from the
    // signal causes no loop.
    if (name == m_selected)
        return;
    m_selected = name;
    updateSize();
    update();
    emit selectedIconChanged(name);
}

void IconPicker::updateSize()
{
    const int chevron = SymbolIcon::sideForPointSize(8);
    // From the left: edge, 16 pixel icon slot, gap, name, gap, chevron, edge. A name 60 pixels
    // wide gives 108 plus the chevron.
    const int w = 10 + 16 + 6 + fontMetrics().horizontalAdvance(readableSymbolName(m_selected)) + 6 + chevron + 10;
    setFixedSize(w, 26);
}

bool IconPicker::isPopoverOpen() const
{
    return m_window && m_window->isVisible();
}

void IconPicker::openPopover()
{
    // An earlier popup goes first, so that m_window and m_popover refer to one popup at a time.
    closePopover();
    m_window = new QFrame(this, Qt::Popup);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The last argument lets the popover close the window it sits in.
    m_popover = new IconPickerPopover(m_theme, m_selected, m_allowsNone, m_onClearIcon, [this] { closePopover(); });
    connect(m_popover, &IconPickerPopover::iconChosen, this, &IconPicker::setSelectedIcon);
    layout->addWidget(m_popover);
    // The window takes its final size before it is placed, and is placed before it is shown, so it
    // does not jump on screen.
    m_window->adjustSize();
    placePopover(m_window, this);
    m_window->show();
}

void IconPicker::closePopover()
{
    if (m_window) {
        // WA_DeleteOnClose deletes the window later, from the event loop, and the popover with it.
        // The popover can therefore call this from its own handler, and both pointers are dropped
        // at once.
        m_window->close();
        m_window = nullptr;
        m_popover = nullptr;
    }
}

void IconPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 6, m_hovered ? m_theme.hover() : m_theme.control(), m_theme.hairline());
    const int glyph = SymbolIcon::sideForPointSize(12);
    // Centres the glyph within its 16 pixel slot, so the name starts at the same place whatever
    // the glyph's size.
    SymbolIcon::paint(p, QRectF(10 + (16 - glyph) / 2.0, (height() - glyph) / 2.0, glyph, glyph), m_selected,
                      m_theme.text());
    const int textX = 10 + 16 + 6;
    const int textWidth = fontMetrics().horizontalAdvance(readableSymbolName(m_selected));
    p.setPen(m_theme.textSecondary());
    p.drawText(QRect(textX, 0, textWidth + 1, height()), Qt::AlignVCenter, readableSymbolName(m_selected));
    const int chevron = SymbolIcon::sideForPointSize(8);
    // Starts 6 pixels after the measured name, which leaves the 10 pixel edge that updateSize()
    // counted.
    SymbolIcon::paint(p, QRectF(textX + textWidth + 6, (height() - chevron) / 2.0, chevron, chevron),
                      QStringLiteral("chevron.down"), m_theme.textTertiary());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
}

void IconPicker::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconPicker::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
