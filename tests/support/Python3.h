#pragma once

#include <QFileInfo>
#include <QString>

namespace bramblet::test {

// The python3 the setup installs (with its jsonschema), ahead of any other on PATH: a version
// manager's shim there starts several shells for every call.
inline QString python3Program()
{
    static const QString program = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    return program;
}

} // namespace bramblet::test
