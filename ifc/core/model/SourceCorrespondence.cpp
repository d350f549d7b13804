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
    const char* globalId = x ? IFC::GlobalIdOf(x) : nullptr;
    return globalId && *globalId ? HolderUnder(globalId) : nullptr;
}

IfcEntity* SourceCorrespondence::MatchOf(IfcEntity* x) const {
    if (!amended.empty())
        if (auto found = amended.find(x); found != amended.end()) return found->second.match;
    if (IfcEntity* partner = PartnerOf(x)) return partner;
    const char* globalId = x ? IFC::GlobalIdOf(x) : nullptr;
    if (!globalId || !*globalId) return nullptr;
    IfcEntity* match = HolderUnder(globalId);
    if (!match)
        if (const Numbered* left = merged.LeftOut(globalId)) match = left->second;
    // What the file holds of another class under the GlobalId is another
    // object: x is the one given a GlobalId of its own beside it at an
    // earlier step, where one was.
    return match && !IFC::OfOneKind(x, match) ? merged.Record().GivenAnewAs(globalId, x) : match;
}

void SourceCorrespondence::Part(IfcEntity* x) {
    // The GlobalId it took is one the file holds nothing under: only a
    // partner would still name what it stood for.
    if (!partners.empty()) partners.erase(x);
    if (!amended.empty()) amended.erase(x);
}

void SourceCorrespondence::StandFor(IfcEntity* x, IfcEntity* same) {
    partners.erase(x);
    amended[x] = Decision{same, same};
}

void SourceCorrespondence::StandApart(IfcEntity* x) {
    partners.erase(x);
    amended[x] = Decision{};
}

bool SourceCorrespondence::StandsApart(IfcEntity* x) const {
    if (amended.empty()) return false;
    auto found = amended.find(x);
    return found != amended.end() && !found->second.holder && !found->second.match;
}

IfcEntity* SourceCorrespondence::HolderUnder(const char* globalId) const {
    // A holder of a GlobalId either file holds on several objects was
    // paired with the merged file's holder it is and holds that one's
    // GlobalId, or took one the file does not hold.
    if (IfcEntity* holder = target.HolderOf(globalId)) return holder;
    return merged.Record().WrittenSetOfDroppedCopy(globalId);
}
