#pragma once

// Whether the desktop asks for less motion: the desktop portal's "enable-animations" of the
// interface settings, read once without waiting at start-up and followed when it changes. Until
// the portal answers, or where there is none, motion is not reduced.

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusMessage;

namespace bramblet {

class DesktopMotionPreference : public QObject {
    Q_OBJECT

public:
    // `bus`: where the portal is asked; none: the session bus.
    explicit DesktopMotionPreference(std::optional<QDBusConnection> bus = std::nullopt, QObject *parent = nullptr);

    bool reducesMotion() const { return m_reduce; }

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    void take(const QVariant &value);

    bool m_reduce = false;
};

} // namespace bramblet
