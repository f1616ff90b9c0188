/*
 * Looks for a profile in the default folder and, when there is none, fills it from the first older
 * source that has something: the flat layout in the root, then user defaults. Both copies run
 * between beginCopy and endCopy and only read their source. A copy that throws part-way therefore
 * leaves both the marker and the source, and the next bootstrapIfNeeded starts it over.
 */
#include "config/ProfileStorageBootstrapper.h"

#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "model/Paths.h"

#include <QDir>

namespace bramblet {

EnumNames<ProfileBootstrapResult> enumNames(ProfileBootstrapResult)
{
    static constexpr EnumName<ProfileBootstrapResult> names[] = {
        {ProfileBootstrapResult::none, "none"},
        {ProfileBootstrapResult::copiedLegacyRoot, "copiedLegacyRoot"},
        {ProfileBootstrapResult::copiedUserDefaults, "copiedUserDefaults"}};
    return names;
}

ProfileStorageBootstrapper::ProfileStorageBootstrapper(QString rootFolder)
    : m_root(std::move(rootFolder))
{}

QString ProfileStorageBootstrapper::profileFolder() const
{
    return paths::join(paths::join(m_root, QStringLiteral("profiles")), QStringLiteral("default"));
}

bool ProfileStorageBootstrapper::profileExists(const QString &folder)
{
    // Tested first, because a half-finished copy may already hold settings.json.
    if (fileops::exists(paths::join(folder, QLatin1String(incompleteMarker)))) {
        return false;
    }
    if (fileops::exists(paths::join(folder, QStringLiteral("settings.json"))) ||
        fileops::exists(paths::join(folder, QStringLiteral("state.json")))) {
        return true;
    }
    try {
        return !fileops::list(paths::join(folder, QStringLiteral("workspaces"))).isEmpty();
    } catch (const std::exception &) {
        // A workspaces folder that cannot be listed counts as having no entries.
        return false;
    }
}

void ProfileStorageBootstrapper::beginCopy()
{
    fileops::makeFolder(profileFolder());
    fileops::writeAtomically(paths::join(profileFolder(), QLatin1String(incompleteMarker)), {});
}

void ProfileStorageBootstrapper::endCopy()
{
    fileops::removeFile(paths::join(profileFolder(), QLatin1String(incompleteMarker)));
}

ProfileBootstrapResult ProfileStorageBootstrapper::bootstrapIfNeeded(UserDefaultsStorageManager &legacy)
{
    if (profileExists(profileFolder())) {
        return ProfileBootstrapResult::none;
    }
    fileops::makeFolder(paths::join(m_root, QStringLiteral("profiles")));
    // The flat layout has the same files as a profile, so the same test recognises it.
    if (profileExists(m_root)) {
        copyLegacyRoot();
        return ProfileBootstrapResult::copiedLegacyRoot;
    }
    const Configuration configuration = legacy.loadConfiguration();
    const Configuration empty = UserDefaultsStorageManager::emptyDocument();
    // Settings equal to the empty document's, with no workspaces or layouts, leave nothing worth
    // copying, so no profile is made.
    if (configuration.version == empty.version && configuration.workspaces.isEmpty() &&
        configuration.settings == empty.settings && configuration.layouts.isEmpty()) {
        return ProfileBootstrapResult::none;
    }
    copyUserDefaultsStorage(configuration, legacy);
    return ProfileBootstrapResult::copiedUserDefaults;
}

void ProfileStorageBootstrapper::copyLegacyRoot()
{
    beginCopy();
    const QString profile = profileFolder();
    for (const QString &name : fileops::list(m_root, true)) {
        // This folder holds the copy's destination; copying it would put the profile inside
        // itself.
        if (name == QStringLiteral("profiles")) {
            continue;
        }
        const QString target = paths::join(profile, name);
        // Left by an interrupted copy; removing it keeps old and new content from mixing.
        if (fileops::exists(target)) {
            fileops::removeRecursively(target);
        }
        fileops::copy(paths::join(m_root, name), target);
    }
    endCopy();
}

void ProfileStorageBootstrapper::copyUserDefaultsStorage(Configuration configuration,
                                                         UserDefaultsStorageManager &legacy)
{
    beginCopy();
    FolderStorageManager storage(profileFolder());
    // Set before saving, so the stored settings name the new folder and not the path they came
    // with.
    configuration.settings.configFolderPath = profileFolder();
    storage.saveConfiguration(configuration);
    storage.writeGitignore();
    for (const Workspace &workspace : configuration.workspaces) {
        if (const auto board = legacy.loadKanbanBoard(workspace.id)) {
            storage.saveKanbanBoard(*board, workspace.id);
        }
    }
    endCopy();
}

} // namespace bramblet
