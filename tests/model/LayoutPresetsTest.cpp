// Generated pane trees and the rearrangement presets: the tree each builds, which presets a set
// of panes is offered, and the fresh nodes every tree is made of.

#include "LayoutTreeBuilder.h"

#include "model/LayoutPresets.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test::tree;
namespace P = bramblet::LayoutPresets;

namespace {

PanelContent svc(int n)
{
    return PanelContent::project(uuid(n));
}
PanelContent web(int n)
{
    return tabs({n});
}
PanelContent bot(int n)
{
    return agentContent(n);
}
PanelContent dev(int n, int service)
{
    return DevicePane{uuid(n), DevicePlatform::android, QStringLiteral("SERIAL"), uuid(service),
                      SimulatorOrientation::portrait};
}

QString label(const PanelContent &c)
{
    switch (c.kind()) {
    case PanelContent::Kind::project:
        return QStringLiteral("s%1").arg(number(c.asProject()->id));
    case PanelContent::Kind::browser:
        return QStringLiteral("b%1").arg(number(c.asBrowser()->activeTabId));
    case PanelContent::Kind::agent:
        return QStringLiteral("a%1").arg(number(c.asAgent()->id));
    case PanelContent::Kind::device:
        return QStringLiteral("d%1").arg(number(c.asDevice()->id));
    }
    return {};
}

// "H0.75(b1,V0.5(a2,s3))": axis, ratio to four places, then both sides; panels by content.
QString describe(const LayoutNode &node)
{
    if (const auto *p = node.asPanel()) {
        return label(p->content);
    }
    const auto &s = *node.asSplit();
    return (s.axis == SplitAxis::horizontal ? QStringLiteral("H") : QStringLiteral("V")) +
        QString::number(s.ratio, 'g', 4) + u'(' + describe(s.first.node()) + u',' + describe(s.second.node()) + u')';
}

// Every node is new (an id made here, never repeated) and in its plain state.
void expectFreshNodes(const LayoutNode &node, QSet<QUuid> &seen)
{
    EXPECT_EQ(number(node.id()), -1) << "reused id";
    EXPECT_FALSE(seen.contains(node.id())) << "id used twice";
    seen.insert(node.id());
    if (const auto *p = node.asPanel()) {
        EXPECT_FALSE(p->isMinimized);
        return;
    }
    const auto &s = *node.asSplit();
    EXPECT_FALSE(s.previousRatio.has_value());
    EXPECT_FALSE(s.isCollapsed);
    EXPECT_FALSE(s.isUnit);
    expectFreshNodes(s.first.node(), seen);
    expectFreshNodes(s.second.node(), seen);
}

void expectFreshNodes(const LayoutNode &node)
{
    QSet<QUuid> seen;
    expectFreshNodes(node, seen);
}

QList<QUuid> services(int count)
{
    QList<QUuid> ids;
    for (int i = 1; i <= count; ++i) {
        ids.append(uuid(i));
    }
    return ids;
}

std::string nameOf(const char *text)
{
    std::string name;
    for (const char *c = text; *c != 0; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

} // namespace

namespace {

struct GenerateCase {
    int count;
    const char *tree;
};

class GenerateLayout : public testing::TestWithParam<GenerateCase> {};

} // namespace

TEST_P(GenerateLayout, ArrangesServicesByCount)
{
    const LayoutNode tree = P::generateLayout(services(GetParam().count));
    EXPECT_EQ(describe(tree).toStdString(), GetParam().tree);
    expectFreshNodes(tree);
    EXPECT_EQ(tree.projectIds(), services(GetParam().count)); // every service once, in order
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GenerateLayout,
    testing::Values(GenerateCase{1, "s1"}, GenerateCase{2, "H0.5(s1,s2)"}, GenerateCase{3, "H0.3333(s1,H0.5(s2,s3))"},
                    GenerateCase{4, "V0.5(H0.5(s1,s2),H0.5(s3,s4))"},
                    GenerateCase{5, "V0.5(H0.5(s1,s2),H0.3333(s3,H0.5(s4,s5)))"},
                    GenerateCase{6, "V0.5(H0.3333(s1,H0.5(s2,s3)),H0.3333(s4,H0.5(s5,s6)))"},
                    GenerateCase{7, "V0.3333(H0.3333(s1,H0.5(s2,s3)),V0.5(H0.5(s4,s5),H0.5(s6,s7)))"},
                    GenerateCase{8, "V0.3333(H0.3333(s1,H0.5(s2,s3)),V0.5(H0.5(s4,s5),H0.3333(s6,H0.5(s7,s8))))"},
                    GenerateCase{9, "V0.3333(V0.5(H0.5(s1,s2),H0.5(s3,s4)),V0.5(H0.5(s5,s6),H0.3333(s7,H0.5(s8,s9))))"},
                    GenerateCase{13,
                                 "V0.25(V0.5(H0.5(s1,s2),H0.5(s3,s4)),V0.3333(V0.5(H0.5(s5,s6),H0.5(s7,s8)),"
                                 "V0.5(H0.5(s9,s10),H0.3333(s11,H0.5(s12,s13)))))"}),
    [](const testing::TestParamInfo<GenerateCase> &info) { return std::to_string(info.param.count) + "Services"; });

TEST(LayoutPresetBlocks, EmptyListsAreProgrammingErrors)
{
    const auto message = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const P::PresetError &e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([] { P::generateLayout({}); }), "Cannot generate layout for empty project list");
    EXPECT_EQ(message([] { P::row({}); }), "Cannot build row from empty array");
    EXPECT_EQ(message([] { P::stack({}, SplitAxis::vertical); }), "Cannot build stack from empty array");
    EXPECT_THROW(P::mainPlusStack({svc(1)}, SplitAxis::vertical, SplitAxis::horizontal, 0.5), P::PresetError);
}

TEST(LayoutPresetBlocks, PairUsesTwoContentsAtMost)
{
    EXPECT_EQ(describe(P::pair(SplitAxis::vertical, {svc(1), svc(2), svc(3)}, 0.3)).toStdString(), "V0.3(s1,s2)");
    EXPECT_EQ(describe(P::pair(SplitAxis::vertical, {web(4)}, 0.3)).toStdString(), "b4");
    // With nothing to show, a pane naming no service at all.
    const LayoutNode none = P::pair(SplitAxis::horizontal, {}, 0.5);
    ASSERT_TRUE(none.isPanel());
    ASSERT_NE(none.asPanel()->content.asProject(), nullptr);
    EXPECT_EQ(number(none.asPanel()->content.asProject()->id), -1);
}

TEST(LayoutPresetBlocks, PartitionKeepsOrderWithinEachKind)
{
    const P::Partition parts = P::partitionContents({bot(1), svc(2), web(3), dev(4, 2), bot(5), web(6)});
    EXPECT_EQ(parts.browsers, (QList<PanelContent>{web(3), web(6)}));
    EXPECT_EQ(parts.others, (QList<PanelContent>{svc(2), dev(4, 2)}));
    EXPECT_EQ(parts.agents, (QList<PanelContent>{bot(1), bot(5)}));
}

namespace {

struct OfferCase {
    const char *name;
    QList<PanelContent> contents;
    QStringList offered;
};

class OfferedPresets : public testing::TestWithParam<OfferCase> {};

} // namespace

TEST_P(OfferedPresets, FitTheCountAndKindsOfPanes)
{
    QStringList ids;
    for (const auto &preset : P::availablePresets(GetParam().contents)) {
        ids.append(preset.id);
    }
    EXPECT_EQ(ids, GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Panes, OfferedPresets,
    testing::Values(OfferCase{"OnePane", {svc(1)}, {}},
                    OfferCase{"TwoServices",
                              {svc(1), svc(2)},
                              {"equal-columns", "equal-rows", "top-heavy-rows", "bottom-heavy-rows", "left-main",
                               "right-main"}},
                    OfferCase{"TwoWithBrowser",
                              {web(1), bot(2)},
                              {"equal-columns", "equal-rows", "top-heavy-rows", "bottom-heavy-rows", "left-main",
                               "right-main", "browser-sidebar"}},
                    OfferCase{"ThreeWithBrowser",
                              {svc(1), web(2), svc(3)},
                              {"three-columns", "left-right-stack", "right-left-stack", "top-bottom-row",
                               "browser-sidebar", "browser-side"}},
                    OfferCase{"ThreeWithBrowserAndAgent",
                              {svc(1), web(2), bot(3)},
                              {"three-columns", "left-right-stack", "right-left-stack", "top-bottom-row",
                               "browser-sidebar", "dashboard", "browser-side"}},
                    OfferCase{"FourPlain", {svc(1), svc(2), dev(3, 2), svc(4)}, {"2x2-grid", "left-right-stack-3"}},
                    OfferCase{"FourWithAgent",
                              {svc(1), svc(2), bot(3), svc(4)},
                              {"2x2-grid-agents-top", "2x2-grid-agents-right", "2x2-grid", "left-right-stack-3"}},
                    OfferCase{"FiveWithBrowserAndAgent",
                              {svc(1), web(2), bot(3), svc(4), svc(5)},
                              {"3-left-2-right", "2-top-3-bottom", "browser-sidebar", "dashboard"}},
                    OfferCase{"SixPlain", {svc(1), svc(2), svc(3), svc(4), svc(5), svc(6)}, {}}),
    [](const testing::TestParamInfo<OfferCase> &info) { return std::string(info.param.name); });

namespace {

struct BuildCase {
    const char *preset;
    QList<PanelContent> contents;
    const char *tree;
    const char *variant = "";
};

class PresetBuild : public testing::TestWithParam<BuildCase> {};

} // namespace

TEST_P(PresetBuild, BuildsItsArrangement)
{
    const auto &presets = P::rearrangementPresets();
    const auto it = std::find_if(presets.cbegin(), presets.cend(),
                                 [](const P::RearrangementPreset &p) { return p.id == GetParam().preset; });
    ASSERT_NE(it, presets.cend());
    const LayoutNode tree = it->build(GetParam().contents);
    EXPECT_EQ(describe(tree).toStdString(), GetParam().tree);
    expectFreshNodes(tree);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PresetBuild,
    testing::Values(
        BuildCase{"equal-columns", {svc(1), svc(2)}, "H0.5(s1,s2)"},
        BuildCase{"equal-rows", {svc(1), svc(2)}, "V0.5(s1,s2)"},
        BuildCase{"top-heavy-rows", {svc(1), svc(2)}, "V0.7(s1,s2)"},
        BuildCase{"bottom-heavy-rows", {svc(1), svc(2)}, "V0.3(s1,s2)"},
        BuildCase{"left-main", {svc(1), svc(2)}, "H0.7(s1,s2)"},
        BuildCase{"right-main", {svc(1), svc(2)}, "H0.3(s1,s2)"},
        // A device pane with its service is placed like any other pane, without a unit.
        BuildCase{"equal-columns", {dev(1, 2), svc(2)}, "H0.5(d1,s2)", "DeviceAndService"},
        BuildCase{"three-columns", {svc(1), svc(2), svc(3)}, "H0.3333(s1,H0.5(s2,s3))"},
        BuildCase{"left-right-stack", {svc(1), svc(2), svc(3)}, "H0.5(s1,V0.5(s2,s3))"},
        BuildCase{"right-left-stack", {svc(1), svc(2), svc(3)}, "H0.5(V0.5(s1,s2),s3)"},
        BuildCase{"top-bottom-row", {svc(1), svc(2), svc(3)}, "V0.5(s1,H0.5(s2,s3))"},
        BuildCase{"2x2-grid-agents-top", {svc(1), web(2), bot(3), bot(4)}, "V0.55(H0.5(a3,a4),H0.5(b2,s1))"},
        BuildCase{"2x2-grid-agents-right", {svc(1), svc(2), web(3), bot(4)}, "H0.5(V0.55(s1,s2),V0.55(a4,b3))"},
        BuildCase{"2x2-grid-agents-right",
                  {bot(1), bot(2), bot(3), svc(4)},
                  "H0.5(V0.55(s4,a3),V0.55(a1,a2))",
                  "ThirdAgentGoesLeft"},
        BuildCase{"2x2-grid", {svc(1), svc(2), svc(3), svc(4)}, "V0.5(H0.5(s1,s2),H0.5(s3,s4))"},
        BuildCase{"left-right-stack-3", {svc(1), svc(2), svc(3), svc(4)}, "H0.4(s1,V0.3333(s2,V0.5(s3,s4)))"},
        BuildCase{
            "3-left-2-right", {svc(1), svc(2), svc(3), svc(4), svc(5)}, "H0.6(V0.3333(s1,V0.5(s2,s3)),V0.5(s4,s5))"},
        BuildCase{
            "2-top-3-bottom", {svc(1), svc(2), svc(3), svc(4), svc(5)}, "V0.5(H0.5(s1,s2),H0.3333(s3,H0.5(s4,s5)))"},
        BuildCase{"browser-sidebar", {web(1), bot(2)}, "H0.75(b1,a2)"},
        BuildCase{"browser-sidebar", {svc(1), web(2), bot(3), web(4)}, "H0.75(b2,V0.3333(a3,V0.5(s1,b4)))", "Sorted"},
        BuildCase{"dashboard", {web(1), svc(2), bot(3)}, "H0.75(V0.72(b1,s2),a3)"},
        BuildCase{"dashboard", {bot(1), web(2), bot(3)}, "H0.75(b2,V0.5(a1,a3))", "NothingBelow"},
        BuildCase{"browser-side", {web(1), svc(2), svc(3)}, "H0.75(V0.72(b1,s2),s3)"},
        BuildCase{"browser-side", {svc(1), bot(2), web(3)}, "H0.75(V0.72(b3,s1),a2)", "AgentAtTheSide"},
        BuildCase{"browser-side", {web(1), svc(2), svc(2)}, "H0.75(V0.72(b1,s2),s2)", "RestAllEqual"}),
    [](const testing::TestParamInfo<BuildCase> &info) {
        return nameOf(info.param.preset) + nameOf(info.param.variant);
    });

TEST(PresetBuild, ContentsOutsideTheLimitsAreProgrammingErrors)
{
    const auto build = [](const char *id, const QList<PanelContent> &contents) {
        for (const auto &p : P::rearrangementPresets()) {
            if (p.id == QString::fromLatin1(id)) {
                return p.build(contents);
            }
        }
        throw std::runtime_error("no preset");
    };
    EXPECT_THROW(build("2x2-grid", {svc(1), svc(2), svc(3)}), P::PresetError);
    EXPECT_THROW(build("browser-sidebar", {svc(1), svc(2)}), P::PresetError);
    EXPECT_THROW(build("dashboard", {web(1), svc(2), svc(3)}), P::PresetError);
}

TEST(PresetBuild, TableHoldsNineteenPresetsWithUniqueIds)
{
    QSet<QString> ids;
    for (const auto &p : P::rearrangementPresets()) {
        ids.insert(p.id);
    }
    EXPECT_EQ(P::rearrangementPresets().size(), 19);
    EXPECT_EQ(ids.size(), 19);
}
