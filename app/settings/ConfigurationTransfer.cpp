#include "settings/ConfigurationTransfer.h"

#include "config/ConfigurationManager.h"
#include "config/StorageProvider.h"
#include "model/Error.h"
#include "model/Json.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace bramblet {

ConfirmationRequest importConfirmationRequest(const QString &fileName)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Import Configuration?");
    request.message = QStringLiteral("The workspaces, views and settings in “%1” replace all current data. A copy of "
                                     "the current configuration is kept in the profile's backups folder.")
                          .arg(fileName);
    request.buttons = {ConfirmationButton{QStringLiteral("Import"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

void exportConfigurationTo(AppState &state, const QString &filePath)
{
    const QByteArray data = configManagerOf(state).storage().exportConfiguration();
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        throw Error(QStringLiteral("Could not write %1: %2").arg(filePath, file.errorString()));
    }
}

void importConfigurationFrom(AppState &state, const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Could not read %1: %2").arg(filePath, file.errorString()));
    }
    const QByteArray data = file.readAll();
    // The whole document must be a configuration; the reader names the key that is not.
    (void)Configuration::fromJson(json::parseObject(data));
    configManagerOf(state).storage().importConfiguration(data);
    // The state in memory is the configuration just replaced: until the reload has read the
    // files, nothing of it may be saved over them.
    configManagerOf(state).holdWritesUntilLoad();
}

QCoro::Task<> reloadAfterImport(AppState &state)
{
    // The state's load reads the configuration manager's files first; loads never interleave.
    co_await workspaceops::loadInitialState(state);
}

} // namespace bramblet
