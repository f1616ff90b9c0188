/*
 * Shows the current choice in a framed button and opens a menu to change it. A left click or an
 * opening key builds a new menu from the options; triggering an item stores the selection,
 * refreshes the label and then emits the signal. The picker itself holds the keyboard focus, and
 * the chrome inside it draws the ring.
 */
#include "ui/SettingsMenuPicker.h"

#include "ui/HoverCursor.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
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
    // Clicks on the text pass through the label, so it does not take the mouse from the widgets
    // beneath it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chrome->contentLayout()->addWidget(m_label);
    m_chrome->contentLayout()->addWidget(new SymbolView(theme, QStringLiteral("chevron.up.chevron.down"), 9,
                                                        [](const Theme &t) { return t.textTertiary(); }));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    m_chrome->setFocusSource(this);
    setHoverCursor(this);
    m_label->setText(buttonText());
}

void SettingsMenuPicker::setSelection(const QVariant &selection)
{
    // Setting the selection from code emits nothing; only a choice from the menu does.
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
    menu->setFont(systemFont(12));
    for (const QVariant &option : m_options) {
        QAction *action = menu->addAction(m_title(option));
        if (option == m_selection)
            action->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("checkmark"), 16, m_theme.text())));
        // The option is captured by copy, and the cast is needed because building the menu is
        // const while choosing changes the selection.
        connect(action, &QAction::triggered, this,
                [self = const_cast<SettingsMenuPicker *>(this), option] { self->choose(option); });
    }
    return menu;
}

void SettingsMenuPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    openMenu();
}

void SettingsMenuPicker::openMenu()
{
    QMenu *menu = buildMenu(this);
    // Closing the menu deletes it, and the QPointer in `m_openMenu` then turns null by itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_openMenu = menu;
    // Opened from the keyboard, the selected item is the one the arrows start from.
    const qsizetype at = m_options.indexOf(m_selection);
    // The index fits because the menu gets one action per option in the same order: with the
    // second of three options selected, `at` is 1 and so is its action. A selection missing from
    // the options gives -1 and no item is preselected.
    if (at >= 0)
        menu->setActiveAction(menu->actions().at(at));
    // `popup` returns at once; the choice arrives later through the action's signal.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void SettingsMenuPicker::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
        openMenu();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SettingsMenuPicker::focusInEvent(QFocusEvent *event)
{
    m_chrome->update();
    QWidget::focusInEvent(event);
}

void SettingsMenuPicker::focusOutEvent(QFocusEvent *event)
{
    m_chrome->update();
    QWidget::focusOutEvent(event);
}

void SettingsMenuPicker::choose(const QVariant &option)
{
    // The selection is stored before the signal, so a listener calling `selection()` reads the new
    // value. Picking the already selected option emits as well.
    setSelection(option);
    emit selectionChanged(option);
}

} // namespace bramblet
