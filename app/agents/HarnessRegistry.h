#pragma once

// The one place that reads harness files. It loads the shipped folder first and the user's folder
// second, so a user file replaces a shipped definition by reusing its id, and answers from any
// thread. A load builds a whole new state outside the lock and swaps it in, so readers see the old
// contents or the new ones, never a mixture. Nothing watches the folders: the settings page
// reloads.

#include "model/HarnessDefinition.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <variant>

namespace bramblet {

class HarnessRegistry {
public:
    // A file the last load skipped, with a one-line reason.
    struct LoadError {
        QString fileURL;
        QString reason;
        bool operator==(const LoadError &) const = default;
    };

    struct Folders {
        QString bundled; // empty or missing: no shipped definitions
        QString user;
    };

    // Shipped definitions are the resource folder ":/Harnesses"; the user's are ~/.bramblet/harnesses.
    static HarnessRegistry &shared();
    static Folders defaultFolders();
    // Makes the shipped harness files (":/Harnesses") readable; defaultFolders does it too.
    static void registerShippedFiles();

    // Made empty; call load() to read the folders.
    explicit HarnessRegistry(Folders folders);

    void load();

    std::optional<HarnessDefinition> definition(const QString &id) const;
    std::optional<QString> fileURL(const QString &id) const;
    // Whether the definition in use was read from the user folder.
    bool isUserDefined(const QString &id) const;

    QList<HarnessDefinition> sortedDefinitions() const;
    QList<LoadError> errors() const;
    QSet<QString> bundledIds() const;
    bool isBundled(const QString &id) const;

    const Folders &folders() const { return m_folders; }

    // Reads, decodes and validates one harness file.
    static std::variant<HarnessDefinition, LoadError> loadDefinition(const QString &path);

private:
    struct Entry {
        HarnessDefinition definition;
        QString fileURL;
    };
    static void loadFolder(const QString &folder, QMap<QString, Entry> &entries, QList<LoadError> &errors);

    const Folders m_folders;
    mutable std::mutex m_lock;
    QMap<QString, HarnessDefinition> m_definitionsById;
    QMap<QString, QString> m_fileURLsById;
    QSet<QString> m_bundledIds;
    QList<HarnessDefinition> m_sortedDefinitions;
    QList<LoadError> m_errors;
};

} // namespace bramblet
