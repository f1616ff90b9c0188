#pragma once

// The decisions of the settings pages as plain functions: texts that depend on the settings, which
// rows are enabled, and what a typed value may be. Widgets only draw and bind these.

#include "model/Configuration.h"

#include <QString>

#include <optional>

namespace bramblet {

// General: the detail of "Ask before closing a pane", naming the two shortcuts in force.
QString closePaneDetail(const KeyBindingsSettings &bindings);

// Rows that matter only while a switch is on stay visible and are disabled while it is off.
enum class SettingsDependentRow {
    unusedAgentStopAfter,
    unusedTabSleepAfter,
    unusedDeviceStopAfter,
    pomodoroBlock,
    apiServerPort,
    gitSyncRows,
};
bool isRowEnabled(SettingsDependentRow row, const Configuration::Settings &settings);

// Advanced: the API server's port. Ports below 1024 need root and are refused.
inline constexpr qint64 minimumApiPort = 1024;
inline constexpr qint64 maximumApiPort = 65535;
// Why a typed port cannot be used; none when it can.
std::optional<QString> apiPortProblem(const QString &typed);

// Advanced: log lines kept per service, within what the log buffers take.
std::optional<QString> logLinesProblem(const QString &typed);

// Advanced: the status row of the API server.
struct ApiServerStatusText {
    enum class Kind { running, starting, failed, notRunning };
    Kind kind;
    QString text;
    bool operator==(const ApiServerStatusText &) const = default;
};
// `hasServer`: a server object exists (running, starting or failed); `error` its error or the
// state's last start error.
ApiServerStatusText apiServerStatusText(bool running, bool starting, const std::optional<QString> &error, quint16 port);

// Git sync: a remote that git would read as an option is refused.
std::optional<QString> gitRemoteProblem(const QString &remote);
// Git sync: the detail of the "Sync" row.
QString gitSyncStatusText(const GitSyncSettings &sync, const QDateTime &now);
// "just now", "5 minutes ago", "yesterday", "3 days ago".
QString relativeTimeText(const QDateTime &then, const QDateTime &now);

} // namespace bramblet

namespace bramblet {

enum class ShortcutAction;
struct ConfirmationRequest;
class SettingsModel;

// Shortcuts: the notice shown when a recorded shortcut is taken.
ConfirmationRequest shortcutConflictRequest(ShortcutAction existing);
// Stores a recorded shortcut for `action` unless another command has it; returns that command.
std::optional<ShortcutAction> recordShortcut(SettingsModel &model, ShortcutAction action, const KeyBinding &binding);

} // namespace bramblet
