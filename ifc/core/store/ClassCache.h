// Answers that depend only on an instance's class, found once per class and
// reused for every instance of it. A dynamic_cast through the virtual bases
// of the generated classes costs a walk of the class hierarchy; the model
// operations ask the same question of millions of instances of a few hundred
// classes, so the answer is kept by class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

// A small table from a pointer (a class's type_info, a type name's text) to
// a value. The model operations run on one thread; each table belongs to
// that thread's use.
template <class Key, class Value>
class PointerTable {
public:
    // The value of key, computed by `compute` the first time key is met.
    template <class Compute>
    Value Get(Key key, Compute&& compute) {
        if (key == lastKey && lastKey) return lastValue;
        if (slots.empty()) slots.resize(64);
        size_t mask = slots.size() - 1;
        size_t i = Hash(key) & mask;
        while (slots[i].key) {
            if (slots[i].key == key) {
                lastKey = key;
                lastValue = slots[i].value;
                return lastValue;
            }
            i = (i + 1) & mask;
        }
        const Value value = compute();
        if (2 * (used + 1) > slots.size()) {
            Grow();
            mask = slots.size() - 1;
            i = Hash(key) & mask;
            while (slots[i].key) i = (i + 1) & mask;
        }
        slots[i] = {key, value};
        ++used;
        lastKey = key;
        lastValue = value;
        return value;
    }

private:
    struct Slot {
        Key key = nullptr;
        Value value{};
    };
    static size_t Hash(Key key) {
        const auto bits = reinterpret_cast<uintptr_t>(key);
        return static_cast<size_t>((bits >> 3) ^ (bits >> 12));
    }
    void Grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.key) continue;
            size_t i = Hash(slot.key) & mask;
            while (slots[i].key) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    std::vector<Slot> slots;
    size_t used = 0;
    Key lastKey = nullptr;
    Value lastValue{};
};

// The distances from the entity part of an instance to its part of one class
// T, kept by the instance's dynamic class: the same for every instance of a
// class. The last class met is kept beside the table, as instances of one
// class tend to come together.
struct CastOffsets {
    const std::type_info* lastClass = nullptr;
    std::ptrdiff_t lastOffset = 0;
    PointerTable<const std::type_info*, std::ptrdiff_t> byClass;
};

// The offset when an instance's class does not derive from the class asked for.
inline constexpr std::ptrdiff_t kNoCastOffset = PTRDIFF_MIN;

// The offset of x's class, made by `cast` (a dynamic_cast to the class the
// table belongs to) the first time the class is met. One function for every
// class, so that a cast costs each class only its dynamic_cast.
std::ptrdiff_t FindCastOffset(CastOffsets& offsets, const IfcEntity* x, const void* (*cast)(const IfcEntity*));

template <class T>
const void* DynamicCastTo(const IfcEntity* x) {
    return dynamic_cast<const T*>(x);
}

// dynamic_cast<T*>(x), with the cast made once per class. Null stays null.
template <class T>
T* ClassCast(IfcEntity* x) {
    if (!x) return nullptr;
    static CastOffsets offsets;
    const std::type_info* cls = &typeid(*x);
    const std::ptrdiff_t offset =
        cls == offsets.lastClass ? offsets.lastOffset : FindCastOffset(offsets, x, &DynamicCastTo<T>);
    return offset == kNoCastOffset ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(x) + offset);
}

}  // namespace IFC
