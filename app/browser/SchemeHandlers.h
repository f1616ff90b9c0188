#pragma once

// Which desktop program opens addresses of a scheme that no browser handles (an editor's, a chat
// program's): the default the desktop's own lists name for "x-scheme-handler/<scheme>", the
// user's choices first, then the system's, then the cache of what installed programs declare.
// Only files are read; nothing is started.

#include <QString>

#include <optional>

namespace bramblet {

struct SchemeHandler {
    QString desktopFile; // "org.example.Editor.desktop"
    QString name;        // its "Name", or the file's name without ".desktop"
};

std::optional<SchemeHandler> defaultSchemeHandler(const QString &scheme);

} // namespace bramblet
