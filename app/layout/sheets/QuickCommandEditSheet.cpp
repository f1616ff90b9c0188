/*
 * Edits a working copy of one command and hands the whole copy to the owner after each change, so
 * there is no save step. Each field's change signal updates its part of the copy and then reports
 * it. Closing by button or by key runs the same dismiss callback, and deleting runs its own
 * callback without dismissing from here.
 */
#include "layout/sheets/QuickCommandEditSheet.h"

#include "ui/IconPicker.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/Theme.h"

#include <QPushButton>

namespace bramblet {

namespace {

// The name alone decides the title, so clearing the label of an existing command turns its title
// back to "New Quick Command" while the sheet is open.
QString titleFor(const QuickCommand &command)
{
    return command.name.isEmpty() ? QStringLiteral("New Quick Command") : QStringLiteral("Edit Quick Command");
}

} // namespace

// The base class is initialised before the members, so it receives its copy of onDismiss before
// the member initialiser moves the callback away.
QuickCommandEditSheet::QuickCommandEditSheet(Theme &theme, const QuickCommand &command, const QString &workingDirectory,
                                             Change onChange, std::function<void()> onDelete,
                                             std::function<void()> onDismiss, QWidget *parent)
    : ModalSheet(theme, titleFor(command), std::nullopt, width, onDismiss, true, parent)
    , m_command(command)
    , m_onChange(std::move(onChange))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("quickCommandEditSheet"));
    // A command without a folder takes its owner's folder text; "~" is a folder and stays.
    const bool fillFolder = m_command.workingDirectory.isEmpty();
    // Filled in before the fields are built, so that the folder field opens with the inherited
    // text.
    if (fillFolder)
        m_command.workingDirectory = workingDirectory;

    m_label = new SettingsTextField(theme, QStringLiteral("Run Test"), m_command.name);
    m_commandField = new SettingsTextField(theme, QStringLiteral("npm test"), m_command.command, true);
    m_folder = new SheetFolderField(theme, QStringLiteral("~"), m_command.workingDirectory);
    m_icon = new IconPicker(theme, m_command.icon, false);
    m_icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addContent(new SheetField(theme, QStringLiteral("Label"), std::nullopt, std::nullopt, m_label));
    addContent(new SheetField(theme, QStringLiteral("Command"), std::nullopt, std::nullopt, m_commandField));
    addContent(new SheetField(theme, QStringLiteral("Folder"), std::nullopt, std::nullopt, m_folder));
    addContent(new SheetField(theme, QStringLiteral("Icon"), std::nullopt, std::nullopt, m_icon));

    // The copy is changed first, because both the title and the report to the owner read from it.
    connect(m_label, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_command.name = text;
        updateTitle();
        write();
    });
    connect(m_commandField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_command.command = text;
        write();
    });
    connect(m_folder, &SheetFolderField::pathChanged, this, [this](const QString &path) {
        m_command.workingDirectory = path;
        write();
    });
    connect(m_icon, &IconPicker::selectedIconChanged, this, [this](const QString &name) {
        m_command.icon = name;
        write();
    });

    m_delete = makeSheetDeleteButton(theme, QStringLiteral("Delete"), std::move(onDelete));
    m_done = SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    addFooterLeading(m_delete);
    addFooter(m_done);

    // The field was given the inherited folder as its starting value, before its signal was
    // connected, so the owner has not heard of it. This reports it once the sheet is fully built;
    // without it the folder would reach the owner only with the next edit.
    if (fillFolder)
        write();
}

// Passes on whatever the copy holds, including an empty label or command; nothing is checked here.
void QuickCommandEditSheet::write()
{
    if (m_onChange)
        m_onChange(m_command);
}

void QuickCommandEditSheet::updateTitle()
{
    setTitle(titleFor(m_command));
}

ModalSheet::KeyAction QuickCommandEditSheet::defaultAction()
{
    // Goes through the button's click, so the key and the mouse share one path.
    return {[this] { m_done->click(); }, m_done->isEnabled()};
}

ModalSheet::KeyAction QuickCommandEditSheet::cancelAction()
{
    // Cancelling does not undo anything: the edits have already reached the owner, so this closes
    // the sheet just as "Done" does.
    return {[this] {
        if (m_onDismiss)
            m_onDismiss();
    }};
}

} // namespace bramblet
