/*
 * Edits one service in a sheet of six tabs, working on copies until the person saves. The
 * constructor copies the service's fields into members, the build methods make one page per tab,
 * and the controls write back into those members. The original record stays untouched as the base
 * for editedService() and for telling new links and commands from old ones. save() hands the
 * merged record to a callback, and cancelling drops the copies. The lists and the notification
 * groups are remade from the members after a change, while the agents editor is made when its tab
 * is first selected.
 */
#include "layout/sheets/ServiceEditSheet.h"

#include "layout/DevicePortMenu.h"
#include "layout/StateBindings.h"
#include "layout/sheets/LinkFieldsRow.h"
#include "layout/sheets/LogPatternListView.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/QuickCommandListRow.h"
#include "layout/sheets/SheetLists.h"
#include "layout/sheets/SheetPresentation.h"
#include "processes/ServiceViewModel.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The order of the segments in the picker. The page shown for a tab follows from the value of the
// enum, not from its place here.
constexpr ServiceEditSheet::Tab allTabs[] = {
    ServiceEditSheet::Tab::general,     ServiceEditSheet::Tab::commands,      ServiceEditSheet::Tab::links,
    ServiceEditSheet::Tab::logPatterns, ServiceEditSheet::Tab::notifications, ServiceEditSheet::Tab::agents,
};

// Spaces and tabs only: a command of other white space still counts as typed.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    // Moves both ends inward and copies what is left: for two leading blanks, "npm start" and one
    // trailing blank, start is 2 and end is 11, so 9 characters remain. For a text of blanks only,
    // start meets end and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The page has no parent yet; the caller must put it into a layout, a stack or a scroll page that
// takes it over. Pass layoutOut to get the layout for adding content.
QWidget *column(int spacing, QVBoxLayout **layoutOut = nullptr)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (layoutOut)
        *layoutOut = layout;
    return page;
}

// Only for pages made by column(), since the cast relies on their vertical layout. Call it after
// the content is added: the stretch must stay last to keep the content at the top, and anything
// added later would sit below it.
QWidget *scrolled(QWidget *page)
{
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addStretch(1);
    return makeSheetScrollPage(page);
}

// The header row of the Commands and Links tabs: a text, flexible space and the add button.
QWidget *headerRow(Theme &theme, const QString &text, QPushButton *button)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *label = new SheetText(theme, text);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

// One factory for the whole process, empty until it is set. Being a local static, it is made on
// first use and does not depend on the start-up order of other globals.
ServiceEditSheet::AgentSettingsEditorFactory &agentSettingsEditorFactory()
{
    static ServiceEditSheet::AgentSettingsEditorFactory factory;
    return factory;
}

// Prefers the record of the running service's model, then the stored one. An id known to neither
// gives a new record that carries just that id, so the sheet can still open.
Service serviceFor(AppState &state, const QUuid &id)
{
    if (ServiceViewModel *model = serviceRunStoreOf(state).viewModel(id))
        return model->project();
    if (auto found = workspaceStoreOf(state).serviceWithId(id))
        return *found;
    Service none;
    none.id = id;
    return none;
}

} // namespace

// Has to be set before a sheet is made: buildAgents() picks the kind of page during construction,
// and a sheet made without a factory keeps its fixed text.
void ServiceEditSheet::setAgentSettingsEditorFactory(AgentSettingsEditorFactory factory)
{
    agentSettingsEditorFactory() = std::move(factory);
}

// The cases cover each tab and there is no default, so a compiler can point out a tab added
// without a label. The last return is for values outside the enum.
QString ServiceEditSheet::label(Tab tab)
{
    switch (tab) {
    case Tab::general:
        return QStringLiteral("General");
    case Tab::commands:
        return QStringLiteral("Commands");
    case Tab::links:
        return QStringLiteral("Links");
    case Tab::logPatterns:
        return QStringLiteral("Patterns");
    case Tab::notifications:
        return QStringLiteral("Notifications");
    case Tab::agents:
        return QStringLiteral("Agents");
    }
    return {};
}

// For a service that already exists. The callbacks use the finished sheet, so the other
// constructor gets empty ones and they are set afterwards.
ServiceEditSheet::ServiceEditSheet(AppState &state, Theme &theme, const QUuid &serviceId, QWidget *parent)
    : ServiceEditSheet(state, theme, serviceFor(state, serviceId), false, nullptr, nullptr, parent)
{
    m_onSave = [this](const Service &service) {
        workspaceStoreOf(m_state).updateService(service);
        dismissSheet(this);
    };
    m_onCancel = [this] { dismissSheet(this); };
}

