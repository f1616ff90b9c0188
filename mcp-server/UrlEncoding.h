// The one encoder for every text that goes into an API path component or a query value. Only the
// unreserved characters of RFC 3986 (ASCII letters and digits, "-", ".", "_", "~") stay as they
// are; everything else, "&", "=", "+", "/", "%", "?" and "#" included, becomes the percent-escapes
// of its UTF-8 bytes. So a workspace named "R&D" can never be read back as a workspace named "R",
// and a name with a slash stays one path segment.

#pragma once

#include <QString>

namespace bramblet::mcp {

QString percentEncoded(const QString &text);

} // namespace bramblet::mcp
