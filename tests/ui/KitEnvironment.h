#pragma once

// The fixed font of the ui tests (see KitEnvironment.cpp): Inter from the fonts-inter package.

namespace bramblet::test {

inline constexpr const char *testFontFamily = "Inter";
inline constexpr const char *testFontFolder = "/usr/share/fonts/opentype/inter";

} // namespace bramblet::test
