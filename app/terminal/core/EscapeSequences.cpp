/*
 * Builds the byte vectors for keys and paste markers from string literals during static
 * initialization. A static object in another source file must not read them while it is being
 * constructed, since they may still be empty then.
 */
#include "terminal/core/EscapeSequences.h"

#include <string_view>

namespace Gossamvex::EscapeSequences {

namespace {
// The view made from a literal ends at its first zero byte, so a sequence holding one would be cut
// short.
Sequence seq(std::string_view s)
{
    return Sequence(s.begin(), s.end());
}
} // namespace

const Sequence cmdNewLine = seq("\n");
const Sequence cmdReturn = seq("\r");
const Sequence cmdEsc = seq("\x1b");
const Sequence cmdDelete = seq("\x7f");
const Sequence cmdDeleteForward = seq("\x1b[3~");
const Sequence moveUpApp = seq("\x1bOA");
const Sequence moveUpNormal = seq("\x1b[A");
const Sequence moveDownApp = seq("\x1bOB");
const Sequence moveDownNormal = seq("\x1b[B");
const Sequence moveLeftApp = seq("\x1bOD");
const Sequence moveLeftNormal = seq("\x1b[D");
const Sequence moveRightApp = seq("\x1bOC");
const Sequence moveRightNormal = seq("\x1b[C");
const Sequence moveHomeApp = seq("\x1bOH");
const Sequence moveHomeNormal = seq("\x1b[H");
const Sequence moveEndApp = seq("\x1bOF");
const Sequence moveEndNormal = seq("\x1b[F");
const Sequence cmdTab = seq("\t");
const Sequence cmdBackTab = seq("\x1b[Z");
const Sequence cmdPageUp = seq("\x1b[5~");
const Sequence cmdPageDown = seq("\x1b[6~");
const Sequence cmdInsert = seq("\x1b[2~");
// Split because a hex escape takes in every hex digit after it: 'b' would join 1b as 0x1BB, and
// 'f' below likewise.
const Sequence wordBackward = seq("\x1b"
                                  "b");
const Sequence wordForward = seq("\x1b"
                                 "f");
const Sequence controlLeft = seq("\x1b[1;5D");
const Sequence controlRight = seq("\x1b[1;5C");
Sequence bracketedPasteStart = seq("\x1b[200~");
Sequence bracketedPasteEnd = seq("\x1b[201~");
// Indexed by key number less one: cmdF[4] is F5. The numbers skip 16 and 22, so no single offset
// yields them.
const std::array<Sequence, 12> cmdF = {seq("\x1bOP"),   seq("\x1bOQ"),   seq("\x1bOR"),   seq("\x1bOS"),
                                       seq("\x1b[15~"), seq("\x1b[17~"), seq("\x1b[18~"), seq("\x1b[19~"),
                                       seq("\x1b[20~"), seq("\x1b[21~"), seq("\x1b[23~"), seq("\x1b[24~")};

} // namespace Gossamvex::EscapeSequences
