// The two clients of the product web site on a real socket: the feedback request's body, headers
// and which answer's message the sheet shows; the mailing-list sign-up's answers and error kinds;
// the e-mail rule.

#include "shell/FeedbackService.h"
#include "shell/MailingListService.h"
#include "telemetry/TelemetryFakeServer.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <ostream>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The text a failed call throws, or none when it returned. (Caught inside a coroutine: the
// waiting loop does not carry an exception out.)
QCoro::Task<std::optional<QString>> caughtFailure(QCoro::Task<> task)
{
    // The task is awaited inside the try block, so a failure is rethrown here. Anything that is
    // not an Error leaves through the returned task instead of becoming a text.
    try {
        co_await std::move(task);
    } catch (const Error &error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

// Runs a nested event loop until the wrapped task ends, so the tests can compare the result as a
// plain value. std::nullopt means the call returned normally, while an empty string would still
// mean it threw.
std::optional<QString> failureOf(QCoro::Task<> task)
{
    return QCoro::waitFor(caughtFailure(std::move(task)));
}

// What one subscribe call left behind. The call sets either returned or the error fields, so a
// test that compares both sides also notices an outcome of the wrong sort.
struct SubscribeOutcome {
    std::optional<MailingListResponse> returned;
    std::optional<MailingListError::Kind> kind;
    QString shown;
    std::optional<UnderlyingError> underlying;
};

// The service is held by reference and must outlive the task. The e-mail is taken by value, so it
// stays in the coroutine while the request is under way. Only MailingListError is turned into an
// outcome.
QCoro::Task<SubscribeOutcome> caughtSubscribe(MailingListService &service, QString email)
{
    SubscribeOutcome outcome;
    try {
        outcome.returned = co_await service.subscribe(email);
    } catch (const MailingListError &error) {
        outcome.kind = error.kind();
        outcome.shown = error.description();
        outcome.underlying = error.underlying();
    }
    co_return outcome;
}

// One server answer and the text that submit must throw for it.
struct FeedbackAnswerCase {
    const char *name;
    int status;
    QByteArray body;
    std::optional<QString> shown; // none: sent
};

class FeedbackAnswers : public ::testing::TestWithParam<FeedbackAnswerCase> {};

} // namespace

// Two submissions go to one server, so its request list holds them in order: the first without an
// e-mail, the last with a blank one.
TEST(FeedbackRequest, CarriesTheFormAsTypedWithANumberForTheBuild)
{
    TelemetryFakeServer server;
    HttpFeedbackService service(QUrl(server.address(QStringLiteral("/api/feedback"))));
    EXPECT_EQ(failureOf(service.submit(QStringLiteral("  two lines\n\n"), std::nullopt, FeedbackCategory::feature)),
              std::nullopt);
    // Two spaces are a present value, not a missing one, so the key must go out with the spaces
    // untouched. Only std::nullopt leaves it out.
    EXPECT_EQ(failureOf(service.submit(QStringLiteral("hi"), QStringLiteral("  "), FeedbackCategory::bug)),
              std::nullopt);
    // This has to stop the test on failure, because first() and last() below need a non-empty
    // list.
    ASSERT_EQ(server.requests.size(), 2);
    const TelemetryRequest &first = server.requests.first();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/api/feedback");
    EXPECT_EQ(first.contentType, "application/json");
    EXPECT_EQ(first.accept, "application/json");
    const QJsonObject body = first.json().object();
    EXPECT_EQ(body.value(QStringLiteral("message")), QStringLiteral("  two lines\n\n"));
    EXPECT_FALSE(body.contains(QStringLiteral("email")));
    EXPECT_EQ(body.value(QStringLiteral("category")), QStringLiteral("feature"));
    // Qt's JSON classes report a number as a double. A build number sent in quotes would be a
    // string and fail here.
    EXPECT_TRUE(body.value(QStringLiteral("buildNumber")).isDouble());
    EXPECT_TRUE(body.value(QStringLiteral("appVersion")).toString().startsWith(u'v'));
    EXPECT_FALSE(body.value(QStringLiteral("osVersion")).toString().isEmpty());
    // Message, category, appVersion, buildNumber and osVersion make five. The missing e-mail must
    // not travel as a sixth key holding null.
    EXPECT_EQ(body.keys().size(), 5);
    EXPECT_EQ(server.requests.last().json().object().value(QStringLiteral("email")), QStringLiteral("  "));
    // The keys leave in the service's order, not sorted.
    const QByteArray text = server.requests.last().body;
    // The positions come from the raw bytes because a parsed QJsonObject no longer tells the order
    // in which the keys were written. The last request is used since it carries the e-mail, and so
    // all six keys.
    const QList<qsizetype> at{text.indexOf("\"message\""),     text.indexOf("\"email\""),
                              text.indexOf("\"category\""),    text.indexOf("\"appVersion\""),
                              text.indexOf("\"buildNumber\""), text.indexOf("\"osVersion\"")};
    // The first key must directly follow the opening brace at position 0. A key that is absent
    // gives -1, which fails here for "message" and breaks the ascending order below for the
    // others.
    EXPECT_EQ(at.first(), 1) << text.constData();
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text.constData();
}

namespace {

// A submission and the exact bytes it must become. No server takes part in these cases.
struct FeedbackBodyCase {
    const char *name;
    FeedbackSubmission submission;
    QByteArray expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FeedbackBodyCase. It makes a failure show the case's name instead of a dump of the struct.
void PrintTo(const FeedbackBodyCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class FeedbackBody : public ::testing::TestWithParam<FeedbackBodyCase> {};

TEST_P(FeedbackBody, IsCompactJsonInTheServicesKeyOrder)
{
    const FeedbackBodyCase &c = GetParam();
    const QByteArray text = c.submission.toJsonText();
    EXPECT_EQ(text, c.expected);
    // And it reads back as the same values.
    QJsonParseError error{};
    // Parsing checks the values but not the key order, which is why the byte comparison comes
    // first.
    const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object.value(QStringLiteral("message")).toString(), c.submission.message);
    // Asks only whether the key is there, so an e-mail of a single space counts as present.
    EXPECT_EQ(object.contains(QStringLiteral("email")), c.submission.email.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, FeedbackBody,
    ::testing::Values(
        FeedbackBodyCase{"withoutEmail",
                         {QStringLiteral("Hello"), std::nullopt, FeedbackCategory::bug, QStringLiteral("v1.4.2"), 42,
                          QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
                         R"j({"message":"Hello","category":"bug","appVersion":"v1.4.2","buildNumber":42,)j"
                         R"j("osVersion":"Debian GNU/Linux 12 (bookworm)"})j"},
        FeedbackBodyCase{"withEmail",
                         {QStringLiteral("x"), QStringLiteral("a@b.io"), FeedbackCategory::feature,
                          QStringLiteral("v0.0.0"), 0, QStringLiteral("Linux")},
                         R"j({"message":"x","email":"a@b.io","category":"feature","appVersion":"v0.0.0",)j"
                         R"j("buildNumber":0,"osVersion":"Linux"})j"},
        // Quotes, backslashes, line breaks and non-ASCII text escaped as JSON wants them.
        FeedbackBodyCase{"escapedText",
                         {QStringLiteral("say \"hi\"\\\n\ttab é"), QStringLiteral(" "), FeedbackCategory::general,
                          QStringLiteral("v2"), 7, QStringLiteral("Linux")},
                         QByteArray(R"j({"message":"say \"hi\"\\\n\ttab )j") + QStringLiteral("é").toUtf8() +
                             R"j(","email":" ","category":"general","appVersion":"v2","buildNumber":7,)j"
                             R"j("osVersion":"Linux"})j"}),
    caseName);

// The status and answer are set before the call, since the server needs them when the request
// arrives.
TEST_P(FeedbackAnswers, ShowTheRightText)
{
    const FeedbackAnswerCase &c = GetParam();
    TelemetryFakeServer server;
    server.status = c.status;
    server.answer = c.body;
    HttpFeedbackService service(QUrl(server.address(QStringLiteral("/api/feedback"))));
    EXPECT_EQ(failureOf(service.submit(QStringLiteral("x"), std::nullopt, FeedbackCategory::general)), c.shown);
}

// Any status from 200 to 299 counts as sent, whatever the body says, even "success":false. Outside
// that range the body's message is shown only if "success" stands beside it: a 500 with just
// {"message":"half"} gives "Server returned status 500".
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackAnswers,
    ::testing::Values(FeedbackAnswerCase{"okWithAnyBody", 200, "not json", std::nullopt},
                      FeedbackAnswerCase{"createdSaysFalse", 201, R"({"success":false,"message":"no"})", std::nullopt},
                      FeedbackAnswerCase{"edgeOfSuccess", 299, "", std::nullopt},
                      FeedbackAnswerCase{"notFoundEmpty", 404, "", QStringLiteral("Server returned status 404")},
                      FeedbackAnswerCase{"theServersOwnMessage", 500, R"({"success":false,"message":"Try later"})",
                                         QStringLiteral("Try later")},
                      FeedbackAnswerCase{"aMessageWithoutSuccessIsNotTheForm", 500, R"({"message":"half"})",
                                         QStringLiteral("Server returned status 500")},
                      FeedbackAnswerCase{"anErrorKeyIsNotAMessage", 503, R"({"success":false,"error":"busy"})",
                                         QStringLiteral("Server returned status 503")}),
    caseName);

TEST(FeedbackRequest, AServerThatIsNotThereGivesTheTransfersOwnText)
{
    // Listening on port 0 makes the system pick a free port. The number is read before close(),
    // after which serverPort() would give 0, and the connection then meets a port where nobody
    // listens.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    HttpFeedbackService service(QUrl(QStringLiteral("http://127.0.0.1:%1/api/feedback").arg(port)));
    const std::optional<QString> shown =
        failureOf(service.submit(QStringLiteral("x"), std::nullopt, FeedbackCategory::bug));
    ASSERT_TRUE(shown.has_value());
    // The wording belongs to the network layer, so the test only rules out the two texts that the
    // clients use for answers that did arrive.
    EXPECT_FALSE(shown->startsWith(u"Server returned status"));
    EXPECT_NE(*shown, QStringLiteral("Invalid server response"));
}

namespace {

// Each case fills either returned or kind. The shown text stays empty when the call returns.
struct SubscribeCase {
    const char *name;
    int status;
    QByteArray body;
    std::optional<MailingListResponse> returned;
    std::optional<MailingListError::Kind> kind;
    QString shown;
};

class MailingListAnswers : public ::testing::TestWithParam<SubscribeCase> {};

} // namespace

// The address has a space at each end, which isValidEmail refuses, yet it must reach the server
// unchanged. So subscribe neither trims nor applies the address rule; that is left to the caller.
TEST_P(MailingListAnswers, AreReturnedOrThrownByKind)
{
    const SubscribeCase &c = GetParam();
    TelemetryFakeServer server;
    server.status = c.status;
    server.answer = c.body;
    HttpMailingListService service(QUrl(server.address(QStringLiteral("/api/subscribe"))));
    const SubscribeOutcome outcome = QCoro::waitFor(caughtSubscribe(service, QStringLiteral(" a@b.co ")));
    EXPECT_EQ(outcome.returned, c.returned);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.shown, c.shown);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first().path, "/api/subscribe");
    EXPECT_EQ(server.requests.first().accept, "application/json");
    // Comparing the whole object also fails on any key besides the e-mail.
    EXPECT_EQ(server.requests.first().json().object(),
              (QJsonObject{{QStringLiteral("email"), QStringLiteral(" a@b.co ")}}));
}

// With a 2xx status a readable answer is returned even when it says "success":false, and a null
// message becomes std::nullopt. A body that is no JSON or lacks "success" is invalidResponse. An
// empty 500 is invalidResponse too, where the feedback client would name the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailingListAnswers,
    ::testing::Values(
        SubscribeCase{
            "accepted", 200, R"({"success":true})", MailingListResponse{true, std::nullopt}, std::nullopt, {}},
        SubscribeCase{"acceptedButRefused",
                      200,
                      R"({"success":false,"message":"Already on it"})",
                      MailingListResponse{false, QStringLiteral("Already on it")},
                      std::nullopt,
                      {}},
        SubscribeCase{"acceptedNullMessage",
                      201,
                      R"({"success":false,"message":null})",
                      MailingListResponse{false, std::nullopt},
                      std::nullopt,
                      {}},
        SubscribeCase{"acceptedNotJson", 200, "<html>", std::nullopt, MailingListError::Kind::invalidResponse,
                      QStringLiteral("Invalid server response")},
        SubscribeCase{"acceptedWithoutSuccess", 200, R"({"message":"hi"})", std::nullopt,
                      MailingListError::Kind::invalidResponse, QStringLiteral("Invalid server response")},
        SubscribeCase{"failedWithMessage", 422, R"({"success":false,"message":"That address bounced"})", std::nullopt,
                      MailingListError::Kind::serverError, QStringLiteral("That address bounced")},
        SubscribeCase{"failedEmpty", 500, "", std::nullopt, MailingListError::Kind::invalidResponse,
                      QStringLiteral("Invalid server response")}),
    caseName);

