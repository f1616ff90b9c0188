/*
 * Exercises the keychain functions against a running keyring and checks their results by a second
 * route, the secret-tool command, so that a write is not judged by the keychain's own read alone.
 * The tests share the session's keyring, so they either use a random account or clear a fixed one
 * before starting. Synchronous calls come first, then the coroutine versions, including one made
 * while the keyring daemon is stopped. The missing and the locked keyring are each tested by a
 * pair: the parent test starts this program again with a marker variable and a filter, the child
 * makes the keychain calls, and the parent checks its exit code and printed log.
 */
#include "config/Keychain.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <ostream>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// A random UUID keeps tests apart: an item left behind by a test that stopped early cannot be
// found by another test or a later run.
QString freshAccount()
{
    return QStringLiteral("account-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// What the real keyring holds for an item, as the command-line client sees it.
std::optional<QByteArray> secretToolLookup(const QString &service, const QString &account)
{
    // The arguments after the command are attribute names and values in pairs, and both pairs must
    // match for an item to be found.
    const auto r = test::runProgram(
        QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), account});
    // Any non-zero exit counts as no item, so a failure of the tool itself looks the same as a
    // missing item.
    if (r.exitCode != 0) {
        return std::nullopt;
    }
    // The output is returned as raw bytes, untrimmed and undecoded, so callers compare the secret
    // exactly.
    return r.out;
}

// Counts the items that match, to prove that a write replaced an item instead of adding one. The
// exit code is not looked at, so empty output simply counts as 0.
int secretToolItemCount(const QString &service, const QString &account)
{
    const auto r = test::runProgram(QStringLiteral("secret-tool"),
                                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                     service, QStringLiteral("account"), account});
    // Each item's block opens with its object path in brackets at the start of a line. The first
    // block has no newline before it and is counted by startsWith: "[/a]\n...\n[/b]\n..." gives 1
    // from count and 1 from startsWith, so 2.
    return static_cast<int>(r.out.count("\n[/") + (r.out.startsWith("[/") ? 1 : 0));
}

// The label a keyring manager shows for the item, or nothing when there is no such item.
std::optional<QString> secretToolLabel(const QString &service, const QString &account)
{
    const auto r = test::runProgram(QStringLiteral("secret-tool"),
                                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                     service, QStringLiteral("account"), account});
    for (const QByteArray &line : r.out.split('\n')) {
        // "label = " is 8 characters long, hence mid(8) below. The first label line wins, so with
        // several matching items only the first one's label is seen.
        if (line.startsWith("label = ")) {
            return QString::fromUtf8(line.mid(8));
        }
    }
    return std::nullopt;
}

// Puts an item into the keyring without going through the keychain code. The return type must stay
// void because ASSERT_EQ returns from the function it stands in; a failure ends this helper, and
// the calling test runs on.
void secretToolStore(const QString &service, const QString &account, const QByteArray &secret,
                     const QString &label = QStringLiteral("seeded"))
{
    // The secret is passed apart from the argument list, since secret-tool store reads it from
    // standard input.
    const auto r = test::runProgram(QStringLiteral("secret-tool"),
                                    {QStringLiteral("store"), QStringLiteral("--label=") + label,
                                     QStringLiteral("service"), service, QStringLiteral("account"), account},
                                    secret);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
}

// Runs one test of this program in a child process with `env`; answers its exit code and output,
// or nothing when it did not finish within a minute.
std::optional<std::pair<int, QString>> runChildTest(const QString &filter, const QProcessEnvironment &env)
{
    // The child is this same executable, so it holds the same tests, and the filter picks the one
    // to run. applicationFilePath needs a QCoreApplication to exist.
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // waitForFinished also answers false when the program could not be started, so that case gives
    // nothing too. After kill, the second wait lets the process end before the QProcess object is
    // destroyed.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    // Only standard output is returned, which is where the parent tests look for both the
    // keychain's log lines and the test framework's own report.
    return std::pair{child.exitCode(), QString::fromUtf8(child.readAllStandardOutput())};
}

} // namespace

