#pragma once

// The one place that decides where this user's private run-time files live.

#include <QString>

namespace bramblet::paths {

// The folder for this user's private run-time files (launch settings, dropped images): a usable
// $XDG_RUNTIME_DIR, else "bramblet-<uid>" in the temporary folder, created 0700 when missing and
// used only when it is a real folder of this user that no one else can enter (made 0700 if it is
// ours and merely readable by others). Throws bramblet::Error saying why when it cannot be used.
QString privateRuntimeFolder();

} // namespace bramblet::paths
