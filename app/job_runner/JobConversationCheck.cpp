/*
 * Looks under the given home folder for the file a session would have left, after turning away ids
 * that could not be a plain file name.
 */
#include "job_runner/JobConversationCheck.h"

#include "agents/CodexSessionWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace bramblet {

bool jobConversationExists(const QString &harnessId, const QString &sessionId, const QString &home)
{
    // The id names a file; one that could climb out of the agent's folder names none.
    if (sessionId.isEmpty() || sessionId.contains(u'/') || sessionId.contains(u'\\') || sessionId.startsWith(u'.'))
        return false;
    if (harnessId == u"claude") {
        const QDir projects(QDir(home).filePath(QStringLiteral(".claude/projects")));
        const QString name = sessionId + QStringLiteral(".jsonl");
        // The caller gives no project folder, so each one is tried; hidden ones are listed too, as
        // a folder's name may start with a dot.
        for (const QString &folder : projects.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (QFileInfo(projects.filePath(folder) + u'/' + name).isFile())
                return true;
        return false;
    }
    if (harnessId == u"codex")
        return CodexSessionWatcher::findSessionFile(sessionId, home).has_value();
    return true;
}

} // namespace bramblet
