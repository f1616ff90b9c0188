/*
 * Runs WhisperService against a local HTTP server that plays back scripted answers, then checks
 * the resulting text or error, the requests received, the waits between retries and the log lines.
 * transcribeOnce ties this together: it builds a service with the given key, points it at the
 * server, swaps its sleep for a recorder and blocks until caughtTranscription has turned the
 * outcome into a text or an error. The server lives on the test's own thread, so it answers only
 * while that wait runs the event loop. The figures for back-off, time-out and base addresses are
 * checked through static functions and need no server.
 */
#include "voice/WhisperService.h"
#include "model/Log.h"
#include "support/Python3.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// A transcription service on 127.0.0.1 that answers each request with the next scripted answer
// (an empty answer: it never answers) and keeps every request it was sent.
class ScriptedTranscriptionServer : public QObject {
public:
    // The list needs at least one entry, because the request handler evaluates m_answers.last()
    // for each request, even when the index is in range.
    explicit ScriptedTranscriptionServer(QList<QByteArray> answers)
        : m_answers(std::move(answers))
    {
        // No port is given, so the system picks a free one and address() reads it back; test runs
        // side by side don't collide.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Each connection gets its own buffer, since one request may arrive spread over
                // several readyRead signals. The disconnected handler frees it together with the
                // socket.
                auto *buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Until the blank line that ends the headers has arrived, the handler just
                    // returns and leaves the bytes in the buffer for the next readyRead.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    qsizetype length = 0;
                    for (const QByteArray &line : head.split('\n')) {
                        // The header name with its colon is 15 characters long, hence mid(15).
                        // Splitting at the line feed leaves a carriage return at the end, which
                        // trimmed() removes. Without this header the length stays 0 and the
                        // request ends at the blank line.
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    // The 4 is the blank-line separator itself. A body that is still short of its
                    // announced length waits for more data, so a half-received request is neither
                    // recorded nor answered.
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests.append(buffer->left(end + 4 + length));
                    buffer->remove(0, end + 4 + length);
                    // The request was appended just above, so size() - 1 is its index in the
                    // script. Past the end the last answer repeats: a server given a single 503
                    // serves it to all 11 attempts of the capped retry case.
                    const QByteArray answer = m_answers.value(requests.size() - 1, m_answers.last());
                    // With an empty answer the socket stays open and silent, which is how a test
                    // makes the client run into its time-out.
                    if (!answer.isEmpty()) {
                        socket->write(answer);
                        // disconnectFromHost() lets the bytes just written go out before it closes
                        // the connection, so the answer isn't cut off.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    QList<QByteArray> requests;

private:
    QTcpServer m_server;
    QList<QByteArray> m_answers;
};

// Content-Length is taken from the body, so an empty body is still a complete answer. Connection:
// close matches the server, which hangs up after each answer; a retry therefore comes in on a new
// connection.
QByteArray httpAnswer(int status, const QByteArray &body, const QByteArray &reason = "Status")
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Outcome of one transcribeOnce call. Either text or error is set, not both; waits lists the
// milliseconds the service asked to sleep, in order.
struct CloudAttempt {
    std::optional<QString> text;
    std::optional<QString> error;
    QList<int> waits;
};

// QCoro::waitFor never returns from a task that throws: the failure is caught inside a task.
QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> caughtTranscription(
    WhisperService &service, QString audio, std::optional<QString> prompt, qint64 maxRetries, qint64 timeoutSeconds)
{
    // Only exceptions derived from std::exception become an error text here; another type would
    // leave the task and run into the waitFor problem described above.
    try {
        // Awaited on its own line: g++ 12 mishandles a co_await inside a braced initialiser.
        QString text = co_await service.transcribe(audio, prompt, maxRetries, timeoutSeconds);
        co_return {text, std::nullopt};
    } catch (const std::exception &e) {
        co_return {std::nullopt, errorDescription(e)};
    }
}

CloudAttempt transcribeOnce(ScriptedTranscriptionServer &server, const QString &audio, qint64 maxRetries,
                            qint64 timeoutSeconds = 30, std::optional<QString> key = QStringLiteral("sk-test"),
                            std::optional<QString> prompt = {})
{
    // A key of std::nullopt plays the part of a user who has configured none.
    WhisperService service([key]() -> QCoro::Task<std::optional<QString>> { co_return key; });
    service.setBaseAddress(server.address());
    CloudAttempt result;
    // The sleeper notes the wait and finishes at once, so retry tests run without real delays and
    // can still compare the exact waits.
    service.setSleeper([&result](int ms) -> QCoro::Task<> {
        result.waits.append(ms);
        co_return;
    });
    std::tie(result.text, result.error) =
        QCoro::waitFor(caughtTranscription(service, audio, prompt, maxRetries, timeoutSeconds));
    return result;
}

// One scripted answer and what must come of it. The field requests counts the first attempt as
// well as the retries.
struct CloudAnswerCase {
    const char *name;
    QByteArray answer;
    qint64 maxRetries;
    std::optional<QString> text;
    std::optional<QString> error;
    int requests;
};

class WhisperServiceAnswer : public testing::TestWithParam<CloudAnswerCase> {};

TEST_P(WhisperServiceAnswer, MapsTheStatusToTextOrError)
{
    const CloudAnswerCase &c = GetParam();
    test::TempDir dir;
    const QString audio = dir.write(QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.m4a"), "audio bytes");
    // The single answer repeats for each attempt, so the request count shows whether the service
    // tried again.
    ScriptedTranscriptionServer server({c.answer});
    const CloudAttempt result = transcribeOnce(server, audio, c.maxRetries);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(server.requests.size(), c.requests);
}

// The cases with 2 retries and 1 request show which outcomes are final: success, an unreadable
// transcript, 302, 400 and 401. An empty transcript is a success, as QString() equals an empty
// string. For retries, -5 still gives one attempt, and 1000 is cut to 10, which makes 1 + 10 = 11
// requests. A 502 body that isn't UTF-8 is replaced by a general message, while an empty 500 body
// leaves nothing after the colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperServiceAnswer,
    testing::Values(
        CloudAnswerCase{"textTrimmed", httpAnswer(200, "hello world\n"), 2, QStringLiteral("hello world"), {}, 1},
        CloudAnswerCase{"emptyText", httpAnswer(200, ""), 2, QString(), {}, 1},
        CloudAnswerCase{
            "notUtf8", httpAnswer(200, "\xff\xfe"), 2, {}, QStringLiteral("Invalid response from OpenAI"), 1},
        CloudAnswerCase{"rejectedKey",
                        httpAnswer(401, "{}"),
                        2,
                        {},
                        QStringLiteral("Invalid API key. Check your OpenAI API key in settings."),
                        1},
        CloudAnswerCase{"badRequestMessage",
                        httpAnswer(400, R"({"error":{"message":"Bad file"}})"),
                        2,
                        {},
                        QStringLiteral("API error (400): Bad file"),
                        1},
        CloudAnswerCase{"serverErrorEmpty", httpAnswer(500, ""), 0, {}, QStringLiteral("API error (500): "), 1},
        CloudAnswerCase{
            "badGatewayNotUtf8", httpAnswer(502, "\xff"), 0, {}, QStringLiteral("API error (502): Server error"), 1},
        CloudAnswerCase{"redirectNotFollowed",
                        httpAnswer(302, "", "Found"),
                        2,
                        {},
                        QStringLiteral("API error (302): Unexpected status"),
                        1},
        CloudAnswerCase{"rateLimitedNoRetries",
                        httpAnswer(429, ""),
                        0,
                        {},
                        QStringLiteral("Rate limited by OpenAI. Please wait a moment and try again."),
                        1},
        CloudAnswerCase{"negativeRetriesStillOneAttempt",
                        httpAnswer(503, "busy"),
                        -5,
                        {},
                        QStringLiteral("API error (503): busy"),
                        1},
        CloudAnswerCase{
            "retriesCappedAtTen", httpAnswer(503, "busy"), 1000, {}, QStringLiteral("API error (503): busy"), 11}),
    test::caseName);

TEST(WhisperService, RetriesServiceErrorsWithAGrowingWait)
{
    test::TempDir dir;
    const QString audio = dir.write(QStringLiteral("a.m4a"), "x");
    ScriptedTranscriptionServer server({httpAnswer(503, "busy"), httpAnswer(503, "busy"), httpAnswer(503, "busy")});
    LogCapture logs;
    const CloudAttempt result = transcribeOnce(server, audio, 2);
    EXPECT_EQ(server.requests.size(), 3);
    // Waits fall only between attempts: three attempts give two, 500 and then double that. The
    // last failure is reported without a further wait, and likewise only two log lines speak of
    // retrying.
    EXPECT_EQ(result.waits, (QList<int>{500, 1000}));
    EXPECT_EQ(result.error, QStringLiteral("API error (503): busy"));
    EXPECT_EQ(logs.lines().filter(QStringLiteral("Retrying...")).size(), 2);
    EXPECT_EQ(logs.lines().first(), QStringLiteral("[Whisper] Attempt 1 failed: API error (503): busy. Retrying..."));

    // A 429 is retried like a 503 while retries remain, and the earlier failure leaves no trace in
    // the result once a later attempt succeeds.
    ScriptedTranscriptionServer recovers({httpAnswer(429, ""), httpAnswer(200, "done")});
    EXPECT_EQ(transcribeOnce(recovers, audio, 2).text, QStringLiteral("done"));
}

TEST(WhisperService, BackOffAndTimeOutFigures)
{
    // The wait doubles from 500: attempt 4 gives 500 * 8 = 4000, and attempt 5 would give 8000 but
    // is held at 5000. Attempt 30 guards the arithmetic, since 500 * 2^29 doesn't fit in a 32-bit
    // int.
    EXPECT_EQ(WhisperService::backOffMilliseconds(1), 500);
    EXPECT_EQ(WhisperService::backOffMilliseconds(4), 4000);
    EXPECT_EQ(WhisperService::backOffMilliseconds(5), 5000);
    EXPECT_EQ(WhisperService::backOffMilliseconds(30), 5000);
    // A larger file gets more time: 4 MiB raises the 30 seconds asked for to 40, while 1 MiB
    // leaves them as they are.
    EXPECT_EQ(WhisperService::timeoutSeconds(4 * 1048576, 30), 40);
    EXPECT_EQ(WhisperService::timeoutSeconds(1048576, 30), 30);
}

TEST(WhisperService, NoKeySendsNothingAndAStallTimesOut)
{
    test::TempDir dir;
    const QString audio = dir.write(QStringLiteral("a.m4a"), "x");
    ScriptedTranscriptionServer server({QByteArray()});
    EXPECT_EQ(transcribeOnce(server, audio, 2, 30, std::nullopt).error, QStringLiteral("No OpenAI API key configured"));
    // This must come before the stalled call, which uses the same server and does send a request.
    EXPECT_TRUE(server.requests.isEmpty());
    // This wait is real, so the limit is one second, and zero retries keep the stall from being
    // repeated.
    const CloudAttempt stalled = transcribeOnce(server, audio, 0, 1);
    EXPECT_EQ(stalled.error, QStringLiteral("The request timed out."));
}

// The body as a mail parser reads a multipart form: part names, the file's name and bytes.
QString parsedForm(const QByteArray &request)
{
    test::TempDir dir;
    const qsizetype end = request.indexOf("\r\n\r\n");
    QByteArray contentType;
    for (const QByteArray &line : request.left(end).split('\n')) {
        // The Content-Type header carries the boundary between the parts, without which the parser
        // couldn't split the body. The name with its colon is 13 characters long.
        if (line.toLower().startsWith("content-type:"))
            contentType = line.mid(13).trimmed();
    }
    // A mail message is rebuilt from that one header, a blank line and the untouched body bytes,
    // which begin 4 bytes after the end of the headers.
    const QString file =
        dir.write(QStringLiteral("body"), "Content-Type: " + contentType + "\r\n\r\n" + request.mid(end + 4));
    // The script prints one line per part. A part without a file name shows None, and repr()
    // writes unprintable bytes as escapes, so binary content can be compared as text.
    const auto r =
        test::runProgram(test::python3Program(),
                         {QStringLiteral("-c"),
                          QStringLiteral("import email,sys\n"
                                         "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                                         "for p in m.get_payload():\n"
                                         "  print(p.get_param('name',header='content-disposition'), p.get_filename(), "
                                         "p.get_content_type(), repr(p.get_payload(decode=True)))\n"),
                          file});
    return QString::fromUtf8(r.out);
}

TEST(WhisperService, SendsAMultipartFormWithTheKey)
{
    test::TempDir dir;
    // The length is passed explicitly because the data starts with a zero byte, where a C string
    // would end. The literal is split after \x01 because the b of "bytes" would otherwise be read
    // as another hex digit.
    const QString audio = dir.write(QStringLiteral("0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.m4a"),
                                    QByteArray("\x00\x01"
                                               "bytes"
                                               "\xff",
                                               8));
    ScriptedTranscriptionServer server({httpAnswer(200, "ok")});
    transcribeOnce(server, audio, 0, 30, QStringLiteral("sk-test"), QStringLiteral("Bramblet."));
    // An assertion rather than an expectation, since first() below needs a request to exist.
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray &request = server.requests.first();
    EXPECT_TRUE(request.startsWith("POST /v1/audio/transcriptions "));
    EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer sk-test\r\n"));
    // This fixes the order of the parts as well as their content. The doubled backslashes stand
    // for the escapes that repr() prints, not for raw bytes.
    EXPECT_EQ(parsedForm(request).toStdString(),
              QStringLiteral("model None text/plain b'whisper-1'\n"
                             "response_format None text/plain b'text'\n"
                             "prompt None text/plain b'Bramblet.'\n"
                             "file 0E3B4C8A-1F2D-4A5B-9C6D-7E8F9A0B1C2D.m4a audio/wav b'\\x00\\x01bytes\\xff'\n")
                  .toStdString());

    // Without a prompt the part is left out altogether instead of being sent empty.
    ScriptedTranscriptionServer plain({httpAnswer(200, "ok")});
    transcribeOnce(plain, audio, 0);
    EXPECT_FALSE(parsedForm(plain.requests.first()).contains(QStringLiteral("prompt")));
}

} // namespace

struct BaseAddressCase {
    const char *name;
    const char *setting;
    const char *used; // empty: refused, the vendor's address stays
};

class WhisperServiceBaseAddress : public testing::TestWithParam<BaseAddressCase> {};

// The key travels to the configured address, and the settings file may come from another machine
// through the profile's sync: only https, or plain http to this computer, is taken.
TEST_P(WhisperServiceBaseAddress, TakesOnlyAddressesTheKeyMayGoTo)
{
    const std::optional<QUrl> used = WhisperService::usableBaseAddress(QString::fromUtf8(GetParam().setting));
    const QString expected = QString::fromUtf8(GetParam().used);
    // The streamed text is evaluated only when the check fails, which is when used holds a value,
    // so the dereference is valid there.
    if (expected.isEmpty())
        EXPECT_FALSE(used.has_value()) << used->toString().toStdString();
    else
        EXPECT_EQ(used, QUrl(expected));
}

// Spaces around the setting are dropped, while port and path are kept. A user name and password in
// the address lead to refusal even over https, and so does a missing host or scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperServiceBaseAddress,
    testing::Values(BaseAddressCase{"https", "https://proxy.example.com", "https://proxy.example.com"},
                    BaseAddressCase{"httpsWithPortAndPath", " https://proxy.example.com:8443/openai ",
                                    "https://proxy.example.com:8443/openai"},
                    BaseAddressCase{"httpToLoopback", "http://127.0.0.1:9000", "http://127.0.0.1:9000"},
                    BaseAddressCase{"httpToLocalhost", "http://localhost:9000", "http://localhost:9000"},
                    BaseAddressCase{"httpElsewhere", "http://proxy.example.com", ""},
                    BaseAddressCase{"otherScheme", "ftp://proxy.example.com", ""},
                    BaseAddressCase{"credentialsInAddress", "https://user:pw@proxy.example.com", ""},
                    BaseAddressCase{"noHost", "https://", ""}, BaseAddressCase{"notAnAddress", "proxy", ""},
                    BaseAddressCase{"empty", "", ""}),
    test::caseName);
