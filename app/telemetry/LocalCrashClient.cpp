/*
 * Builds crash events as JSON, keeps each as a file and posts those files over HTTP. Events from
 * captureEvent, which the watchdog thread also calls, and from collectPreviousCrash meet in keep,
 * which asks the beforeSend hook, and go on to writeToOutbox, sendPending and sendFile. m_lock
 * guards the ring, tags and contexts, which several threads may touch; the sending state has no
 * lock and belongs to the client's own thread. collectPreviousCrash empties the signal record, so
 * it has to run before installFatalSignalHandlers writes this run's image line there.
 */
#include "telemetry/LocalCrashClient.h"

#include "model/Log.h"
#include "telemetry/CrashScrubber.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace bramblet {

namespace {

const char *const kFatalRecordName = "fatal-signal.txt";

// The fatal-signal handler's whole state, set up before any signal can arrive.
int fatalRecordFd = -1;
// SIGABRT is in the list, so a std::abort leaves a record too.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// write may take only part of the text, so the rest is offered again; an error or a zero ends the
// loop, so the signal handler cannot spin here.
void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// "0x" and sixteen hexadecimal digits, without the C library.
void writeHexLine(int fd, const char *label, std::uintptr_t value)
{
    // Room for a label of at most 45 characters: 64 less the "0x", sixteen digits and the line
    // feed.
    char line[64];
    size_t at = 0;
    for (const char *c = label; *c; ++c)
        line[at++] = *c;
    line[at++] = '0';
    line[at++] = 'x';
    for (int shift = 60; shift >= 0; shift -= 4)
        line[at++] = "0123456789abcdef"[(value >> shift) & 0xf];
    line[at++] = '\n';
    writeAll(fd, line, at);
}

// Runs inside the signal, so it keeps to a descriptor opened earlier, buffers on the stack and
// plain system calls. The signal is blocked while its handler runs: the raise at the end takes
// effect on return, by then with the default action. Signal 11 gives the line
// "signal=0x000000000000000b".
void onFatalSignal(int signal)
{
    if (fatalRecordFd >= 0) {
        writeHexLine(fatalRecordFd, "signal=", std::uintptr_t(signal));
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        for (int i = 0; i < count; ++i)
            writeHexLine(fatalRecordFd, "frame=", reinterpret_cast<std::uintptr_t>(frames[i]));
        ::fsync(fatalRecordFd);
    }
    // The default action ends the process as the signal would have.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

QString addressText(quintptr address)
{
    // Padded to sixteen digits, the form writeHexLine gives: 4096 becomes "0x0000000000001000".
    return QStringLiteral("0x%1").arg(address, 16, 16, QLatin1Char('0'));
}

// One frame of a stack: its address and, where the loader knows it, the image it lies in (only the
// file's last part leaves unless it is a system library), whether that image is the program and,
// when asked, the function: the loader names only exported symbols, so the program's own
// functions stay addresses against its image.
QJsonObject frameJson(quintptr address, bool symbolicate)
{
    QJsonObject frame;
    frame.insert(QStringLiteral("instruction_addr"), addressText(address));
    Dl_info info{};
    // A null address, or one the loader cannot place, keeps its instruction_addr and nothing else.
    if (address != 0 && ::dladdr(reinterpret_cast<void *>(address), &info) != 0 && info.dli_fname) {
        // Worked out once and kept. Both paths are canonical, so a symbolic link does not hide a
        // match; a canonical path is empty when the file is gone, and the isEmpty test below keeps
        // two empty paths from counting as equal.
        static const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString image = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
        frame.insert(QStringLiteral("image_addr"), addressText(reinterpret_cast<quintptr>(info.dli_fbase)));
        frame.insert(QStringLiteral("package"), scrubber::scrubPath(image));
        frame.insert(QStringLiteral("in_app"), !program.isEmpty() && image == program);
        if (symbolicate && info.dli_sname) {
            int status = -1;
            char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            frame.insert(QStringLiteral("function"),
                         QString::fromUtf8(status == 0 && demangled ? demangled : info.dli_sname));
            std::free(demangled);
        }
    }
    return frame;
}

QJsonObject exceptionJson(const CapturedException &exception)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), exception.type);
    object.insert(QStringLiteral("value"), scrubber::scrubText(exception.value));
    object.insert(QStringLiteral("mechanism"),
                  QJsonObject{{QStringLiteral("type"), exception.mechanism}, {QStringLiteral("handled"), false}});
    object.insert(QStringLiteral("frames"), LocalCrashClient::stackFrames(exception.frames, exception.symbolicate));
    return object;
}

