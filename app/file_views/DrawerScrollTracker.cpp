#include "file_views/DrawerScrollTracker.h"

#include "drawer/FileDrawerStore.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace bramblet {

DrawerScrollTracker::DrawerScrollTracker(QString key, FileDrawerStore &store, QAbstractScrollArea *area,
                                         std::function<double()> pixelsPerStep, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_store(&store)
    , m_area(area)
    , m_pixelsPerStep(std::move(pixelsPerStep))
{
    // A view without a remembered offset starts at the top.
    m_pending = std::max(0.0, store.savedScrollOffset(m_key).value_or(0.0));
    QScrollBar *scroll = bar();
    if (scroll == nullptr) {
        m_pending.reset();
        return;
    }
    m_connections.append(connect(scroll, &QScrollBar::valueChanged, this, [this] { record(); }));
    // The user took the bar, the wheel or a key: a pending restore never fights them.
    m_connections.append(connect(scroll, &QScrollBar::actionTriggered, this, [this] { userScrolled(); }));
    m_connections.append(connect(scroll, &QScrollBar::sliderPressed, this, [this] { userScrolled(); }));
    // The document grew (text laid out, pictures loaded): maybe it reaches the offset now.
    m_connections.append(connect(scroll, &QScrollBar::rangeChanged, this, [this] { restore(false); }));
    m_viewport = area->viewport();
    m_filtered = {area, m_viewport.data()};
    for (QObject *watched : std::as_const(m_filtered))
        watched->installEventFilter(this);
    restore(false);
    if (m_pending) {
        QPointer<DrawerScrollTracker> self(this);
        QTimer::singleShot(forcedRestoreMs, this, [self] {
            if (self != nullptr)
                self->restore(true);
        });
    }
}

DrawerScrollTracker::~DrawerScrollTracker()
{
    stop();
}

QScrollBar *DrawerScrollTracker::bar() const
{
    return m_area != nullptr ? m_area->verticalScrollBar() : nullptr;
}

double DrawerScrollTracker::step() const
{
    return m_pixelsPerStep ? std::max(1.0, m_pixelsPerStep()) : 1.0;
}

double DrawerScrollTracker::currentOffset() const
{
    QScrollBar *scroll = bar();
    return scroll != nullptr ? scroll->value() * step() : 0.0;
}

void DrawerScrollTracker::restore(bool force)
{
    QScrollBar *scroll = bar();
    if (!m_pending || scroll == nullptr || m_stopped)
        return;
    const double reachable = std::max(0, scroll->maximum()) * step();
    // Restoring before the document is tall enough would land short.
    if (!force && reachable < *m_pending)
        return;
    const double target = std::min(reachable, *m_pending);
    // Still pending while the bar moves, so this move is not recorded as the user's.
    scroll->setValue(int(std::lround(target / step())));
    m_pending.reset();
    if (force && m_store != nullptr)
        m_store->setScrollOffset(m_key, target);
}

void DrawerScrollTracker::stop()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // The area may be on its way out (this tracker is its child, deleted from ~QWidget): each is
    // asked only while it lives, and only as a plain object, which it still is.
    for (const QPointer<QObject> &watched : std::as_const(m_filtered)) {
        if (watched != nullptr)
            watched->removeEventFilter(this);
    }
    m_filtered.clear();
    m_pending.reset();
    m_stopped = true;
}

void DrawerScrollTracker::record()
{
    if (m_pending || m_stopped || m_store == nullptr)
        return;
    m_store->setScrollOffset(m_key, std::max(0.0, currentOffset()));
}

void DrawerScrollTracker::userScrolled()
{
    m_pending.reset();
}

bool DrawerScrollTracker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::KeyPress:
        userScrolled();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet
