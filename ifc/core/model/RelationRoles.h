// How a relationship's references sort into its ends, the one rule every
// pass that asks what a relationship holds reads them by: the members of
// its list are its optional references outside typed values; the rest (its
// mandatory references and the sets it gives inline) relate the list, the
// last of them the single related instance where it has one.
#pragma once

#include <cstdint>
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

// The instances of one role: the members, the relating ones, or the single
// related one.
std::vector<IFC::IfcEntity*> HeldOnce(IFC::IfcEntity* relationship, OnceRole role);
