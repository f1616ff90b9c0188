/*
 * A voice API key is followed from typed text to the desktop keyring and back. The static check is
 * tested on its own with a table; the other tests save, read, remove and migrate a key and compare
 * the result with the keyring's content, read directly. They share one keyring entry, so each of
 * those tests deletes it first. The locked keyring is tried in a child process, because a lock
 * would also hit the other tests that use the keyring.
 */
#include "voice/VoiceApiKey.h"
#include "config/Keychain.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

struct ApiKeyCheckCase {
    const char *name;
    QString typed;
    // No value means the typed text must be refused.
    std::optional<QString> stored;
};

class VoiceApiKeyCheck : public testing::TestWithParam<ApiKeyCheckCase> {};

TEST_P(VoiceApiKeyCheck, TrimsAndRefusesWhatCannotGoInAHeader)
{
    const ApiKeyCheckCase &c = GetParam();
    const VoiceApiKey::Checked checked = VoiceApiKey::check(c.typed);
    EXPECT_EQ(checked.key, c.stored);
    // Exactly one of the two is set: an accepted key has no problem text, and a refused one has to
    // explain itself.
    EXPECT_EQ(checked.problem.isEmpty(), c.stored.has_value());
}

// Blanks are trimmed at the ends only, and what remains may hold no blank or control character: a
// line break inside would end the header line early. The literal with \x01 is split in two because
// a hex escape takes every hex digit after it and would swallow the "bc".
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceApiKeyCheck,
    testing::Values(ApiKeyCheckCase{"plain", QStringLiteral("sk-abc123"), QStringLiteral("sk-abc123")},
                    ApiKeyCheckCase{"trailingBlanks", QStringLiteral("  sk-abc123 \n"), QStringLiteral("sk-abc123")},
                    ApiKeyCheckCase{"blank", QStringLiteral("   "), std::nullopt},
                    ApiKeyCheckCase{"lineBreakInside", QStringLiteral("sk-abc\r\nX-Evil: 1"), std::nullopt},
                    ApiKeyCheckCase{"controlCharacter",
                                    QStringLiteral("sk-a\x01"
                                                   "bc"),
                                    std::nullopt},
                    ApiKeyCheckCase{"delete", QStringLiteral("sk-a\x7f"), std::nullopt},
                    ApiKeyCheckCase{"c1Control", QString::fromUtf16(u"sk-a\u0085b"), std::nullopt},
                    ApiKeyCheckCase{"blankInside", QStringLiteral("sk-a b"), std::nullopt}),
    test::caseName);

// What the keyring holds, read as another program would.
std::optional<QString> storedVoiceKey()
{
    return keychainReadString(VoiceApiKey::service(), VoiceApiKey::account());
}

TEST(VoiceApiKey, SavedTrimmedReadAtEveryUseAndRemoved)
{
    keychainDelete(VoiceApiKey::service(), VoiceApiKey::account());
    VoiceApiKey key;
    // The keyring calls are coroutines; waitFor runs the event loop until each is done, so the
    // plain hasKey below sees the result.
    QCoro::waitFor(key.refresh());
    EXPECT_FALSE(key.hasKey());
    EXPECT_EQ(QCoro::waitFor(key.save(QStringLiteral(" sk-first \n"))), std::nullopt);
    EXPECT_TRUE(key.hasKey());
    EXPECT_EQ(storedVoiceKey(), QStringLiteral("sk-first"));
    EXPECT_EQ(QCoro::waitFor(key.read()), QStringLiteral("sk-first"));
    // A key replaced by someone else counts at the next read.
    keychainWriteString(QStringLiteral("sk-second"), VoiceApiKey::service(), VoiceApiKey::account());
    EXPECT_EQ(QCoro::waitFor(key.read()), QStringLiteral("sk-second"));
    // A refused key yields a problem text and leaves the stored one as it was.
    EXPECT_TRUE(QCoro::waitFor(key.save(QStringLiteral("bad\nkey"))).has_value());
    EXPECT_EQ(storedVoiceKey(), QStringLiteral("sk-second"));
    QCoro::waitFor(key.remove());
    EXPECT_FALSE(key.hasKey());
    EXPECT_FALSE(storedVoiceKey().has_value());
}

