/*
 * Looks up a fixed colour's hex text for a light or dark appearance and parses it anew on each
 * call.
 */
#include "ui/FixedColor.h"

#include "model/HexColor.h"

namespace bramblet {

namespace {

struct Pair {
    const char *light;
    const char *dark;
};

// The rows follow the order of the FixedColor enum, because fixedColor() uses the enum value as
// the index; a colour added or moved there needs the same change here.
constexpr Pair pairs[] = {
    {"02684A", "10B981"}, // successGreen
    {"545A66", "6B7280"}, // neutralGrey
    {"7F5205", "FBBF24"}, // warningAmber
    {"B91C1C", "EF4444"}, // errorRed
    {"8F4A0A", "F59E0B"}, // cautionOrange
    {"222326", "FFFFFF"}, // inkContrast
    {"02684A", "34D399"}, // additionGreen
    {"B91C1C", "F87171"}, // removalRed
    {"667eea", "667eea"}, // infoIndigo
    {"FB923C", "FB923C"}, // warningOrange
    {"EF4444", "EF4444"}, // dangerRed
    {"A855F7", "A855F7"}, // highlightPurple
    {"419CFF", "419CFF"}, // logLinkBlue
};

} // namespace

QColor fixedColor(FixedColor color, bool lightAppearance)
{
    // For example, errorRed has the value 3 and so picks the fourth row, "B91C1C" when light.
    const Pair &pair = pairs[int(color)];
    const HexColor c = HexColor::fromHex(QString::fromLatin1(lightAppearance ? pair.light : pair.dark));
    return QColor(c.red, c.green, c.blue, c.alpha);
}

} // namespace bramblet
