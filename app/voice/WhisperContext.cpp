/*
 * Runs speech recognition in a separate node process and exchanges lines of JSON with it: requests
 * go to its standard input, replies come back on its standard output. load and run build a message
 * and pass it to request, which starts the process if none is running, files a promise under a
 * fresh id and waits. readReplies cuts the output into lines and settle hands each reply to the
 * promise with its id. When the process ends or is shut down, the requests still waiting are
 * answered with a failure. A restarted process is not given the model again here, so a load has to
 * come before the next run.
 */
#include "voice/WhisperContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <unistd.h>

#ifndef BRAMBLET_WHISPER_WORKER_SOURCE
#define BRAMBLET_WHISPER_WORKER_SOURCE ""
#endif
#ifndef BRAMBLET_WHISPER_MODULES_BUILD
#define BRAMBLET_WHISPER_MODULES_BUILD ""
#endif

namespace bramblet {

namespace {

// Has the shape of a worker's refusal, so load and run treat a local failure and one from the
// process alike.
QJsonObject failureReply(const QString &error)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), false);
    reply.insert(QStringLiteral("error"), error);
    return reply;
}

} // namespace

struct WhisperContext::Pending {
    QPromise<QJsonObject> promise;
};

WhisperContext::ContextError::ContextError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

WhisperContext::ContextError WhisperContext::ContextError::modelLoadFailed(const QString &path)
{
    return {Kind::modelLoadFailed, QStringLiteral("whisper.cpp could not load the speech model at %1.").arg(path)};
}

WhisperContext::ContextError WhisperContext::ContextError::failed(qint32 code)
{
    return {Kind::failed, QStringLiteral("whisper.cpp stopped with error %1.").arg(code)};
}

WhisperContext::ContextError WhisperContext::ContextError::notLoaded()
{
    return {Kind::notLoaded, QStringLiteral("No speech model is loaded.")};
}

WhisperContext::ContextError WhisperContext::ContextError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("The transcription was stopped.")};
}

WhisperContext::ContextError WhisperContext::ContextError::engineMissing()
{
    return {Kind::engineMissing, QStringLiteral("The speech engine is not installed on this computer.")};
}

WhisperContext::ContextError WhisperContext::ContextError::workerEnded()
{
    return {Kind::workerEnded, QStringLiteral("The speech engine stopped unexpectedly.")};
}

WhisperContext::WhisperContext(QString label, QObject *parent)
    : QObject(parent)
    , m_label(std::move(label))
{}

// With a wait of zero, a worker that has not already exited is killed rather than allowed to
// finish its transcription.
WhisperContext::~WhisperContext()
{
    shutdown(0);
}

// Needs node and a candidate with both its script and its modules; otherwise there is no engine.
// The search is repeated at each start of a worker, so an engine installed meanwhile is found.
std::optional<WhisperContext::Worker> WhisperContext::installedWorker()
{
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (node.isEmpty())
        return std::nullopt;
    // Tests the package and its native Linux x64 module separately, since either can be there
    // without the other.
    const auto complete = [](const QString &modules) {
        const QDir dir(modules);
        return QFileInfo::exists(dir.filePath(QStringLiteral("@fugood/whisper.node/package.json"))) &&
            QFileInfo::exists(dir.filePath(QStringLiteral("@fugood/node-whisper-linux-x64/index.node")));
    };
    // Installed beside the program first, then the source tree's (a build folder's program).
    QList<std::pair<QString, QString>> candidates;
    // applicationDirPath needs an application object, so without one the installed place is passed
    // over.
    if (QCoreApplication::instance()) {
        const QDir installed(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/../lib/bramblet/whisper-worker"));
        candidates.append(
            {installed.filePath(QStringLiteral("worker.js")), installed.filePath(QStringLiteral("node_modules"))});
    }
    const QString source = QStringLiteral(BRAMBLET_WHISPER_WORKER_SOURCE);
    if (!source.isEmpty())
        candidates.append(
            {QDir(source).filePath(QStringLiteral("worker.js")), QStringLiteral(BRAMBLET_WHISPER_MODULES_BUILD)});
    for (const auto &[script, modules] : candidates) {
        if (QFileInfo(script).isFile() && complete(modules))
            return Worker{node, QFileInfo(script).absoluteFilePath(), QDir(modules).absolutePath()};
    }
    return std::nullopt;
}

// Takes effect at the next start; a worker already running is kept.
void WhisperContext::setWorkerForTesting(std::optional<Worker> worker)
{
    m_workerOverride = std::move(worker);
}

// Leaves two processors to the rest of the computer, within one to eight threads: 1 gives 1, 4
// gives 2, 16 gives 8.
int WhisperContext::threadCount(int activeProcessors)
{
    return std::clamp(activeProcessors - 2, 1, 8);
}

int WhisperContext::threadCount()
{
    return threadCount(QThread::idealThreadCount());
}

// No value means that run leaves the language out of the message; an unset, empty or "auto" choice
// all end that way.
std::optional<QString> WhisperContext::languageArgument(const std::optional<QString> &language)
{
    if (!language || language->isEmpty() || *language == u"auto")
        return std::nullopt;
    return language;
}

// Keeps the end of a long prompt. With 1200 characters the first 200 go, then everything through
// the next space, so the text does not open with half a word. A tail without a space stays as cut.
std::optional<QString> WhisperContext::preparedPrompt(const std::optional<QString> &prompt)
{
    if (!prompt || prompt->isEmpty())
        return std::nullopt;
    // Counted in characters as a person sees them, so no cut falls inside one.
    QList<qsizetype> starts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, *prompt);
    // Collects the UTF-16 index where each visible character begins; a letter with a combining
    // accent counts once. The finder returns -1 past the end, which stops the loop.
    for (qsizetype at = 0; at >= 0 && at < prompt->size(); at = graphemes.toNextBoundary())
        starts.append(at);
    constexpr qsizetype limit = 1000;
    if (starts.size() <= limit)
        return prompt;
    QString tail = prompt->mid(starts[starts.size() - limit]);
    const qsizetype space = tail.indexOf(QLatin1Char(' '));
    if (space >= 0)
        tail = tail.mid(space + 1);
    return tail;
}

