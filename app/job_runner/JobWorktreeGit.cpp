#include "job_runner/JobWorktreeGit.h"

namespace bramblet::JobWorktree {

const QMap<QString, QString> &isolatedGitConfigEnvironment()
{
    static const QMap<QString, QString> environment{
        {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")},
        {QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("2")},
        {QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("core.excludesFile")},
        {QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("/dev/null")},
        {QStringLiteral("GIT_CONFIG_KEY_1"), QStringLiteral("core.attributesFile")},
        {QStringLiteral("GIT_CONFIG_VALUE_1"), QStringLiteral("/dev/null")},
    };
    return environment;
}

} // namespace bramblet::JobWorktree
