// Shared reading and writing of defined-type values and references for the
// generated schema code. Each schema's named readers and writers
// (Read<T>, ReadOptional<T>, Write<T>, WriteOptional<T>, ReadRef<T>,
// ReadListOf<T> ...) are one-line wrappers over these templates, so the logic
// exists once for all schemas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ifc/core/classes/MemberGather.h"
#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/IfcEntity.h"

class StepWriter;

namespace IFC {

// What a schema tells the reference reader about itself: how to make the
// instances that stand for a bare REAL and a bare INTEGER in a reference
// position (null: the schema has no such type, and the number is a wrong
// argument there).
struct ReferenceSchema {
    IfcEntity* (*makeParameterValue)(double value);
    IfcEntity* (*makeDimensionalExponents)();
};

// Deepest nesting of inline instances inside one attribute; a deeper one is
// reported and skipped instead of overflowing the stack.
constexpr int kMaxInlineDepth = 64;

// The shared empty text that text values hold until they are read, so that
// no text value is ever null.
inline const wchar_t* EmptyText() { return L""; }

// ---- primitives implemented in GeneratedValueIO.cpp ----

// Says that the file gives no value ("$") where the attribute at hand
// requires one, T being the class of the record being read: the kind
// "<values> that class T requires<note>" is counted, and its first case shown
// as "... where class T requires <required>", which ends saying what is read
// and written in its place. Each caller tells when there is something to say.
void ReportRequiredNotGiven(StepParser& parser, const wchar_t* values, const wchar_t* note,
                            const std::wstring& required);

// Says that the file gives no value ("$", "*", or the record ends) where the
// attribute at hand requires one: once per class of the record being read,
// the later ones counted. The value then holds its missing mark and is
// written "$", as the file gives it.
void ReportMissingValue(StepParser& parser);

// Says that the file gives no value ("$") where the attribute at hand
// requires a BOOLEAN or LOGICAL: it reads as `unset` (F or U, the rule for a
// truth value not given) and is written so. Counted as ReportMissingValue's.
void ReportMissingTruthValue(StepParser& parser, int32_t unset);

// What the schema declares an aggregate to be. In a LIST or ARRAY each
// member's place counts (a coordinate, a vertex index, a polyline's point,
// a table's column), so a member that is "$" or cannot be kept is not left
// out, which would move every member after it: the aggregate is left out
// whole, reported, and written "$". A SET or BAG loses only the member.
enum class Members { Ordered, Unordered };

// Takes a "$" or "*" where a member stands (true); the caller says what
// becomes of it.
bool TakeUnsetValueMember(StepParser& parser);
// Says that a LIST or ARRAY is left out whole for a member it cannot keep.
void ReportHoledAggregate(StepParser& parser);
// Says that a SET or BAG loses a member that is "$" (a member that cannot be
// kept is reported by its reader).
void ReportSetMemberLeftOut(StepParser& parser);

// A STRING value: the pooled text, or the empty text for an unset or wrong
// value (never null).
const wchar_t* ReadTextValue(StepParser& parser);

// Reads one reference: "$" / "*" / ")" ahead / "()" give null; #n gives the
// instance of that number (null with the forward-reference flag when it is not
// read yet); an inline NAME(...) is created through the creator map, owned by
// the container and marked inline; a bare REAL or INTEGER becomes the schema's
// parameter value or dimensional exponents. `accept` tells whether an
// instance is of the expected type; a rejected instance gives null.
IfcEntity* ReadReferenceValue(StepParser& parser, const ReferenceSchema& schema, bool (*accept)(IfcEntity*));

// The one value NULL of a null style: ".NULL."; anything else is reported.
void ReadNullValue(StepParser& parser);

// Takes the "(" that opens an aggregate. Anything else is reported as a wrong
// argument (a ")" is left for its owner) and the result is false: the
// aggregate is then empty.
bool OpenAggregate(StepParser& parser);
// Takes the ")" that closes an aggregate when it is there.
void CloseAggregate(StepParser& parser);

// Writes the unset value "$,".
void WriteUnset(StepWriter& writer);
// Writes an enumeration writer's text.
void WriteText(StepWriter& writer, const std::wstring& text);
// Takes back the "," the writer put after the last member of a list.
void TakeBackComma(StepWriter& writer);
void BeginAggregate(StepWriter& writer);
// ")," after the members; the last member's "," is taken back first.
void EndAggregate(StepWriter& writer, bool anyMember);

// ---- templates ----

template <class T>
bool IsInstanceOf(IfcEntity* entity) {
    return ClassCast<T>(entity) != nullptr;
}

// What a defined-type value reads as when it is not given: the type's default
// value, or the value a type names as its kUnsetValue (a BOOLEAN or LOGICAL
// that reads as F or U).
template <class T>
T UnsetDefinedValue() {
    T value;
    if constexpr (requires { T::kUnsetValue; }) value.value = T::kUnsetValue;
    return value;
}

// Whether a defined value's value is an aggregate, itself or through the
// types it wraps. (An attribute of a type that holds one plain value holds the
// value itself and is read by HeldCodec, which reports it missing.)
template <class T>
constexpr bool HoldsAggregate() {
    if constexpr (requires(T v) { v.value.items; v.value.lower; }) {
        return true;
    } else if constexpr (requires(T v) { v.value.value; }) {
        return HoldsAggregate<decltype(T::value)>();
    } else {
        return false;
    }
}
template <class T>
inline constexpr bool kHoldsAggregate = HoldsAggregate<T>();

// Marks a defined value whose value is an aggregate (itself or through the
// types it wraps) as missing; other values keep the unset value.
template <class T>
void MarkMissingDefinedValue(T& value) {
    if constexpr (requires { value.value.items; value.value.lower; }) {
        value.value.lower = kMissingBound;
    } else if constexpr (requires { value.value.value; }) {
        MarkMissingDefinedValue(value.value);
    }
}

// The value of a defined type read from the attribute at hand into a value
// that holds what a fresh value holds (no value made and copied on the way);
// the unset value when the parser has stopped or the value is not given. An
// optional value is tested for "$" before, so an aggregate value not given
// here is reported as missing and written "$".
template <class T>
void ReadDefinedValueInto(StepParser& parser, T& value) {
    if (parser.IsStopped()) {
        value = UnsetDefinedValue<T>();
        return;
    }
    if (parser.IsUnsetParameter()) {
        value = UnsetDefinedValue<T>();
        if constexpr (kHoldsAggregate<T>) {
            ReportMissingValue(parser);
            MarkMissingDefinedValue(value);
        }
        return;
    }
    value.ReadAttributes(parser);
}

// The same as a value of its own.
template <class T>
T ReadDefinedValue(StepParser& parser) {
    T value;
    ReadDefinedValueInto(parser, value);
    return value;
}

// Unset for "$", "*" or a ")" ahead; otherwise set, with the value read.
template <class T>
OptionalHolder<T> ReadOptionalDefinedValue(StepParser& parser) {
    OptionalHolder<T> holder;
    if (parser.IsUnsetParameter(StepParser::Position::Optional)) return holder;
    holder.value = ReadDefinedValue<T>(parser);
    holder.has = true;
    return holder;
}

template <class T>
void WriteDefinedValue(StepWriter& writer, const T& value) {
    const_cast<T&>(value).WriteAttributes(writer);
}

template <class T>
void WriteOptionalDefinedValue(StepWriter& writer, const OptionalHolder<T>& holder) {
    if (holder.has) {
        WriteDefinedValue(writer, holder.value);
    } else {
        WriteUnset(writer);
    }
}

// The members of an aggregate, from after its "(" through its ")":
// take(parser) reads one member, keeps it when it can and says whether it
// did. A "$", "*" or a member that cannot be kept leaves a LIST or ARRAY out
// whole (reported; the result is false) and is left out of a SET or BAG (see
// Members).
template <class Take>
bool ReadMembers(StepParser& parser, Members order, Take take) {
    bool holed = false;
    while (!parser.IsListEnd()) {
        const bool unset = TakeUnsetValueMember(parser);
        if (!unset && take(parser)) continue;
        if (order == Members::Ordered) {
            holed = true;
        } else if (unset) {
            // A member that is there but cannot be kept has said so itself.
            ReportSetMemberLeftOut(parser);
        }
    }
    CloseAggregate(parser);
    if (holed) ReportHoledAggregate(parser);
    return !holed;
}

// The members of an aggregate of values (see ReadMembers): read(parser,
// member) reads one and says whether it can be kept. The aggregate is made
// once, at its final size (see MemberGather).
template <class T, class Read>
ListHolder<T> ReadValueMembers(StepParser& parser, Members order, Read read) {
    MemberGather<T> gathered;
    const bool whole = ReadMembers(parser, order, [&](StepParser& p) {
        T member{};
        if (!read(p, member)) return false;
        gathered.Add(std::move(member));
        return true;
    });
    if (!whole) return MissingList<T>();
    ListHolder<T> list;
    list.items = gathered.Take();
    return list;
}

// An aggregate of defined-type values: "(" members ")"; "$" gives an empty one.
template <class T>
ListHolder<T> ReadDefinedValueList(StepParser& parser) {
    ListHolder<T> list;
    if (parser.IsStopped()) return list;
    if (parser.IsUnsetParameter()) {
        ReportMissingValue(parser);
        return MissingList<T>();
    }
    if (!OpenAggregate(parser)) return MissingList<T>();
    return ReadValueMembers<T>(parser, Members::Ordered, [](StepParser& p, T& member) {
        member = ReadDefinedValue<T>(p);
        return !member.HoldsNoValue();
    });
}

template <class T>
void WriteDefinedValueList(StepWriter& writer, const ListHolder<T>& list) {
    if (IsMissingList(list)) {
        WriteUnset(writer);
        return;
    }
    BeginAggregate(writer);
    for (const T& member : list.items) WriteDefinedValue(writer, member);
    EndAggregate(writer, !list.items.empty());
}

// An aggregate of aggregates of defined-type values, "((..),(..))"; an
// unset member or one that is no aggregate is reported and left out.
template <class T>
ListHolder<ListHolder<T>> ReadDefinedValueListList(StepParser& parser) {
    ListHolder<ListHolder<T>> list;
    if (parser.IsStopped()) return list;
    if (parser.IsUnsetParameter()) {
        ReportMissingValue(parser);
        return MissingList<ListHolder<T>>();
    }
    if (!OpenAggregate(parser)) return MissingList<ListHolder<T>>();
    return ReadValueMembers<ListHolder<T>>(parser, Members::Ordered, [](StepParser& p, ListHolder<T>& member) {
        member = ReadDefinedValueList<T>(p);
        return !IsMissingList(member);
    });
}

template <class T>
void WriteDefinedValueListList(StepWriter& writer, const ListHolder<ListHolder<T>>& list) {
    if (IsMissingList(list)) {
        WriteUnset(writer);
        return;
    }
    BeginAggregate(writer);
    for (const ListHolder<T>& member : list.items) WriteDefinedValueList(writer, member);
    EndAggregate(writer, !list.items.empty());
}

// Optional aggregates: unset for "$", "*" or a ")" ahead; otherwise set, also
// when the brackets hold no member. `read` is the aggregate reader.
template <class T, class Read>
OptionalListHolder<T> ReadOptionalList(StepParser& parser, Read read) {
    OptionalListHolder<T> holder;
    if (parser.IsUnsetParameter(StepParser::Position::Optional)) return holder;
    holder.list = read(parser);
    // A value that is no aggregate was reported and left out: unset.
    holder.has = !IsMissingList(holder.list);
    return holder;
}

OptionalListHolder<int64_t> ReadOptionalIntegerList(StepParser& parser);

template <class T, class Write>
void WriteOptionalList(StepWriter& writer, const OptionalListHolder<T>& holder, Write write) {
    if (holder.has) {
        write(writer, holder.list);
    } else {
        WriteUnset(writer);
    }
}

template <class T>
T* ReadReference(StepParser& parser, const ReferenceSchema& schema) {
    return ClassCast<T>(ReadReferenceValue(parser, schema, &IsInstanceOf<T>));
}

// The members of an aggregate of references, "(" members ")", in file order;
// "$" or "*" gives none. A member that reads as nothing (a null or dangling
// reference, an unset member, a value its position cannot take) leaves a
// LIST or ARRAY out whole and is left out of a SET or BAG (see Members). One
// gather serves every class of member (see MemberGather), so that the
// reading is one function for all.
class ReferenceGather {
public:
    ReferenceGather(StepParser& parser, const ReferenceSchema& schema, bool (*accept)(IfcEntity*), Members order);
    ReferenceGather(const ReferenceGather&) = delete;
    ReferenceGather& operator=(const ReferenceGather&) = delete;

    // The members as the class T they were accepted as; the gather is empty after.
    template <class T>
    std::vector<T*> Take() {
        return gathered.Take<T*>([](IfcEntity* member) { return ClassCast<T>(member); });
    }
    // The file gives no aggregate here ("$", reported, or a value that is
    // no aggregate), or a LIST or ARRAY lost a member.
    bool Missing() const { return missing; }

private:
    MemberGather<IfcEntity*> gathered;
    bool missing = false;
};

// An aggregate of references (see ReferenceGather).
template <class T>
ListHolder<T*> ReadReferenceList(StepParser& parser, const ReferenceSchema& schema, Members order) {
    ReferenceGather members(parser, schema, &IsInstanceOf<T>, order);
    if (members.Missing()) return MissingList<T*>();
    return ListHolder<T*>(members.Take<T>());
}

}  // namespace IFC
