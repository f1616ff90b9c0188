#include "ui/SettingsMenuPicker.h"

#include "ui/HoverCursor.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>

namespace bramblet {

SettingsMenuPicker::SettingsMenuPicker(Theme &theme, QList<QVariant> options, QVariant selection, Title title,
                                       std::optional<Title> buttonTitle, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_options(std::move(options))
    , m_selection(std::move(selection))
    , m_title(std::move(title))
    , m_buttonTitle(std::move(buttonTitle))
    , m_chrome(new SettingsControlChrome(theme, this))
    , m_label(new ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.text(); }))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chrome);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chrome->contentLayout()->addWidget(m_label);
    m_chrome->contentLayout()->addWidget(new SymbolView(theme, QStringLiteral("chevron.up.chevron.down"), 9,
                                                        [](const Theme &t) { return t.textTertiary(); }));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverCursor(this);
    m_label->setText(buttonText());
}

void SettingsMenuPicker::setSelection(const QVariant &selection)
{
    m_selection = selection;
    m_label->setText(buttonText());
    adjustSize();
}

QString SettingsMenuPicker::buttonText() const
{
    return m_buttonTitle ? (*m_buttonTitle)(m_selection) : m_title(m_selection);
}

QMenu *SettingsMenuPicker::buildMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setPalette(m_theme.palette());
    for (const QVariant &option : m_options) {
        QAction *action = menu->addAction(m_title(option));
        if (option == m_selection)
            action->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("checkmark"), 16, m_theme.text())));
        connect(action, &QAction::triggered, this,
                [self = const_cast<SettingsMenuPicker *>(this), option] { self->choose(option); });
    }
    return menu;
}

void SettingsMenuPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    QMenu *menu = buildMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void SettingsMenuPicker::choose(const QVariant &option)
{
    setSelection(option);
    emit selectionChanged(option);
}

} // namespace bramblet
