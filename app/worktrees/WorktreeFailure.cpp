/*
 * Hands the finished sentence to Error unchanged and names a fixed domain.
 */
#include "worktrees/WorktreeFailure.h"

namespace bramblet {

WorktreeFailure::WorktreeFailure(QString message)
    : Error(std::move(message))
{}

QString WorktreeFailure::domain() const
{
    return QStringLiteral("WorktreeFailure");
}

} // namespace bramblet
