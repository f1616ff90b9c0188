// Views and their pane trees: the stored form with its tolerant rules, and the tree queries.

#include "RoundTrip.h"

#include "model/Layout.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace bramblet;
using bramblet::test::obj;

namespace {

// Checks how Layout, LayoutNode and PanelContent are read from JSON and written back, and what a
// pane tree answers when asked about its panels and splits. The helpers build small trees from
// plain numbers, so an expected result can be named by the same number that went in. The JSON
// tests feed literal objects, a fixture or a tree's own toJson output through fromJson, then look
// at the value or expect JsonError. The query tests mostly build trees in memory and compare
// returned ids. The tests share no mutable state here, so each can be changed or run by itself.
QUuid layoutId(int n)
{
    // Pads n with zeros to 12 decimal digits, so 50 gives an id ending in 000000000050. Decimal
    // digits are also hex digits, so the text parses as a UUID. n must not be negative: a minus
    // sign would make the text invalid and QUuid would come out null.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The panel id and the service id come from the same number space, so use different numbers in one
// tree unless two ids are meant to be equal.
LayoutNode projectPanel(int id, int service, bool minimized = false)
{
    return LayoutNode::panel(layoutId(id), PanelContent::project(layoutId(service)), minimized);
}

LayoutNode agentPanel(int id, int session, bool minimized = false)
{
    // The project is left empty on purpose: the backfill test relies on agents that do not yet
    // know their project.
    return LayoutNode::panel(layoutId(id), PanelContent::Agent{layoutId(session), std::nullopt, AgentType::claude()},
                             minimized);
}

// tabs must not be empty, because first() needs an element. The first tab becomes the active one.
LayoutNode browserPanel(int id, QList<int> tabs)
{
    QList<QUuid> ids;
    for (int t : tabs) {
        ids.append(layoutId(t));
    }
    return LayoutNode::panel(layoutId(id), BrowserTabsState{ids, ids.first()});
}

LayoutNode devicePanel(int id, int service)
{
    // The DevicePane gets its own id, 500 above the panel's, so a lookup that mixed up the two
    // would show: devicePanel(2, 200) has panel id 2 and pane id 502.
    return LayoutNode::panel(layoutId(id),
                             DevicePane{layoutId(id + 500), DevicePlatform::ios, QStringLiteral("UDID"),
                                        layoutId(service), SimulatorOrientation::portrait});
}

// The ratio is fixed at 0.5; a test that needs another ratio on a vertical split calls
// LayoutNode::split directly.
LayoutNode vsplitNode(int id, LayoutNode a, LayoutNode b, bool collapsed = false, bool unit = false)
{
    return LayoutNode::split(layoutId(id), SplitAxis::vertical, 0.5, std::move(a), std::move(b), collapsed, unit);
}

LayoutNode hsplitNode(int id, LayoutNode a, LayoutNode b, double ratio = 0.5)
{
    return LayoutNode::split(layoutId(id), SplitAxis::horizontal, ratio, std::move(a), std::move(b));
}

LayoutNode::PanelNode panelFromJson(const char *panelJson)
{
    // The panel is wrapped in a node object so that it is read through LayoutNode::fromJson, the
    // same entry point a stored tree uses.
    const QJsonObject node{{QStringLiteral("type"), QStringLiteral("panel")},
                           {QStringLiteral("panel"), obj(panelJson)}};
    // asPanel points into a temporary node, so the panel is returned by value; a reference would
    // dangle once the statement ends.
    return *LayoutNode::fromJson(node).asPanel();
}

} // namespace

TEST(LayoutJson, RoundTripThroughFile)
{
    const auto [first, second] = test::roundTripThroughFile<Layout>(QStringLiteral("layout.json"));
    EXPECT_EQ(first, second);
    // Layout equality ignores order and both times, so the comparison above would miss a change in
    // them. They are compared one by one.
    EXPECT_EQ(first.order, second.order);
    EXPECT_EQ(first.createdAt, second.createdAt);
    // The remainder of the milliseconds by 1000 is the part below one second; 500 means a time
    // ending in .5 was not cut to whole seconds.
    EXPECT_EQ(second.updatedAt.toMSecsSinceEpoch() % 1000, 500); // fractions of a second survive
    EXPECT_EQ(second.root.panelCount(), 4);
    const auto device = second.root.findPanel(QUuid(QStringLiteral("dddddddd-0000-4000-8000-000000000003")));
    // Stops the test here if the panel is absent or holds other content, since the next lines
    // dereference both.
    ASSERT_TRUE(device && device->content.asDevice());
    EXPECT_EQ(device->content.asDevice()->orientation, SimulatorOrientation::topLeft);
    EXPECT_EQ(device->content.asDevice()->platform, DevicePlatform::android);
}

TEST(LayoutJson, DefaultsAreFilledAndWrittenBack)
{
    // Leaves out order, icon and the panel's isMinimized, and gives color as null, which reads the
    // same as having no color.
    const Layout layout = Layout::fromJson(obj(R"({
        "id": "AAAAAAAA-0000-4000-8000-000000000001", "name": "V",
        "workspaceId": "AAAAAAAA-0000-4000-8000-000000000002", "color": null,
        "root": {"type": "panel", "panel": {"id": "AAAAAAAA-0000-4000-8000-000000000003",
                 "content": {"type": "project", "id": "AAAAAAAA-0000-4000-8000-000000000004"}}},
        "createdAt": 1, "updatedAt": 2})"));
    EXPECT_EQ(layout.order, 0);
    EXPECT_EQ(layout.icon, QStringLiteral("square.grid.2x2"));
    EXPECT_FALSE(layout.color);
    const QJsonObject written = layout.toJson();
    EXPECT_EQ(written.value(QStringLiteral("order")).toInt(), 0);
    EXPECT_EQ(written.value(QStringLiteral("icon")).toString(), QStringLiteral("square.grid.2x2"));
    // An unset color is left out of the written object rather than stored as null, whereas the
    // default icon is written out.
    EXPECT_FALSE(written.contains(QStringLiteral("color")));
    EXPECT_FALSE(written.value(QStringLiteral("root"))
                     .toObject()
                     .value(QStringLiteral("panel"))
                     .toObject()
                     .value(QStringLiteral("isMinimized"))
                     .toBool());
}

TEST(LayoutJson, RequiredKeysAndBadValuesFail)
{
    // A complete object that must load. The check at the end of the test proves this, so each
    // failure in the loop comes from the one key that was changed.
    const char *base = R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "name": "V",
        "workspaceId": "AAAAAAAA-0000-4000-8000-000000000002",
        "root": {"type": "panel", "panel": {"id": "AAAAAAAA-0000-4000-8000-000000000003",
                 "content": {"type": "project", "id": "AAAAAAAA-0000-4000-8000-000000000004"}}},
        "createdAt": 1, "updatedAt": 2})";
    // Each case breaks one key: missing, null, wrong type, malformed id or unknown node type. An
    // absent order is filled with 0, but an order of the wrong type, such as the string "2", is an
    // error and not a reason to use the default.
    const struct {
        const char *key;
        QJsonValue value; // Undefined removes the key
    } cases[] = {
        {"createdAt", QJsonValue::Undefined},
        {"updatedAt", QJsonValue::Null},
        {"name", 5},
        {"order", QStringLiteral("2")},
        {"id", QStringLiteral("not-a-uuid")},
        {"root", QJsonObject{{QStringLiteral("type"), QStringLiteral("tree")}}},
    };
    for (const auto &c : cases) {
        // Parsed afresh for each case, so the damage from one case does not carry over into the
        // next.
        QJsonObject o = obj(base);
        if (c.value.isUndefined()) {
            o.remove(QLatin1String(c.key));
        } else {
            o.insert(QLatin1String(c.key), c.value);
        }
        EXPECT_THROW(Layout::fromJson(o), JsonError) << c.key;
    }
    EXPECT_NO_THROW(Layout::fromJson(obj(base)));
}

