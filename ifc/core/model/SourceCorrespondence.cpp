#include "ifc/core/model/SourceCorrespondence.h"

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;

IfcEntity* SourceCorrespondence::PartnerOf(IfcEntity* x) const {
    if (partners.empty()) return nullptr;
    auto found = partners.find(x);
    return found != partners.end() ? found->second : nullptr;
}

IfcEntity* SourceCorrespondence::HolderOf(IfcEntity* x) const {
    if (!amended.empty())
        if (auto found = amended.find(x); found != amended.end()) return found->second.holder;
    return Decide(x).holder;
}

IfcEntity* SourceCorrespondence::MatchOf(IfcEntity* x) const {
    if (!amended.empty())
        if (auto found = amended.find(x); found != amended.end()) return found->second.match;
    return Decide(x).match;
}

void SourceCorrespondence::Part(IfcEntity* x) {
    partners.erase(x);
    amended[x] = Decision{};
}

void SourceCorrespondence::StandFor(IfcEntity* x, IfcEntity* same) {
    partners.erase(x);
    amended[x] = Decision{same, same};
}

SourceCorrespondence::Decision SourceCorrespondence::Decide(IfcEntity* x) const {
    const char* globalId = x ? IFC::GlobalIdOf(x) : nullptr;
    if (!globalId || !*globalId) return {};
    const MergeRecord& record = merged.Record();
    // A holder of a GlobalId either file holds on several objects was
    // paired with the merged file's holder it is (its namesake, or the one
    // at its place) and holds that one's GlobalId, or took one the file
    // does not hold.
    IfcEntity* const partner = PartnerOf(x);
    IfcEntity* holder = target.HolderOf(globalId);
    if (!holder) holder = record.WrittenSetOfDroppedCopy(globalId);
    IfcEntity* match = partner;
    if (!match) {
        // What the file holds of another class under the GlobalId is
        // another object: x is the one given a GlobalId of its own beside
        // it at an earlier step, where one was.
        match = holder;
        if (!match)
            if (const Numbered* left = merged.LeftOut(globalId)) match = left->second;
        if (match && !IFC::OfOneKind(x, match)) match = record.GivenAnewAs(globalId, x);
    }
    return {holder, match};
}
