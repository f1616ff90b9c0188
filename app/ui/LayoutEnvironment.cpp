/*
 * Finds each layout value by walking from an environment up through its parents to the nearest one
 * that has set it, with a shared default at the end. A setter stores an override in its own
 * environment and emits changed(), which children pass on, so listeners further down know to read
 * again. Nothing is cached, so an override takes effect at the next read.
 */
#include "ui/LayoutEnvironment.h"

namespace bramblet {

namespace {

const PaneActions &defaultActions()
{
    static const PaneActions actions;
    return actions;
}

const bool falseValue = false;
const bool trueValue = true;

// Static, because getters return it by reference. The function is empty and throws if called, so
// callers must test it first.
template<class F>
const std::function<F> &none()
{
    static const std::function<F> empty;
    return empty;
}

} // namespace

LayoutEnvironment::LayoutEnvironment(QObject *owner)
    : QObject(owner)
{}

LayoutEnvironment *LayoutEnvironment::child(LayoutEnvironment *parent, QObject *owner)
{
    // The owner decides only the lifetime; values still come from the parent. If the parent dies
    // first, its QPointer becomes null and the lookup ends in the defaults.
    auto *environment = new LayoutEnvironment(owner ? owner : parent);
    environment->m_parent = parent;
    connect(parent, &LayoutEnvironment::changed, environment, &LayoutEnvironment::changed);
    return environment;
}

template<class T>
const T &LayoutEnvironment::pick(const std::optional<T> LayoutEnvironment::*field, const T &fallback) const
{
    for (const LayoutEnvironment *e = this; e; e = e->m_parent.data()) {
        if (const std::optional<T> &value = e->*field)
            return *value;
    }
    return fallback;
}

const PaneActions &LayoutEnvironment::paneActions() const
{
    return pick(&LayoutEnvironment::m_paneActions, defaultActions());
}

bool LayoutEnvironment::isSplitDragging() const
{
    return pick(&LayoutEnvironment::m_splitDragging, falseValue);
}

bool LayoutEnvironment::isLayoutActive() const
{
    return pick(&LayoutEnvironment::m_layoutActive, trueValue);
}

bool LayoutEnvironment::isInsideCollapsedGroup() const
{
    return pick(&LayoutEnvironment::m_insideCollapsedGroup, falseValue);
}

const std::function<void(double)> &LayoutEnvironment::forwardSplitDrag() const
{
    return pick(&LayoutEnvironment::m_forwardSplitDrag, none<void(double)>());
}

const std::function<void()> &LayoutEnvironment::forwardSplitDragEnd() const
{
    return pick(&LayoutEnvironment::m_forwardSplitDragEnd, none<void()>());
}

void LayoutEnvironment::setPaneActions(PaneActions actions)
{
    m_paneActions = std::move(actions);
    emit changed();
}

void LayoutEnvironment::setSplitDragging(bool dragging)
{
    // An unset optional equals neither true nor false, so a first call stores an override and
    // signals even when it repeats the inherited value.
    if (m_splitDragging == dragging)
        return;
    m_splitDragging = dragging;
    emit changed();
}

void LayoutEnvironment::setLayoutActive(bool active)
{
    if (m_layoutActive == active)
        return;
    m_layoutActive = active;
    emit changed();
}

void LayoutEnvironment::setInsideCollapsedGroup(bool inside)
{
    if (m_insideCollapsedGroup == inside)
        return;
    m_insideCollapsedGroup = inside;
    emit changed();
}

void LayoutEnvironment::setForwardSplitDrag(std::function<void(double)> forward)
{
    // Function objects cannot be compared, so each call signals.
    m_forwardSplitDrag = std::move(forward);
    emit changed();
}

void LayoutEnvironment::setForwardSplitDragEnd(std::function<void()> forward)
{
    m_forwardSplitDragEnd = std::move(forward);
    emit changed();
}

} // namespace bramblet
