/*
 * Turns browser events into text lines and appends them to the click log from a background thread.
 * The caller's thread builds the message and stamps the time, then posts both as a queued call;
 * the log thread escapes the line and writes it through a writer that opens its file on first need
 * and moves it aside once it is too large. The writer has no lock, since those queued calls on one
 * thread are what touch it. Call flush() before the process ends if pending entries matter.
 */
#include "browser/ClickLog.h"

#include "browser/LogText.h"
#include "model/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <sys/stat.h>

#include <cmath>

namespace bramblet {

ClickLogWriter::ClickLogWriter(QString path)
    : m_path(std::move(path))
{}

ClickLogWriter::~ClickLogWriter()
{
    close();
}

// A failed open leaves m_file null, so the next write tries again and logging can start late.
bool ClickLogWriter::openIfNeeded()
{
    if (m_file) {
        return true;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        log(u"BrowserClickLog", QStringLiteral("open failed: cannot create the folder %1").arg(folder));
        return false;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        log(u"BrowserClickLog", QStringLiteral("open failed: ") + file->errorString());
        return false;
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Appending continues an existing file, so the count starts from its present size; from zero,
    // each run could add another full rotationSize before rotating.
    m_size = file->size();
    m_file = std::move(file);
    return true;
}

void ClickLogWriter::close()
{
    m_file.reset();
    m_size = 0;
}

// Closing first leaves m_file null, so the next write creates a fresh file. The old ".1" has to go
// because QFile::rename does not overwrite an existing file.
void ClickLogWriter::rotate()
{
    close();
    const QString previous = m_path + QStringLiteral(".1");
    QFile::remove(previous);
    QFile::rename(m_path, previous);
}

void ClickLogWriter::write(const QDateTime &time, const QString &tab, const QString &message)
{
    if (!openIfNeeded()) {
        return;
    }
    const QByteArray bytes = (clicklog::formatLine(time, tab, message) + u'\n').toUtf8();
    // Flushing per entry brings out errors that buffering would delay. A failed entry is dropped,
    // and closing makes the next write reopen the file and read its size again.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        log(u"BrowserClickLog", QStringLiteral("write failed: ") + m_file->errorString());
        close();
        return;
    }
    m_size += bytes.size();
    // Tested after the write, so an entry is not split between files: at 5242800 bytes, a 100-byte
    // entry gives 5242900, past 5242880, and moves along with the file.
    if (m_size >= rotationSize) {
        rotate();
    }
}

namespace clicklog {

namespace {

// The writer lives on its own thread; entries reach it as queued calls, so they keep their order.
class ClickLogThread {
public:
    ClickLogThread()
        : m_writer(defaultPath())
    {
        m_thread.setObjectName(QStringLiteral("browser-click-log"));
        // Queued calls run on the thread their receiver lives in, so without this move the writing
        // would happen on the creating thread.
        m_context.moveToThread(&m_thread);
        m_thread.start(QThread::LowPriority);
    }
    ~ClickLogThread()
    {
        // The thread has to end before the writer and context it uses are destroyed. quit() does
        // not promise to drain the queue.
        m_thread.quit();
        m_thread.wait();
    }
    void post(QDateTime time, QString tab, QString message)
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this, time = std::move(time), tab = std::move(tab), message = std::move(message)] {
                m_writer.write(time, tab, message);
            },
            Qt::QueuedConnection);
    }
    void flush()
    {
        // A blocking call queued to the current thread would deadlock.
        if (QThread::currentThread() == &m_thread) {
            return;
        }
        // Queued calls run in posting order, so this empty one finishes after the entries posted
        // before it.
        QMetaObject::invokeMethod(
            &m_context, [] {}, Qt::BlockingQueuedConnection);
    }

private:
    ClickLogWriter m_writer;
    QObject m_context;
    QThread m_thread;
};

ClickLogThread &sharedThread()
{
    static ClickLogThread thread;
    return thread;
}

} // namespace

QString defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    }
    return QDir(state).filePath(QStringLiteral("Bramblet/logs/browser-clicks.log"));
}

void record(const QString &tab, const QString &message)
{
    // The time is taken here, so a busy log thread does not shift it.
    sharedThread().post(QDateTime::currentDateTime(), tab, message);
}

QString describeValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return logtext::boolText(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 9.0e15 a double holds whole numbers exactly and the cast fits qint64: 3.0 gives
        // "3". Other numbers get 17 digits, enough to read back the same double: 0.1 gives
        // "0.10000000000000001".
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
            return QString::number(qint64(number));
        }
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString().left(800);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)).left(800);
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)).left(800);
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// A body with kind "down", x 3 and button 0 in the main frame gives "page down frame=main button=0
// x=3". The time is a parameter, so the result depends on the arguments alone.
QString pageEventMessage(const QJsonObject &body, bool mainFrame, qint64 nowMs)
{
    const QJsonValue kindValue = body.value(QLatin1String("kind"));
    const QString kind = kindValue.isString() ? kindValue.toString() : QStringLiteral("unknown");
    QStringList parts{QStringLiteral("frame=") + (mainFrame ? QStringLiteral("main") : QStringLiteral("sub"))};
    const QJsonValue sentAt = body.value(QLatin1String("sentAt"));
    if (sentAt.isDouble()) {
        // The page's clock can say anything: a difference that is no whole number of milliseconds
        // is named, not written as a number.
        const double ago = std::trunc(double(nowMs) - sentAt.toDouble());
        parts.append(
            QStringLiteral("sentMsAgo=") +
            (std::isfinite(ago) && std::fabs(ago) < 9.0e18 ? QString::number(qint64(ago)) : QStringLiteral("invalid")));
    }
    // Addresses keep their secrets out of the file, as everywhere in this log.
    static const QStringList addressKeys{QStringLiteral("link"), QStringLiteral("page"), QStringLiteral("url")};
    QStringList keys = body.keys();
    keys.sort();
    for (const QString &key : std::as_const(keys)) {
        // "kind" and "sentAt" are already in the line; "action" is left out altogether.
        if (key == QLatin1String("action") || key == QLatin1String("kind") || key == QLatin1String("sentAt")) {
            continue;
        }
        const QJsonValue value = body.value(key);
        // The text is cut to 2048 before parsing to bound the work, and to 800 after masking. The
        // word "none" is kept as it is, not parsed as an address.
        const QString shown = addressKeys.contains(key) && value.isString() && value.toString() != QLatin1String("none")
            ? logtext::address(value.toString().left(2048)).left(800)
            : describeValue(value);
        parts.append(key + u'=' + shown);
    }
    return QStringLiteral("page ") + kind.left(40) + u' ' + parts.join(u' ');
}

void recordPageEvent(const QString &tab, const QJsonObject &event, bool mainFrame)
{
    record(tab, pageEventMessage(event, mainFrame, QDateTime::currentMSecsSinceEpoch()));
}

void flush()
{
    sharedThread().flush();
}

QString formatLine(const QDateTime &time, const QString &tab, const QString &message)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' ' + logtext::message(tab) + u' ' +
        logtext::message(message);
}

} // namespace clicklog

} // namespace bramblet
