#pragma once

#include "model/Error.h"

#include <QString>

namespace bramblet {

// A file operation of the profile storage failed. The description names the operation and the
// path, and says what the system said; the code is the system's error number, when there was one,
// and the underlying error says whose number it is (errno or QFileDevice's).
class StorageError : public Error {
public:
    StorageError(QString description, qint64 code = 0);
    StorageError(QString description, UnderlyingError underlying);
    QString domain() const override;
    qint64 code() const override { return m_code; }

private:
    qint64 m_code;
};

} // namespace bramblet
