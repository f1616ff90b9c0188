// The About page: the shell's About content in a vertical scroll view.

#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

QWidget *makeAboutPage(SettingsPageContext &c, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fill stretches with the viewport, so the window colour also covers the space that short
    // content leaves free.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *fill = new ThemeFill(c.theme, [](const Theme &t) { return t.window(); });
    auto *column = new QVBoxLayout(fill);
    column->setContentsMargins(0, 0, 0, 0);
    // The content builder is optional; without it the page is an empty themed area.
    if (c.ports.aboutContent) {
        column->addWidget(c.ports.aboutContent(c.theme, fill), 0, Qt::AlignHCenter);
    }
    // Takes up the spare height, which keeps the content at the top.
    column->addStretch(1);
    scroll->setWidget(fill);
    return scroll;
}

} // namespace bramblet
