/*
 * Turns lists of pane contents or service ids into binary trees of LayoutNode. Arrangements of
 * several panes are nested two-way splits whose ratio is the share of the first child, and panelOf
 * and splitOf give the nodes their ids. makePresets ties each rearrangement to the limits it
 * needs, availablePresets tests those limits against the contents at hand, and the build function
 * of a preset checks its own needs again through require. The one piece of shared state is the
 * preset table, built once and then only read.
 */
#include "model/LayoutPresets.h"

#include <algorithm>

namespace bramblet::LayoutPresets {

QString PresetError::domain() const
{
    return QStringLiteral("LayoutPresets");
}

namespace {

LayoutNode panelOf(const PanelContent &content)
{
    // A new id on every call, so arranging the same contents twice gives trees with different node
    // ids. An id taken from the old tree finds nothing in the new one.
    return LayoutNode::panel(QUuid::createUuid(), content);
}

LayoutNode splitOf(SplitAxis axis, double ratio, LayoutNode first, LayoutNode second)
{
    return LayoutNode::split(QUuid::createUuid(), axis, ratio, std::move(first), std::move(second));
}

// Callers use it before they index a list or take its first element, because QList checks the
// range only by assertion. The message is read as Latin-1, so keep it to plain ASCII.
void require(bool condition, const char *message)
{
    if (!condition) {
        throw PresetError(QString::fromLatin1(message));
    }
}

QList<PanelContent> servicesAsContents(const QList<QUuid> &ids)
{
    QList<PanelContent> contents;
    contents.reserve(ids.size());
    for (const QUuid &id : ids) {
        contents.append(PanelContent::project(id));
    }
    return contents;
}

// A content list of at least `count` entries: callers past the preset limits are mistaken.
void requireCount(const QList<PanelContent> &contents, qsizetype count)
{
    // Checks the lower bound alone. The upper bound is applied earlier, when availablePresets
    // decides what to offer.
    require(contents.size() >= count, "Preset built with too few panes");
}

PanelContent firstBrowser(const Partition &parts)
{
    require(!parts.browsers.isEmpty(), "Preset requires a browser pane");
    return parts.browsers.first();
}

// One column of at most two panes, upper above lower.
LayoutNode column(const QList<PanelContent> &contents)
{
    require(!contents.isEmpty(), "Preset built with too few panes");
    if (contents.size() == 1) {
        return panelOf(contents.first());
    }
    // Contents after the second are not placed, so the caller must share the panes out at no more
    // than two per column.
    return splitOf(SplitAxis::vertical, 0.55, panelOf(contents[0]), panelOf(contents[1]));
}

LayoutNode agentsTopGrid(const QList<PanelContent> &contents)
{
    requireCount(contents, 4);
    const Partition parts = partitionContents(contents);
    // Agents take the first cells, then browsers, then the rest, each group in its given order.
    // Contents P, B, A1, A2 with two agents give A1 and A2 on top, B and P below; with a single
    // agent, the browser moves up beside it.
    const QList<PanelContent> order = parts.agents + parts.browsers + parts.others;
    return splitOf(SplitAxis::vertical, 0.55, splitOf(SplitAxis::horizontal, 0.5, panelOf(order[0]), panelOf(order[1])),
                   splitOf(SplitAxis::horizontal, 0.5, panelOf(order[2]), panelOf(order[3])));
}

LayoutNode agentsRightGrid(const QList<PanelContent> &contents)
{
    requireCount(contents, 4);
    const Partition parts = partitionContents(contents);
    QList<PanelContent> left;
    QList<PanelContent> right;
    // Services and devices claim the left column and agents the right, and whatever exceeds two
    // spills to the opposite side. Three services and one agent give two services on the left, the
    // third service above the agent on the right. With exactly four contents both columns end up
    // with two panes.
    for (const PanelContent &c : parts.others) {
        (left.size() < 2 ? left : right).append(c);
    }
    for (const PanelContent &c : parts.agents) {
        (right.size() < 2 ? right : left).append(c);
    }
    // Browsers have no preferred side and come last, filling the cells the other kinds left free,
    // left column first. Placing them earlier could push an agent or service out of its own
    // column.
    for (const PanelContent &c : parts.browsers) {
        if (left.size() < 2) {
            left.append(c);
        } else if (right.size() < 2) {
            right.append(c);
        }
    }
    return splitOf(SplitAxis::horizontal, 0.5, column(left), column(right));
}

LayoutNode browserSidebar(const QList<PanelContent> &contents)
{
    const Partition parts = partitionContents(contents);
    const PanelContent main = firstBrowser(parts);
    // The first browser is the main pane, so mid(1) carries only the further browsers, which go to
    // the bottom of the side stack.
    const QList<PanelContent> side = parts.agents + parts.others + parts.browsers.mid(1);
    // stack throws on an empty list, so a lone browser fills the whole layout instead.
    if (side.isEmpty()) {
        return panelOf(main);
    }
    return splitOf(SplitAxis::horizontal, 0.75, panelOf(main), stack(side, SplitAxis::vertical));
}

LayoutNode dashboard(const QList<PanelContent> &contents)
{
    const Partition parts = partitionContents(contents);
    const PanelContent main = firstBrowser(parts);
    require(!parts.agents.isEmpty(), "Preset requires an agent pane");
    // Agents are left out here because they get the right-hand column to themselves. With one
    // browser and two agents this list is empty, and the browser then takes the full height of the
    // left side.
    const QList<PanelContent> lower = parts.others + parts.browsers.mid(1);
    LayoutNode left = lower.isEmpty()
        ? panelOf(main)
        : splitOf(SplitAxis::vertical, 0.72, panelOf(main), stack(lower, SplitAxis::horizontal));
    return splitOf(SplitAxis::horizontal, 0.75, std::move(left), stack(parts.agents, SplitAxis::vertical));
}

LayoutNode browserSide(const QList<PanelContent> &contents)
{
    const Partition parts = partitionContents(contents);
    const PanelContent main = firstBrowser(parts);
    QList<PanelContent> rest;
    // Compares by value and keeps the original order, so every content equal to the main browser
    // is dropped, not just its first occurrence.
    for (const PanelContent &c : contents) {
        if (!(c == main)) {
            rest.append(c);
        }
    }
    require(!rest.isEmpty(), "Preset built with too few panes");
    // The first agent gets the full-height side pane; without one, the last remaining content
    // does. Browser, P, Q puts Q at the side and P below the browser, while browser, A, P with
    // agent A puts A at the side and P below.
    const PanelContent side = parts.agents.isEmpty() ? rest.last() : parts.agents.first();
    PanelContent other = rest.first();
    for (const PanelContent &c : rest) {
        if (!(c == side)) {
            other = c;
            break;
        }
    }
    return splitOf(SplitAxis::horizontal, 0.75, splitOf(SplitAxis::vertical, 0.72, panelOf(main), panelOf(other)),
                   panelOf(side));
}

RearrangementPreset preset(const char *id, const char *name, int min, std::optional<int> max, bool browser, bool agent,
                           std::function<LayoutNode(const QList<PanelContent> &)> build)
{
    return RearrangementPreset{QString::fromUtf8(id), QString::fromUtf8(name), min, max, browser, agent,
                               std::move(build)};
}

auto pairPreset(SplitAxis axis, double ratio)
{
    // Axis and ratio are captured by value because the returned function is stored in the preset
    // table and runs long after this call has ended. The count check keeps the fallbacks of pair
    // for short lists out of the presets.
    return [axis, ratio](const QList<PanelContent> &c) {
        requireCount(c, 2);
        return pair(axis, c, ratio);
    };
}

QList<RearrangementPreset> makePresets()
{
    using A = SplitAxis;
    // The order here is the order in which presets are offered. The numbers are the least and
    // greatest pane count, nullopt meaning no upper limit, and the two flags say whether a browser
    // and an agent are required. They must agree with what the build function demands, or an
    // offered preset would throw.
    return {
        preset("equal-columns", "Equal Columns", 2, 2, false, false, pairPreset(A::horizontal, 0.5)),
        preset("equal-rows", "Equal Rows", 2, 2, false, false, pairPreset(A::vertical, 0.5)),
        preset("top-heavy-rows", "Top Heavy", 2, 2, false, false, pairPreset(A::vertical, 0.7)),
        preset("bottom-heavy-rows", "Bottom Heavy", 2, 2, false, false, pairPreset(A::vertical, 0.3)),
        preset("left-main", "Left Main", 2, 2, false, false, pairPreset(A::horizontal, 0.7)),
        preset("right-main", "Right Main", 2, 2, false, false, pairPreset(A::horizontal, 0.3)),
        preset("three-columns", "Three Columns", 3, 3, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 3);
                   return stack(c, A::horizontal);
               }),
        preset("left-right-stack", "Left + Right Stack", 3, 3, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 3);
                   // The stack axis comes before the root axis, and both have the same type, so
                   // swapping them still compiles. Here one pane stands left of two stacked ones;
                   // the swapped axes of top-bottom-row give one pane above two side by side.
                   return mainPlusStack(c.mid(0, 3), A::vertical, A::horizontal, 0.5);
               }),
        preset("right-left-stack", "Right + Left Stack", 3, 3, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 3);
                   return splitOf(A::horizontal, 0.5, stack(c.mid(0, 2), A::vertical), panelOf(c[2]));
               }),
        preset("top-bottom-row", "Top + Bottom Row", 3, 3, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 3);
                   return mainPlusStack(c.mid(0, 3), A::horizontal, A::vertical, 0.5);
               }),
        preset("2x2-grid-agents-top", "2x2 Grid (Agents Top)", 4, 4, false, true, agentsTopGrid),
        preset("2x2-grid-agents-right", "2x2 Grid (Agents Right)", 4, 4, false, true, agentsRightGrid),
        preset("2x2-grid", "2x2 Grid", 4, 4, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 4);
                   return splitOf(A::vertical, 0.5, splitOf(A::horizontal, 0.5, panelOf(c[0]), panelOf(c[1])),
                                  splitOf(A::horizontal, 0.5, panelOf(c[2]), panelOf(c[3])));
               }),
        preset("left-right-stack-3", "Left + Right Stack", 4, 4, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 4);
                   // The main pane gets 40 percent of the width, and the other three share the
                   // remaining column in equal heights.
                   return mainPlusStack(c.mid(0, 4), A::vertical, A::horizontal, 0.4);
               }),
        preset("3-left-2-right", "3 Left + 2 Right", 5, 5, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 5);
                   return splitOf(A::horizontal, 0.6, stack(c.mid(0, 3), A::vertical), stack(c.mid(3, 2), A::vertical));
               }),
        preset("2-top-3-bottom", "2 Top + 3 Bottom", 5, 5, false, false,
               [](const QList<PanelContent> &c) {
                   requireCount(c, 5);
                   return splitOf(A::vertical, 0.5, stack(c.mid(0, 2), A::horizontal),
                                  stack(c.mid(2, 3), A::horizontal));
               }),
        preset("browser-sidebar", "Browser + Stack", 2, std::nullopt, true, false, browserSidebar),
        preset("dashboard", "Dashboard", 3, std::nullopt, true, true, dashboard),
        preset("browser-side", "Browser + Side", 3, 3, true, false, browserSide),
    };
}

} // namespace