TEST(MailingListService, AnUnreachableServerIsATransferFailure)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    HttpMailingListService service(QUrl(QStringLiteral("http://127.0.0.1:%1/api/subscribe").arg(port)));
    const SubscribeOutcome outcome = QCoro::waitFor(caughtSubscribe(service, QStringLiteral("a@b.co")));
    // An outcome without a kind differs from every kind, so this also fails if the call returned.
    EXPECT_EQ(outcome.kind, MailingListError::Kind::transfer);
    // The network's own error goes with it.
    EXPECT_EQ(outcome.underlying, UnderlyingError::fromNetworkError(QNetworkReply::ConnectionRefusedError));
}

TEST(MailingListService, TheAddressRule)
{
    const std::pair<const char *, bool> texts[] = {
        {"a@b.c", true},    {"first.last@mail.example.org", true},
        {"a@b@c.d", true},  {"", false},
        {" a@b.c", false},  {"a@b.c ", false},
        {"a b@c.d", false}, {"@b.c", false},
        {"a@.c", false},    {"a@b.", false},
        {"ab.c", false},    {"a@b.c\n", false},
    };
    for (const auto &[text, valid] : texts)
        EXPECT_EQ(MailingListService::isValidEmail(QString::fromUtf8(text)), valid) << text;
}
