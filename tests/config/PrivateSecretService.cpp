// Gives this test program a Secret Service of its own: a private session bus with an unlocked
// gnome-keyring whose keyrings live in the temporary HOME. Skipped when the harness already runs the
// program inside such a session (BRAMBLET_PRIVATE_BUS).

#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

class PrivateSecretService : public testing::Environment {
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty("BRAMBLET_PRIVATE_BUS")) {
            return;
        }
        const auto bus = bramblet::test::runProgram(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
             QStringLiteral("--print-pid=1")});
        const QList<QByteArray> lines = bus.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << bus.err.constData();
        m_busPid = lines[1].trimmed().toLongLong();
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed());

        const auto keyring = bramblet::test::runProgram(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")}, "test");
        ASSERT_EQ(keyring.exitCode, 0) << keyring.err.constData();
        // The daemon registers on the bus asynchronously.
        for (int i = 0; i < 50; ++i) {
            const auto probe = bramblet::test::runProgram(
                QStringLiteral("secret-tool"),
                {QStringLiteral("search"), QStringLiteral("probe"), QStringLiteral("none")});
            if (probe.err.isEmpty() || !probe.err.contains("not provided")) {
                break;
            }
            QThread::msleep(50);
        }
    }

    void TearDown() override
    {
        if (m_busPid > 0) {
            // The keyring daemon leaves with its bus.
            ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
        }
    }

private:
    qint64 m_busPid = 0;
};

[[maybe_unused]] testing::Environment *const registered =
    testing::AddGlobalTestEnvironment(new PrivateSecretService);

} // namespace