TEST(LayoutJson, EqualityIgnoresOrderAndTimesHashByIdOnly)
{
    Layout a = Layout::makeNew(layoutId(1));
    // Copied rather than made anew, so that both share the same id and root and differ just in the
    // fields set below.
    Layout b = a;
    b.order = 9;
    b.createdAt = b.createdAt.addDays(-3);
    b.updatedAt = b.updatedAt.addSecs(5);
    EXPECT_EQ(a, b);
    b.icon = QStringLiteral("star");
    EXPECT_NE(a, b);
    // Starts from a again, because b already differs by its icon and would hide the effect of the
    // name.
    Layout renamed = a;
    renamed.name = QStringLiteral("Other");
    EXPECT_NE(a, renamed);
    // Equal layouts must have equal hashes, while unequal ones may share one. Hashing the id alone
    // meets this and keeps the hash stable when a view is renamed.
    EXPECT_EQ(qHash(a), qHash(renamed));
}

TEST(LayoutJson, TransferDataRoundTrips)
{
    const Layout layout = Layout::fromJson(test::fixtureObject(QStringLiteral("layout.json")));
    const auto back = Layout::fromTransferData(layout.transferData());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, layout);
    // The first input is valid JSON with a bad id, the second does not parse at all. Both give an
    // empty result instead of letting a JsonError out, unlike Layout::fromJson.
    EXPECT_FALSE(Layout::fromTransferData("{\"id\": 1}"));
    EXPECT_FALSE(Layout::fromTransferData("not json"));
}