TEST(VoiceApiKey, AKeyOnDiskMovesIntoTheKeyringOnce)
{
    // An entry left in the keyring would stop the migration, as the second half of this test
    // shows.
    keychainDelete(VoiceApiKey::service(), VoiceApiKey::account());
    test::TempDir dir;
    const QString secrets = dir.write(QStringLiteral("voice/secrets.json"), R"({"openaiApiKey":"sk-legacy"})");
    VoiceApiKey key;
    QCoro::waitFor(key.migrateFromDisk(dir.filePath(QStringLiteral("voice"))));
    EXPECT_EQ(storedVoiceKey(), QStringLiteral("sk-legacy"));
    EXPECT_FALSE(QFile::exists(secrets));
    EXPECT_TRUE(key.hasKey());

    // With a key in the keyring the file is left alone; without the member it stays too.
    const QString second = dir.write(QStringLiteral("voice/secrets.json"), R"({"openaiApiKey":"sk-other"})");
    QCoro::waitFor(key.migrateFromDisk(dir.filePath(QStringLiteral("voice"))));
    EXPECT_EQ(storedVoiceKey(), QStringLiteral("sk-legacy"));
    EXPECT_TRUE(QFile::exists(second));
    // The keyring is emptied again so that only the absent member can be what holds the migration
    // back.
    keychainDelete(VoiceApiKey::service(), VoiceApiKey::account());
    dir.write(QStringLiteral("voice/secrets.json"), R"({"somethingElse":"x"})");
    QCoro::waitFor(key.migrateFromDisk(dir.filePath(QStringLiteral("voice"))));
    EXPECT_FALSE(storedVoiceKey().has_value());
    EXPECT_TRUE(QFile::exists(second));
}

// Asks the Secret Service which collection is the default one and locks it. The path list is
// wrapped with fromValue so that it travels as an array of object paths, as Lock expects. A failed
// ASSERT leaves only this helper, not the test that called it.
void lockVoiceTestKeyring()
{
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    QDBusReply<QDBusObjectPath> alias = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_TRUE(alias.isValid());
    const QDBusMessage reply =
        secrets.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
}

// Run in a child with a keyring of its own, which it locks.
TEST(VoiceApiKeyLocked, Child)
{
    // The variable is set by the parent test below; an ordinary run skips this one and so never
    // locks its own keyring.
    if (qEnvironmentVariableIsEmpty("BRAMBLET_VOICE_LOCKED_CHILD"))
        GTEST_SKIP() << "runs only as the child of ASaveIntoALockedKeyringIsReportedNotShownAsSaved";
    lockVoiceTestKeyring();
    VoiceApiKey key;
    const std::optional<QString> problem = QCoro::waitFor(key.save(QStringLiteral("sk-locked")));
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, QStringLiteral("The key could not be saved in the keyring: the keyring is locked."));
    // A failed save must not leave the object claiming a key it could not store.
    EXPECT_FALSE(key.hasKey());
}

TEST(VoiceApiKeyLocked, ASaveIntoALockedKeyringIsReportedNotShownAsSaved)
{
    // Keeps a process that is already the child from starting another.
    if (!qEnvironmentVariableIsEmpty("BRAMBLET_VOICE_LOCKED_CHILD"))
        GTEST_SKIP();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit these two values from this run.
    env.remove(QStringLiteral("BRAMBLET_PRIVATE_BUS"));
    env.remove(QStringLiteral("BRAMBLET_TEST_HOME"));
    env.insert(QStringLiteral("BRAMBLET_VOICE_LOCKED_CHILD"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=VoiceApiKeyLocked.Child")});
    ASSERT_TRUE(child.waitForFinished(test::kProgramDeadlineMs));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(out);
    // An exit code of 0 is not enough, as a run that skips its test or matches none also ends with
    // it. The output has to show one test passed and none skipped.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << qPrintable(out);
}

} // namespace
