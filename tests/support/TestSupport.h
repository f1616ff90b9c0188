#pragma once

// Helpers shared by every test program.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace bramblet::test {

// The temporary HOME the test main made for this run.
QString testHome();

// A fresh temporary folder for one test, removed when it goes out of scope.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    // Absolute path of a file or folder inside the temporary folder.
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    // Writes a file (creating parent folders) and returns its absolute path.
    QString write(const QString &relative, const QByteArray &contents) const;
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

// How long a test waits for something another program does: a program started on a
// pseudo-terminal printing, a shell answering, a child ending. On a machine loaded past its cores
// a process in a session of its own can stay runnable without running for 15-30 s (measured:
// docs/BUILD_COST.md), so these waits are long; a wait that comes true returns at once.
inline constexpr int kProgramDeadlineMs = 60000;

// Spins the event loop until the condition holds or the time-out passes; returns the condition's
// last value. Most conditions depend on some other program or thread in the end, so the default is
// the programs' deadline too.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kProgramDeadlineMs);

struct ProgramResult {
    int exitCode = -1; // -1 when the program could not be started or was killed
    bool timedOut = false;
    QByteArray out;
    QByteArray err;
};

// Runs a program to completion, feeding it stdin, and captures its output.
ProgramResult runProgram(const QString &program, const QStringList &arguments, const QByteArray &stdinBytes = {},
                         int timeoutMs = 30000, const QString &workingDirectory = {});

// The name generator of every parameterised table whose cases carry a `name`: the test names that
// ctest lists are then readable and the same on every discovery.
inline constexpr auto caseName = [](const auto &info) { return std::string(info.param.name); };

// Path of a program the build put next to the application (bin/).
QString builtProgram(const QString &name);

} // namespace bramblet::test