TEST(PaneTreeJson, PanelFallbacks)
{
    // An older panel without content names its service in projectId.
    auto p = panelFromJson(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001",
                           "projectId": "AAAAAAAA-0000-4000-8000-000000000002"})");
    ASSERT_TRUE(p.content.asProject());
    EXPECT_EQ(p.content.asProject()->id, QUuid(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002")));
    EXPECT_FALSE(p.isMinimized);

    // Unknown content type falls back to projectId; without it the panel fails.
    p = panelFromJson(
        R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "content": {"type": "weird", "id": "AAAAAAAA-0000-4000-8000-000000000005"},
                      "projectId": "AAAAAAAA-0000-4000-8000-000000000002"})");
    EXPECT_TRUE(p.content.asProject());
    // The unknown content carries a valid id of its own, but that id is not used as a substitute
    // when projectId is missing.
    EXPECT_THROW(panelFromJson(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001",
                               "content": {"type": "weird", "id": "AAAAAAAA-0000-4000-8000-000000000005"}})"),
                 JsonError);

    // A device panel missing its deviceId becomes an empty pane named by the device pane's id.
    p = panelFromJson(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001",
                      "content": {"type": "device", "id": "AAAAAAAA-0000-4000-8000-000000000009"},
                      "projectId": "AAAAAAAA-0000-4000-8000-000000000009"})");
    ASSERT_TRUE(p.content.asProject());
    EXPECT_EQ(p.content.asProject()->id, QUuid(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000009")));
}

TEST(PaneTreeJson, ContentTolerantCases)
{
    const QUuid a(QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A"));
    const QUuid b(QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000B"));
    // c is deliberately not among the listed tabs, so it shows what happens when the stored id
    // names no tab.
    const QUuid c(QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000C"));
    // The content's id names the active tab. If it is in the list, that tab is active: id B with
    // tabs A and B gives B. If not, the first tab is: id C with A and B gives A. When tabs is
    // missing, empty, not an array or holds no valid id, the id itself becomes the single tab, so
    // in these cases the list ends up non-empty and the active tab is a member of it.
    const struct {
        const char *json;
        QList<QUuid> tabs;
        QUuid active;
    } browserCases[] = {
        {R"({"type":"browser","id":"AAAAAAAA-0000-4000-8000-00000000000C","tabs":["AAAAAAAA-0000-4000-8000-00000000000A","AAAAAAAA-0000-4000-8000-00000000000B"]})",
         {a, b},
         a},
        {R"({"type":"browser","id":"AAAAAAAA-0000-4000-8000-00000000000B","tabs":["AAAAAAAA-0000-4000-8000-00000000000A","AAAAAAAA-0000-4000-8000-00000000000B"]})",
         {a, b},
         b},
        {R"({"type":"browser","id":"AAAAAAAA-0000-4000-8000-00000000000C"})", {c}, c},
        {R"({"type":"browser","id":"AAAAAAAA-0000-4000-8000-00000000000C","tabs":[]})", {c}, c},
        {R"({"type":"browser","id":"AAAAAAAA-0000-4000-8000-00000000000C","tabs":"oops"})", {c}, c},
        {R"({"type":"browser","id":"AAAAAAAA-0000-4000-8000-00000000000C","tabs":["nope"]})", {c}, c},
    };
    for (const auto &bc : browserCases) {
        const PanelContent content = PanelContent::fromJson(obj(bc.json));
        ASSERT_TRUE(content.asBrowser()) << bc.json;
        EXPECT_EQ(content.asBrowser()->tabs, bc.tabs) << bc.json;
        EXPECT_EQ(content.asBrowser()->activeTabId, bc.active) << bc.json;
    }

    // A missing platform reads as ios. An orientation that is absent, out of range (7) or a string
    // ("3") reads as portrait, while the number 3 is accepted and gives topLeft.
    const struct {
        const char *json;
        DevicePlatform platform;
        SimulatorOrientation orientation;
    } deviceCases[] = {
        {R"({"type":"device","id":"AAAAAAAA-0000-4000-8000-00000000000A","deviceId":"X"})", DevicePlatform::ios,
         SimulatorOrientation::portrait},
        {R"({"type":"device","id":"AAAAAAAA-0000-4000-8000-00000000000A","deviceId":"X","orientation":7})",
         DevicePlatform::ios, SimulatorOrientation::portrait},
        {R"({"type":"device","id":"AAAAAAAA-0000-4000-8000-00000000000A","deviceId":"X","orientation":"3"})",
         DevicePlatform::ios, SimulatorOrientation::portrait},
        {R"({"type":"device","id":"AAAAAAAA-0000-4000-8000-00000000000A","deviceId":"X","orientation":3,"platform":"android"})",
         DevicePlatform::android, SimulatorOrientation::topLeft},
    };
    for (const auto &dc : deviceCases) {
        const PanelContent content = PanelContent::fromJson(obj(dc.json));
        ASSERT_TRUE(content.asDevice()) << dc.json;
        EXPECT_EQ(content.asDevice()->platform, dc.platform) << dc.json;
        EXPECT_EQ(content.asDevice()->orientation, dc.orientation) << dc.json;
    }

    // An agent with just an id gets the claude type and no project.
    const PanelContent agentContent =
        PanelContent::fromJson(obj(R"({"type":"agent","id":"AAAAAAAA-0000-4000-8000-00000000000A"})"));
    ASSERT_TRUE(agentContent.asAgent());
    EXPECT_EQ(agentContent.asAgent()->agentType, AgentType::claude());
    EXPECT_FALSE(agentContent.asAgent()->projectId);

    // The tolerance has limits. A bad orientation is replaced, but an unknown platform, a
    // malformed serviceId, or a projectId or agentType of the wrong type is an error. A project or
    // guide without an id fails too, even though the guide's id is not kept when it is present.
    const char *failing[] = {
        R"({"type":"device","id":"AAAAAAAA-0000-4000-8000-00000000000A","deviceId":"X","platform":"symbian"})",
        R"({"type":"device","id":"AAAAAAAA-0000-4000-8000-00000000000A","deviceId":"X","serviceId":"zz"})",
        R"({"type":"agent","id":"AAAAAAAA-0000-4000-8000-00000000000A","projectId":7})",
        R"({"type":"agent","id":"AAAAAAAA-0000-4000-8000-00000000000A","agentType":false})",
        R"({"type":"project"})",
        R"({"type":"guide"})",
    };
    for (const char *json : failing) {
        EXPECT_THROW(PanelContent::fromJson(obj(json)), JsonError) << json;
    }

    // The legacy guide pane opens as an empty pane, a new one each time.
    const char *guide = R"({"type":"guide","id":"AAAAAAAA-0000-4000-8000-00000000000A"})";
    const PanelContent g1 = PanelContent::fromJson(obj(guide));
    const PanelContent g2 = PanelContent::fromJson(obj(guide));
    ASSERT_TRUE(g1.asProject());
    EXPECT_NE(g1.asProject()->id, a);
    // Each read makes its own id, so reading the same stored guide twice gives contents that do
    // not compare equal.
    EXPECT_NE(g1, g2);
}

TEST(PaneTreeJson, SplitFlagsAndRatios)
{
    const LayoutNode tree = vsplitNode(1, projectPanel(2, 3), projectPanel(4, 5));
    const QJsonObject split = tree.toJson().value(QStringLiteral("split")).toObject();
    // A split with both flags off and no previous ratio writes none of these keys, and the read
    // below must still rebuild an equal tree from their absence.
    EXPECT_FALSE(split.contains(QStringLiteral("isCollapsed")));
    EXPECT_FALSE(split.contains(QStringLiteral("isUnit")));
    EXPECT_FALSE(split.contains(QStringLiteral("previousRatio")));
    EXPECT_EQ(LayoutNode::fromJson(tree.toJson()), tree);

    // Ratios are not compared with a loose tolerance: a difference of 0.0000001 already makes two
    // otherwise identical splits unequal.
    EXPECT_NE(LayoutNode::split(layoutId(1), SplitAxis::vertical, 0.5, projectPanel(2, 3), projectPanel(4, 5)),
              LayoutNode::split(layoutId(1), SplitAxis::vertical, 0.5000001, projectPanel(2, 3), projectPanel(4, 5)));

    QJsonObject bad = tree.toJson();
    // value() returns a copy, so the edited split has to be inserted back into bad; changing s
    // alone would leave the tree valid.
    QJsonObject s = bad.value(QStringLiteral("split")).toObject();
    s.insert(QStringLiteral("axis"), QStringLiteral("diagonal"));
    bad.insert(QStringLiteral("split"), s);
    EXPECT_THROW(LayoutNode::fromJson(bad), JsonError);
}

TEST(PaneTreeJson, NonFiniteRatioStillWritable)
{
    // A stray NaN must not make the view unwritable forever.
    for (double ratio : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // The previous ratio is bad as well, with negative infinity, so both stored ratios are
        // tested in one pass.
        const LayoutNode tree =
            LayoutNode::split(layoutId(1), SplitAxis::horizontal, ratio, projectPanel(2, 3), projectPanel(4, 5), false,
                              false, -std::numeric_limits<double>::infinity());
        // Goes through real bytes, because JSON has no way to write NaN or infinity; the values
        // must be replaced by the time the text is made.
        const QByteArray bytes = json::profileBytes(tree.toJson());
        const LayoutNode back = LayoutNode::fromJson(json::parseObject(bytes));
        const double written = back.asSplit()->ratio;
        EXPECT_TRUE(std::isfinite(written));
        // The replacement for the ratio may be any value from 0 to 1, whereas negative infinity in
        // previousRatio must come back as exactly 0.
        EXPECT_GE(written, 0.0);
        EXPECT_LE(written, 1.0);
        EXPECT_EQ(*back.asSplit()->previousRatio, 0.0);
    }
}

TEST(PaneTreeQueries, SinglePanel)
{
    const LayoutNode tree = projectPanel(1, 2);
    ASSERT_TRUE(tree.pathTo(layoutId(1)));
    // A path includes the node it leads to, so the root's own path has length 1 and not 0.
    EXPECT_EQ(tree.pathTo(layoutId(1))->size(), 1);
    EXPECT_FALSE(tree.parentSplitId(layoutId(1)));
    EXPECT_FALSE(tree.unitSplitId(layoutId(1)));
    EXPECT_FALSE(tree.collapsedSplitContaining(layoutId(1)));
    EXPECT_EQ(tree.lastPanelId(), layoutId(1));
    // A lone panel counts as one column and also as a stack of one, so callers get a non-empty
    // list without a special case.
    EXPECT_EQ(tree.columns(), QList<LayoutNode>{tree});
    EXPECT_EQ(tree.stackMembers(), QList<LayoutNode>{tree});
    EXPECT_FALSE(tree.pathTo(layoutId(99)));
}

TEST(PaneTreeQueries, AgentVisibility)
{
    // Two panels show session 50 and the first is minimized, so a search that counts minimized
    // panels gives 1 and one that skips them gives 2.
    const LayoutNode tree = hsplitNode(10, agentPanel(1, 50, true), agentPanel(2, 50));
    EXPECT_EQ(tree.panelIdForAgentSession(layoutId(50)), layoutId(1));
    EXPECT_EQ(tree.visiblePanelIdForAgentSession(layoutId(50)), layoutId(2));
    EXPECT_TRUE(tree.isAgentPanelVisible(layoutId(50)));
    // Session 77 has no panel in this tree, so the answer comes from session 50, and its visible
    // panel 2 is taken over the minimized panel 1 that stands earlier.
    EXPECT_EQ(tree.agentAnchorPanelId({layoutId(77), layoutId(50)}), layoutId(2));

    // Below a collapsed split an agent is neither visible nor an anchor, even when not minimized.
    const LayoutNode hidden =
        hsplitNode(11, vsplitNode(12, agentPanel(3, 60), projectPanel(4, 5), true), agentPanel(6, 61, true));
    EXPECT_FALSE(hidden.isAgentPanelVisible(layoutId(60)));
    EXPECT_FALSE(hidden.firstAgentPanelId(true));
    // Passing false lets in minimized panels but not those below a collapsed split: the result is
    // 6, although panel 3 comes first in the tree.
    EXPECT_EQ(hidden.firstAgentPanelId(false), layoutId(6));
    // The panel of session 60 is hidden by the collapsed split, so the anchor falls back to panel
    // 6, which is minimized and belongs to another session.
    EXPECT_EQ(hidden.agentAnchorPanelId({layoutId(60)}), layoutId(6));
}

TEST(PaneTreeQueries, StacksUnitsAndCollapsedSplits)
{
    const LayoutNode stack =
        vsplitNode(10, projectPanel(1, 101), vsplitNode(11, projectPanel(2, 102), projectPanel(3, 103)));
    // Vertical splits nested in one another form a single stack, so 1, 2 and 3 are all members and
    // the inner split is not.
    EXPECT_EQ(stack.stackMembers().size(), 3);
    // Gives the outermost split of the stack, 10, and not 11, the split that directly holds panel
    // 2.
    EXPECT_EQ(stack.parentSplitId(layoutId(2)), layoutId(10));
    EXPECT_EQ(stack.parentSplitId(layoutId(1)), layoutId(10));
    // Split 11 is part of the inside of the stack rather than a member, so it has no parent split.
    EXPECT_FALSE(stack.parentSplitId(layoutId(11)));
    EXPECT_EQ(stack.stackMemberIds(layoutId(3)), (QList<QUuid>{layoutId(1), layoutId(2), layoutId(3)}));

    const LayoutNode withRow =
        vsplitNode(20, projectPanel(1, 101), hsplitNode(21, projectPanel(2, 102), projectPanel(3, 103)));
    // Panel 2 sits in a row inside the stack, so it has no stack parent itself. The row as a
    // whole, split 21, is the member of 20.
    EXPECT_FALSE(withRow.parentSplitId(layoutId(2)));
    EXPECT_EQ(withRow.parentSplitId(layoutId(21)), layoutId(20));

    const LayoutNode unit =
        hsplitNode(30, agentPanel(1, 50), vsplitNode(31, devicePanel(2, 200), projectPanel(3, 200), false, true));
    EXPECT_EQ(unit.parentSplitId(layoutId(2)), layoutId(31));
    EXPECT_EQ(unit.unitSplitId(layoutId(3)), layoutId(31));
    // The stack ends at the horizontal split above it, so the agent in panel 1 is not listed.
    EXPECT_EQ(unit.stackMemberIds(layoutId(2)), (QList<QUuid>{layoutId(2), layoutId(3)}));
    const LayoutNode collapsedUnit =
        hsplitNode(30, agentPanel(1, 50), vsplitNode(31, devicePanel(2, 200), projectPanel(3, 200), true, true));
    // Collapsing takes away the stack parent, but the panels still belong to their unit, so
    // unitSplitId keeps finding 31.
    EXPECT_FALSE(collapsedUnit.parentSplitId(layoutId(2)));
    EXPECT_EQ(collapsedUnit.unitSplitId(layoutId(2)), layoutId(31));

    const LayoutNode collapsedRoot =
        vsplitNode(40, projectPanel(1, 101), vsplitNode(41, projectPanel(2, 102), projectPanel(3, 103)), true);
    // The collapsed split need not be the direct parent: panel 3 lies in 41, which is open, and
    // the search reports 40 above it.
    EXPECT_EQ(collapsedRoot.collapsedSplitContaining(layoutId(3)), layoutId(40));
    EXPECT_FALSE(collapsedRoot.parentSplitId(layoutId(2)));
    EXPECT_FALSE(collapsedRoot.parentSplitId(layoutId(41)));

    // A pair needs the device first, the project pane second and the same service in both. The
    // next two lines break the order and then the service, 200 against 201.
    EXPECT_TRUE(LayoutNode::isDeviceUnitPair(devicePanel(2, 200), projectPanel(3, 200)));
    EXPECT_FALSE(LayoutNode::isDeviceUnitPair(projectPanel(3, 200), devicePanel(2, 200)));
    EXPECT_FALSE(LayoutNode::isDeviceUnitPair(devicePanel(2, 200), projectPanel(3, 201)));
}

TEST(PaneTreeQueries, WeightsAndShares)
{
    const LayoutNode allMinimized = vsplitNode(1, projectPanel(2, 3, true), agentPanel(4, 5, true));
    // Minimized panels add no weight, so a split that holds nothing else weighs exactly 0. Code
    // that divides by a weight must allow for this.
    EXPECT_EQ(allMinimized.weight(), 0.0);
    const LayoutNode unitHiddenService = LayoutNode::split(layoutId(6), SplitAxis::vertical, 0.5, devicePanel(7, 8),
                                                           projectPanel(9, 8, true), false, true);
    EXPECT_EQ(unitHiddenService.asSplit()->unitRatio(), 0.5);
    const LayoutNode unitShown = vsplitNode(6, devicePanel(7, 8), projectPanel(9, 8), false, true);
    // unitRatio is not simply the stored ratio. Both units store 0.5, yet with both panes shown
    // the result is 19/31, about 0.613; with the project pane minimized it is 0.5.
    EXPECT_DOUBLE_EQ(unitShown.asSplit()->unitRatio(), 19.0 / 31.0);
    // isStacked does not follow the axis alone: this unit is split horizontally and still counts
    // as stacked while its project pane is minimized.
    EXPECT_TRUE(LayoutNode::split(layoutId(6), SplitAxis::horizontal, 0.5, devicePanel(7, 8), projectPanel(9, 8, true),
                                  false, true)
                    .asSplit()
                    ->isStacked());

    EXPECT_DOUBLE_EQ(hsplitNode(1, browserPanel(2, {3}), agentPanel(4, 5), 0.3).widestBrowserShare(), 0.3);
    // The browser is on the second side, which gets 1 - 0.3 = 0.7 of the width. The vertical split
    // inside divides height, so its 0.5 must not be multiplied in, which would give 0.35.
    EXPECT_DOUBLE_EQ(hsplitNode(1, agentPanel(4, 5), vsplitNode(6, browserPanel(2, {3}), agentPanel(7, 8)), 0.3)
                         .widestBrowserShare(),
                     0.7);
}

TEST(PaneTreeQueries, ListsAndSearchesFollowTreeOrder)
{
    const Layout layout = Layout::fromJson(test::fixtureObject(QStringLiteral("layout.json")));
    const LayoutNode &root = layout.root;
    const QUuid tabA(QStringLiteral("ffffffff-0000-4000-8000-000000000001"));
    const QUuid tabB(QStringLiteral("ffffffff-0000-4000-8000-000000000002"));
    EXPECT_EQ(root.browserSessionIds(), (QList<QUuid>{tabA, tabB}));
    // Just the selected tab of the browser panel is reported here, while the line above lists both
    // tabs in their order.
    EXPECT_EQ(root.activeBrowserSessionIds(), QList<QUuid>{tabB});
    EXPECT_EQ(root.agentSessionIds(), QList<QUuid>{QUuid(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000001"))});
    EXPECT_EQ(root.minimizedContents().size(), 1);
    // A browser panel is found by a tab in its list, even when, like tabA, that tab is not the
    // active one.
    EXPECT_EQ(root.panelIdForBrowserSession(tabA), QUuid(QStringLiteral("dddddddd-0000-4000-8000-000000000002")));
    EXPECT_EQ(root.columns().size(), 2);
    EXPECT_TRUE(root.containsHorizontalSplit());
    EXPECT_TRUE(root.containsBrowserPanel());
    EXPECT_EQ(root.lastPanelId(), QUuid(QStringLiteral("dddddddd-0000-4000-8000-000000000004")));

    int calls = 0;
    // Returning false keeps the search going to the end of the tree, so the counter sees each
    // browser panel instead of stopping at the first match.
    EXPECT_FALSE(root.firstBrowserPanelIdMatching([&](const LayoutNode::PanelNode &) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1); // only browser panels are asked
}

TEST(PaneTreeQueries, RemappingAgentPanelsFillsSessionsFromTheMap)
{
    // The tree holds sessions 50 and 51, but the map below knows 51 alone, so one agent must
    // change and the other must not.
    const LayoutNode tree = hsplitNode(10, agentPanel(1, 50), vsplitNode(11, agentPanel(2, 51), projectPanel(3, 4)));
    // Keyed by the agent's session id, not by its panel id; the value holds the project, which may
    // be empty, and the agent type.
    QHash<QUuid, std::pair<std::optional<QUuid>, AgentType>> sessions;
    sessions.insert(layoutId(51), {layoutId(99), AgentType(QStringLiteral("codex"))});
    // Returns a new tree and leaves the source as it was, so the two can be compared below.
    const LayoutNode filled = tree.backfillAgentPanels(sessions);
    const auto panel = filled.findPanel(layoutId(2));
    ASSERT_TRUE(panel && panel->content.asAgent());
    EXPECT_EQ(panel->content.asAgent()->projectId, layoutId(99));
    // The type from the map replaces the claude type that agentPanel had set; it does not just
    // fill an empty one.
    EXPECT_EQ(panel->content.asAgent()->agentType.id(), QStringLiteral("codex"));
    // Session 50 is not in the map, so its panel keeps its type and its empty project.
    EXPECT_EQ(filled.findPanel(layoutId(1)), tree.findPanel(layoutId(1)));
    EXPECT_EQ(tree.backfillAgentPanels({}), tree);
}