// The main thread's stack, taken by the thread itself in a signal handler when the watchdog asks.
// backtrace() was primed at start, so the handler allocates nothing.
constexpr int kSampleCapacity = 64;
// One buffer for the whole process: the handler writes it only in state 3, and sampleStack reads
// it only after state 2.
void *sampledFrames[kSampleCapacity];
std::atomic<int> sampledCount{0};
std::atomic<int> sampleState{0}; // 0 idle, 1 asked, 3 being taken, 2 taken
std::once_flag sampleHandlerInstalled;

int sampleSignal()
{
    // SIGRTMIN is a run-time value in glibc, not a constant, so the number is worked out at each
    // call.
    return SIGRTMIN + 4;
}

void onSampleSignal(int)
{
    // Only the step from 1 to 3 lets the handler write; a signal that arrives after sampleStack
    // gave up finds 0 and leaves at once.
    int asked = 1;
    if (!sampleState.compare_exchange_strong(asked, 3))
        return;
    // The signal may land between a system call and the interrupted code's look at errno, which
    // backtrace could change.
    const int saved = errno;
    sampledCount = ::backtrace(sampledFrames, kSampleCapacity);
    // Set after the frames and their count, because sampleStack reads both once it sees 2.
    sampleState = 2;
    errno = saved;
}

