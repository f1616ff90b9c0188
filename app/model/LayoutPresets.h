#pragma once

// The built-in arrangements of panes. generateLayout builds a whole tree for a list of services
// (one pane each, arranged by how many there are); the rearrangement presets rebuild the panes of
// an existing view in another arrangement, offered only where they fit its panes. Every function
// depends on its arguments alone, apart from the fresh ids of the nodes it makes, and stores
// nothing.

#include "model/Error.h"
#include "model/LayoutNode.h"
#include "model/PanelContent.h"
#include "model/SplitAxis.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet::LayoutPresets {

// A preset asked to arrange panes it cannot hold (none at all, too few, or none of the kind it
// centres on); the callers offer only presets that fit, so this is a programming error.
class PresetError : public Error {
public:
    using Error::Error;
    QString domain() const override;
};

struct RearrangementPreset {
    QString id;
    QString name;
    int minPanels = 0;
    std::optional<int> maxPanels;
    bool requiresBrowser = false;
    bool requiresAgent = false;
    // Only for contents the preset is offered for; anything else is a programming error.
    std::function<LayoutNode(const QList<PanelContent> &)> build;
};

// The 19 presets, in the order they are offered.
const QList<RearrangementPreset> &rearrangementPresets();

// One service pane per id; an empty list is a programming error (PresetError).
LayoutNode generateLayout(const QList<QUuid> &serviceIds);
// The presets that fit these contents, in table order.
QList<RearrangementPreset> availablePresets(const QList<PanelContent> &contents);

// Building blocks. row and stack refuse an empty list (PresetError).
LayoutNode row(const QList<QUuid> &serviceIds);
LayoutNode stack(const QList<PanelContent> &contents, SplitAxis axis);
// Uses the first two contents; one gives a single pane, none a pane naming no service.
LayoutNode pair(SplitAxis axis, const QList<PanelContent> &contents, double ratio);
// The first content beside a stack of the rest; needs at least two contents.
LayoutNode mainPlusStack(const QList<PanelContent> &contents, SplitAxis stackAxis, SplitAxis rootAxis, double ratio);

struct Partition {
    QList<PanelContent> browsers;
    QList<PanelContent> others; // service and device panes
    QList<PanelContent> agents;
};
Partition partitionContents(const QList<PanelContent> &contents);

} // namespace bramblet::LayoutPresets
