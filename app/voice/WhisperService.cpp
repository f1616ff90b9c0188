/*
 * Sends a recording to the OpenAI transcription endpoint, or to another base address, and returns
 * the trimmed text. transcribe fetches the key once, derives the time limit from the file size and
 * calls sendRequest until it succeeds, the error is not worth repeating or the retries are used
 * up. sendRequest builds the multipart body, posts it and turns each outcome into text or a typed
 * exception: WhisperError once there is an HTTP status, CloudTransportError when there is none.
 * isRetryable reads those types, so a new error kind has to be considered there too.
 */
#include "voice/WhisperService.h"

#include "config/FileOps.h"
#include "model/Json.h"
#include "model/Log.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bramblet {

namespace {

QString whisperErrorText(WhisperError::Kind kind, int status, const QString &message)
{
    switch (kind) {
    case WhisperError::Kind::httpError:
        // The message goes in last, so a "%1" inside it is not taken for a placeholder.
        return QStringLiteral("API error (%1): %2").arg(status).arg(message);
    case WhisperError::Kind::noAPIKey:
        return QStringLiteral("No OpenAI API key configured");
    case WhisperError::Kind::invalidAPIKey:
        return QStringLiteral("Invalid API key. Check your OpenAI API key in settings.");
    case WhisperError::Kind::rateLimited:
        return QStringLiteral("Rate limited by OpenAI. Please wait a moment and try again.");
    case WhisperError::Kind::timeout:
        return QStringLiteral("Request timed out. Check your internet connection.");
    case WhisperError::Kind::invalidResponse:
        return QStringLiteral("Invalid response from OpenAI");
    case WhisperError::Kind::unknown:
        break;
    }
    return QStringLiteral("Unknown transcription error");
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of being kept for a next
    // call. Decoding happens on the conversion to QString, so hasError means something only after
    // that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<> waitWithTimer(int milliseconds)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(milliseconds));
}

} // namespace

WhisperError::WhisperError(Kind kind, int statusCode, QString message)
    : Error(whisperErrorText(kind, statusCode, message))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(std::move(message))
{}

CloudTransportError::CloudTransportError(QString description, int networkError)
    : Error(std::move(description))
    , m_networkError(networkError)
{}

QUrl WhisperService::defaultBaseAddress()
{
    return QUrl(QStringLiteral("https://api.openai.com"));
}

// A path is allowed, since sendRequest appends to it. Plain http passes only for this computer,
// because the key travels in a request header; "localhost" is compared by name as QHostAddress
// parses only numeric addresses.
std::optional<QUrl> WhisperService::usableBaseAddress(const QString &setting)
{
    const QUrl url(setting.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return url;
    const QHostAddress host(url.host());
    if (scheme == u"http" && (host.isLoopback() || url.host().compare(u"localhost", Qt::CaseInsensitive) == 0))
        return url;
    return std::nullopt;
}

WhisperService::WhisperService(KeyProvider keys, QObject *parent)
    : QObject(parent)
    , m_keys(std::move(keys))
    , m_base(defaultBaseAddress())
    , m_sleeper(&waitWithTimer)
    , m_network(new QNetworkAccessManager(this))
{}

WhisperService::~WhisperService() = default;

// retry counts from 1, as the shift is by retry - 1: retry 4 gives 500 << 3 = 4000. The early
// answer from 5 on keeps a large count from overflowing the shift.
int WhisperService::backOffMilliseconds(int retry)
{
    // 500, 1000, 2000, 4000, then 5000 for every later retry.
    return retry >= 5 ? 5000 : std::min(500 << (retry - 1), 5000);
}

// Counts repeats after the first attempt: 0 or less still sends one request, and 10 or more sends
// at most 11.
int WhisperService::clampedRetries(qint64 maxRetries)
{
    return int(std::clamp<qint64>(maxRetries, 0, 10));
}

// Ten seconds per MiB, rounded up, with the requested timeout as the lower limit: at 60 requested,
// 2.5 MiB gives 25 and so 60, while 12 MiB gives 120.
qint64 WhisperService::timeoutSeconds(qint64 fileBytes, qint64 requestTimeoutSeconds)
{
    const double bySize = double(fileBytes) / 1048576.0 * 10.0;
    return std::max<qint64>(qint64(std::ceil(bySize)), requestTimeoutSeconds);
}

// Repeats only what may pass by itself: rate limiting, four server statuses and any failure
// without an HTTP status. A rejected key, a 400 or an unreadable file ends the attempts at once.
bool WhisperService::isRetryable(const std::exception &error)
{
    if (const auto *w = dynamic_cast<const WhisperError *>(&error)) {
        if (w->kind() == WhisperError::Kind::rateLimited)
            return true;
        const int s = w->statusCode();
        return w->kind() == WhisperError::Kind::httpError && (s == 500 || s == 502 || s == 503 || s == 504);
    }
    return dynamic_cast<const CloudTransportError *>(&error) != nullptr;
}

// The boundary must be the one named in the request's Content-Type header. The empty line in each
// part separates its headers from its content, and the final boundary is marked by the two dashes
// after it.
QByteArray WhisperService::multipartBody(const QByteArray &boundary, const QString &fileName, const QByteArray &audio,
                                         const std::optional<QString> &prompt)
{
    QByteArray body;
    const auto line = [&body](const QByteArray &text) { body += text + "\r\n"; };
    line("--" + boundary);
    line(R"(Content-Disposition: form-data; name="model")");
    line("");
    line("whisper-1");
    line("--" + boundary);
    line(R"(Content-Disposition: form-data; name="response_format")");
    line("");
    line("text");
    if (prompt) {
        line("--" + boundary);
        line(R"(Content-Disposition: form-data; name="prompt")");
        line("");
        line(prompt->toUtf8());
    }
    line("--" + boundary);
    // The name is ours ("<UUID>.m4a"); quotes and line ends could not survive in it anyway.
    QByteArray name = fileName.toUtf8();
    name.replace('"', "").replace('\r', "").replace('\n', "");
    line(R"(Content-Disposition: form-data; name="file"; filename=")" + name + "\"");
    line("Content-Type: audio/wav");
    line("");
    line(audio);
    body += "--" + boundary + "--";
    return body;
}

