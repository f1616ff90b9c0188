/*
 * Collects a quick command's label, command line, folder and icon, and adds, updates or deletes it
 * through the workspace store. Each field's signal copies its value into a member, and canSave()
 * and save() read those members rather than the widgets. When adding, the owner's folder supplies
 * both the starting folder and the package.json whose scripts become suggestion buttons; clicking
 * one fills in label, command and icon but saves nothing. The store call comes first and the
 * dismiss callback last, and cancelling runs the callback alone.
 */
#include "layout/sheets/EditQuickCommandSheet.h"

#include "model/Paths.h"
#include "processes/ShellWords.h"
#include "state/WorkspaceStore.h"
#include "ui/IconPicker.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

namespace bramblet {

namespace {

// An owner that is neither a service nor a project gives an empty text, which then also becomes
// the form's starting folder.
QString ownerFolder(const QuickCommandOwner &owner)
{
    if (const Service *service = owner.service())
        return service->workingDirectory;
    if (const Project *project = owner.project())
        return project->rootPath;
    return QString();
}

// Suggestion buttons share the row in columns at least this wide.
constexpr int suggestionMinimumWidth = 100;
constexpr int suggestionSpacing = 6;
// Must match the side padding of the sheet's content for the column count in the constructor to
// fit; it is used for that sum alone and sets no margin itself.
constexpr int contentPadding = 20;

} // namespace

// The result is all or nothing: {"dev": "vite", "x": 1} gives an empty map, not just "dev". Text
// that is not valid JSON yields a null document and fails the isObject() test. QMap sorts by key,
// so the suggestions appear in name order, not in file order.
QMap<QString, QString> EditQuickCommandSheet::scriptSuggestions(const QString &folder)
{
    QFile file(QDir(paths::expandTilde(folder)).filePath(QStringLiteral("package.json")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return {};
    const QJsonValue scripts = document.object().value(QStringLiteral("scripts"));
    if (!scripts.isObject())
        return {};
    QMap<QString, QString> result;
    const QJsonObject object = scripts.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {};
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

// The script "build" gives "npm run build". Quoting covers the name alone, so it reaches npm as
// one argument.
QString EditQuickCommandSheet::scriptCommand(const QString &scriptName)
{
    return QStringLiteral("npm run ") + ShellWords::quote(scriptName);
}

// The title is chosen in the base initialiser, before commandToEdit is moved into its member; the
// body therefore has to test m_commandToEdit. The dismiss lambda looks at m_onDismiss only when it
// runs, by which time the member is set.
EditQuickCommandSheet::EditQuickCommandSheet(WorkspaceStore &workspaces, Theme &theme, QuickCommandOwner owner,
                                             std::optional<QuickCommand> commandToEdit, std::function<void()> onDismiss,
                                             QWidget *parent)
    : ModalSheet(
          theme, commandToEdit ? QStringLiteral("Edit Quick Command") : QStringLiteral("Add Quick Command"),
          std::nullopt, width,
          [this] {
              if (m_onDismiss)
                  m_onDismiss();
          },
          true, parent)
    , m_workspaces(workspaces)
    , m_owner(std::move(owner))
    , m_commandToEdit(std::move(commandToEdit))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("editQuickCommandSheet"));
    // Editing leaves m_suggestions empty, so the suggestion row is not built. A new command
    // replaces the "~" default with the owner's folder and keeps the "terminal" icon.
    if (m_commandToEdit) {
        m_name = m_commandToEdit->name;
        m_command = m_commandToEdit->command;
        m_workingDirectory = m_commandToEdit->workingDirectory;
        m_selectedIcon = m_commandToEdit->icon;
    } else {
        m_workingDirectory = ownerFolder(m_owner);
        m_suggestions = scriptSuggestions(m_workingDirectory);
    }

    if (!m_suggestions.isEmpty()) {
        auto *grid = new QWidget;
        auto *layout = new QGridLayout(grid);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setHorizontalSpacing(suggestionSpacing);
        layout->setVerticalSpacing(suggestionSpacing);
        const int available = width - 2 * contentPadding;
        // n columns have n - 1 gaps, so one spacing is added to the width before dividing. With
        // the sheet's 450: 450 - 40 = 410, and (410 + 6) / (100 + 6) rounds down to 3. Three
        // columns need 312, four would need 418. The max keeps the divisor used below from
        // becoming zero.
        const int columns = std::max(1, (available + suggestionSpacing) / (suggestionMinimumWidth + suggestionSpacing));
        int i = 0;
        for (auto it = m_suggestions.cbegin(); it != m_suggestions.cend(); ++it, ++i) {
            auto *button = SettingsButtonStyle::makeButton(theme, it.key());
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setMinimumWidth(suggestionMinimumWidth);
            button->setToolTip(it.value());
            // The name is captured by value because the iterator is gone by the time of a click.
            connect(button, &QPushButton::clicked, this, [this, name = it.key()] { applySuggestion(name); });
            // Fills row by row: with 3 columns, the fifth script (i = 4) lands in row 1, column 1.
            layout->addWidget(button, i / columns, i % columns);
            m_suggestionButtons.append(button);
        }
        for (int c = 0; c < columns; ++c)
            layout->setColumnStretch(c, 1);
        m_suggestionRow =
            new SheetField(theme, QStringLiteral("Scripts in package.json"), std::nullopt, std::nullopt, grid);
        m_suggestionRow->setObjectName(QStringLiteral("suggestions"));
        addContent(m_suggestionRow);
    }

    m_nameField = new SettingsTextField(theme, QStringLiteral("Migrate DB"), m_name);
    m_nameField->setObjectName(QStringLiteral("label"));
    m_commandField = new SettingsTextField(theme, QStringLiteral("npm run migrate"), m_command, true);
    m_commandField->setObjectName(QStringLiteral("command"));
    m_folderField = new SheetFolderField(theme, QStringLiteral("~"), m_workingDirectory);
    m_iconPicker = new IconPicker(theme, m_selectedIcon, false);
    m_iconPicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addContent(new SheetField(theme, QStringLiteral("Label"), std::nullopt, std::nullopt, m_nameField));
    addContent(new SheetField(theme, QStringLiteral("Command"), std::nullopt, std::nullopt, m_commandField));
    addContent(new SheetField(theme, QStringLiteral("Folder"), std::nullopt, std::nullopt, m_folderField));
    addContent(new SheetField(theme, QStringLiteral("Icon"), std::nullopt, std::nullopt, m_iconPicker));

    // These handlers end in refresh(), which dereferences m_save. That button is created further
    // down, so the field texts must not change between here and there.
    connect(m_nameField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_name = text;
        refresh();
    });
    connect(m_commandField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_command = text;
        refresh();
    });
    // Neither folder nor icon affects canSave(), so these two handlers skip refresh(); an empty
    // folder can be saved.
    connect(m_folderField, &SheetFolderField::pathChanged, this,
            [this](const QString &path) { m_workingDirectory = path; });
    connect(m_iconPicker, &IconPicker::selectedIconChanged, this,
            [this](const QString &icon) { m_selectedIcon = icon; });
    // Return in a field saves when it can; Save has no key of its own.
    for (SettingsTextField *field : {m_nameField, m_commandField})
        connect(field, &SettingsTextField::submitted, this, &EditQuickCommandSheet::save);

