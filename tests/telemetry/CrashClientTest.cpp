// The crash client: the limiter on an injected clock, the scrubber's table, the breadcrumb ring,
// the outbox that sends only while crash reports are on, a real fatal signal in a child process,
// a hang and a bounded flush.

#include "telemetry/CrashCaptureLimiter.h"
#include "telemetry/CrashScrubber.h"
#include "telemetry/LocalCrashClient.h"
#include "telemetry/TelemetryFakeServer.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Builds an event with only its operation set, so each test fills in just the fields it checks.
// The client derives further text from the operation: "save" goes out with the message "save
// failed". The address of this function also serves the stack frame test as one known to lie in
// this program.
CapturedEvent clientEvent(const QString &operation)
{
    CapturedEvent event;
    event.operation = operation;
    return event;
}

} // namespace

// Time is passed in as seconds, so windows of many minutes are tested without sleeping. The answer
// is an optional count: nullopt refuses the capture, while a number allows it and tells how many
// captures of that key were refused since the last allowed one. A 0 therefore means "allowed", and
// a check has to ask whether a value is present, not whether it is nonzero.
TEST(CrashCaptureLimiter, WindowPerKeyAndTotalLimits)
{
    CrashCaptureLimiter limiter = CrashCaptureLimiter::forCaptures();
    EXPECT_EQ(limiter.shouldCapture("a", 0), 0);
    EXPECT_EQ(limiter.shouldCapture("a", 10), 0);
    EXPECT_EQ(limiter.shouldCapture("a", 20), 0);
    EXPECT_EQ(limiter.shouldCapture("a", 30), std::nullopt); // the fourth within 600 s
    // One second short of the window: the capture from second 0 is 599 s old and still counts.
    // This is the second refusal, so the next allowed call returns 2.
    EXPECT_EQ(limiter.shouldCapture("a", 599), std::nullopt);
    EXPECT_EQ(limiter.shouldCapture("b", 30), 0); // keys are counted apart
    // Once the first of the three is 600 s old: allowed, with the two refusals since.
    EXPECT_EQ(limiter.shouldCapture("a", 600), 2);

    // The limit per key for a whole run. The calls lie 1000 s apart, so the 600 s window never
    // holds more than one of them and cannot be what refuses the thirteenth.
    CrashCaptureLimiter perKey = CrashCaptureLimiter::forCaptures();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(perKey.shouldCapture("k", i * 1000.0).has_value()) << i;
    // Waiting does not help a key that has used up its twelve: the last one was allowed at second
    // 11000, and at 1000000 the key is still refused.
    EXPECT_FALSE(perKey.shouldCapture("k", 1e6).has_value());

    // The limit over all keys. Each of the 150 keys is used once, so neither the window nor the
    // limit per key comes into play, and a key never seen before is refused as number 151.
    CrashCaptureLimiter total = CrashCaptureLimiter::forCaptures();
    for (int i = 0; i < 150; ++i)
        EXPECT_TRUE(total.shouldCapture(QString::number(i), 0).has_value()) << i;
    EXPECT_FALSE(total.shouldCapture("another", 1e6).has_value());

    // Hangs have a tighter limit than other captures: the third within seconds is refused.
    // EXPECT_TRUE on the optional tests that a value is present, so an allowed answer holding 0
    // passes.
    CrashCaptureLimiter hangs = CrashCaptureLimiter::forHangs();
    EXPECT_TRUE(hangs.shouldCapture("app_hang", 0));
    EXPECT_TRUE(hangs.shouldCapture("app_hang", 1));
    EXPECT_FALSE(hangs.shouldCapture("app_hang", 2));
}

