// Pane tree edits: placing, changing, removing, swapping and resizing panes, browser tab states,
// and that edits leave their input alone and share what they do not touch.

#include "LayoutTreeBuilder.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test::tree;

namespace {

// The node object a split side holds (its box's content), to tell shared subtrees apart.
const LayoutNode *sideObject(const LayoutNode &node, bool first)
{
    // The returned address identifies the object itself, where == would merely compare values. It
    // stays valid as long as some tree still holds that box.
    const auto &s = split(node);
    return first ? &s.first.node() : &s.second.node();
}

// The incoming pane has id 90 and an agent session 91. Seeing 90 in a shape means the pane itself
// was inserted; content 91 under another id means that just its content was taken over.
const LayoutNode::PanelNode kNew{uuid(90), agentContent(91), false};

// Device pane 10 for service 20 over its service pane 11, as one unit.
LayoutNode unit(int id = 30, double ratio = 19.0 / 31.0)
{
    // The default ratio, about 0.613, is also what settingUnitAxis gives when it turns such a pair
    // vertical.
    return v(id, device(10, 20), project(11, 20), {.ratio = ratio, .unit = true});
}

} // namespace

TEST(LayoutNodeEdits, InsertingPanelByZone)
{
    // In the shape texts H or V is the split's axis and the number after it the split's id; ?
    // stands for an id made during the edit. The marks are c for a collapsed split, u for a unit
    // and m for a minimized pane. Left and top put the new pane first, right and bottom put it
    // second.
    const struct {
        DropZone zone;
        const char *shape;
    } cases[] = {
        {DropZone::left, "H?(90,1)"},
        {DropZone::right, "H?(1,90)"},
        {DropZone::top, "V?(90,1)"},
        {DropZone::bottom, "V?(1,90)"},
    };
    for (const auto &c : cases) {
        const auto result = project(1, 2).insertingPanel(uuid(1), kNew, c.zone, 0.5);
        // Stops the test on an empty result, as the lines below dereference it.
        ASSERT_TRUE(result);
        EXPECT_EQ(shape(result), c.shape);
        const auto &s = split(*result);
        EXPECT_EQ(s.ratio, 0.5);
        // A split made by an insertion starts plain: not collapsed, not a unit, and with no
        // earlier ratio to restore.
        EXPECT_FALSE(s.isCollapsed || s.isUnit || s.previousRatio);
    }

    // Centre: the target keeps its place and id and shows the new content; no new split.
    const LayoutNode tree = h(5, agent(1, 100, true), project(2, 200));
    const auto centre = tree.insertingPanel(uuid(1), kNew, DropZone::center, 0.5);
    ASSERT_TRUE(centre);
    EXPECT_EQ(shape(centre), "H5(1,2)");
    EXPECT_EQ(centre->findPanel(uuid(1))->content, kNew.content);
    // The target was minimized before, so a centre drop also opens it. The star reads the
    // optional's value; without it the check would ask whether the pane exists.
    EXPECT_FALSE(*centre->isPanelMinimized(uuid(1)));

    // Nested target: the path is rebuilt and the split keeps its fields.
    const LayoutNode nested =
        h(5, agent(1, 100), v(6, agent(2, 101), agent(3, 102), {.ratio = 0.3, .collapsed = true, .previousRatio = 0.6}),
          {.ratio = 0.7});
    const auto deep = nested.insertingPanel(uuid(3), kNew, DropZone::right, 0.5);
    // Pane 3 is replaced by a new split holding 3 and 90. Split 6 above it stays collapsed, with
    // its ratio 0.3 and its earlier ratio 0.6.
    EXPECT_EQ(shape(deep), "H5(1,Vc6(2,H?(3,90)))");
    EXPECT_EQ(split(at(*deep, 6)).ratio, 0.3);
    EXPECT_EQ(split(at(*deep, 6)).previousRatio, 0.6);
    EXPECT_EQ(split(*deep).ratio, 0.7);

    // Missing targets, including a split's own id.
    EXPECT_FALSE(nested.insertingPanel(uuid(77), kNew, DropZone::left, 0.5));
    // Split 6 does exist, but insertion looks for panes, so its id counts as missing in the centre
    // zone too.
    EXPECT_FALSE(nested.insertingPanel(uuid(6), kNew, DropZone::left, 0.5));
    EXPECT_FALSE(nested.insertingPanel(uuid(6), kNew, DropZone::center, 0.5));
}

TEST(LayoutNodeEdits, InsertingBesideAUnitKeepsTheUnitWhole)
{
    const LayoutNode tree = h(1, unit(), agent(3, 100));
    for (int target : {10, 11}) {
        // Either pane of the unit leads to the same result: the new split wraps the whole unit,
        // because a split placed between 10 and 11 would break the pair.
        const auto result = tree.insertingPanel(uuid(target), kNew, DropZone::right, 0.5);
        EXPECT_EQ(shape(result), "H1(H?(Vu30(10,11),90),3)") << target;
        // The shape shows ids and marks but not ratios or contents, so the unit is also compared
        // by value.
        EXPECT_EQ(at(*result, 30), unit());
    }
    // The centre of the service pane replaces its content inside the unit.
    const auto centre = tree.insertingPanel(uuid(11), kNew, DropZone::center, 0.5);
    EXPECT_EQ(shape(centre), "H1(Vu30(10,11),3)");
    EXPECT_EQ(centre->contentOfPanel(uuid(11)), kNew.content);
}

TEST(LayoutNodeEdits, InsertingNodeMovesAnySubtree)
{
    const LayoutNode tree = v(1, agent(2, 100), agent(3, 101));
    const auto moved = tree.insertingNode(unit(), uuid(3), DropZone::left, 0.5);
    // The moved subtree keeps its ids, ratio and unit mark; the split that joins it to pane 3 is
    // the one new node.
    EXPECT_EQ(shape(moved), "V1(2,H?(Vu30(10,11),3))");
    // A centre drop replaces one pane's content, and a unit of two panes has no single content to
    // give.
    EXPECT_FALSE(tree.insertingNode(unit(), uuid(3), DropZone::center, 0.5));
    // The target must be a pane here as well: id 1 is the root split and is refused.
    EXPECT_FALSE(tree.insertingNode(unit(), uuid(1), DropZone::left, 0.5));
    // A target inside a unit: the moved node goes beside the unit.
    EXPECT_EQ(shape(unit().insertingNode(agent(4, 102), uuid(10), DropZone::top, 0.5)), "V?(4,Vu30(10,11))");
}

TEST(LayoutNodeEdits, EditsLeaveTheirInputAndShareUntouchedSubtrees)
{
    const LayoutNode column = v(5, agent(2, 101), agent(3, 102));
    const LayoutNode tree = h(1, agent(4, 100), column);
    const LayoutNode before = tree;

    const LayoutNode changed = tree.replacingPanelContent(uuid(4), agentContent(999));
    // The copy can share boxes with the tree, so a write into a shared box could change both and
    // leave them equal. The content check on pane 4 covers that case.
    EXPECT_EQ(tree, before);
    EXPECT_EQ(tree.contentOfPanel(uuid(4)), agentContent(100));
    EXPECT_EQ(changed.contentOfPanel(uuid(4)), agentContent(999));
    // The untouched column's own children are the very same objects.
    const LayoutNode &oldColumn = *sideObject(tree, false);
    // The comparison goes one level down on purpose. The rebuilt root puts the column node in a
    // new box, but that node still points to the same two children.
    const LayoutNode &newColumn = *sideObject(changed, false);
    EXPECT_EQ(sideObject(oldColumn, true), sideObject(newColumn, true));
    EXPECT_EQ(sideObject(oldColumn, false), sideObject(newColumn, false));
    // The rebuilt root holds new boxes.
    EXPECT_NE(sideObject(tree, true), sideObject(changed, true));

    // An edit that matches nothing gives back the same tree, sharing everything.
    const LayoutNode same = tree.replacingPanelContent(uuid(77), agentContent(999));
    // Here even the root's direct children are the same objects, so no part of the path was
    // rebuilt.
    EXPECT_EQ(sideObject(same, true), sideObject(tree, true));
    EXPECT_EQ(sideObject(same, false), sideObject(tree, false));
}

