#include "config/Keychain.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

QString freshAccount()
{
    return QStringLiteral("account-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// What the real keyring holds for an item, as the command-line client sees it.
std::optional<QByteArray> secretToolLookup(const QString &service, const QString &account)
{
    const auto r = test::runProgram(
        QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), account});
    if (r.exitCode != 0) {
        return std::nullopt;
    }
    return r.out;
}

int secretToolItemCount(const QString &service, const QString &account)
{
    const auto r = test::runProgram(QStringLiteral("secret-tool"),
                                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                     service, QStringLiteral("account"), account});
    return static_cast<int>(r.out.count("\n[/") + (r.out.startsWith("[/") ? 1 : 0));
}

void secretToolStore(const QString &service, const QString &account, const QByteArray &secret)
{
    const auto r = test::runProgram(QStringLiteral("secret-tool"),
                                    {QStringLiteral("store"), QStringLiteral("--label=seeded"),
                                     QStringLiteral("service"), service, QStringLiteral("account"), account},
                                    secret);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
}

// Runs one test of this program in a child process with `env`; answers its exit code and output,
// or nothing when it did not finish within a minute.
std::optional<std::pair<int, QString>> runChildTest(const QString &filter, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    return std::pair{child.exitCode(), QString::fromUtf8(child.readAllStandardOutput())};
}

} // namespace

TEST(Keychain, TestRunsUseTheirOwnServiceNames)
{
    EXPECT_EQ(keychainBaseService(), QStringLiteral("dev.bramblet.app.tests"));
    EXPECT_EQ(keychainVoiceService(), QStringLiteral("dev.bramblet.app.tests.voice"));
    EXPECT_EQ(keychainJobApprovalsService(), QStringLiteral("dev.bramblet.app.tests.jobApprovals"));
}

TEST(Keychain, MissingItemReadsAsNothingAndLogsNothing)
{
    const QString account = freshAccount();
    testing::internal::CaptureStdout();
    const auto result = keychainRead(keychainVoiceService(), account);
    const auto text = keychainReadString(keychainVoiceService(), account);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, keychainItemNotFound);
    EXPECT_FALSE(result.data.has_value());
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(log, "");
}

TEST(Keychain, WriteCreatesThenReplacesOneItem)
{
    const QString service = keychainVoiceService();
    const QString account = freshAccount();

    EXPECT_EQ(keychainWriteString(QStringLiteral("sk-first"), service, account), keychainSuccess);
    EXPECT_EQ(secretToolLookup(service, account), QByteArray("sk-first"));
    EXPECT_EQ(keychainReadString(service, account), QStringLiteral("sk-first"));

    EXPECT_EQ(keychainWriteString(QStringLiteral("sk-second ünïcode"), service, account), keychainSuccess);
    EXPECT_EQ(secretToolLookup(service, account), QStringLiteral("sk-second ünïcode").toUtf8());
    EXPECT_EQ(keychainReadString(service, account), QStringLiteral("sk-second ünïcode"));
    EXPECT_EQ(secretToolItemCount(service, account), 1);

    keychainDelete(service, account);
    EXPECT_FALSE(secretToolLookup(service, account).has_value());
    EXPECT_FALSE(keychainReadString(service, account).has_value());
}

TEST(Keychain, ReadsItemsStoredByOtherClients)
{
    const QString service = keychainVoiceService();
    const QString account = freshAccount();
    secretToolStore(service, account, "from-the-command-line");
    EXPECT_EQ(keychainReadString(service, account), QStringLiteral("from-the-command-line"));
    // Writing updates that item rather than adding a second one beside it.
    EXPECT_EQ(keychainWriteString(QStringLiteral("changed"), service, account), keychainSuccess);
    EXPECT_EQ(secretToolItemCount(service, account), 1);
    EXPECT_EQ(secretToolLookup(service, account), QByteArray("changed"));
    keychainDelete(service, account);
}

