#include "job_runner/JobIdleInhibitor.h"

#include "model/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace bramblet {

namespace {

// The lock lasts exactly as long as logind's descriptor stays open.
class LogindIdleInhibitor final : public JobIdleInhibitor {
public:
    bool take(const QString &why) override
    {
        if (m_lock) {
            return true;
        }
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Bramblet") << why << QStringLiteral("block");
        // A local call that logind answers at once; the short limit keeps a hung bus from stalling.
        const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
        if (!reply.isValid() || !reply.value().isValid()) {
            log(u"Jobs", QStringLiteral("Couldn't keep the computer awake: %1").arg(reply.error().message()));
            return false;
        }
        m_lock = reply.value();
        return true;
    }

    void release() override { m_lock.reset(); }

private:
    std::optional<QDBusUnixFileDescriptor> m_lock;
};

} // namespace

std::unique_ptr<JobIdleInhibitor> JobIdleInhibitor::logind()
{
    return std::make_unique<LogindIdleInhibitor>();
}

} // namespace bramblet
