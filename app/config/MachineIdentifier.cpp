/*
 * Reads the system's machine id; when that file cannot be opened or holds only whitespace, it
 * returns a UUID kept in the settings, so later calls give the same text.
 */
#include "config/MachineIdentifier.h"

#include "config/ApplicationUserDefaults.h"
#include "model/Json.h"

#include <QFile>
#include <QSettings>
#include <QUuid>

namespace bramblet {

QString machineIdentifier()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.readAll()).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return fallbackMachineIdentifier(applicationUserDefaults());
}

QString fallbackMachineIdentifier(QSettings &settings)
{
    const QString key = QStringLiteral("dev.bramblet.fallbackMachineId");
    const QVariant stored = settings.value(key);
    if (stored.isValid() && !stored.toString().isEmpty())
        return stored.toString();
    const QString id = json::uuidText(QUuid::createUuid());
    settings.setValue(key, id);
    // Written out at once, so the id just handed out is also the one found next time.
    settings.sync();
    return id;
}

} // namespace bramblet
