/*
 * Builds a form row in its constructor as a column: a label row with an optional help button, the
 * caller's control, and an optional detail text. A part that is not given adds neither a widget
 * nor a gap. The labels get their colours as functions of the theme, so the row itself stores no
 * colour.
 */
#include "ui/SheetField.h"

#include "ui/ChromeIconButton.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace bramblet {

SheetField::SheetField(Theme &theme, const QString &label, std::optional<QString> detail, std::optional<QString> help,
                       QWidget *control, QWidget *parent)
    : QWidget(parent)
    , m_label(new ThemedLabel(theme, label, systemFont(12, QFont::DemiBold),
                              [](const Theme &t) { return t.textSecondary(); }))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(4);
    labelRow->addWidget(m_label);
    if (help) {
        // The help text opens on click; hovering names what it is about.
        auto *button =
            new ChromeIconButton(theme, QStringLiteral("questionmark.circle"), QStringLiteral("More about ") + label);
        // Copied into the click handler because the constructor's argument may be gone by the time
        // of a click. The point (0, height) is the button's lower left corner, so the help is
        // placed from there.
        const QString text = *help;
        connect(button, &QAbstractButton::clicked, button,
                [button, text] { QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), text, button); });
        m_help = button;
        labelRow->addWidget(button);
    }
    labelRow->addStretch(1);
    stack->addLayout(labelRow);
    if (control)
        stack->addWidget(control);
    if (detail) {
        auto *d = new ThemedLabel(theme, *detail, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        d->setWrapping(true);
        stack->addWidget(d);
    }
}

} // namespace bramblet