// Prefers error.message from a JSON answer, else takes the whole body as text. None means the body
// is not valid UTF-8, and the caller then uses its own wording; an empty body gives an empty text,
// not none.
std::optional<QString> WhisperService::errorMessage(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue message = document.object().value(u"error").toObject().value(u"message");
        if (message.isString())
            return message.toString();
    }
    return strictUtf8(body);
}

// The arguments are taken by value because they must outlive the suspensions.
QCoro::Task<QString> WhisperService::transcribe(QString audioFile, std::optional<QString> prompt, qint64 maxRetries,
                                                qint64 requestTimeoutSeconds)
{
    const std::optional<QString> key = co_await m_keys();
    if (!key)
        throw WhisperError(WhisperError::Kind::noAPIKey);
    const qint64 timeout = timeoutSeconds(QFileInfo(audioFile).size(), requestTimeoutSeconds);
    const int retries = clampedRetries(maxRetries);
    for (int attempt = 0;; ++attempt) {
        // The wait stands here because co_await is not allowed inside a catch block. With two
        // retries, attempts 0, 1 and 2 run, with waits of 500 and 1000 ms between them.
        if (attempt > 0)
            co_await m_sleeper(backOffMilliseconds(attempt));
        try {
            QString text = co_await sendRequest(*key, audioFile, prompt, timeout);
            co_return text;
        } catch (const std::exception &e) {
            if (!isRetryable(e) || attempt >= retries)
                throw;
            log(u"Whisper",
                QStringLiteral("Attempt %1 failed: %2. Retrying...").arg(attempt + 1).arg(errorDescription(e)));
        }
    }
}

QCoro::Task<QString> WhisperService::sendRequest(QString key, QString audioFile, std::optional<QString> prompt,
                                                 qint64 timeoutSeconds)
{
    const QByteArray boundary = "Boundary-" + json::uuidText(QUuid::createUuid()).toLatin1();
    const QByteArray audio = fileops::read(audioFile);
    QUrl url = m_base;
    // One trailing slash is dropped first, so a base path of "/proxy/" gives
    // "/proxy/v1/audio/transcriptions" without a double slash.
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + QStringLiteral("/v1/audio/transcriptions"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);
    // The key goes to this address only: a redirect is an answer, not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt takes milliseconds as an int, so the product is formed in 64 bits and capped. The limit
    // applies to time without any bytes moving, not to the whole request.
    request.setTransferTimeout(int(std::min<qint64>(timeoutSeconds * 1000, std::numeric_limits<int>::max())));
    const QByteArray body = multipartBody(boundary, QFileInfo(audioFile).fileName(), audio, prompt);
    // Deleted later: the coroutine resumes inside the reply's own finished signal.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network->post(request, body),
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    // Waiting on a reply that has already finished would never resume, as its signal is not sent
    // again.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray data = reply->readAll();
    // No status means no HTTP answer came. Qt reports an expired transfer timeout as a cancelled
    // operation, hence the wording for that case.
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw CloudTransportError(QStringLiteral("The request timed out."), int(reply->error()));
        throw CloudTransportError(reply->errorString(), int(reply->error()));
    }
    const int code = status.toInt();
    // 429 and 401 are tested before the 4xx range, which would otherwise turn them into a plain
    // httpError. A redirect matches no range and ends as "Unexpected status", which is not
    // retried.
    if (code == 429)
        throw WhisperError(WhisperError::Kind::rateLimited);
    if (code == 401)
        throw WhisperError(WhisperError::Kind::invalidAPIKey);
    if (code == 200) {
        const auto text = strictUtf8(data);
        if (!text)
            throw WhisperError(WhisperError::Kind::invalidResponse);
        co_return text->trimmed();
    }
    if (code >= 400 && code <= 499)
        throw WhisperError(WhisperError::Kind::httpError, code,
                           errorMessage(data).value_or(QStringLiteral("Client error")));
    if (code >= 500 && code <= 599)
        throw WhisperError(WhisperError::Kind::httpError, code,
                           errorMessage(data).value_or(QStringLiteral("Server error")));
    throw WhisperError(WhisperError::Kind::httpError, code, QStringLiteral("Unexpected status"));
}

} // namespace bramblet
