#pragma once

#include "model/Error.h"

#include <QString>

namespace bramblet {

// A file operation of the profile storage failed. The description names the operation and the
// path, and says what the system said; the code is the system's error number, when there was one.
class StorageError : public Error {
public:
    StorageError(QString description, qint64 code = 0);
    QString domain() const override;
    qint64 code() const override { return m_code; }

private:
    qint64 m_code;
};

} // namespace bramblet
