// Reading, writing and testing the attributes of the generated entity classes.
// An attribute is read and written through the codec of its innermost value
// (a reference, a defined-type value, a number or a text); aggregates and
// optional holders wrap the codec, so one template serves every attribute
// shape of every schema: SET OF IfcUnit, OPTIONAL LIST OF LIST OF
// IfcPositiveInteger, OPTIONAL IfcLabel ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ifc/core/classes/GeneratedValueIO.h"
#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

// Writes "$," over the "$," that WriteReference just wrote for a deleted
// member, so that deleted members leave no trace in an aggregate.
void DropDeletedMember(StepWriter& writer);
// "*," for an attribute that a subtype derives.
void WriteDerived(StepWriter& writer);
// Writes "$," over the "()," just written.
void UnsetEmptyAggregate(StepWriter& writer);
// Notes that an optional aggregate that needs a member holds none and is
// read as unset (not for a record read again for a forward reference).
void ReportNoMemberLeft(StepParser& parser);
// Takes a "$" or "*" when one comes next (true); a ")" ahead also counts as
// unset but is left for the statement.
inline bool TakeUnset(StepParser& parser) { return parser.IsUnsetParameter(StepParser::Position::Derived); }
// Reads the value a file gives for an attribute its class derives; read()
// tells whether it holds one. None is made up there (a bare number stands
// for no instance), so that one that cannot be read is written "*", as the
// class derives it, and reads back the same.
template <class Read>
bool ReadDerived(StepParser& parser, Read read) {
    struct Restore {
        bool& flag;
        bool outer;
        ~Restore() { flag = outer; }
    } restore{parser.readingDerived, parser.readingDerived};
    parser.readingDerived = true;
    return read();
}
// Whether a derived attribute read holds a value: a reference to an
// instance, a number or a text that is no missing mark.
template <class T>
bool HoldsDerivedValue(const T& member) {
    if constexpr (requires { member.has; member.value; }) {
        return member.has && !IsMissingValue(member.value);
    } else {
        return !IsMissingValue(member);
    }
}

// An enumeration that has no token reader of its own: the value text is
// handed to its parser. A required value left out ("$") gives the fallback,
// logged with what `write` writes for it; a token that is no enumeration
// value is reported as a wrong argument (a ")" is left for the statement)
// and gives the fallback.
int ReadEnumerationByText(StepParser& parser, int (*parse)(StepParser&, std::wstring), std::wstring (*write)(int),
                          int fallback);

// An OPTIONAL enumeration attribute: unset for "$", "*" (reported) or a ")"
// ahead; a value the reader cannot read (an unknown text, a token of another
// kind) is reported by it and leaves the attribute unset, written "$", never
// the enumeration's fallback, which would say something else.
OptionalEnum ReadOptionalEnumeration(StepParser& parser, int (*read)(StepParser&));

// ---- codecs of one value: Read returns whether a value was taken (a null
// reference is not), Write whether the written value must be dropped from an
// aggregate (a deleted reference) ----

template <class T>
struct RefCodec {
    using Item = T*;
    // A "$" where the reference is required is reported; it stays null,
    // which is written "$". (An optional reference is tested for "$" before.)
    static bool Read(StepParser& parser, const ReferenceSchema& schema, T*& out) {
        if (parser.IsUnsetParameter()) {
            ReportMissingValue(parser);
            out = nullptr;
            return false;
        }
        out = ReadReference<T>(parser, schema);
        return out != nullptr;
    }
    static bool Write(StepWriter& writer, T* value) {
        IfcEntity* entity = value;
        return writer.WriteReference(entity);
    }
};

template <class T>
struct TypeCodec {
    using Item = T;
    static bool Read(StepParser& parser, const ReferenceSchema&, T& out) {
        // Read in place: a defined value's reader sets the whole value.
        ReadDefinedValueInto(parser, out);
        return true;
    }
    static bool Write(StepWriter& writer, const T& value) {
        WriteDefinedValue(writer, value);
        return false;
    }
};

struct IntegerCodec {
    using Item = int64_t;
    static bool Read(StepParser& parser, const ReferenceSchema&, int64_t& out) {
        out = parser.ReadInteger();
        return true;
    }
    static bool Write(StepWriter& writer, int64_t value) {
        writer.WriteInteger(value);
        return false;
    }
};

