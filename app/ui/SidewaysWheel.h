#pragma once

// A strip that scrolls only sideways (tab rows) takes a mouse wheel's turns as sideways movement,
// so a person with a plain wheel reaches the tabs beyond its edges; a sideways wheel or a touchpad's
// sideways swipe keeps working as before.

class QAbstractScrollArea;

namespace bramblet {

void scrollSidewaysOnWheel(QAbstractScrollArea *area);

} // namespace bramblet
