#pragma once

// Stable identities for crash reports: one for this installation (a lower-case UUID kept in the
// application's user defaults) and a one-way digest of the machine identifier, so reports tell
// machines apart without carrying the machine's own id.

#include <QSettings>
#include <QString>

namespace bramblet {

inline constexpr const char *kInstallIdentifierKey = "dev.bramblet.installId";

// The stored identifier; a missing or empty one is replaced by a new one, stored and returned.
QString installIdentifier(QSettings &defaults);
QString installIdentifier();
// SHA-256 of the text's UTF-8 bytes in 64 lower-case hexadecimal digits.
QString deviceIdentifierHash(const QString &text);

} // namespace bramblet
