#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Gossamvex {

// A memo of fixed size for values that are costly to compute and cheap to compute again. A key maps
// to one set of two slots through a multiplicative hash; a new entry takes the set's first slot and
// moves the one there to the second, dropping the older one. A lookup costs a multiply and two
// compares where a hash map pays a division per probe, and that matters on the printing path, which
// looks up every joined or astral character. Losing an entry only means computing it again.
template<typename Value, unsigned SetBits>
class DirectMappedCache {
    static_assert(SetBits >= 1 && SetBits <= 16);

public:
    static constexpr size_t setCount = size_t(1) << SetBits;

    DirectMappedCache()
        : m_slots(std::make_unique<Slot[]>(2 * setCount))
    {}

    // The value stored for the key, or null.
    const Value *find(uint64_t key) const
    {
        const Slot *set = &m_slots[2 * setOf(key)];
        if (set[0].used && set[0].key == key)
            return &set[0].value;
        if (set[1].used && set[1].key == key)
            return &set[1].value;
        return nullptr;
    }

    // Stores the value for the key (replacing an entry for the same key).
    void insert(uint64_t key, const Value &value)
    {
        Slot *set = &m_slots[2 * setOf(key)];
        if (!(set[0].used && set[0].key == key))
            set[1] = set[0];
        set[0] = Slot{key, value, true};
    }

    void clear()
    {
        for (size_t i = 0; i < 2 * setCount; ++i)
            m_slots[i].used = false;
    }

    // The set a key maps to.
    static size_t setOf(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ULL) >> (64 - SetBits)); }

private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
        bool used = false;
    };

    std::unique_ptr<Slot[]> m_slots;
};

} // namespace Gossamvex
