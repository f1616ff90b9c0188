/*
 * Turns the type scale's names into QFonts, with sizes in pixels and one shared UI family. A call
 * to themeFont() goes through systemFont() to uiFontFamily(), which on first use runs
 * chooseUiFontFamily() and keeps the answer in a process-wide slot that setUiFontFamily() can
 * overwrite. The font database needs a QGuiApplication, so build fonts after one exists.
 */
#include "ui/ThemeFont.h"

#include <QCollator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>
#include <optional>

namespace bramblet {

namespace {

std::optional<QString> &pinnedFamily()
{
    static std::optional<QString> family;
    return family;
}

} // namespace

bool hasMiddleWeights(const QString &family)
{
    bool medium = false;
    bool semibold = false;
    for (const QString &style : QFontDatabase::styles(family)) {
        // An italic medium face does not help upright labels, so it must not count.
        if (QFontDatabase::italic(family, style))
            continue;
        const int weight = QFontDatabase::weight(family, style);
        medium = medium || weight == QFont::Medium;
        semibold = semibold || weight == QFont::DemiBold;
    }
    return medium && semibold;
}

QString chooseUiFontFamily()
{
    // What fontconfig resolves the desktop's UI font to, not the name asked for.
    const QString desktop = QFontInfo(QGuiApplication::font()).family();
    if (hasMiddleWeights(desktop))
        return desktop;
    for (const QString &candidate : {QStringLiteral("Inter"), QStringLiteral("Noto Sans")}) {
        if (QFontDatabase::hasFamily(candidate) && hasMiddleWeights(candidate))
            return candidate;
    }
    return desktop;
}

QString uiFontFamily()
{
    // Later changes of the desktop font do not alter a family already kept here.
    if (!pinnedFamily())
        pinnedFamily() = chooseUiFontFamily();
    return *pinnedFamily();
}

void setUiFontFamily(const QString &family)
{
    // Fonts built earlier keep the family they were made with, so set this before creating views.
    pinnedFamily() = family;
}

QFont systemFont(int pixelSize, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(uiFontFamily());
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
            // A leading dot marks a system-private family on some platforms.
            if (family.startsWith(u'.') || !QFontDatabase::isFixedPitch(family))
                continue;
            if (!result.contains(family))
                result.append(family);
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // The collator itself is the comparison, so names sort by the locale's rules rather than
        // by code point.
        std::sort(result.begin(), result.end(), collator);
        return result;
    }();
    return families;
}

} // namespace bramblet
