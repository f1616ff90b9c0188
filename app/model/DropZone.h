#pragma once

namespace bramblet {

// Where a dragged pane lands relative to the pane it is dropped on; the centre replaces what the
// target shows.
enum class DropZone { top, bottom, left, right, center };

} // namespace bramblet
