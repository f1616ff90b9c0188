/*
 * Interns texts under 16-bit codes in one process-wide table that the static functions share. A
 * lookup first searches the index by text; a miss may trigger a sweep, then takes a code and
 * stores the text. A sweep asks the registered markers which codes are in use and releases the
 * others, then sets the marks at which the next one runs. The two maps, the byte count and the
 * freed codes must change together, which is why entries are removed only through release.
 */
#include "terminal/core/TinyAtom.h"

#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

namespace Gossamvex {

namespace {

// The keys of codes are views into strings owned by values. Each string has its own allocation, so
// a rehash of either map does not move it.
struct AtomTable {
    // Each text is stored once; the index by text points into these strings.
    std::unordered_map<uint16_t, std::unique_ptr<const std::string>> values;
    std::unordered_map<std::string_view, uint16_t> codes;
    std::set<uint16_t> freed; // released codes below `last`, reused lowest first
    uint16_t last = 0;
    uint64_t generation = 0;
    size_t bytes = 0;
    // A sweep runs when the table reaches either mark; both follow what the last sweep left live.
    size_t sweepAtCount = TinyAtom::minimumSweepCount;
    size_t sweepAtBytes = TinyAtom::minimumSweepBytes;
    std::map<int, TinyAtom::LiveMarker> markers;
    int nextToken = 1;
};

AtomTable &table()
{
    static AtomTable t;
    return t;
}

std::optional<uint16_t> takeCode(AtomTable &t)
{
    // The increment comes before the return, so the first code is 1 and 0 stays free to mean no
    // atom.
    if (t.last < TinyAtom::maxCode)
        return ++t.last;
    if (!t.freed.empty()) {
        const uint16_t c = *t.freed.begin();
        t.freed.erase(t.freed.begin());
        return c;
    }
    return std::nullopt;
}

} // namespace

std::optional<TinyAtom> TinyAtom::lookup(const std::string &value)
{
    auto &t = table();
    if (auto it = t.codes.find(value); it != t.codes.end())
        return TinyAtom{it->second};
    // Tested before any sweep, since no amount of freeing could make room for such a text.
    if (value.size() > maxStoredBytes)
        return std::nullopt;
    // Texts whose cells are gone are only found by a sweep; run one whenever the table has doubled
    // since the last, so it holds about what is still shown.
    if (!t.markers.empty() && (t.values.size() >= t.sweepAtCount || t.bytes + value.size() > t.sweepAtBytes))
        sweep();
    // Checked after the sweep, which may have lowered the byte count.
    if (t.bytes + value.size() > maxStoredBytes)
        return std::nullopt;
    auto code = takeCode(t);
    // Taking a code fails only when all are in the table; a second try makes sense only if the
    // sweep released some.
    if (!code && sweep() > 0)
        code = takeCode(t);
    if (!code)
        return std::nullopt;
    auto text = std::make_unique<const std::string>(value);
    // The view is taken before the pointer is moved. Moving it into values leaves the string at
    // the same address, so the key stays valid.
    t.codes.emplace(std::string_view(*text), *code);
    t.values.emplace(*code, std::move(text));
    t.bytes += value.size();
    t.generation++;
    return TinyAtom{*code};
}

void TinyAtom::release(uint16_t code)
{
    auto &t = table();
    auto it = t.values.find(code);
    if (it == t.values.end())
        return;
    t.bytes -= it->second->size();
    // Must come before the erase from values, which destroys the string this key points into.
    t.codes.erase(std::string_view(*it->second));
    t.values.erase(it);
    t.freed.insert(code);
}

std::optional<std::string> TinyAtom::valueFor(uint16_t code)
{
    if (code == 0)
        return std::nullopt;
    auto &t = table();
    auto it = t.values.find(code);
    if (it == t.values.end())
        return std::nullopt;
    return *it->second;
}

uint16_t TinyAtom::lastCode()
{
    return table().last;
}
size_t TinyAtom::liveCount()
{
    return table().values.size();
}
size_t TinyAtom::storedBytes()
{
    return table().bytes;
}
uint64_t TinyAtom::generation()
{
    return table().generation;
}

int TinyAtom::addLiveMarker(LiveMarker marker)
{
    auto &t = table();
    const int token = t.nextToken++;
    t.markers.emplace(token, std::move(marker));
    return token;
}

void TinyAtom::removeLiveMarker(int token)
{
    table().markers.erase(token);
}

size_t TinyAtom::sweep()
{
    auto &t = table();
    // With no markers nothing would be reported as used, and every atom would be released.
    if (t.markers.empty() || t.values.empty())
        return 0;
    std::vector<bool> inUse(size_t(maxCode) + 1, false);
    for (auto &[token, marker] : t.markers)
        marker(inUse);
    // Collected first because release erases from values, which must not happen while the loop
    // walks it.
    std::vector<uint16_t> dead;
    for (auto &[code, value] : t.values)
        if (!inUse[code])
            dead.push_back(code);
    for (auto code : dead)
        release(code);
    // With 3000 atoms left the next sweep comes at 6000; with 100 left, at the minimum of 1024.
    // The byte mark doubles likewise but is capped at maxStoredBytes.
    t.sweepAtCount = std::max(minimumSweepCount, 2 * t.values.size());
    t.sweepAtBytes = std::min(maxStoredBytes, std::max(minimumSweepBytes, 2 * t.bytes));
    return dead.size();
}

void TinyAtom::resetForTesting()
{
    table() = AtomTable{};
}

} // namespace Gossamvex
