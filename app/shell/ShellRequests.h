#pragma once

// Requests from one part of the interface to another that holds no reference to it, by name
// ("dev.bramblet.focusURLBarRequested") with optional details ("sessionId"). Whoever acts on a name
// connects to `requested`; a request nobody listens to is dropped. GUI thread.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace bramblet {

class ShellRequests : public QObject {
    Q_OBJECT
public:
    static ShellRequests &shared();

    void post(const QString &name, const QVariantMap &userInfo = {}) { emit requested(name, userInfo); }

signals:
    void requested(const QString &name, const QVariantMap &userInfo);
};

} // namespace bramblet