qint64 steadyMilliseconds()
{
    // The steady clock, not the time of day: setting the system clock forward must not look like a
    // hang.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LocalCrashClient::LocalCrashClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    QDir().mkpath(m_options.folder + QStringLiteral("/outbox"));
    QFile::setPermissions(m_options.folder + QStringLiteral("/outbox"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

LocalCrashClient::~LocalCrashClient()
{
    // The watchdog thread uses this object, so it has to end before the members go; destroying a
    // std::thread that is still joinable would call std::terminate.
    stopHangWatchdog();
}

void LocalCrashClient::addBreadcrumb(const Breadcrumb &breadcrumb)
{
    const auto scrubbed = scrubber::scrubBreadcrumb(breadcrumb);
    if (!scrubbed)
        return;
    QJsonObject crumb;
    crumb.insert(QStringLiteral("category"), scrubbed->category);
    crumb.insert(QStringLiteral("level"), enumText(scrubbed->level));
    crumb.insert(QStringLiteral("message"), scrubbed->message);
    crumb.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!scrubbed->data.isEmpty()) {
        QJsonObject data;
        for (auto it = scrubbed->data.begin(); it != scrubbed->data.end(); ++it)
            data.insert(it.key(), it.value());
        crumb.insert(QStringLiteral("data"), data);
    }
    // Scrubbing and JSON building are done by now, so the lock is held for the ring alone. With a
    // ringSize of 200 the 201st breadcrumb pushes out the first; with 0 none stays.
    std::lock_guard lock(m_lock);
    m_ring.append(crumb);
    while (m_ring.size() > m_options.ringSize)
        m_ring.removeFirst();
}

QList<QJsonObject> LocalCrashClient::breadcrumbs() const
{
    std::lock_guard lock(m_lock);
    // A copy, so the caller can walk it while other threads go on adding.
    return m_ring;
}

void LocalCrashClient::setTag(const QString &key, const QString &value)
{
    std::lock_guard lock(m_lock);
    // Kept as given: eventJson scrubs the tags each time it builds an event.
    m_tags.insert(key, value);
}

void LocalCrashClient::setContext(const QString &name, const QVariantMap &values)
{
    std::lock_guard lock(m_lock);
    // Replaces the whole map under this name rather than merging into it; scrubbing waits for
    // eventJson here too.
    m_contexts.insert(name, values);
}

QJsonObject LocalCrashClient::eventJson(const CapturedEvent &event) const
{
    QJsonObject object;
    object.insert(QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128));
    object.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("level"), enumText(event.level));
    object.insert(QStringLiteral("operation"), scrubber::scrubText(event.operation));
    // An event without a message gets one from its operation: "fatal_signal" becomes "fatal_signal
    // failed" before scrubbing.
    object.insert(
        QStringLiteral("message"),
        scrubber::scrubText(event.message.isEmpty() ? event.operation + QStringLiteral(" failed") : event.message));
    if (event.exception) {
        object.insert(QStringLiteral("exception"), exceptionJson(*event.exception));
    }
    if (event.error) {
        QJsonObject error;
        error.insert(QStringLiteral("domain"), event.error->domain);
        error.insert(QStringLiteral("code"), event.error->code);
        error.insert(QStringLiteral("description"), scrubber::scrubText(event.error->description));
        object.insert(QStringLiteral("error"), error);
    }
    if (!event.fingerprint.isEmpty()) {
        QJsonArray fingerprint;
        for (const QString &part : event.fingerprint)
            fingerprint.append(scrubber::scrubText(part));
        object.insert(QStringLiteral("fingerprint"), fingerprint);
    }
    // Held to the end of the method, so tags, contexts and breadcrumbs belong to the same moment.
    // The mutex is not recursive: nothing called below may come back to setTag, setContext or
    // addBreadcrumb.
    std::lock_guard lock(m_lock);
    QMap<QString, QString> tags = m_tags;
    // The event's own tag wins over the client's tag of the same key, and only in this copy.
    for (auto it = event.tags.begin(); it != event.tags.end(); ++it)
        tags.insert(it.key(), it.value());
    QJsonObject tagObject;
    const auto scrubbedTags = scrubber::scrubTags(tags);
    for (auto it = scrubbedTags.begin(); it != scrubbedTags.end(); ++it)
        tagObject.insert(it.key(), it.value());
    object.insert(QStringLiteral("tags"), tagObject);
    QJsonObject contexts;
    for (auto it = m_contexts.begin(); it != m_contexts.end(); ++it)
        contexts.insert(it.key(), QJsonObject::fromVariantMap(scrubber::scrubDictionary(it.value())));
    if (event.error) {
        // Inserted after the stored contexts, so it replaces one that is also named "failure"; the
        // same goes for "extra" below. Only the first underlying error is taken, not one beneath
        // it.
        QJsonObject failure{{QStringLiteral("error_domain"), event.error->domain},
                            {QStringLiteral("error_code"), event.error->code}};
        if (event.error->underlying) {
            failure.insert(QStringLiteral("underlying_domain"), event.error->underlying->domain);
            failure.insert(QStringLiteral("underlying_code"), event.error->underlying->code);
        }
        contexts.insert(QStringLiteral("failure"), failure);
    }
    QVariantMap extra;
    for (auto it = event.context.begin(); it != event.context.end(); ++it)
        extra.insert(it.key(), it.value());
    if (event.droppedSinceLastEvent > 0) {
        // A message's extra entries are all texts; a failure's count is a number.
        const bool isMessage = event.operation == u"message";
        extra.insert(QStringLiteral("dropped_since_last_event"),
                     isMessage ? QVariant(QString::number(event.droppedSinceLastEvent))
                               : QVariant(event.droppedSinceLastEvent));
    }
    if (!extra.isEmpty())
        contexts.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(scrubber::scrubDictionary(extra)));
    object.insert(QStringLiteral("contexts"), contexts);
    QJsonArray crumbs;
    // Copied as they are, oldest first: addBreadcrumb scrubbed them on arrival.
    for (const QJsonObject &crumb : m_ring)
        crumbs.append(crumb);
    object.insert(QStringLiteral("breadcrumbs"), crumbs);
    return object;
}

void LocalCrashClient::captureEvent(const CapturedEvent &event)
{
    keep(eventJson(event));
}

