/*
 * Puts a text field into a painted rounded frame and keeps the two in step. The constructor adopts
 * the field, strips its own frame and registers for theme changes; applyTheme then recolours the
 * field's palette, while paintEvent draws the ground and border behind it. The event filter on the
 * field maintains m_focused, from which borderColor picks the border.
 */
#include "tasks/KanbanFieldChrome.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

KanbanFieldChrome::KanbanFieldChrome(Theme &theme, QWidget *field, TextColor textColor, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_field(field)
    , m_textColor(textColor ? textColor : &Theme::text)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    layout->setSpacing(0);
    layout->addWidget(field);
    setMinimumHeight(minimumHeight);
    setFocusProxy(field);
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->setFrame(false);
        // Short fonts would leave the chrome under its minimum; the field takes the room it has.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else if (auto *area = qobject_cast<QAbstractScrollArea *>(field)) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
    }
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->installEventFilter(this);
    // The filter reports changes from here on, so a field that already has the focus must be read
    // once.
    m_focused = field->hasFocus();
    theme.follow(this, [this] { applyTheme(); });
}

QColor KanbanFieldChrome::borderColor() const
{
    return m_focused ? m_theme.accent() : m_theme.hairline();
}

void KanbanFieldChrome::applyTheme()
{
    QPalette p = m_theme.palette();
    // Base and Window are cleared in the three groups, or the field would cover the painted ground
    // with its own colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, Qt::transparent);
        p.setColor(g, QPalette::Window, Qt::transparent);
    }
    // Disabled is left out here, so a disabled field keeps the text colours of the theme's
    // palette.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Text, (m_theme.*m_textColor)());
        p.setColor(g, QPalette::PlaceholderText, m_theme.textFaint());
    }
    m_field->setPalette(p);
    m_field->setAutoFillBackground(false);
    update();
}

void KanbanFieldChrome::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), cornerRadius, m_theme.control(), borderColor());
}

bool KanbanFieldChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        if (focused != m_focused) {
            m_focused = focused;
            update();
        }
    }
    // The event is passed on, so the field still handles its own focus changes.
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
