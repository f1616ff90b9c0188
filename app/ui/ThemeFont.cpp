#include "ui/ThemeFont.h"

#include <QCollator>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

namespace bramblet {

QFont systemFont(int pixelSize, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont themeFont(ThemeFont font)
{
    switch (font) {
    case ThemeFont::headline:
        return systemFont(20, QFont::DemiBold);
    case ThemeFont::title:
        return systemFont(17, QFont::DemiBold);
    case ThemeFont::body:
        return systemFont(13);
    case ThemeFont::bodyMedium:
        return systemFont(13, QFont::Medium);
    case ThemeFont::caption:
        return systemFont(11);
    case ThemeFont::captionMedium:
        return systemFont(11, QFont::Medium);
    case ThemeFont::captionBold:
        return systemFont(11, QFont::Bold);
    case ThemeFont::captionMono:
        return systemFont(11, QFont::Normal, true);
    }
    return systemFont(13);
}

const QStringList &monospacedFontFamilies()
{
    static const QStringList families = [] {
        QStringList result;
        for (const QString &family : QFontDatabase::families()) {
            if (family.startsWith(u'.') || !QFontDatabase::isFixedPitch(family))
                continue;
            if (!result.contains(family))
                result.append(family);
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(result.begin(), result.end(), collator);
        return result;
    }();
    return families;
}

} // namespace bramblet
