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
class VoiceSetupPort;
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
    // Any file (a program, a model file); the JSON chooser where not given.
    virtual std::optional<QString> chooseAnyFile(QWidget *parent, const QString &title)
    {
        return chooseOpenFile(parent, title);
    }
};

// Starting the program when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual bool isEnabled() const = 0;
    // Throws bramblet::Error when the registration cannot be written or removed.
    virtual void setEnabled(bool enabled) = 0;
};

// The session grants of the agents' browser gate ("Allow for this session" answers), which
// live in memory and end with each agent session.
class BrowserGrantsPort {
public:
    virtual ~BrowserGrantsPort() = default;
    virtual qsizetype sessionGrantCount() const = 0;
    virtual void clearSessionGrants() = 0;
    // Called whenever the grants change.
    std::function<void()> onChange;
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
    // The browser gate's session grants; null: none to clear.
    std::shared_ptr<BrowserGrantsPort> browserGrants;
    // The voice set-up sheets and the speech model files; null: those buttons are disabled.
    std::shared_ptr<VoiceSetupPort> voice;
    // The bramblet-mcp this program ships (beside the program); none when it ships none.
    std::optional<QString> bundledMcpBinary;
    // Shows a file selected in the desktop's file manager (its folder where none can select it).
    std::function<void(const QString &path)> reveal;
};

struct SettingsPageContext {
    SettingsModel &model;
    Theme &theme;
    SettingsPorts &ports;
};

} // namespace bramblet
