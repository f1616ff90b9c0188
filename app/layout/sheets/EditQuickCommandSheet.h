#pragma once

// The sheet that adds a quick command to a service or project folder, or edits or deletes one. A
// new command is offered the scripts of the owner folder's package.json as one-click suggestions.
// Save and Delete go through the application state; every way out ends in `onDismiss`.

#include "model/ProjectAction.h"
#include "model/QuickCommand.h"
#include "ui/ModalSheet.h"

#include <QMap>

#include <functional>
#include <optional>

class QPushButton;

namespace bramblet {

class WorkspaceStore;
class IconPicker;
class SettingsTextField;
class SheetFolderField;
class Theme;

class EditQuickCommandSheet : public ModalSheet {
    Q_OBJECT

public:
    EditQuickCommandSheet(WorkspaceStore &workspaces, Theme &theme, QuickCommandOwner owner,
                          std::optional<QuickCommand> commandToEdit, std::function<void()> onDismiss,
                          QWidget *parent = nullptr);

    // The scripts of a folder's package.json (a leading "~" is expanded); empty when the file is
    // missing, unreadable, not an object, or its "scripts" holds anything but texts.
    static QMap<QString, QString> scriptSuggestions(const QString &folder);
    // The command a script suggestion fills in; a name that is not plainly safe for the shell is
    // quoted.
    static QString scriptCommand(const QString &scriptName);

    bool isEditing() const { return m_commandToEdit.has_value(); }
    bool canSave() const;
    void save();
    void deleteCommand();
    void applySuggestion(const QString &scriptName);

    QString name() const { return m_name; }
    QString command() const { return m_command; }
    QString workingDirectory() const { return m_workingDirectory; }
    QString selectedIcon() const { return m_selectedIcon; }
    const QMap<QString, QString> &suggestions() const { return m_suggestions; }

    QWidget *suggestionRow() const { return m_suggestionRow; }
    QList<QPushButton *> suggestionButtons() const { return m_suggestionButtons; }
    SettingsTextField *nameField() const { return m_nameField; }
    SettingsTextField *commandField() const { return m_commandField; }
    SheetFolderField *folderField() const { return m_folderField; }
    IconPicker *iconPicker() const { return m_iconPicker; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }

    static constexpr int width = 450;

protected:
    KeyAction cancelAction() override;

private:
    void refresh();

    WorkspaceStore &m_workspaces;
    QuickCommandOwner m_owner;
    std::optional<QuickCommand> m_commandToEdit;
    std::function<void()> m_onDismiss;
    QString m_name;
    QString m_command;
    QString m_workingDirectory = QStringLiteral("~");
    QString m_selectedIcon = QStringLiteral("terminal");
    QMap<QString, QString> m_suggestions;

    QWidget *m_suggestionRow = nullptr;
    QList<QPushButton *> m_suggestionButtons;
    SettingsTextField *m_nameField = nullptr;
    SettingsTextField *m_commandField = nullptr;
    SheetFolderField *m_folderField = nullptr;
    IconPicker *m_iconPicker = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
};

} // namespace bramblet
