#include "ifc/core/model/SharedGlobalIds.h"

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;

namespace {

bool IsPropertySetDefinition(const IfcEntity* x) {
    static IFC::NamedClasses sets({L"IfcPropertySetDefinition"}, IFC::NamedClasses::Match::OrSubtype);
    return sets.Contains(x);
}

}  // namespace

bool IsDecidedByWhatItRelates(IfcEntity* x) { return IFC::IsRelationship(x) || IsPropertySetDefinition(x); }

std::string SharedGlobalIds::KeyOf(IfcEntity* e) {
    if (IFC::IsResource(e)) return "=" + std::to_string(contents.Of(e));
    const char* former = target.Record().GivenAnewFrom(e);
    const char* id = former ? former : IFC::GlobalIdOf(e);
    return id && *id ? std::string(id) : std::string();
}

bool SharedGlobalIds::ShareOne(const std::vector<IfcEntity*>& a, const std::vector<IfcEntity*>& b) {
    if (a.empty() || b.empty()) return false;
    // The shorter list is hashed: a containment may list thousands.
    const std::vector<IfcEntity*>& hashed = a.size() <= b.size() ? a : b;
    const std::vector<IfcEntity*>& asked = &hashed == &a ? b : a;
    std::unordered_map<std::string, IfcEntity*> keys;
    for (IfcEntity* e : hashed)
        if (std::string key = KeyOf(e); !key.empty()) keys.emplace(std::move(key), e);
    for (IfcEntity* e : asked)
        if (keys.count(KeyOf(e))) return true;
    return false;
}

std::vector<IfcEntity*> SharedGlobalIds::HoldersOf(IfcEntity* set, bool ofTheMergedFile) {
    std::vector<IfcEntity*> holders;
    for (IfcEntity* p : set->parents) {
        if (!p || p == set) continue;
        if (GivesSets(p)) {
            for (IfcEntity* member : HeldOnce(p, OnceRole::RelatedMembers)) holders.push_back(member);
        } else if (IFC::ClassCast<IFC::VirtualTypeObject>(p)) {
            holders.push_back(p);
        }
    }
    if (ofTheMergedFile && set->marker == IFC::MarkerDeleted) {
        // Left out with what gave it, it stands in no referrer list.
        if (!leftOutRead) {
            leftOutRead = true;
            for (const Numbered& left : target.LeftOutRelationships()) {
                if (!GivesSets(left.second)) continue;
                const std::vector<IfcEntity*> members = HeldOnce(left.second, OnceRole::RelatedMembers);
                for (IfcEntity* given : HeldOnce(left.second, OnceRole::Relating)) {
                    std::vector<IfcEntity*>& to = givenWhileLeftOut[given];
                    to.insert(to.end(), members.begin(), members.end());
                }
            }
        }
        if (auto found = givenWhileLeftOut.find(set); found != givenWhileLeftOut.end())
            holders.insert(holders.end(), found->second.begin(), found->second.end());
    }
    return holders;
}

bool SharedGlobalIds::MetByChance(IfcEntity* later, IfcEntity* earlier) {
    if (IsPropertySetDefinition(later)) {
        const std::vector<IfcEntity*> theirs = HoldersOf(later, false), ours = HoldersOf(earlier, true);
        if (theirs.empty() || ours.empty()) return false;
        return !ShareOne(theirs, ours) && contents.OfHeldValues(later) != contents.OfHeldValues(earlier);
    }
    const RelationEnds ours = EndsOf(earlier, true), theirs = EndsOf(later, true);
    // A relationship that names nothing to compare by is taken at its word.
    if ((theirs.relating.empty() && theirs.members.empty()) || (ours.relating.empty() && ours.members.empty()))
        return false;
    return !ShareOne(theirs.relating, ours.relating) && !ShareOne(theirs.members, ours.members);
}
