#include "config/StorageError.h"

namespace bramblet {

StorageError::StorageError(QString description, qint64 code)
    : Error(std::move(description))
    , m_code(code)
{}

QString StorageError::domain() const
{
    return QStringLiteral("StorageError");
}

} // namespace bramblet
