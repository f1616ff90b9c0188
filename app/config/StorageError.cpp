/*
 * Builds a storage error from a description and either a plain code or an underlying error, whose
 * code becomes its own.
 */
#include "config/StorageError.h"

namespace bramblet {

StorageError::StorageError(QString description, qint64 code)
    : Error(std::move(description))
    , m_code(code)
{}

StorageError::StorageError(QString description, UnderlyingError underlying)
    : Error(std::move(description))
    , m_code(underlying.code)
{
    setUnderlying(std::move(underlying));
}

QString StorageError::domain() const
{
    return QStringLiteral("StorageError");
}

} // namespace bramblet
