// What an attribute holds when the file gives no value where the schema
// requires one ("$" in a mandatory position), or gives one that was left out
// because its position cannot take it. Such a value is written back "$", as
// the file held it: a 0, an empty text or an empty list written in its place
// would be an invented value that no checker could tell from a real one.
//
// The marks live in the values themselves (a NaN of its own, an integer
// beyond 32 bits, a text and a list bound no reading produces), so that a
// mandatory attribute needs no flag beside it, and code that assigns a real
// value simply replaces the mark.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace IFC {

// INTEGER values are held in 64 bits, and a file's integers are read in the
// range from -(2^63 - 1) to 2^63 - 1: the smallest int64 lies outside it (a
// file that gives it is told its value is out of range), so it can stand for
// "missing" without taking a value a file may give.
inline constexpr int64_t kMissingInteger = std::numeric_limits<int64_t>::min();

// A quiet NaN with a payload of its own: the reader never makes a NaN (a
// file's NAN is read as 0), and arithmetic on it keeps the payload, so a value
// computed from a missing one is written missing too.
inline constexpr uint64_t kMissingRealBits = 0x7FF80000000DEAD0ull;

inline double MissingReal() {
    double value;
    std::memcpy(&value, &kMissingRealBits, sizeof value);
    return value;
}

inline bool IsMissingReal(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kMissingRealBits;
}

// Empty texts of their own: code that reads them sees "", the writer tells
// them by their address from every text a file gives.
const wchar_t* MissingText();
const char* MissingNarrowText();

// The lower bound of an aggregate that the file leaves out: the members stay
// empty, and the writer writes "$" while none is added.
inline constexpr int kMissingBound = std::numeric_limits<int>::min();

}  // namespace IFC
