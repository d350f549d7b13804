// Instances by number. The numbers of most files are nearly dense (a run
// from 1, or from wherever the exporter began counting, with few gaps), so
// they index a vector of pointers: eight bytes an instance instead of a tree
// or hash node each. The vector's first slot stands for the run's lowest
// number, so a file numbered from #10000000 costs what its twin numbered
// from 1 does. The vector covers numbers only as far as a quarter of its
// slots at least stay used; a number outside goes to an ordered side map, so
// a stray "#2000000000" costs no huge vector, and a file numbered sparsely
// (a few thousand instances up to #1000000) costs what its instances do.
// Iteration is in ascending number order: the side map's numbers below the
// vector, the vector, then the side map's numbers beyond it; a null pointer
// is no entry.
#pragma once

#include <algorithm>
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
        // Positions: a side entry below the vector (`sparse` at it, `index`
        // 0), a slot (`index` below the slot count, `sparse` at the first
        // side entry beyond the vector) or a side entry beyond the vector
        // (`index` at the slot count).
        const_iterator(const NumberMap* map, size_t index, std::map<uint32_t, IfcEntity*>::const_iterator sparse)
            : map(map), index(index), sparse(sparse) {
            Advance(false);
        }
        bool BelowSlots() const { return index == 0 && sparse != map->sparse.end() && sparse->first < map->base; }
        // Moves to the next entry (from the current one when step is false).
        void Advance(bool step) {
            if (BelowSlots()) {
                if (step) {
                    ++sparse;
                    step = false;
                }
                if (BelowSlots()) {
                    current = *sparse;
                    return;
                }
            }
            if (index < map->dense.size()) {
                if (step) ++index;
                while (index < map->dense.size() && !map->dense[index]) ++index;
                if (index < map->dense.size()) {
                    current = {map->NumberAt(index), map->dense[index]};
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
        const uint64_t next = uint64_t{number} + 1;
        if (next < base) return const_iterator(this, 0, sparse.upper_bound(number));
        if (next - base < dense.size()) return const_iterator(this, next - base, FirstBeyondSlots());
        return const_iterator(this, dense.size(), sparse.upper_bound(number));
    }

    // Calls fn(number, instance) for every entry in ascending number order:
    // the plain loop that passes over millions of instances take, without
    // the iterator's steps.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        ForEachBelowSlots(fn);
        ForEachInSlots(0, dense.size(), fn);
        ForEachBeyondSlots(fn);
    }

    // The same walk in pieces, for passes that share it among threads: the
    // numbers below the vector, which precede every slot; the vector's slots
    // [first, last) in order; the numbers beyond the vector, which follow
    // every slot.
    size_t SlotCount() const { return dense.size(); }
    template <class Fn>
    void ForEachBelowSlots(Fn&& fn) const {
        for (auto it = sparse.begin(); it != sparse.end() && it->first < base; ++it) fn(it->first, it->second);
    }
    template <class Fn>
    void ForEachInSlots(size_t first, size_t last, Fn&& fn) const {
        IfcEntity* const* slots = dense.data();
        for (size_t i = first; i < last && i < dense.size(); ++i)
            if (IfcEntity* instance = slots[i]) fn(NumberAt(i), instance);
    }
    template <class Fn>
    void ForEachBeyondSlots(Fn&& fn) const {
        for (auto it = FirstBeyondSlots(); it != sparse.end(); ++it) fn(it->first, it->second);
    }
    // Every number outside the vector, for passes whose order does not matter.
    template <class Fn>
    void ForEachOutsideSlots(Fn&& fn) const {
        for (const auto& [number, instance] : sparse) fn(number, instance);
    }

    size_t size() const { return entries; }
    bool empty() const { return entries == 0; }
    size_t count(uint32_t number) const { return Find(number) ? 1 : 0; }

    // The instance under the number, or null.
    IfcEntity* Find(uint32_t number) const {
        // Below the first slot the difference wraps far beyond the vector.
        const size_t slot = size_t{number} - base;
        if (slot < dense.size()) return dense[slot];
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
        if (InSlots(number))
            dense[number - base] = instance;
        else
            sparse[number] = instance;
    }
    size_t erase(uint32_t number) {
        if (InSlots(number)) {
            if (!dense[number - base]) return 0;
            dense[number - base] = nullptr;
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
        base = 0;
        entries = 0;
    }
    // Room for n numbers in the vector without growing.
    void reserve(size_t n) { dense.reserve(n); }

private:
    bool InSlots(uint32_t number) const { return size_t{number} - base < dense.size(); }
    uint32_t NumberAt(size_t slot) const { return static_cast<uint32_t>(base + slot); }
    std::map<uint32_t, IfcEntity*>::const_iterator FirstBeyondSlots() const {
        const uint64_t beyond = uint64_t{base} + dense.size();
        return beyond > UINT32_MAX ? sparse.end() : sparse.lower_bound(static_cast<uint32_t>(beyond));
    }

    void Put(uint32_t number, IfcEntity* instance) {
        ++entries;
        const size_t slots = dense.size();
        if (InSlots(number)) {
            dense[number - base] = instance;
            return;
        }
        if (slots == 0) {
            // The first number places the vector: whatever number a file
            // starts from, its run is dense from there.
            base = number;
            dense.push_back(instance);
            return;
        }
        // Grow the vector while the numbers stay dense enough that a quarter
        // of its slots are used; numbers far outside go to the side map. Room
        // ahead of the numbers is given only while the vector stays within
        // twice the entries (and a margin): a large file numbered with gaps
        // would otherwise end with half its slots never used.
        const size_t limit = 4 * entries + kDenseSlack;
        const size_t roomLimit = 2 * entries + kGrowthSlack;
        const uint64_t end = uint64_t{base} + slots;
        if (number >= end && number - base <= limit) {
            const size_t needed = size_t{number} - base + 1;
            size_t size = std::max(needed, slots + slots / 2);
            if (size > roomLimit) size = needed;
            size = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{UINT32_MAX} + 1 - base));
            dense.resize(size, nullptr);
            dense[number - base] = instance;
            TakeIntoSlots(static_cast<uint32_t>(end));
            return;
        }
        if (number < base && end - number <= limit) {
            // A number below the run (a file numbered downwards, or out of
            // order): the vector grows at its front, with room below while
            // that stays within bounds, so that a descending file moves
            // its slots a few times, not once per number.
            const size_t needed = base - number;
            const size_t room = slots + needed + slots / 2 > roomLimit ? 0 : std::min<size_t>(number, slots / 2);
            const uint32_t oldBase = base;
            dense.insert(dense.begin(), needed + room, nullptr);
            base = static_cast<uint32_t>(number - room);
            dense[number - base] = instance;
            TakeIntoSlots(base, oldBase);
            return;
        }
        // A number the run cannot reach. While the map is young, a vector
        // that holds no more entries than the side map goes to the new
        // number: a stray first number ("#2000000000", then 1, 2, 3, ...) or
        // a few low numbers before a high run do not keep the run out of it.
        const size_t inSlots = entries - 1 - sparse.size();
        if (entries <= kYoungEntries && inSlots <= sparse.size()) {
            ForEachInSlots(0, slots, [this](uint32_t n, IfcEntity* x) { sparse.emplace(n, x); });
            dense.clear();
            base = number;
            dense.push_back(instance);
            return;
        }
        sparse[number] = instance;
    }

    // Side entries that the vector now covers, from `from` up to its end (or
    // up to `to`), move into it.
    void TakeIntoSlots(uint32_t from, uint64_t to = UINT64_MAX) {
        to = std::min<uint64_t>(to, uint64_t{base} + dense.size());
        auto it = sparse.lower_bound(from);
        while (it != sparse.end() && it->first < to) {
            dense[it->first - base] = it->second;
            it = sparse.erase(it);
        }
    }

    // Slots the vector may have beyond four per entry: the first numbers of
    // a file come before the entries that justify them.
    static constexpr size_t kDenseSlack = 65536;
    // Room ahead of the numbers the vector may take beyond two slots per entry.
    static constexpr size_t kGrowthSlack = 1048576;
    // Entries up to which the vector may still move to another run.
    static constexpr size_t kYoungEntries = 1024;

    std::vector<IfcEntity*> dense;
    // The number of the vector's first slot.
    uint32_t base = 0;
    std::map<uint32_t, IfcEntity*> sparse;
    size_t entries = 0;
};

}  // namespace IFC
