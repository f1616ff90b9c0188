/*
 * Calls one tool on an MCP server, either a child process spoken to over pipes or a server reached
 * over HTTP. Both ways go through the same steps in the same order: initialize, the initialized
 * notification, then tools/call, with one deadline spanning them. The request builders, the
 * matching of answers and the reading of results are shared. A failure before the tool call is
 * sent is reported as failed; afterwards it is mostly reported as unknown, because the tool may
 * have run. The stdio call blocks and runs on a pool thread, while the HTTP call is a coroutine on
 * the caller's event loop.
 */
#include "job_runner/JobMCPClient.h"

#include "job_runner/JobChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bramblet::JobMCPClient {

namespace {

using State = JobCallRecord::State;
using Clock = std::chrono::steady_clock;

// The first limit, 8 × 1024 × 1024 bytes, bounds one message from the server; the second bounds
// the text and error output kept in an outcome.
constexpr qsizetype kMaximumMessage = 8388608;
constexpr qsizetype kResponseLimit = 65536;
const QString kProtocolVersion = QStringLiteral("2025-06-18");

QByteArray encoded(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// The limit counts UTF-8 bytes, not characters: with a limit of 3, "éa" has 3 bytes and is
// returned whole, while "éé" has 4 and is cut.
QString cutToBytes(const QString &text, qsizetype limit)
{
    const QByteArray bytes = text.toUtf8();
    return bytes.size() <= limit ? text : QString::fromUtf8(bytes.left(limit));
}

Outcome failedWith(State state, const QString &error)
{
    return Outcome{state, QString(), QString(), error};
}

// Whole seconds, rounded down: 1500 ms reads "1".
QString seconds(std::chrono::milliseconds timeout)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// ---- stdio ----

enum class StdioError { none, closed, timedOut, tooLong, writeFailed };

// Exchanges messages of one line each with the server. It doesn't own the descriptors;
// endStdioServer closes them. The deadline is a point in time, so time spent on one message is
// missing from the next.
class StdioConnection {
public:
    StdioConnection(int input, int output, Clock::time_point deadline)
        : m_input(input)
        , m_output(output)
        , m_deadline(deadline)
    {}

    // Looks in the buffer before it waits, since one read can bring several messages. If a chunk
    // holds two lines, the second call returns the second line without touching the pipe.
    StdioError readLine(QByteArray &line)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                // An empty line, or one of spaces and carriage returns, is no message and is
                // skipped.
                bool blank = true;
                for (const char c : line)
                    blank = blank && (c == ' ' || c == '\r');
                if (blank)
                    continue;
                return StdioError::none;
            }
            // Reached when the buffer holds no line break, so the size measured is that of one
            // unfinished message, not of several waiting ones.
            if (m_buffer.size() > kMaximumMessage)
                return StdioError::tooLong;
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (remaining.count() < 0)
                return StdioError::timedOut;
            pollfd entry{m_output, POLLIN, 0};
            // The duration was rounded down to whole milliseconds, so one is added: with 0.4 ms
            // left, poll waits 1 ms instead of returning at once again and again. The cap keeps
            // the sum within an int.
            const int ready = ::poll(&entry, 1, int(std::min<qint64>(remaining.count(), 2147483646)) + 1);
            // Nothing is decided here; the next pass checks the deadline.
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            if (ready < 0)
                return StdioError::closed;
            char chunk[65536];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            // End of file shows that the server's end is closed, which works because runStdioCall
            // closes its own copy of that end after the start. A last line without a line break is
            // dropped.
            if (n == 0)
                return StdioError::closed;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return StdioError::closed;
            }
            m_buffer.append(chunk, n);
        }
    }

    // Writes the whole message, never blocking past the deadline.
    StdioError write(const QJsonObject &message)
    {
        // Compact JSON escapes line breaks inside strings, so the one added here is the only one
        // and marks the end of the message.
        const QByteArray bytes = encoded(message) + '\n';
        qsizetype written = 0;
        while (written < bytes.size()) {
            // A pipe may take just part of the message; the loop goes on from the first byte not
            // yet written.
            const ssize_t n = ::write(m_input, bytes.constData() + written, size_t(bytes.size() - written));
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The pipe is non-blocking, so a full one reports EAGAIN. Waiting here for room, up to
            // the deadline, keeps a server that stops reading from holding the thread for good.
            if (n < 0 && errno == EAGAIN) {
                const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
                if (remaining.count() < 0)
                    return StdioError::timedOut;
                pollfd entry{m_input, POLLOUT, 0};
                ::poll(&entry, 1, int(std::min<qint64>(remaining.count(), 2147483646)) + 1);
                continue;
            }
            // A server that closed its input ends up here with EPIPE, as runStdioCall has blocked
            // the signal.
            return StdioError::writeFailed;
        }
        return StdioError::none;
    }

