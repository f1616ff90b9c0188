/*
 * Fills the ports with their desktop forms: XDG autostart, Qt's file dialogs, the modal
 * confirmation panel and the file manager. Pages reach these through SettingsPorts, so a caller
 * can replace any member after construction. The members not set here stay empty, which the pages
 * take as not available.
 */
#include "settings/SettingsPorts.h"

#include "settings/LeftoverWorktrees.h"
#include "settings/XdgAutostart.h"
#include "ui/ConfirmationPanel.h"
#include "ui/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace bramblet {

namespace {

class DialogFileChooser : public FileChooser {
public:
    std::optional<QString> chooseSaveFile(QWidget *parent, const QString &title, const QString &suggestedName) override
    {
        // Qt returns an empty string for a cancelled dialog, which becomes nullopt. The suggested
        // name is joined to the home folder, so the dialog opens there.
        const QString chosen = QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(suggestedName),
                                                            QStringLiteral("JSON (*.json)"));
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
    std::optional<QString> chooseOpenFile(QWidget *parent, const QString &title) override
    {
        const QString chosen =
            QFileDialog::getOpenFileName(parent, title, QDir::homePath(), QStringLiteral("JSON (*.json)"));
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
    std::optional<QString> chooseAnyFile(QWidget *parent, const QString &title) override
    {
        // No name filter here, whereas the base class would fall back to the JSON chooser.
        const QString chosen = QFileDialog::getOpenFileName(parent, title, QDir::homePath());
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
};

} // namespace

SettingsPorts::SettingsPorts()
    : loginItem(std::make_unique<XdgAutostart>())
    , files(std::make_unique<DialogFileChooser>())
    , ask([](const ConfirmationRequest &request, const Theme &theme) {
        return ConfirmationPanel::runModal(request, theme).chosenIndex;
    })
    , reveal([](const QString &path) { revealInFileManager({path}); })
{
    // Needs the application object to exist already. A missing file is not executable either, so
    // one test covers both cases and bundledMcpBinary stays empty.
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/bramblet-mcp");
    if (QFileInfo(shipped).isExecutable()) {
        bundledMcpBinary = shipped;
    }
}

SettingsPorts::~SettingsPorts() = default;

} // namespace bramblet
