// Value holders of the generated attribute code: every optional attribute and
// every aggregate of a generated class lives in one of these. They carry
// nothing beyond their fields (no virtual table, no allocation while empty or
// unset) because a file may hold millions of them, and they never own what
// their pointers point to.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ifc/core/classes/MissingValues.h"

namespace IFC {

// An aggregate value: its members in file order and the bounds given with it
// (-1 when the aggregate carries none). Nothing checks the bounds against the
// members.
template <class T>
struct ListHolder {
    std::vector<T> items;
    int lower = -1;
    int upper = -1;

    ListHolder() = default;
    explicit ListHolder(std::vector<T> members, int lowerBound = -1, int upperBound = -1)
        : items(std::move(members)), lower(lowerBound), upper(upperBound) {}
    ListHolder(const ListHolder&) = default;
    ListHolder(ListHolder&& other) noexcept
        : items(std::move(other.items)), lower(other.lower), upper(other.upper) {
        other.items.clear();
    }
    ListHolder& operator=(const ListHolder&) = default;
    // Takes over the source's storage and leaves it empty; a holder moved into
    // itself keeps its members.
    ListHolder& operator=(ListHolder&& other) noexcept {
        if (this != &other) {
            items = std::move(other.items);
            other.items.clear();
        }
        lower = other.lower;
        upper = other.upper;
        return *this;
    }
};

// An aggregate the file leaves out where the schema requires one: no member,
// and the lower bound marks it (see MissingValues.h). Adding a member makes it
// an aggregate like any other.
template <class T>
bool IsMissingList(const ListHolder<T>& list) {
    return list.lower == kMissingBound && list.items.empty();
}

template <class T>
ListHolder<T> MissingList() {
    ListHolder<T> list;
    list.lower = kMissingBound;
    return list;
}

// Whether a value holds the missing mark of its kind: a list member that does
// is left out of its list (a list cannot hold "$"), and a typed value that
// does is written "$" as a whole. An empty binary text is no value either: it
// is written "$". A defined type's value object answers for itself.
inline bool IsMissingValue(double value) { return IsMissingReal(value); }
inline bool IsMissingValue(int64_t value) { return value == kMissingInteger; }
// Enumeration and truth numbers carry no mark: a number their table lacks is
// written "$" by the enumeration writer.
inline bool IsMissingValue(int32_t) { return false; }
inline bool IsMissingValue(const wchar_t* text) { return text == MissingText(); }
inline bool IsMissingValue(const char* text) { return text == nullptr || *text == 0; }
template <class T>
bool IsMissingValue(const ListHolder<T>& list) {
    return IsMissingList(list);
}
template <class T>
bool IsMissingValue(T* reference) {
    return reference == nullptr;
}
template <class T>
    requires requires(const T& value) { value.HoldsNoValue(); }
bool IsMissingValue(const T& value) {
    return value.HoldsNoValue();
}

// An OPTIONAL attribute held by value: a defined-type value, or the number of
// an enumeration or integer. The value always exists; it means nothing while
// `has` is false.
template <class T>
struct OptionalHolder {
    bool has = false;
    T value{};
};

// An OPTIONAL reference (entity or select) or pooled text, P being the
// pointer type. The pointer is read only while `has` is true.
template <class P>
struct OptionalRefHolder {
    P value = nullptr;
    bool has = false;
};

// An OPTIONAL aggregate. A set holder with no members is the empty aggregate
// "()", which differs from an unset one ("$").
template <class T>
struct OptionalListHolder {
    bool has = false;
    ListHolder<T> list;

    OptionalListHolder() = default;
    OptionalListHolder(const OptionalListHolder&) = default;
    OptionalListHolder(OptionalListHolder&& other) noexcept : has(other.has), list(std::move(other.list)) {}
    OptionalListHolder& operator=(const OptionalListHolder&) = default;
    OptionalListHolder& operator=(OptionalListHolder&& other) noexcept {
        has = other.has;
        list = std::move(other.list);
        return *this;
    }
};

}  // namespace IFC
