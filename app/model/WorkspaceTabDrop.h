#pragma once

#include "model/Layout.h"
#include "model/Workspace.h"

#include <optional>
#include <variant>

class QMimeData;

namespace bramblet {

// What a drop on the workspace tab bar carries: a whole workspace or a whole view.
struct WorkspaceTabDrop {
    std::variant<Workspace, Layout> value;

    bool isLayout() const { return std::holds_alternative<Layout>(value); }
    const Workspace *workspace() const { return std::get_if<Workspace>(&value); }
    const Layout *layout() const { return std::get_if<Layout>(&value); }

    // None when the data offers neither type; data of an offered type that does not decode
    // throws JsonError.
    static std::optional<WorkspaceTabDrop> fromMimeData(const QMimeData &data);
};

} // namespace bramblet