TEST(Keychain, ServicesAndAccountsNameSeparateItems)
{
    const QString account = freshAccount();
    ASSERT_EQ(keychainWriteString(QStringLiteral("voice"), keychainVoiceService(), account), 0);
    ASSERT_EQ(keychainWriteString(QStringLiteral("jobs"), keychainJobApprovalsService(), account), 0);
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
    const QByteArray bytes("\xff\xfe\x00\x80 binary", 11);
    ASSERT_EQ(keychainWriteData(bytes, keychainJobApprovalsService(), account), keychainSuccess);
    EXPECT_EQ(keychainReadData(keychainJobApprovalsService(), account), bytes);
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
    keychainDelete(service, account);

    const auto first = createJobApprovalKey();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32);
    EXPECT_EQ(keychainReadData(service, account), *first);
    EXPECT_TRUE(jobApprovalKeyExists(account));

    const auto second = createJobApprovalKey();
    EXPECT_EQ(second, first);
    EXPECT_EQ(secretToolItemCount(service, account), 1);

    keychainDelete(service, account);
    secretToolStore(service, account, "seeded-key");
    EXPECT_EQ(createJobApprovalKey(), QByteArray("seeded-key"));
    keychainDelete(service, account);
    EXPECT_FALSE(jobApprovalKeyExists(account));
}

// Run in a child process whose session bus does not exist.
TEST(KeychainWithoutSecretService, Child)
{
    if (qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_CHILD")) {
        GTEST_SKIP() << "runs only as the child of FailsClearlyWithoutASecretService";
    }
    const QString account = freshAccount();
    const auto read = keychainRead(keychainVoiceService(), account);
    EXPECT_EQ(read.status, keychainNotAvailable);
    EXPECT_FALSE(read.data.has_value());
    EXPECT_EQ(keychainWriteString(QStringLiteral("secret"), keychainVoiceService(), account), keychainNotAvailable);
    keychainDelete(keychainVoiceService(), account);
    EXPECT_FALSE(createJobApprovalKey().has_value());
}

TEST(KeychainWithoutSecretService, FailsClearlyWithoutASecretService)
{
    if (!qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_CHILD")) {
        GTEST_SKIP();
    }
    test::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRAMBLET_KEYCHAIN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BRAMBLET_PRIVATE_BUS"), QStringLiteral("1"));
    env.insert(QStringLiteral("BRAMBLET_TEST_HOME"), home.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bramblet-no-bus"));
    const auto result = runChildTest(QStringLiteral("KeychainWithoutSecretService.Child"), env);
    ASSERT_TRUE(result.has_value());
    const auto &[exitCode, out] = *result;
    EXPECT_EQ(exitCode, 0) << qPrintable(out);
    EXPECT_TRUE(out.contains(
        QStringLiteral("[Keychain] Read failed for dev.bramblet.app.tests.voice: -25291 (no keyring is available")))
        << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("[Keychain] Write failed for dev.bramblet.app.tests.voice: -25291")))
        << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << qPrintable(out);
}

namespace {

// Locks the default keyring through the Secret Service itself, as a screen lock or the user would.
void lockDefaultKeyring()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    QDBusReply<QDBusObjectPath> alias = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_TRUE(alias.isValid()) << qPrintable(alias.error().message());
    ASSERT_NE(alias.value().path(), QStringLiteral("/"));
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
    ASSERT_EQ(keychainWriteString(QStringLiteral("before the lock"), keychainVoiceService(), stored), keychainSuccess);
    lockDefaultKeyring();

    const auto read = keychainRead(keychainVoiceService(), stored);
    EXPECT_EQ(read.status, keychainLocked);
    EXPECT_FALSE(read.data.has_value());
    EXPECT_EQ(keychainWriteString(QStringLiteral("replacement"), keychainVoiceService(), stored), keychainLocked);
    EXPECT_EQ(keychainWriteString(QStringLiteral("new"), keychainVoiceService(), freshAccount()), keychainLocked);
    EXPECT_FALSE(createJobApprovalKey().has_value());
}

TEST(KeychainLocked, LockedKeyringIsAClearErrorAndNeverPrompts)
{
    if (!qEnvironmentVariableIsEmpty("BRAMBLET_KEYCHAIN_LOCKED_CHILD")) {
        GTEST_SKIP();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh home and a private session with a keyring of its own.
    env.remove(QStringLiteral("BRAMBLET_PRIVATE_BUS"));
    env.remove(QStringLiteral("BRAMBLET_TEST_HOME"));
    env.insert(QStringLiteral("BRAMBLET_KEYCHAIN_LOCKED_CHILD"), QStringLiteral("1"));
    const auto result = runChildTest(QStringLiteral("KeychainLocked.Child"), env);
    ASSERT_TRUE(result.has_value()) << "a locked keyring must not wait for a prompt";
    const auto &[exitCode, out] = *result;
    EXPECT_EQ(exitCode, 0) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("[Keychain] Read failed for dev.bramblet.app.tests.voice: -25308")))
        << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("[Keychain] Write failed for dev.bramblet.app.tests.voice: -25308")))
        << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << qPrintable(out);
}
