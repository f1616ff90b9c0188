#pragma once

// The text form of SHA-256 digests that job settings hashes, definition hashes, approvals and the
// machine identity share: 64 lower-case hexadecimal digits.

#include <QByteArray>
#include <QString>

namespace bramblet::jobdigest {

// Each byte of the digest as two lower-case hexadecimal digits, without separators.
QString hexString(const QByteArray &digest);
// hexString of the SHA-256 digest of the bytes.
QString sha256Hex(const QByteArray &bytes);

} // namespace bramblet::jobdigest