// Runs the text rules as a table of input and expected output, then the three callers with rules
// of their own: dictionaries, which also drop entries by key, frame paths, which keep system
// libraries readable, and breadcrumbs, which can be dropped whole.
TEST(CrashScrubber, EveryRuleAndTheAccountsNames)
{
    // Fixed names make the result independent of the account that runs the tests. The full name
    // has to win over the short one, or "Mira Okafor" would become "<user> Okafor". The two-letter
    // "xy" is there to show that so short a name is left alone in the text.
    scrubber::setUserNamesForTesting({QStringLiteral("mira"), QStringLiteral("Mira Okafor"), QStringLiteral("xy")});
    // The path rows show that a path swallows what follows it, spaces included:
    // "/home/mira/projects/shop app" becomes one "<path>", and so does "/media/usb/file and
    // /mnt/data/x". Losing a few plain words is accepted, since a folder name may itself contain
    // spaces.
    const std::pair<const char *, const char *> cases[] = {
        {"open https://example.org/a?b=c now", "open <url> now"},
        {"see www.example.org/page", "see <url>"},
        {"mail jo.doe+x@mail.example.com", "mail <email>"},
        {"id 3F2504E0-4F89-11D3-9A0C-0305E82C3301 end", "id <id> end"},
        {"jwt eyJhbGciOi.eyJzdWIiOi.SflKxwRJSM", "jwt <token>"},
        {"Authorization: Bearer abc.def", "Authorization: <token>"},
        {"key sk-abcdefghij12345", "key <token>"},
        {"token ghp_ABCDEFGHIJ0123", "token <token>"},
        {"hash 0123456789abcdef0123456789abcdef", "hash <token>"},
        {"run aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1b2 ok", "run <token> ok"},
        {"in /home/mira/projects/shop app", "in <path>"},
        {"tmp /run/user/1000/bus", "tmp <path>"},
        {"media /media/usb/file and /mnt/data/x", "media <path>"},
        {"cd ~/code/site", "cd <path>"},
        {"bin /opt/tools/run.sh", "bin <path>"},
        {"by mira and Mira Okafor, not xy", "by <user> and <user>, not xy"},
        {"plain words stay", "plain words stay"},
        // A long run after "$" (a shell variable) is not a token; 32 hexadecimal digits always are.
        {"$zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz1 kept", "$zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz1 kept"},
        {"$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 gone", "$<token> gone"},
    };
    for (const auto &[given, expected] : cases) {
        // The input is streamed into the message, because all rows share this one assertion and a
        // failure would otherwise not tell which rule broke.
        EXPECT_EQ(scrubber::scrubText(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
    }
    // Keys: dropped ones go at every depth, identifiers of our own stay.
    const QVariantMap nested{{QStringLiteral("command"), QStringLiteral("rm -rf /")},
                             {QStringLiteral("note"), QStringLiteral("at /home/mira/x")}};
    // The same nested map is placed once directly and once inside a list, so both ways down are
    // covered. The request_id holds the very UUID that the text rule above turns into "<id>"; here
    // its key protects it.
    const QVariantMap scrubbed = scrubber::scrubDictionary(
        {{QStringLiteral("path"), QStringLiteral("/etc")},
         {QStringLiteral("request_id"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
         {QStringLiteral("inner"), nested},
         {QStringLiteral("list"), QVariantList{nested, 3}},
         {QStringLiteral("count"), 4}});
    EXPECT_FALSE(scrubbed.contains(QStringLiteral("path")));
    EXPECT_EQ(scrubbed.value(QStringLiteral("request_id")), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // Two rules act on one map: "command" goes because of its key, while "note" stays and only its
    // text is scrubbed.
    EXPECT_EQ(scrubbed.value(QStringLiteral("inner")).toMap(),
              (QVariantMap{{QStringLiteral("note"), QStringLiteral("at <path>")}}));
    EXPECT_FALSE(scrubbed.value(QStringLiteral("list")).toList().first().toMap().contains(QStringLiteral("command")));
    // Values that are not text pass through with their type, so the number stays a number.
    EXPECT_EQ(scrubbed.value(QStringLiteral("count")), 4);
    // Paths of frames.
    EXPECT_EQ(scrubber::scrubPath(QStringLiteral("/usr/lib/libc.so.6")), QStringLiteral("/usr/lib/libc.so.6"));
    // Outside the system folders only the last component is kept, enough to tell which binary a
    // frame belongs to without showing whose home it lies in.
    EXPECT_EQ(scrubber::scrubPath(QStringLiteral("/home/mira/build/bin/bramblet")), QStringLiteral("<path>/bramblet"));
    // The edge case of an empty last component: nothing follows the slash, so only the placeholder
    // and the slash are left.
    EXPECT_EQ(scrubber::scrubPath(QStringLiteral("/")), QStringLiteral("<path>/"));
    EXPECT_EQ(scrubber::scrubPath(QStringLiteral("relative/x")), QStringLiteral("relative/x"));
    // Network breadcrumbs are dropped.
    EXPECT_FALSE(scrubber::scrubBreadcrumb({QStringLiteral("http"), CrashLevel::info, {}, {}}).has_value());
    // A breadcrumb of another category is kept but still cleaned: the name in its message is
    // replaced, the service_name entry is dropped by its key, and "n" survives.
    const auto kept = scrubber::scrubBreadcrumb(
        {QStringLiteral("service"),
         CrashLevel::info,
         QStringLiteral("started by mira"),
         {{QStringLiteral("service_name"), QStringLiteral("web")}, {QStringLiteral("n"), QStringLiteral("1")}}});
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->message, QStringLiteral("started by <user>"));
    EXPECT_EQ(kept->data, (QMap<QString, QString>{{QStringLiteral("n"), QStringLiteral("1")}}));
    // The names are held outside this test, so they are cleared here. Otherwise later tests in the
    // same process would still see "mira" replaced.
    scrubber::setUserNamesForTesting({});
}

// Follows one event through the client: captureEvent writes it as a file in the folder,
// setSending(true) posts the waiting files, and a file is removed once the server has answered.
// The breadcrumb ring is filled first, so the event has to carry all of it.
TEST(LocalCrashClient, TheRingKeepsTheLast200AndEventsWaitUntilReportsAreOn)
{
    TempDir dir;
    TelemetryFakeServer server;
    LocalCrashClient client({dir.path(), QUrl(server.address(QStringLiteral("/events"))), 200, {}});
    for (int i = 0; i < 250; ++i)
        client.addBreadcrumb({QStringLiteral("view"), CrashLevel::info, QStringLiteral("crumb %1").arg(i), {}});
    const QList<QJsonObject> crumbs = client.breadcrumbs();
    // Crumbs 0 to 249 went in and 200 are kept, so the 50 oldest were pushed out and the first
    // left is number 50.
    ASSERT_EQ(crumbs.size(), 200);
    EXPECT_EQ(crumbs.first().value(QStringLiteral("message")), QStringLiteral("crumb 50"));
    // The event holds one thing for each rule checked on the wire: a path inside the description,
    // a context key the scrubber drops, one it keeps, a fingerprint and a count of refused
    // captures.
    CapturedEvent failed = clientEvent(QStringLiteral("save"));
    failed.error = FailureInfo{QStringLiteral("Storage"), 3, QStringLiteral("at /home/u/x"), false, std::nullopt};
    failed.context = {{QStringLiteral("working_directory"), QStringLiteral("/home/u")},
                      {QStringLiteral("entity"), QStringLiteral("settings")}};
    failed.fingerprint = {QStringLiteral("handled"), QStringLiteral("save"), QStringLiteral("Storage#3")};
    failed.droppedSinceLastEvent = 2;
    client.captureEvent(failed);
    const QStringList pending = client.pendingFiles();
    ASSERT_EQ(pending.size(), 1);
    // Masks out reading and writing by the owner and expects nothing to remain, so no group, other
    // or execute bit may be set. The User flags are masked as well because Qt reports the current
    // user's rights beside the owner's.
    EXPECT_EQ(QFile(pending.first()).permissions() &
                  ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::Permissions());
    // Gives a request that was wrongly started the chance to go out. Without turning the event
    // loop, an empty request list would prove little.
    runPostedEvents();
    EXPECT_TRUE(server.requests.isEmpty()) << "nothing leaves while crash reports are off";
    // Switching on is enough to send what already waits; no new event is needed to set it off.
    client.setSending(true);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    const QJsonObject sent = server.requests.first().json().object();
    EXPECT_EQ(sent.value(QStringLiteral("operation")), QStringLiteral("save"));
    EXPECT_EQ(sent.value(QStringLiteral("message")), QStringLiteral("save failed"));
    EXPECT_EQ(sent.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")),
              QStringLiteral("at <path>"));
    EXPECT_EQ(sent.value(QStringLiteral("fingerprint")).toArray(),
              (QJsonArray{QStringLiteral("handled"), QStringLiteral("save"), QStringLiteral("Storage#3")}));
    const QJsonObject contexts = sent.value(QStringLiteral("contexts")).toObject();
    // The whole object is compared. With no underlying error given, the underlying_domain and
    // underlying_code entries have to be absent, not empty.
    EXPECT_EQ(
        contexts.value(QStringLiteral("failure")).toObject(),
        (QJsonObject{{QStringLiteral("error_domain"), QStringLiteral("Storage")}, {QStringLiteral("error_code"), 3}}));
    // The caller's entries, a scrubbed key gone, and the refused count as a number.
    EXPECT_EQ(contexts.value(QStringLiteral("extra")).toObject(),
              (QJsonObject{{QStringLiteral("entity"), QStringLiteral("settings")},
                           {QStringLiteral("dropped_since_last_event"), 2}}));
    EXPECT_EQ(sent.value(QStringLiteral("breadcrumbs")).toArray().size(), 200);
    // Waited for separately: the server has the request before the client has handled the answer,
    // and the file stays until then.
    ASSERT_TRUE(waitUntil([&] { return client.pendingFiles().isEmpty(); }));
    // Switched off: what waits is deleted, never sent later.
    client.setSending(false);
    // Captured while sending is already off, so it lands in the folder. The second
    // setSending(false) changes no state but still has to delete the file, so the call must not
    // return early when the value is the same.
    client.captureEvent(clientEvent(QStringLiteral("later")));
    client.setSending(false);
    EXPECT_TRUE(client.pendingFiles().isEmpty());
}

// A child process installs the handlers and dies, then a second client on the same folder plays
// the next start. That client turns the record left behind into a waiting event, which follows the
// same rule as others: it goes out only once sending is on.
TEST(LocalCrashClient, AFatalSignalIsReportedAtTheNextStartOnlyOnceReportsAreOn)
{
    // The child runs this test again from its start: it takes the folder from the parent.
    TempDir dir;
    const char *folderVariable = "BRAMBLET_CRASH_CHILD_FOLDER";
    // Only the parent finds the variable unset. The child inherits it and so keeps the parent's
    // folder; with a folder of its own, the parent would find no record.
    if (!qEnvironmentVariableIsSet(folderVariable))
        qputenv(folderVariable, QFile::encodeName(dir.path()));
    const QString folder = qEnvironmentVariable(folderVariable);
    // Runs on each way out, a failed ASSERT included. A variable left behind would point a
    // repeated run at a folder that no longer exists.
    const auto forgetFolder = qScopeGuard([folderVariable] { qunsetenv(folderVariable); });
    // In this style the child is a fresh start of the test binary, not a bare fork, so threads of
    // earlier tests cannot leave it with locks held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to die of SIGSEGV itself. A handler that wrote its record and then exited with
    // a code would fail here, and so would one that returned and let the program run on. The empty
    // pattern asks nothing of the error output.
    EXPECT_EXIT(
        {
            LocalCrashClient child({folder, QUrl(), 200, {}});
            child.installFatalSignalHandlers();
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    TelemetryFakeServer server;
    LocalCrashClient next({folder, QUrl(server.address()), 200, {}});
    ASSERT_TRUE(next.collectPreviousCrash());
    EXPECT_FALSE(next.collectPreviousCrash()) << "the record is read once";
    runPostedEvents();
    EXPECT_TRUE(server.requests.isEmpty());
    next.setSending(true);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    const QJsonObject event = server.requests.first().json().object();
    EXPECT_EQ(event.value(QStringLiteral("level")), QStringLiteral("fatal"));
    // The tag holds the signal's number as text, not its name.
    EXPECT_EQ(event.value(QStringLiteral("tags")).toObject().value(QStringLiteral("signal")), QString::number(SIGSEGV));
    const QJsonArray frames =
        event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("frames")).toArray();
    // Stops the test here if the stack is empty, since the next check reads the first frame.
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_TRUE(frames.first().toObject().value(QStringLiteral("instruction_addr")).toString().startsWith(u"0x"));
}

// The client has no server address: the event is read straight from its file in the folder, which
// is there as soon as captureEvent returns, without turning the event loop.
TEST(LocalCrashClient, AFailureCarriesTheErrorItWrapsInItsFailureContext)
{
    TempDir dir;
    LocalCrashClient client({dir.path(), QUrl(), 200, {}});
    CapturedEvent failed = clientEvent(QStringLiteral("config_save"));
    failed.error = FailureInfo{QStringLiteral("StorageError"), 28, QStringLiteral("disk full"), false,
                               UnderlyingError::fromErrno(28)};
    client.captureEvent(failed);
    const QStringList pending = client.pendingFiles();
    ASSERT_EQ(pending.size(), 1);
    QFile file(pending.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject contexts = QJsonDocument::fromJson(file.readAll()).object().value(u"contexts").toObject();
    // Both codes are 28, so only the domains tell the failure from the errno it wraps. The
    // description "disk full" is not part of this context.
    EXPECT_EQ(contexts.value(QStringLiteral("failure")).toObject(),
              (QJsonObject{{QStringLiteral("error_domain"), QStringLiteral("StorageError")},
                           {QStringLiteral("error_code"), 28},
                           {QStringLiteral("underlying_domain"), QStringLiteral("errno")},
                           {QStringLiteral("underlying_code"), 28}}));
}

TEST(LocalCrashClient, StackFramesComeOutermostFirstWithFixedWidthAddresses)
{
    const auto address = [](const QJsonValue &frame) {
        return frame.toObject().value(QStringLiteral("instruction_addr")).toString();
    };
    // The input has the innermost frame first, as a stack walk yields it, and the output is
    // reversed: 0x1 went in first and comes out last. Addresses are padded to 16 digits.
    const QJsonArray frames = LocalCrashClient::stackFrames({0x1, 0x2, 0x3});
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(address(frames[0]), QStringLiteral("0x0000000000000003"));
    EXPECT_EQ(address(frames[1]), QStringLiteral("0x0000000000000002"));
    EXPECT_EQ(address(frames[2]), QStringLiteral("0x0000000000000001"));
    // A zero address is only an address; one in this program names its image.
    const QJsonArray zero = LocalCrashClient::stackFrames({0});
    EXPECT_EQ(zero[0].toObject(),
              (QJsonObject{{QStringLiteral("instruction_addr"), QStringLiteral("0x0000000000000000")}}));
    // A function of this test stands for code in the program, so the lookup has an image to find
    // on any machine.
    const auto here = reinterpret_cast<quintptr>(&clientEvent);
    const QJsonObject own = LocalCrashClient::stackFrames({here})[0].toObject();
    EXPECT_TRUE(own.value(QStringLiteral("in_app")).toBool());
    // "0x" and 16 digits make 18 characters, the same fixed width as the instruction addresses.
    EXPECT_EQ(own.value(QStringLiteral("image_addr")).toString().size(), 18);
}

TEST(LocalCrashClient, AThreadThatCannotAnswerGivesNoStackWithinTheDeadline)
{
    // The sampling signal stays blocked on this thread, so its handler never runs there.
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
    // A plain variable is enough here: the worker writes it before setting ready, and the main
    // thread reads it only after seeing ready, so the atomic orders the two.
    pthread_t worker{};
    std::thread blocked([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        worker = pthread_self();
        ready = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!ready)
        std::this_thread::yield();
    // The signal stays pending on the blocked thread, so only the 200 ms deadline can end the
    // call, with an empty stack as its answer.
    EXPECT_TRUE(LocalCrashClient::sampleStack(worker, 200).isEmpty());
    // Has to come before join: the worker loops until it sees this, and join would otherwise wait
    // forever.
    done = true;
    blocked.join();
    // A thread that answers gives its stack.
    EXPECT_FALSE(LocalCrashClient::sampleStack(pthread_self(), kProgramDeadlineMs).isEmpty());
}

// The main thread sleeps in a loop while the watchdog looks on. One report has to appear, carry
// the main thread's stack and pass the hook once.
TEST(LocalCrashClient, AStuckMainThreadIsReportedOnceAsAHangThroughTheBeforeSendHook)
{
    TempDir dir;
    // The hook runs away from the main thread, which is stuck at that moment, so the list is
    // shared between threads. Lock and list are declared before the client and so outlive it and
    // its watchdog.
    std::mutex seenLock;
    QList<QStringList> seen;
    LocalCrashClient::Options options{dir.path(), QUrl(), 200, {}};
    options.beforeSend = [&](const QStringList &types) {
        std::lock_guard lock(seenLock);
        seen.append(types);
        return true;
    };
    LocalCrashClient client(options);
    client.startHangWatchdog(300, 50);
    // The main thread turns no event loop until the watchdog has spoken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramDeadlineMs);
    // Sleeps between looks without processing events, which would end the very hang being tested.
    // These sleeps are also what the stack check below searches for.
    while (client.pendingFiles().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stopped before the files are counted, so the number cannot change while the test reads it.
    client.stopHangWatchdog();
    const QStringList pending = client.pendingFiles();
    ASSERT_EQ(pending.size(), 1) << "one report for one stuck spell";
    QFile file(pending.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject event = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject exception = event.value(QStringLiteral("exception")).toObject();
    EXPECT_EQ(exception.value(QStringLiteral("type")), QStringLiteral("App Hang"));
    // The stuck thread's own stack: it sleeps in the C library, called from this test.
    QStringList functions;
    bool inApp = false;
    for (const QJsonValue &frame : exception.value(QStringLiteral("frames")).toArray()) {
        functions.append(frame.toObject().value(QStringLiteral("function")).toString());
        inApp = inApp || frame.toObject().value(QStringLiteral("in_app")).toBool();
    }
    EXPECT_TRUE(inApp) << functions.join(u',').toStdString();
    // Only part of the name is compared, because the function the sleep ends in differs between C
    // libraries, for example nanosleep or clock_nanosleep.
    EXPECT_TRUE(std::any_of(functions.cbegin(), functions.cend(), [](const QString &name) {
        return name.contains(u"sleep");
    })) << functions.join(u',').toStdString();
    std::lock_guard lock(seenLock);
    // One inner list means the hook was asked once, and it holds the single exception type of that
    // event.
    EXPECT_EQ(seen, (QList<QStringList>{{QStringLiteral("App Hang")}}));
}

TEST(LocalCrashClient, AnEventTheBeforeSendHookRefusesIsNeverKept)
{
    TempDir dir;
    LocalCrashClient::Options options{dir.path(), QUrl(), 200, {}};
    // The hook gets the exception types of an event and accepts only events without one. The hang
    // below carries "App Hang" and is refused; the plain event has an empty list and passes.
    options.beforeSend = [](const QStringList &types) { return types.isEmpty(); };
    LocalCrashClient client(options);
    CapturedEvent hang = clientEvent(QStringLiteral("app_hang"));
    hang.exception =
        CapturedException{QStringLiteral("App Hang"), QStringLiteral("stuck"), QStringLiteral("watchdog"), {}};
    client.captureEvent(hang);
    // Refused means never written to the folder, not merely never sent.
    EXPECT_TRUE(client.pendingFiles().isEmpty());
    client.captureEvent(clientEvent(QStringLiteral("plain")));
    EXPECT_EQ(client.pendingFiles().size(), 1);
}

TEST(LocalCrashClient, FlushWaitsAtMostItsBound)
{
    TempDir dir;
    // A server that never answers.
    QTcpServer silent;
    // Port 0 lets the system pick a free one, which the address below then takes from
    // serverPort().
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    LocalCrashClient client(
        {dir.path(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 200, {}});
    client.setSending(true);
    client.captureEvent(clientEvent(QStringLiteral("x")));
    // Lets the request start, so that flush has something open to wait for.
    runPostedEvents();
    // It returns with the request still open: the bound, not the answer, ended the wait.
    EXPECT_FALSE(client.flush(300));
    EXPECT_EQ(client.pendingFiles().size(), 1) << "kept for the next try";
}
