#pragma once

// The places of the user's home folder and session that unattended job code must never read:
// credentials, keyrings, browser and mail profiles, shell histories, the agents' own settings and
// every Bramblet profile. One table, so the fence of a worktree agent's commands and the sandbox of
// a worktree's tests mask the same places.

#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// Entries relative to the home folder, in a fixed order.
QStringList jobPrivateHomeEntries();
// The session's runtime folder ($XDG_RUNTIME_DIR: the keyring's and ssh-agent's sockets), when set.
std::optional<QString> jobPrivateRuntimeFolder();

} // namespace bramblet
