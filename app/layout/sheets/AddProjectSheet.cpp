/*
 * Collects a new service's folder, name, command, quick commands and links on three pages, then
 * adds the service to a workspace. Widgets write each edit straight into members, and validation
 * and add() read those members, not the widgets. applyFolder() fills in the name and the command;
 * it runs for a folder from the folder field, for the initial directory and again once the device
 * list has arrived. add() tells the caller, starts the service if asked and dismisses the sheet
 * only after the store has accepted the service.
 */
#include "layout/sheets/AddProjectSheet.h"

#include "layout/sheets/LinkFieldsRow.h"
#include "layout/sheets/SheetLists.h"
#include "layout/sheets/SheetPresentation.h"
#include "state/AppState.h"
#include "state/PanelUIStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/ChromeIconButton.h"
#include "ui/IconPicker.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

constexpr AddProjectSheet::Tab allTabs[] = {AddProjectSheet::Tab::general, AddProjectSheet::Tab::commands,
                                            AddProjectSheet::Tab::links};

// An empty text is blank too, while a line break counts as content.
bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// With the home folder /home/u, "~/projects/my-app" becomes "/home/u/projects/my-app": mid(1)
// drops the tilde and keeps the slash. Other forms, such as "~name/x", come back unchanged.
QString expandHome(const QString &path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QWidget *pageColumn(QVBoxLayout **layoutOut)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 12, 0); // room for the scroll bar
    layout->setSpacing(16);
    *layoutOut = layout;
    return page;
}

void clearLayout(QVBoxLayout *layout)
{
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(0);
        if (item->widget()) {
            // deleteLater() leaves the widget in place until control is back in the event loop;
            // hiding it keeps the old row from showing beside the new ones.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        // takeAt() hands the item over to the caller. Deleting it does not delete its widget,
        // which is why the widget is dealt with first.
        delete item;
    }
}

} // namespace

QString AddProjectSheet::label(Tab tab)
{
    switch (tab) {
    case Tab::general:
        return QStringLiteral("General");
    case Tab::commands:
        return QStringLiteral("Commands");
    case Tab::links:
        return QStringLiteral("Links");
    }
    // Reached only by a value outside the enumerators, which a cast from the picker's integer
    // could produce.
    return {};
}

QString AddProjectSheet::refusedText()
{
    return QStringLiteral("The service could not be added: its workspace no longer exists.");
}

// The stores, theme and devices are used after construction as well, so they must outlive the
// sheet. Until loadDevices() has finished, detection works with no devices.
AddProjectSheet::AddProjectSheet(Stores stores, Theme &theme, const QUuid &workspaceId,
                                 std::optional<QString> initialDirectory, Added onAdded,
                                 std::function<void()> onDismiss, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("Add Service"), std::nullopt, width, [this] { dismiss(); }, true, parent)
    , m_stores(stores)
    , m_theme(theme)
    , m_workspaceId(workspaceId)
    , m_onAdded(std::move(onAdded))
    , m_onDismiss(std::move(onDismiss))
    , m_devices(ProjectCommandDetector::Devices::none)
    , m_startsRightAway(stores.ui.interface().addServiceStartsRightAway)
{
    setObjectName(QStringLiteral("addProjectSheet"));
    QList<QVariant> options;
    for (Tab tab : allTabs)
        options.append(int(tab));
    // The picker deals in QVariant, so a tab travels as its integer value and is cast back here
    // and in the selection handler.
    m_picker = new SettingsSegmentedPicker(theme, options, int(Tab::general),
                                           [](const QVariant &v) { return label(Tab(v.toInt())); });
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { selectTab(Tab(v.toInt())); });
    addContent(m_picker);

    m_pages = new QStackedWidget;
    // The height is fixed, so added command or link rows scroll inside their page and do not make
    // the sheet grow.
    m_pages->setFixedHeight(scrollHeight);
    // selectTab() uses the tab's integer value as the page index, so the pages must be added in
    // the order of the enumerators.
    m_pages->addWidget(makeSheetScrollPage(buildGeneral()));
    m_pages->addWidget(makeSheetScrollPage(buildCommands()));
    m_pages->addWidget(makeSheetScrollPage(buildLinks()));
    addContent(m_pages);

    m_error = new SheetMessage(theme, refusedText(), true);
    m_error->setObjectName(QStringLiteral("addError"));
    m_error->hide();
    addContent(m_error);

    m_startToggle = new QCheckBox(QStringLiteral("Start right away"));
    m_startToggle->setObjectName(QStringLiteral("startRightAway"));
    m_startToggle->setFont(systemFont(13));
    // Set before the toggled signal is connected, so showing the remembered choice does not write
    // it back to the store.
    m_startToggle->setChecked(m_startsRightAway);
    theme.follow(m_startToggle, [this] {
        QPalette p = m_theme.palette();
        p.setColor(QPalette::WindowText, m_theme.text());
        m_startToggle->setPalette(p);
    });
    connect(m_startToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_startsRightAway = on;
        // Remembered at once, whether or not a service is added.
        InterfaceState remembered = m_stores.ui.interface();
        // The other fields go back just as they were read a moment ago, so settings changed
        // elsewhere while the sheet was open are kept.
        remembered.addServiceStartsRightAway = on;
        m_stores.ui.setInterface(remembered);
    });
    addFooterLeading(m_startToggle);

    m_cancelButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_addButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Service"), true);
    m_addButton->setObjectName(QStringLiteral("addService"));
    m_addButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &AddProjectSheet::dismiss);
    connect(m_addButton, &QPushButton::clicked, this, &AddProjectSheet::add);
    addFooter(m_cancelButton);
    addFooter(m_addButton);

    // Has to follow the building of the pages and the buttons: applyFolder() reads the folder
    // field and ends by enabling or disabling the Add button.
    if (m_workingDirectory.isEmpty() && initialDirectory && !initialDirectory->isEmpty()) {
        m_workingDirectory = *initialDirectory;
        // applyFolder() takes the path from the field, so the field must hold it first.
        m_folderField->setPath(m_workingDirectory);
        applyFolder();
    }
    // Without an initial directory nothing has set the button yet; with an empty form it must
    // start disabled.
    updateAddButton();
    // Bound to the sheet: a list that arrives after it closed is dropped.
    QCoro::connect(loadDevices(), this, [] {});
}

