/*
 * Provides a path field with its choose and reveal buttons, and the panel for picking paths that
 * other editors can call as well. Requests for a panel or a file viewer first look in a
 * process-wide slot for a replacement function and otherwise use the Qt dialog or desktop service.
 * In the field, typed and chosen text take the same route through the inner text field's signal,
 * which updates the reveal button and then tells the owner. Only setText() silences that last
 * step.
 */
#include "agent_panes/AgentSettingPathField.h"

#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>

namespace bramblet {

namespace {

// A function-local static is built on first use, so the slot is ready even when it is set during
// static initialization elsewhere. It starts empty, which means the built-in panel.
PathBrowser &browserSlot()
{
    static PathBrowser browser;
    return browser;
}

PathRevealer &revealerSlot()
{
    static PathRevealer revealer;
    return revealer;
}

QStringList openPanel(AgentSettingInputKind kind, QWidget *parent)
{
    QFileDialog dialog(parent);
    const bool folders = browsesFolders(kind);
    const bool several = browsesSeveral(kind);
    // Folders are tested first: a list of directories therefore opens in Directory mode, not
    // ExistingFiles, though browsesSeveral() is true for it as well.
    dialog.setFileMode(folders       ? QFileDialog::Directory
                           : several ? QFileDialog::ExistingFiles
                                     : QFileDialog::ExistingFile);
    if (folders)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Folders may be made from the panel only when it chooses folders.
    dialog.setOption(QFileDialog::ReadOnly, !folders);
    dialog.setOption(QFileDialog::DontResolveSymlinks, false);
    dialog.setLabelText(QFileDialog::Accept, browsePrompt(kind));
    dialog.setWindowTitle(several ? QStringLiteral("Select one or more paths to add.")
                                  : QStringLiteral("Select a path."));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

// The desktop's file viewer opened on the folder that holds the item.
void openContainingFolder(const QString &path)
{
    const QFileInfo info(path);
    // A directory is opened itself and a file through its parent: "/a/b" opens "/a/b" if it is a
    // directory and "/a" if it is a file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

} // namespace

QString pathPlaceholder(AgentSettingInputKind kind)
{
    switch (kind) {
    case AgentSettingInputKind::plain:
        return QStringLiteral("Enter value");
    case AgentSettingInputKind::directoryPath:
    case AgentSettingInputKind::directoryPathList:
        return QStringLiteral("/path/to/directory");
    case AgentSettingInputKind::filePath:
    case AgentSettingInputKind::filePathList:
        return QStringLiteral("/path/to/file");
    }
    return {};
}

QString browsePrompt(AgentSettingInputKind kind)
{
    if (kind == AgentSettingInputKind::plain)
        return {};
    return browsesFolders(kind) ? QStringLiteral("Browse Folder") : QStringLiteral("Browse File");
}

bool browsesFolders(AgentSettingInputKind kind)
{
    return kind == AgentSettingInputKind::directoryPath || kind == AgentSettingInputKind::directoryPathList;
}

bool browsesSeveral(AgentSettingInputKind kind)
{
    return kind == AgentSettingInputKind::directoryPathList || kind == AgentSettingInputKind::filePathList;
}

QStringList browseForPaths(AgentSettingInputKind kind, QWidget *parent)
{
    if (kind == AgentSettingInputKind::plain)
        return {};
    // The replacement is asked after the check for plain values, so it is never called with that
    // kind.
    if (browserSlot())
        return browserSlot()(kind, parent);
    return openPanel(kind, parent);
}

void setPathBrowser(PathBrowser browser)
{
    browserSlot() = std::move(browser);
}

void setPathRevealer(PathRevealer revealer)
{
    revealerSlot() = std::move(revealer);
}

AgentSettingPathField::AgentSettingPathField(Theme &theme, AgentSettingInputKind inputKind, const QString &text,
                                             QWidget *parent)
    : QWidget(parent)
    , m_inputKind(inputKind)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_field = new SettingsTextField(theme, pathPlaceholder(inputKind), text, true);
    m_field->setObjectName(QStringLiteral("pathText"));
    m_choose = SettingsButtonStyle::makeButton(theme, QStringLiteral("Choose…"));
    m_choose->setObjectName(QStringLiteral("choosePath"));
    m_reveal = SettingsButtonStyle::makeButton(theme, QStringLiteral("Reveal"));
    m_reveal->setObjectName(QStringLiteral("revealPath"));
    row->addWidget(m_field, 1);
    row->addWidget(m_choose);
    row->addWidget(m_reveal);
    // The reveal button follows the text in both cases; m_quiet holds back only the signal to the
    // owner.
    connect(m_field, &SettingsTextField::textChanged, this, [this](const QString &value) {
        updateReveal();
        if (!m_quiet)
            emit textChanged(value);
    });
    connect(m_choose, &QPushButton::clicked, this, &AgentSettingPathField::choosePath);
    connect(m_reveal, &QPushButton::clicked, this, &AgentSettingPathField::revealPath);
    // The starting text was set before the connection above existed, so the button needs this
    // first update. It must come after addWidget(): showing a button that has no parent yet would
    // open it as a window of its own.
    updateReveal();
}

QString AgentSettingPathField::text() const
{
    return m_field->text();
}

void AgentSettingPathField::setText(const QString &text)
{
    if (text == m_field->text())
        return;
    // Without the flag, a value pushed in by the owner would be reported back to it as if the user
    // had typed it.
    m_quiet = true;
    m_field->setText(text);
    m_quiet = false;
    updateReveal();
}

void AgentSettingPathField::choosePath()
{
    const QStringList chosen = browseForPaths(m_inputKind, window());
    if (chosen.isEmpty())
        return;
    // The field holds one path, so the first of several chosen ones is taken.
    m_field->setText(chosen.first()); // emits through the field's own signal
}

void AgentSettingPathField::revealPath()
{
    // Checked again on the click, because the item may have been deleted since the button was last
    // updated.
    if (!pathExists())
        return;
    const QString path = m_field->text().trimmed();
    if (revealerSlot())
        revealerSlot()(path);
    else
        openContainingFolder(path);
}

bool AgentSettingPathField::pathExists() const
{
    const QString path = m_field->text().trimmed();
    // The test for empty text comes first, so a field with nothing but spaces never reaches the
    // file system.
    return !path.isEmpty() && QFileInfo::exists(path);
}

void AgentSettingPathField::updateReveal()
{
    m_reveal->setVisible(pathExists());
}

} // namespace bramblet
