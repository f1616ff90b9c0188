/*
 * Gives the program one settings store, made by a static initializer at the first call and not
 * deleted, so a reference to it holds until the process ends.
 */
#include "config/ApplicationUserDefaults.h"

#include "model/TestRun.h"

#include <QDir>
#include <QStandardPaths>

namespace bramblet {

QSettings &applicationUserDefaults()
{
    static QSettings *settings = [] {
        if (isTestRun()) {
            const QString folder =
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Bramblet");
            QDir().mkpath(folder);
            auto *suite = new QSettings(folder + QStringLiteral("/dev.bramblet.app.tests.ini"), QSettings::IniFormat);
            // The file may still hold values from an earlier run.
            suite->clear();
            return suite;
        }
        return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Bramblet"),
                             QStringLiteral("Bramblet"));
    }();
    return *settings;
}

} // namespace bramblet
