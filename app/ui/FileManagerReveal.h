#pragma once

// "Show in File Manager": the desktop's file manager shows the files selected in their folder
// (org.freedesktop.FileManager1.ShowItems on the session bus). Without that service, or when the
// call fails, the folder that holds the first file opens instead. Main thread; never blocks.

#include <QDBusConnection>
#include <QStringList>

namespace bramblet {

void revealInFileManager(const QStringList &paths, QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace bramblet
