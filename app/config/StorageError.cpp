#include "config/StorageError.h"

namespace bramblet {

StorageError::StorageError(QString description, qint64 code)
    : Error(std::move(description))
    , m_code(code)
{}

CancellationError::CancellationError()
    : Error(QStringLiteral("The operation was cancelled."))
{}

QString errorDescription(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const Error *>(&error)) {
        return ours->description();
    }
    return QString::fromUtf8(error.what());
}

FailureInfo failureInfo(const std::exception &error)
{
    FailureInfo info;
    info.description = errorDescription(error);
    if (dynamic_cast<const CancellationError *>(&error) != nullptr) {
        info.domain = QStringLiteral("CancellationError");
        info.cancelled = true;
    } else if (const auto *storage = dynamic_cast<const StorageError *>(&error)) {
        info.domain = QStringLiteral("StorageError");
        info.code = storage->code();
    } else if (dynamic_cast<const JsonError *>(&error) != nullptr) {
        info.domain = QStringLiteral("JsonError");
    } else if (dynamic_cast<const Error *>(&error) != nullptr) {
        info.domain = QStringLiteral("Error");
    } else {
        info.domain = QStringLiteral("std::exception");
    }
    return info;
}

} // namespace bramblet
