#pragma once

#include "model/ThemeColors.h"
#include "model/ThemeTerminalColors.h"

#include <QString>

#include <array>
#include <optional>

namespace bramblet {

// The fourteen themes that ship with the program, in the order every list shows them. The
// identifier (the stored theme id) is the enumerator's name.
enum class BuiltInTheme {
    graphite,
    slate,
    midnight,
    stone,
    sage,
    heather,
    indigo,
    ocean,
    forest,
    walnut,
    tavrick,
    paper,
    mist,
    sand,
};

inline constexpr int builtInThemeCount = 14;

const std::array<BuiltInTheme, builtInThemeCount> &allBuiltInThemes();

// Whether an id belongs to a built-in theme is decided by this lookup alone (case-sensitive).
std::optional<BuiltInTheme> builtInThemeFromId(const QString &id);

QString builtInThemeId(BuiltInTheme theme);
QString builtInThemeName(BuiltInTheme theme);
QString builtInThemeDetail(BuiltInTheme theme);
const ThemeTerminalColors &builtInThemeTerminalColors(BuiltInTheme theme);
const ThemeColors &builtInThemeColors(BuiltInTheme theme);

} // namespace bramblet
