#pragma once

// Whether pages may learn where this computer is. The engine asks for every page that calls the
// position functions; the answer follows from one authorization of the whole program, asked for
// once, when a page first wants the position. On this desktop the location service is geoclue,
// reached through Qt Positioning: it asks the user itself (through the desktop's agent) the first
// time a program starts it, so "asking" here means asking the service for one position within a
// deadline. A position means yes, a refusal no, and no service (no system bus, nothing installed,
// no answer in time) counts as unavailable: pages then hear the engine's ordinary "denied" at
// once instead of waiting. The engine reads the positions itself once allowed. Tests install a
// stand-in that answers as they say.

#include "model/EnumText.h"

#include <QObject>

#include <functional>
#include <memory>

namespace bramblet {

enum class LocationAuthorization {
    // Not asked yet, or the answer is still coming.
    notDetermined,
    // The user or the service refused this program.
    denied,
    // No location service to ask, or it gave no answer in time.
    unavailable,
    authorized,
};
EnumNames<LocationAuthorization> enumNames(LocationAuthorization);

// What the engine's location request of a page gets.
enum class LocationPermission {
    grant,
    deny,
    // Held until the authorization is known, then answered by it.
    wait,
};
EnumNames<LocationPermission> enumNames(LocationPermission);

LocationPermission locationPermissionFor(LocationAuthorization authorization);

class PositionSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual LocationAuthorization authorization() const = 0;
    // Asks the service for the program's authorization; `authorizationChanged` brings the answer.
    // Asking again does nothing.
    virtual void requestAuthorization() = 0;

signals:
    void authorizationChanged();
};

using PositionSourceFactory = std::function<std::unique_ptr<PositionSource>()>;

// The desktop's location service through Qt Positioning. `deadlineMs`: how long the first answer
// may take (the desktop may be asking the user meanwhile).
inline constexpr int positionAuthorizationDeadlineMs = 30000;
std::unique_ptr<PositionSource> makeLivePositionSource(int deadlineMs = positionAuthorizationDeadlineMs);

} // namespace bramblet
