/*
 * Checks how values pass down a tree of LayoutEnvironment objects: a child answers with its own
 * value once one is set on it, and with its parent's until then. The changed signal follows the
 * same rule, so a change in the parent reaches the child's listeners when the child still inherits
 * that value.
 */
#include "ui/LayoutEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

TEST(LayoutEnvironment, DefaultsDoNothingAndSayTheLayoutIsActive)
{
    LayoutEnvironment root;
    EXPECT_FALSE(root.isSplitDragging());
    EXPECT_TRUE(root.isLayoutActive());
    EXPECT_FALSE(root.isInsideCollapsedGroup());
    EXPECT_FALSE(root.forwardSplitDrag());
    // The default actions can be called by any view without a window behind it.
    root.paneActions().removePanel(QUuid::createUuid(), QUuid::createUuid());
    root.paneActions().endPanelDrag();
    root.paneActions().setActiveProjectId(std::nullopt);
}

TEST(LayoutEnvironment, ChildrenOverrideTheirSubtreeAndFollowTheRest)
{
    LayoutEnvironment root;
    int removed = 0;
    PaneActions actions;
    actions.removePanel = [&](QUuid, QUuid) { ++removed; };
    root.setPaneActions(actions);

    LayoutEnvironment *split = LayoutEnvironment::child(&root);
    QSignalSpy splitChanged(split, &LayoutEnvironment::changed);
    split->setSplitDragging(true);
    split->setInsideCollapsedGroup(true);
    EXPECT_TRUE(split->isSplitDragging());
    EXPECT_FALSE(root.isSplitDragging());

    // The action was set on the root, so this call reaches the root's lambda through the child.
    split->paneActions().removePanel({}, {});
    EXPECT_EQ(removed, 1);

    root.setLayoutActive(false); // reaches the child, which did not override it
    EXPECT_FALSE(split->isLayoutActive());
    // Two come from the child's own setters, the third from the root's change to a value the child
    // inherits.
    EXPECT_EQ(splitChanged.count(), 3);

    root.setSplitDragging(false); // the child's own value stands
    EXPECT_TRUE(split->isSplitDragging());

    double forwarded = 0;
    root.setForwardSplitDrag([&](double offset) { forwarded = offset; });
    split->forwardSplitDrag()(12.5);
    EXPECT_EQ(forwarded, 12.5);
}

TEST(LayoutEnvironment, UnchangedValuesAreNotAnnounced)
{
    LayoutEnvironment root;
    QSignalSpy changed(&root, &LayoutEnvironment::changed);
    // A new environment starts with false, so this first call is a real change.
    root.setSplitDragging(true);
    root.setSplitDragging(true);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