TEST(LayoutNodeEdits, PrependingAColumnAndStackingOnTheFirst)
{
    // The new column gets an equal share, one divided by the new number of columns: one existing
    // column gives 1/2.
    EXPECT_EQ(split(project(1, 2).prependingColumn(kNew)).ratio, 0.5);
    const LayoutNode three = h(1, agent(2, 100), h(3, agent(4, 101), agent(5, 102)));
    const LayoutNode four = three.prependingColumn(kNew);
    EXPECT_EQ(shape(four), "H?(90,H1(2,H3(4,5)))");
    // Columns are counted through nested horizontal splits: panes 2, 4 and 5 make three, so the
    // new one gets 1/4 of the width.
    EXPECT_EQ(split(four).ratio, 0.25);
    // A collapsed horizontal split counts as one column.
    EXPECT_EQ(split(h(1, agent(2, 100), h(3, agent(4, 101, true), agent(5, 102, true), {.collapsed = true}))
                        .prependingColumn(kNew))
                  .ratio,
              1.0 / 3.0);

    const LayoutNode::PanelNode web{uuid(91), tabs({200}), false};
    // The new pane goes on top of the first column alone: with H1(2,3) that is pane 2, while a
    // vertical tree is one column and is wrapped whole. Among agents the share follows the pane
    // count, so one over two gives 1/3. A browser weighs more than an agent, giving 19/31.
    // Minimized panes weigh the same as open ones.
    const struct {
        const char *name;
        LayoutNode tree;
        LayoutNode::PanelNode panel;
        const char *shape;
        double ratio;
    } cases[] = {
        {"browser over agent", h(1, agent(2, 100), agent(3, 101)), web, "H1(V?(91,2),3)", 19.0 / 31.0},
        {"agent over two agents", v(1, agent(2, 100), agent(3, 101)), kNew, "V?(90,V1(2,3))", 1.0 / 3.0},
        {"over a minimized pane", agent(2, 100, true), kNew, "V?(90,2m)", 0.5},
        {"a minimized new pane still weighs", agent(2, 100), {uuid(91), tabs({200}), true}, "V?(91m,2)", 19.0 / 31.0},
    };
    for (const auto &c : cases) {
        const LayoutNode result = c.tree.stackingOnFirstColumn(c.panel);
        EXPECT_EQ(shape(result), c.shape) << c.name;
        const auto path = result.pathTo(c.panel.id);
        ASSERT_TRUE(path) << c.name;
        // The path runs from the root to the pane, so the entry before the last is the parent
        // split. It exists because stacking puts the new pane under a split.
        EXPECT_DOUBLE_EQ(split(path->at(path->size() - 2)).ratio, c.ratio) << c.name;
    }
}

TEST(LayoutNodeEdits, SplittingOffABrowserTab)
{
    const LayoutNode tree = h(1, browser(2, {100, 101}, 100), agent(3, 200));
    const auto result = tree.splittingOffBrowserTab(uuid(100), uuid(2), DropZone::bottom);
    ASSERT_TRUE(result);
    // Both ids shown as ? are new: the split's and that of the pane that receives the tab. The old
    // pane keeps id 2 and its place.
    EXPECT_EQ(shape(result), "H1(V?(2,?),3)");
    // Tab 100 was the active one, so the tab left behind becomes active in its pane.
    EXPECT_EQ(result->contentOfPanel(uuid(2)), PanelContent(tabs({101}, 101)));
    const LayoutNode column = *sideObject(*result, true);
    EXPECT_EQ(split(column).second->asPanel()->content, PanelContent(tabs({100}, 100)));
    EXPECT_FALSE(split(column).second->asPanel()->isMinimized);
    EXPECT_EQ(split(column).ratio, 0.5);

    // A refusal gives an empty result, not an unchanged tree, so a caller can tell that no tab was
    // split off. Taking the only tab is refused too, since the old pane would be left without
    // tabs.
    const struct {
        const char *name;
        LayoutNode tree;
        int session;
        int panel;
        DropZone zone;
    } refused[] = {
        {"absent panel", tree, 100, 9, DropZone::left},
        {"not a browser", tree, 100, 3, DropZone::left},
        {"not one of its tabs", tree, 555, 2, DropZone::left},
        {"only tab", browser(2, {100}), 100, 2, DropZone::left},
        // Would put the one tab in place of all the panel's tabs.
        {"centre of its own panel", tree, 100, 2, DropZone::center},
    };
    for (const auto &c : refused) {
        EXPECT_FALSE(c.tree.splittingOffBrowserTab(uuid(c.session), uuid(c.panel), c.zone)) << c.name;
    }
}

