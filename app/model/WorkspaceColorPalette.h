#pragma once

// The sixteen colours a new workspace takes one of, drawn uniformly at random. The window's first
// workspace, the workspace tab bar and the HTTP API draw from this one list.

#include <QString>
#include <QStringList>

namespace bramblet::WorkspaceColorPalette {

const QStringList &colors();
// An unbiased draw from the system's secure generator.
QString randomColor();

} // namespace bramblet::WorkspaceColorPalette
