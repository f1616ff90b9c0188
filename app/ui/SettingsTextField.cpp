/*
 * Wraps a QLineEdit in a themed frame and relays its signals. The line edit holds the text and the
 * real keyboard focus; m_focused mirrors that focus through the event filter and selects the
 * border colour. Programmatic focus changes take the same path, so focusChanged is emitted from
 * one place.
 */
#include "ui/SettingsTextField.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace bramblet {

SettingsTextField::SettingsTextField(Theme &theme, const QString &placeholder, const QString &text, bool monospaced,
                                     bool focusOnAppear, bool secure, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_edit(new QLineEdit(text, this))
    , m_focusOnAppear(focusOnAppear)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, 0, padding, 0);
    layout->addWidget(m_edit);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(systemFont(12, QFont::Normal, monospaced));
    // Password mode changes only what is displayed; text() still returns what was typed.
    m_edit->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    // On macOS the native focus ring would be drawn in addition to the accent border.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->installEventFilter(this);
    setFixedHeight(controlHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(m_edit);
    // QLineEdit::textChanged also fires for setText, so listeners hear programmatic changes as
    // well as typing.
    connect(m_edit, &QLineEdit::textChanged, this, &SettingsTextField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, &SettingsTextField::submitted);
    theme.follow(this, [this] { applyTheme(); });
}

QString SettingsTextField::text() const
{
    return m_edit->text();
}

void SettingsTextField::setText(const QString &text)
{
    // QLineEdit::setText moves the cursor to the end and clears the undo history, so an echo of
    // the current text is skipped.
    if (text != m_edit->text())
        m_edit->setText(text);
}

void SettingsTextField::setFocused(bool focused)
{
    // m_focused is not set here; it follows when the line edit receives its focus event.
    if (focused)
        m_edit->setFocus(Qt::OtherFocusReason);
    else if (m_edit->hasFocus())
        m_edit->clearFocus();
}

void SettingsTextField::applyTheme()
{
    QPalette p = m_theme.palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Base, Qt::transparent);
        p.setColor(g, QPalette::Text, m_theme.text());
        p.setColor(g, QPalette::PlaceholderText, m_theme.textFaint());
    }
    m_edit->setPalette(p);
    update();
}

void SettingsTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control(), m_focused ? m_theme.accent() : m_theme.hairline());
}

void SettingsTextField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Applies to every show event, so a field that is hidden and shown again asks for focus again.
    if (m_focusOnAppear)
        setFocused(true);
}

bool SettingsTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        // Listeners hear a focus state once; a repeated event with the same state is ignored.
        if (focused != m_focused) {
            m_focused = focused;
            update();
            emit focusChanged(focused);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
