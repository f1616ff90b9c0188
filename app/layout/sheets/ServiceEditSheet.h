#pragma once

// The sheet that changes one existing service: name, command, folder, restart after crashes and
// the services it requires ("General"), its quick commands, links, own log patterns, own
// notification settings and agent settings. It edits a private copy; nothing reaches the model
// before "Save", which hands one complete new record to `onSave` (the presenter stores it with
// AppState::updateService and takes the sheet down).
//
// The agent settings editor belongs to the agent panes, a layer above this one: the program
// registers a factory for it once (setAgentSettingsEditorFactory). Without one the "Agents" tab
// shows only its heading.

#include "model/AgentLaunchSettings.h"
#include "model/LogPattern.h"
#include "model/NotificationSettings.h"
#include "model/ProjectLink.h"
#include "model/QuickCommand.h"
#include "model/Service.h"
#include "ui/ModalSheet.h"

#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QDialog;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bramblet {

class AppState;
class LogPatternListView;
class QuickCommandEditSheet;
class SettingsSegmentedPicker;
class SettingsSwitch;
class SettingsTextField;
class SheetFolderField;
class Theme;

class ServiceEditSheet : public ModalSheet {
    Q_OBJECT

public:
    enum class Tab { general, commands, links, logPatterns, notifications, agents };
    static QString label(Tab tab);

    using Save = std::function<void(const Service &)>;

    // Builds the editor of a service's agent launch settings over the sheet's working copy, with
    // the global defaults as the inherited layer; `onChange` receives the whole copy after every
    // edit. The sheet owns the widget it returns.
    using AgentSettingsEditorFactory = std::function<QWidget *(
        Theme &theme, const AgentLaunchSettings &overrides, const AgentLaunchSettings &globalDefaults,
        std::function<void(const AgentLaunchSettings &)> onChange)>;
    static void setAgentSettingsEditorFactory(AgentSettingsEditorFactory factory);

    ServiceEditSheet(AppState &state, Theme &theme, const Service &project, bool isNew, Save onSave,
                     std::function<void()> onCancel, QWidget *parent = nullptr);
    // The presenters' sheet: opened on the service's current record; "Save" stores it with
    // AppState::updateService and both buttons take the sheet down.
    ServiceEditSheet(AppState &state, Theme &theme, const QUuid &serviceId, QWidget *parent = nullptr);
    ~ServiceEditSheet() override;

    // The editing state.
    const Service &project() const { return m_project; }
    QString name() const { return m_name; }
    QString command() const { return m_command; }
    QString workingDirectory() const { return m_workingDirectory; }
    const QList<QuickCommand> &quickCommands() const { return m_quickCommands; }
    const QList<ProjectLink> &links() const { return m_links; }
    const std::optional<NotificationSettings> &notificationOverride() const { return m_notificationOverride; }
    const QList<LogPattern> &logPatterns() const { return m_logPatterns; }
    bool autoRestart() const { return m_autoRestart; }
    const QList<QUuid> &requires_() const { return m_requires; }
    const AgentLaunchSettings &agentLaunchOverrides() const { return m_agentLaunchOverrides; }
    std::optional<int> editingCommandIndex() const { return m_editingCommandIndex; }

    bool canSave() const;
    // The record "Save" hands over.
    Service editedService() const;
    void save();

    Tab selectedTab() const { return m_tab; }
    void selectTab(Tab tab);
    void addCommand();
    void editCommand(int index);
    void addLink();
    void removeLink(const QUuid &linkId);
    void setRequirement(const QUuid &serviceId, bool on);
    void setUsesSeparateNotifications(bool on);
    void moveCommands(const QList<QUuid> &order);

    // Pieces, for tests and snapshots.
    SettingsSegmentedPicker *tabPicker() const { return m_picker; }
    SettingsTextField *nameField() const { return m_nameField; }
    SettingsTextField *commandField() const { return m_commandField; }
    // The service device field beside the command (hidden unless the command names a device slot):
    // its menu rewrites the command being edited.
    QPushButton *serviceDeviceField() const { return m_serviceDeviceField; }
    void fillServiceDeviceField(QMenu *menu);
    SheetFolderField *folderField() const { return m_folderField; }
    SettingsSwitch *restartSwitch() const { return m_restartSwitch; }
    QWidget *requiresGroup() const { return m_requiresGroup; }
    QList<SettingsSwitch *> requirementSwitches() const;
    QListWidget *commandList() const { return m_commandList; }
    QListWidget *linkList() const { return m_linkList; }
    LogPatternListView *patternList() const { return m_patternList; }
    QWidget *notificationsPage() const;
    // The agent settings editor, made when the "Agents" tab is first shown; null before, or
    // without a factory.
    QWidget *agentSettingsEditor() const { return m_agentsEditor; }
    QuickCommandEditSheet *commandSheet() const;
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    static constexpr int width = 720;
    static constexpr int tabHeight = 460;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    QWidget *buildGeneral();
    QWidget *buildCommands();
    QWidget *buildLinks();
    QWidget *buildPatterns();
    QWidget *buildNotifications();
    QWidget *buildAgents();
    void rebuildRequires();
    void rebuildCommandRows();
    void rebuildLinkRows();
    void rebuildNotifications();
    void buildAgentsEditor();
    void closeCommandSheet();
    void dismissCommand(bool deleteIt);
    void updateSaveButton();
    void updateServiceDeviceField();
    void openServiceDeviceField();

    AppState &m_state;
    Theme &m_theme;
    Service m_project;
    Save m_onSave;
    std::function<void()> m_onCancel;

    QString m_name;
    QString m_command;
    QString m_workingDirectory;
    QList<QuickCommand> m_quickCommands;
    QList<ProjectLink> m_links;
    std::optional<NotificationSettings> m_notificationOverride;
    QList<LogPattern> m_logPatterns;
    bool m_autoRestart = false;
    QList<QUuid> m_requires;
    AgentLaunchSettings m_agentLaunchOverrides;
    Tab m_tab = Tab::general;
    std::optional<int> m_editingCommandIndex;

    SettingsSegmentedPicker *m_picker = nullptr;
    QStackedWidget *m_pages = nullptr;
    SettingsTextField *m_nameField = nullptr;
    SettingsTextField *m_commandField = nullptr;
    QPushButton *m_serviceDeviceField = nullptr;
    bool m_serviceDeviceFieldShown = false;
    SheetFolderField *m_folderField = nullptr;
    SettingsSwitch *m_restartSwitch = nullptr;
    QWidget *m_requiresGroup = nullptr;
    QVBoxLayout *m_requiresHolder = nullptr;
    QListWidget *m_commandList = nullptr;
    QWidget *m_commandsEmpty = nullptr;
    QListWidget *m_linkList = nullptr;
    QWidget *m_linksEmpty = nullptr;
    LogPatternListView *m_patternList = nullptr;
    QWidget *m_notifications = nullptr;
    QVBoxLayout *m_notificationsHolder = nullptr;
    QVBoxLayout *m_agentsHolder = nullptr;
    QWidget *m_agentsEditor = nullptr;
    QPointer<QuickCommandEditSheet> m_commandSheet;
    QPointer<QDialog> m_commandDialog;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace bramblet
