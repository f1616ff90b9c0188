#pragma once

// Chooses a folder to add to a workspace as a project folder and, at the same time, offers a
// service that runs the folder's detected run command. A folder dialog with an accessory below
// its file list: while the user moves through folders the picker detects a run command for the
// folder in view and the accessory shows it with a box that adds a service named after the
// folder. Made for one use: create, choose(), release.

#include "shell/sidebar/SidebarActions.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

namespace bramblet {

class AppState;
class Theme;

class ProjectFolderPicker : public QObject {
    Q_OBJECT

public:
    explicit ProjectFolderPicker(Theme &theme, QWidget *parent = nullptr);
    ~ProjectFolderPicker() override;

    // Runs the dialog modally; none when the user cancels.
    std::optional<SidebarActions::FolderChoice> choose(const QString &startFolder = QString());

    // Adds a chosen folder as a project of the workspace and, when the choice kept a detected run
    // command, a service named after the folder that runs it (shown in a pane and selected). The
    // project, or none when the workspace does not exist.
    static std::optional<Project> addChoice(AppState &state, const QUuid &workspaceId,
                                            const SidebarActions::FolderChoice &choice);
    // The one road from "add a project" anywhere in the window: a picker over `parent`, then the
    // folder and its service. None when cancelled.
    static std::optional<Project> addProject(AppState &state, Theme &theme, QWidget *parent, const QUuid &workspaceId);

    // Builds the dialog and its accessory, and detects for the folder it opens on.
    QFileDialog *prepare(const QString &startFolder);
    // What the accessory shows for a folder (none: nothing in view).
    void detect(const std::optional<QString> &folder);
    // The choice for a folder the user accepted: detected once more, with the service while the
    // box is ticked and a command was found.
    SidebarActions::FolderChoice choiceFor(const QString &folder);

    const std::optional<ProjectCommandDetector::Result> &detected() const { return m_detected; }
    bool addsService() const { return m_addsService; }
    void setAddsService(bool on);
    QString folderName() const { return m_folderName; }
    std::optional<QString> selectedFolder() const { return m_selected; }

    QFileDialog *dialog() const { return m_dialog; }
    QWidget *accessory() const { return m_accessory; }
    // The accessory's texts as shown: the box's line (with the command) and the caption, or the
    // no-command text.
    QString accessoryLine() const;
    QString accessoryCaption() const;

    // Where package managers are looked for; tests point it at a folder of their own.
    void setExecutableFolders(QStringList folders) { m_executableFolders = std::move(folders); }

    const ProjectCommandDetector::Devices &devices() const { return m_devices; }
    // The device list has arrived while the dialog was up.
    bool hasLoadedDevices() const { return m_devicesLoaded; }
    // The folder the typed path names (relative to the folder in view, "~" expanded); none
    // while nothing is typed.
    std::optional<QString> typedFolder() const;

    static QString noCommandText();

signals:
    void changed();

private:
    void buildAccessory();
    void render();
    void followSelection(const QString &current);
    void followTyping(const QString &text);
    void loadDevices();

    Theme &m_theme;
    QPointer<QWidget> m_parent;
    QPointer<QFileDialog> m_dialog;
    QPointer<QWidget> m_accessory;
    QPointer<QStackedWidget> m_pages;
    QPointer<QCheckBox> m_box;
    QPointer<QLabel> m_command;
    QPointer<QLabel> m_caption;
    std::optional<ProjectCommandDetector::Result> m_detected;
    bool m_addsService = true;
    QString m_folderName;
    std::optional<QString> m_selected;
    ProjectCommandDetector::Devices m_devices = ProjectCommandDetector::Devices::none;
    bool m_devicesLoaded = false;
    // Bumped when the dialog closes: a device list that arrives later is dropped.
    int m_deviceRound = 0;
    std::optional<QStringList> m_executableFolders;
};

} // namespace bramblet