// The device source is dereferenced here, so the state's neighbours must already have one.
AddProjectSheet::Stores AddProjectSheet::Stores::of(AppState &state)
{
    return {workspaceStoreOf(state), serviceRunStoreOf(state), panelUIStoreOf(state), *state.neighbours().devices};
}

QCoro::Task<> AddProjectSheet::loadDevices()
{
    // The sheet may be destroyed while the coroutine waits. Members may be touched again only
    // after this pointer has been checked.
    QPointer<AddProjectSheet> self(this);
    const ProjectCommandDetector::Devices devices = co_await m_stores.devices.currentDevices();
    if (!self)
        co_return;
    // Stored even when no folder is set, so that a folder chosen later is detected with these
    // devices.
    m_devices = devices;
    m_devicesLoaded = true;
    // Replaces only a command the user has not edited, so a mobile project's gains its device.
    if (!m_workingDirectory.isEmpty())
        applyFolder();
}

QWidget *AddProjectSheet::buildGeneral()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = pageColumn(&layout);
    m_folderField = new SheetFolderField(m_theme, QStringLiteral("~/projects/my-app"), m_workingDirectory,
                                         [this] { applyFolder(); });
    m_nameField = new SettingsTextField(m_theme, QStringLiteral("My Service"));
    m_commandField = new SettingsTextField(m_theme, QStringLiteral("No command set"));
    layout->addWidget(new SheetField(m_theme, QStringLiteral("Folder"),
                                     QStringLiteral("Choosing a folder fills in the name and detects the run command."),
                                     std::nullopt, m_folderField));
    layout->addWidget(new SheetField(m_theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_nameField));
    layout->addWidget(new SheetField(m_theme, QStringLiteral("Command"),
                                     QStringLiteral("Runs in the folder when the service starts."), std::nullopt,
                                     m_commandField));
    layout->addStretch(1);
    // Only records the path. The name and command are filled in by the callback given to the field
    // above, not by this signal.
    connect(m_folderField, &SheetFolderField::pathChanged, this, [this](const QString &path) {
        m_workingDirectory = path;
        updateAddButton();
    });
    connect(m_nameField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_name = text;
        updateAddButton();
    });
    // When applyFolder() sets the field's text, a signal from it only writes back the same value,
    // so the command still counts as the detected one.
    connect(m_commandField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_command = text;
        updateAddButton();
    });
    return page;
}

QWidget *AddProjectSheet::buildCommands()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = pageColumn(&layout);
    layout->addWidget(new SheetText(
        m_theme,
        QStringLiteral("Commands you run often, like tests or migrations. They show in the service's header.")));
    // The rows get a widget and layout of their own, so a rebuild can clear them without touching
    // the introduction and the Add button.
    auto *rows = new QWidget;
    m_commandRows = new QVBoxLayout(rows);
    m_commandRows->setContentsMargins(0, 0, 0, 0);
    m_commandRows->setSpacing(8);
    layout->addWidget(rows);
    auto *add = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Add Command"));
    add->setObjectName(QStringLiteral("addCommand"));
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(add, &QPushButton::clicked, this, &AddProjectSheet::addCommand);
    layout->addWidget(add);
    layout->addStretch(1);
    rebuildCommandRows();
    return page;
}

