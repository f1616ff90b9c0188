#include "ui/SettingsPage.h"

#include "ui/Theme.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

SettingsPage::SettingsPage(Theme &theme, QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_layout(new QVBoxLayout(m_content))
{
    m_layout->setContentsMargins(24, 20, 24, 20);
    m_layout->setSpacing(22);
    m_layout->addStretch(1);
    setWidget(m_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes to the controls on the page, which the page scrolls into view; the page itself is
    // not a stop.
    setFocusPolicy(Qt::NoFocus);
    // The page shows whatever its host paints behind it.
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    // Stock widgets on the page (scroll bars, check boxes, menus) take the page's theme.
    theme.follow(this, [this, &theme] { setPalette(theme.palette()); });
}

void SettingsPage::addGroup(QWidget *group)
{
    m_layout->insertWidget(m_layout->count() - 1, group);
}

} // namespace bramblet