// For callers that bring their own callbacks, such as when adding a service. The members filled
// here are the working copies; m_project keeps the values from before the edit.
ServiceEditSheet::ServiceEditSheet(AppState &state, Theme &theme, const Service &project, bool isNew, Save onSave,
                                   std::function<void()> onCancel, QWidget *parent)
    : ModalSheet(
          theme, isNew ? QStringLiteral("Add Service") : QStringLiteral("Edit Service"), std::nullopt, width,
          [this] {
              // Looked up when the sheet is closed, not when it is made, since m_onCancel has no
              // value yet while the base class is being constructed.
              if (m_onCancel)
                  m_onCancel();
          },
          true, parent)
    , m_state(state)
    , m_theme(theme)
    , m_project(project)
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
    , m_name(project.name)
    , m_command(project.command)
    , m_workingDirectory(project.workingDirectory)
    , m_quickCommands(project.quickCommands)
    , m_links(project.links)
    , m_notificationOverride(project.notificationOverride)
    , m_logPatterns(project.logPatterns)
    , m_autoRestart(project.autoRestart)
    , m_requires(project.requires_)
    , m_agentLaunchOverrides(project.agentLaunchOverrides)
{
    setObjectName(QStringLiteral("serviceEditSheet"));
    QList<QVariant> options;
    for (Tab tab : allTabs)
        options.append(int(tab));
    m_picker = new SettingsSegmentedPicker(theme, options, int(Tab::general),
                                           [](const QVariant &v) { return label(Tab(v.toInt())); });
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addContent(m_picker);

    m_pages = new QStackedWidget;
    // One height for all tabs, so the sheet does not jump when the person switches between them.
    m_pages->setFixedHeight(tabHeight);
    // selectTab() uses the tab's enum value as the page index, so the pages have to be added in
    // the order of those values. Swapping two of these lines would show the wrong page for both
    // tabs.
    m_pages->addWidget(buildGeneral());
    m_pages->addWidget(buildCommands());
    m_pages->addWidget(buildLinks());
    m_pages->addWidget(buildPatterns());
    m_pages->addWidget(buildNotifications());
    m_pages->addWidget(buildAgents());
    addContent(m_pages);
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { selectTab(Tab(v.toInt())); });

    m_cancelButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_saveButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_saveButton, &QPushButton::clicked, this, &ServiceEditSheet::save);
    addFooter(m_cancelButton);
    addFooter(m_saveButton);
    // Sets the first state, since the text handlers run only on a change: a new service without a
    // name opens with Save disabled.
    updateSaveButton();
}

ServiceEditSheet::~ServiceEditSheet()
{
    // A command sheet going down with this one must not call back into it.
    if (m_commandDialog)
        m_commandDialog->disconnect(this);
}

// Brings picker, pages and m_tab in line, whether the person picked the tab or code asked for it.
// Pages that depend on other settings are brought up to date before they become visible.
void ServiceEditSheet::selectTab(Tab tab)
{
    m_tab = tab;
    m_picker->setSelection(int(tab));
    if (tab == Tab::notifications)
        rebuildNotifications(); // the global values are read when the tab is drawn
    if (tab == Tab::agents)
        buildAgentsEditor();
    m_pages->setCurrentIndex(int(tab));
}

