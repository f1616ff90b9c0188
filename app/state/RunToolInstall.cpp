/*
 * Puts the bundled tool at its place in the home folder. The source is read in full before the
 * destination is touched, so a missing or unreadable source leaves an installed copy as it was.
 */
#include "state/RunToolInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace bramblet {

BrambletRunToolError::BrambletRunToolError()
    : Error(QStringLiteral("bramblet-run isn't in the app bundle"))
{}

QString BrambletRunToolError::domain() const
{
    return QStringLiteral("BrambletRunToolError");
}

namespace runtool {

QString bundledPath()
{
    return QStringLiteral(":/bramblet/bramblet-run");
}

QString destination(const QString &home)
{
    return home + QStringLiteral("/.bramblet/bin/bramblet-run");
}

void install(const QString &source, const QString &destinationPath)
{
    QFile bundled(source);
    if (!bundled.exists())
        throw BrambletRunToolError();
    if (!bundled.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Couldn't read %1: %2").arg(source, bundled.errorString()));
    const QByteArray bytes = bundled.readAll();

    QFile installed(destinationPath);
    const QFileInfo info(destinationPath);
    // A missing file fails to open and so falls through to the write. Matching bytes alone are not
    // enough: a copy that lost its execute permission is written again too.
    if (installed.open(QIODevice::ReadOnly) && installed.readAll() == bytes && info.isFile() && info.isExecutable())
        return;
    installed.close();

    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Couldn't create %1").arg(folder));
    QSaveFile out(destinationPath);
    // A short write counts as a failure, and without a successful commit the old file stays in
    // place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("Couldn't write %1: %2").arg(destinationPath, out.errorString()));
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Set after the commit, when the path names the new file. If this fails, the copy stays, and
    // the next install writes it again unless it is executable by then.
    if (!QFile::setPermissions(destinationPath, mode))
        throw Error(QStringLiteral("Couldn't make %1 executable").arg(destinationPath));
}

} // namespace runtool

} // namespace bramblet
