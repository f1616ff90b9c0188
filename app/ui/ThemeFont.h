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

// The desktop's UI font (or its fixed-pitch font) at a pixel size and weight; every control of the
// kit takes its fonts from here.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// Installed fixed-pitch families, sorted case-insensitively; computed once.
const QStringList &monospacedFontFamilies();

} // namespace bramblet