// The other tests write and delete under these names, so the "tests" part is what keeps them off
// the items of a normal run.
TEST(Keychain, TestRunsUseTheirOwnServiceNames)
{
    EXPECT_EQ(keychainBaseService(), QStringLiteral("dev.bramblet.app.tests"));
    EXPECT_EQ(keychainVoiceService(), QStringLiteral("dev.bramblet.app.tests.voice"));
    EXPECT_EQ(keychainJobApprovalsService(), QStringLiteral("dev.bramblet.app.tests.jobApprovals"));
}

// A missing item is an ordinary answer and not an error: it has a status of its own, carries no
// data and leaves the log empty.
TEST(Keychain, MissingItemReadsAsNothingAndLogsNothing)
{
    const QString account = freshAccount();
    testing::internal::CaptureStdout();
    const auto result = keychainRead(keychainVoiceService(), account);
    const auto text = keychainReadString(keychainVoiceService(), account);
    // This call ends the capture. It comes before the expectations so that their failure messages
    // are printed and do not land in the captured text.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, KeychainStatus::itemNotFound);
    EXPECT_FALSE(result.data.has_value());
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(log, "");
}

TEST(Keychain, WriteCreatesThenReplacesOneItem)
{
    const QString service = keychainVoiceService();
    const QString account = freshAccount();

    EXPECT_EQ(keychainWriteString(QStringLiteral("sk-first"), service, account), KeychainStatus::success);
    EXPECT_EQ(secretToolLookup(service, account), QByteArray("sk-first"));
    EXPECT_EQ(keychainReadString(service, account), QStringLiteral("sk-first"));

    EXPECT_EQ(keychainWriteString(QStringLiteral("sk-second ünïcode"), service, account), KeychainStatus::success);
    // The non-ASCII letters show that text is stored as UTF-8, which is how another client would
    // read it.
    EXPECT_EQ(secretToolLookup(service, account), QStringLiteral("sk-second ünïcode").toUtf8());
    EXPECT_EQ(keychainReadString(service, account), QStringLiteral("sk-second ünïcode"));
    // A write that added a second item could still pass the reads above, so the count is checked
    // as well.
    EXPECT_EQ(secretToolItemCount(service, account), 1);

    keychainDelete(service, account);
    EXPECT_FALSE(secretToolLookup(service, account).has_value());
    EXPECT_FALSE(keychainReadString(service, account).has_value());
}

TEST(Keychain, ReadsItemsStoredByOtherClients)
{
    // The item is seeded by secret-tool, so finding it shows that the lookup depends on the
    // service and account attributes and not on anything only the keychain code would add.
    const QString service = keychainVoiceService();
    const QString account = freshAccount();
    secretToolStore(service, account, "from-the-command-line");
    EXPECT_EQ(keychainReadString(service, account), QStringLiteral("from-the-command-line"));
    // Writing updates that item rather than adding a second one beside it.
    EXPECT_EQ(keychainWriteString(QStringLiteral("changed"), service, account), KeychainStatus::success);
    EXPECT_EQ(secretToolItemCount(service, account), 1);
    EXPECT_EQ(secretToolLookup(service, account), QByteArray("changed"));
    keychainDelete(service, account);
}

// One account name is used under two services. Each must keep its own value, and deleting one must
// leave the other readable.
TEST(Keychain, ServicesAndAccountsNameSeparateItems)
{
    const QString account = freshAccount();
    ASSERT_EQ(keychainWriteString(QStringLiteral("voice"), keychainVoiceService(), account), KeychainStatus::success);
    ASSERT_EQ(keychainWriteString(QStringLiteral("jobs"), keychainJobApprovalsService(), account),
              KeychainStatus::success);
    EXPECT_EQ(keychainReadString(keychainVoiceService(), account), QStringLiteral("voice"));
    EXPECT_EQ(keychainReadString(keychainJobApprovalsService(), account), QStringLiteral("jobs"));
    EXPECT_FALSE(keychainReadString(keychainVoiceService(), freshAccount()).has_value());
    // Normal runs' items are apart from test runs'.
    EXPECT_FALSE(secretToolLookup(QStringLiteral("dev.bramblet.app.voice"), account).has_value());
    keychainDelete(keychainVoiceService(), account);
    EXPECT_EQ(keychainReadString(keychainJobApprovalsService(), account), QStringLiteral("jobs"));
    keychainDelete(keychainJobApprovalsService(), account);
}