struct RealCodec {
    using Item = double;
    static bool Read(StepParser& parser, const ReferenceSchema&, double& out) {
        out = parser.ReadNumber();
        return true;
    }
    static bool Write(StepWriter& writer, double value) {
        writer.WriteReal(value);
        return false;
    }
};

// A NUMBER: read as a REAL is, written back as an integer or a real, as its
// value is.
struct NumberCodec : RealCodec {
    static bool Write(StepWriter& writer, double value) {
        writer.WriteNumber(value);
        return false;
    }
};

struct StringCodec {
    using Item = const wchar_t*;
    static bool Read(StepParser& parser, const ReferenceSchema&, const wchar_t*& out) {
        out = ReadTextValue(parser);
        return true;
    }
    static bool Write(StepWriter& writer, const wchar_t* value) {
        writer.WriteString(value ? value : EmptyText());
        return false;
    }
};

// A BINARY value kept as written ("0FF" with its quotes) and written back unchanged.
struct BinaryCodec {
    using Item = const char*;
    static bool Read(StepParser& parser, const ReferenceSchema&, const char*& out) {
        out = parser.ReadBinaryText();
        return true;
    }
    static bool Write(StepWriter& writer, const char* value) {
        writer.WriteBinaryText(value);
        return false;
    }
};

// An enumeration value as the member of an aggregate: read by the
// enumeration's token reader, which reports a wrong token and gives its
// fallback (the member stays), and written by its writer.
template <int (*ReadValue)(StepParser&), std::wstring (*WriteValue)(int)>
struct EnumCodec {
    using Item = int;
    static bool Read(StepParser& parser, const ReferenceSchema&, int& out) {
        out = ReadValue(parser);
        return true;
    }
    static bool Write(StepWriter& writer, int value) {
        WriteText(writer, WriteValue(value));
        return false;
    }
};

// An attribute (or an aggregate member) of a defined type that holds one
// plain value keeps the value itself, read and written by the plain value's
// codec as the defined type's own value is. An optional attribute is tested
// for "$" before; here "$", "*" or a ")" ahead stand where the schema requires
// a value: that is reported, and the value holds the missing mark of its kind
// (MissingValues.h), which is written "$". A stopped parser gives the type's
// unset value: the empty text, or the number Unset (the truth value that an
// unset BOOLEAN or LOGICAL reads as, also for "$").
template <class Plain, int32_t Unset = 0>
struct HeldCodec : Plain {
    using Item = typename Plain::Item;
    // A truth value keeps its own rule: "$" reads as the value its type
    // names for it (F or U, never T), and is reported as missing. (It is the
    // one plain value held as an int: integers are held in 64 bits.)
    static constexpr bool kTruthValue = std::is_same_v<Item, int>;

    static bool Read(StepParser& parser, const ReferenceSchema& schema, Item& out) {
        if (!parser.IsStopped()) {
            if (!parser.IsUnsetParameter()) return Plain::Read(parser, schema, out);
            if constexpr (kTruthValue) {
                ReportMissingTruthValue(parser, Unset);
            } else {
                ReportMissingValue(parser);
                out = MissingValue();
                return true;
            }
        }
        if constexpr (std::is_same_v<Item, const wchar_t*>) {
            out = EmptyText();
        } else if constexpr (std::is_same_v<Item, const char*>) {
            out = "";
        } else {
            out = static_cast<Item>(Unset);
        }
        return true;
    }
    static Item MissingValue() {
        if constexpr (std::is_same_v<Item, const wchar_t*>) {
            return MissingText();
        } else if constexpr (std::is_same_v<Item, const char*>) {
            return MissingNarrowText();  // written "$" as every empty binary is
        } else if constexpr (std::is_same_v<Item, double>) {
            return MissingReal();
        } else if constexpr (std::is_same_v<Item, int64_t>) {
            return kMissingInteger;
        } else {
            return static_cast<Item>(Unset);  // truth values keep their own rule (see Read)
        }
    }
};

// ---- aggregates ----

// The class a reference codec reads (void for any other codec).
template <class Codec>
struct ReferenceTarget {
    using Type = void;
};
template <class T>
struct ReferenceTarget<RefCodec<T>> {
    using Type = T;
};

