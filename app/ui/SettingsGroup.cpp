/*
 * Stacks an optional title, a card and an optional footer in one column, and forwards added rows
 * to the card's layout.
 */
#include "ui/SettingsGroup.h"

#include "ui/SettingsCard.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QVBoxLayout>

namespace bramblet {

SettingsGroup::SettingsGroup(Theme &theme, std::optional<QString> title, std::optional<QString> footer, QWidget *parent)
    : QWidget(parent)
    , m_card(new SettingsCard(theme))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Without a title no label is made and `m_title` stays null, so the column starts at the card;
    // the footer works the same way.
    if (title) {
        m_title = new ThemedLabel(theme, *title, systemFont(12, QFont::DemiBold),
                                  [](const Theme &t) { return t.textSecondary(); });
        m_title->setContentsMargins(2, 0, 0, 0);
        layout->addWidget(m_title);
    }
    // The card was created without a parent; adding it to this layout makes the group its owner.
    layout->addWidget(m_card);
    if (footer) {
        m_footer = new ThemedLabel(theme, *footer, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        m_footer->setWrapping(true);
        m_footer->setContentsMargins(2, 0, 2, 0);
        layout->addWidget(m_footer);
    }
}

void SettingsGroup::addRow(QWidget *row)
{
    m_card->contentLayout()->addWidget(row);
}

} // namespace bramblet
