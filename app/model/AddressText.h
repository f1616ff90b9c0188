#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace bramblet {

// What the user typed into an address field, as the address to load: a full address as typed, a
// local development server ("localhost:3000" -> http), a domain (-> https), a file address, or
// else a web search for the text. Blank text gives nothing.
std::optional<QUrl> urlFromAddressText(const QString &text);

// The web search used for text that is not an address.
QUrl webSearchUrl(const QString &query);

// "localhost:<port>" for an http(s) address on this computer with an explicit port, so that every
// spelling of one local server compares equal; nothing otherwise.
std::optional<QString> localServerKey(const QUrl &url);

// "host:port" of an http(s) address with the default port filled in and every loopback spelling
// written "localhost"; nothing for other schemes or without a host.
std::optional<QString> hostPortKey(const QUrl &url);

// A comparison key for link addresses: lower-case scheme and host, the port when given, and the
// path unless it is empty or "/"; query and fragment are ignored. Text that is not an address is
// only lower-cased.
QString normalizedURLKey(const QString &text);

// The application's own folder under the user's data folder, created when missing. Creation
// failures surface in the caller's later file operations.
QString applicationSupportFolder();

} // namespace bramblet
