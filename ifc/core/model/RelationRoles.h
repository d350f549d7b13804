// How a relationship's references sort into its ends, the one rule every
// pass that asks what a relationship holds reads them by: the members of
// its list are its optional references outside typed values; the rest (its
// mandatory references and the sets it gives inline) relate the list, the
// last of them the single related instance where it has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace IFC {
class IfcEntity;
}

// The roles in which a relationship names an instance, as the rules that
// hold an instance to one relationship of a kind name them (MergedTarget.h).
enum class OnceRole : int8_t {
    None,            // no related instance is held to one relationship
    RelatedMembers,  // each member of the related aggregate
    RelatedSingle,   // the related instance, the last of the mandatory references
    Relating,        // the relating instance, the mandatory reference
};

// A kind of relationship through which an instance stands in one
// relationship of the kind only, and in which role: an object decomposes
// once, an element is contained in one spatial structure, an object is typed
// once, an opening voids one element, an element fills one opening, a part
// nests in one whole, a definition is declared in one context; on the
// relating side, a type object is the type of one relationship, a system
// serves and a flow element is controlled by one, and a port is connected to
// one port either way. The schemas say which, by their inverse attributes
// bounded to one (the class tables' held-once flags, SchemaClasses.h): a
// kind is the class that declares the bounded attribute in its schema,
// with the subtypes that declare nothing of their own (in IFC2X3 an object
// decomposes once, by aggregation or by nesting). Beside them the merge
// holds, in every schema, an object to one material association, one type
// and one whole: rules a checker of the merged file asks too; and a set to
// one relationship of a class that gives sets (the relationship policy's
// `gives-sets`) across its models, within a model only where the schema
// bounds it so (IFC2X3 and before).
struct OnceRule {
    const wchar_t* type;       // the class of the kind
    OnceRole related;          // None, RelatedMembers or RelatedSingle
    bool relatingOnce;         // whether the relating instance is held to one
    bool singleFirst = false;  // the single one is the first it must name, not the last
};

// How many kinds there are, the rule of one, and the kind of a relationship
// (-1 for none). Asked of every instance.
int RelatedOnceKinds();
const OnceRule& RelatedOnceRule(int kind);
int RelatedOnceKind(IFC::IfcEntity* x);
// Whether the relationship relates a list of members to one end, each
// member held there once (a covering's, a flow element's controls) or said
// of on its own (an assignment, an association, a nesting).
bool RelatesAListToOneEnd(IFC::IfcEntity* relation);
// Whether the relationship's own schema bounds its relating instance to
// one relationship (in IFC2X3 a property set defines objects through one,
// in IFC4 through several), not only the merge across models.
bool SchemaHoldsRelatingOnce(IFC::IfcEntity* relation);

// An instance and a class of relationships (a class's type name: one text
// per class), as the step's indexes of what relates an end are keyed.
struct EndOfClass {
    const IFC::IfcEntity* end;
    const wchar_t* type;
    bool operator==(const EndOfClass& other) const { return end == other.end && type == other.type; }
    struct Hash {
        size_t operator()(const EndOfClass& k) const {
            return std::hash<const void*>()(k.end) ^ (std::hash<const void*>()(k.type) << 1);
        }
    };
};

struct RelationEnds {
    std::vector<IFC::IfcEntity*> relating;
    std::vector<IFC::IfcEntity*> members;
};

// The ends as the file holds them, in the order the schema gives them,
// repeats and deleted ones included. Resources are no ends, but where
// `withResources`: then those it relates the list to count (a material, a
// classification reference), not who changed it when nor what only
// describes it (an optional one: a connection's geometry, an actor's role).
RelationEnds EndsOf(IFC::IfcEntity* relation, bool withResources = false);
// The same into `ends`, emptied first, for a pass that asks it of thousands.
void EndsOf(IFC::IfcEntity* relation, bool withResources, RelationEnds& ends);

// Of the instances a relationship must name (RelationEnds::relating), the
// single one its kind holds once: the last, or the first where the kind
// says so (a port contained in its element); null where there is none.
IFC::IfcEntity* SingleOf(IFC::IfcEntity* relation, const std::vector<IFC::IfcEntity*>& relating);

// The instances of one role: the members, the relating ones, or the single
// related one.
std::vector<IFC::IfcEntity*> HeldOnce(IFC::IfcEntity* relationship, OnceRole role);
