#include "ifc/core/model/RelationRoles.h"

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;

RelationEnds EndsOf(IfcEntity* relation, bool withResources) {
    RelationEnds ends;
    EndsOf(relation, withResources, ends);
    return ends;
}

void EndsOf(IfcEntity* relation, bool withResources, RelationEnds& ends) {
    static IFC::NamedClasses histories({L"IfcOwnerHistory"}, IFC::NamedClasses::Match::Exactly);
    thread_local IFC::ReferenceQueue queue;
    queue.clear();
    relation->CollectReferences(queue);
    ends.relating.clear();
    ends.members.clear();
    for (const IFC::ReferenceEntry& entry : queue) {
        IfcEntity* e = entry.entity;
        if (!e) continue;
        if (IFC::IsResource(e) && (!withResources || entry.optional || histories.Contains(e))) continue;
        (entry.optional && !entry.inTypedValue ? ends.members : ends.relating).push_back(e);
    }
}

std::vector<IfcEntity*> HeldOnce(IfcEntity* relationship, OnceRole role) {
    RelationEnds ends = EndsOf(relationship);
    if (role == OnceRole::RelatedMembers) return std::move(ends.members);
    if (role == OnceRole::RelatedSingle && ends.relating.size() > 1)
        ends.relating.erase(ends.relating.begin(), ends.relating.end() - 1);
    return std::move(ends.relating);
}