TEST(Keychain, BytesThatAreNotTextReadOnlyAsData)
{
    const QString account = freshAccount();
    // The length is given because the third byte is zero and would otherwise end the string early:
    // 4 escaped bytes plus the 7 characters of " binary" make 11.
    const QByteArray bytes("\xff\xfe\x00\x80 binary", 11);
    ASSERT_EQ(keychainWriteData(bytes, keychainJobApprovalsService(), account), KeychainStatus::success);
    EXPECT_EQ(keychainReadData(keychainJobApprovalsService(), account), bytes);
    // The byte 0xff cannot occur in UTF-8, so the text read answers nothing instead of a string
    // with replaced characters, while the data read above returns the bytes unchanged.
    EXPECT_FALSE(keychainReadString(keychainJobApprovalsService(), account).has_value());
    keychainDelete(keychainJobApprovalsService(), account);
}

TEST(Keychain, DeletingAMissingItemDoesNothing)
{
    testing::internal::CaptureStdout();
    keychainDelete(keychainVoiceService(), freshAccount());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Keychain, JobApprovalKeyIsMadeOnceAndAStoredKeyWins)
{
    const QString service = keychainJobApprovalsService();
    const QString account = QStringLiteral("hmacKey");
    // The key lives under a fixed account, and createJobApprovalKey returns a key that is already
    // stored. Without this delete, a leftover key would be returned and its size checked in place
    // of a new one.
    keychainDelete(service, account);

    const auto first = createJobApprovalKey();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32);
    EXPECT_EQ(keychainReadData(service, account), *first);
    EXPECT_TRUE(jobApprovalKeyExists(account));

    const auto second = createJobApprovalKey();
    // The second call must hand back the stored key. A new one would replace the key that earlier
    // callers already hold.
    EXPECT_EQ(second, first);
    EXPECT_EQ(secretToolItemCount(service, account), 1);

    keychainDelete(service, account);
    secretToolStore(service, account, "seeded-key");
    // The seeded key has 10 bytes, not 32, and still comes back as it is: a stored key is used
    // whatever its length.
    EXPECT_EQ(createJobApprovalKey(), QByteArray("seeded-key"));
    keychainDelete(service, account);
    EXPECT_FALSE(jobApprovalKeyExists(account));
}

