/*
 * Turns terminal output with ANSI escape sequences into plain text plus coloured runs, or strips
 * the colour codes from it. parse walks from escape to escape: the text before a sequence is
 * emitted in the current style, then a sequence ending in "m" changes the style for what follows.
 * Style starts from the default at each call, so a colour does not carry over from one line to the
 * next. stripColorCodes has its own, narrower scan and leaves other sequences in place.
 */
#include "processes/ANSIParser.h"

#include <QVarLengthArray>

#include <algorithm>

namespace bramblet {

namespace {

constexpr char16_t escape = 0x1b;

// The casts keep the low eight bits: 0xB91C1C gives 185, 28, 28, and alpha is always 255.
HexColor rgb(unsigned value)
{
    return HexColor{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value), 255};
}

// Entries 0 to 7 serve codes 30 to 37 and entries 8 to 15 serve codes 90 to 97; both tables must
// keep this order.
constexpr std::array<unsigned, 16> lightPalette{0x111827, 0xB91C1C, 0x157035, 0x92600A, 0x1D4ED8, 0x7E22CE,
                                                0x0E7490, 0x4B5563, 0x5B6270, 0x991B1B, 0x166534, 0x854D0E,
                                                0x1E40AF, 0x6B21A8, 0x155E75, 0x374151};
constexpr std::array<unsigned, 16> darkPalette{0x000000, 0xEF4444, 0x22C55E, 0xEAB308, 0x3B82F6, 0xA855F7,
                                               0x06B6D4, 0xE5E7EB, 0x6B7280, 0xF87171, 0x4ADE80, 0xFDE047,
                                               0x60A5FA, 0xC084FC, 0x22D3EE, 0xFFFFFF};

bool isParameterChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u';' || c == u'?';
}

bool isFinalLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Where the control sequence starting at `at` (an escape) ends, one past its final letter; -1
// when the text there is not escape, "[", digits/semicolons/question marks, letter.
qsizetype sequenceEnd(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size() || text[at + 1] != u'[') {
        return -1;
    }
    qsizetype i = at + 2;
    while (i < text.size() && isParameterChar(text[i].unicode())) {
        ++i;
    }
    // A sequence cut off by the end of the text has no final letter and counts as none, so its
    // characters stay visible.
    return i < text.size() && isFinalLetter(text[i].unicode()) ? i + 1 : -1;
}

} // namespace

HexColor ANSIParser::paletteColor(Palette palette, int index)
{
    const auto &table = palette == Palette::light ? lightPalette : darkPalette;
    // The mask keeps any index inside the 16 entries.
    return rgb(table[std::size_t(index & 15)]);
}

HexColor ANSIParser::indexedColor(Palette palette, int index)
{
    if (index < 16) {
        return paletteColor(palette, index);
    }
    // Indexes 16 to 231 form a 6 by 6 by 6 cube with red as the slowest digit. Index 208 gives i =
    // 192, so the digits are 5, 2, 0 and the colour is 255, 135, 0.
    if (index < 232) {
        static constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return HexColor{levels[i / 36], levels[(i / 6) % 6], levels[i % 6], 255};
    }
    // Runs from 8 at index 232 to 238 at 255. Larger indexes do not belong here; parse checks the
    // range before it calls.
    const auto grey = std::uint8_t(8 + 10 * (index - 232));
    return HexColor{grey, grey, grey, 255};
}

