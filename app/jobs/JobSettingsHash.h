#pragma once

// Fingerprints of the settings that decide how a job's or an action's run executes, recorded on
// every run so that a later look can tell whether a run still matches the settings; and the
// identity of this computer, which a job's `runsOn` names so that its schedule runs on one
// computer only.

#include "config/MachineIdentifier.h"
#include "model/Job.h"

#include <QString>

namespace bramblet {

// `folder` is the project's root path ("~" is expanded and the path standardised here too).
QString jobSettingsHash(const Job &job, const QString &folder);
QString actionSettingsHash(const Job &job, const JobAction &action, const QString &folder);

// This computer: the hashed identifier and the host's name ("This computer" when it has none).
// Computed once per process.
const JobMachine &thisComputer();
// Computed afresh, for tests and for a changed identifier.
JobMachine machineFor(const QString &identifier, const QString &hostName);
bool runsOnThisComputer(const Job &job);

} // namespace bramblet
