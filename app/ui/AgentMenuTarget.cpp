/*
 * Watches one open menu at a time and reports which agent its highlighted entry is tagged with. An
 * application-wide event filter starts the timer when a menu is shown and stops it when that menu
 * hides; in between, each tick calls refresh(), which compares the highlighted entry's tag with
 * the stored id and signals a difference.
 */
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
    // The QPointer turns null when the application deletes the object, so the static never
    // dangles.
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
        // A filter on the application object sees the events of its widgets, so menus need no
        // registration.
        app->installEventFilter(this);
    }
}

namespace {

constexpr const char *agentTagProperty = "brambletScreenshotAgent";

} // namespace

void AgentMenuTarget::tag(QAction *entry, const QUuid &agentSessionId)
{
    entry->setProperty(agentTagProperty, agentSessionId);
}

std::optional<QUuid> AgentMenuTarget::taggedAgent(const QAction *entry)
{
    const QVariant value = entry != nullptr ? entry->property(agentTagProperty) : QVariant();
    return value.isValid() ? std::optional<QUuid>(value.toUuid()) : std::nullopt;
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
    // A submenu shown while its parent is tracked is ignored here, and its hiding does not end the
    // watch.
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
    // Timer and menu are cleared first, so a slot on the signal already sees the watch ended;
    // nothing is emitted if no agent was set.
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
    // The highlighted entry, or the one highlighted in the submenu it opened.
    for (const QAction *entry = m_trackedMenu->activeAction(); entry != nullptr;
         entry = entry->menu() != nullptr && entry->menu()->isVisible() ? entry->menu()->activeAction() : nullptr) {
        // The walk goes from the outer menu inward, so a tag on an outer entry wins over one in
        // its submenu.
        if (const std::optional<QUuid> agent = taggedAgent(entry)) {
            return agent;
        }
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