ANSIParser::ColoredText ANSIParser::parse(QStringView line, HexColor defaultColor) const
{
    ColoredText out;
    out.text.reserve(line.size());
    HexColor color = defaultColor;
    bool bold = false;

    const auto appendText = [&](QStringView piece) {
        if (piece.isEmpty()) {
            return;
        }
        // Extends the last run when the style is unchanged, so a code that changes nothing does
        // not split it. A new run takes its start from the text size, so the text must be appended
        // afterwards.
        if (!out.runs.isEmpty() && out.runs.last().color == color && out.runs.last().bold == bold) {
            out.runs.last().length += piece.size();
        } else {
            out.runs.append(Run{out.text.size(), piece.size(), color, bold});
        }
        out.text.append(piece);
    };

    qsizetype cursor = 0;
    qsizetype i = line.indexOf(QChar(escape));
    while (i >= 0) {
        const qsizetype end = sequenceEnd(line, i);
        // The cursor does not move, so an escape that starts no sequence is later emitted as
        // ordinary text.
        if (end < 0) {
            i = line.indexOf(QChar(escape), i + 1);
            continue;
        }
        // Must come before the codes are read: this text still belongs to the old style.
        appendText(line.sliced(cursor, i - cursor));
        cursor = end;
        // Sequences with another final letter are dropped from the text without touching the
        // style.
        if (line[end - 1] == u'm') {
            // Parameters in order; empty and non-numeric pieces ("?") are skipped.
            QVarLengthArray<int, 16> numbers;
            // The slice leaves out the escape, the bracket and the final letter: "1;31" becomes 1
            // and 31, bold and then red.
            for (QStringView piece : line.sliced(i + 2, end - 1 - (i + 2)).split(u';', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int value = piece.toInt(&ok);
                if (ok) {
                    numbers.append(value);
                }
            }
            if (numbers.isEmpty()) {
                // An empty list means reset, as terminals read it.
                color = defaultColor;
                bold = false;
            }
            for (qsizetype n = 0; n < numbers.size(); ++n) {
                const int code = numbers[n];
                if (code == 0) {
                    color = defaultColor;
                    bold = false;
                } else if (code == 1) {
                    bold = true;
                } else if (code == 22) {
                    bold = false;
                } else if (code >= 30 && code <= 37) {
                    color = paletteColor(m_palette, code - 30);
                } else if (code == 39) {
                    color = defaultColor;
                } else if (code >= 90 && code <= 97) {
                    // 90 - 82 is 8, the first bright entry, and 97 gives 15.
                    color = paletteColor(m_palette, code - 82);
                } else if (code == 38 || code == 48) {
                    // Extended colours: 5;index or 2;r;g;b. Their sub-parameters are never read
                    // as codes of their own; backgrounds (48) are skipped whole.
                    if (n + 1 < numbers.size() && numbers[n + 1] == 5) {
                        if (n + 2 < numbers.size() && code == 38 && numbers[n + 2] >= 0 && numbers[n + 2] <= 255) {
                            color = indexedColor(m_palette, numbers[n + 2]);
                        }
                        // Together with the loop's own step this passes the mode and the index. In
                        // a list cut short, n runs past the end and the loop stops.
                        n += 2;
                    } else if (n + 1 < numbers.size() && numbers[n + 1] == 2) {
                        // Needs all three components; with fewer, the colour stays as it was.
                        if (n + 4 < numbers.size() && code == 38) {
                            const auto component = [&](qsizetype k) {
                                return std::uint8_t(std::clamp(numbers[k], 0, 255));
                            };
                            color = HexColor{component(n + 2), component(n + 3), component(n + 4), 255};
                        }
                        n += 4;
                    }
                }
            }
        }
        i = line.indexOf(QChar(escape), cursor);
    }
    appendText(line.sliced(cursor));
    return out;
}

QString ANSIParser::stripColorCodes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    qsizetype i = text.indexOf(QChar(escape));
    while (i >= 0) {
        qsizetype j = i + 1;
        bool sgr = j < text.size() && text[j] == u'[';
        if (sgr) {
            ++j;
            // No "?" here, unlike in parse, and the final letter must be "m": a sequence such as
            // escape, "[2K" stays in the output.
            while (j < text.size() && ((text[j] >= u'0' && text[j] <= u'9') || text[j] == u';')) {
                ++j;
            }
            sgr = j < text.size() && text[j] == u'm';
        }
        if (sgr) {
            out.append(text.sliced(cursor, i - cursor));
            cursor = j + 1;
            i = text.indexOf(QChar(escape), cursor);
        } else {
            // The cursor stays put, so the skipped escape is copied with the next piece or with
            // the rest at the end.
            i = text.indexOf(QChar(escape), i + 1);
        }
    }
    out.append(text.sliced(cursor));
    return out;
}

} // namespace bramblet