TEST(LayoutNodeEdits, BrowserTabStates)
{
    using Edit = std::function<BrowserTabsState(const BrowserTabsState &)>;
    // The inner lambdas capture by value because they outlive the call that makes them; captured
    // references to the parameters would dangle. Adding a tab that is already there makes no
    // duplicate, but still activates it if asked.
    const auto add = [](int s, bool activate) -> Edit {
        return [=](const BrowserTabsState &t) { return t.addingTab(uuid(s), activate); };
    };
    // When the active tab goes, the tab after it becomes active, or the one before it if it was
    // last: from 1, 2, 3, removing active 2 gives 3 and removing active 3 gives 2. The last
    // remaining tab is not removed at this level.
    const auto remove = [](int s) -> Edit { return [=](const BrowserTabsState &t) { return t.removingTab(uuid(s)); }; };
    // An unknown tab does not leave the state alone: with 2 active among 1 and 2, activating 9
    // makes the first tab, 1, active.
    const auto activate = [](int s) -> Edit {
        return [=](const BrowserTabsState &t) { return t.activatingTab(uuid(s)); };
    };
    // The index counts places after the tab has been taken out: moving 1 to index 1 in 1, 2, 3
    // leaves 2, 3 and then gives 2, 1, 3. Indexes out of range are clamped, so 10 means the end
    // and -1 the start. The active tab stays active wherever it lands.
    const auto move = [](int s, qsizetype i) -> Edit {
        return [=](const BrowserTabsState &t) { return t.movingTab(uuid(s), i); };
    };
    const struct {
        const char *name;
        BrowserTabsState before;
        Edit edit;
        BrowserTabsState after;
    } cases[] = {
        {"add and activate", tabs({1, 2}, 2), add(3, true), tabs({1, 2, 3}, 3)},
        {"add in the background", tabs({1, 2}, 2), add(3, false), tabs({1, 2, 3}, 2)},
        {"add an existing tab", tabs({1, 2}, 2), add(1, true), tabs({1, 2}, 1)},
        {"remove the active last tab", tabs({1, 2, 3}, 3), remove(3), tabs({1, 2}, 2)},
        {"remove the active first tab", tabs({1, 2, 3}, 1), remove(1), tabs({2, 3}, 2)},
        {"remove the active middle tab", tabs({1, 2, 3}, 2), remove(2), tabs({1, 3}, 3)},
        {"remove another tab", tabs({1, 2, 3}, 3), remove(1), tabs({2, 3}, 3)},
        {"remove a missing tab", tabs({1, 2}, 2), remove(9), tabs({1, 2}, 2)},
        {"the only tab stays", tabs({1}, 1), remove(1), tabs({1}, 1)},
        {"activate a tab", tabs({1, 2}, 1), activate(2), tabs({1, 2}, 2)},
        {"activate a missing tab", tabs({1, 2}, 2), activate(9), tabs({1, 2}, 1)},
        {"move past the end", tabs({1, 2, 3}, 2), move(1, 10), tabs({2, 3, 1}, 2)},
        {"move before the start", tabs({1, 2, 3}, 2), move(3, -1), tabs({3, 1, 2}, 2)},
        {"move into the middle", tabs({1, 2, 3}, 1), move(1, 1), tabs({2, 1, 3}, 1)},
        {"move a missing tab", tabs({1, 2, 3}, 2), move(9, 0), tabs({1, 2, 3}, 2)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.edit(c.before), c.after) << c.name;
    }

    // Through the tree: only browser panels with that id change.
    const LayoutNode tree = h(1, browser(2, {100}), agent(3, 200));
    const LayoutNode added = tree.updatingBrowserTabs(uuid(2), add(101, true));
    EXPECT_EQ(added.contentOfPanel(uuid(2)), PanelContent(tabs({100, 101}, 101)));
    // Pane 3 exists but holds an agent, so the edit is not applied to it.
    EXPECT_EQ(tree.updatingBrowserTabs(uuid(3), add(101, true)), tree);
}

