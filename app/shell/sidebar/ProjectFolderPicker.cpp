/*
 * Lets the user pick a project folder in a Qt file dialog and, in an added strip below the list,
 * offers a service for the run command found there. Selection, folder changes and typing feed
 * detect(), which updates m_detected and m_folderName, then render() and the changed() signal. The
 * device list loads in the background and triggers one more detection. choose() runs the dialog
 * and turns the accepted folder into a choice; addChoice() then writes that choice into the state,
 * needing no picker of its own.
 */
#include "shell/sidebar/ProjectFolderPicker.h"

#include "devices/ProjectCommandDevices.h"
#include "model/Paths.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bramblet {

ProjectFolderPicker::ProjectFolderPicker(Theme &theme, QWidget *parent)
    : QObject(parent)
    , m_theme(theme)
    , m_parent(parent)
{}

// The dialog is a child of the parent widget, not of the picker, so it would otherwise outlive the
// picker. If the parent has already destroyed it, the QPointer is null and the delete does
// nothing.
ProjectFolderPicker::~ProjectFolderPicker()
{
    delete m_dialog;
}

QString ProjectFolderPicker::noCommandText()
{
    return QStringLiteral("No run command found in this folder. You can add a service to the project later.");
}

// The order matters: the folder is set before the signals are connected, the accessory exists
// before the first detect(), and the devices are requested last because their answer repeats a
// detection.
QFileDialog *ProjectFolderPicker::prepare(const QString &startFolder)
{
    // Deleting an earlier dialog takes its accessory with it; the QPointers to the box, labels and
    // pages become null by themselves.
    delete m_dialog;
    m_dialog = new QFileDialog(m_parent, QStringLiteral("Choose the folder to add as a project."));
    // The accessory lives in the dialog's own layout, which only Qt's dialog has.
    m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    m_dialog->setFileMode(QFileDialog::Directory);
    m_dialog->setOption(QFileDialog::ShowDirsOnly, true);
    m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add Project"));
    if (!startFolder.isEmpty()) {
        // The tilde is expanded here because Qt's dialog takes "~" as an ordinary name.
        m_dialog->setDirectory(paths::expandTilde(startFolder));
    }
    buildAccessory();
    connect(m_dialog, &QFileDialog::currentChanged, this, [this](const QString &path) { followSelection(path); });
    connect(m_dialog, &QFileDialog::directoryEntered, this, [this](const QString &folder) {
        // Another item selected inside the folder: the selection handler covers it.
        const QStringList selected = m_dialog->selectedFiles();
        // Detects when nothing is selected or the selection is the entered folder itself. The
        // paths are normalised first so that two spellings of one folder compare equal.
        if (selected.isEmpty() || paths::normalize(selected.first()) == paths::normalize(folder)) {
            detect(folder);
        }
    });
    // A path typed into the name field is what Add Project takes, so the note follows it.
    if (auto *typed = m_dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        connect(typed, &QLineEdit::textChanged, this, [this](const QString &text) { followTyping(text); });
    }
    // No signal has reported the opening folder, so it's detected by hand; the directory in view
    // stands in when nothing is selected.
    const QStringList selected = m_dialog->selectedFiles();
    detect(selected.isEmpty() ? m_dialog->directory().absolutePath() : selected.first());
    loadDevices();
    return m_dialog;
}

void ProjectFolderPicker::loadDevices()
{
    // Each load takes the next number and its answer must still match. If a second prepare()
    // raises the round from 1 to 2, the answer to round 1 is dropped.
    const int round = ++m_deviceRound;
    QCoro::connect(ProjectCommandDetector::currentDevices(), this,
                   [this, round](const ProjectCommandDetector::Devices &devices) {
                       if (round != m_deviceRound) {
                           return;
                       }
                       m_devices = devices;
                       m_devicesLoaded = true;
                       // A mobile project in view gets its simulator or device named.
                       detect(m_selected);
                   });
}

// Reads the dialog's own name field. With "/srv/work" in view, "site/../api" gives "/srv/work/api"
// and an absolute path is kept; cleanPath() works on the text alone, so the folder needn't exist.
std::optional<QString> ProjectFolderPicker::typedFolder() const
{
    auto *typed = m_dialog ? m_dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!typed || typed->text().isEmpty()) {
        return std::nullopt;
    }
    const QString text = typed->text();
    // Must come before the relative case, which would look for a folder named "~" inside the one
    // in view.
    if (text.startsWith(u'~')) {
        return QDir::cleanPath(paths::expandTilde(text));
    }
    return QDir::cleanPath(m_dialog->directory().absoluteFilePath(text));
}

