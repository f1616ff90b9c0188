// Announcements: the feed fetched from a local HTTP server on 127.0.0.1 (the address, the query
// and the header asked for, the statuses, the single-object and broken feeds, a server that never
// answers), the choice by build, expiry and dismissal, and the link rule.

#include "shell/ServerMessages.h"
#include "shell/ServerMessageButton.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include "ShellStateFixture.h"
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QHostAddress>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Answers each request with the next canned reply; without one it keeps the connection open and
// silent.
class FeedServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    // Listens on a loopback port that the system picks, since listen() is given none, so runs side
    // by side don't clash. All the handlers run on the test's own event loop, which has to spin
    // before a request is seen or answered.
    FeedServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                // The socket is also the context object, so the handler goes away with it.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    // Valid once listen() has succeeded, because the port is known from then on.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/messages.json").arg(m_server.serverPort()); }
    // Replies are handed out in the order queued, one per request, whatever the request asks for.
    void queue(int status, QByteArray body) { m_replies.append({status, std::move(body)}); }
    QStringList requests;
    QStringList acceptHeaders;

private:
    // A request may arrive in pieces, so bytes are gathered per socket until the blank line that
    // ends the headers. The request is then recorded and the next reply written; a body is not
    // expected.
    void read(QTcpSocket *socket)
    {
        m_buffers[socket] += socket->readAll();
        const QByteArray &buffer = m_buffers[socket];
        if (!buffer.contains("\r\n\r\n"))
            return;
        // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off below.
        const QList<QByteArray> lines = buffer.split('\n');
        requests << QString::fromLatin1(lines.first().trimmed());
        for (const QByteArray &line : lines) {
            // The colon is part of the match, so "Accept-Encoding:" is not taken for "Accept:".
            // The seven characters skipped are the length of "accept:".
            if (line.toLower().startsWith("accept:"))
                acceptHeaders << QString::fromLatin1(line.mid(7).trimmed());
        }
        // This ends the life of the entry that buffer refers to, so it has to come after the last
        // use of buffer.
        m_buffers.remove(socket);
        // The request is recorded before this point, so a test can count a request that got no
        // answer.
        if (m_replies.isEmpty())
            return; // never answers
        const Reply reply = m_replies.takeFirst();
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body);
        // Closes after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Reply> m_replies;
};

// Ties the object under test to its own settings file, server and clock. messages is declared last
// and so destroyed first, while the settings and the clock it was given still exist.
struct Feed {
    TempDir dir;
    QSettings defaults{dir.filePath("defaults.ini"), QSettings::IniFormat};
    FeedServer server;
    // Noon at a fixed offset of one hour from UTC, so expiry results don't depend on the machine's
    // date or zone.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone(3600));
    std::unique_ptr<ServerMessages> messages;

    explicit Feed(qint64 build = 100, std::chrono::milliseconds timeout = ServerMessages::requestTimeout)
    {
        defaults.setValue(ServerMessages::feedAddressKey, server.address());
        ServerMessages::Options options;
        options.userDefaults = &defaults;
        options.buildNumber = build;
        // Reads the member at call time, so a test can move f.clock between two fetches.
        options.now = [this] { return clock; };
        options.timeZone = QTimeZone(3600);
        // With true, checkNow() would fetch nothing and fetch() would wait in vain.
        options.isTestRun = false;
        options.timeout = timeout;
        messages = std::make_unique<ServerMessages>(options);
    }
    // One fetch, waited for.
    void fetch()
    {
        // The spy has to exist before the check starts. wait() counts signals that come while it
        // runs, so this relies on finished being emitted later from the event loop, not inside
        // checkNow(). A failed assertion here leaves fetch() alone; the calling test goes on,
        // marked as failed.
        QSignalSpy done(messages.get(), &ServerMessages::finished);
        messages->checkNow();
        ASSERT_TRUE(done.wait(bramblet::test::kProgramDeadlineMs));
    }
    QString shown() const { return messages->message() ? messages->message()->id : QStringLiteral("none"); }
};