// Nothing is put between the segments, so any spacing has to be in the segments themselves.
QString WhisperContext::joinSegments(const QStringList &segments)
{
    QString joined;
    for (const QString &segment : segments)
        joined += segment;
    return joined;
}

// Two bytes per sample, low byte first: 0.5 becomes 16384, written as 00 40. Values beyond the
// range are clamped to plus or minus 32767.
QByteArray WhisperContext::pcm16(const QVector<float> &samples)
{
    QByteArray pcm(samples.size() * 2, Qt::Uninitialized);
    char *out = pcm.data();
    for (const float sample : samples) {
        // NaN would pass through clamp and has no defined rounding, so it becomes silence.
        const float clamped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
        const auto value = qint16(std::lround(clamped * 32767.0f));
        *out++ = char(value & 0xff);
        *out++ = char((value >> 8) & 0xff);
    }
    return pcm;
}

// True means that a process exists or was told to start, not that it came up; a failed start is
// reported later through errorOccurred. False means that no engine was found.
bool WhisperContext::ensureWorker()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return true;
    const std::optional<Worker> worker = m_workerOverride ? *m_workerOverride : installedWorker();
    if (!worker)
        return false;
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BRAMBLET_WHISPER_MODULES"), worker->modules);
    process->setProcessEnvironment(environment);
    process->setProgram(worker->node);
    process->setArguments({worker->script});
    // The model's own progress lines are of no use to anyone here.
    process->setStandardErrorFile(QProcess::nullDevice());
    // Gives the worker a process group of its own, numbered by its pid, so that shutdown can kill
    // it together with its children. This runs between fork and exec, where only async-signal-safe
    // calls are allowed.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process, &QProcess::readyReadStandardOutput, this, &WhisperContext::readReplies);
    connect(process, &QProcess::finished, this, [this, process] {
        // A late signal from a replaced process must not fail the requests of its successor.
        if (process == m_process)
            workerEnded();
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // QProcess emits no finished signal after a failed start, so the cleanup happens here. A
        // crash emits both and is left to the handler above.
        if (error == QProcess::FailedToStart && process == m_process) {
            workerEnded();
            process->deleteLater();
        }
    });
    // Half a line left by an earlier process would spoil the first reply of this one.
    m_buffer.clear();
    m_process = process;
    process->start();
    return true;
}

void WhisperContext::readReplies()
{
    if (!m_process)
        return;
    m_buffer += m_process->readAllStandardOutput();
    qsizetype end;
    // Output arrives in arbitrary chunks; an unfinished line stays in the buffer until its newline
    // comes.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        // A line that is not a JSON object parses to an empty one and is skipped.
        if (reply.isEmpty())
            continue;
        const QString event = reply.value(QStringLiteral("event")).toString();
        if (event == u"started") {
            emit runStarted();
            continue;
        }
        // A worker that reports it cannot serve gets end of input, so it exits, and workerEnded
        // then answers whoever still waits.
        if (event == u"ready") {
            if (!reply.value(QStringLiteral("ok")).toBool())
                m_process->closeWriteChannel();
            continue;
        }
        settle(qint64(reply.value(QStringLiteral("id")).toDouble()), reply);
    }
}

void WhisperContext::settle(qint64 id, const QJsonObject &reply)
{
    // Taking the entry out first means an id is answered at most once. An unknown id, such as that
    // of a free, is ignored.
    const std::shared_ptr<Pending> pending = m_pending.take(id);
    if (!pending)
        return;
    pending->promise.addResult(reply);
    pending->promise.finish();
}