private:
    // Named from the server's side: m_input is the pipe the server reads and we write, m_output
    // the one it writes and we read.
    int m_input;
    int m_output;
    Clock::time_point m_deadline;
    // Bytes read beyond the last returned line; they must survive between calls, or the start of
    // the next message would be lost.
    QByteArray m_buffer;
};

// Answers the server's own requests: ping gets an empty result, anything else a refusal.
QJsonObject answerToServerRequest(const QJsonObject &request)
{
    // The id goes back exactly as it came, be it a number or a string, so the server can match the
    // reply.
    if (request.value(QStringLiteral("method")).toString() == QLatin1String("ping"))
        return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                {QStringLiteral("id"), request.value(QStringLiteral("id"))},
                {QStringLiteral("result"), QJsonObject()}};
    // -32601 is JSON-RPC's code for a method that isn't found. It fits the empty capabilities sent
    // in initializeRequest.
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), request.value(QStringLiteral("id"))},
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), -32601},
                         {QStringLiteral("message"), QStringLiteral("Bramblet doesn't serve this request")}}}};
}

// Reads until the answer to `id`, answering the server's requests on the way.
StdioError readAnswer(StdioConnection &connection, int id, QJsonObject &answer)
{
    for (;;) {
        QByteArray line;
        if (const StdioError error = connection.readLine(line); error != StdioError::none)
            return error;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // Lines that aren't a JSON object, such as log output on standard output, are passed over.
        if (!document.isObject())
            continue;
        const QJsonObject message = document.object();
        if (isAnswerTo(message, id)) {
            answer = message;
            return StdioError::none;
        }
        // A request has both a method and an id. Notifications have no id and get no reply, and
        // answers to other ids are ignored as well.
        if (message.contains(QStringLiteral("method")) && message.contains(QStringLiteral("id")) &&
            message.value(QStringLiteral("method")).isString()) {
            if (const StdioError error = connection.write(answerToServerRequest(message)); error != StdioError::none)
                return error;
        }
    }
}

// The flag tells whether sending the tool call had begun. Before that the tool can't have run and
// the outcome is failed; after it nobody can tell, so the outcome is unknown.
Outcome outcomeOfStdioError(StdioError error, bool sent, const StdioCall &call)
{
    const QString server = call.server;
    switch (error) {
    case StdioError::timedOut:
        return sent ? failedWith(State::unknown,
                                 QStringLiteral("The call took longer than ") + seconds(call.timeout) +
                                     QStringLiteral(" seconds and was stopped"))
                    : failedWith(State::failed,
                                 QStringLiteral("The ") + server + QStringLiteral(" server didn't answer within ") +
                                     seconds(call.timeout) + QStringLiteral(" seconds"));
    case StdioError::tooLong:
        return failedWith(sent ? State::unknown : State::failed,
                          QStringLiteral("The ") + server + QStringLiteral(" server sent a message longer than 8 MB"));
    case StdioError::closed:
    case StdioError::writeFailed:
    case StdioError::none:
        break;
    }
    return sent
        ? failedWith(State::unknown,
                     QStringLiteral("The ") + server + QStringLiteral(" server stopped before it answered the call"))
        : failedWith(State::failed,
                     QStringLiteral("The ") + server + QStringLiteral(" server stopped before the call was sent"));
}