// "(" members ")". No aggregate holds a null or a "$": a member that reads
// as nothing is reported; a SET or BAG loses it, a LIST or ARRAY is left out
// whole (see Members), so that no member moves. "$" or "*" (an optional
// aggregate is tested for them before) and a value that is no aggregate give
// the missing aggregate (IsMissingList), reported, which is written "$".
template <class Codec, Members Order>
ListHolder<typename Codec::Item> ReadListWith(StepParser& parser, const ReferenceSchema& schema) {
    using Item = typename Codec::Item;
    using Target = typename ReferenceTarget<Codec>::Type;
    if constexpr (!std::is_void_v<Target>) {
        // Aggregates of references, most of a model's aggregates, share one
        // reader (see ReferenceGather).
        return ReadReferenceList<Target>(parser, schema, Order);
    } else {
        ListHolder<Item> list;
        if (parser.IsStopped()) return list;
        if (parser.IsUnsetParameter()) {
            ReportMissingValue(parser);
            return MissingList<Item>();
        }
        if (!OpenAggregate(parser)) return MissingList<Item>();
        return ReadValueMembers<Item>(parser, Order, [&schema](StepParser& p, Item& item) {
            return Codec::Read(p, schema, item) && !IsMissingValue(item);
        });
    }
}

// Writes the aggregate ("$" when missing) and tells whether it was written
// with a member: "()" when it was not.
template <class Codec>
bool WriteMembers(StepWriter& writer, const ListHolder<typename Codec::Item>& list) {
    if (IsMissingList(list)) {
        WriteUnset(writer);
        return true;
    }
    BeginAggregate(writer);
    bool any = false;
    for (const auto& member : list.items) {
        if (Codec::Write(writer, member)) {
            DropDeletedMember(writer);
        } else {
            any = true;
        }
    }
    EndAggregate(writer, any);
    return any;
}

template <class Codec>
void WriteListWith(StepWriter& writer, const ListHolder<typename Codec::Item>& list) {
    WriteMembers<Codec>(writer, list);
}

// An aggregate as the member of an aggregate (LIST OF LIST OF ...); Order
// is the inner aggregate's.
template <class Inner, Members Order>
struct ListCodec {
    using Item = ListHolder<typename Inner::Item>;
    static bool Read(StepParser& parser, const ReferenceSchema& schema, Item& out) {
        out = ReadListWith<Inner, Order>(parser, schema);
        return true;
    }
    static bool Write(StepWriter& writer, const Item& value) {
        WriteListWith<Inner>(writer, value);
        return false;
    }
};

// ---- optional attributes ----

// OptionalHolder and OptionalRefHolder: unset for "$", "*" or a ")" ahead (a
// "*" is reported: the class derives no value there); a reference that reads
// as nothing leaves the attribute unset.
template <class Codec, class Holder>
void ReadOptionalValue(StepParser& parser, const ReferenceSchema& schema, Holder& holder) {
    if (parser.IsUnsetParameter(StepParser::Position::Optional)) {
        holder = Holder{};
        return;
    }
    holder.has = Codec::Read(parser, schema, holder.value);
}

template <class Codec, class Holder>
void WriteOptionalValue(StepWriter& writer, const Holder& holder) {
    // A deleted target is written "$," by WriteReference itself.
    if (holder.has) {
        Codec::Write(writer, holder.value);
    } else {
        WriteUnset(writer);
    }
}

// An OPTIONAL BOOLEAN or LOGICAL: unset for "$", "*" or a ")" ahead, and
// for a value its reader cannot read (reported as left out), never the
// type's rule for a missing value, which would say something else.
template <class Holder>
void ReadOptionalTruthValue(StepParser& parser, Holder& holder, int (*read)(StepParser&)) {
    const OptionalEnum value = ReadOptionalEnumeration(parser, read);
    holder = Holder{};
    if (!value.has) return;
    holder.value = value.value;
    holder.has = true;
}

