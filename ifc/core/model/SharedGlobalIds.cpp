#include "ifc/core/model/SharedGlobalIds.h"

#include <algorithm>
#include <unordered_set>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;

using IFC::IsPropertySetDefinition;

bool IsDecidedByWhatItRelates(IfcEntity* x) { return IFC::IsRelationship(x) || IsPropertySetDefinition(x); }

SharedGlobalIds::Key SharedGlobalIds::KeyOf(IfcEntity* e) {
    if (IFC::IsResource(e)) return {std::string_view(), contents.Of(e), true};
    const char* former = target.Record().GivenAnewFrom(e);
    const char* id = former ? former : IFC::GlobalIdOf(e);
    return {id ? std::string_view(id) : std::string_view(), 0, false};
}

bool SharedGlobalIds::ShareOne(const std::vector<IfcEntity*>& a, const std::vector<IfcEntity*>& b) {
    if (a.empty() || b.empty()) return false;
    std::vector<Key>& ofA = keysOfA;
    std::vector<Key>& ofB = keysOfB;
    ofA.clear();
    ofB.clear();
    for (IfcEntity* e : a)
        if (Key key = KeyOf(e); key.Says()) ofA.push_back(key);
    if (ofA.empty()) return false;
    // Copies of one model share their first ends: most answers come here,
    // before anything is hashed.
    constexpr size_t kCompared = 8;
    const size_t first = std::min(b.size(), kCompared);
    for (size_t i = 0; i < first; ++i) {
        const Key key = KeyOf(b[i]);
        if (!key.Says()) continue;
        ofB.push_back(key);
        for (size_t j = 0; j < std::min(ofA.size(), kCompared); ++j)
            if (ofA[j] == key) return true;
    }
    for (size_t i = first; i < b.size(); ++i)
        if (Key key = KeyOf(b[i]); key.Says()) ofB.push_back(key);
    if (ofA.size() <= kCompared && ofB.size() <= kCompared) return false;
    // The shorter list is hashed: a containment may list thousands.
    const std::vector<Key>& hashed = ofA.size() <= ofB.size() ? ofA : ofB;
    const std::vector<Key>& asked = &hashed == &ofA ? ofB : ofA;
    std::unordered_set<Key, Key::Hash> keys(hashed.begin(), hashed.end());
    for (const Key& key : asked)
        if (keys.count(key)) return true;
    return false;
}

void SharedGlobalIds::HoldersOf(IfcEntity* set, bool ofTheMergedFile, std::vector<IfcEntity*>& holders) {
    holders.clear();
    // The step's index reads each giving relationship once, however many
    // sets it gives.
    const RelationHoldings& holdings = target.Record().Holdings();
    for (IfcEntity* p : set->parents) {
        if (!p || p == set) continue;
        if (GivesSets(p)) {
            const std::vector<IfcEntity*>& members = holdings.InRole(p, OnceRole::RelatedMembers);
            holders.insert(holders.end(), members.begin(), members.end());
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
                const std::vector<IfcEntity*>& members = holdings.InRole(left.second, OnceRole::RelatedMembers);
                for (IfcEntity* given : holdings.InRole(left.second, OnceRole::Relating)) {
                    std::vector<IfcEntity*>& to = givenWhileLeftOut[given];
                    to.insert(to.end(), members.begin(), members.end());
                }
            }
        }
        if (auto found = givenWhileLeftOut.find(set); found != givenWhileLeftOut.end())
            holders.insert(holders.end(), found->second.begin(), found->second.end());
    }
}

bool SharedGlobalIds::MetByChance(IfcEntity* later, IfcEntity* earlier) {
    if (IsPropertySetDefinition(later)) {
        HoldersOf(later, false, theirHolders);
        HoldersOf(earlier, true, ourHolders);
        if (theirHolders.empty() || ourHolders.empty()) return false;
        return !ShareOne(theirHolders, ourHolders) && contents.OfHeldValues(later) != contents.OfHeldValues(earlier);
    }
    EndsOf(earlier, true, ours);
    EndsOf(later, true, theirs);
    // A relationship that names nothing to compare by is taken at its word.
    if ((theirs.relating.empty() && theirs.members.empty()) || (ours.relating.empty() && ours.members.empty()))
        return false;
    return !ShareOne(theirs.relating, ours.relating) && !ShareOne(theirs.members, ours.members);
}