const QList<RearrangementPreset> &rearrangementPresets()
{
    // Built on the first call, with initialization that is thread-safe in C++. The returned
    // reference stays valid until program exit, and the table is const, so callers can share it.
    static const QList<RearrangementPreset> presets = makePresets();
    return presets;
}

LayoutNode row(const QList<QUuid> &serviceIds)
{
    require(!serviceIds.isEmpty(), "Cannot build row from empty array");
    return stack(servicesAsContents(serviceIds), SplitAxis::horizontal);
}

LayoutNode stack(const QList<PanelContent> &contents, SplitAxis axis)
{
    require(!contents.isEmpty(), "Cannot build stack from empty array");
    if (contents.size() == 1) {
        return panelOf(contents.first());
    }
    // The first pane takes 1/n and the recursion divides the remainder, which makes all panes
    // equal. For three panes the ratio is 1/3, then 1/2 of the remaining 2/3, so each gets a
    // third. The recursion ends at the single pane handled above.
    return splitOf(axis, 1.0 / double(contents.size()), panelOf(contents.first()), stack(contents.mid(1), axis));
}

LayoutNode pair(SplitAxis axis, const QList<PanelContent> &contents, double ratio)
{
    // Unlike row and stack, short lists do not throw here. The random id only fills the pane, as
    // no service was given.
    if (contents.isEmpty()) {
        return panelOf(PanelContent::project(QUuid::createUuid()));
    }
    if (contents.size() == 1) {
        return panelOf(contents.first());
    }
    return splitOf(axis, ratio, panelOf(contents[0]), panelOf(contents[1]));
}

