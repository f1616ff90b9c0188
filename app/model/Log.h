#pragma once

// The one diagnostic log of the application: single lines "[Component] message" on standard
// output, without a level. Every component writes through log(), from any thread; a message is
// written whole in one write, so lines from different threads never interleave. Tests take the
// lines with a LogCapture instead of reading the process's output.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace bramblet {

// Writes "[component] message" and a newline. A message of several lines is kept together.
void log(QStringView component, QStringView message);

// Writes a line that already begins with its tags, such as "[GitSync][1A2B3C4D] Sync started".
void logLine(QStringView line);

// While one lives, log lines go to it and not to standard output. Captures nest: the newest one
// takes the lines and the one before it gets them again when it goes.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // What was logged so far, one entry per call, without the final newline.
    QStringList lines() const;

private:
    friend void logLine(QStringView);
    LogCapture *m_previous = nullptr;
    QStringList m_lines; // guarded by the log's own lock
};

} // namespace bramblet
