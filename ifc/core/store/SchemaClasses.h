// The classes of each schema as its data declares them: every class's
// supertype and the kinds of class the model operations ask about (is this a
// style, a representation item, a relationship; is one class the other or a
// subtype of it). The generator writes one table per schema, entered when the
// library loads; an instance's class is found in its table by the
// instance's C++ class, once per class, so a question costs each instance a
// table look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

// The kinds of class the model operations ask about, as flags of a class.
// Which classes of a schema are of a kind follows from the schema's data
// (generator/entities.py, CLASS_KINDS).
enum ClassKind : uint32_t {
    kStyleClass = 1u << 0,               // a presentation style or a style assignment
    kRepresentationItemClass = 1u << 1,  // a representation item: geometry, a styled item, a mapped item ...
    kRelationshipClass = 1u << 2,        // an objectified relationship
    // Abstract in the schema (the data's `abstract` flag): the class of no
    // record. Its subtypes do not inherit it.
    kAbstractClass = 1u << 3,
    // A relationship through which an instance stands in one relationship
    // of the class only, as an inverse attribute the schema bounds to one
    // says: each member of its related aggregate (an element in one spatial
    // structure), its related instance (an opening voids one element), or
    // its relating instance (a type types through one relationship). The
    // data's `once` option; a subtype that declares nothing of its own holds
    // them as its supertype does, and is marked so.
    kHoldsMembersOnce = 1u << 4,
    kHoldsRelatedOnce = 1u << 5,
    kHoldsRelatingOnce = 1u << 6,
    kHoldsOnceAsSupertype = 1u << 7,
    // The first of the instances it must name, where it names several (a
    // port is contained in one element; with kHoldsRelatedOnce, a port is
    // connected to one port either way).
    kHoldsFirstOnce = 1u << 8,
    // What no schema says of a relationship class: the policy the merge
    // follows, written once for every schema (generator/relationships.txt).
    // A later copy's members join a written relationship of the class one
    // by one, each as it is related to its end.
    kJoinsMembersOneByOne = 1u << 9,
    // Gives objects property or quantity sets (the class itself: an
    // override of properties is no definition of them).
    kGivesSets = 1u << 10,
    // Holds nothing but what it names, in every schema, and may list
    // thousands: its text says nothing more.
    kNamesOnly = 1u << 11,
    // Gives objects their type: a type stays while it types an object that
    // stays.
    kTypesObjects = 1u << 12,
    // Only says something of what it relates (classifies it, documents it,
    // gives it a material): never the reason an object stays.
    kDescribesOnly = 1u << 13,
    // A relationship among resources (no IfcRelationship: a property's
    // dependency on another, a material's classification, an approval of
    // another), and what says something of the others in one (a reference,
    // a classification, a constraint, an approval).
    kResourceRelationshipClass = 1u << 14,
    kSaysOfOthersClass = 1u << 15,
    // A relationship among resources whose relating resource its schema
    // lets be the whole of one of the class only (a material is made of
    // others in one relationship; an organization relates to any number):
    // the data's `once` option on its whole's attribute.
    kWholeOfOneClass = 1u << 16,
};

// One entity class of a schema. A table lists every class right before its
// subtypes, so that the subtypes of a class are the entries that follow it.
struct SchemaClass {
    const wchar_t* name;           // "IfcWall"
    const SchemaClass* supertype;  // null for a class without one
    uint32_t subtypeCount;         // the entries right after this one that are its subtypes, at any depth
    uint32_t kinds;                // ClassKind flags
    // The class one instance of which the schema requires to name each
    // instance of this one, where that class is a resource too (a segment
    // is listed by a composite curve, a face by its face set, a material
    // layer by its set): the data's `listedby` option, held by subtypes
    // too. Null for every other class.
    const SchemaClass* listedBy = nullptr;
    // The class no more than one instance of which the schema lets name an
    // instance of this one, where that class is no relationship (an IFC2X3
    // property set is listed by one type; IFC4 lets many list it): the
    // data's `listedonceby` option, held by subtypes too. Null for every
    // other class.
    const SchemaClass* listedOnceBy = nullptr;

    // Whether this class is `base` or one of its subtypes. A class of
    // another table never lies within base's entries.
    bool IsA(const SchemaClass& base) const {
        const auto at = reinterpret_cast<uintptr_t>(this);
        const auto from = reinterpret_cast<uintptr_t>(&base);
        return at >= from && at <= from + base.subtypeCount * sizeof(SchemaClass);
    }
    bool Is(ClassKind kind) const { return (kinds & kind) != 0; }
};

// The class table of one schema.
struct SchemaClassTable {
    const wchar_t* schema;                    // "IFC4"
    const SchemaClass* classes;               // count entries, each right before its subtypes
    const std::type_info* const* cppClasses;  // the C++ class of each entry
    size_t count;
};

// Enters a table, whose arrays must live as long as the program. Tables are
// entered when the library that holds them loads, before any question is
// asked: an answer found for a class is kept.
void RegisterClassTable(const SchemaClassTable& table);
struct ClassTableRegistration {
    explicit ClassTableRegistration(const SchemaClassTable& table) { RegisterClassTable(table); }
};

// The tables entered, in the order entered.
const std::vector<const SchemaClassTable*>& ClassTables();

// The schema class of x's class, or null for a class no table lists (null x
// too).
const SchemaClass* SchemaClassOf(const IfcEntity* x);
// A class of a schema by its name, or null.
const SchemaClass* FindSchemaClass(const wchar_t* schema, const wchar_t* name);

inline bool IsOfKind(const IfcEntity* x, ClassKind kind) {
    const SchemaClass* cls = SchemaClassOf(x);
    return cls && cls->Is(kind);
}

// Whether two instances can be one object: both of one class, or one of a
// subclass of the other's (a wall and a standard-case wall).
bool OfOneKind(const IfcEntity* a, const IfcEntity* b);

// A question asked of many instances: which of a few named classes an
// instance is of, as the class itself or, when asked so, as one of its
// subtypes. Answered once per class.
class NamedClasses {
public:
    enum class Match { Exactly, OrSubtype };
    NamedClasses(std::vector<const wchar_t*> names, Match match);

    // The position in the names of the first class x is of, or -1.
    int IndexOf(const IfcEntity* x);
    bool Contains(const IfcEntity* x) { return IndexOf(x) >= 0; }

private:
    int Answer(const SchemaClass* cls) const;

    std::vector<const wchar_t*> names;
    Match match;
    PointerTable<const std::type_info*, int8_t> answers;
};

}  // namespace IFC
