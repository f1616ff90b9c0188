#pragma once

#include "config/StorageProvider.h"
#include "model/KanbanBoard.h"

#include <QDateTime>
#include <QSettings>

#include <optional>

namespace bramblet {

// The legacy store: the whole configuration as one JSON document under
// "dev.bramblet.configuration", and each task board under "dev.bramblet.kanban.<UUID>". Only the
// first-run bootstrap reads it; nothing deletes it.
class UserDefaultsStorageManager : public StorageProvider {
public:
    static constexpr const char *configurationKey = "dev.bramblet.configuration";
    static QString boardKey(const QUuid &workspaceId);

    explicit UserDefaultsStorageManager(QSettings &defaults);

    static Configuration emptyDocument();

    // Never throws: an undecodable document is logged, reported and read as the empty document.
    Configuration loadConfiguration() override;
    void saveSettings(const Configuration::Settings &settings) override;
    void saveWorkspace(const Workspace &workspace) override;
    void deleteWorkspace(const QUuid &workspaceId) override;
    void saveService(const Service &service, const QUuid &workspaceId) override;
    void deleteService(const QUuid &serviceId, const QUuid &workspaceId) override;
    void saveLayout(const Layout &layout) override;
    void deleteLayout(const QUuid &layoutId, const QUuid &workspaceId) override;
    QByteArray exportConfiguration() override;
    void importConfiguration(const QByteArray &data) override;
    QString storageDescription() const override;
    void revealStorageLocation() override {}

    std::optional<KanbanBoard> loadKanbanBoard(const QUuid &workspaceId);
    void saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId);
    // Copies the stored board's bytes to "<board key>.unreadable-<stamp>[-n]"; answers that key.
    std::optional<QString> preserveUnreadableKanbanBoard(const QUuid &workspaceId, const QDateTime &when);

private:
    // Reads the stored document for a change; refuses when the stored bytes do not decode, so a
    // change never replaces a document we could not read.
    Configuration documentForChange();
    void store(const Configuration &configuration);

    QSettings &m_defaults;
};

} // namespace bramblet
