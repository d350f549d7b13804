#include "ifc/core/resource_relationships/WrittenListMembers.h"

#include <algorithm>

#include "ifc/core/model/Counterparts.h"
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
                if (m && settled(m) && ListedByOneOf(m, settled)) members[reader.WhatItIs(m)].push_back(m);
            });
    }
    if (table.Decided(x)) return table.Of(x);
    auto found = members.find(reader.WhatItIs(x));
    if (found == members.end()) return nullptr;
    CounterpartReader::Seeker seeker = reader.Seek(x);
    std::vector<CounterpartEvidence> evidence;
    for (IfcEntity* m : found->second) {
        evidence.push_back(seeker.Of(m));
        evidence.back().free = !table.Taken(m);
    }
    const size_t best = BestCounterpart(evidence);
    table.Assign(x, best == kNoCounterpart ? nullptr : found->second[best]);
    return table.Of(x);
}

}  // namespace IFC
