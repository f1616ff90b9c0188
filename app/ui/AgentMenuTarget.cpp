#include "ui/AgentMenuTarget.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>

namespace bramblet {

AgentMenuTarget &AgentMenuTarget::shared()
{
    // Lives as long as the application object, which owns it.
    static QPointer<AgentMenuTarget> instance;
    if (!instance) {
        instance = new AgentMenuTarget(QCoreApplication::instance());
    }
    return *instance;
}

AgentMenuTarget::AgentMenuTarget(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(pollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &AgentMenuTarget::refresh);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

void AgentMenuTarget::setCandidates(std::function<QList<Candidate>()> candidates)
{
    m_candidates = std::move(candidates);
}

bool AgentMenuTarget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) {
        return false;
    }
    auto *menu = qobject_cast<QMenu *>(watched);
    if (menu == nullptr) {
        return false;
    }
    if (type == QEvent::Show && !m_trackedMenu) {
        beginTracking(menu);
    } else if (type == QEvent::Hide && menu == m_trackedMenu) {
        endTracking();
    }
    return false;
}

void AgentMenuTarget::beginTracking(QMenu *menu)
{
    m_trackedMenu = menu;
    m_timer->start();
}

void AgentMenuTarget::endTracking()
{
    m_timer->stop();
    m_trackedMenu = nullptr;
    if (m_agentSessionId) {
        m_agentSessionId.reset();
        emit agentSessionIdChanged();
    }
}

std::optional<QUuid> AgentMenuTarget::highlightedAgentSessionId() const
{
    if (!m_trackedMenu) {
        return std::nullopt;
    }
    const QAction *highlighted = m_trackedMenu->activeAction();
    if (highlighted == nullptr) {
        return std::nullopt;
    }
    const QList<Candidate> candidates = m_candidates ? m_candidates() : QList<Candidate>();
    const QString title = highlighted->text();
    if (title == QLatin1String(submenuTitle) && highlighted->menu() != nullptr) {
        const QMenu *submenu = highlighted->menu();
        QList<const QAction *> entries;
        for (const QAction *action : submenu->actions()) {
            if (!action->isSeparator() && action->isVisible()) {
                entries.append(action);
            }
        }
        const qsizetype index = entries.indexOf(submenu->activeAction());
        // The agents changed while the menu was open: the positions no longer say who is meant.
        if (index < 0 || entries.size() != candidates.size()) {
            return std::nullopt;
        }
        return candidates.at(index).id;
    }
    if (candidates.size() == 1 && title == QLatin1String(entryPrefix) + candidates.first().name) {
        return candidates.first().id;
    }
    return std::nullopt;
}

void AgentMenuTarget::refresh()
{
    if (!m_trackedMenu && m_timer->isActive()) {
        endTracking(); // the menu was deleted while it was open
        return;
    }
    const std::optional<QUuid> now = highlightedAgentSessionId();
    if (now != m_agentSessionId) {
        m_agentSessionId = now;
        emit agentSessionIdChanged();
    }
}

} // namespace bramblet
