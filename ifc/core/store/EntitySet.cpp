#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

namespace {

const std::less<IfcEntity*> before;

// Shared by every thread: a container may be freed on one thread (its
// destructor takes a stamp) while a pass runs on another.
std::atomic<int32_t> visitStampCounter{0};

}  // namespace

int32_t NewVisitStamp() {
    // Wraps long after any process has made two thousand million passes.
    int32_t current = visitStampCounter.load(std::memory_order_relaxed);
    int32_t next = 0;
    do {
        next = current >= 2147483646 ? 1 : current + 1;
    } while (!visitStampCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

void ReferenceQueue::Grow(size_t wanted) {
    size_t larger = capacity ? 2 * capacity : 16;
    if (larger < wanted) larger = wanted;
    auto* grown = static_cast<ReferenceEntry*>(::operator new(larger * sizeof(ReferenceEntry)));
    if (count) std::memcpy(static_cast<void*>(grown), items, count * sizeof(ReferenceEntry));
    Release();
    items = grown;
    capacity = larger;
}

void ReferenceQueue::Release() {
    ::operator delete(items);
    items = nullptr;
    capacity = 0;
}

EntitySet::Many* EntitySet::NewMany(uint32_t capacity) {
    void* storage = ::operator new(sizeof(Many) + capacity * sizeof(IfcEntity*));
    Many* many = static_cast<Many*>(storage);
    many->size = 0;
    many->capacity = capacity;
    many->ordered = true;
    return many;
}

EntitySet::Many* EntitySet::Reserve() {
    // Room is there for most members appended while the lists fill.
    if (IsMany() && GetMany()->size < GetMany()->capacity) return GetMany();
    return ReserveFor(size() + 1);
}

EntitySet::Many* EntitySet::ReserveFor(size_t total) {
    if (!IsMany()) {
        Many* many = NewMany(static_cast<uint32_t>(std::max<size_t>(total, 4)));
        if (word) many->Items()[many->size++] = word;
        SetMany(many);
        return many;
    }
    Many* many = GetMany();
    if (total <= many->capacity) return many;
    Many* larger = NewMany(static_cast<uint32_t>(std::max<size_t>(total, size_t{many->capacity} * 2)));
    std::memcpy(larger->Items(), many->Items(), many->size * sizeof(IfcEntity*));
    larger->size = many->size;
    larger->ordered = many->ordered;
    ::operator delete(many);
    SetMany(larger);
    return larger;
}

void EntitySet::Shrink() {
    Many* many = GetMany();
    if (many->size > 1) return;
    IfcEntity* last = many->size ? many->Items()[0] : nullptr;
    ::operator delete(many);
    word = last;
}

void EntitySet::clear() {
    if (IsMany()) ::operator delete(GetMany());
    word = nullptr;
}

void EntitySet::CopyFrom(const EntitySet& other) {
    if (!other.IsMany()) {
        word = other.word;
        return;
    }
    const Many* source = other.GetMany();
    Many* many = NewMany(std::max<uint32_t>(source->size, 4));
    std::memcpy(many->Items(), source->Items(), source->size * sizeof(IfcEntity*));
    many->size = source->size;
    many->ordered = source->ordered;
    SetMany(many);
}

bool EntitySet::insert(IfcEntity* e) {
    if (!e) return false;
    if (!word) {
        word = e;
        return true;
    }
    if (!IsMany() && word == e) return false;
    if (IsMany() && !GetMany()->ordered) Normalize();
    if (IsMany()) {
        Many* many = GetMany();
        IfcEntity** items = many->Items();
        IfcEntity** at = std::lower_bound(items, items + many->size, e, before);
        if (at != items + many->size && *at == e) return false;
    }
    // Found absent: make room, then put e at its place.
    Many* many = Reserve();
    IfcEntity** items = many->Items();
    IfcEntity** at = std::lower_bound(items, items + many->size, e, before);
    std::memmove(at + 1, at, static_cast<size_t>(items + many->size - at) * sizeof(IfcEntity*));
    *at = e;
    ++many->size;
    return true;
}

size_t EntitySet::erase(IfcEntity* e) {
    if (!word || !e) return 0;
    if (!IsMany()) {
        if (word != e) return 0;
        word = nullptr;
        return 1;
    }
    if (!GetMany()->ordered) Normalize();
    if (!IsMany()) return erase(e);
    Many* many = GetMany();
    IfcEntity** items = many->Items();
    IfcEntity** at = std::lower_bound(items, items + many->size, e, before);
    if (at == items + many->size || *at != e) return 0;
    std::memmove(at, at + 1, static_cast<size_t>(items + many->size - at - 1) * sizeof(IfcEntity*));
    --many->size;
    Shrink();
    return 1;
}

size_t EntitySet::EraseSorted(IfcEntity* const* first, IfcEntity* const* last) {
    if (!word || first == last) return 0;
    if (!IsMany()) {
        if (!std::binary_search(first, last, word, before)) return 0;
        word = nullptr;
        return 1;
    }
    if (!GetMany()->ordered) Normalize();
    if (!IsMany()) return EraseSorted(first, last);
    Many* many = GetMany();
    IfcEntity** items = many->Items();
    IfcEntity** const end = items + many->size;
    // Members before the first that leaves stay where they are.
    IfcEntity** kept = std::lower_bound(items, end, *first, before);
    for (IfcEntity** at = kept; at != end; ++at) {
        while (first != last && before(*first, *at)) ++first;
        if (first != last && *first == *at) continue;
        *kept++ = *at;
    }
    const size_t erased = static_cast<size_t>(end - kept);
    if (erased == 0) return 0;
    many->size -= static_cast<uint32_t>(erased);
    Shrink();
    return erased;
}

size_t EntitySet::InsertAll(const EntitySet& other) {
    if (&other == this || other.empty()) return 0;
    // The newcomers in order, once each.
    IfcEntity* const* first = other.begin();
    IfcEntity* const* last = other.end();
    std::vector<IfcEntity*> ordered;
    if (other.IsMany() && !other.GetMany()->ordered) {
        ordered.assign(first, last);
        std::sort(ordered.begin(), ordered.end(), before);
        ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
        first = ordered.data();
        last = first + ordered.size();
    }
    if (last - first == 1) return insert(*first) ? 1 : 0;
    if (IsMany() && !GetMany()->ordered) Normalize();
    size_t added = 0;
    for (IfcEntity* const* at = first; at != last; ++at)
        if (!contains(*at)) ++added;
    if (added == 0) return 0;
    // Merged from the back into room for both: the members above every
    // newcomer stay where they are.
    Many* many = ReserveFor(size() + added);
    IfcEntity** items = many->Items();
    size_t mine = many->size;
    size_t to = mine + added;
    while (first != last) {
        IfcEntity* e = *(last - 1);
        if (mine > 0 && before(e, items[mine - 1])) {
            items[--to] = items[--mine];
            continue;
        }
        if (mine == 0 || items[mine - 1] != e) items[--to] = e;
        --last;
    }
    many->size += static_cast<uint32_t>(added);
    return added;
}

bool EntitySet::contains(IfcEntity* e) const {
    if (!word || !e) return false;
    if (!IsMany()) return word == e;
    const Many* many = GetMany();
    const IfcEntity* const* items = many->Items();
    if (!many->ordered) return std::find(items, items + many->size, e) != items + many->size;
    return std::binary_search(many->Items(), many->Items() + many->size, e, before);
}

bool EntitySet::Append(IfcEntity* e) {
    if (!e) return false;
    if (!word) {
        word = e;
        return false;
    }
    if (IsMany() && GetMany()->size == 0) {  // emptied, keeping its room
        Many* many = GetMany();
        many->Items()[0] = e;
        many->size = 1;
        return false;
    }
    IfcEntity* last = IsMany() ? GetMany()->Items()[GetMany()->size - 1] : word;
    if (last == e) return false;
    const bool wasOrdered = !IsMany() || GetMany()->ordered;
    Many* many = Reserve();
    many->Items()[many->size++] = e;
    // Members that arrive in ascending order (the common case: referrers
    // are met in the order they were made) keep the set ordered.
    if (many->ordered && !before(last, e)) many->ordered = false;
    return wasOrdered && !many->ordered;
}

bool EntitySet::EmptyKeepingRoom() {
    if (!IsMany()) {
        word = nullptr;
        return false;
    }
    Many* many = GetMany();
    many->size = 0;
    many->ordered = true;
    return true;
}

void EntitySet::Settle() {
    // As a set filled from nothing would stand: an array only for two or
    // more members.
    if (IsMany() && GetMany()->size <= 1) Shrink();
}

void EntitySet::Normalize() {
    if (!IsMany()) return;
    Many* many = GetMany();
    if (many->ordered) return;
    IfcEntity** items = many->Items();
    std::sort(items, items + many->size, before);
    many->size = static_cast<uint32_t>(std::unique(items, items + many->size) - items);
    many->ordered = true;
    Shrink();
}

}  // namespace IFC
