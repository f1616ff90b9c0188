/*
 * Links watchers on their own threads to the session store on the main thread, and supplies their
 * shared threads and text helpers. The callbacks made by forStore call the store directly, so a
 * watcher must run them through onMain.
 */
#include "agents/SessionWatcherSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

namespace bramblet {

SessionWatcherContext SessionWatcherContext::forStore(SessionStore &store,
                                                      std::function<QSet<QString>()> jobRunSessionIds)
{
    SessionWatcherContext context;
    // The callbacks keep this raw pointer, so the store must outlive every copy of the context.
    SessionStore *s = &store;
    context.main = s;
    context.updateAgentSessionId = [s](const QUuid &agent, const QString &id, SessionIdSource source) {
        return s->updateAgentSessionId(agent, id, source);
    };
    context.isAwaitingSessionId = [s](const QUuid &agent) { return s->isAwaitingSessionId(agent); };
    context.isSessionIdClaimedElsewhere = [s, jobRunSessionIds](const QString &id, const QUuid &agent) {
        return s->isSessionIdOwnedByOtherAgent(agent, id) || (jobRunSessionIds && jobRunSessionIds().contains(id));
    };
    return context;
}

QString SessionWatcherContext::homePath() const
{
    return home.isEmpty() ? QDir::homePath() : home;
}

void SessionWatcherContext::onMain(const std::function<void()> &work) const
{
    // A blocking queued call to the current thread would deadlock, so work runs in place there,
    // and also when no main object is set.
    if (!main || QThread::currentThread() == main->thread())
        work();
    else
        QMetaObject::invokeMethod(main, work, Qt::BlockingQueuedConnection);
}

QObject *sharedWatcherQueue(const QString &label)
{
    static QMutex lock;
    static QHash<QString, QObject *> queues;
    QMutexLocker guard(&lock);
    if (QObject *queue = queues.value(label))
        return queue;
    // One thread per label, kept in the static table for later callers and not ended here.
    auto *thread = new QThread;
    thread->setObjectName(label);
    auto *queue = new QObject;
    queue->moveToThread(thread);
    thread->start();
    queues.insert(label, queue);
    return queue;
}

// For example, "/Home/My_App (2)/" becomes "-home-my-app-2-" and then "home-my-app-2".
QString slugifyPath(const QString &path)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString slug = path.toLower();
    slug.replace(others, QStringLiteral("-"));
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

QString canonicalPath(const QString &path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    const QString clean = QDir::cleanPath(expanded);
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the cleaned path then stands in,
    // with links unresolved.
    return resolved.isEmpty() ? clean : resolved;
}

QString defaultDateText(const QDateTime &date)
{
    // The conversion to UTC makes the fixed suffix true: 12:00 at +02:00 is written as 10:00:00
    // +0000.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace bramblet
