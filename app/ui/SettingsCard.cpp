/*
 * Paints a translucent rounded frame behind the widgets stacked in its vertical layout.
 */
#include "ui/SettingsCard.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

SettingsCard::SettingsCard(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_layout(new QVBoxLayout(this))
{
    // With no margins or spacing, rows reach the card's edges and touch each other, so any inset
    // has to come from the row itself.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    theme.repaintOnChange(this);
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), cornerRadius, withOpacity(m_theme.control(), fillOpacity), m_theme.hairline());
}

SettingsCard *settingsCard(Theme &theme, QWidget *content, QWidget *parent)
{
    auto *card = new SettingsCard(theme, parent);
    card->contentLayout()->addWidget(content);
    return card;
}

} // namespace bramblet
