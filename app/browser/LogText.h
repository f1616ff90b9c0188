#pragma once

// How addresses and messages appear in the browser's log lines (the click log file and the
// "[Browser]" lines). The click log is always on and kept on disk, so an address is written
// without its user name and password, and the values of its query and fragment are replaced by
// "…": tokens and session ids stay out of the file. Control characters are escaped so that one
// entry stays one line and a page cannot move the cursor of a terminal that shows the log.

#include <QString>
#include <QUrl>

#include <optional>

namespace bramblet::logtext {

// "scheme://host:port/path?key=…&flag#…"; "nil" for no address.
QString address(const std::optional<QUrl> &url);
QString address(const QString &urlText);

// Line feeds become " | "; carriage returns "\r", tabs stay, other C0 controls, DEL and C1 controls
// "\xNN" (and "\\" stays a single backslash: the escapes are for reading, not for parsing back).
QString message(const QString &text);

// "true" or "false".
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace bramblet::logtext
