#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Gossamvex {

// A 16-bit handle on a text shared by the whole process (the target of a hyperlink on a cell).
// Code 0 means no atom; codes 1 ... maxCode name table entries.
//
// Texts are interned: looking up a text that is already in the table returns its existing atom, so a
// program that prints the same link many times uses one code. Codes freed by release() are handed out
// again (lowest first) once every never-used code has been taken, so the table does not run dry for
// the life of the process; lookup() fails only while maxCode distinct texts are live at once.
//
// Because a freed code can be reused, a cell must not keep a code whose atom was released. Every owner
// of cells that carry atoms registers a marker (addLiveMarker) that reports the codes it still holds;
// sweep() releases every atom no marker reports. lookup() runs a sweep itself (only when at least one
// marker is registered) whenever the table has doubled in entries or bytes since the last one, and when
// the codes run out, so the table holds about what cells still show. Each text is stored once, and the
// table never holds more than maxStoredBytes: a text that would pass it gets no atom.
//
// Like the rest of the terminal, the table is used from one thread only.
struct TinyAtom {
    uint16_t code = 0;

    static constexpr uint16_t maxCode = 65534;
    static constexpr size_t maxStoredBytes = size_t(64) << 20;
    // Below these the table grows without sweeping.
    static constexpr size_t minimumSweepCount = 1024;
    static constexpr size_t minimumSweepBytes = size_t(1) << 20;

    // Atom for the text (existing one when interned), or none when every code is live.
    static std::optional<TinyAtom> lookup(const std::string &value);
    // Frees the entry and its code; a code not in the table is ignored.
    static void release(uint16_t code);
    // Value stored for a code; none for 0 and for codes not in the table.
    static std::optional<std::string> valueFor(uint16_t code);

    // The highest code handed out so far (0 when none); codes are never above it.
    static uint16_t lastCode();
    // Number of codes currently in the table.
    static size_t liveCount();
    // Bytes of text held.
    static size_t storedBytes();
    // Bumped by every lookup that creates an entry: lets a collector skip a pass when nothing is new.
    static uint64_t generation();

    // A marker sets inUse[code] = true for every code its cells carry; inUse has maxCode + 1 entries.
    using LiveMarker = std::function<void(std::vector<bool> &inUse)>;
    static int addLiveMarker(LiveMarker marker);
    static void removeLiveMarker(int token);
    // Releases every atom that no registered marker reports; returns how many were released.
    // Does nothing (returns 0) when no marker is registered.
    static size_t sweep();

    // Test hook: empties the table, markers included.
    static void resetForTesting();

    std::optional<std::string> target() const { return valueFor(code); }
    constexpr bool operator==(const TinyAtom &) const = default;
};

} // namespace Gossamvex