namespace {

// One row of the label test: the item to write and the label expected on it. The name becomes the
// end of the test's name, so it must be unique and made of letters, digits and underscores.
struct LabelCase {
    const char *name;
    QString service;
    QString account;
    QString label;
};

// The test framework finds this function through the type's namespace, so it must stay beside
// LabelCase. Without it, parameters would be printed as raw bytes, pointers included.
void PrintTo(const LabelCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class KeychainLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(KeychainLabel, ItemsCarryALabelAPersonRecognises)
{
    const LabelCase &c = GetParam();
    // The cases use fixed names, so an item from an earlier run is removed first and the label
    // checked below comes from a newly created item.
    keychainDelete(c.service, c.account);
    ASSERT_EQ(keychainWriteString(QStringLiteral("secret"), c.service, c.account), KeychainStatus::success);
    EXPECT_EQ(secretToolLabel(c.service, c.account), c.label);
    // The label is for people only: the item is still found by its service and account.
    EXPECT_EQ(secretToolLookup(c.service, c.account), QByteArray("secret"));
    EXPECT_EQ(keychainReadString(c.service, c.account), QStringLiteral("secret"));
    keychainDelete(c.service, c.account);
}

// The rows cover how a label is put together. Known accounts get a fixed description, and the
// marker's 32 hex digits do not appear in its label. An unknown account shows its own name with
// the service's last part, as in "someAccount (jobApprovals)", and the base service adds no part
// in brackets. Services under "tests" start with "Bramblet tests". The function at the end names
// each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Uses, KeychainLabel,
    testing::Values(LabelCase{"VoiceApiKey", QStringLiteral("dev.bramblet.app.voice"), QStringLiteral("openaiApiKey"),
                              QStringLiteral("Bramblet: OpenAI API key (voice)")},
                    LabelCase{"JobApprovalKey", QStringLiteral("dev.bramblet.app.jobApprovals"),
                              QStringLiteral("hmacKey"), QStringLiteral("Bramblet: job approval signing key")},
                    LabelCase{"AfterUpdateMarker", QStringLiteral("dev.bramblet.app.jobApprovals"),
                              QStringLiteral("upgraded0123456789abcdef0123456789abcdef"),
                              QStringLiteral("Bramblet: jobs confirmed after an update (one profile)")},
                    LabelCase{"TestRunItem", QStringLiteral("dev.bramblet.app.tests.voice"),
                              QStringLiteral("openaiApiKey"), QStringLiteral("Bramblet tests: OpenAI API key (voice)")},
                    LabelCase{"UnknownAccount", QStringLiteral("dev.bramblet.app.tests.jobApprovals"),
                              QStringLiteral("someAccount"),
                              QStringLiteral("Bramblet tests: someAccount (jobApprovals)")},
                    LabelCase{"BaseServiceOnly", QStringLiteral("dev.bramblet.app"), QStringLiteral("plain"),
                              QStringLiteral("Bramblet: plain")}),
    [](const testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

TEST(Keychain, WritingAnItemWithItsOldInternalLabelRelabelsIt)
{
    const QString service = keychainVoiceService();
    const QString account = QStringLiteral("openaiApiKey");
    keychainDelete(service, account);
    // The seeded label is the service and account joined by a space, "dev.bramblet.app.tests.voice
    // openaiApiKey". The write below must change both the label and the secret of this item, still
    // leaving just one.
    secretToolStore(service, account, "old", service + QStringLiteral(" openaiApiKey"));
    ASSERT_EQ(keychainWriteString(QStringLiteral("new"), service, account), KeychainStatus::success);
    EXPECT_EQ(secretToolLabel(service, account), QStringLiteral("Bramblet tests: OpenAI API key (voice)"));
    EXPECT_EQ(secretToolItemCount(service, account), 1);
    EXPECT_EQ(secretToolLookup(service, account), QByteArray("new"));
    keychainDelete(service, account);
}

namespace {

// Stops the keyring daemon while it lives, as a busy or hung Secret Service would be.
class PausedKeyring {
public:
    // Asks the session bus which process owns the Secret Service name and stops it with SIGSTOP,
    // which a process can neither catch nor ignore. The pid is kept only if the signal was sent;
    // with no owner it stays -1, and paused() answers false.
    PausedKeyring()
    {
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        if (pid.isValid() && ::kill(static_cast<pid_t>(pid.value()), SIGSTOP) == 0) {
            m_pid = static_cast<pid_t>(pid.value());
        }
    }
    // Resuming here covers a test that leaves early on a failed assertion. Otherwise the daemon
    // would stay stopped, and later tests would wait on it.
    ~PausedKeyring() { resume(); }
    // A copy would hold the same pid, and its destruction would wake the daemon while the original
    // still counts as paused.
    PausedKeyring(const PausedKeyring &) = delete;
    PausedKeyring &operator=(const PausedKeyring &) = delete;

    bool paused() const { return m_pid > 0; }
    void resume()
    {
        // The check matters because kill with a pid of -1 signals every process the user may
        // signal. Setting -1 afterwards lets resume be called by hand and again by the destructor.
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

} // namespace

TEST(KeychainAsync, TheCallerKeepsRunningWhileTheKeyringDoesNotAnswer)
{
    const QString service = keychainVoiceService();
    const QString account = freshAccount();
    // The item must be stored before the daemon is stopped, since this blocking write needs its
    // answer.
    ASSERT_EQ(keychainWriteString(QStringLiteral("stored"), service, account), KeychainStatus::success);

    QThread *const caller = QThread::currentThread();
    QThread *resumedOn = nullptr;
    std::optional<QString> read;
    bool done = false;
    PausedKeyring paused;
    ASSERT_TRUE(paused.paused());
    // The closure outlives the coroutine, which reads its captures after resuming.
    const auto readAndNote = [&]() -> QCoro::Task<> {
        read = co_await keychainReadStringAsync(service, account);
        resumedOn = QThread::currentThread();
        done = true;
    };
    // The coroutine runs on this thread up to its co_await and then returns here, with the read
    // still pending.
    auto task = readAndNote();
    // The read waits on the keyring's worker; this thread's event loop goes on meanwhile.
    bool ticked = false;
    // A zero timer fires only from the event loop, so ticked becoming true proves that the loop
    // ran while the read was waiting.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(test::waitUntil([&] { return ticked; }));
    // With the daemon stopped no answer can have arrived. If done were true here, the read would
    // not have depended on the keyring, and the test would prove nothing.
    EXPECT_FALSE(done);

    // The daemon has to run again before the next wait, or the read could not finish.
    paused.resume();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(read, QStringLiteral("stored"));
    // The work is done elsewhere, but the code after co_await must continue on the thread that
    // made the call, so callers can touch their own objects without locking.
    EXPECT_EQ(resumedOn, caller);
    keychainDelete(service, account);
}

TEST(KeychainAsync, CallsRunInTheOrderTheyWereMade)
{
    const QString service = keychainVoiceService();
    const QString account = freshAccount();
    // Nothing awaits the write before the read is made; the read still sees it.
    auto write = keychainWriteStringAsync(QStringLiteral("first"), service, account);
    // All four calls are made before any is awaited, so only their order can explain the results:
    // this read sees "first", and the one made after the delete sees nothing.
    auto read = keychainReadStringAsync(service, account);
    auto remove = keychainDeleteAsync(service, account);
    auto readAfterDelete = keychainReadStringAsync(service, account);
    EXPECT_EQ(QCoro::waitFor(write), KeychainStatus::success);
    EXPECT_EQ(QCoro::waitFor(read), QStringLiteral("first"));
    QCoro::waitFor(remove);
    EXPECT_FALSE(QCoro::waitFor(readAfterDelete).has_value());

    const auto key = QCoro::waitFor(createJobApprovalKeyAsync());
    ASSERT_TRUE(key.has_value());
    // The key is compared with what is stored, not with a fixed value, so the check holds whether
    // the key was new or already there.
    EXPECT_EQ(QCoro::waitFor(keychainReadDataAsync(keychainJobApprovalsService(), QStringLiteral("hmacKey"))), key);
    EXPECT_TRUE(QCoro::waitFor(jobApprovalKeyExistsAsync(QStringLiteral("hmacKey"))));
    keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
}

// Run in a child process whose session bus does not exist.
TEST(KeychainWithoutSecretService, Child)
{
    // The parent test sets this variable. In an ordinary run, where a keyring is expected, the
    // checks below would fail, so the test skips itself.
    if (qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_CHILD")) {
        GTEST_SKIP() << "runs only as the child of FailsClearlyWithoutASecretService";
    }
    const QString account = freshAccount();
    const auto read = keychainRead(keychainVoiceService(), account);
    EXPECT_EQ(read.status, KeychainStatus::notAvailable);
    EXPECT_FALSE(read.data.has_value());
    EXPECT_EQ(keychainWriteString(QStringLiteral("secret"), keychainVoiceService(), account),
              KeychainStatus::notAvailable);
    // Delete returns no status, so this only checks that the call comes back when there is no
    // keyring.
    keychainDelete(keychainVoiceService(), account);
    // With nowhere to store it, no key is handed out; a key that was not kept could not be found
    // again by the next run.
    EXPECT_FALSE(createJobApprovalKey().has_value());
}

TEST(KeychainWithoutSecretService, FailsClearlyWithoutASecretService)
{
    // The child's filter already leaves this test out. The guard also keeps a child from starting
    // children of its own if the filter is ever widened.
    if (!qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_CHILD")) {
        GTEST_SKIP();
    }
    // The child uses this directory as its home, so the object must live until runChildTest
    // returns.
    test::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRAMBLET_KEYCHAIN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BRAMBLET_PRIVATE_BUS"), QStringLiteral("1"));
    env.insert(QStringLiteral("BRAMBLET_TEST_HOME"), home.path());
    // No socket exists at this path, so connecting to the session bus fails and the child meets a
    // system without a keyring.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bramblet-no-bus"));
    const auto result = runChildTest(QStringLiteral("KeychainWithoutSecretService.Child"), env);
    ASSERT_TRUE(result.has_value());
    const auto &[exitCode, out] = *result;
    EXPECT_EQ(exitCode, 0) << qPrintable(out);
    // The status is logged as a number, 2 for not available. The expected text stops before the
    // closing bracket, so further detail may follow it.
    EXPECT_TRUE(out.contains(
        QStringLiteral("[Keychain] Read failed for dev.bramblet.app.tests.voice: 2 (no keyring is available")))
        << qPrintable(out);
    EXPECT_TRUE(out.contains(
        QStringLiteral("[Keychain] Write failed for dev.bramblet.app.tests.voice: 2 (no keyring is available")))
        << qPrintable(out);
    // A skipped test also ends with exit code 0. Without this check the parent would pass even if
    // the variable never reached the child and nothing was tested.
    EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << qPrintable(out);
}

namespace {

// Locks the default keyring through the Secret Service itself, as a screen lock or the user would.
void lockDefaultKeyring()
{
    // Every step is asserted, but a failed ASSERT only returns from this helper. The caller then
    // carries on with an unlocked keyring, and its own checks for the locked status fail.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    // The default keyring is known by an alias, which has to be turned into an object path first.
    // The service answers "/" when the alias points to nothing, which is why that path is refused
    // below.
    QDBusReply<QDBusObjectPath> alias = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_TRUE(alias.isValid()) << qPrintable(alias.error().message());
    ASSERT_NE(alias.value().path(), QStringLiteral("/"));
    // Lock takes a list of object paths, so the single path is wrapped in a QList for the call to
    // have the right D-Bus signature.
    QDBusMessage reply =
        secrets.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
}

} // namespace

// Run in a child process with a keyring of its own, since a locked keyring cannot be unlocked
// again without a prompt.
TEST(KeychainLocked, Child)
{
    if (qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_LOCKED_CHILD")) {
        GTEST_SKIP() << "runs only as the child of LockedKeyringIsAClearErrorAndNeverPrompts";
    }
    const QString stored = freshAccount();
    // This has to come before the lock: the item must exist so that reading and replacing it can
    // be told apart from adding a new one.
    ASSERT_EQ(keychainWriteString(QStringLiteral("before the lock"), keychainVoiceService(), stored),
              KeychainStatus::success);
    lockDefaultKeyring();

    const auto read = keychainRead(keychainVoiceService(), stored);
    EXPECT_EQ(read.status, KeychainStatus::locked);
    EXPECT_FALSE(read.data.has_value());
    // Replacing an existing item and creating one, as in the next check, are both tried, and each
    // must report the lock as its reason.
    EXPECT_EQ(keychainWriteString(QStringLiteral("replacement"), keychainVoiceService(), stored),
              KeychainStatus::locked);
    EXPECT_EQ(keychainWriteString(QStringLiteral("new"), keychainVoiceService(), freshAccount()),
              KeychainStatus::locked);
    EXPECT_FALSE(createJobApprovalKey().has_value());
}

TEST(KeychainLocked, LockedKeyringIsAClearErrorAndNeverPrompts)
{
    if (!qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_LOCKED_CHILD")) {
        GTEST_SKIP();
    }
    // This is a copy of the current environment, so the changes below reach the child and leave
    // this process as it was.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh home and a private session with a keyring of its own.
    env.remove(QStringLiteral("BRAMBLET_PRIVATE_BUS"));
    env.remove(QStringLiteral("BRAMBLET_TEST_HOME"));
    env.insert(QStringLiteral("BRAMBLET_KEYCHAIN_LOCKED_CHILD"), QStringLiteral("1"));
    const auto result = runChildTest(QStringLiteral("KeychainLocked.Child"), env);
    // Nobody is there to answer a prompt, so a child that opened one would hang until the
    // one-minute limit and give no result.
    ASSERT_TRUE(result.has_value()) << "a locked keyring must not wait for a prompt";
    const auto &[exitCode, out] = *result;
    EXPECT_EQ(exitCode, 0) << qPrintable(out);
    // Here the whole message is matched, closing bracket included: status 3 with its fixed reason,
    // which tells a locked keyring from the missing one logged as 2.
    EXPECT_TRUE(out.contains(
        QStringLiteral("[Keychain] Read failed for dev.bramblet.app.tests.voice: 3 (the keyring is locked)")))
        << qPrintable(out);
    EXPECT_TRUE(out.contains(
        QStringLiteral("[Keychain] Write failed for dev.bramblet.app.tests.voice: 3 (the keyring is locked)")))
        << qPrintable(out);
    // As with the missing keyring, a child that skipped its test would still exit with 0.
    EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << qPrintable(out);
}
