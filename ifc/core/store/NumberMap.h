// Instances by number. The numbers of most files are nearly dense (1 to N
// with few gaps), so they index a vector of pointers: eight bytes an instance
// instead of a tree or hash node each. The vector covers numbers only as far
// as a quarter of its slots at least stay used; a number beyond goes to an
// ordered side map, so a stray "#2000000000" costs no huge vector, and a
// file numbered sparsely (a few thousand instances up to #1000000) costs
// what its instances do.
// Iteration is in ascending number order; a null pointer is no entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace IFC {

class IfcEntity;

class NumberMap {
public:
    using value_type = std::pair<uint32_t, IfcEntity*>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NumberMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return current; }
        pointer operator->() const { return &current; }
        const_iterator& operator++() {
            Advance(true);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            Advance(true);
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return map == other.map && index == other.index && sparse == other.sparse;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        friend class NumberMap;
        const_iterator(const NumberMap* map, size_t index, std::map<uint32_t, IfcEntity*>::const_iterator sparse)
            : map(map), index(index), sparse(sparse) {
            Advance(false);
        }
        // Moves to the next entry (from the current one when step is false).
        void Advance(bool step) {
            if (index < map->dense.size()) {
                if (step) ++index;
                while (index < map->dense.size() && !map->dense[index]) ++index;
                if (index < map->dense.size()) {
                    current = {static_cast<uint32_t>(index), map->dense[index]};
                    return;
                }
            } else if (step && sparse != map->sparse.end()) {
                ++sparse;
            }
            if (sparse != map->sparse.end()) current = *sparse;
        }

        const NumberMap* map = nullptr;
        size_t index = 0;
        std::map<uint32_t, IfcEntity*>::const_iterator sparse;
        value_type current{0, nullptr};
    };
    using iterator = const_iterator;

    const_iterator begin() const { return const_iterator(this, 0, sparse.begin()); }
    const_iterator end() const { return const_iterator(this, dense.size(), sparse.end()); }

    // The first entry above the number.
    const_iterator upper_bound(uint32_t number) const {
        if (static_cast<size_t>(number) + 1 < dense.size()) return const_iterator(this, number + 1, sparse.begin());
        return const_iterator(this, dense.size(), sparse.upper_bound(number));
    }

    // Calls fn(number, instance) for every entry in ascending number order:
    // the plain loop that passes over millions of instances take, without
    // the iterator's steps.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        ForEachInSlots(0, dense.size(), fn);
        ForEachBeyondSlots(fn);
    }

    // The same walk in pieces, for passes that share it among threads: the
    // vector's slots [first, last) in order, then (separately) the numbers
    // beyond the vector, which follow every slot.
    size_t SlotCount() const { return dense.size(); }
    template <class Fn>
    void ForEachInSlots(size_t first, size_t last, Fn&& fn) const {
        IfcEntity* const* slots = dense.data();
        for (size_t i = first; i < last && i < dense.size(); ++i)
            if (IfcEntity* instance = slots[i]) fn(static_cast<uint32_t>(i), instance);
    }
    template <class Fn>
    void ForEachBeyondSlots(Fn&& fn) const {
        for (const auto& [number, instance] : sparse) fn(number, instance);
    }
    size_t size() const { return entries; }
    bool empty() const { return entries == 0; }
    size_t count(uint32_t number) const { return Find(number) ? 1 : 0; }

    // The instance under the number, or null.
    IfcEntity* Find(uint32_t number) const {
        if (number < dense.size()) return dense[number];
        auto found = sparse.find(number);
        return found == sparse.end() ? nullptr : found->second;
    }
    IfcEntity* at(uint32_t number) const {
        IfcEntity* found = Find(number);
        if (!found) throw std::out_of_range("no instance with that number");
        return found;
    }

    // Enters the instance under the number unless the number is taken;
    // true when it was entered. A null instance is never entered.
    bool Insert(uint32_t number, IfcEntity* instance) {
        if (!instance || Find(number)) return false;
        Put(number, instance);
        return true;
    }
    // Puts the instance under the number, replacing what stood there; null
    // removes the entry.
    void Set(uint32_t number, IfcEntity* instance) {
        if (!instance) {
            erase(number);
            return;
        }
        if (!Find(number)) {
            Put(number, instance);
            return;
        }
        if (number < dense.size())
            dense[number] = instance;
        else
            sparse[number] = instance;
    }
    size_t erase(uint32_t number) {
        if (number < dense.size()) {
            if (!dense[number]) return 0;
            dense[number] = nullptr;
        } else if (sparse.erase(number) == 0) {
            return 0;
        }
        --entries;
        return 1;
    }
    void clear() {
        dense.clear();
        dense.shrink_to_fit();
        sparse.clear();
        entries = 0;
    }
    // Room for numbers up to n without growing.
    void reserve(size_t n) { dense.reserve(n + 1); }

private:
    void Put(uint32_t number, IfcEntity* instance) {
        ++entries;
        if (number < dense.size()) {
            dense[number] = instance;
            return;
        }
        // Grow the vector while the numbers stay dense enough that a quarter
        // of its slots are used; numbers far beyond go to the side map. Room
        // ahead of the numbers is given only while the vector stays within
        // twice the entries (and a margin): a large file numbered with gaps
        // would otherwise end with half its slots never used.
        const size_t limit = 4 * entries + kDenseSlack;
        if (number <= limit) {
            size_t size = std::max<size_t>(number + 1, dense.size() + dense.size() / 2);
            if (size > 2 * entries + kGrowthSlack) size = number + 1;
            dense.resize(size, nullptr);
            dense[number] = instance;
            // Side entries that the vector now covers move into it.
            while (!sparse.empty() && sparse.begin()->first < dense.size()) {
                dense[sparse.begin()->first] = sparse.begin()->second;
                sparse.erase(sparse.begin());
            }
            return;
        }
        sparse[number] = instance;
    }

    // Slots the vector may have beyond four per entry: the first numbers of
    // a file come before the entries that justify them.
    static constexpr size_t kDenseSlack = 65536;
    // Room ahead of the numbers the vector may take beyond two slots per entry.
    static constexpr size_t kGrowthSlack = 1048576;

    std::vector<IfcEntity*> dense;
    std::map<uint32_t, IfcEntity*> sparse;
    size_t entries = 0;
};

}  // namespace IFC
