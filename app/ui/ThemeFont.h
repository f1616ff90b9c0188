#pragma once

#include <QFont>
#include <QStringList>

namespace bramblet {

// The shared type scale. Sizes are device-independent pixels, so text measures the same on every
// screen whatever the desktop's font DPI says.
enum class ThemeFont {
    headline,      // 20, semibold
    title,         // 17, semibold
    body,          // 13
    bodyMedium,    // 13, medium
    caption,       // 11
    captionMedium, // 11, medium
    captionBold,   // 11, bold
    captionMono,   // 11, monospaced
};

QFont themeFont(ThemeFont font);

// The UI font at a pixel size and weight (or the fixed-pitch font); every control of the kit takes
// its fonts from here.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The family the kit sets its text in. The type scale leans on medium and semibold: a family that
// only has regular and bold draws every medium label regular and every semibold title bold. So the
// desktop's font is taken only when it has real medium and semibold faces; otherwise Inter (which
// scripts/setup installs), then Noto Sans; failing all, the desktop's font as it is.
QString chooseUiFontFamily();
// Whether an installed family has faces of its own at medium (500) and semibold (600) weight.
bool hasMiddleWeights(const QString &family);

// The family systemFont() uses: chooseUiFontFamily() unless set. Tests pin one so that snapshots do
// not depend on the machine.
QString uiFontFamily();
void setUiFontFamily(const QString &family);

// Installed fixed-pitch families, sorted case-insensitively; computed once.
const QStringList &monospacedFontFamilies();

} // namespace bramblet
