/*
 * Works out the root folder once, at construction, and derives the profile folder from it by
 * joining text. Which root is used depends on whether this is a test run.
 */
#include "model/ProfileManager.h"

#include "model/Paths.h"
#include "model/TestRun.h"

#include <QCoreApplication>
#include <QDir>

namespace bramblet {

const ProfileManager &ProfileManager::shared()
{
    // Built on the first call and constant afterwards, so the choice of root holds until the
    // process ends.
    static const ProfileManager instance;
    return instance;
}

ProfileManager::ProfileManager()
    : m_rootPath(isTestRun() ? testRunRootPath() : defaultRootPath())
{}

QString ProfileManager::defaultRootPath()
{
    return paths::expandTilde(QStringLiteral("~/.bramblet"));
}

QString ProfileManager::testRunRootPath()
{
    return paths::join(paths::standardize(QDir::tempPath()),
                       QStringLiteral("bramblet-tests-%1").arg(QCoreApplication::applicationPid()));
}

QString ProfileManager::profileFolderPath() const
{
    return paths::join(paths::join(m_rootPath, QStringLiteral("profiles")),
                       normalizedProfileName(QStringLiteral("default")));
}

QString normalizedProfileName(const QString &name)
{
    // White space inside the name is kept: " my work " gives "my work".
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("default") : trimmed;
}

} // namespace bramblet
