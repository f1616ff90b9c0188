#pragma once

// Small address tests shared by the browser code: whether an address points at a development
// server on this machine or its network, whether a host names this machine, the effective port
// and origin comparison, and the origin text the agents' approvals are keyed by. Pure functions,
// callable from any thread.

#include <QString>
#include <QUrl>

#include <optional>

namespace bramblet {

// True for http(s) addresses on loopback, private IPv4 ranges, link- and unique-local IPv6 and the
// .localhost, .local and .test names; also for no address, no scheme or no host. False for other
// schemes.
bool isLocalDevelopmentURL(const std::optional<QUrl> &url);

// Only this machine: localhost, 127.0.0.1, ::1, 0.0.0.0 and *.localhost (no private networks).
bool isLocalHostName(const std::optional<QString> &host);

// The explicit port, else 80 for http and 443 for https.
std::optional<int> effectivePort(const QUrl &url);

// Same lower-cased scheme and host and the same effective port.
bool hasSameOrigin(const QUrl &first, const QUrl &second);

// "scheme://host[:explicit port]" lower-cased; "file://" for every file; "scheme:" without a host;
// "unknown" for no address or no scheme.
QString approvalOrigin(const std::optional<QUrl> &url);

// The short address a pane shows for a tab without a better title: trimmed, one leading
// "https://" or "http://" and every trailing "/" removed; none for blank text and "about:"
// addresses.
std::optional<QString> displayAddress(const QString &url);

} // namespace bramblet
