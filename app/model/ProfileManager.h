#pragma once

#include <QString>

namespace bramblet {

// Where the profile folder lives. Every path into it is rootPath(), "profiles", then
// normalizedProfileName("default"). Only the path rules live here; nothing is created.
class ProfileManager {
public:
    static const ProfileManager &shared();

    static constexpr const char *activeProfileKey = "dev.bramblet.activeProfile";
    static constexpr const char *legacyActiveProfileKey = "dev.bramblet.dev.activeProfile";

    // "~/.bramblet" expanded; in test runs "bramblet-tests-<pid>" in the temporary folder, so
    // that tests never touch the user's profile and parallel runs never share one.
    QString rootPath() const { return m_rootPath; }
    // rootPath()/profiles/default
    QString profileFolderPath() const;

    static QString defaultRootPath();
    static QString testRunRootPath();

private:
    ProfileManager();
    QString m_rootPath;
};

// Leading and trailing white space and line breaks removed; "default" when nothing is left.
QString normalizedProfileName(const QString &name);

} // namespace bramblet
