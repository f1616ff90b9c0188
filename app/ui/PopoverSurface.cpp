/*
 * Fills a popover's content with the theme's popover colour through its palette's Window role,
 * which paints only because auto-fill is switched on first.
 */
#include "ui/PopoverSurface.h"

#include "ui/Theme.h"
#include "ui/WindowReader.h"

#include <QWidget>

namespace bramblet {

void applyPopoverSurface(QWidget *content, Theme &theme)
{
    content->setAutoFillBackground(true);
    theme.follow(content, [content, &theme] {
        QPalette p = content->palette();
        p.setColor(QPalette::Window, theme.popover());
        content->setPalette(p);
    });
    new WindowReader(content, nullptr, true);
}

} // namespace bramblet
