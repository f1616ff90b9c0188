#pragma once

// The sheet that adds a new service to a workspace: the folder it runs in, its name and command,
// and, if wanted at once, quick commands and links. Choosing a folder fills in the name and asks
// the command detector for a run command, replacing only a command the user has not edited.
// "Add Service" hands the record to AppState::addService; when that refuses (the workspace went
// away meanwhile) the sheet stays open and says so, so nothing typed is lost.

#include "model/ProjectLink.h"
#include "model/QuickCommand.h"
#include "model/Service.h"
#include "processes/ProjectCommandDetector.h"
#include "ui/ModalSheet.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bramblet {

class AppState;
class DevicePort;
class PanelUIStore;
class ServiceRunStore;
class SettingsSegmentedPicker;
class SettingsTextField;
class SheetFolderField;
class SheetMessage;
class Theme;
class WorkspaceStore;

class AddProjectSheet : public ModalSheet {
    Q_OBJECT

public:
    enum class Tab { general, commands, links };
    static QString label(Tab tab);

    using Added = std::function<void(const Service &)>;

    // The state's stores the sheet uses: the service is added to the workspaces, started through
    // the service runs, the "Start right away" switch is remembered in the pane state, and the
    // device list that a mobile project's command names comes from the devices.
    struct Stores {
        WorkspaceStore &workspaces;
        ServiceRunStore &services;
        PanelUIStore &ui;
        DevicePort &devices;
        static Stores of(AppState &state);
    };

    AddProjectSheet(Stores stores, Theme &theme, const QUuid &workspaceId,
                    std::optional<QString> initialDirectory = std::nullopt, Added onAdded = nullptr,
                    std::function<void()> onDismiss = nullptr, QWidget *parent = nullptr);

    // Operations of the sheet.
    void applyFolder();
    bool isValid() const;
    void add();

    QString name() const { return m_name; }
    QString command() const { return m_command; }
    QString workingDirectory() const { return m_workingDirectory; }
    std::optional<QString> detectedCommand() const { return m_detectedCommand; }
    const ProjectCommandDetector::Devices &devices() const { return m_devices; }
    // The device list has arrived (or could not be read) since the sheet opened.
    bool hasLoadedDevices() const { return m_devicesLoaded; }
    const QList<QuickCommand> &quickCommands() const { return m_quickCommands; }
    const QList<ProjectLink> &links() const { return m_links; }
    bool startsRightAway() const { return m_startsRightAway; }
    // The error shown after a refused add; none before.
    std::optional<QString> errorText() const;

    void selectTab(Tab tab);
    Tab selectedTab() const { return m_tab; }
    void addCommand();
    void removeCommand(const QUuid &id);
    void addLink();
    void removeLink(const QUuid &id);
    // The folders the detector looks in for package managers; the program's defaults unless set.
    void setExecutableFolders(QStringList folders) { m_executableFolders = std::move(folders); }

    SettingsSegmentedPicker *tabPicker() const { return m_picker; }
    SheetFolderField *folderField() const { return m_folderField; }
    SettingsTextField *nameField() const { return m_nameField; }
    SettingsTextField *commandField() const { return m_commandField; }
    QCheckBox *startToggle() const { return m_startToggle; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    static constexpr int width = 520;
    static constexpr int scrollHeight = 380;

    // The text shown when the workspace refuses the service.
    static QString refusedText();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    QWidget *buildGeneral();
    QWidget *buildCommands();
    QWidget *buildLinks();
    void rebuildCommandRows();
    void rebuildLinkRows();
    void updateAddButton();
    void dismiss();
    QCoro::Task<> loadDevices();

    Stores m_stores;
    Theme &m_theme;
    QUuid m_workspaceId;
    Added m_onAdded;
    std::function<void()> m_onDismiss;

    QString m_name;
    QString m_command;
    QString m_workingDirectory;
    std::optional<QString> m_detectedCommand;
    ProjectCommandDetector::Devices m_devices;
    bool m_devicesLoaded = false;
    std::optional<QStringList> m_executableFolders;
    QList<QuickCommand> m_quickCommands;
    QList<ProjectLink> m_links;
    Tab m_tab = Tab::general;
    bool m_startsRightAway = true;

    SettingsSegmentedPicker *m_picker = nullptr;
    QStackedWidget *m_pages = nullptr;
    SheetFolderField *m_folderField = nullptr;
    SettingsTextField *m_nameField = nullptr;
    SettingsTextField *m_commandField = nullptr;
    QVBoxLayout *m_commandRows = nullptr;
    QVBoxLayout *m_linkRows = nullptr;
    SheetMessage *m_error = nullptr;
    QCheckBox *m_startToggle = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace bramblet