QWidget *AddProjectSheet::buildLinks()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = pageColumn(&layout);
    layout->addWidget(new SheetText(
        m_theme, QStringLiteral("Links you open from the service's header, like the local URL it serves.")));
    auto *rows = new QWidget;
    m_linkRows = new QVBoxLayout(rows);
    m_linkRows->setContentsMargins(0, 0, 0, 0);
    m_linkRows->setSpacing(8);
    layout->addWidget(rows);
    auto *add = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Add Link"));
    add->setObjectName(QStringLiteral("addLink"));
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(add, &QPushButton::clicked, this, &AddProjectSheet::addLink);
    layout->addWidget(add);
    layout->addStretch(1);
    rebuildLinkRows();
    return page;
}

// Discards the rows and builds them again from m_quickCommands. Edits are already in that list, so
// nothing typed is lost. Call it after adding or removing a command, not on an edit, which would
// replace the field being typed in.
void AddProjectSheet::rebuildCommandRows()
{
    clearLayout(m_commandRows);
    bool first = true;
    for (const QuickCommand &command : std::as_const(m_quickCommands)) {
        if (!first)
            m_commandRows->addWidget(new SettingsDivider(m_theme));
        first = false;
        // The handlers outlive this loop, and the list's elements move when commands are added or
        // removed. They therefore keep the id and not a reference or an index.
        const QUuid id = command.id;
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("commandRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *fields = new QVBoxLayout;
        fields->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        auto *name = new SettingsTextField(m_theme, QStringLiteral("Name"), command.name);
        auto *icon = new IconPicker(m_theme, command.icon, false);
        icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        top->addWidget(name, 1, Qt::AlignVCenter);
        top->addWidget(icon, 0, Qt::AlignVCenter);
        fields->addLayout(top);
        auto *text = new SettingsTextField(m_theme, QStringLiteral("Command"), command.command, true);
        fields->addWidget(text);
        line->addLayout(fields, 1);
        auto *remove = new ChromeIconButton(m_theme, QStringLiteral("minus.circle"), QStringLiteral("Remove"));
        line->addWidget(remove, 0, Qt::AlignTop);
        // Looks the command up by id on each edit; if it has been removed in the meantime, nothing
        // changes.
        const auto edit = [this, id](auto change) {
            for (QuickCommand &c : m_quickCommands) {
                if (c.id == id)
                    change(c);
            }
        };
        connect(name, &SettingsTextField::textChanged, this,
                [edit](const QString &t) { edit([&](QuickCommand &c) { c.name = t; }); });
        connect(text, &SettingsTextField::textChanged, this,
                [edit](const QString &t) { edit([&](QuickCommand &c) { c.command = t; }); });
        connect(icon, &IconPicker::selectedIconChanged, this,
                [edit](const QString &t) { edit([&](QuickCommand &c) { c.icon = t; }); });
        // Removing rebuilds all rows, including the one this button sits in. The queued call lets
        // the button finish its click first, and Qt drops it if the sheet is destroyed before it
        // runs.
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { removeCommand(id); }, Qt::QueuedConnection);
        });
        m_commandRows->addWidget(row);
    }
}

void AddProjectSheet::rebuildLinkRows()
{
    clearLayout(m_linkRows);
    bool first = true;
    for (const ProjectLink &link : std::as_const(m_links)) {
        if (!first)
            m_linkRows->addWidget(new SettingsDivider(m_theme));
        first = false;
        auto *row = new LinkFieldsRow(m_theme, link);
        // An edit goes into m_links without a rebuild, so the row keeps its focus and cursor.
        connect(row, &LinkFieldsRow::edited, this,
                [this](const ProjectLink &edited) { LinkFieldsRow::applyEdit(m_links, edited); });
        connect(row, &LinkFieldsRow::removeRequested, this, &AddProjectSheet::removeLink);
        m_linkRows->addWidget(row);
    }
}

void AddProjectSheet::selectTab(Tab tab)
{
    m_tab = tab;
    // Sets the picker as well, so a call from code leaves it and the page in agreement.
    m_picker->setSelection(int(tab));
    m_pages->setCurrentIndex(int(tab));
}

void AddProjectSheet::addCommand()
{
    // The values are positional and depend on the member order of QuickCommand. The row has inputs
    // for name, icon and command only, so the "~" stays as given here.
    m_quickCommands.append(QuickCommand{QUuid::createUuid(), QStringLiteral("New Command"), QStringLiteral("ls"),
                                        QStringLiteral("~"), QStringLiteral("terminal")});
    rebuildCommandRows();
}

