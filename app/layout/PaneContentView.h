#pragma once

// What a pane content built by the window's content factory can take over in place: a changed
// pane record (minimized, its content's details) and another layout environment. A content that
// implements it lives as long as its pane shows the same kind of content; one that does not is
// built again on every change.

#include "model/LayoutNode.h"

namespace bramblet {

class LayoutEnvironment;

class PaneContentView {
public:
    virtual ~PaneContentView() = default;
    // False: the content cannot show this record; the pane builds a new one.
    virtual bool takePanelNode(const LayoutNode::PanelNode &panel) = 0;
    virtual void takeEnvironment(LayoutEnvironment *environment) = 0;
};

} // namespace bramblet