TEST(LayoutNodeEdits, ChangingAgentPanelsInPlace)
{
    // Builds the complete content, so the comparisons below cover session, project and type
    // together. Inside the lambda the parameter hides the project() builder used for the tree.
    const auto content = [](int session, std::optional<int> project, const char *type = "claude") {
        return PanelContent(PanelContent::Agent{uuid(session), project ? std::optional(uuid(*project)) : std::nullopt,
                                                AgentType(QString::fromLatin1(type))});
    };
    const LayoutNode tree = h(1, LayoutNode::panel(uuid(2), content(100, 50), true),
                              v(3, LayoutNode::panel(uuid(4), content(101, 50)), project(5, 50)));

    // The map goes from session to project and type. Session 101 is listed and takes both values;
    // session 100 is not listed and keeps its own.
    const LayoutNode remapped = tree.backfillAgentPanels({{uuid(101), {uuid(60), AgentType::codex()}}});
    EXPECT_EQ(remapped.contentOfPanel(uuid(4)), content(101, 60, "codex"));
    EXPECT_EQ(remapped.contentOfPanel(uuid(2)), content(100, 50));

    const LayoutNode replaced = tree.replacingAgentSession(uuid(100), uuid(110), std::nullopt, AgentType::codex());
    // The project passed in is taken as it is: nullopt removes project 50 instead of keeping it.
    // The pane's id and minimized mark survive the change of session.
    EXPECT_EQ(replaced.findPanel(uuid(2)), (LayoutNode::PanelNode{uuid(2), content(110, std::nullopt, "codex"), true}));
    EXPECT_EQ(replaced.contentOfPanel(uuid(4)), content(101, 50));

    const LayoutNode cleared = tree.clearingAgentProject(uuid(50));
    EXPECT_EQ(cleared.contentOfPanel(uuid(2)), content(100, std::nullopt));
    EXPECT_EQ(cleared.contentOfPanel(uuid(4)), content(101, std::nullopt));
    EXPECT_EQ(cleared.contentOfPanel(uuid(5)), PanelContent::project(uuid(50))); // services untouched
    // Minimized panes are edited like open ones and stay minimized.
    EXPECT_TRUE(*cleared.isPanelMinimized(uuid(2)));

    // Nothing matching: an equal tree.
    EXPECT_EQ(tree.clearingAgentProject(uuid(51)), tree);
    EXPECT_EQ(tree.replacingAgentSession(uuid(999), uuid(110), std::nullopt, AgentType::codex()), tree);
    EXPECT_EQ(tree.replacingPanelContent(uuid(3), agentContent(1)), tree); // a split is no panel
}

