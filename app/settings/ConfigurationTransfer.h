#pragma once

// Export and import of the whole configuration as one JSON file. An import is checked as a whole
// configuration before anything is written; the storage puts the profile back as it was when a
// write fails; the state then reloads from the profile in one task.

#include "model/ConfirmationRequest.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace bramblet {

class AppState;

// The question asked before an import replaces the configuration.
ConfirmationRequest importConfirmationRequest(const QString &fileName);

// Throws bramblet::Error when the configuration cannot be read or the file written.
void exportConfigurationTo(AppState &state, const QString &filePath);

// Throws bramblet::Error (the file unreadable, not a configuration, the profile not writable)
// before any reload; the profile is then as it was.
void importConfigurationFrom(AppState &state, const QString &filePath);

// The state loads the imported configuration again.
QCoro::Task<> reloadAfterImport(AppState &state);

} // namespace bramblet
