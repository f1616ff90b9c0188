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

#include <optional>

namespace bramblet {

struct HTTPResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static HTTPResponse make(int status, QByteArray body, QByteArray contentType = "application/json");

    static QString statusText(int status);
    // In the order they are written.
    QList<QPair<QByteArray, QByteArray>> headers() const;
    // Status line, headers, blank line and body, as sent.
    QByteArray serialized() const;

    // A free-form object (or an API record already turned into one), pretty-printed with sorted keys.
    static HTTPResponse json(const QJsonObject &object, int status = 200);
    // The compact literal answer of a server refusal: {"error":"<message>"}.
    static HTTPResponse refusal(int status, const QString &message);
    // The error record {"error": message}, with "code" when one is given, pretty like every record.
    static HTTPResponse error(const QString &message, int status, const std::optional<QString> &code = {});
    // The fixed answer when a body cannot be encoded.
    static HTTPResponse encodingFailed();

    bool operator==(const HTTPResponse &) const = default;
};

} // namespace bramblet
