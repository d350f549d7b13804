/*
 * Sorts instances into kinds by two means: a cast to VirtualIfcRoot tells whether one carries a
 * GlobalId, and class lookups tell the rooted ones apart.
 */
#include "ifc/core/model/InstanceKinds.h"

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

bool IsResource(const IfcEntity* x) { return !ClassCast<VirtualIfcRoot>(const_cast<IfcEntity*>(x)); }

bool IsRelationship(const IfcEntity* x) { return IsOfKind(x, kRelationshipClass); }

bool IsObject(const IfcEntity* x) {
    static NamedClasses propertyDefinitions({L"IfcPropertyDefinition"}, NamedClasses::Match::OrSubtype);
    // The three kinds leave a gap: an IfcPropertySet has a GlobalId, so it is neither resource,
    // relationship nor object.
    return !IsResource(x) && !IsRelationship(x) && !propertyDefinitions.Contains(x);
}

bool IsPropertySetDefinition(const IfcEntity* x) {
    static NamedClasses sets({L"IfcPropertySetDefinition"}, NamedClasses::Match::OrSubtype);
    return sets.Contains(x);
}

const char* GlobalIdOf(IfcEntity* x) {
    auto* root = ClassCast<VirtualIfcRoot>(x);
    // Callers test for null before reading the string.
    return root ? root->GetGlobalId() : nullptr;
}

}  // namespace IFC
