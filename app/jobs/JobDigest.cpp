#include "jobs/JobDigest.h"

#include <QCryptographicHash>

namespace bramblet::jobdigest {

QString hexString(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString sha256Hex(const QByteArray &bytes)
{
    return hexString(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

} // namespace bramblet::jobdigest
