#include "model/Log.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace bramblet {

namespace {

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogCapture *activeCapture = nullptr; // guarded by logMutex()

// One write(2) for the whole line where the kernel takes it, so even another process sharing the
// same pipe never splits it; a short write only continues where it stopped.
void writeOut(const QByteArray &bytes)
{
    // Whatever stdio still holds goes first, so the order on the terminal is the order of calls.
    std::fflush(stdout);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // nowhere to report a failing log
        }
        data += written;
        left -= written;
    }
}

} // namespace

void log(QStringView component, QStringView message)
{
    QString line;
    line.reserve(component.size() + message.size() + 3);
    line += u'[';
    line += component;
    line += QStringLiteral("] ");
    line += message;
    logLine(line);
}

void logLine(QStringView line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(logMutex());
    if (activeCapture != nullptr) {
        activeCapture->m_lines.append(line.toString());
        return;
    }
    writeOut(bytes);
}

LogCapture::LogCapture()
{
    std::lock_guard lock(logMutex());
    m_previous = activeCapture;
    activeCapture = this;
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(logMutex());
    if (activeCapture == this) {
        activeCapture = m_previous;
    }
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(logMutex());
    return m_lines;
}

} // namespace bramblet