QWidget *ServiceEditSheet::buildGeneral()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(16, &layout);
    // The fields get their values here, before their signals are connected below. The handlers
    // update the Save button, which the constructor makes only after all pages, so they must not
    // run during the build.
    m_nameField = new SettingsTextField(m_theme, QStringLiteral("Service name"), m_name);
    m_commandField = new SettingsTextField(m_theme, QStringLiteral("No command set"), m_command);
    m_folderField = new SheetFolderField(m_theme, QStringLiteral("~/projects/my-app"), m_workingDirectory);
    layout->addWidget(new SheetField(m_theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_nameField));
    auto *commandRow = new QWidget;
    auto *commandLine = new QHBoxLayout(commandRow);
    commandLine->setContentsMargins(0, 0, 0, 0);
    commandLine->setSpacing(6);
    commandLine->addWidget(m_commandField, 1);
    m_serviceDeviceField = SettingsButtonStyle::makeButton(m_theme, QString());
    // The button starts without a label and is shown or hidden by updateServiceDeviceField(),
    // which has to be called once the row is complete.
    m_serviceDeviceField->setObjectName(QStringLiteral("deviceField"));
    // The chevrons at the right end, as the settings pickers show them; the label leaves them room.
    auto *chevrons = new QHBoxLayout(m_serviceDeviceField);
    chevrons->setContentsMargins(0, 0, 8, 0);
    chevrons->addStretch(1);
    auto *symbol = new SymbolView(m_theme, QStringLiteral("chevron.up.chevron.down"), 9,
                                  [](const Theme &t) { return t.textTertiary(); });
    // Lets clicks on the symbol through to the button below it; otherwise the right end of the
    // button would not open the menu.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevrons->addWidget(symbol);
    connect(m_serviceDeviceField, &QPushButton::clicked, this, &ServiceEditSheet::openServiceDeviceField);
    commandLine->addWidget(m_serviceDeviceField);
    layout->addWidget(new SheetField(m_theme, QStringLiteral("Command"), std::nullopt, std::nullopt, commandRow));
    updateServiceDeviceField();
    layout->addWidget(new SheetField(m_theme, QStringLiteral("Folder"), std::nullopt, std::nullopt, m_folderField));
    connect(m_nameField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_name = text;
        updateSaveButton();
    });
    // A changed command can make the service savable or not, and can also name another device, so
    // both are checked again.
    connect(m_commandField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_command = text;
        updateSaveButton();
        updateServiceDeviceField();
    });
    // The folder takes part in working out the device, so it has to be checked again even though
    // the command stayed the same.
    connect(m_folderField, &SheetFolderField::pathChanged, this, [this](const QString &path) {
        m_workingDirectory = path;
        updateServiceDeviceField();
    });

    auto *restart = new SettingsGroup(m_theme, std::nullopt, std::nullopt);
    m_restartSwitch = new SettingsSwitch(m_theme, m_autoRestart);
    m_restartSwitch->setObjectName(QStringLiteral("autoRestart"));
    restart->addRow(new SettingsRow(m_theme, QStringLiteral("Restart when it crashes"),
                                    QStringLiteral("Starts the service again after a crash, up to 3 times in a row."),
                                    m_restartSwitch));
    connect(m_restartSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_autoRestart = on; });
    layout->addWidget(restart);

    // The group is put into a holder of its own, so it can be replaced or hidden without
    // disturbing its place above the page's stretch.
    auto *holder = new QWidget;
    m_requiresHolder = new QVBoxLayout(holder);
    m_requiresHolder->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder);
    rebuildRequires();
    return scrolled(page);
}

// Makes a switch for each candidate, on if the working copy already requires it. Without
// candidates the whole holder is hidden and m_requiresGroup stays null. A required service that is
// not among the candidates gets no switch, and its id is saved again unchanged.
void ServiceEditSheet::rebuildRequires()
{
    if (m_requiresGroup) {
        // Hidden at once because the deletion waits for the event loop, and until then the old
        // group would show beside the new one.
        m_requiresGroup->hide();
        m_requiresGroup->deleteLater();
        m_requiresGroup = nullptr;
    }
    const QList<Service> candidates = serviceRunStoreOf(m_state).transitiveRequirements(m_project.id);
    m_requiresHolder->parentWidget()->setVisible(!candidates.isEmpty());
    if (candidates.isEmpty())
        return;
    auto *group = new SettingsGroup(
        m_theme, QStringLiteral("Requires"),
        QStringLiteral(
            "Starting this service starts these first and waits until they accept connections on their port."));
    group->setObjectName(QStringLiteral("requires"));
    bool first = true;
    for (const Service &candidate : candidates) {
        if (!first)
            group->addRow(new SettingsDivider(m_theme));
        first = false;
        auto *toggle = new SettingsSwitch(m_theme, m_requires.contains(candidate.id));
        // Lets code that gets the switches from requirementSwitches() tell which service each one
        // stands for.
        toggle->setProperty("serviceId", candidate.id);
        connect(toggle, &QAbstractButton::toggled, this,
                [this, id = candidate.id](bool on) { setRequirement(id, on); });
        group->addRow(new SettingsRow(m_theme, candidate.name, std::nullopt, toggle));
    }
    m_requiresGroup = group;
    m_requiresHolder->addWidget(group);
}

QList<SettingsSwitch *> ServiceEditSheet::requirementSwitches() const
{
    return m_requiresGroup ? m_requiresGroup->findChildren<SettingsSwitch *>() : QList<SettingsSwitch *>{};
}