TEST(LayoutNodeEdits, RemovingOnePanel)
{
    // A shape of "nil" means an empty result, which comes from removing the last pane. An id that
    // matches no pane gives the tree back unchanged, not an empty result. Removing one pane of a
    // unit dissolves its split, so the other pane stands alone without the unit mark.
    const struct {
        const char *name;
        LayoutNode tree;
        int panel;
        const char *shape;
    } cases[] = {
        {"one of two", v(1, agent(2, 100), agent(3, 101)), 2, "3"},
        {"the only panel", agent(2, 100), 2, "nil"},
        {"missing", v(1, agent(2, 100), agent(3, 101)), 9, "V1(2,3)"},
        {"a split id removes nothing", v(1, agent(2, 100), agent(3, 101)), 1, "V1(2,3)"},
        {"nested: the sibling takes its split's place", h(1, v(4, agent(2, 100), agent(3, 101)), agent(5, 102)), 3,
         "H1(2,5)"},
        {"service pane of a unit", h(1, unit(), agent(3, 100)), 11, "H1(10,3)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shape(c.tree.removingPanel(uuid(c.panel))), c.shape) << c.name;
    }
    // The kept split keeps all its fields.
    const LayoutNode tree = h(1, v(4, agent(2, 100), agent(3, 101)), v(6, agent(7, 103, true), agent(8, 104)),
                              {.ratio = 0.8, .previousRatio = 0.6});
    const auto result = tree.removingPanel(uuid(2));
    // Split 4 had two children and disappears, with pane 3 moving up into its place. Split 6 and
    // the minimized mark inside it are not touched.
    EXPECT_EQ(shape(result), "H1(3,V6(7m,8))");
    // The user's 0.8 stays although the first side now holds one pane instead of two; removing a
    // single pane does not rebalance.
    EXPECT_EQ(split(*result).ratio, 0.8);
    EXPECT_EQ(split(*result).previousRatio, 0.6);
}

TEST(LayoutNodeEdits, RemovingBySets)
{
    const LayoutNode tree = h(1, agent(2, 100), v(3, agent(4, 101), agent(5, 102)), {.ratio = 0.8});

    const auto keepAB = tree.keepingPanels({uuid(2), uuid(4)});
    EXPECT_EQ(shape(keepAB), "H1(2,4)");
    // keepingPanels gives up the old 0.8 once a pane is dropped, and keeps it when all panes are
    // listed, as the next check shows.
    EXPECT_EQ(split(*keepAB).ratio, 0.5);
    EXPECT_EQ(split(*tree.keepingPanels({uuid(2), uuid(4), uuid(5)})).ratio, 0.8);
    EXPECT_EQ(shape(tree.keepingPanels({})), "nil");

    const auto agents = tree.removingAgentPanelsNotIn({uuid(100), uuid(101)});
    EXPECT_EQ(shape(agents), "H1(2,4)");
    // The same pane 5 is gone as in the keepingPanels case, but this edit leaves the ratio at 0.8.
    EXPECT_EQ(split(*agents).ratio, 0.8);
    EXPECT_EQ(shape(tree.removingAgentPanelsNotIn({})), "nil");

    // Only panels of the kind in question are looked at.
    const LayoutNode mixed = v(1, project(2, 200), v(3, agent(4, 100), project(5, 201)), {.ratio = 0.3});
    const auto services = mixed.removingServicePanelsNotIn({uuid(201)});
    // Service pane 2 is dropped, so split 3 takes the root's place. Agent pane 4 is not in the
    // set, yet stays because it is no service pane.
    EXPECT_EQ(shape(services), "V3(4,5)");
    EXPECT_EQ(shape(mixed.removingServicePanelsNotIn({})), "4");
    EXPECT_EQ(mixed.removingAgentPanelsNotIn({}).value().panelCount(), 2);
    // An empty set removes nothing here, since the tree has no browser pane to look at.
    EXPECT_EQ(mixed.removingBrowserTabsNotIn({}), mixed);
}

TEST(LayoutNodeEdits, RemovingBrowserTabs)
{
    const LayoutNode tree = h(1, browser(2, {100, 101, 102}, 101), v(3, browser(4, {103}), agent(5, 200)));
    // Pane 4 holds the single tab 103, so leaving 103 out of the set removes the pane and pane 5
    // replaces split 3. An active tab that survives stays active; when 101 goes, 100 takes over.
    const struct {
        const char *name;
        QSet<int> keep;
        const char *shape;
        // Empty means that pane 2 itself is expected to be gone.
        std::optional<BrowserTabsState> panel2;
    } cases[] = {
        {"all kept", {100, 101, 102, 103}, "H1(2,V3(4,5))", tabs({100, 101, 102}, 101)},
        {"active kept", {101, 102, 103}, "H1(2,V3(4,5))", tabs({101, 102}, 101)},
        {"active gone", {100, 102}, "H1(2,5)", tabs({100, 102}, 100)},
        {"none left", {103}, "V3(4,5)", std::nullopt},
    };
    for (const auto &c : cases) {
        QSet<QUuid> keep;
        for (int k : c.keep) {
            keep.insert(uuid(k));
        }
        const auto result = tree.removingBrowserTabsNotIn(keep);
        EXPECT_EQ(shape(result), c.shape) << c.name;
        // Agent pane 5 survives in all the cases, so the result is not empty and can be
        // dereferenced.
        const auto content = result->contentOfPanel(uuid(2));
        EXPECT_EQ(content ? std::optional(*content->asBrowser()) : std::nullopt, c.panel2) << c.name;
    }

    // One tab at a time: the panel goes with its last tab.
    const auto one = tree.removingBrowserTab(uuid(101), uuid(2));
    // Removing one tab activates the one after it, 102. The removal by set above chose 100 for the
    // same two remaining tabs.
    EXPECT_EQ(one->contentOfPanel(uuid(2)), PanelContent(tabs({100, 102}, 102)));
    EXPECT_EQ(shape(tree.removingBrowserTab(uuid(103), uuid(4))), "H1(2,5)");
    // With no other pane in the tree, losing the last tab empties the whole result.
    EXPECT_EQ(shape(browser(4, {103}).removingBrowserTab(uuid(103), uuid(4))), "nil");
    // Tree unchanged: a missing panel, a panel that is no browser, a session that is no tab.
    EXPECT_EQ(tree.removingBrowserTab(uuid(100), uuid(9)), tree);
    EXPECT_EQ(tree.removingBrowserTab(uuid(100), uuid(5)), tree);
    EXPECT_EQ(tree.removingBrowserTab(uuid(999), uuid(2)), tree);
}

TEST(LayoutNodeEdits, SwappingPanelsAndNodes)
{
    const LayoutNode tree = h(1, v(2, unit(), agent(3, 100, true)), agent(4, 101));

    // Two plain panels exchange contents; ids, places and minimized marks stay.
    const LayoutNode plain = tree.swappingPanels(uuid(3), uuid(4));
    EXPECT_EQ(shape(plain), "H1(V2(Vu30(10,11),3m),4)");
    // The shape lists ids, which a plain swap leaves in place, so the exchange shows up in the
    // contents alone.
    EXPECT_EQ(plain.contentOfPanel(uuid(3)), agentContent(101));
    EXPECT_EQ(plain.contentOfPanel(uuid(4)), agentContent(100));

    // A pane of a unit: the unit moves as one block, whichever pane was named.
    for (int named : {10, 11}) {
        const LayoutNode moved = tree.swappingPanels(uuid(named), uuid(4));
        // Here whole nodes change places and carry their ids along: 4 now stands where the unit
        // was. Pane 3 is not involved and stays minimized.
        EXPECT_EQ(shape(moved), "H1(V2(4,3m),Vu30(10,11))") << named;
        EXPECT_EQ(at(moved, 30), unit());
    }
    // Both panes of the same unit: contents exchange inside it.
    const LayoutNode inside = tree.swappingPanels(uuid(10), uuid(11));
    // The unit must not be moved against itself, so the ids and the shape stay as they were and
    // the contents cross.
    EXPECT_EQ(shape(inside), shape(tree));
    EXPECT_EQ(inside.contentOfPanel(uuid(10)), tree.contentOfPanel(uuid(11)));

    // swappingNodes also accepts split ids and moves the nodes whole. When one node contains the
    // other the tree comes back unchanged, because the swap would put a split inside itself. The
    // same holds when one id is missing.
    const struct {
        const char *name;
        int a;
        int b;
        const char *shape;
    } nodes[] = {
        {"split with a panel", 2, 4, "H1(4,V2(Vu30(10,11),3m))"},
        {"a split and a panel inside it", 2, 3, "H1(V2(Vu30(10,11),3m),4)"},
        {"a panel inside the other", 10, 30, "H1(V2(Vu30(10,11),3m),4)"},
        {"missing node", 2, 99, "H1(V2(Vu30(10,11),3m),4)"},
        {"the root and a panel", 1, 4, "H1(V2(Vu30(10,11),3m),4)"},
    };
    for (const auto &c : nodes) {
        EXPECT_EQ(shape(tree.swappingNodes(uuid(c.a), uuid(c.b))), c.shape) << c.name;
    }
    EXPECT_EQ(tree.swappingPanels(uuid(3), uuid(99)), tree);
}

TEST(LayoutNodeEdits, ReplacingNodesAndSettingRatios)
{
    const LayoutNode tree = h(1, v(2, agent(3, 100), agent(4, 101)), agent(5, 102));
    // The callback is given the matched node and returns its replacement; this one ignores what it
    // gets.
    const auto withPanel = [](const LayoutNode &) { return agent(9, 999); };
    EXPECT_EQ(shape(tree.replacingNode(uuid(2), withPanel)), "H1(9,5)");
    // Unlike the pane edits, this one also matches splits, and a match on the root replaces the
    // whole tree.
    EXPECT_EQ(shape(tree.replacingNode(uuid(1), withPanel)), "9");
    EXPECT_EQ(shape(tree.replacingNode(uuid(77), withPanel)), shape(tree));

    // Not clamped; panels are never matched.
    EXPECT_EQ(split(at(tree.settingRatio(uuid(2), 1.5), 2)).ratio, 1.5);
    EXPECT_EQ(tree.settingRatio(uuid(3), 0.1), tree);
    EXPECT_EQ(tree.settingRatio(uuid(77), 0.1), tree);

    const LayoutNode rebalanced =
        h(1, agent(2, 100), v(3, agent(4, 101), h(5, agent(6, 102), agent(7, 103)), {.ratio = 0.9}), {.ratio = 0.9})
            .rebalancedByPanelCount();
    // The ratio becomes the first side's share of the panes, whatever the axis: 1 of 4 at the
    // root, 1 of 3 in split 3 and 1 of 2 in split 5. The old 0.9 values are discarded.
    EXPECT_DOUBLE_EQ(split(rebalanced).ratio, 1.0 / 4.0);
    EXPECT_DOUBLE_EQ(split(at(rebalanced, 3)).ratio, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(split(at(rebalanced, 5)).ratio, 0.5);
}

TEST(LayoutNodeEdits, SettingTheAxisOfAUnit)
{
    // Turning a unit resets its ratio to the one for the new axis, 0.5 side by side or 19/31
    // stacked, and drops the earlier ratio, which belonged to the old axis. With a minimized side
    // the ratio 1.0 stays, as a reset would give space to the hidden pane. The same axis or a
    // plain split changes nothing.
    const struct {
        const char *name;
        LayoutNode node;
        SplitAxis axis;
        SplitAxis expectedAxis;
        double ratio;
        std::optional<double> previousRatio;
    } cases[] = {
        {"vertical unit to horizontal",
         v(30, device(10, 20), project(11, 20), {.ratio = 0.3, .unit = true, .previousRatio = 0.4}),
         SplitAxis::horizontal, SplitAxis::horizontal, 0.5, std::nullopt},
        {"horizontal unit to vertical", h(30, device(10, 20), project(11, 20), {.unit = true}), SplitAxis::vertical,
         SplitAxis::vertical, 19.0 / 31.0, std::nullopt},
        {"hidden side keeps the ratio",
         v(30, device(10, 20), project(11, 20, true), {.ratio = 1.0, .unit = true, .previousRatio = 0.6}),
         SplitAxis::horizontal, SplitAxis::horizontal, 1.0, std::nullopt},
        {"same axis: nothing",
         v(30, device(10, 20), project(11, 20), {.ratio = 0.3, .unit = true, .previousRatio = 0.4}),
         SplitAxis::vertical, SplitAxis::vertical, 0.3, 0.4},
        {"not a unit", v(30, device(10, 20), project(11, 20), {.ratio = 0.3}), SplitAxis::horizontal,
         SplitAxis::vertical, 0.3, std::nullopt},
    };
    for (const auto &c : cases) {
        const LayoutNode tree = h(1, c.node, agent(3, 100));
        // Kept as a value because the edited tree is a temporary that ends with this statement;
        // the reference below then points into this copy.
        const LayoutNode node = at(tree.settingUnitAxis(uuid(30), c.axis), 30);
        const auto &s = split(node);
        EXPECT_EQ(s.axis, c.expectedAxis) << c.name;
        EXPECT_DOUBLE_EQ(s.ratio, c.ratio) << c.name;
        EXPECT_EQ(s.previousRatio, c.previousRatio) << c.name;
    }
    // The id belongs to a pane, not to a split, so there is no axis to change.
    EXPECT_EQ(agent(3, 100).settingUnitAxis(uuid(3), SplitAxis::horizontal), agent(3, 100));
}

TEST(LayoutNodeEdits, EnsuringABrowserShare)
{
    // The ratio is the first side's share, so a browser on the second side has one minus it: at
    // 0.8 it gets 0.2, and 0.7 raises that to the required 0.3. A share that is already large
    // enough is not reduced. With browsers on both sides, or on neither, the ratio is left alone.
    // A browser deeper in a side counts for that side.
    const struct {
        const char *name;
        LayoutNode tree;
        double ratio;
    } cases[] = {
        {"browser second, too narrow", h(1, agent(2, 100), browser(3, {200}), {.ratio = 0.8}), 0.7},
        {"browser first, wide enough", h(1, browser(3, {200}), agent(2, 100), {.ratio = 0.8}), 0.8},
        {"browser first, too narrow", h(1, browser(3, {200}), agent(2, 100), {.ratio = 0.1}), 0.3},
        {"browsers on both sides", h(1, browser(3, {200}), browser(4, {201}), {.ratio = 0.1}), 0.1},
        {"no browser", h(1, agent(2, 100), agent(4, 101), {.ratio = 0.1}), 0.1},
        {"browser deep in the second side",
         h(1, agent(2, 100), v(5, agent(4, 101), browser(3, {200})), {.ratio = 0.95}), 0.7},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(split(c.tree.ensuringBrowserShare(0.3)).ratio, c.ratio) << c.name;
    }
    // Inner splits are adjusted too.
    const LayoutNode nested = v(1, h(2, browser(3, {200}), agent(4, 100), {.ratio = 0.05}), agent(5, 101));
    EXPECT_DOUBLE_EQ(split(at(nested.ensuringBrowserShare(0.3), 2)).ratio, 0.3);
}