// Closes the pipes, gives the server two seconds to end, then kills its tree; reads its errors.
void endStdioServer(pid_t pid, int input, int output, const QString &errorPath, Outcome &outcome)
{
    ::close(input);
    ::close(output);
    // Closing its input is how a stdio server learns that it should end, so it gets this time
    // before it is killed. The short sleeps notice a quick exit early.
    const auto until = Clock::now() + std::chrono::seconds(2);
    int status = 0;
    bool reaped = false;
    while (Clock::now() < until) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        // An error other than an interruption means there is no such child left to wait for, so it
        // counts as ended too.
        if (result == pid || (result < 0 && errno != EINTR)) {
            reaped = true;
            break;
        }
        ::usleep(20000);
    }
    // The kill is followed by a blocking wait, which collects the exit status so that no zombie
    // process stays behind.
    if (!reaped) {
        JobChildStarter::current().killTree(pid);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    // Read once the server has ended, so that what it wrote while shutting down is included.
    outcome.errorOutput = readCappedFile(errorPath, kResponseLimit);
}

} // namespace

QJsonObject initializeRequest()
{
    // Built at the first call and kept, so the application's version must be set before then. An
    // empty version becomes "1".
    static const QJsonObject clientInfo{{QStringLiteral("name"), QStringLiteral("Bramblet")},
                                        {QStringLiteral("version"),
                                         QCoreApplication::applicationVersion().isEmpty()
                                             ? QStringLiteral("1")
                                             : QCoreApplication::applicationVersion()}};
    // The callers wait for an answer with id 1 here and with id 2 after toolsCallRequest; the
    // numbers have to stay different within a session.
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), 1},
            {QStringLiteral("method"), QStringLiteral("initialize")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("protocolVersion"), kProtocolVersion},
                         {QStringLiteral("capabilities"), QJsonObject()},
                         {QStringLiteral("clientInfo"), clientInfo}}}};
}

QJsonObject initializedNotification()
{
    // Without an id this is a notification, so no answer is read for it.
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("method"), QStringLiteral("notifications/initialized")}};
}

QJsonObject toolsCallRequest(const QString &tool, const QJsonObject &arguments)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), 2},
            {QStringLiteral("method"), QStringLiteral("tools/call")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), arguments}}}};
}

// A message with a method is the server's own request, which may carry the same number, so it is
// no answer. The id must be a JSON number: 2 and 2.0 match 2, the string "2" doesn't.
bool isAnswerTo(const QJsonObject &message, int id)
{
    const QJsonValue value = message.value(QStringLiteral("id"));
    return !message.contains(QStringLiteral("method")) && value.isDouble() && value.toDouble() == double(id);
}

// A text piece and an image, for example, become "some text", an empty line and "[image]".
QString resultText(const QJsonObject &result)
{
    QStringList pieces;
    const QJsonValue content = result.value(QStringLiteral("content"));
    const QJsonArray items = content.toArray();
    // One entry that isn't an object makes the content unusable as a list, and the fallback below
    // takes over.
    const bool allObjects =
        content.isArray() && std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return v.isObject(); });
    if (allObjects) {
        for (const QJsonValue &itemValue : items) {
            const QJsonObject item = itemValue.toObject();
            const QJsonValue type = item.value(QStringLiteral("type"));
            if (type.toString() == QLatin1String("text") && item.value(QStringLiteral("text")).isString())
                pieces << item.value(QStringLiteral("text")).toString();
            else
                pieces << u'[' + (type.isString() ? type.toString() : QStringLiteral("content")) + u']';
        }
    }
    QString text = pieces.join(QStringLiteral("\n\n"));
    // Missing, malformed or empty content shows the whole result as JSON, so that other fields of
    // it aren't lost to the reader.
    if (text.isEmpty())
        text = QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
    return cutToBytes(text, kResponseLimit);
}

