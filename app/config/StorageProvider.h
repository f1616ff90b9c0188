#pragma once

#include "model/Configuration.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace bramblet {

// Everything the configuration manager persists goes through one provider. Every operation runs
// on the caller's (main) thread and throws a bramblet::Error on failure.
class StorageProvider {
public:
    virtual ~StorageProvider();

    virtual Configuration loadConfiguration() = 0;
    virtual void saveSettings(const Configuration::Settings &settings) = 0;
    virtual void saveWorkspace(const Workspace &workspace) = 0;
    virtual void deleteWorkspace(const QUuid &workspaceId) = 0;
    virtual void saveService(const Service &service, const QUuid &workspaceId) = 0;
    virtual void deleteService(const QUuid &serviceId, const QUuid &workspaceId) = 0;
    virtual void saveLayout(const Layout &layout) = 0;
    virtual void deleteLayout(const QUuid &layoutId, const QUuid &workspaceId) = 0;
    // One JSON document of the whole configuration.
    virtual QByteArray exportConfiguration() = 0;
    // The imported document replaces the stored one.
    virtual void importConfiguration(const QByteArray &data) = 0;
    // Names where the configuration lives.
    virtual QString storageDescription() const = 0;
    virtual void revealStorageLocation() = 0;
};

} // namespace bramblet
