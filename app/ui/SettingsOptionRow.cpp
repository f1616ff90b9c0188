/*
 * Draws one choice of a settings list as a button and reports clicks through QAbstractButton's own
 * signals. A click leaves m_selected as it is: the owner answers it by calling setSelected on the
 * rows concerned, and setSelected emits nothing. Selection reaches the screen through
 * applySelection, which recolours the title and the mark, while hover and selection together
 * decide the background that paintEvent fills. Size queries come from the layout, with a floor of
 * 44 pixels.
 */
#include "ui/SettingsOptionRow.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

SettingsOptionRow::SettingsOptionRow(Theme &theme, const QString &title, std::optional<QString> detail, bool isSelected,
                                     QWidget *leading, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_selected(isSelected)
    , m_title(new ThemedLabel(theme, title, systemFont(13), [](const Theme &t) { return t.text(); }))
    , m_check(new SymbolView(theme, QStringLiteral("checkmark"), 11, [](const Theme &t) { return t.accent(); }))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    if (leading) {
        // Mouse events pass through the children to the row, so a press on the icon or the text
        // still counts as a press on the button. A control passed as the leading view therefore
        // cannot be clicked itself.
        leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    if (detail) {
        auto *d = new ThemedLabel(theme, *detail, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        // Wrapping makes the row's height depend on its width, which is why heightForWidth asks
        // the layout.
        d->setWrapping(true);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(d);
    }
    row->addLayout(texts, 1);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setHoverCursor(this);
    setFocusPolicy(Qt::StrongFocus);
    theme.repaintOnChange(this);
    // The mark is created in the accent colour, so an unselected row has to be recoloured here
    // before it is first painted.
    applySelection();
}

void SettingsOptionRow::setSelected(bool selected)
{
    m_selected = selected;
    applySelection();
}

void SettingsOptionRow::applySelection()
{
    // The second branch is wrapped in ColorRole because two different lambdas share no common
    // type; the first then converts to it.
    m_title->setColorRole(m_selected ? [](const Theme &t) { return t.textStrong(); }
                                     : ThemedLabel::ColorRole([](const Theme &t) { return t.text(); }));
    // The mark keeps its space when hidden, so titles line up across rows.
    m_check->setColorRole(m_selected ? [](const Theme &t) { return t.accent(); }
                                     : SymbolView::ColorRole([](const Theme &) { return QColor(Qt::transparent); }));
    update();
}

QColor SettingsOptionRow::backgroundColor() const
{
    // A selected row ignores the pointer: its background stays transparent even while m_hovered is
    // true.
    if (m_hovered && !m_selected)
        return withOpacity(m_theme.hover(), 0.6);
    return Qt::transparent;
}

QRect SettingsOptionRow::checkmarkRect() const
{
    return m_check->geometry();
}

QSize SettingsOptionRow::sizeHint() const
{
    QSize s = layout() ? layout()->sizeHint() : QSize(100, 44);
    // A zero width in expandedTo leaves the layout's width alone and raises only the height:
    // 180x36 becomes 180x44.
    return s.expandedTo(QSize(0, 44));
}

QSize SettingsOptionRow::minimumSizeHint() const
{
    QSize s = layout() ? layout()->minimumSize() : QSize(100, 44);
    return s.expandedTo(QSize(0, 44));
}

int SettingsOptionRow::heightForWidth(int width) const
{
    // totalHeightForWidth includes the layout's margins, so the result is the height of the whole
    // row.
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : 44;
    return std::max(height, 44);
}

void SettingsOptionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 6, m_theme.accent());
}

void SettingsOptionRow::keyPressEvent(QKeyEvent *event)
{
    // Space clicks any button; a row is also chosen with Return, as a list item is.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() emits the same signals as a mouse click, so owners need no separate path for the
        // keyboard.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SettingsOptionRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsOptionRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
