#pragma once

#include "ui/PaneActions.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// The layout state and commands that a window hands down to its panes, next to the theme. A split
// view that needs to say something about its own subtree (a divider is being dragged, the panes
// sit in a collapsed group) makes a child environment, overrides those values there and passes
// the child on; everything it does not override follows the parent.
class LayoutEnvironment : public QObject {
    Q_OBJECT

public:
    // A root environment with the defaults: actions that do nothing, not dragging, layout active,
    // not inside a collapsed group, nothing to forward to.
    explicit LayoutEnvironment(QObject *owner = nullptr);
    // A child that follows `parent`; it lives as long as `owner` (or the parent when none).
    static LayoutEnvironment *child(LayoutEnvironment *parent, QObject *owner = nullptr);

    const PaneActions &paneActions() const;
    bool isSplitDragging() const;
    bool isLayoutActive() const;
    bool isInsideCollapsedGroup() const;
    // A nested split hands drag offsets and the drag's end to the split that holds it.
    const std::function<void(double)> &forwardSplitDrag() const;
    const std::function<void()> &forwardSplitDragEnd() const;

    // Setting a value here overrides it for this environment and its children.
    void setPaneActions(PaneActions actions);
    void setSplitDragging(bool dragging);
    void setLayoutActive(bool active);
    void setInsideCollapsedGroup(bool inside);
    void setForwardSplitDrag(std::function<void(double)> forward);
    void setForwardSplitDragEnd(std::function<void()> forward);

signals:
    // Any value seen through this environment changed (also when it came from a parent).
    void changed();

private:
    template<class T>
    const T &pick(const std::optional<T> LayoutEnvironment::*field, const T &fallback) const;

    QPointer<LayoutEnvironment> m_parent;
    std::optional<PaneActions> m_paneActions;
    std::optional<bool> m_splitDragging;
    std::optional<bool> m_layoutActive;
    std::optional<bool> m_insideCollapsedGroup;
    std::optional<std::function<void(double)>> m_forwardSplitDrag;
    std::optional<std::function<void()>> m_forwardSplitDragEnd;
};

} // namespace bramblet
