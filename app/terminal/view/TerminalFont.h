#pragma once

// The font terminals are drawn with: the terminal-font setting when it names an installed family,
// else the system's monospace font (fontconfig's "monospace").

#include "model/TerminalFontSettings.h"

#include <QFont>

namespace Gossamvex {

QFont terminalFont(const bramblet::TerminalFontSettings &settings);
// The system monospace font at the settings' default size.
QFont defaultTerminalFont();

} // namespace Gossamvex