// Switching on twice adds the id once, and switching off removes every copy of it, so the list
// ends up right whatever it held before.
void ServiceEditSheet::setRequirement(const QUuid &serviceId, bool on)
{
    if (on) {
        if (!m_requires.contains(serviceId))
            m_requires.append(serviceId);
    } else {
        m_requires.detach();
        m_requires.removeAll(serviceId);
    }
}

// Beside a command that runs a mobile app on a device it names (or could name): the device it
// names, and a menu of the devices that rewrites the command being edited.
void ServiceEditSheet::updateServiceDeviceField()
{
    if (m_serviceDeviceField == nullptr) {
        return;
    }
    DevicePort &devices = *neighboursOf(m_state).devices;
    // No label means that the command has nothing to do with a device, and the button is hidden.
    // The answer depends on the text as typed, so the button can come and go while the person
    // types.
    const std::optional<QString> label = devices.deviceFieldLabel(m_command, m_workingDirectory);
    // The list is read again when the field appears and when its menu opens, not at every key.
    if (label && !m_serviceDeviceFieldShown) {
        devices.refreshDevices();
    }
    // Remembers the last answer, so the check above sees only the step from hidden to shown. While
    // the label stays, further typing changes the text of the button without reading the devices
    // again.
    m_serviceDeviceFieldShown = label.has_value();
    m_serviceDeviceField->setVisible(m_serviceDeviceFieldShown);
    if (label) {
        m_serviceDeviceField->setText(*label + QStringLiteral("      "));
    }
}

void ServiceEditSheet::openServiceDeviceField()
{
    QMenu menu(this);
    fillServiceDeviceField(&menu);
    menu.exec(m_serviceDeviceField->mapToGlobal(QPoint(0, m_serviceDeviceField->height())));
}

// Fills the menu from the command as it stands now, after asking for a fresh list of devices. Kept
// apart from openServiceDeviceField(), which blocks while the menu is open, so the entries can be
// made without showing it.
void ServiceEditSheet::fillServiceDeviceField(QMenu *menu)
{
    std::shared_ptr<DevicePort> devices = neighboursOf(m_state).devices;
    devices->refreshDevices();
    const QPointer<ServiceEditSheet> self(this);
    // The callback may run after the sheet is gone, so it holds the sheet weakly and checks it
    // first. The device port is held by a shared pointer and stays alive as long as the callback
    // does.
    fillDevicePortMenu(menu, devices->deviceFieldItems(m_command, m_workingDirectory), m_theme,
                       [self, devices](const QString &key) {
                           if (!self) {
                               return;
                           }
                           if (const std::optional<QString> command =
                                   devices->commandForDevice(self->m_command, self->m_workingDirectory, key)) {
                               // Written to the field and not to m_command: the field's change
                               // handler copies the text, checks Save and updates the device
                               // button, so all of them follow one path. A device that gives no
                               // command changes nothing.
                               self->m_commandField->setText(*command);
                           }
                       });
}

QWidget *ServiceEditSheet::buildCommands()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(12, &layout);
    auto *add = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Add Command"));
    add->setObjectName(QStringLiteral("addCommand"));
    connect(add, &QPushButton::clicked, this, &ServiceEditSheet::addCommand);
    layout->addWidget(
        headerRow(m_theme, QStringLiteral("Commands you run often, like tests or migrations. Drag to reorder."), add));
    m_commandsEmpty = makeSheetListEmptyText(m_theme, QStringLiteral("No quick commands yet"));
    layout->addWidget(m_commandsEmpty);
    m_commandList =
        makeSheetList(m_theme,
                      {[this](const QList<QUuid> &order) { moveCommands(order); },
                       [this](const QList<QUuid> &ids) {
                           m_quickCommands.detach();
                           // Removes by id, because the list reports the selected entries and not
                           // their positions. The rows are then remade, which also corrects the
                           // positions they hold.
                           m_quickCommands.removeIf([&](const QuickCommand &c) { return ids.contains(c.id); });
                           rebuildCommandRows();
                       }});
    m_commandList->setObjectName(QStringLiteral("commands"));
    layout->addWidget(m_commandList, 1);
    // Takes the free height when the list is hidden, so the empty text stays below the header.
    // While the list is visible its stretch of 1 outweighs this 0 and the list gets the room.
    layout->addStretch(0);
    rebuildCommandRows();
    return page;
}

