/*
 * Turns local paths into file URLs and passes them on in a single asynchronous D-Bus call, whose
 * reply matters only if it is an error.
 */
#include "ui/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace bramblet {

void revealInFileManager(const QStringList &paths, QDBusConnection bus)
{
    if (paths.isEmpty()) {
        return;
    }
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath());
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QStringList addresses;
    for (const QString &path : paths) {
        addresses.append(QUrl::fromLocalFile(path).toString());
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << addresses << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The reply arrives after this function has returned, so the folder is captured by copy. The
    // watcher has no parent and deletes itself, also when the 5 second timeout ends the call.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (QDBusPendingReply<>(*watcher).isError()) {
            QDesktopServices::openUrl(folder);
        }
        watcher->deleteLater();
    });
}

} // namespace bramblet
