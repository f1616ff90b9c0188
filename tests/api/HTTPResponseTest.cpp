// The answer record and the one JSON writer: exact bytes, since clients compare them.

#include "api/HTTPResponse.h"
#include "api/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bramblet::test {
namespace {

// Pins the exact bytes of the JSON text writer and of the HTTP answers built on it. The first
// tests fix the layout, escaping and key order of the writer. The later ones go through
// HTTPResponse, checking its error records, its fallback when a body cannot be encoded, and the
// head that serialized() puts before the body. Expected texts are written out in full, so a change
// of one space in the output fails here.
TEST(JsonText, WritesThePrettyFormExactly)
{
    // The keys are listed out of order and the values cover each layout: scalars, a nested list
    // and object, and empty containers.
    const QJsonObject object{
        {QStringLiteral("url"), QStringLiteral("http://a/b")},
        {QStringLiteral("count"), 3},
        {QStringLiteral("uptime"), 1.5},
        {QStringLiteral("whole"), 2.0},
        {QStringLiteral("flag"), true},
        {QStringLiteral("list"), QJsonArray{1, QStringLiteral("x"), QJsonObject{{QStringLiteral("b"), 1}}}},
        {QStringLiteral("empty"), QJsonArray{}},
        {QStringLiteral("nothing"), QJsonObject{}},
        {QStringLiteral("text"), QStringLiteral("\u00e9 \"q\" \\ \n\t\u0001")},
    };
    EXPECT_EQ(jsontext::pretty(object)->toStdString(),
              std::string("{\n"
                          "  \"count\" : 3,\n"
                          "  \"empty\" : [],\n"
                          "  \"flag\" : true,\n"
                          "  \"list\" : [\n"
                          "    1,\n"
                          "    \"x\",\n"
                          "    {\n"
                          "      \"b\" : 1\n"
                          "    }\n"
                          "  ],\n"
                          "  \"nothing\" : {},\n"
                          "  \"text\" : \"\xc3\xa9 \\\"q\\\" \\\\ \\n\\t\\u0001\",\n"
                          "  \"uptime\" : 1.5,\n"
                          "  \"url\" : \"http:\\/\\/a\\/b\",\n"
                          "  \"whole\" : 2\n"
                          "}"));
}

TEST(JsonText, SortsKeysWithoutRegardToCaseAndDigitRunsByValue)
{
    // Plain code order would put B2 before a10, and a10 before a9. Here a9 precedes a10 because 9
    // is less than 10, and b precedes B2 because it is a prefix once case is ignored.
    QStringList keys{QStringLiteral("b"),         QStringLiteral("B2"), QStringLiteral("a10"),
                     QStringLiteral("a9"),        QStringLiteral("A1"), QStringLiteral("canStart"),
                     QStringLiteral("canRestart")};
    // compareKeys() gives a three-way result, so "less than zero" turns it into the strict
    // ordering that std::sort requires.
    std::sort(keys.begin(), keys.end(),
              [](const QString &x, const QString &y) { return jsontext::compareKeys(x, y) < 0; });
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("A1"), QStringLiteral("a9"), QStringLiteral("a10"), QStringLiteral("b"),
                           QStringLiteral("B2"), QStringLiteral("canRestart"), QStringLiteral("canStart")}));
}

TEST(HTTPResponse, NumberThatCannotBeWrittenGivesTheFixedFailure)
{
    // JSON has no form for NaN. The requested 201 must give way to 500, so that a failed encoding
    // is not sent as a success.
    const HTTPResponse response =
        HTTPResponse::json({{QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN()}}, 201);
    EXPECT_EQ(response.status, 500);
    // This fallback is in compact form, unlike the pretty records of the normal path.
    EXPECT_EQ(response.body, QByteArray("{\"error\":\"Failed to encode response\"}"));
}

TEST(HTTPResponse, ErrorRecordHasCodeOnlyWhenGiven)
{
    // Without a third argument the "code" key is left out altogether, not written as empty or
    // null.
    EXPECT_EQ(HTTPResponse::error(QStringLiteral("nope"), 404).body, QByteArray("{\n  \"error\" : \"nope\"\n}"));
    EXPECT_EQ(HTTPResponse::error(QStringLiteral("nope"), 409, QStringLiteral("c")).body,
              QByteArray("{\n  \"code\" : \"c\",\n  \"error\" : \"nope\"\n}"));
}

TEST(HTTPResponse, SerializedFormCountsUtf8BytesAndAlwaysCloses)
{
    const HTTPResponse response = HTTPResponse::error(QStringLiteral("caf\u00e9"), 418);
    const QByteArray wire = response.serialized();
    EXPECT_TRUE(wire.startsWith("HTTP/1.1 418 Unknown\r\n"));
    EXPECT_TRUE(wire.contains("\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\n"));
    // Guards the test itself: if the text were plain ASCII, a length counted in characters would
    // pass unnoticed.
    EXPECT_EQ(response.body.size(), QString::fromUtf8(response.body).size() + 1);
    EXPECT_TRUE(wire.contains("\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(wire.contains("Content-Type: application/json\r\n"));
    EXPECT_TRUE(wire.endsWith(response.body));
}

// The head as sent, to the byte: status line, the three headers in their order, a blank line.
TEST(HTTPResponse, HeadIsExactToTheByte)
{
    // The rows cover the default content type, an explicit one, and an empty body, which still
    // gets a Content-Length of 0.
    const struct {
        HTTPResponse response;
        QByteArray head;
    } table[] = {
        {HTTPResponse::make(200, "{}"),
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"},
        {HTTPResponse::make(503, QByteArray(1234, 'x'), "text/plain; charset=utf-8"),
         "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
         "1234\r\nConnection: close\r\n\r\n"},
        {HTTPResponse::make(299, {}),
         "HTTP/1.1 299 Unknown\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: "
         "close\r\n\r\n"},
    };
    for (const auto &c : table) {
        EXPECT_EQ(c.response.head(), c.head);
        EXPECT_EQ(c.response.serialized(), c.head + c.response.body);
        // Rebuilds the head from statusText() and headers(), so that code using those parts sends
        // the same bytes as head().
        QByteArray fromHeaders = "HTTP/1.1 " + QByteArray::number(c.response.status) + ' ' +
            HTTPResponse::statusText(c.response.status).toUtf8() + "\r\n";
        for (const auto &[name, value] : c.response.headers()) {
            fromHeaders += name + ": " + value + "\r\n";
        }
        EXPECT_EQ(c.response.head(), fromHeaders + "\r\n");
    }
}

TEST(HTTPResponse, ReasonPhrases)
{
    // The last row stands for a code without a phrase of its own, which falls back to "Unknown".
    const QList<QPair<int, const char *>> table{{200, "OK"},
                                                {201, "Created"},
                                                {204, "No Content"},
                                                {400, "Bad Request"},
                                                {401, "Unauthorized"},
                                                {403, "Forbidden"},
                                                {404, "Not Found"},
                                                {405, "Method Not Allowed"},
                                                {408, "Request Timeout"},
                                                {409, "Conflict"},
                                                {413, "Content Too Large"},
                                                {415, "Unsupported Media Type"},
                                                {500, "Internal Server Error"},
                                                {503, "Service Unavailable"},
                                                {418, "Unknown"}};
    for (const auto &[status, text] : table) {
        EXPECT_EQ(HTTPResponse::statusText(status), QString::fromLatin1(text)) << status;
    }
}

} // namespace
} // namespace bramblet::test
