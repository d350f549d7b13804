// What the kept objects use: after a deletion or a merge has decided which
// objects (IfcRoot instances) stay, every other instance is written only
// when a kept object uses it, whatever else names it.
#pragma once

#include <functional>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/services/StopPolls.h"

namespace IFC {

// Decides which instances of `scope` the kept objects use and calls
// drop(x) for every other one that would be written. Only instances
// without GlobalId are decided; those outside the scope stay as they are.
//
// Used is what a written object or a written instance outside the scope
// reaches through its references. An instance nothing refers to describes
// others from outside (a styled item, a layer assignment, a shape aspect, a
// material's representation): it is used when it names a written object or
// a used instance that something besides such descriptions refers to, and
// then what only it names (its styles, an aspect's own representation) is
// used with it; one description may so make another one used. What it names
// and nobody uses goes, so a description that also names kept things names
// only those (an owner history nothing names is no description: the
// deletion takes it, whatever else names its user); what it names through a
// required attribute is used with it, or that attribute would be written
// unset (a placement nothing lists keeps its axis). A relationship among
// resources (SchemaClasses.h, kResourceRelationshipClass) none of whose
// ends the user's choice or the merge touches (nothing left out, or written
// as another, holds it) is written as its model says it; the others are
// decided by what they say something of (StatementNeeds.h). A relationship among
// resources that makes a used resource a whole of others
// (IfcEntity::WholeOfRelatedResources: a composite material and its
// constituents, a document and its children) is used with all of them,
// whoever else named them. A used instance that its schema allows only in a
// list of another resource (SchemaClass::listedBy: a curve segment in a
// composite curve, a face in its face set) keeps one that lists it, when no
// written one does, once the rest is decided: where a member of a written
// list holds the same, the instance takes its place instead and keeps
// nothing of its own. A list so kept (a version's curve for its moved
// segment) brings only what is its own: each member of it, and of what it
// names, that finds a written member's place takes that place.
//
// With `file` (a merge step), a later copy's relationships among resources
// and the merged file's that their models' deletions took are decided by
// keep's three parts (EndMap.h, Statements.h, StatementNeeds.h): each end
// written as the merged file's instance in its place, each relationship
// written once for each statement, coming back where another copy writes
// its ends.
//
// `leftOutByTheUser` says which instances the user's selection left out
// (not those a merge replaced or dropped as repeats): what only they hold is
// a left-out object's data.
// Each loop asks `stops` (null: nothing asks); stopped, it drops nothing.
// `writtenAs(x)` is the instance written in x's place (x itself where it is
// written; null: none is): an end an earlier pass gave a written one's place
// is written as that one, and so uses what it names.
void DropWhatKeptObjectsDoNotUse(const std::vector<IfcEntity*>& scope,
                                 const std::function<bool(IfcEntity*)>& written,
                                 const std::function<void(IfcEntity*)>& drop,
                                 const std::function<bool(IfcEntity*)>& leftOutByTheUser, StopPolls* stops = nullptr,
                                 const MergedFileAccess* file = nullptr,
                                 const std::function<IfcEntity*(IfcEntity*)>& writtenAs = nullptr);

// Whether `list` is, among the instances written(), the only one of the
// class that member's schema requires to list it (SchemaClass::listedBy)
// that names member: a composite curve the last to list a written curve
// segment. Such a list is decided with what uses its member, never because
// what named the list went.
bool OnlyListOfAMember(IfcEntity* list, IfcEntity* member, const std::function<bool(IfcEntity*)>& written);

// Whether x, a resource of a model whose user left out what held it, is a
// member of written relationships among resources (settled(p): written
// whatever the pass decides) that the deletion took from them (x deleted)
// or left standing for them alone (x settled, and every instance written()
// says is written and names it is one of them): the later file's copy of
// it is asked for.
bool HeldForWrittenRelationshipsAlone(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled,
                                      const std::function<bool(IfcEntity*)>& written);

}  // namespace IFC
