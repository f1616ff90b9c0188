#pragma once

// What the settings pages reach outside the settings: the platform's start-at-login service and
// the context every page builder gets. Each port has a plain form for tests.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace bramblet {

class JobsSettingsPort;
class SettingsModel;
class Theme;
struct ConfirmationRequest;

// The desktop's file dialogs; none: cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> chooseSaveFile(QWidget *parent, const QString &title,
                                                  const QString &suggestedName) = 0;
    virtual std::optional<QString> chooseOpenFile(QWidget *parent, const QString &title) = 0;
};

// Starting the program when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual bool isEnabled() const = 0;
    // Throws bramblet::Error when the registration cannot be written or removed.
    virtual void setEnabled(bool enabled) = 0;
};

class SettingsPorts {
public:
    SettingsPorts();
    ~SettingsPorts();

    // Null: nothing to start at login with (the switch is disabled).
    std::unique_ptr<LoginItemService> loginItem;
    // The About content (the program's mark, name, version and links), which the shell draws;
    // empty: an empty page.
    std::function<QWidget *(Theme &theme, QWidget *parent)> aboutContent;
    // JSON files for export and import.
    std::unique_ptr<FileChooser> files;
    // Asks a question in a panel and answers the chosen button's index (none: dismissed).
    std::function<std::optional<int>(const ConfirmationRequest &request, const Theme &theme)> ask;
    // The job runner's leftover worktrees; null: no such group.
    std::shared_ptr<JobsSettingsPort> jobs;
};

struct SettingsPageContext {
    SettingsModel &model;
    Theme &theme;
    SettingsPorts &ports;
};

} // namespace bramblet
