#pragma once

// A profile root on disk, seeded through a configuration manager of its own, and the service and
// workspace records to seed it with, for tests that start the real program or an application state
// on it afterwards. Apart from the state harness, so a test that only seeds a profile does not
// reach AppState.h.

#include "config/ConfigurationManager.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QSettings>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bramblet::test {

// A profile root on disk, seeded through a configuration manager of its own.
struct ProfileSeed {
    explicit ProfileSeed(const QString &root, QSettings *defaults)
    {
        ConfigurationManager::Options options;
        options.profileRoot = root;
        options.userDefaults = defaults;
        options.commitSink = [](const QString &) {};
        manager = std::make_unique<ConfigurationManager>(options);
        QCoro::waitFor(manager->load());
    }
    void saveTransient(const TransientState &state) { manager->folderStorage()->saveTransientState(state); }
    std::unique_ptr<ConfigurationManager> manager;
};

inline Service makeService(const QString &name, const QString &command = QStringLiteral("sleep 30"),
                           std::optional<quint16> port = std::nullopt)
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.command = command;
    s.workingDirectory = QDir::tempPath();
    s.port = port;
    s.createdAt = QDateTime::currentDateTimeUtc();
    s.updatedAt = s.createdAt;
    return s;
}

inline Workspace makeWorkspace(const QString &name, QList<Service> services = {})
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = name;
    w.color = QStringLiteral("667EEA");
    w.projects = std::move(services);
    w.createdAt = QDateTime::currentDateTimeUtc();
    w.updatedAt = w.createdAt;
    return w;
}

} // namespace bramblet::test
