/*
 * Peels D-Bus variant wrappers off a portal answer, one layer at a time, until another type
 * appears.
 */
#include "shell/DesktopPortalSettings.h"

#include <QDBusVariant>

namespace bramblet::portalsettings {

QVariant plainValue(const QVariant &answer)
{
    QVariant inner = answer;
    while (inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    return inner;
}

} // namespace bramblet::portalsettings