// An error object is looked at first and means failed, not unknown, because the server gave a
// definite answer.
Outcome outcomeOfAnswer(const QJsonObject &answer, const QString &server, const QString &tool)
{
    const QJsonValue error = answer.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        return failedWith(State::failed,
                          QStringLiteral("The ") + server + QStringLiteral(" server refused the call") +
                              (message.isString() ? QStringLiteral(": ") + message.toString() : QString()));
    }
    const QJsonValue resultValue = answer.value(QStringLiteral("result"));
    if (resultValue.isObject()) {
        const QJsonObject result = resultValue.toObject();
        Outcome outcome{State::succeeded, resultText(result), QString(), std::nullopt};
        // A tool that reports its own error still has a result. The state changes but the text
        // stays, since it usually says what went wrong.
        if (result.value(QStringLiteral("isError")) == QJsonValue(true)) {
            outcome.state = State::failed;
            outcome.error = tool + QStringLiteral(" on ") + server + QStringLiteral(" returned an error");
        }
        return outcome;
    }
    // An answer came but says neither result nor error, so whether the tool did its work stays
    // open.
    return failedWith(State::unknown,
                      QStringLiteral("The ") + server + QStringLiteral(" server's answer has no result"));
}

// Blocks until the server has ended, so callStdio runs it on a pool thread. Once the server has
// started, the paths below lead through endStdioServer and restoreSignals.
Outcome runStdioCall(const StdioCall &call)
{
    // Taken before the folder and the process are made, so their time counts too. The two seconds
    // for ending the server come on top.
    const Clock::time_point deadline = Clock::now() + call.timeout;
    const QString startFailure = QStringLiteral("The ") + call.server + QStringLiteral(" server didn't start: ");
    try {
        createPrivateFolder(call.folder);
    } catch (const std::exception &error) {
        return failedWith(State::failed, startFailure + errorDescription(error));
    }
    int toServer[2];
    int fromServer[2];
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile. A copy
    // held there would hide the end of file from us or from the server.
    if (::pipe2(toServer, O_CLOEXEC) != 0)
        return failedWith(State::failed, startFailure + QStringLiteral("no pipe"));
    if (::pipe2(fromServer, O_CLOEXEC) != 0) {
        ::close(toServer[0]);
        ::close(toServer[1]);
        return failedWith(State::failed, startFailure + QStringLiteral("no pipe"));
    }
    // Writes to a server that closed its end fail with EPIPE on this thread instead of a signal.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    ::fcntl(toServer[1], F_SETFL, ::fcntl(toServer[1], F_GETFL) | O_NONBLOCK);

    const QString errorPath = call.folder + QStringLiteral("/stderr");
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The order counts. The duplicates on 0 and 1 lose the close-on-exec flag and survive the
    // start; the error file is opened before the folder changes, so a relative path still means
    // the one read back later; and closing from 3 upwards comes last, as it also closes the
    // original pipe ends.
    posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
    const QByteArray nativeError = QFile::encodeName(errorPath);
    const QByteArray folder = QFile::encodeName(call.workingDirectory);
    posix_spawn_file_actions_addopen(&actions, 2, nativeError.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // The child would otherwise inherit the SIGPIPE block set above and signals this program
    // ignores. It starts with the default handling and nothing blocked.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The flags switch on the two signal settings, which have no effect without them, and give the
    // server a session of its own.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    std::vector<char *> envp;
    storage.reserve(size_t(call.arguments.size() + call.environment.size() + 1));
    storage.push_back(QFile::encodeName(call.program));
    for (const QString &argument : call.arguments)
        storage.push_back(argument.toLocal8Bit());
    // Marks where the arguments end: a program with two arguments gives 3, so entries 0 to 2 go to
    // argv and the rest, the KEY=value texts, to envp.
    const size_t argumentCount = storage.size();
    for (auto it = call.environment.begin(); it != call.environment.end(); ++it)
        storage.push_back((it.key() + u'=' + it.value()).toLocal8Bit());
    // The pointers are taken once storage is complete, and storage has to outlive the start
    // because they point into it.
    for (size_t i = 0; i < storage.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(storage[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The program must be a path, as this call doesn't search PATH. It returns the error number
    // itself instead of setting errno, hence strerror(spawned) below.
    const int spawned = ::posix_spawn(&pid, storage[0].constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    const auto restoreSignals = [&] {
        // A SIGPIPE left pending by a failed write is taken before the mask is restored.
        timespec zero{0, 0};
        // The zero timeout only looks for a waiting signal. Were one left, lifting the block would
        // deliver it, and SIGPIPE ends a program by default.
        while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {}
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    };
    if (spawned != 0) {
        ::close(toServer[1]);
        ::close(fromServer[0]);
        restoreSignals();
        return failedWith(State::failed, startFailure + QString::fromLocal8Bit(std::strerror(spawned)));
    }
    // Called on this worker thread before the first message, so the caller knows the process even
    // if the session never gets going.
    if (call.onStart)
        call.onStart(pid);

    StdioConnection connection(toServer[1], fromServer[0], deadline);
    Outcome outcome;
    bool sent = false;
    // From here on the steps are chained through this error: once one fails, the later ones are
    // skipped and the first error decides the outcome.
    StdioError error = connection.write(initializeRequest());
    QJsonObject answer;
    if (error == StdioError::none)
        error = readAnswer(connection, 1, answer);
    // A refusal to initialize is an answer, not a connection error, so it is told apart here; the
    // tool call isn't sent.
    if (error == StdioError::none && answer.value(QStringLiteral("error")).isObject()) {
        const QJsonValue message = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        outcome =
            failedWith(State::failed,
                       QStringLiteral("The ") + call.server + QStringLiteral(" server refused to start a session: ") +
                           (message.isString() ? message.toString() : QStringLiteral("no message")));
    } else {
        if (error == StdioError::none)
            error = connection.write(initializedNotification());
        if (error == StdioError::none) {
            // Set before the write, not after it: a write that fails halfway may already have
            // reached the server, so the outcome must be unknown from this point.
            sent = true;
            error = connection.write(toolsCallRequest(call.tool, call.toolArguments));
        }
        if (error == StdioError::none)
            error = readAnswer(connection, 2, answer);
        // Without an error, the answer now holds the reply to id 2, which replaced the one to
        // initialize.
        outcome = error == StdioError::none ? outcomeOfAnswer(answer, call.server, call.tool)
                                            : outcomeOfStdioError(error, sent, call);
    }
    // Runs after success and failure alike, and adds the server's error output to the finished
    // outcome.
    endStdioServer(pid, toServer[1], fromServer[0], errorPath, outcome);
    restoreSignals();
    return outcome;
}

namespace {

// Takes the future by value, so it lives in the coroutine's frame while the call runs.
QCoro::Task<Outcome> outcomeOf(QFuture<Outcome> future)
{
    co_return co_await future;
}

} // namespace

QCoro::Task<Outcome> callStdio(const StdioCall &call)
{
    // Not a coroutine itself: GCC 12 mishandles a record copied inside a coroutine's co_await.
    return outcomeOf(QtConcurrent::run(&runStdioCall, call));
}

// ---- HTTP ----

QList<QJsonObject> jsonMessages(const QByteArray &body)
{
    // A body is one message or an array of them. Text that isn't valid JSON gives an empty list.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return {document.object()};
    QList<QJsonObject> messages;
    if (!document.isArray())
        return messages;
    for (const QJsonValue &value : document.array()) {
        // One entry that isn't an object discards the whole array: [{"id":2},7] gives no messages.
        if (!value.isObject())
            return {};
        messages << value.toObject();
    }
    return messages;
}

// An event ends at an empty line, and its data lines together form one JSON text: "data: {"id":"
// followed by "data: 2}" gives one message with id 2.
QList<QJsonObject> eventStreamMessages(const QByteArray &body)
{
    QString text = QString::fromUtf8(body);
    // Makes the empty line between events the same two characters for servers that end lines with
    // a carriage return and line feed.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QList<QJsonObject> messages;
    for (const QString &event : text.split(QStringLiteral("\n\n"))) {
        QStringList data;
        for (const QString &line : event.split(u'\n')) {
            if (!line.startsWith(QLatin1String("data:")))
                continue;
            QString value = line.mid(5);
            // The format allows one space after the colon that isn't part of the data; further
            // spaces are kept.
            if (value.startsWith(u' '))
                value.remove(0, 1);
            data << value;
        }
        // Events without data, such as comments that keep the connection open, are skipped.
        if (!data.isEmpty())
            messages << jsonMessages(data.join(u'\n').toUtf8());
    }
    return messages;
}

namespace {

// Keeps no cookie: a call carries only the headers the user defined.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

enum class HTTPErrorKind { none, status, transport, noAnswer, timedOut };
// What one request led to. The status is filled for a status error and the text for a transport
// error; the answer is filled when one was asked for and found.
struct HTTPExchange {
    HTTPErrorKind error = HTTPErrorKind::none;
    int status = 0;
    QString transportText;
    QJsonObject answer;
    std::optional<QByteArray> sessionId; // the reply's session header
};

// The manager and the call belong to callHTTP's frame, so a session mustn't outlive it. The
// session id and protocol version are empty while initialize is sent and are filled from its
// reply.
struct HTTPSession {
    QNetworkAccessManager *manager;
    const HTTPCall &call;
    Clock::time_point deadline;
    std::optional<QByteArray> sessionId;
    std::optional<QString> protocolVersion;
};

QNetworkRequest requestFor(const HTTPSession &session, std::chrono::milliseconds transferTimeout)
{
    QNetworkRequest request(session.call.url);
    // Redirects aren't followed, so the user's headers and the message go to no other address than
    // the given one. Such a reply ends as a status error in post.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Kept at 1 ms or more, because Qt takes zero to mean no timeout.
    request.setTransferTimeout(int(std::max<qint64>(transferTimeout.count(), 1)));
    // The user's headers go in first; the ones set afterwards, here and in post, replace a user
    // header of the same name.
    for (auto it = session.call.headers.begin(); it != session.call.headers.end(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    if (session.sessionId)
        request.setRawHeader("Mcp-Session-Id", *session.sessionId);
    return request;
}

// Sends one message and waits for its reply. With an id it looks for the matching answer; without
// one, a success status is enough and the body isn't looked at.
QCoro::Task<HTTPExchange> post(HTTPSession &session, const QJsonObject &message, std::optional<int> id)
{
    HTTPExchange exchange;
    // What is left of the whole call's time: if the timeout is 60 seconds and initialize took 12,
    // the next request gets 48.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(session.deadline - Clock::now());
    if (remaining.count() <= 0) {
        exchange.error = HTTPErrorKind::timedOut;
        co_return exchange;
    }
    QNetworkRequest request = requestFor(session, remaining);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json, text/event-stream");
    if (session.protocolVersion)
        request.setRawHeader("MCP-Protocol-Version", session.protocolVersion->toUtf8());
    // A guarded pointer, because the lambdas below may run after the reply has been deleted.
    QPointer<QNetworkReply> reply = session.manager->post(request, encoded(message));
    // Fires once the reply is over, whichever way it ended: an aborted reply doesn't always say
    // finished.
    QTimer ended;
    ended.setSingleShot(true);
    // The zero timer lets this coroutine resume from the event loop, not from inside the reply's
    // own signal.
    QObject::connect(reply, &QNetworkReply::finished, &ended, [&ended] { ended.start(0); });
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&timedOut, &ended, reply] {
        timedOut = true;
        if (reply)
            reply->abort();
        ended.start(0);
    });
    // The request's transfer timeout starts anew whenever data moves, so a reply that trickles in
    // would escape it. This timer bounds the total.
    limit.start(remaining);
    // A reply past the message limit can't hold an answer we read: it is cut off as it grows
    // beyond the limit, rather than held in memory until it ends.
    bool overlong = false;
    if (id) {
        // readyRead, not downloadProgress: Qt holds the progress back until the reply ends.
        QObject::connect(reply, &QIODevice::readyRead, reply, [&overlong, &ended, reply] {
            // Nothing is read until the reply ends, so the bytes available are what has arrived so
            // far.
            if (!reply || overlong || reply->bytesAvailable() <= kMaximumMessage)
                return;
            overlong = true;
            reply->abort();
            ended.start(0);
        });
    }
    // There is no wait for a reply that is over already.
    if (!reply->isFinished())
        co_await qCoro(&ended, &QTimer::timeout);
    limit.stop();
    QObject::disconnect(reply, nullptr, &ended, nullptr);
    // The lambdas refer to variables of this frame, while the reply lives on until the event loop
    // deletes it; the connections are cut before the frame goes.
    QObject::disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray replySession = reply->rawHeader("Mcp-Session-Id");
    const QString contentType = QString::fromUtf8(reply->rawHeader("Content-Type")).toLower();
    reply->deleteLater();

    // Tested before the other errors, since our own abort leaves a network error that would hide
    // the reason. An overlong reply with an error status goes on to the checks below.
    if (overlong && status >= 200 && status <= 299) {
        exchange.error = HTTPErrorKind::noAnswer;
        co_return exchange;
    }
    // A complete reply that arrives after the deadline counts as timed out too.
    if (timedOut || Clock::now() >= session.deadline || networkError == QNetworkReply::TimeoutError) {
        exchange.error = HTTPErrorKind::timedOut;
        co_return exchange;
    }
    // The attribute is missing, and so reads as zero, when no HTTP response came, for instance
    // after a refused connection or a failed name lookup.
    if (status == 0) {
        exchange.error = HTTPErrorKind::transport;
        exchange.transportText =
            networkError == QNetworkReply::NoError ? QStringLiteral("no HTTP response") : errorText;
        co_return exchange;
    }
    // Decided by the status, not the network error, because Qt also reports statuses such as 404
    // and 500 as network errors. Redirects, which aren't followed, land here as well.
    if (status < 200 || status > 299) {
        exchange.error = HTTPErrorKind::status;
        exchange.status = status;
        co_return exchange;
    }
    if (!replySession.isEmpty())
        exchange.sessionId = replySession;
    if (!id)
        co_return exchange;
    // Checks the finished body again, so the limit holds even if the watch on arriving data didn't
    // cut it off.
    if (body.size() > kMaximumMessage) {
        exchange.error = HTTPErrorKind::noAnswer;
        co_return exchange;
    }
    // A reply with a different or missing content type is tried as plain JSON.
    const QList<QJsonObject> messages =
        contentType.contains(QLatin1String("text/event-stream")) ? eventStreamMessages(body) : jsonMessages(body);
    // A stream may carry notifications or requests beside the answer; the first message that
    // answers this id is taken and the others are ignored.
    for (const QJsonObject &candidate : messages) {
        if (isAnswerTo(candidate, *id)) {
            exchange.answer = candidate;
            co_return exchange;
        }
    }
    exchange.error = HTTPErrorKind::noAnswer;
    co_return exchange;
}

// As with stdio, an error after the tool call was sent is unknown, except for statuses that show a
// refusal: 404 after the call is failed, 503 is unknown, and before the call both are failed.
Outcome outcomeOfExchange(const HTTPExchange &exchange, bool sent, const HTTPCall &call)
{
    const QString server = call.server;
    const State state = sent ? State::unknown : State::failed;
    switch (exchange.error) {
    case HTTPErrorKind::status:
        // Once the call was sent, any server error may have come after the tool ran.
        return failedWith(sent && exchange.status >= 500 && exchange.status <= 599 ? State::unknown : State::failed,
                          QStringLiteral("The ") + server + QStringLiteral(" server answered with HTTP status ") +
                              QString::number(exchange.status));
    case HTTPErrorKind::transport:
        return failedWith(state,
                          QStringLiteral("Bramblet couldn't reach the ") + server + QStringLiteral(" server: ") +
                              exchange.transportText);
    case HTTPErrorKind::noAnswer:
        return failedWith(
            state, QStringLiteral("The ") + server + QStringLiteral(" server's reply had no answer to the request"));
    case HTTPErrorKind::timedOut:
        return sent ? failedWith(State::unknown,
                                 QStringLiteral("The call took longer than ") + seconds(call.timeout) +
                                     QStringLiteral(" seconds and was stopped"))
                    : failedWith(State::failed,
                                 QStringLiteral("The ") + server + QStringLiteral(" server didn't answer within ") +
                                     seconds(call.timeout) + QStringLiteral(" seconds"));
    case HTTPErrorKind::none:
        // The callers come here with an error set; this case completes the switch.
        break;
    }
    return {};
}

// Tells the server with a DELETE that the session is over. Its reply isn't looked at, since the
// outcome of the call is settled by then.
QCoro::Task<> endSession(HTTPSession &session)
{
    if (!session.sessionId)
        co_return;
    // These five seconds are separate from the call's deadline, which may have passed when the
    // session is ended.
    QNetworkRequest request = requestFor(session, std::chrono::seconds(5));
    QPointer<QNetworkReply> reply = session.manager->deleteResource(request);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [reply] {
        if (reply)
            reply->abort();
    });
    limit.start(std::chrono::seconds(5));
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    reply->deleteLater();
}

} // namespace

QCoro::Task<Outcome> callHTTP(const HTTPCall &given)
{
    // The caller's record may be gone after the first wait, so the coroutine works on its own
    // copy, which the session also refers to.
    const HTTPCall call = given;
    QNetworkAccessManager manager;
    manager.setCookieJar(new NoCookies(&manager));
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The deadline is fixed once here and covers the three messages together.
    HTTPSession session{&manager, call, Clock::now() + call.timeout, std::nullopt, std::nullopt};

    HTTPExchange exchange = co_await post(session, initializeRequest(), 1);
    // No session id has been stored yet, so there is no session to end on this path.
    if (exchange.error != HTTPErrorKind::none)
        co_return outcomeOfExchange(exchange, false, call);
    // The session named in the reply to "initialize" holds for the whole call.
    session.sessionId = exchange.sessionId;
    const QJsonValue refusal = exchange.answer.value(QStringLiteral("error"));
    if (refusal.isObject()) {
        const QJsonValue message = refusal.toObject().value(QStringLiteral("message"));
        // A server may name a session even in a reply that refuses it, so it is ended here too.
        co_await endSession(session);
        co_return failedWith(State::failed,
                             QStringLiteral("The ") + call.server +
                                 QStringLiteral(" server refused to start a session: ") +
                                 (message.isString() ? message.toString() : QStringLiteral("no message")));
    }
    const QJsonValue version =
        exchange.answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("protocolVersion"));
    // The server may settle on another version than the one proposed, and later requests must name
    // the one it chose. Without one in the reply, ours is used.
    session.protocolVersion = version.isString() ? version.toString() : kProtocolVersion;

    exchange = co_await post(session, initializedNotification(), std::nullopt);
    if (exchange.error != HTTPErrorKind::none) {
        // The tool call hasn't gone out yet, so a failed notification is reported as failed, never
        // as unknown.
        const Outcome outcome = outcomeOfExchange(exchange, false, call);
        co_await endSession(session);
        co_return outcome;
    }
    exchange = co_await post(session, toolsCallRequest(call.tool, call.toolArguments), 2);
    // From this request on the tool may have run, so exchange errors are judged as sent.
    const Outcome outcome = exchange.error != HTTPErrorKind::none
        ? outcomeOfExchange(exchange, true, call)
        : outcomeOfAnswer(exchange.answer, call.server, call.tool);
    // Waited for before returning, because the manager lives in this frame and would take the
    // request down with it.
    co_await endSession(session);
    co_return outcome;
}

} // namespace bramblet::JobMCPClient
