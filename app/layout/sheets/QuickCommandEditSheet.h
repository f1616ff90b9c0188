#pragma once

// The sheet that edits one quick command: label, command, folder and icon. It keeps no copy: every
// edit goes to the presenter at once through `onChange`, so closing keeps what was typed; what
// "Delete" and "Done" mean is the presenter's. Opened on a command without a folder, it fills in
// the owner's folder text.

#include "model/QuickCommand.h"
#include "ui/ModalSheet.h"

#include <functional>

class QPushButton;

namespace bramblet {

class IconPicker;
class SettingsTextField;
class SheetFolderField;
class Theme;

class QuickCommandEditSheet : public ModalSheet {
    Q_OBJECT

public:
    using Change = std::function<void(const QuickCommand &)>;

    QuickCommandEditSheet(Theme &theme, const QuickCommand &command, const QString &workingDirectory, Change onChange,
                          std::function<void()> onDelete, std::function<void()> onDismiss, QWidget *parent = nullptr);

    const QuickCommand &command() const { return m_command; }

    SettingsTextField *labelField() const { return m_label; }
    SettingsTextField *commandField() const { return m_commandField; }
    SheetFolderField *folderField() const { return m_folder; }
    IconPicker *iconPicker() const { return m_icon; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *doneButton() const { return m_done; }

    static constexpr int width = 450;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    void write();
    void updateTitle();

    QuickCommand m_command;
    Change m_onChange;
    std::function<void()> m_onDismiss;
    SettingsTextField *m_label;
    SettingsTextField *m_commandField;
    SheetFolderField *m_folder;
    IconPicker *m_icon;
    QPushButton *m_delete;
    QPushButton *m_done;
};

} // namespace bramblet
