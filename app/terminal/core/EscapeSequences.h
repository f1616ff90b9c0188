#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Gossamvex {

// The byte sequences hosts send to the program for keys and pastes.
namespace EscapeSequences {

using Sequence = std::vector<uint8_t>;

extern const Sequence cmdNewLine;
extern const Sequence cmdReturn;
extern const Sequence cmdEsc;
extern const Sequence cmdDelete;
extern const Sequence cmdDeleteForward;
extern const Sequence moveUpApp;
extern const Sequence moveUpNormal;
extern const Sequence moveDownApp;
extern const Sequence moveDownNormal;
extern const Sequence moveLeftApp;
extern const Sequence moveLeftNormal;
extern const Sequence moveRightApp;
extern const Sequence moveRightNormal;
extern const Sequence moveHomeApp;
extern const Sequence moveHomeNormal;
extern const Sequence moveEndApp;
extern const Sequence moveEndNormal;
extern const Sequence cmdTab;
extern const Sequence cmdBackTab;
extern const Sequence cmdPageUp;
extern const Sequence cmdPageDown;
extern const Sequence cmdInsert;
extern const Sequence wordBackward;
extern const Sequence wordForward;
extern const Sequence controlLeft;
extern const Sequence controlRight;
// A host may replace the paste markers.
extern Sequence bracketedPasteStart;
extern Sequence bracketedPasteEnd;
// F1 to F12.
extern const std::array<Sequence, 12> cmdF;

} // namespace EscapeSequences
} // namespace Gossamvex
