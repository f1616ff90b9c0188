#pragma once

// The desktop portal's settings interface (org.freedesktop.portal.Settings), through which the
// program reads the few desktop preferences it follows: whether to animate, and what a double click
// on a title bar does. Its Read wraps the value in one variant more than SettingChanged does.

#include <QString>
#include <QVariant>

namespace bramblet::portalsettings {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

// The plain value inside however many variants the answer came in.
QVariant plainValue(const QVariant &answer);

} // namespace bramblet::portalsettings