// Builds a feed object with the required keys. extra is pasted in before the closing brace and so
// must start with a comma: message("a", ",\"minBuild\":1") gives {"id":"a","title":"T
// a","text":"Body","minBuild":1}. Nothing is escaped.
QByteArray message(const char *id, const char *extra = "")
{
    return QByteArray("{\"id\":\"") + id + "\",\"title\":\"T " + id + "\",\"text\":\"Body\"" + extra + "}";
}

QByteArray list(std::initializer_list<QByteArray> items)
{
    QByteArrayList parts(items);
    return "[" + parts.join(',') + "]";
}

TEST(ServerMessages, FetchAsksTheConfiguredAddressWithATenMinuteStamp)
{
    Feed f;
    f.server.queue(200, list({message("a")}));
    f.fetch();
    ASSERT_EQ(f.server.requests.size(), 1);
    // Integer division keeps the stamp equal for ten minutes: noon at UTC+1 is 1772362800 seconds,
    // which gives 2953938, and so does 12:09:59.
    const qint64 stamp = f.clock.toSecsSinceEpoch() / 600;
    EXPECT_EQ(f.server.requests.first(), QStringLiteral("GET /messages.json?t=%1 HTTP/1.1").arg(stamp));
    EXPECT_EQ(f.server.acceptHeaders, QStringList{"application/json"});
    EXPECT_EQ(f.shown(), "a");
    EXPECT_EQ(f.messages->message()->title, "T a");
}

struct FeedCase {
    const char *name;
    int status;
    QByteArray body;
    QString shown; // after a first fetch showed "old"
};

class FeedReplies : public ::testing::TestWithParam<FeedCase> {};

// Showing "old" first is what tells a reply that keeps the message from one that hides it; with an
// empty start both would read "none".
TEST_P(FeedReplies, DecideWhatIsShown)
{
    const FeedCase &c = GetParam();
    Feed f;
    f.server.queue(200, list({message("old")}));
    f.fetch();
    ASSERT_EQ(f.shown(), "old");
    f.server.queue(c.status, c.body);
    f.fetch();
    EXPECT_EQ(f.shown(), c.shown);
}

// A good object listed ahead of a broken one is not shown either: the list counts as a whole. A
// 503 leaves the message alone, while a 404 takes it away, as does a 200 with an unreadable body.
INSTANTIATE_TEST_SUITE_P(Statuses, FeedReplies,
                         ::testing::Values(FeedCase{"SingleObject", 200, message("one"), "one"},
                                           FeedCase{"ArrayWithOneBrokenObjectShowsNothing", 200,
                                                    list({message("good"), R"({"id":"x","title":"no text"})"}), "none"},
                                           FeedCase{"WrongTypeOfAnOptionalKeySpoilsTheList", 200,
                                                    list({message("good", R"(,"minBuild":"10")")}), "none"},
                                           FeedCase{"NullOptionalsAreAbsent", 200,
                                                    list({message("n", R"(,"url":null,"expires":null)")}), "n"},
                                           FeedCase{"NotJson", 200, "<html>", "none"},
                                           FeedCase{"EmptyList", 200, "[]", "none"},
                                           FeedCase{"ServerErrorKeepsWhatIsShown", 503, "", "old"},
                                           FeedCase{"NotFoundHidesIt", 404, "", "none"}),
                         caseName);

TEST(ServerMessages, AServerThatNeverAnswersKeepsWhatIsShown)
{
    // A short time-out keeps the silent second fetch brief; the default is checked at the end
    // without waiting for it.
    Feed f(100, std::chrono::milliseconds(300));
    f.server.queue(200, list({message("old")}));
    f.fetch();
    f.fetch(); // nothing queued: the server stays silent until the time-out
    EXPECT_EQ(f.server.requests.size(), 2);
    EXPECT_EQ(f.shown(), "old");
    EXPECT_EQ(ServerMessages::Options{}.timeout, std::chrono::seconds(20));
}

