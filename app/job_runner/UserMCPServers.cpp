#include "job_runner/UserMCPServers.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace bramblet::UserMCPServers {

namespace {

QString runtimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.startsWith(u'/'))
        return QDir::cleanPath(folder);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace

QString runConfigFolder()
{
    return runtimeFolder() + QStringLiteral("/bramblet/job-mcp");
}

QString runConfigFolderPath()
{
    const QString parent = runtimeFolder();
    const QString resolved = QFileInfo(parent).canonicalFilePath();
    return (resolved.isEmpty() ? parent : resolved) + QStringLiteral("/bramblet/job-mcp");
}

} // namespace bramblet::UserMCPServers
