/*
 * Wraps a QPlainTextEdit in a themed frame. The wrapper paints the fill and border while the
 * editor above it is transparent, and an event filter on the editor tells the wrapper when to
 * change the border colour.
 */
#include "ui/SettingsTextEditor.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>

namespace bramblet {

SettingsTextEditor::SettingsTextEditor(Theme &theme, const QString &text, int minHeight, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_editor(new QPlainTextEdit(text, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(systemFont(12, QFont::Normal, true));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->installEventFilter(this);
    setMinimumHeight(minHeight);
    // Focus given to the wrapper goes to the editor.
    setFocusProxy(m_editor);
    // The editor's own signal carries no text, so the full content is read and passed on.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(m_editor->toPlainText()); });
    theme.follow(this, [this] {
        QPalette p = m_theme.palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            // An opaque base would hide the frame painted underneath.
            p.setColor(g, QPalette::Base, Qt::transparent);
            p.setColor(g, QPalette::Text, m_theme.text());
        }
        m_editor->setPalette(p);
        update();
    });
}

QString SettingsTextEditor::text() const
{
    return m_editor->toPlainText();
}

void SettingsTextEditor::setText(const QString &text)
{
    // setPlainText resets the cursor and the undo history, so writing back the same text while the
    // user types must do nothing.
    if (text != m_editor->toPlainText())
        m_editor->setPlainText(text);
}

void SettingsTextEditor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control(), m_focused ? m_theme.accent() : m_theme.hairline());
}

bool SettingsTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    // The event is only observed; passing it on lets the editor handle its focus as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