// Each row remembers its command's position for editing, so this has to follow every change to the
// order or the number of commands. With old rows, removing entry 0 would make the row of entry 1
// open the wrong command.
void ServiceEditSheet::rebuildCommandRows()
{
    QList<std::pair<QUuid, QWidget *>> rows;
    for (int i = 0; i < m_quickCommands.size(); ++i) {
        auto *row = new QuickCommandListRow(m_theme, m_quickCommands[i], [this, i] { editCommand(i); });
        rows.append({m_quickCommands[i].id, new SheetListRow(m_theme, row)});
    }
    fillSheetList(m_commandList, rows);
    m_commandsEmpty->setVisible(m_quickCommands.isEmpty());
    m_commandList->setVisible(!m_quickCommands.isEmpty());
}

// Rebuilds the list in the order of the given ids and skips ids it does not know. With commands A,
// B, C and the order C, A, the result is C, A, B, so an incomplete order never loses a command.
void ServiceEditSheet::moveCommands(const QList<QUuid> &order)
{
    QList<QuickCommand> moved;
    for (const QUuid &id : order) {
        for (const QuickCommand &command : std::as_const(m_quickCommands)) {
            if (command.id == id)
                moved.append(command);
        }
    }
    // Entries the order does not name keep their place at the end.
    for (const QuickCommand &command : std::as_const(m_quickCommands)) {
        if (!order.contains(command.id))
            moved.append(command);
    }
    m_quickCommands = moved;
    rebuildCommandRows();
}

// The command joins the list before it is edited, since the edit sheet writes into an existing
// entry. If the person leaves it empty, dismissCommand() takes it out again. It starts in the
// folder now shown in the sheet, saved or not.
void ServiceEditSheet::addCommand()
{
    QuickCommand command;
    command.id = QUuid::createUuid();
    command.workingDirectory = m_workingDirectory;
    command.icon = QStringLiteral("terminal");
    m_quickCommands.append(command);
    rebuildCommandRows();
    editCommand(int(m_quickCommands.size()) - 1);
}

// Opens the sheet for one command, closing one that is still open, so there is at most one. An
// index outside the list is ignored. Changes go straight into the working copy by id, and still
// reach the service only through Save.
void ServiceEditSheet::editCommand(int index)
{
    if (index < 0 || index >= m_quickCommands.size())
        return;
    closeCommandSheet();
    m_editingCommandIndex = index;
    const QUuid id = m_quickCommands[index].id;
    auto *sheet = new QuickCommandEditSheet(
        m_theme, m_quickCommands[index], m_workingDirectory,
        [this, id](const QuickCommand &changed) {
            for (QuickCommand &command : m_quickCommands) {
                if (command.id == id)
                    command = changed;
            }
        },
        [this] { dismissCommand(true); }, [this] { dismissCommand(false); });
    m_commandSheet = sheet;
    m_commandDialog = presentSheet(sheet, this);
    // closeCommandSheet() cuts this connection before it closes the dialog, so the handler runs
    // only when the dialog goes without passing through dismissCommand().
    connect(m_commandDialog, &QObject::destroyed, this, [this] {
        // Closed some other way: only the index goes.
        m_editingCommandIndex.reset();
        rebuildCommandRows();
    });
}

// Ends the editing of a command, by its Delete action or by closing. A command with a name but no
// command text, or the reverse, is kept; only one with both empty goes without being asked for.
// The size check covers a list that became shorter while the sheet was open.
void ServiceEditSheet::dismissCommand(bool deleteIt)
{
    if (m_editingCommandIndex && *m_editingCommandIndex < m_quickCommands.size()) {
        const QuickCommand &command = m_quickCommands[*m_editingCommandIndex];
        // A new command left without name and command is dropped.
        if (deleteIt || (command.name.isEmpty() && command.command.isEmpty()))
            m_quickCommands.removeAt(*m_editingCommandIndex);
    }
    // Reset before the dialog closes and the rows are remade, so neither step sees an index that
    // may now belong to another command.
    m_editingCommandIndex.reset();
    closeCommandSheet();
    rebuildCommandRows();
}

void ServiceEditSheet::closeCommandSheet()
{
    if (m_commandDialog) {
        // The members are cleared before the dialog is closed, so code that runs during the close
        // finds no sheet. Disconnecting comes first too, or the destroyed handler would later
        // reset the index of a sheet opened in the meantime.
        QDialog *dialog = m_commandDialog;
        m_commandDialog = nullptr;
        m_commandSheet = nullptr;
        dialog->disconnect(this);
        dialog->close();
    }
}

