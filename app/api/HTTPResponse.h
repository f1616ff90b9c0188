#pragma once

// One answer of the HTTP API: status, reason phrase, the three headers every answer carries
// (Content-Type, Content-Length, Connection: close) and a UTF-8 body. The builders here are the
// only way handlers make JSON answers, so the pretty form and the single "cannot encode" answer
// are decided in one place.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

struct HTTPResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // An answer not written yet: writes it from values copied when the answer was made. The
    // server calls it on its network thread, away from the GUI thread (see DeferringScope).
    std::function<HTTPResponse()> deferred;

    static HTTPResponse make(int status, QByteArray body, QByteArray contentType = "application/json");

    static QString statusText(int status);
    // In the order they are written.
    QList<QPair<QByteArray, QByteArray>> headers() const;
    // Status line, headers, blank line and body, as sent.
    QByteArray serialized() const;
    // All of that but the body (of an answer already written: not deferred).
    QByteArray head() const;

    // A free-form object (or an API record already turned into one), pretty-printed with sorted keys.
    static HTTPResponse json(const QJsonObject &object, int status = 200);
    // The compact literal answer of a server refusal: {"error":"<message>"}.
    static HTTPResponse refusal(int status, const QString &message);
    // The error record {"error": message}, with "code" when one is given, pretty like every record.
    static HTTPResponse error(const QString &message, int status, const std::optional<QString> &code = {});
    // The fixed answer when a body cannot be encoded.
    static HTTPResponse encodingFailed();

    // The answer of json(build(), status). Inside a DeferringScope on this thread the object is
    // built and written later, where the answer is sent; `build` must therefore hold copies only,
    // never a reference into the application state.
    static HTTPResponse deferredJsonAnswer(std::function<QJsonObject()> build, int status = 200);
    // The same for an answer written some other way (status and body as `write` gives them).
    static HTTPResponse deferredAnswer(std::function<HTTPResponse()> write);
    // The answer with a deferred body built and written; any other answer as it is.
    HTTPResponse resolved() const;

    // While one lives on a thread, deferredJsonAnswer() there leaves the writing for later.
    class DeferringScope {
    public:
        DeferringScope();
        ~DeferringScope();
        DeferringScope(const DeferringScope &) = delete;
        DeferringScope &operator=(const DeferringScope &) = delete;

    private:
        bool m_outer;
    };

    bool operator==(const HTTPResponse &other) const
    {
        return status == other.status && body == other.body && contentType == other.contentType &&
            bool(deferred) == bool(other.deferred);
    }
};

} // namespace bramblet