struct ChoiceCase {
    const char *name;
    qint64 build;
    QByteArray feed;
    QString shown;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, ByBuildAndExpiry)
{
    const ChoiceCase &c = GetParam();
    Feed f(c.build);
    f.server.queue(200, c.feed);
    f.fetch();
    EXPECT_EQ(f.shown(), c.shown);
}

// Both build bounds are inclusive, and the expiry cases are measured against the fixture's date,
// 2026-03-01. Where a first message is excluded, "b" shows that the search goes on to the next.
INSTANTIATE_TEST_SUITE_P(
    Messages, Choice,
    ::testing::Values(
        ChoiceCase{"BuildWithinBounds", 500, list({message("a", R"(,"minBuild":500,"maxBuild":500)")}), "a"},
        ChoiceCase{"BuildBelowMinimum", 499, list({message("a", R"(,"minBuild":500)")}), "none"},
        ChoiceCase{"BuildAboveMaximum", 501, list({message("a", R"(,"maxBuild":500)")}), "none"},
        ChoiceCase{"BuildZeroWhenUnknown", 0, list({message("a", R"(,"minBuild":1)"), message("b")}), "b"},
        ChoiceCase{"ExpiresTodayIsShown", 100, list({message("a", R"(,"expires":"2026-03-01")")}), "a"},
        ChoiceCase{"ExpiredYesterday", 100, list({message("a", R"(,"expires":"2026-02-28")")}), "none"},
        ChoiceCase{"MonthNameExpiryIsExcluded", 100, list({message("a", R"(,"expires":"March 1")"), message("b")}),
                   "b"},
        ChoiceCase{"FirstQualifyingInFeedOrder", 100, list({message("a"), message("b")}), "a"}),
    caseName);

// The expiry day counts in full: at 23:59:59 the message is still there, and one second later, on
// 2 March, the next fetch drops it.
TEST(ServerMessages, ExpiryEndsAtLocalMidnight)
{
    Feed f;
    const QByteArray feed = list({message("a", R"(,"expires":"2026-03-01")")});
    f.clock = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59), QTimeZone(3600));
    f.server.queue(200, feed);
    f.fetch();
    EXPECT_EQ(f.shown(), "a");
    f.clock = QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone(3600));
    f.server.queue(200, feed);
    f.fetch();
    EXPECT_EQ(f.shown(), "none");
}

TEST(ServerMessages, DismissingRemembersOnceAndTheNextFetchShowsTheNext)
{
    Feed f;
    const QByteArray feed = list({message("a"), message("b")});
    f.server.queue(200, feed);
    f.fetch();
    ASSERT_EQ(f.shown(), "a");
    QSignalSpy changed(f.messages.get(), &ServerMessages::messageChanged);
    f.messages->dismiss();
    EXPECT_EQ(f.shown(), "none") << "hidden at once";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.defaults.value(ServerMessages::dismissedKey).toStringList(), QStringList{"a"});
    // The same feed again, still with "a" first, so showing "b" proves that the stored id is what
    // skips it.
    f.server.queue(200, feed);
    f.fetch();
    EXPECT_EQ(f.shown(), "b");
    f.messages->dismiss();
    EXPECT_EQ(f.defaults.value(ServerMessages::dismissedKey).toStringList(), (QStringList{"a", "b"}));
}

TEST(ServerMessages, TestRunsFetchNothingAndStartNoTimer)
{
    ServerMessages::Options options;
    options.isTestRun = true;
    ServerMessages messages(options);
    QSignalSpy done(&messages, &ServerMessages::finished);
    messages.start();
    messages.checkNow();
    EXPECT_FALSE(messages.isPolling());
    // Lets the event loop run, so a fetch started by mistake would have a chance to show up in the
    // spy.
    StateHarness::settle();
    EXPECT_EQ(done.count(), 0);
}

TEST(ServerMessages, StartFetchesOnceAndPolls)
{
    Feed f;
    f.server.queue(200, list({message("a")}));
    QSignalSpy done(f.messages.get(), &ServerMessages::finished);
    f.messages->start();
    f.messages->start();
    ASSERT_TRUE(done.wait(bramblet::test::kProgramDeadlineMs));
    EXPECT_TRUE(f.messages->isPolling());
    EXPECT_EQ(f.server.requests.size(), 1) << "a second start changes nothing";
}