QWidget *ServiceEditSheet::buildLinks()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(12, &layout);
    auto *add = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Add Link"));
    add->setObjectName(QStringLiteral("addLink"));
    connect(add, &QPushButton::clicked, this, &ServiceEditSheet::addLink);
    layout->addWidget(
        headerRow(m_theme, QStringLiteral("Links you open from the service's header. Drag to reorder."), add));
    m_linksEmpty = makeSheetListEmptyText(m_theme, QStringLiteral("No links yet"));
    layout->addWidget(m_linksEmpty);
    m_linkList = makeSheetList(m_theme,
                               {[this](const QList<QUuid> &order) {
                                    // The same rule as for commands: the named links in the given
                                    // order, then the others. Links A, B, C with the order B end
                                    // as B, A, C.
                                    QList<ProjectLink> moved;
                                    for (const QUuid &id : order) {
                                        for (const ProjectLink &link : std::as_const(m_links)) {
                                            if (link.id == id)
                                                moved.append(link);
                                        }
                                    }
                                    for (const ProjectLink &link : std::as_const(m_links)) {
                                        if (!order.contains(link.id))
                                            moved.append(link);
                                    }
                                    m_links = moved;
                                    rebuildLinkRows();
                                },
                                [this](const QList<QUuid> &ids) {
                                    m_links.detach();
                                    m_links.removeIf([&](const ProjectLink &l) { return ids.contains(l.id); });
                                    rebuildLinkRows();
                                }});
    m_linkList->setObjectName(QStringLiteral("links"));
    layout->addWidget(m_linkList, 1);
    rebuildLinkRows();
    return page;
}

// An edit in a row changes m_links but does not remake the rows: that would replace the field the
// person is typing in. Only adding, removing and reordering come back here.
void ServiceEditSheet::rebuildLinkRows()
{
    QList<std::pair<QUuid, QWidget *>> rows;
    for (const ProjectLink &link : std::as_const(m_links)) {
        auto *content = new LinkFieldsRow(m_theme, link);
        connect(content, &LinkFieldsRow::edited, this,
                [this](const ProjectLink &edited) { LinkFieldsRow::applyEdit(m_links, edited); });
        connect(content, &LinkFieldsRow::removeRequested, this, &ServiceEditSheet::removeLink);
        rows.append({link.id, new SheetListRow(m_theme, content)});
    }
    fillSheetList(m_linkList, rows);
    m_linksEmpty->setVisible(m_links.isEmpty());
    m_linkList->setVisible(!m_links.isEmpty());
}

void ServiceEditSheet::addLink()
{
    // Starts with example values that the person overwrites. The new id is what makes save()
    // recognize the link as added.
    m_links.append(
        ProjectLink{QUuid::createUuid(), QStringLiteral("New Link"), QStringLiteral("http://localhost:3000")});
    rebuildLinkRows();
}

void ServiceEditSheet::removeLink(const QUuid &linkId)
{
    m_links.detach();
    m_links.removeIf([&](const ProjectLink &l) { return l.id == linkId; });
    rebuildLinkRows();
}

QWidget *ServiceEditSheet::buildPatterns()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(16, &layout);
    // The view reports its whole list after a change, so the working copy is replaced and never
    // merged.
    m_patternList = new LogPatternListView(
        m_theme, m_logPatterns, QStringLiteral("Service Log Patterns"),
        QStringLiteral(
            "Patterns for this service only. They override workspace and global patterns with the same name."),
        [this](const QList<LogPattern> &patterns) { m_logPatterns = patterns; });
    layout->addWidget(m_patternList);
    return scrolled(page);
}

QWidget *ServiceEditSheet::buildNotifications()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(16, &layout);
    // The groups come and go with the switch; they live in a holder so the page keeps its stretch.
    m_notifications = column(16, &m_notificationsHolder);
    layout->addWidget(m_notifications);
    rebuildNotifications();
    return scrolled(page);
}

QuickCommandEditSheet *ServiceEditSheet::commandSheet() const
{
    return m_commandSheet;
}

QWidget *ServiceEditSheet::notificationsPage() const
{
    return m_notifications;
}

// Switching on starts from a copy of the global settings as they are now, and later changes to
// those do not reach it. Switching off throws the copy away, so switching on again starts from the
// global values and not from the earlier choices.
void ServiceEditSheet::setUsesSeparateNotifications(bool on)
{
    if (on)
        m_notificationOverride = settingsStoreOf(m_state).settings().notifications;
    else
        m_notificationOverride.reset();
    // Rebuilding deletes the switch that called us: wait until its signal has returned.
    QMetaObject::invokeMethod(
        this, [this] { rebuildNotifications(); }, Qt::QueuedConnection);
}

