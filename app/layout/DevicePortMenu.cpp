/*
 * Turns the device port's menu content into actions of an existing menu, in the order given,
 * without clearing what the menu already holds. Each device action carries its own copy of the
 * callback and the device's key, so the caller's content may go once the function returns.
 */
#include "layout/DevicePortMenu.h"

#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QMenu>

namespace bramblet {

void fillDevicePortMenu(QMenu *menu, const DevicePort::Menu &content, const Theme &theme,
                        std::function<void(const QString &key)> pick)
{
    if (content.status) {
        menu->addAction(*content.status)->setEnabled(false);
    }
    const QIcon check(SymbolIcon::pixmap(QStringLiteral("checkmark"), 14, theme.textSecondary(), 2));
    // With a status line present this starts false, so a separator also divides the status from
    // the first section.
    bool first = !content.status;
    for (const DevicePort::MenuSection &section : content.sections) {
        if (!first) {
            menu->addSeparator();
        }
        first = false;
        // The platform's menu style draws no section titles: the heading is a quiet bold line.
        QAction *heading = menu->addAction(section.title);
        heading->setEnabled(false);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        for (const DevicePort::MenuItem &device : section.items) {
            QAction *item = menu->addAction(device.title, menu, [pick, key = device.key] { pick(key); });
            item->setEnabled(device.enabled);
            if (device.checked) {
                item->setIcon(check);
            }
        }
    }
}

} // namespace bramblet
