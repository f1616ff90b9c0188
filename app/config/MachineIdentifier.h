#pragma once

// A stable text naming this computer: /etc/machine-id, else a UUID made up once and kept in the
// application's settings. The crash reporter hashes it into its device context; a job's `runsOn`
// names a computer by a hash of it.

#include <QString>

class QSettings;

namespace bramblet {

QString machineIdentifier();
// The kept UUID (made and stored under "dev.bramblet.fallbackMachineId" on first use). A value
// already stored is returned as it is, UUID or not.
QString fallbackMachineIdentifier(QSettings &settings);

} // namespace bramblet