// The signal's text isn't needed, because typedFolder() reads the field itself and also resolves
// it against the directory in view.
void ProjectFolderPicker::followTyping(const QString &)
{
    // An emptied field (the dialog entered a folder) leaves the note to the folder in view.
    if (const std::optional<QString> folder = typedFolder()) {
        detect(folder);
    }
}

void ProjectFolderPicker::followSelection(const QString &current)
{
    // A typed path is what Add Project takes, so it wins over the item the list makes current as
    // the field's text changes (a click writes the item's name into the field, which follows).
    if (const std::optional<QString> typed = typedFolder()) {
        detect(typed);
        return;
    }
    // The item the user moved to, from the signal itself: a click makes it current before the
    // dialog's selection follows, so `selectedFiles()` still names the folder before it here.
    detect(current.isEmpty() ? m_dialog->directory().absolutePath() : current);
}

// Blocks until the dialog closes. The accepted path is read from the dialog, which still exists
// after exec() because the picker holds it until its destructor or the next prepare().
std::optional<SidebarActions::FolderChoice> ProjectFolderPicker::choose(const QString &startFolder)
{
    QFileDialog *dialog = prepare(startFolder);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    ++m_deviceRound; // the device task ends with the dialog, whatever the user chose
    if (!accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return choiceFor(dialog->selectedFiles().first());
}

std::optional<Project> ProjectFolderPicker::addChoice(AppState &state, const QUuid &workspaceId,
                                                      const SidebarActions::FolderChoice &choice)
{
    // The project is added before the service is considered, and its result is returned on each
    // path below, whether or not a service follows.
    const std::optional<Project> project = workspaceops::addProject(state, choice.folder, workspaceId);
    if (!choice.service) {
        return project;
    }
    // The service stores its folder in the short "~" form; the comparison below normalises both
    // sides, so the stored spelling doesn't matter.
    const QString folder = paths::abbreviateTilde(paths::normalize(choice.folder));
    // The folder may already have this very service (it was added before): a second copy would
    // only fail on the same port.
    for (const Workspace &workspace : workspaceStoreOf(state).workspaces()) {
        if (workspace.id != workspaceId) {
            continue;
        }
        // Both command and folder must match. " npm start" equals "npm start" after trimming, but
        // the same command in another folder is a different service.
        const bool exists = std::any_of(workspace.projects.cbegin(), workspace.projects.cend(), [&](const Service &s) {
            return s.command.trimmed() == choice.service->command.trimmed() &&
                paths::normalize(s.workingDirectory) == paths::normalize(folder);
        });
        if (exists) {
            return project;
        }
    }
    // The service is added as stopped: this function records it and doesn't itself start a
    // process.
    Service service;
    service.id = QUuid::createUuid();
    service.name = QFileInfo(paths::normalize(choice.folder)).fileName();
    service.command = choice.service->command;
    service.workingDirectory = folder;
    service.createdAt = QDateTime::currentDateTimeUtc();
    service.updatedAt = service.createdAt;
    service.state = ProcessState::stopped;
    workspaceStoreOf(state).addService(service, workspaceId, true);
    return project;
}

std::optional<Project> ProjectFolderPicker::addProject(AppState &state, Theme &theme, QWidget *parent,
                                                       const QUuid &workspaceId)
{
    // The picker lives on the stack, so its dialog is gone before the choice is stored.
    // addChoice() is static and needs just the choice.
    ProjectFolderPicker picker(theme, parent);
    const std::optional<SidebarActions::FolderChoice> choice = picker.choose();
    if (!choice) {
        return std::nullopt;
    }
    return addChoice(state, workspaceId, *choice);
}

// Detects again because the accepted folder may differ from the one last shown. The detected
// command goes into the choice just while the box is ticked; otherwise the folder is returned
// alone.
SidebarActions::FolderChoice ProjectFolderPicker::choiceFor(const QString &folder)
{
    detect(folder);
    SidebarActions::FolderChoice choice;
    choice.folder = paths::normalize(folder);
    if (m_addsService && m_detected) {
        choice.service = m_detected;
    }
    return choice;
}

// The one place that changes the detection result. An absent or empty folder clears both result
// and name, so no command from the previous folder is left over. Listeners of changed() run after
// render() and see the accessory already up to date.
void ProjectFolderPicker::detect(const std::optional<QString> &folder)
{
    m_selected = folder;
    if (!folder || folder->isEmpty()) {
        m_detected.reset();
        m_folderName.clear();
    } else {
        m_folderName = QFileInfo(paths::normalize(*folder)).fileName();
        // Folders set through setExecutableFolders() replace the detector's default search;
        // without them the shorter call is used.
        m_detected = m_executableFolders ? ProjectCommandDetector::detect(*folder, m_devices, *m_executableFolders)
                                         : ProjectCommandDetector::detect(*folder, m_devices);
    }
    render();
    emit changed();
}

void ProjectFolderPicker::setAddsService(bool on)
{
    // Stored before render(), which sets the box to this value. The box's toggled handler then
    // finds both equal and stops, so the two don't call each other in a loop.
    m_addsService = on;
    render();
    emit changed();
}

QString ProjectFolderPicker::accessoryLine() const
{
    if (!m_detected) {
        return noCommandText();
    }
    // Joins what the accessory shows in two widgets, the box's text and the command label. The
    // wording must stay in step with render().
    return QStringLiteral("Add a service named ") + m_folderName + QStringLiteral(" that runs ") + m_detected->command;
}

QString ProjectFolderPicker::accessoryCaption() const
{
    if (!m_detected) {
        return {};
    }
    // The device part appears when detection named one: description "Mobile" with device "Tablet"
    // gives "Mobile project, runs on Tablet", without it "Mobile project".
    return m_detected->deviceName
        ? m_detected->description + QStringLiteral(" project, runs on ") + *m_detected->deviceName
        : m_detected->description + QStringLiteral(" project");
}

// Builds two pages in a fixed order: index 0 for a found command, index 1 for the text that none
// was found. render() picks them by number, so swapping the addWidget() calls would show the wrong
// one.
void ProjectFolderPicker::buildAccessory()
{
    m_accessory = new QWidget(m_dialog);
    m_accessory->setMinimumSize(480, 72);
    auto *outer = new QVBoxLayout(m_accessory);
    outer->setContentsMargins(16, 0, 16, 0);
    m_pages = new QStackedWidget(m_accessory);
    outer->addWidget(m_pages);

    auto *found = new QWidget(m_pages);
    auto *column = new QVBoxLayout(found);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    m_box = new QCheckBox(found);
    m_box->setChecked(m_addsService);
    m_box->setFont(systemFont(13));
    connect(m_box, &QCheckBox::toggled, this, [this](bool on) {
        // A tick by the user differs from m_addsService and goes on; one set by render() matches
        // it and ends here.
        if (on != m_addsService) {
            setAddsService(on);
        }
    });
    // The command has a label of its own because a checkbox has one font for its whole text.
    m_command = new QLabel(found);
    m_command->setFont(systemFont(12, QFont::Normal, true));
    // Plain text keeps a command with "<" or "&" from being read as markup by the label.
    m_command->setTextFormat(Qt::PlainText);
    line->addWidget(m_box);
    line->addWidget(m_command);
    line->addStretch(1);
    column->addLayout(line);
    m_caption = new QLabel(found);
    m_caption->setFont(systemFont(11));
    m_caption->setContentsMargins(20, 0, 0, 0);
    column->addWidget(m_caption);
    column->addStretch(1);
    m_pages->addWidget(found);

    auto *none = new QLabel(noCommandText(), m_pages);
    none->setFont(systemFont(12));
    none->setWordWrap(true);
    none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pages->addWidget(none);

    const auto colour = [this, none] {
        for (QLabel *label : {m_caption.data(), none}) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, m_theme.textSecondary());
            label->setPalette(p);
        }
    };
    m_theme.follow(m_accessory, colour);

    if (auto *grid = qobject_cast<QGridLayout *>(m_dialog->layout())) {
        // rowCount() is the index after the last row: in a grid with rows 0 to 3 the accessory
        // goes into row 4, across all columns.
        grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void ProjectFolderPicker::render()
{
    // detect() and setAddsService() also work without a dialog; then there are no pages and just
    // the stored values change.
    if (!m_pages) {
        return;
    }
    m_pages->setCurrentIndex(m_detected ? 0 : 1);
    // With no result the widgets of the first page keep their old texts, which the second page
    // hides.
    if (m_detected) {
        m_box->setText(QStringLiteral("Add a service named ") + m_folderName + QStringLiteral(" that runs "));
        m_box->setChecked(m_addsService);
        m_command->setText(m_detected->command);
        m_caption->setText(accessoryCaption());
    }
}

} // namespace bramblet
