#include "settings/SettingsPorts.h"

#include "settings/LeftoverWorktrees.h"
#include "settings/XdgAutostart.h"
#include "ui/ConfirmationPanel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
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
        const QString chosen = QFileDialog::getOpenFileName(parent, title, QDir::homePath());
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    }
};

// org.freedesktop.FileManager1.ShowItems selects the file; without that service the desktop
// opens the folder that holds it.
void revealInFileManager(const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (QDBusPendingReply<>(*watcher).isError()) {
            QDesktopServices::openUrl(folder);
        }
        watcher->deleteLater();
    });
}

} // namespace

SettingsPorts::SettingsPorts()
    : loginItem(std::make_unique<XdgAutostart>())
    , files(std::make_unique<DialogFileChooser>())
    , ask([](const ConfirmationRequest &request, const Theme &theme) {
        return ConfirmationPanel::runModal(request, theme).chosenIndex;
    })
    , reveal(&revealInFileManager)
{
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/bramblet-mcp");
    if (QFileInfo(shipped).isExecutable()) {
        bundledMcpBinary = shipped;
    }
}

SettingsPorts::~SettingsPorts() = default;

} // namespace bramblet
