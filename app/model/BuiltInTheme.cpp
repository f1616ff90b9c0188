/*
 * Holds the built-in colour themes as a constant table of text and serves them by enum value or by
 * id. A theme's numeric value is its row number, and every lookup here depends on that match. Ids,
 * names and descriptions are read straight from the table on each call. Colours take a second
 * path: the first request for any theme converts all rows into a shared cache, and later requests
 * return references into it. The themes list is likewise built once, on first use.
 */
#include "model/BuiltInTheme.h"

namespace bramblet {

namespace {

// One table row in source form. It holds only literals, so the table can be constexpr and needs no
// construction at program start. Rows are filled by position, so the order of these members must
// match the order of the values in each row.
struct BuiltInThemeData {
    // The key that builtInThemeFromId compares and builtInThemeId returns. It must be unique,
    // because the lookup stops at the first match and a second row with the same id could not be
    // reached by it.
    const char *id;
    const char *name;
    const char *detail;
    // Stated by hand, not computed from the colours. It is true for paper, mist and sand, and
    // false for the other rows.
    bool isLight;
    // Indexed by colour slot: entry 0 is the window colour and the last is onAccent, so graphite
    // starts with 1F2022 and ends with 14151F. Inserting a slot in the middle means inserting a
    // colour at the same place in every row. A row with too few entries still compiles and leaves
    // null pointers at its end.
    const char *colors[themeColorSlotCount];
    // Separate from the slots because it need not repeat one of them: graphite uses E1E4E8, which
    // is not among its slot colours.
    const char *terminalForeground;
    // Also independent of the slots: tavrick's 4A2E1F occurs only here, while midnight reuses its
    // slot colour 86A8F2.
    const char *terminalSelection;
    // The eight normal colours come first and the eight bright ones after them, so a bright colour
    // sits 8 places after its normal one: in graphite, red E06C75 is entry 1 and bright red FF7B85
    // is entry 9.
    const char *ansi[16];
};

// Six-digit colours, fully opaque.
constexpr BuiltInThemeData themeData[builtInThemeCount] = {
    {"graphite",
     "Graphite",
     "Flat neutral grey with thin lines between panes",
     false,
     // window .. onAccent, in slot order
     {
         "1F2022", "1F2022", "1F2022", "1F2022", "242528", "262A2D", "2E2F33", "333438", "38393B",
         "424345", "28292C", "46474B", "161719", "1C1D1F", "18191B", "1D1E21", "2C2D30", "2E261A",
         "F2F3F4", "E4E5E7", "A7A8AA", "8A8B8E", "5D5E60", "6E6F72", "7C93FF", "14151F",
     },
     "E1E4E8",
     "56B6C2",
     // ANSI black .. brightWhite
     {
         "282C34",
         "E06C75",
         "98C379",
         "E5C07B",
         "61AFEF",
         "C678DD",
         "56B6C2",
         "ABB2BF",
         "7F848E",
         "FF7B85",
         "B5E890",
         "FFD787",
         "7EC8FF",
         "DE8FF0",
         "6FCEDB",
         "FFFFFF",
     }},
    {"slate",
     "Slate",
     "Blue-grey layers with clearly separated panes",
     false,
     // window .. onAccent, in slot order
     {
         "1A1F26", "1D232B", "161B21", "20262F", "1D232B", "252C36", "2C3440", "33405A", "2B323C",
         "37404C", "222933", "3D4653", "13171C", "181D24", "151A20", "1F252E", "29303A", "2E2618",
         "F2F4F7", "E3E7EC", "A3ADBA", "8994A2", "56606C", "6B7583", "7AA7E8", "14151F",
     },
     "E1E4E8",
     "56B6C2",
     // ANSI black .. brightWhite
     {
         "282C34",
         "E06C75",
         "98C379",
         "E5C07B",
         "61AFEF",
         "C678DD",
         "56B6C2",
         "ABB2BF",
         "7F848E",
         "FF7B85",
         "B5E890",
         "FFD787",
         "7EC8FF",
         "DE8FF0",
         "6FCEDB",
         "FFFFFF",
     }},
    {"midnight",
     "Midnight",
     "Deep navy layers",
     false,
     // window .. onAccent, in slot order
     {
         "101925", "141D29", "0E1621", "17202D", "141D29", "1C2634", "232E3D", "273555", "212C3B",
         "2D3A4B", "1A2431", "324052", "0A121C", "0F1823", "0C141F", "161F2C", "1F2A39", "282013",
         "E5EAEF", "D4D9E1", "96A1AF", "7E8997", "545E6B", "65707E", "86A8F2", "14151F",
     },
     "D4D9E1",
     "86A8F2",
     // ANSI black .. brightWhite
     {
         "1F2834",
         "ED9B97",
         "8ECD96",
         "D5B76D",
         "85B8F2",
         "D39FDA",
         "5AC7D2",
         "A7AFB9",
         "727D8A",
         "FFADA9",
         "9EE3A7",
         "EDCC7A",
         "95CEFF",
         "EAB2F3",
         "66DDEA",
         "E5EAEF",
     }},
    {"stone",
     "Stone",
     "Warm grey layers",
     false,
     // window .. onAccent, in slot order
     {
         "25221E", "292521", "211E1B", "2C2925", "292521", "322F2A", "3B3732", "4B3E2D", "393530",
         "47423D", "302C28", "4D4843", "1C1A16", "23201C", "1F1C19", "2B2824", "36332E", "32291C",
         "F5F4F1", "E4E2DF", "ABA7A1", "938E88", "67635D", "79756F", "D6B285", "14151F",
     },
     "E4E2DF",
     "D6B285",
     // ANSI black .. brightWhite
     {
         "34302D",
         "E6A19E",
         "98CB9F",
         "D2BA7E",
         "90BAE9",
         "CFA5D5",
         "72C5CF",
         "B9B6B1",
         "86817C",
         "FFB4B1",
         "AAE2B0",
         "E9CE8D",
         "A1CFFF",
         "E6B8ED",
         "80DCE6",
         "F5F4F1",
     }},
    {"sage",
     "Sage",
     "Grey-green layers",
     false,
     // window .. onAccent, in slot order
     {
         "1D221E", "212622", "1A1F1B", "242A25", "212622", "29302A", "313832", "304535", "2F3630",
         "3C443E", "272D28", "424A43", "151A16", "1C211C", "181D19", "232924", "2D342E", "31281B",
         "F0F4F1", "DEE3DF", "A0A9A1", "889189", "5D655E", "6E7770", "9CC4A4", "14151F",
     },
     "DEE3DF",
     "9CC4A4",
     // ANSI black .. brightWhite
     {
         "2C312D",
         "E6A19E",
         "98CB9F",
         "D2BA7E",
         "90BAE9",
         "CFA5D5",
         "72C5CF",
         "B1B8B2",
         "7C847D",
         "FFB4B1",
         "AAE2B0",
         "E9CE8D",
         "A1CFFF",
         "E6B8ED",
         "80DCE6",
         "F0F4F1",
     }},
    {"heather",
     "Heather",
     "Grey-mauve layers",
     false,
     // window .. onAccent, in slot order
     {
         "241F24", "282328", "201C21", "2B262C", "282328", "312C32", "3A333A", "49384B", "373138",
         "463F47", "2F292F", "4C454D", "1B171C", "221D23", "1E1A1F", "2A252B", "353036", "31281B",
         "F4F1F5", "E3E0E4", "ABA4AC", "938C94", "676068", "79727A", "CBA6CE", "14151F",
     },
     "E3E0E4",
     "CBA6CE",
     // ANSI black .. brightWhite
     {
         "332E33",
         "E6A19E",
         "98CB9F",
         "D2BA7E",
         "90BAE9",
         "CFA5D5",
         "72C5CF",
         "B9B4BA",
         "857F86",
         "FFB4B1",
         "AAE2B0",
         "E9CE8D",
         "A1CFFF",
         "E6B8ED",
         "80DCE6",
         "F4F1F5",
     }},
    {"indigo",
     "Indigo",
     "Blue-violet layers",
     false,
     // window .. onAccent, in slot order
     {
         "1B1B2A", "1F1F2E", "181826", "222232", "1F1F2E", "272839", "2F2F43", "373659", "2D2D40",
         "3A3B50", "252536", "404157", "131321", "1A1928", "161624", "212131", "2B2B3E", "2D2417",
         "ECEDF3", "DBDCE4", "A1A1B3", "89899B", "5E5F6E", "6F7080", "9E9BF5", "14151F",
     },
     "DBDCE4",
     "9E9BF5",
     // ANSI black .. brightWhite
     {
         "292A39",
         "F09996",
         "8BCD94",
         "D7B768",
         "82B9F6",
         "D49EDC",
         "53C7D4",
         "B0B1BD",
         "7C7D8C",
         "FFABA8",
         "9BE4A5",
         "EECB74",
         "92CEFF",
         "ECB0F5",
         "5EDEEC",
         "ECEDF3",
     }},
    {"ocean",
     "Ocean",
     "Deep teal layers",
     false,
     // window .. onAccent, in slot order
     {
         "0F1F25", "122329", "0C1C21", "15272D", "122329", "1A2D33", "20353C", "07424E", "1F333A",
         "2A4149", "182A31", "2F4750", "08171C", "0E1E23", "0B1A1F", "14262C", "1D3138", "2D2417",
         "E8EFF2", "D4DFE2", "92A7AE", "7A8F96", "516369", "61757C", "63C0D6", "14151F",
     },
     "D4DFE2",
     "63C0D6",
     // ANSI black .. brightWhite
     {
         "1E2E34",
         "F09996",
         "8BCD94",
         "D7B768",
         "82B9F6",
         "D49EDC",
         "53C7D4",
         "A6B5BA",
         "6F8288",
         "FFABA8",
         "9BE4A5",
         "EECB74",
         "92CEFF",
         "ECB0F5",
         "5EDEEC",
         "E8EFF2",
     }},
    {"forest",
     "Forest",
     "Dark green layers",
     false,
     // window .. onAccent, in slot order
     {
         "141F18", "17231C", "111C15", "1A261F", "17231C", "1F2C25", "27352C", "204230", "25332A",
         "314137", "1D2A22", "36473D", "0D1711", "131E17", "0F1A13", "19251E", "233128", "2C2316",
         "E9F0EB", "D6DFD9", "95A79C", "7D8F84", "54645A", "64766B", "7CCB9F", "14151F",
     },
     "D6DFD9",
     "7CCB9F",
     // ANSI black .. brightWhite
     {
         "222E27",
         "F09996",
         "8BCD94",
         "D7B768",
         "82B9F6",
         "D49EDC",
         "53C7D4",
         "A8B5AC",
         "728277",
         "FFABA8",
         "9BE4A5",
         "EECB74",
         "92CEFF",
         "ECB0F5",
         "5EDEEC",
         "E9F0EB",
     }},
    {"walnut",
     "Walnut",
     "Warm brown layers",
     false,
     // window .. onAccent, in slot order
     {
         "211B15", "251E19", "1E1712", "29221C", "251E19", "2F2721", "372F28", "493521", "352D26",
         "443A33", "2C251F", "4A4038", "19130E", "201914", "1C1611", "28211B", "332B24", "2C2316",
         "F0ECE8", "E0DBD6", "ABA097", "93887F", "675D56", "796F66", "E0A96E", "14151F",
     },
     "E0DBD6",
     "E0A96E",
     // ANSI black .. brightWhite
     {
         "302924",
         "F09996",
         "8BCD94",
         "D7B768",
         "82B9F6",
         "D49EDC",
         "53C7D4",
         "B7B0A9",
         "857C74",
         "FFABA8",
         "9BE4A5",
         "EECB74",
         "92CEFF",
         "ECB0F5",
         "5EDEEC",
         "F0ECE8",
     }},
    {"tavrick",
     "Tavrick",
     "Charcoal layers with an orange accent",
     false,
     // window .. onAccent, in slot order
     {
         "14181F", "0F1218", "14181F", "14181F", "1B2029", "1C212A", "1F242E", "242A35", "252B35",
         "313845", "1C212A", "333B48", "07090D", "0E1117", "0B0E13", "12161C", "1F2530", "2A2215",
         "F5F6F7", "E3E5E8", "9AA1AB", "7C838E", "4A505A", "646B76", "E8743B", "0B0E13",
     },
     "E3E5E8",
     "4A2E1F",
     // ANSI black .. brightWhite
     {
         "1C212A",
         "EF6B6B",
         "34C08F",
         "F2B544",
         "5B9BEA",
         "A985F5",
         "4FC1C9",
         "AEB4BD",
         "6E7682",
         "FF8A8A",
         "5EDCAA",
         "FFCF70",
         "82B6F5",
         "C3A6FA",
         "78D8DE",
         "FFFFFF",
     }},
    {"paper",
     "Paper",
     "Near-white layers with a warm tint",
     true,
     // window .. onAccent, in slot order
     {
         "F5F3F0", "F1F0ED", "FBFAF7", "F6F5F2", "F1F0ED", "F0EEEB", "EBE9E6", "CEDDF9", "D9D7D4",
         "CAC9C6", "FEFDFA", "C7C5C3", "E7E6E3", "EEEDEA", "F2F1EE", "E7E5E3", "DDDCD9", "F8E7CC",
         "191816", "2C2B29", "5D5A55", "6E6B65", "A19E98", "716E68", "3F67B5", "FFFFFF",
     },
     "2C2B29",
     "3F67B5",
     // ANSI black .. brightWhite
     {
         "252421",
         "984742",
         "326A2D",
         "745600",
         "2E65A0",
         "864A81",
         "006B78",
         "82807C",
         "888682",
         "853532",
         "20581B",
         "634500",
         "1C548D",
         "73396F",
         "005A66",
         "73716E",
     }},
    {"mist",
     "Mist",
     "Light cool grey layers",
     true,
     // window .. onAccent, in slot order
     {
         "E9EDF2", "E6EAEF", "F0F4F9", "EAEFF3", "E6EAEF", "E4E8ED", "DFE3E8", "CBDEF9", "CDD1D6",
         "BFC3C8", "F2F7FB", "BBC0C4", "DCE0E5", "E2E7EB", "E6EBEF", "DBDFE4", "D2D6DB", "F8E7CC",
         "16191B", "292C2E", "555C63", "666D74", "989FA7", "696F77", "3D6AA8", "FFFFFF",
     },
     "292C2E",
     "3D6AA8",
     // ANSI black .. brightWhite
     {
         "212428",
         "984742",
         "326A2D",
         "745600",
         "2E65A0",
         "864A81",
         "006B78",
         "7D8185",
         "83878B",
         "853532",
         "20581B",
         "634500",
         "1C548D",
         "73396F",
         "005A66",
         "6E7276",
     }},
    {"sand",
     "Sand",
     "Light warm beige layers",
     true,
     // window .. onAccent, in slot order
     {
         "EFE9DE", "ECE5DB", "F6EFE4", "F1EADF", "ECE5DB", "EAE4D9", "E5DFD4", "F0D8BF", "D3CDC2",
         "C5BEB4", "F9F2E7", "C2BBB1", "E2DBD1", "E9E2D7", "EDE6DB", "E1DBD0", "D8D2C7", "F8E7CC",
         "1A1815", "2D2B27", "605A50", "716B60", "A49D92", "746E63", "8A5A1E", "FFFFFF",
     },
     "2D2B27",
     "8A5A1E",
     // ANSI black .. brightWhite
     {
         "27241F",
         "984742",
         "326A2D",
         "745600",
         "2E65A0",
         "864A81",
         "006B78",
         "83807A",
         "898680",
         "853532",
         "20581B",
         "634500",
         "1C548D",
         "73396F",
         "005A66",
         "75716B",
     }},
};

// The converted form of one row, as kept in the cache. The terminal colours are held twice, here
// and inside the theme colours, so that each of the two public getters can return a reference to a
// member.
struct BuiltInThemeValues {
    ThemeTerminalColors terminal;
    ThemeColors colors;
};

// Returns the cached colours of one theme. The value must be that of a real table row, since it is
// used as an index without a range check. The reference points into static storage, so callers may
// hold it while the program runs.
const BuiltInThemeValues &values(BuiltInTheme theme)
{
    // The initialiser runs once, on the first call, and C++ makes other threads wait until it
    // finishes. After that the array is const and is only read. All themes are converted together,
    // so the first request pays for every row.
    static const std::array<BuiltInThemeValues, builtInThemeCount> all = [] {
        std::array<BuiltInThemeValues, builtInThemeCount> result;
        // Row i fills cache entry i, which carries the table's order over to the cache and lets
        // the same number index both.
        for (int i = 0; i < builtInThemeCount; ++i) {
            const BuiltInThemeData &data = themeData[i];
            BuiltInThemeValues &v = result[size_t(i)];
            // The terminal colours stay text, while the slot colours below are parsed into colour
            // values.
            v.terminal.foreground = QString::fromLatin1(data.terminalForeground);
            v.terminal.selection = QString::fromLatin1(data.terminalSelection);
            // Appending keeps the row's order, so black goes in first and bright white last.
            for (const char *ansi : data.ansi)
                v.terminal.ansi.append(QString::fromLatin1(ansi));
            // The table writes colours without a leading #, so the parser receives plain text such
            // as 1F2022.
            for (int slot = 0; slot < themeColorSlotCount; ++slot)
                v.colors.values[size_t(slot)] = HexColor::fromHex(QString::fromLatin1(data.colors[slot]));
            // This is a copy, so it has to come after the foreground, selection and ANSI colours
            // are filled in. Taken earlier, it would lack whatever is set later, and the two
            // getters would disagree.
            v.colors.terminal = v.terminal;
            v.colors.isLight = data.isLight;
        }
        return result;
    }();
    return all[size_t(theme)];
}

} // namespace

// Lists the themes in table order, starting with graphite, for callers that need to go through
// them all. The array is built on first use and the reference stays valid afterwards.
const std::array<BuiltInTheme, builtInThemeCount> &allBuiltInThemes()
{
    static const std::array<BuiltInTheme, builtInThemeCount> all = [] {
        std::array<BuiltInTheme, builtInThemeCount> themes{};
        // Makes each theme from its row number, so the list needs no edit when a row, its
        // enumerator and the count are added together.
        for (int i = 0; i < builtInThemeCount; ++i)
            themes[size_t(i)] = BuiltInTheme(i);
        return themes;
    }();
    return all;
}

// Finds the row with this id and turns its position into the enum value: "midnight" is found at
// row 2 and gives the theme numbered 2. The comparison is exact and respects case, so the display
// name "Midnight" finds nothing. Only the table is read, so a lookup does not trigger the colour
// conversion.
std::optional<BuiltInTheme> builtInThemeFromId(const QString &id)
{
    for (int i = 0; i < builtInThemeCount; ++i) {
        if (id == QLatin1String(themeData[i].id))
            return BuiltInTheme(i);
    }
    // No theme is substituted for an unknown id; choosing a fallback is left to the caller.
    return std::nullopt;
}

// The reverse of builtInThemeFromId: passing the result back gives the same theme as long as ids
// are unique. Like the name and detail getters, it indexes the table unchecked and builds a new
// string on each call.
QString builtInThemeId(BuiltInTheme theme)
{
    return QString::fromLatin1(themeData[int(theme)].id);
}

QString builtInThemeName(BuiltInTheme theme)
{
    return QString::fromLatin1(themeData[int(theme)].name);
}

QString builtInThemeDetail(BuiltInTheme theme)
{
    return QString::fromLatin1(themeData[int(theme)].detail);
}

// Gives the same colours as the terminal member of builtInThemeColors, without going through the
// full set. Both come from one cache, so calling either first prepares the other.
const ThemeTerminalColors &builtInThemeTerminalColors(BuiltInTheme theme)
{
    return values(theme).terminal;
}

// Includes the light flag and a copy of the terminal colours besides the slot colours, so one
// reference describes the whole look of a theme.
const ThemeColors &builtInThemeColors(BuiltInTheme theme)
{
    return values(theme).colors;
}

} // namespace bramblet