// Empties the holder and builds the groups again from m_notificationOverride. The first group is
// always there; the others exist only while the service has settings of its own.
void ServiceEditSheet::rebuildNotifications()
{
    while (m_notificationsHolder->count() > 0) {
        QLayoutItem *item = m_notificationsHolder->takeAt(0);
        if (item->widget()) {
            // Deleting the layout item does not delete its widget. The widget is hidden now and
            // deleted later, so it neither shows beside the new groups nor goes while one of its
            // signals is still being handled.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    auto *separate = new SettingsGroup(m_theme, std::nullopt, std::nullopt);
    auto *separateSwitch = new SettingsSwitch(m_theme, m_notificationOverride.has_value());
    separateSwitch->setObjectName(QStringLiteral("separateNotifications"));
    separate->addRow(new SettingsRow(
        m_theme, QStringLiteral("Use separate settings"),
        m_notificationOverride
            ? std::nullopt
            : std::optional<QString>(QStringLiteral("This service uses the notification settings in Settings.")),
        separateSwitch));
    connect(separateSwitch, &QAbstractButton::toggled, this, &ServiceEditSheet::setUsesSeparateNotifications);
    m_notificationsHolder->addWidget(separate);

    if (m_notificationOverride) {
        // Makes a switch tied to one flag of the override, named by a pointer to member, so one
        // handler serves all flags.
        const auto bind = [this](const char *name, bool NotificationSettings::*field) {
            auto *toggle = new SettingsSwitch(m_theme, (*m_notificationOverride).*field);
            toggle->setObjectName(QLatin1String(name));
            connect(toggle, &QAbstractButton::toggled, this, [this, field](bool on) {
                // The override can already be gone: after switching off the separate settings
                // these switches remain until the queued rebuild, and writing through an empty
                // optional would be undefined.
                if (m_notificationOverride)
                    (*m_notificationOverride).*field = on;
            });
            return toggle;
        };
        // Only sets the first state of the rows below; later toggles are followed by the
        // connection at the end of this block.
        const bool enabled = m_notificationOverride->enabled;
        auto *main = new SettingsGroup(m_theme, std::nullopt, std::nullopt);
        auto *enabledSwitch = bind("enabled", &NotificationSettings::enabled);
        main->addRow(new SettingsRow(m_theme, QStringLiteral("Notifications"), std::nullopt, enabledSwitch));
        main->addRow(new SettingsDivider(m_theme));
        auto *sounds = new SettingsRow(m_theme, QStringLiteral("Play sounds"), std::nullopt,
                                       bind("playSounds", &NotificationSettings::playSounds));
        sounds->setEnabled(enabled);
        main->addRow(sounds);
        m_notificationsHolder->addWidget(main);

        auto *actions = new SettingsGroup(m_theme, QStringLiteral("Quick Actions"), std::nullopt);
        actions->setObjectName(QStringLiteral("quickActions"));
        actions->addRow(new SettingsRow(m_theme, QStringLiteral("Notify on success"), std::nullopt,
                                        bind("notifyOnSuccess", &NotificationSettings::notifyOnQuickActionSuccess)));
        actions->addRow(new SettingsDivider(m_theme));
        actions->addRow(new SettingsRow(m_theme, QStringLiteral("Notify on failure"), std::nullopt,
                                        bind("notifyOnFailure", &NotificationSettings::notifyOnQuickActionFailure)));
        actions->addRow(new SettingsDivider(m_theme));
        actions->addRow(new SettingsRow(m_theme, QStringLiteral("Notify when input is needed"), std::nullopt,
                                        bind("notifyOnInputRequired", &NotificationSettings::notifyOnInputRequired)));
        actions->setEnabled(enabled);
        m_notificationsHolder->addWidget(actions);
        // "Notifications" off dims the rest but keeps its values.
        connect(enabledSwitch, &QAbstractButton::toggled, this, [sounds, actions](bool on) {
            sounds->setEnabled(on);
            actions->setEnabled(on);
        });
    }
}

// Makes one of two pages. Without a factory it is a fixed text and m_agentsHolder stays null,
// which later tells buildAgentsEditor() to do nothing. With one it is an empty holder without a
// scroll page around it.
QWidget *ServiceEditSheet::buildAgents()
{
    if (!agentSettingsEditorFactory()) {
        QVBoxLayout *layout = nullptr;
        QWidget *page = column(16, &layout);
        layout->addWidget(new ThemedLabel(m_theme, QStringLiteral("Agent Settings"), systemFont(13, QFont::DemiBold),
                                          [](const Theme &t) { return t.textStrong(); }));
        layout->addWidget(new SheetText(m_theme,
                                        QStringLiteral("How agent sessions start from this service. Values set "
                                                       "here take priority over the global settings.")));
        return scrolled(page);
    }
    // The editor scrolls by itself; it is made when the tab is first shown.
    auto *page = new QWidget;
    m_agentsHolder = new QVBoxLayout(page);
    m_agentsHolder->setContentsMargins(0, 0, 0, 0);
    return page;
}

// Called each time the tab is selected but makes the editor once, so switching tabs keeps what the
// person has entered. If the factory returns no editor, the next visit tries again.
void ServiceEditSheet::buildAgentsEditor()
{
    const AgentSettingsEditorFactory &factory = agentSettingsEditorFactory();
    if (m_agentsEditor != nullptr || m_agentsHolder == nullptr || !factory)
        return;
    // Edits land in the working copy only; Save hands them over with the rest, Cancel drops them.
    m_agentsEditor = factory(m_theme, m_agentLaunchOverrides, settingsStoreOf(m_state).settings().agentLaunchDefaults,
                             [this](const AgentLaunchSettings &settings) { m_agentLaunchOverrides = settings; });
    if (m_agentsEditor != nullptr)
        m_agentsHolder->addWidget(m_agentsEditor);
}

// The one rule for saving, used by the button, the keyboard action and save() itself. The trimming
// serves this test only: the command is stored as it was typed.
bool ServiceEditSheet::canSave() const
{
    return !m_name.isEmpty() && !trimmedOfSpacesAndTabs(m_command).isEmpty();
}

void ServiceEditSheet::updateSaveButton()
{
    m_saveButton->setEnabled(canSave());
}

// Starts from the original record and replaces only what the sheet edits, so the id and any other
// field pass through unchanged. A new editable field needs a line here, or its changes are lost on
// Save.
Service ServiceEditSheet::editedService() const
{
    Service service = m_project;
    service.name = m_name;
    service.command = m_command;
    service.workingDirectory = m_workingDirectory;
    service.quickCommands = m_quickCommands;
    service.links = m_links;
    service.notificationOverride = m_notificationOverride;
    service.logPatterns = m_logPatterns;
    service.autoRestart = m_autoRestart;
    service.requires_ = m_requires;
    service.agentLaunchOverrides = m_agentLaunchOverrides;
    return service;
}

void ServiceEditSheet::save()
{
    // Checked again although the button is disabled, because save() can also be reached from the
    // keyboard action.
    if (!canSave())
        return;
    const Service service = editedService();
    // Compares by id alone: going from a, b to b, c counts as new because of c, while renaming b
    // or removing a does not.
    const auto hasNew = [](const auto &now, const auto &before) {
        return std::any_of(now.cbegin(), now.cend(), [&](const auto &entry) {
            return std::none_of(before.cbegin(), before.cend(), [&](const auto &old) { return old.id == entry.id; });
        });
    };
    // Worked out before the callback runs, because it reads the working copies, which go with the
    // sheet.
    const bool newLink = hasNew(m_links, m_project.links);
    const bool newCommand = hasNew(m_quickCommands, m_project.quickCommands);
    AppState &state = m_state;
    // A copy, since the member would be destroyed together with the sheet while it is still being
    // called. The state is held by a local reference for the same reason.
    Save onSave = m_onSave;
    // The presenter may delete the sheet in onSave: nothing of it is read afterwards.
    if (onSave)
        onSave(service);
    if (newLink)
        completeGuideTask(state, GuideTask::addLink);
    if (newCommand)
        completeGuideTask(state, GuideTask::addQuickCommand);
}

// The keyboard's way to save. The flag is read at the time of asking, so it follows the current
// text as the button does.
ModalSheet::KeyAction ServiceEditSheet::defaultAction()
{
    return {[this] { save(); }, canSave()};
}

ModalSheet::KeyAction ServiceEditSheet::cancelAction()
{
    // Goes through the button, so the keyboard and the mouse cancel in exactly the same way.
    return {[this] { m_cancelButton->click(); }};
}

} // namespace bramblet
