#pragma once

#include "model/Error.h"
#include "telemetry/CrashReporter.h"

#include <QString>

#include <exception>

namespace bramblet {

// A file operation of the profile storage failed. The description names the operation and the
// path, and says what the system said.
class StorageError : public Error {
public:
    StorageError(QString description, qint64 code = 0);
    qint64 code() const { return m_code; }

private:
    qint64 m_code;
};

// The operation was abandoned because its owner went away; not a failure worth reporting.
class CancellationError : public Error {
public:
    CancellationError();
};

// The text of any error: description() for ours, what() for the rest.
QString errorDescription(const std::exception &error);

// What the crash reporter is told about an error.
FailureInfo failureInfo(const std::exception &error);

} // namespace bramblet
