#pragma once

#include "model/HexColor.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>

namespace bramblet {

// Turns one log line into coloured text for the log views. SGR sequences (escape, "[",
// parameters, "m") set the foreground colour and the bold weight; every other sequence of the
// escape-"[" shape is removed; the text between keeps the attributes in force. Colours come from
// the parser's own 16-colour palettes, not from the theme's terminal colours, plus the 256-colour
// and true-colour forms that coloured loggers print. Backgrounds, underline, italics and inverse
// video are ignored. No GUI types: the view maps `bold` to its own bold font.
class ANSIParser {
public:
    enum class Palette { dark, light };

    struct Run {
        qsizetype start = 0; // in UTF-16 code units of `ColoredText::text`
        qsizetype length = 0;
        HexColor color;
        bool bold = false;
        bool operator==(const Run &) const = default;
    };

    // The line without its escape sequences, in maximal runs of equal attributes.
    struct ColoredText {
        QString text;
        QList<Run> runs;
        bool operator==(const ColoredText &) const = default;
    };

    explicit ANSIParser(Palette palette = Palette::dark)
        : m_palette(palette)
    {}

    Palette palette() const { return m_palette; }

    // Every call starts from the regular weight and `defaultColor`; nothing carries over between
    // lines. Never fails.
    ColoredText parse(QStringView line, HexColor defaultColor) const;

    // One of the 16 palette colours (0-7 normal, 8-15 bright).
    static HexColor paletteColor(Palette palette, int index);
    // The 256-colour table: the 16 palette colours, the 6x6x6 cube and the grey ramp.
    static HexColor indexedColor(Palette palette, int index);

    // The line without its SGR sequences (what a copy of selected log text should hold).
    static QString stripColorCodes(QStringView text);

private:
    Palette m_palette;
};

} // namespace bramblet