// NeedsMember: the schema asks at least one member of the aggregate when it
// is given. One that holds none (its members were all left out, or the file
// gave "()") would break that rule: it is unset, written "$", and said so.
template <class Codec, Members Order, bool NeedsMember = false>
void ReadOptionalListWith(StepParser& parser, const ReferenceSchema& schema,
                          OptionalListHolder<typename Codec::Item>& holder) {
    if (parser.IsUnsetParameter(StepParser::Position::Optional)) {
        holder = OptionalListHolder<typename Codec::Item>{};
        return;
    }
    holder.list = ReadListWith<Codec, Order>(parser, schema);
    // A value that is no aggregate was reported and left out: unset.
    holder.has = !IsMissingList(holder.list);
    if constexpr (NeedsMember) {
        if (holder.has && holder.list.items.empty()) {
            holder.has = false;
            ReportNoMemberLeft(parser);
        }
    }
}

// NeedsMember as for reading: an aggregate whose members are all deleted
// (or withdrawn) by the time it is written is written "$", not "()".
template <class Codec, bool NeedsMember = false>
void WriteOptionalListWith(StepWriter& writer, const OptionalListHolder<typename Codec::Item>& holder) {
    if (!holder.has) {
        WriteUnset(writer);
    } else if constexpr (NeedsMember) {
        if (!WriteMembers<Codec>(writer, holder.list)) UnsetEmptyAggregate(writer);
    } else {
        WriteListWith<Codec>(writer, holder.list);
    }
}

// ---- references held through typed values ----

// Where a select takes a typed value that names instances (a set of
// property sets given inline), the value is no instance of the model: no
// list holds it, so no walk that starts from the model's instances would
// reach what it names. The instances it names are reported in its place, as
// members of an aggregate that stand where the value does; anything else
// the attribute holds is reported as it stands.
inline bool IsTypedValueInline(const IfcEntity* held) { return held && held->inlineFlag && !held->IsComplexType(); }
inline void CollectThroughValue(ReferenceQueue& out, IfcEntity* held, bool optional) {
    if (!IsTypedValueInline(held)) {
        out.push_back({held, optional});
        return;
    }
    const size_t first = out.size();
    held->CollectReferences(out);
    for (size_t i = first; i < out.size(); ++i) out[i].inTypedValue = true;
}

// ---- the empty-aggregate test ----

// True when fewer than `needed` members of the aggregate are live (not
// marked deleted).
template <class T>
bool HasTooFewLive(const ListHolder<T*>& list, int needed) {
    int live = 0;
    for (T* member : list.items) {
        const IfcEntity* entity = member;
        if (entity->marker != MarkerDeleted && ++live >= needed) return false;
    }
    return true;
}

// ---- the ends of a relationship ----

// How many instances the ends of a relationship name, and how many of them
// are live (not marked deleted).
struct EndCount {
    int named = 0;
    int live = 0;
};
template <class T>
void CountEnd(T* end, EndCount& count) {
    if (!end) return;
    const IfcEntity* entity = end;
    ++count.named;
    if (entity->marker != MarkerDeleted) ++count.live;
}
template <class P>
void CountEnd(const OptionalRefHolder<P>& end, EndCount& count) {
    if (end.has) CountEnd(end.value, count);
}
template <class T>
void CountEnd(const ListHolder<T*>& end, EndCount& count) {
    for (T* member : end.items) CountEnd(member, count);
}
template <class T>
void CountEnd(const OptionalListHolder<T*>& end, EndCount& count) {
    if (end.has) CountEnd(end.list, count);
}

// An end whose select takes a typed value naming instances: given inline,
// the value names the end's instances, and the end has gone when they have.
struct ValueEnd {
    IfcEntity* held;
};
inline ValueEnd ThroughValue(IfcEntity* end) { return {end}; }
template <class P>
ValueEnd ThroughValue(const OptionalRefHolder<P>& end) {
    return {end.has ? static_cast<IfcEntity*>(end.value) : nullptr};
}
inline void CountEnd(const ValueEnd& end, EndCount& count) {
    if (!IsTypedValueInline(end.held)) return CountEnd(end.held, count);
    ReferenceQueue named;
    end.held->CollectReferences(named);
    for (const ReferenceEntry& entry : named) CountEnd(entry.entity, count);
}

// True when the ends name an instance and every instance they name is
// deleted; ends the file left unset have not gone.
template <class... Ends>
bool AllGone(const Ends&... ends) {
    EndCount count;
    (CountEnd(ends, count), ...);
    return count.named > 0 && count.live == 0;
}

}  // namespace IFC
