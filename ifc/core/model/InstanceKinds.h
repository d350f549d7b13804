// The three kinds of instance the model operations decide by rules of their
// own: objects, relationships and resources. A deletion leaves out an object
// by the host's lists and the rules of its parts, groups and types; decides
// a relationship by its ends; and writes a resource while a written instance
// uses it. A merge matches objects and relationships by their GlobalIds.
#pragma once

namespace IFC {

class IfcEntity;

// An instance without a GlobalId: a placement, geometry, a property, an
// owner history, a material, a unit ... Written while a written instance
// uses it; never decided by its own rules.
bool IsResource(const IfcEntity* x);

// An objectified relationship (IfcRelationship or a subtype, as the
// schema's class table marks it).
bool IsRelationship(const IfcEntity* x);

// An object or a type: an instance with a GlobalId that is neither a
// relationship nor a property definition.
bool IsObject(const IfcEntity* x);

// A property or quantity set (IfcPropertySetDefinition or a subtype).
bool IsPropertySetDefinition(const IfcEntity* x);

// The GlobalId of an instance that has one (null for a resource).
const char* GlobalIdOf(IfcEntity* x);

}  // namespace IFC