void LocalCrashClient::keep(const QJsonObject &event)
{
    if (m_options.beforeSend) {
        // The type is read from the finished JSON because collectPreviousCrash adds its exception
        // there and not to the CapturedEvent. An event without an exception gives the hook an
        // empty list. The hook runs on the calling thread, which for a hang is the watchdog's.
        const QString type =
            event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("type")).toString();
        if (!m_options.beforeSend(type.isEmpty() ? QStringList() : QStringList{type}))
            return;
    }
    writeToOutbox(event);
}

void LocalCrashClient::writeToOutbox(const QJsonObject &event)
{
    // The milliseconds come first, so the sort by name in pendingFiles puts older events first;
    // the eight random digits keep two events of the same millisecond apart.
    const QString path = m_options.folder + QStringLiteral("/outbox/") +
        QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') +
        QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".json");
    // QSaveFile writes to a temporary file and renames it in commit, so sendPending cannot pick up
    // a half-written event under this name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log(u"CrashReporter", QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return;
    }
    // Set before the first byte is written, so the content is not readable to others even for a
    // moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact));
    // commit also fails when the write before it failed, so this one test covers both.
    if (!file.commit()) {
        log(u"CrashReporter", QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return;
    }
    // This may be the watchdog thread, while the network manager and the sending state belong to
    // the client's thread. The queued call runs there once its event loop turns; until then the
    // event waits on disk.
    QMetaObject::invokeMethod(this, &LocalCrashClient::sendPending, Qt::QueuedConnection);
}

QStringList LocalCrashClient::pendingFiles() const
{
    QDir outbox(m_options.folder + QStringLiteral("/outbox"));
    QStringList files;
    for (const QString &name : outbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files.append(outbox.filePath(name));
    return files;
}

void LocalCrashClient::setSending(bool on)
{
    m_sending = on;
    if (!on) {
        // What was never allowed to leave does not wait for a later yes.
        for (const QString &path : pendingFiles())
            QFile::remove(path);
        return;
    }
    // Files left in the outbox by an earlier run go out now, not only after the next event.
    sendPending();
}

void LocalCrashClient::sendPending()
{
    if (!m_sending || m_options.address.isEmpty())
        return;
    for (const QString &path : pendingFiles()) {
        // Each new event leads here, perhaps while older files are still being posted; skipping
        // those keeps them from being sent twice.
        if (!m_sendingFiles.contains(path))
            sendFile(path);
    }
}

void LocalCrashClient::sendFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Created at the first send, and so on the client's thread, where it has to be used.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_options.address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A server that never answers still ends in finished after 15 seconds without progress, so
    // m_inFlight goes down and the file can be tried again.
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network->post(request, file.readAll());
    m_sendingFiles.append(path);
    ++m_inFlight;
    connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
        reply->deleteLater();
        --m_inFlight;
        m_sendingFiles.removeOne(path);
        // Without an HTTP answer the attribute is empty and the status 0, so the file stays, as it
        // does after a 404 or 503; a 200 or 204 removes it. No timer repeats the send: the next
        // sendPending does.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300)
            QFile::remove(path); // otherwise tried again at the next send
        emit eventSent(path, status);
    });
}

