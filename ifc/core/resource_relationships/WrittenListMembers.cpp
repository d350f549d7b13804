#include "ifc/core/resource_relationships/WrittenListMembers.h"

#include <algorithm>

#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

bool ListsAsTheSchemaRequires(IfcEntity* list, const SchemaClass* member) {
    if (!list || !member || !member->listedBy) return false;
    const SchemaClass* of = SchemaClassOf(list);
    return of && of->IsA(*member->listedBy);
}

bool ListedByOneOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& chosen) {
    const SchemaClass* cls = SchemaClassOf(x);
    if (!cls || !cls->listedBy) return false;
    return std::any_of(x->parents.begin(), x->parents.end(),
                       [&](IfcEntity* p) { return ListsAsTheSchemaRequires(p, cls) && chosen(p); });
}

IfcEntity* WrittenListMembers::PlaceOf(IfcEntity* x) {
    if (!read) {
        read = true;
        if (file.eachInstance)
            file.eachInstance([&](IfcEntity* m) {
                if (m && settled(m) && ListedByOneOf(m, settled)) members.try_emplace(reader.WhatItIs(m), m);
            });
    }
    auto found = members.find(reader.WhatItIs(x));
    return found == members.end() ? nullptr : found->second;
}

}  // namespace IFC
