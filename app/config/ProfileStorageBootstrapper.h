#pragma once

#include "config/UserDefaultsStorageManager.h"
#include "model/EnumText.h"

#include <QString>

namespace bramblet {

enum class ProfileBootstrapResult { none, copiedLegacyRoot, copiedUserDefaults };

EnumNames<ProfileBootstrapResult> enumNames(ProfileBootstrapResult);

// Makes the first profile folder from older storage: the flat layout directly in the profile root,
// or the configuration and task boards kept in user defaults. The transient state is not copied.
//
// A copy in progress is marked by ".bootstrap-incomplete" in the profile folder, written first and
// removed last: a folder holding the marker is no profile yet, so an interrupted copy is redone at
// the next start instead of being taken as complete.
class ProfileStorageBootstrapper {
public:
    static constexpr const char *incompleteMarker = ".bootstrap-incomplete";

    // rootFolder: the profile root ("~/.bramblet", or the test run's folder).
    explicit ProfileStorageBootstrapper(QString rootFolder);

    QString profileFolder() const;

    ProfileBootstrapResult bootstrapIfNeeded(UserDefaultsStorageManager &legacy);

    // settings.json, state.json, or a workspaces folder with a visible entry; and no copy in
    // progress.
    static bool profileExists(const QString &folder);

private:
    void copyLegacyRoot();
    void copyUserDefaultsStorage(Configuration configuration, UserDefaultsStorageManager &legacy);
    void beginCopy();
    void endCopy();

    QString m_root;
};

} // namespace bramblet