bool LocalCrashClient::flush(int timeoutMs)
{
    // Call it on the client's thread: the replies finish through the event loop that is turned
    // here, and other events are handled meanwhile too. Only posts already started count, not a
    // sendPending still queued. A negative timeout never expires.
    QDeadlineTimer deadline(timeoutMs);
    while (m_inFlight > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return m_inFlight == 0;
}

void LocalCrashClient::installFatalSignalHandlers()
{
    const QByteArray path = QFile::encodeName(m_options.folder + QLatin1Char('/') + QLatin1String(kFatalRecordName));
    // Opened now because the handler must not build a path or allocate; a second call keeps the
    // first descriptor. Append mode makes each write land at the current end, also after the file
    // was emptied through another handle.
    if (fatalRecordFd < 0)
        fatalRecordFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The first call loads what backtrace needs, so the handler allocates nothing.
    void *prime[4];
    ::backtrace(prime, 4);
    // Where the program's code lies this run, to read the addresses by later.
    Dl_info info{};
    // The program may be loaded elsewhere at each start, so only the base of the run that crashed
    // makes its frames readable: frame 0x555500001234 less base 0x555500000000 gives offset
    // 0x1234.
    if (fatalRecordFd >= 0 && ::dladdr(reinterpret_cast<void *>(&onFatalSignal), &info) != 0)
        writeHexLine(fatalRecordFd, "image=", reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    // After a stack overflow the normal stack has no room for a handler. Static, because the
    // kernel keeps using this memory after the method returns. The size is at least 64 KiB: a
    // SIGSTKSZ of 8192 gives 65536. sigaltstack counts for the calling thread alone.
    static std::vector<char> alternateStack(std::max<size_t>(size_t(SIGSTKSZ), 64 * 1024));
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // SA_RESETHAND puts the default action back on entry, so a second fault of the same kind
    // inside the handler ends the process instead of looping.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
}

bool LocalCrashClient::collectPreviousCrash()
{
    const QString path = m_options.folder + QLatin1Char('/') + QLatin1String(kFatalRecordName);
    QFile file(path);
    // ReadWrite creates a missing file, so a first start goes on with an empty record and returns
    // false further down for want of a signal.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::optional<int> signal;
    QList<QJsonObject> innermostFirst;
    QString image;
    for (const QByteArray &line : lines) {
        // The empty piece after the last line feed has no "=" and matches none of the keys.
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (key == "signal") {
            // Base 0 heeds the "0x" prefix: "0x000000000000000b" gives 11.
            signal = int(value.toULongLong(nullptr, 0));
        } else if (key == "image") {
            // Holds for the frame lines after it, which is why the base is written at install,
            // ahead of any frame.
            image = QString::fromLatin1(value);
        } else if (key == "frame") {
            QJsonObject frame;
            frame.insert(QStringLiteral("instruction_addr"), QString::fromLatin1(value));
            if (!image.isEmpty())
                frame.insert(QStringLiteral("image_addr"), image);
            innermostFirst.append(frame);
        }
    }
    // Emptied before the event is built, so one crash is not reported at two starts. This also
    // clears the image line of a run that ended without a signal.
    file.resize(0);
    file.close();
    if (!signal)
        return false;
    // Like every stack of ours: the outermost frame first.
    QJsonArray frames;
    for (auto it = innermostFirst.crbegin(); it != innermostFirst.crend(); ++it)
        frames.append(*it);
    CapturedEvent event;
    event.operation = QStringLiteral("fatal_signal");
    event.level = CrashLevel::fatal;
    event.tags.insert(QStringLiteral("signal"), QString::number(*signal));
    // Tags, contexts and breadcrumbs are those this client holds now; the record itself has only
    // the signal, the image and the frames.
    QJsonObject object = eventJson(event);
    // Built by hand and not through exceptionJson, which would look the addresses up among the
    // images of this run; they belong to the run that ended.
    QJsonObject exception;
    exception.insert(QStringLiteral("type"), QStringLiteral("Signal %1").arg(*signal));
    exception.insert(QStringLiteral("frames"), frames);
    object.insert(QStringLiteral("exception"), exception);
    // Goes to keep directly, since captureEvent would build the JSON anew without this exception.
    // The true below tells that a record was there, not that keep stored it.
    keep(object);
    return true;
}

QJsonArray LocalCrashClient::stackFrames(const QList<quintptr> &returnAddresses, bool symbolicate)
{
    QJsonArray frames;
    for (auto it = returnAddresses.crbegin(); it != returnAddresses.crend(); ++it)
        frames.append(frameJson(*it, symbolicate));
    return frames;
}

// The thread has to be alive for the whole call: pthread_kill on one that has ended is undefined.
QList<quintptr> LocalCrashClient::sampleStack(pthread_t thread, int timeoutMs)
{
    std::call_once(sampleHandlerInstalled, [] {
        // The first backtrace may load a library and allocate, which must not happen inside the
        // handler, so it is done here.
        void *prime[4];
        ::backtrace(prime, 4);
        struct sigaction action {};
        action.sa_handler = onSampleSignal;
        // Calls the sampled thread was in go on where they can.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(sampleSignal(), &action, nullptr);
    });
    // One sample at a time: the buffer is shared.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    // Set before the signal goes out; a handler that ran earlier than this would find 0 and take
    // nothing.
    sampleState = 1;
    // No signal went out, so no handler will touch the state and it can go straight back to idle.
    if (::pthread_kill(thread, sampleSignal()) != 0) {
        sampleState = 0;
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sampleState.load() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A handler still to run finds the request withdrawn and leaves the buffer alone; one that is
    // under way finishes in a moment.
    int expected = 1;
    if (sampleState.compare_exchange_strong(expected, 0))
        return {};
    // timeoutMs no longer counts here: returning now would leave the handler writing into a buffer
    // that the next sample may already use.
    while (sampleState.load() == 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Twenty recorded frames give eighteen addresses; two or fewer give an empty list.
    QList<quintptr> frames;
    // The first two are the handler and the kernel's return trampoline.
    for (int i = 2; i < sampledCount.load(); ++i)
        frames.append(reinterpret_cast<quintptr>(sampledFrames[i]));
    // Back to idle only after the copy and still under the mutex, so the next request starts with
    // a free buffer.
    sampleState = 0;
    return frames;
}

void LocalCrashClient::startHangWatchdog(int thresholdMs, int checkMs)
{
    // A second start while one is running does nothing, so its thresholds are not taken over.
    if (m_watchdogRunning.exchange(true))
        return;
    // Whoever calls this is the thread that will be sampled, so it has to be the one whose event
    // loop drives the heartbeat timer.
    m_mainThread = ::pthread_self();
    // Stamped before the thread starts; from the initial 0 the first check could measure a huge
    // silence and report a hang at once.
    m_heartbeatMs = steadyMilliseconds();
    // The heartbeat beats on the thread this client lives on (the main thread).
    m_heartbeatOwner = new QTimer(this);
    auto *beat = static_cast<QTimer *>(m_heartbeatOwner);
    beat->setInterval(checkMs);
    // The timer fires only while the event loop turns, so a blocked thread lets the stamp grow
    // old.
    connect(beat, &QTimer::timeout, this, [this] { m_heartbeatMs = steadyMilliseconds(); });
    beat->start();
    m_watchdog = std::thread([this, thresholdMs, checkMs] {
        bool reported = false;
        while (m_watchdogRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(checkMs));
            // With the defaults and a last beat at 10000, a check at 14900 sees 4900 and passes,
            // one at 15400 sees 5400 and reports, and one at 15900 stays quiet. The first check
            // after a new beat clears the flag for the next spell.
            const qint64 silent = steadyMilliseconds() - m_heartbeatMs;
            if (silent < thresholdMs) {
                reported = false;
                continue;
            }
            if (reported)
                continue;
            // Once per stuck spell; how many spells leave is the before-send hook's to say.
            reported = true;
            CapturedEvent event;
            event.operation = QStringLiteral("app_hang");
            event.level = CrashLevel::error;
            event.message = QStringLiteral("App hanging for at least %1 ms.").arg(thresholdMs);
            // The silence measured, for example 5400, while the message names only the threshold
            // of 5000.
            event.context.insert(QStringLiteral("hang_ms"), QString::number(silent));
            // Where the stuck thread is now.
            event.exception = CapturedException{QStringLiteral("App Hang"), event.message, QStringLiteral("watchdog"),
                                                sampleStack(m_mainThread, 1000), true};
            // Runs on the watchdog thread and writes the file at once, so the report exists even
            // if the stuck thread never recovers; sending waits until that thread's event loop
            // turns again.
            captureEvent(event);
        }
    });
}

void LocalCrashClient::stopHangWatchdog()
{
    // Does nothing when the watchdog never started or was stopped before, so the destructor can
    // call it in any case.
    if (!m_watchdogRunning.exchange(false))
        return;
    // Waits for the thread to wake from its sleep, up to checkMs, or to finish a report it has
    // begun.
    if (m_watchdog.joinable())
        m_watchdog.join();
    // The timer is also a child of this object; deleting it takes it off the parent's list, and
    // the null left behind keeps the old pointer from being used again.
    delete std::exchange(m_heartbeatOwner, nullptr);
}

} // namespace bramblet
