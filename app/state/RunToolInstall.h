#pragma once

// The run tool the program carries: bramblet-run builds, installs and launches a service's mobile
// app on a device. Every launch copies it to ~/.bramblet/bin/bramblet-run, so service commands can
// call it; an identical executable copy is left alone, anything else is replaced atomically and
// made 0755.

#include "model/Error.h"

#include <QString>

namespace bramblet {

class BrambletRunToolError : public Error {
public:
    BrambletRunToolError();
    QString domain() const override;
};

namespace runtool {

// The copy inside the program's resources.
QString bundledPath();
QString destination(const QString &home);
// Throws BrambletRunToolError when the source is missing, Error for a file-system failure.
void install(const QString &source, const QString &destination);

} // namespace runtool

} // namespace bramblet
