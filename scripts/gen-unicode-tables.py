#!/usr/bin/env python3
"""Generates app/terminal/core/UnicodeTables.cpp from the Unicode character database.

Usage: scripts/gen-unicode-tables.py [UNICODE_DIR] [OUTPUT]
UNICODE_DIR defaults to /usr/share/unicode (Debian's unicode-data package).
"""
import os
import sys

UCD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "app", "terminal", "core", "UnicodeTables.cpp")
MAX = 0x110000


def find(*names):
    for name in names:
        path = os.path.join(UCD, name)
        if os.path.exists(path):
            return path
    sys.exit("missing %s in %s" % (names[0], UCD))


def read_props(path):
    """Yields (lo, hi, [fields]) for every data line."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            cps = fields[0]
            if ".." in cps:
                lo, hi = (int(x, 16) for x in cps.split(".."))
            elif " " in cps:
                continue  # sequences are read separately
            else:
                lo = hi = int(cps, 16)
            yield lo, hi, fields[1:]


def unicode_data():
    """General category and canonical combining class of every scalar."""
    gc = ["Cn"] * MAX
    ccc = [0] * MAX
    first = None
    with open(find("UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n").split(";")
            cp = int(p[0], 16)
            if p[1].endswith(", First>"):
                first = cp
                continue
            lo = first if p[1].endswith(", Last>") else cp
            first = None
            for c in range(lo, cp + 1):
                gc[c] = p[2]
                ccc[c] = int(p[3])
    return gc, ccc


def ranges(pred):
    out = []
    start = None
    for c in range(MAX):
        if pred(c):
            if start is None:
                start = c
        elif start is not None:
            out.append((start, c - 1))
            start = None
    if start is not None:
        out.append((start, MAX - 1))
    return out


def value_ranges(values, skip):
    out = []
    start = None
    for c in range(MAX + 1):
        v = values[c] if c < MAX else None
        if start is not None and v != values[start]:
            if values[start] != skip:
                out.append((start, c - 1, values[start]))
            start = None
        if start is None and c < MAX:
            start = c
    return out


def main():
    gc, ccc = unicode_data()

    emoji_presentation = [False] * MAX
    emoji_modifier = [False] * MAX
    ext_pict = [False] * MAX
    for lo, hi, f in read_props(find("emoji/emoji-data.txt", "emoji-data.txt")):
        target = {"Emoji_Presentation": emoji_presentation, "Emoji_Modifier": emoji_modifier,
                  "Extended_Pictographic": ext_pict}.get(f[0])
        if target is not None:
            for c in range(lo, hi + 1):
                target[c] = True

    wide = [False] * MAX
    # Unlisted scalars of these blocks default to wide.
    for lo, hi in ((0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)):
        for c in range(lo, hi + 1):
            wide[c] = True
    for lo, hi, f in read_props(find("EastAsianWidth.txt")):
        for c in range(lo, hi + 1):
            wide[c] = f[0] in ("W", "F")
    for c in range(MAX):
        if emoji_presentation[c]:
            wide[c] = True

    presentation_base = [False] * MAX
    with open(find("emoji/emoji-variation-sequences.txt", "emoji-variation-sequences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            seq = line.split(";")[0].split()
            if len(seq) == 2 and seq[1] == "FE0F":
                presentation_base[int(seq[0], 16)] = True

    def zero_width(c):
        if c < 0xA0:
            return False  # controls and ASCII are decided before the tables
        g = gc[c]
        if g in ("Mn", "Mc", "Me", "Zl", "Zp"):
            return True
        if g == "Sk" and emoji_modifier[c]:
            return True
        if g == "Cf":
            return c != 0x00AD
        return 0x1160 <= c <= 0x11FF or 0xD7B0 <= c <= 0xD7FF

    gb_names = ["Other", "CR", "LF", "Control", "Extend", "ZWJ", "Regional_Indicator", "Prepend",
                "SpacingMark", "L", "V", "T", "LV", "LVT"]
    enum_names = {"Regional_Indicator": "RegionalIndicator"}
    gb = ["Other"] * MAX
    for lo, hi, f in read_props(find("auxiliary/GraphemeBreakProperty.txt", "GraphemeBreakProperty.txt")):
        for c in range(lo, hi + 1):
            gb[c] = f[0]
    assert set(gb) <= set(gb_names)

    tables = [
        ("kZeroWidth", ranges(zero_width)),
        ("kWide", ranges(lambda c: wide[c])),
        ("kEmojiPresentationBase", ranges(lambda c: presentation_base[c])),
        ("kEmojiModifier", ranges(lambda c: emoji_modifier[c])),
        ("kCombining", ranges(lambda c: ccc[c] != 0)),
        ("kExtendedPictographic", ranges(lambda c: ext_pict[c])),
    ]

    # Every property of a scalar packed in 16 bits, in a two-stage table (blocks of 256 scalars shared
    # between identical blocks) so the printing path looks a scalar up with two loads.
    gb_index = {name: i for i, name in enumerate(gb_names)}

    def packed(c):
        if c < 0x20 or 0x7F <= c <= 0x9F:
            width = 3 if c else 0  # 3 stands for -1 (controls)
        elif zero_width(c):
            width = 0
        elif c < 0x7F:
            width = 1
        else:
            width = 2 if wide[c] else 1
        v = width
        v |= (ccc[c] != 0) << 2
        v |= emoji_modifier[c] << 3
        v |= ext_pict[c] << 4
        v |= presentation_base[c] << 5
        v |= gb_index[gb[c]] << 6
        return v

    blocks = {}
    stage1 = []
    stage2 = []
    for b in range(MAX >> 8):
        block = tuple(packed(c) for c in range(b << 8, (b + 1) << 8))
        if block not in blocks:
            blocks[block] = len(blocks)
            stage2.extend(block)
        stage1.append(blocks[block])

    out = []
    out.append("// Generated by scripts/gen-unicode-tables.py from the Unicode character database. Do not edit.")
    version = "unknown"
    with open(find("EastAsianWidth.txt"), encoding="utf-8") as f:
        head = f.readline()
        if "-" in head:
            version = head.split("-", 1)[1].split(".txt")[0]
    out.append("// Unicode version: %s" % version)
    out.append('#include "terminal/core/UnicodeTables.h"')
    out.append("")
    out.append("namespace Gossamvex::UnicodeTables {")
    out.append("")
    for name, rs in tables:
        out.append("static const UnicodeUtil::LH %s_data[] = {" % name)
        for i in range(0, len(rs), 4):
            out.append("    " + " ".join("{0x%05X, 0x%05X}," % r for r in rs[i:i + 4]))
        out.append("};")
        out.append("const std::span<const UnicodeUtil::LH> %s(%s_data);" % (name, name))
        out.append("")
    gbr = value_ranges(gb, "Other")
    out.append("static const GraphemeRange kGraphemeBreak_data[] = {")
    for lo, hi, v in gbr:
        out.append("    {0x%05X, 0x%05X, UnicodeUtil::GraphemeBreak::%s}," % (lo, hi, enum_names.get(v, v)))
    out.append("};")
    out.append("const std::span<const GraphemeRange> kGraphemeBreak(kGraphemeBreak_data);")
    out.append("")
    out.append("static const uint16_t kPropertyStage1_data[] = {")
    for i in range(0, len(stage1), 16):
        out.append("    " + " ".join("%d," % v for v in stage1[i:i + 16]))
    out.append("};")
    out.append("const std::span<const uint16_t> kPropertyStage1(kPropertyStage1_data);")
    out.append("static const uint16_t kPropertyStage2_data[] = {")
    for i in range(0, len(stage2), 16):
        out.append("    " + " ".join("0x%X," % v for v in stage2[i:i + 16]))
    out.append("};")
    out.append("const std::span<const uint16_t> kPropertyStage2(kPropertyStage2_data);")
    out.append("")
    out.append("} // namespace Gossamvex::UnicodeTables")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