void AddProjectSheet::removeCommand(const QUuid &id)
{
    m_quickCommands.detach();
    // An unknown id removes nothing; the rows are then rebuilt from an unchanged list.
    m_quickCommands.removeIf([&](const QuickCommand &c) { return c.id == id; });
    rebuildCommandRows();
}

void AddProjectSheet::addLink()
{
    // The sample values make a complete link from the start. add() takes the list as it stands, so
    // a row left alone is added with them.
    m_links.append(
        ProjectLink{QUuid::createUuid(), QStringLiteral("New Link"), QStringLiteral("http://localhost:3000")});
    rebuildLinkRows();
}

void AddProjectSheet::removeLink(const QUuid &id)
{
    m_links.detach();
    m_links.removeIf([&](const ProjectLink &l) { return l.id == id; });
    rebuildLinkRows();
}

// Fills in what can be derived from the folder without overwriting what the user typed. It may run
// several times for one folder, first without devices and then with them.
void AddProjectSheet::applyFolder()
{
    m_workingDirectory = m_folderField->path();
    const QString expanded = expandHome(m_workingDirectory);
    // Only an empty name is filled in, so a name that is already there survives the choice of
    // another folder.
    if (m_name.isEmpty()) {
        // cleanPath() drops a trailing slash, after which fileName() would be empty:
        // "/srv/my-app/" gives "my-app". The root folder has no last part, so the name stays
        // empty.
        const QString last = QFileInfo(QDir::cleanPath(expanded)).fileName();
        if (!last.isEmpty()) {
            m_name = last;
            m_nameField->setText(last);
        }
    }
    // Only a command that is still the detected one may be replaced.
    if (!m_command.isEmpty() && (!m_detectedCommand || m_command != *m_detectedCommand)) {
        // If "npm run dev" was detected and the user made it "npm start", the two differ and the
        // command stays. Once the field is emptied, detection may fill it again.
        updateAddButton();
        return;
    }
    const auto found = m_executableFolders
        ? ProjectCommandDetector::detect(m_workingDirectory, m_devices, *m_executableFolders)
        : ProjectCommandDetector::detect(m_workingDirectory, m_devices);
    if (found) {
        // Both members are set before the field, so whatever its change signal triggers already
        // sees the new command as the detected one.
        m_command = found->command;
        m_detectedCommand = found->command;
        m_commandField->setText(found->command);
    }
    updateAddButton();
}

bool AddProjectSheet::isValid() const
{
    // The command needs a character other than a space or tab. Whether the folder exists is not
    // checked here.
    return !m_name.isEmpty() && !m_workingDirectory.isEmpty() && !isBlank(m_command);
}

std::optional<QString> AddProjectSheet::errorText() const
{
    // isHidden() tells whether the message itself was hidden. isVisible() would also be false
    // while the sheet around it is not on screen, and a shown error would go unreported.
    if (m_error->isHidden())
        return std::nullopt;
    return refusedText();
}

void AddProjectSheet::updateAddButton()
{
    m_addButton->setEnabled(isValid());
}

void AddProjectSheet::add()
{
    // The sheet's default key can lead here too, so the button's state is not relied on.
    if (!isValid())
        return;
    Service service;
    // The id is made here, so the store, onAdded and startService() all refer to the same service.
    service.id = QUuid::createUuid();
    service.name = m_name;
    service.command = m_command;
    service.workingDirectory = m_workingDirectory;
    service.quickCommands = m_quickCommands;
    service.links = m_links;
    service.createdAt = QDateTime::currentDateTimeUtc();
    service.updatedAt = service.createdAt;
    // The last argument is true only when no onAdded callback was given; a caller with a callback
    // is handed the service below instead.
    if (!m_stores.workspaces.addService(service, m_workspaceId, !m_onAdded)) {
        // Closing here would throw away what was typed as if it had been added.
        m_error->show();
        return;
    }
    if (m_onAdded)
        m_onAdded(service);
    if (m_startsRightAway) {
        // The start outlives the sheet; its outcome shows on the service.
        ServiceRunStore *services = &m_stores.services;
        // The store is the context, not the sheet, because dismiss() below may destroy the sheet
        // while the start is still running.
        QCoro::connect(services->startService(service.id), services, [](bool) {});
    }
    dismiss();
}

// The common way out for Cancel, the cancel key, the base's own dismissal and a successful add.
// When onDismiss is set, closing the sheet is left to it entirely. The sheet may be gone
// afterwards, so callers do nothing more.
void AddProjectSheet::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
    else
        dismissSheet(this);
}

ModalSheet::KeyAction AddProjectSheet::defaultAction()
{
    // Validity is read when the action is asked for, so the key follows the same rule as the Add
    // button.
    return {[this] { add(); }, isValid()};
}

ModalSheet::KeyAction AddProjectSheet::cancelAction()
{
    return {[this] { dismiss(); }};
}

} // namespace bramblet
