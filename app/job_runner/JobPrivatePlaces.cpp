/*
 * Names the home folder entries and the session's runtime folder that are to be kept from job
 * code. Nothing is looked up on disk, so a place in the result may not exist.
 */
#include "job_runner/JobPrivatePlaces.h"

#include <QDir>

namespace bramblet {

// The list is built once, at the first call. Some entries are paths of two parts, such as
// .local/share, so callers must join them to the home folder rather than compare them with single
// file names.
QStringList jobPrivateHomeEntries()
{
    // Credentials and tokens, then histories, then whole profiles: ~/.config and ~/.local/share
    // hold the desktop's keyrings, browsers' cookies and most programs' logins.
    static const QStringList entries = {
        QStringLiteral(".ssh"),
        QStringLiteral(".aws"),
        QStringLiteral(".config"),
        QStringLiteral(".gnupg"),
        QStringLiteral(".netrc"),
        QStringLiteral(".npmrc"),
        QStringLiteral(".pypirc"),
        QStringLiteral(".docker"),
        QStringLiteral(".kube"),
        QStringLiteral(".gitconfig"),
        QStringLiteral(".git-credentials"),
        QStringLiteral(".codex"),
        QStringLiteral(".zsh_history"),
        QStringLiteral(".bash_history"),
        QStringLiteral(".pgpass"),
        QStringLiteral(".password-store"),
        QStringLiteral(".local/share"),
        QStringLiteral(".local/state"),
        QStringLiteral(".mozilla"),
        QStringLiteral(".thunderbird"),
        QStringLiteral(".var/app"),
        QStringLiteral(".bramblet"),
        QStringLiteral(".claude"),
        QStringLiteral(".claude.json"),
    };
    return entries;
}

std::optional<QString> jobPrivateRuntimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An empty or relative value counts as not set, since it names no fixed place.
    if (folder.isEmpty() || !folder.startsWith(u'/'))
        return std::nullopt;
    // Brings the path to one form, so /run/user/1000/ becomes /run/user/1000.
    return QDir::cleanPath(folder);
}

} // namespace bramblet