LayoutNode mainPlusStack(const QList<PanelContent> &contents, SplitAxis stackAxis, SplitAxis rootAxis, double ratio)
{
    require(contents.size() >= 2, "Cannot build main and stack from fewer than two panes");
    return splitOf(rootAxis, ratio, panelOf(contents.first()), stack(contents.mid(1), stackAxis));
}

Partition partitionContents(const QList<PanelContent> &contents)
{
    Partition parts;
    for (const PanelContent &c : contents) {
        // Keeps the input order within each group, which the presets rely on when they take the
        // first browser or agent. There is no default case, so a new kind must be added here or
        // its panes land in no group and vanish from the layouts.
        switch (c.kind()) {
        case PanelContent::Kind::browser:
            parts.browsers.append(c);
            break;
        case PanelContent::Kind::agent:
            parts.agents.append(c);
            break;
        case PanelContent::Kind::project:
        case PanelContent::Kind::device:
            parts.others.append(c);
            break;
        }
    }
    return parts;
}

LayoutNode generateLayout(const QList<QUuid> &serviceIds)
{
    const qsizetype n = serviceIds.size();
    require(n > 0, "Cannot generate layout for empty project list");
    switch (n) {
    case 1:
        return panelOf(PanelContent::project(serviceIds.first()));
    case 2:
        return splitOf(SplitAxis::horizontal, 0.5, panelOf(PanelContent::project(serviceIds[0])),
                       panelOf(PanelContent::project(serviceIds[1])));
    case 3:
        return row(serviceIds);
    case 4:
        return splitOf(SplitAxis::vertical, 0.5, generateLayout(serviceIds.mid(0, 2)),
                       generateLayout(serviceIds.mid(2, 2)));
    case 5:
        // Five become two above three, each row taking half the height.
        return splitOf(SplitAxis::vertical, 0.5, generateLayout(serviceIds.mid(0, 2)),
                       generateLayout(serviceIds.mid(2)));
    case 6:
        return splitOf(SplitAxis::vertical, 0.5, generateLayout(serviceIds.mid(0, 3)),
                       generateLayout(serviceIds.mid(3)));
    default:
        break;
    }
    // Splits off a first block and lays out the rest recursively, so the list shrinks until a case
    // above applies. Rows are rounded up: for 7, (7 + 3 - 1) / 3 = 3, so the top three panes get a
    // third of the height and the other four form two rows of a third each. Eight gives rows of 3,
    // 2 and 3.
    const qsizetype block = n <= 8 ? 3 : 4;
    const qsizetype rows = (n + block - 1) / block;
    return splitOf(SplitAxis::vertical, 1.0 / double(rows), generateLayout(serviceIds.mid(0, block)),
                   generateLayout(serviceIds.mid(block)));
}

QList<RearrangementPreset> availablePresets(const QList<PanelContent> &contents)
{
    const qsizetype n = contents.size();
    const auto has = [&](PanelContent::Kind kind) {
        return std::any_of(contents.cbegin(), contents.cend(), [&](const PanelContent &c) { return c.kind() == kind; });
    };
    const bool browser = has(PanelContent::Kind::browser);
    const bool agent = has(PanelContent::Kind::agent);
    QList<RearrangementPreset> result;
    for (const RearrangementPreset &p : rearrangementPresets()) {
        // maxPanels is tested for a value before it is read. A browser, a service and an agent
        // pass for the four plain three-pane presets as well as browser-sidebar, dashboard and
        // browser-side. Empty contents match nothing, since the smallest minimum is 2.
        if (p.minPanels <= n && (!p.maxPanels || n <= *p.maxPanels) && (!p.requiresBrowser || browser) &&
            (!p.requiresAgent || agent)) {
            result.append(p);
        }
    }
    return result;
}

} // namespace bramblet::LayoutPresets