void WhisperContext::workerEnded()
{
    // Cleared first, so the next request starts a new process.
    m_process = nullptr;
    const QJsonObject ended = failureReply(QStringLiteral("workerEnded"));
    // keys() is a copy, so settle can remove entries during the loop.
    for (const qint64 id : m_pending.keys())
        settle(id, ended);
}

QCoro::Task<QJsonObject> WhisperContext::request(QJsonObject message)
{
    if (!ensureWorker())
        co_return failureReply(QStringLiteral("engineMissing"));
    const qint64 id = m_nextId++;
    message.insert(QStringLiteral("id"), double(id));
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<QJsonObject> answer = pending->promise.future();
    m_pending.insert(id, pending);
    // Leaves the table as the holder of the promise. If the entry is ever dropped unanswered, the
    // promise cancels its future and the wait below ends without a result.
    pending.reset();
    // Compact JSON escapes line breaks inside strings, so one message is exactly one line.
    m_process->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    // Only local values are used from here on, so resuming does not depend on this object still
    // existing.
    co_await answer;
    if (answer.resultCount() > 0)
        co_return answer.result();
    co_return failureReply(QStringLiteral("workerEnded"));
}

namespace {

// Turns the error name in a reply into the matching exception. An unknown name becomes failed with
// the reply's code, or -1 if it has none.
[[noreturn]] void throwFailure(const QJsonObject &reply, const QString &path = {})
{
    using ContextError = WhisperContext::ContextError;
    const QString error = reply.value(QStringLiteral("error")).toString();
    if (error == u"modelLoadFailed")
        throw ContextError::modelLoadFailed(path);
    if (error == u"notLoaded")
        throw ContextError::notLoaded();
    if (error == u"cancelled")
        throw ContextError::cancelled();
    if (error == u"engineMissing")
        throw ContextError::engineMissing();
    if (error == u"workerEnded")
        throw ContextError::workerEnded();
    throw ContextError::failed(qint32(reply.value(QStringLiteral("code")).toInt(-1)));
}

} // namespace

QCoro::Task<> WhisperContext::load(QString path)
{
    QJsonObject message;
    message.insert(QStringLiteral("op"), QStringLiteral("load"));
    message.insert(QStringLiteral("path"), path);
    const QJsonObject reply = co_await request(std::move(message));
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        // A worker that ended while loading could not load this file either.
        if (reply.value(QStringLiteral("error")).toString() == u"workerEnded")
            throw ContextError::modelLoadFailed(path);
        throwFailure(reply, path);
    }
}

QCoro::Task<QString> WhisperContext::run(QVector<float> samples, std::optional<QString> language,
                                         std::optional<QString> prompt)
{
    QJsonObject message;
    message.insert(QStringLiteral("op"), QStringLiteral("run"));
    // Base64 lets the binary samples travel inside a JSON string: three samples are 6 bytes and
    // become 8 characters.
    message.insert(QStringLiteral("pcm"), QString::fromLatin1(pcm16(samples).toBase64()));
    message.insert(QStringLiteral("threads"), threadCount());
    if (const auto code = languageArgument(language))
        message.insert(QStringLiteral("language"), *code);
    if (const auto text = preparedPrompt(prompt))
        message.insert(QStringLiteral("prompt"), *text);
    // The message holds its own encoded copy, so the samples are released before the wait.
    samples = {};
    const QJsonObject reply = co_await request(std::move(message));
    if (!reply.value(QStringLiteral("ok")).toBool())
        throwFailure(reply);
    QStringList segments;
    for (const QJsonValue &segment : reply.value(QStringLiteral("segments")).toArray())
        segments.append(segment.toString());
    co_return joinSegments(segments);
}

// Carries no id and settles nothing itself: the run in progress ends through its own reply, where
// "cancelled" becomes the exception.
void WhisperContext::cancel()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->write(R"({"op":"cancel"})"
                         "\n");
}

// Does not start a worker merely to free a model.
void WhisperContext::free()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Answered in order like any request; nobody waits for it.
    const qint64 id = m_nextId++;
    m_process->write(
        QJsonDocument(QJsonObject{{QStringLiteral("id"), double(id)}, {QStringLiteral("op"), QStringLiteral("free")}})
            .toJson(QJsonDocument::Compact) +
        '\n');
}

void WhisperContext::shutdown(int waitMs)
{
    QProcess *process = m_process;
    if (!process)
        return;
    // Detached before the wait, because waitForFinished can emit signals: neither readReplies nor
    // workerEnded runs for this process any more. Replies that arrive during the wait are
    // therefore not read.
    m_process = nullptr;
    process->disconnect(this);
    // End of input: the worker finishes what it was sent, frees the model and exits.
    process->closeWriteChannel();
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(waitMs)) {
        ::kill(-pid_t(process->processId()), SIGKILL);
        process->waitForFinished(1000);
    }
    // The finished handler that would have done this was disconnected above.
    process->deleteLater();
    const QJsonObject ended = failureReply(QStringLiteral("workerEnded"));
    for (const qint64 id : m_pending.keys())
        settle(id, ended);
}

} // namespace bramblet
