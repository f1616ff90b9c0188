/*
 * Wraps a line edit in a painted frame and turns its text into a bounded integer. Return or loss
 * of focus leads to `commit`, which parses the text and either hands the number to `setValue` or
 * puts back the text of the stored value.
 */
#include "ui/SettingsNumberField.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>

namespace bramblet {

SettingsNumberField::SettingsNumberField(Theme &theme, qint64 value, qint64 minimum, qint64 maximum, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_edit(new QLineEdit(this))
    , m_value(value)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_edit);
    m_edit->setFrame(false);
    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = systemFont(12);
    m_edit->setFont(font);
    m_edit->setText(shownText(value));
    m_edit->installEventFilter(this);
    setFixedSize(fieldWidth, fieldHeight);
    // Focus given to the field goes to the edit, whose focus events the filter below watches.
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::returnPressed, this, &SettingsNumberField::commit);
    theme.follow(this, [this] {
        QPalette p = m_theme.palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            // A transparent base lets the frame painted by the field show through the edit.
            p.setColor(g, QPalette::Base, Qt::transparent);
            p.setColor(g, QPalette::Text, m_theme.text());
        }
        m_edit->setPalette(p);
        update();
    });
}

QString SettingsNumberField::shownText(qint64 value) const
{
    QLocale locale;
    if (!m_grouping) {
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    }
    return locale.toString(value);
}

void SettingsNumberField::setGrouping(bool grouping)
{
    m_grouping = grouping;
    // While the user is typing, the text is left alone; the new format appears at the next commit.
    if (!m_focused) {
        m_edit->setText(shownText(m_value));
    }
}

void SettingsNumberField::setValue(qint64 value)
{
    // The text is rewritten even for an unchanged value, so a typed "007" becomes "7" without a
    // signal when 7 is already stored. The range is not checked here, only in `commit`.
    m_edit->setText(shownText(value));
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

void SettingsNumberField::commit()
{
    bool ok = false;
    const QString typed = m_edit->text().trimmed();
    // The locale's grouping separators are accepted, and so is a plain number.
    qlonglong parsed = QLocale().toLongLong(typed, &ok);
    if (!ok)
        parsed = QLocale::c().toLongLong(typed, &ok);
    // With a range of 1 to 65535, typing 70000 parses but fails the upper bound, so the old number
    // returns.
    if (ok && parsed >= m_minimum && parsed <= m_maximum)
        setValue(parsed);
    else
        m_edit->setText(shownText(m_value));
}

void SettingsNumberField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control(), m_focused ? m_theme.accent() : m_theme.hairline());
}

bool SettingsNumberField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The flag changes on both events, but only leaving commits.
        m_focused = event->type() == QEvent::FocusIn;
        if (!m_focused)
            commit();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
