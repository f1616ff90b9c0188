/*
 * Reads or creates the installation's identifier in the given settings, and hashes text into a
 * fixed-length digest.
 */
#include "shell/InstallIdentifier.h"

#include "config/ApplicationUserDefaults.h"

#include <QCryptographicHash>
#include <QUuid>

namespace bramblet {

QString installIdentifier(QSettings &defaults)
{
    const QString stored = defaults.value(QLatin1String(kInstallIdentifierKey)).toString();
    if (!stored.isEmpty()) {
        return stored;
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setValue(QLatin1String(kInstallIdentifierKey), made);
    // Written out at once, so a process that dies soon after still finds the same identifier on
    // its next start.
    defaults.sync();
    return made;
}

QString installIdentifier()
{
    return installIdentifier(applicationUserDefaults());
}

QString deviceIdentifierHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace bramblet