    if (m_commandToEdit) {
        m_delete = makeSheetDeleteButton(theme, QStringLiteral("Delete"), [this] { deleteCommand(); });
        addFooterLeading(m_delete);
    }
    auto *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    addFooter(cancel);
    m_save = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &EditQuickCommandSheet::save);
    addFooter(m_save);
    // Has to come after m_save exists; it disables Save for a new command, whose label and command
    // start empty.
    refresh();
}

bool EditQuickCommandSheet::canSave() const
{
    return !m_name.isEmpty() && !m_command.isEmpty();
}

// Overwrites whatever label and command were typed, but leaves the folder alone. The members are
// set as well as the fields, so they are right whether or not setText() reports a change. The
// suggestions belong to the folder the sheet opened with and are not reloaded when the folder
// field changes.
void EditQuickCommandSheet::applySuggestion(const QString &scriptName)
{
    m_nameField->setText(scriptName);
    m_commandField->setText(scriptCommand(scriptName));
    m_name = scriptName;
    m_command = scriptCommand(scriptName);
    m_selectedIcon = QStringLiteral("play.circle");
    m_iconPicker->setSelectedIcon(m_selectedIcon);
    refresh();
}

// The guard matters because Return in a field calls this directly, even while Save is disabled. It
// then returns without dismissing, so the form stays open.
void EditQuickCommandSheet::save()
{
    if (!canSave())
        return;
    if (m_commandToEdit) {
        // The copy carries over the command's id, so the update refers to the same record; the
        // else branch creates a fresh id.
        QuickCommand edited = *m_commandToEdit;
        edited.name = m_name;
        edited.command = m_command;
        edited.workingDirectory = m_workingDirectory;
        edited.icon = m_selectedIcon;
        m_workspaces.updateQuickCommand(edited, m_owner);
    } else {
        m_workspaces.addQuickCommand(
            QuickCommand{QUuid::createUuid(), m_name, m_command, m_workingDirectory, m_selectedIcon}, m_owner);
    }
    if (m_onDismiss)
        m_onDismiss();
}

void EditQuickCommandSheet::deleteCommand()
{
    if (!m_commandToEdit)
        return;
    // The command is identified by its id, so unsaved changes in the fields play no part in
    // deleting it.
    m_workspaces.deleteQuickCommand(m_commandToEdit->id, m_owner);
    if (m_onDismiss)
        m_onDismiss();
}

void EditQuickCommandSheet::refresh()
{
    m_save->setEnabled(canSave());
}

ModalSheet::KeyAction EditQuickCommandSheet::cancelAction()
{
    return {[this] {
        if (m_onDismiss)
            m_onDismiss();
    }};
}

} // namespace bramblet
