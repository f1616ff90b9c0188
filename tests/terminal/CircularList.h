/*
 * Keeps elements in a vector used as a ring, where startIndex and the count decide which slots are
 * visible. Pushing onto a full ring overwrites the oldest element and advances the start. Popping,
 * trimming and lowering the count leave the slots' contents in place, so raising the count can
 * show old values again. makeEmpty must be set before a slot that was never filled is read.
 */
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Gossamvex {

// A fixed-capacity ring of optional elements; empty slots are made on first read by makeEmpty.
template<typename T>
class CircularList {
public:
    explicit CircularList(int maxLength)
        : array(size_t(maxLength < 1 ? 1 : maxLength))
        , m_maxLength(maxLength)
    {}

    std::vector<std::optional<T>> array;
    int startIndex = 0;
    std::function<T(int slot)> makeEmpty;

    int count() const { return _count; }
    void setCount(int n)
    {
        assert(n <= m_maxLength);
        n = std::min(n, m_maxLength);
        while (int(array.size()) < n)
            array.emplace_back();
        _count = n;
    }
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int value)
    {
        if (value == m_maxLength)
            return;
        std::vector<std::optional<T>> next(size_t(value < 1 ? 1 : value));
        const int n = std::min(int(array.size()), value);
        for (int i = 0; i < n; i++)
            next[size_t(i)] = std::move(array[size_t((startIndex + i) % int(array.size()))]);
        array = std::move(next);
        startIndex = 0;
        m_maxLength = value;
    }

    T &operator[](int index)
    {
        auto &slot = array[size_t(slotOf(index))];
        if (!slot) {
            assert(makeEmpty && "CircularList: empty slot without makeEmpty");
            slot = makeEmpty(slotOf(index));
        }
        return *slot;
    }
    void set(int index, T value) { array[size_t(slotOf(index))] = std::move(value); }

    void push(T value)
    {
        array[size_t(slotOf(_count))] = std::move(value);
        if (_count == int(array.size())) {
            startIndex++;
            if (startIndex == _count)
                startIndex = 0;
        } else {
            _count++;
        }
    }
    // Needs at least one element, and its slot must hold a value, because makeEmpty is not called
    // here.
    T pop()
    {
        _count--;
        return *array[size_t(slotOf(_count))];
    }
    void trimStart(int n)
    {
        const int m = std::min(n, _count);
        startIndex += m;
        _count -= m;
    }

private:
    // The sum is taken in 64 bits so that large indices cannot overflow int. With five slots and
    // startIndex 4, index 2 is slot 6 % 5 = 1.
    int slotOf(int index) const { return int((int64_t(startIndex) + index) % int64_t(array.size())); }

    int _count = 0;
    int m_maxLength;
};

} // namespace Gossamvex
