#pragma once

// The cloud route of dictation: one recording sent to the transcription service with the person's
// own key, as a multipart form built by hand ("model", "response_format", an optional "prompt",
// "file"). The request's time-out grows with the file (10 s per MiB, never below the setting);
// 429 and 5xx answers and lost connections are tried again with a capped back-off (500 ms
// doubling, at most 5 s), a rejected key is not. The number of retries is kept between 0 and 10,
// so a negative setting still makes one attempt. The key is read anew for every call.
//
// The base address is the service's own unless a caller (a test, a proxy set-up) names another.
// GUI thread; the transfer runs in Qt's network stack.

#include "model/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace bramblet {

class WhisperError : public Error {
public:
    enum class Kind { httpError, noAPIKey, invalidAPIKey, rateLimited, timeout, invalidResponse, unknown };
    explicit WhisperError(Kind kind, int statusCode = 0, QString message = {});

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    QString domain() const override { return QStringLiteral("WhisperError"); }
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
    int m_statusCode;
    QString m_message;
};

// The network failed before an answer came (refused, lost, timed out): worth another attempt.
class CloudTransportError : public Error {
public:
    explicit CloudTransportError(QString description, int networkError);
    QString domain() const override { return QStringLiteral("QNetworkReply"); }
    qint64 code() const override { return m_networkError; }

private:
    int m_networkError;
};

class WhisperService : public QObject {
    Q_OBJECT

public:
    using KeyProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    // Waits before a retry; tests give one that records the wait and returns at once.
    using Sleeper = std::function<QCoro::Task<>(int milliseconds)>;

    static QUrl defaultBaseAddress();

    WhisperService(KeyProvider keys, QObject *parent = nullptr);
    ~WhisperService() override;

    void setBaseAddress(const QUrl &base) { m_base = base; }
    // The address a setting names, when the key may be sent there: https anywhere, plain http
    // only to this computer (a settings file travels with the profile's git sync, and the key
    // goes in a header). None for anything else, which keeps the vendor's address.
    static std::optional<QUrl> usableBaseAddress(const QString &setting);
    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }

    // The transcript, trimmed (possibly empty); throws WhisperError, CloudTransportError or the
    // file's StorageError.
    QCoro::Task<QString> transcribe(QString audioFile, std::optional<QString> prompt, qint64 maxRetries,
                                    qint64 requestTimeoutSeconds);

    static int backOffMilliseconds(int retry);
    static int clampedRetries(qint64 maxRetries);
    static qint64 timeoutSeconds(qint64 fileBytes, qint64 requestTimeoutSeconds);
    static bool isRetryable(const std::exception &error);
    static QByteArray multipartBody(const QByteArray &boundary, const QString &fileName, const QByteArray &audio,
                                    const std::optional<QString> &prompt);
    // The service's own message in a failing answer's body.
    static std::optional<QString> errorMessage(const QByteArray &body);

private:
    QCoro::Task<QString> sendRequest(QString key, QString audioFile, std::optional<QString> prompt,
                                     qint64 timeoutSeconds);

    KeyProvider m_keys;
    QUrl m_base;
    Sleeper m_sleeper;
    QNetworkAccessManager *m_network;
};

} // namespace bramblet