struct LinkCase {
    const char *name;
    QByteArray extra;
    bool hasLink;
};

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, FollowTheLinkRule)
{
    const auto parsed = ServerMessage::fromJson(QJsonDocument::fromJson(message("a", GetParam().extra)).object());
    // Parsing has to succeed in the refused cases too, so that a missing link comes from the rule
    // and not from a broken message.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(ServerMessages::action(*parsed).has_value(), GetParam().hasLink);
}

// "evilbramblet.dev" ends with "bramblet.dev", so a bare suffix comparison would let it through; a
// subdomain needs the dot before the name.
INSTANTIATE_TEST_SUITE_P(
    Rule, Links,
    ::testing::Values(LinkCase{"OwnDomain", R"(,"button":"Read","url":"https://bramblet.dev/news")", true},
                      LinkCase{"Subdomain", R"(,"button":"Read","url":"https://blog.bramblet.dev/x")", true},
                      LinkCase{"PlainHttp", R"(,"button":"Read","url":"http://bramblet.dev/news")", false},
                      LinkCase{"UserInfo", R"(,"button":"Read","url":"https://me:pw@bramblet.dev/")", false},
                      LinkCase{"LookalikeDomain", R"(,"button":"Read","url":"https://evilbramblet.dev/")", false},
                      LinkCase{"EmptyButton", R"(,"button":"","url":"https://bramblet.dev/news")", false},
                      LinkCase{"NoUrl", R"(,"button":"Read")", false}),
    caseName);

TEST(ServerMessageButton, ShowsTheAnnouncementAndItsPopover)
{
    Feed f;
    Theme theme;
    QWidget toolbar;
    // The toolbar is the parent and deletes the button.
    auto *button = new ServerMessageButton(*f.messages, theme, &toolbar);
    QList<QUrl> opened;
    // Records the address in place of opening it, so the test can compare it.
    button->setOpenUrl([&](const QUrl &url) { opened << url; });
    // A child of a hidden parent is not visible in any case, so the toolbar is shown before the
    // check means anything.
    toolbar.show();
    EXPECT_FALSE(button->isVisible()) << "nothing to show";

    f.server.queue(200, list({message("a", R"(,"button":"Read more","url":"https://bramblet.dev/news")")}));
    f.fetch();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "T a");
    EXPECT_EQ(button->sizeHint().height(), ServerMessageButton::rowHeight);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isShowingPopover());
    EXPECT_EQ(button->popover()->findChild<QLabel *>("announcementTitle")->text(), "T a");
    EXPECT_EQ(button->popover()->findChild<QLabel *>("announcementText")->text(), "Body");
    auto *link = button->popover()->findChild<QPushButton *>("announcementLink");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Read more");
    link->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://bramblet.dev/news")});
    EXPECT_FALSE(button->isShowingPopover());

    // Following the link closed the popover but left the message in place, so the button opens it
    // again.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isShowingPopover());
    // This button is found by its text, unlike the link, which has an object name.
    QPushButton *dismiss = nullptr;
    for (QPushButton *b : button->popover()->findChildren<QPushButton *>()) {
        if (b->text() == "Dismiss")
            dismiss = b;
    }
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(button->isVisible()) << "hidden at once";
    EXPECT_EQ(f.defaults.value(ServerMessages::dismissedKey).toStringList(), QStringList{"a"});
}

TEST(ServerMessageButton, NoLinkButtonForALinkTheRuleRefuses)
{
    Feed f;
    Theme theme;
    QWidget toolbar;
    auto *button = new ServerMessageButton(*f.messages, theme, &toolbar);
    toolbar.show();
    f.server.queue(200, list({message("a", R"(,"button":"Read","url":"http://bramblet.dev/news")")}));
    f.fetch();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isShowingPopover());
    // The popover still opens for a plain http address; the link button is absent, not just
    // disabled.
    EXPECT_EQ(button->popover()->findChild<QPushButton *>("announcementLink"), nullptr);
}

} // namespace
