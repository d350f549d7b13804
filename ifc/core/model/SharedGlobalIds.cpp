#include "ifc/core/model/SharedGlobalIds.h"

#include <algorithm>
#include <unordered_set>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/services/StopPolls.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;

using IFC::IsPropertySetDefinition;

bool IsDecidedByWhatItRelates(IfcEntity* x) { return IFC::IsRelationship(x) || IsPropertySetDefinition(x); }

bool SharedGlobalIds::StopAsked() const { return stops && stops->Asked(); }

SharedGlobalIds::Key SharedGlobalIds::KeyOf(IfcEntity* e, bool ofTheMergedFile) {
    if (IFC::IsResource(e)) return {nullptr, contents.Of(e), true};
    const MergeRecord& record = target.Record();
    if (ofTheMergedFile) {
        IfcEntity* written = target.WrittenOrStoodFor(e);
        return {written ? written : e, 0, false};
    }
    auto [slot, fresh] = matched.try_emplace(e, e);
    if (fresh)
        if (IfcEntity* to = matchedTo(e)) {
            IfcEntity* written = record.WrittenCopyOf(to);
            slot->second = written ? written : to;
        }
    return {slot->second, 0, false};
}

void SharedGlobalIds::KeysOf(const std::vector<IfcEntity*>& ends, bool ofTheMergedFile, std::vector<Key>& keys) {
    keys.clear();
    for (IfcEntity* e : ends) {
        if (StopAsked()) return;
        keys.push_back(KeyOf(e, ofTheMergedFile));
    }
}

void SharedGlobalIds::Shared(const std::vector<IfcEntity*>& later, const std::vector<IfcEntity*>& earlier,
                             bool firstOnly, std::vector<IfcEntity*>& shared) {
    shared.clear();
    if (later.empty() || earlier.empty()) return;
    KeysOf(earlier, true, keysOfB);
    // Copies of one model share their first ends: most answers come here,
    // before anything is hashed.
    constexpr size_t kCompared = 8;
    if (keysOfB.size() <= kCompared) {
        for (IfcEntity* e : later) {
            if (StopAsked()) return;
            const Key key = KeyOf(e, false);
            if (std::find(keysOfB.begin(), keysOfB.end(), key) == keysOfB.end()) continue;
            shared.push_back(e);
            if (firstOnly) return;
        }
        return;
    }
    // A containment may list thousands: the earlier list is hashed once.
    std::unordered_set<Key, Key::Hash> keys(keysOfB.begin(), keysOfB.end());
    for (IfcEntity* e : later) {
        if (StopAsked()) return;
        if (!keys.count(KeyOf(e, false))) continue;
        shared.push_back(e);
        if (firstOnly) return;
    }
}

bool SharedGlobalIds::NamesOneAt(IfcEntity* relation, size_t position, size_t positions, IfcEntity* end) {
    if (const int kind = RelatedOnceKind(relation); kind >= 0) {
        const OnceRule& rule = RelatedOnceRule(kind);
        // A type types, and a property definition defines, through one
        // relationship, a port is connected to one port either way; an
        // opening voids, and an element fills, one.
        if (rule.relatingOnce) return true;
        if (rule.related == OnceRole::RelatedSingle && position == (rule.singleFirst ? 0 : positions - 1))
            return true;
    }
    // Otherwise the end names one where no other relationship of the class
    // relates it in that position, in its own file: what names it is its
    // file's (the later model's lists, the merged file's as the steps left
    // them; one the merge dropped says nothing).
    const std::vector<TwoRelating>& relating = RelatingOf(end, relation->GetTypeName());
    if (position >= relating.size()) return true;
    for (IfcEntity* p : relating[position])
        if (p && p != relation) return false;
    return true;
}

const std::vector<SharedGlobalIds::TwoRelating>& SharedGlobalIds::RelatingOf(IfcEntity* end, const wchar_t* type) {
    auto [slot, fresh] = relatingOf.try_emplace(EndOfClass{end, type});
    std::vector<TwoRelating>& byPosition = slot->second;
    if (!fresh) return byPosition;
    for (IfcEntity* p : end->parents) {
        if (StopAsked()) break;
        if (!p || p->GetTypeName() != type || p->marker == IFC::MarkerDeleted) continue;
        EndsOf(p, true, other);
        for (size_t i = 0; i < other.relating.size(); ++i) {
            if (other.relating[i] != end) continue;
            if (byPosition.size() <= i) byPosition.resize(i + 1, TwoRelating{nullptr, nullptr});
            TwoRelating& two = byPosition[i];
            if (!two[0])
                two[0] = p;
            else if (!two[1] && two[0] != p)
                two[1] = p;
        }
    }
    return byPosition;
}

bool SharedGlobalIds::RelateTheSame(const RelationEnds& later, const RelationEnds& earlier) {
    if (later.relating.size() != earlier.relating.size()) return false;
    for (size_t i = 0; i < later.relating.size(); ++i)
        if (!(KeyOf(later.relating[i], false) == KeyOf(earlier.relating[i], true))) return false;
    // Members as a set: a version may list them in another order.
    KeysOf(later.members, false, keysOfA);
    KeysOf(earlier.members, true, keysOfB);
    std::sort(keysOfA.begin(), keysOfA.end());
    std::sort(keysOfB.begin(), keysOfB.end());
    keysOfA.erase(std::unique(keysOfA.begin(), keysOfA.end()), keysOfA.end());
    keysOfB.erase(std::unique(keysOfB.begin(), keysOfB.end()), keysOfB.end());
    return keysOfA == keysOfB;
}

bool SharedGlobalIds::RelationshipMetByChance(IfcEntity* later, IfcEntity* earlier) {
    EndsOf(earlier, true, ours);
    EndsOf(later, true, theirs);
    // A relationship that names nothing to compare by is taken at its word.
    if ((theirs.relating.empty() && theirs.members.empty()) || (ours.relating.empty() && ours.members.empty()))
        return false;
    // An end of one relationship in each file, shared in its position.
    const size_t positions = std::min(theirs.relating.size(), ours.relating.size());
    for (size_t i = 0; i < positions; ++i) {
        IfcEntity* theirEnd = theirs.relating[i];
        IfcEntity* ourEnd = ours.relating[i];
        if (!(KeyOf(theirEnd, false) == KeyOf(ourEnd, true))) continue;
        // NamesOneAt reads other relationships into its own buffer.
        if (NamesOneAt(later, i, theirs.relating.size(), theirEnd) &&
            NamesOneAt(earlier, i, ours.relating.size(), ourEnd))
            return false;
    }
    // A member of a list whose class holds each member once.
    const int kind = RelatedOnceKind(later);
    if (kind >= 0 && RelatedOnceRule(kind).related == OnceRole::RelatedMembers && ShareOne(theirs.members, ours.members))
        return false;
    return !RelateTheSame(theirs, ours);
}

void SharedGlobalIds::HoldersOf(IfcEntity* set, bool ofTheMergedFile, std::vector<IfcEntity*>& holders) {
    holders.clear();
    // The step's index reads each giving relationship once, however many
    // sets it gives.
    const RelationHoldings& holdings = target.Record().Holdings();
    for (IfcEntity* p : set->parents) {
        if (StopAsked()) return;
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
                if (StopAsked()) break;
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

bool SharedGlobalIds::GivenASetNamed(IfcEntity* holder, const std::wstring& name, IfcEntity* except) {
    const RelationHoldings& holdings = target.Record().Holdings();
    // A set of the name that is the merged file's set of that name under
    // its GlobalId is that one's copy, not a copy of `except`'s earlier
    // set: an object given two sets of one name, one renamed by a version.
    auto named = [&](IfcEntity* set) {
        if (set == except || !IsPropertySetDefinition(set) || MergeRecord::SetName(set) != name) return false;
        IfcEntity* matchedSet = matchedTo(set);
        return !matchedSet || MergeRecord::SetName(matchedSet) != name;
    };
    for (IfcEntity* p : holder->parents) {
        if (StopAsked()) return false;
        if (!p || !GivesSets(p)) continue;
        for (IfcEntity* set : holdings.InRole(p, OnceRole::Relating))
            if (named(set)) return true;
    }
    // A type lists its own sets.
    if (IFC::ClassCast<IFC::VirtualTypeObject>(holder)) {
        thread_local IFC::ReferenceQueue queue;
        queue.clear();
        holder->CollectReferences(queue);
        for (const IFC::ReferenceEntry& entry : queue) {
            if (StopAsked()) return false;
            if (entry.entity && named(entry.entity)) return true;
        }
    }
    return false;
}

const std::vector<SharedGlobalIds::NamedSet>& SharedGlobalIds::SetsGivenTo(IfcEntity* holder) {
    auto [slot, fresh] = setsGivenTo.try_emplace(holder);
    if (!fresh) return slot->second;
    const RelationHoldings& holdings = target.Record().Holdings();
    for (IfcEntity* p : holder->parents) {
        if (StopAsked()) break;
        if (!p || !GivesSets(p)) continue;
        for (IfcEntity* set : holdings.InRole(p, OnceRole::Relating)) {
            if (!IsPropertySetDefinition(set)) continue;
            auto* root = IFC::ClassCast<IFC::VirtualIfcRoot>(set);
            const wchar_t* name = root ? root->GetName() : nullptr;
            slot->second.push_back(
                {set, !name || IFC::IsMissingValue(name) ? std::wstring_view() : std::wstring_view(name)});
        }
    }
    return slot->second;
}

bool SharedGlobalIds::NamesTwice(IfcEntity* holder, const std::wstring& name) {
    size_t named = 0;
    for (const NamedSet& given : SetsGivenTo(holder))
        if (given.name == name && ++named == 2) return true;
    return false;
}

bool SharedGlobalIds::GivesSetNamed(IfcEntity* holder, const std::wstring& name, const IfcEntity* except) {
    for (const NamedSet& given : SetsGivenTo(holder))
        if (given.set != except && given.name == name) return true;
    return false;
}

bool SharedGlobalIds::SetMetByChance(IfcEntity* later, IfcEntity* earlier) {
    HoldersOf(later, false, theirHolders);
    if (theirHolders.empty()) return false;
    HoldersOf(earlier, true, ourHolders);
    if (ourHolders.empty()) {
        // Cut from what gave it by its model's deletion, it is taken at its
        // GlobalId; a written set given to nothing shares nothing but what
        // it holds.
        if (earlier->marker == IFC::MarkerDeleted) return false;
        return contents.OfHeldValues(later) != contents.OfHeldValues(earlier);
    }
    Shared(theirHolders, ourHolders, false, sharedEnds);
    if (!sharedEnds.empty()) {
        const std::wstring earlierName = MergeRecord::SetName(earlier);
        if (MergeRecord::SetName(later) == earlierName) {
            // The later model may give the holder two sets of one name (its
            // own and one it shares): there the name says nothing, and what
            // they hold does.
            for (IfcEntity* holder : sharedEnds)
                if (NamesTwice(holder, earlierName)) return contents.OfHeldValues(later) != contents.OfHeldValues(earlier);
            return false;
        }
        // Another name for a shared holder is a rename, unless the later
        // file gives that holder a set of the earlier name too: a wall holds
        // many sets, and a version that lacks one numbers the next one so.
        for (IfcEntity* holder : sharedEnds) {
            if (StopAsked()) return false;
            if (!GivenASetNamed(holder, earlierName, later)) return false;
        }
        return true;
    }
    // Given to other objects, it is the earlier one where it holds the same
    // (a later model gives its new wall the set a wall of the first has),
    // unless the later model gives one of the written earlier one's objects
    // a set of that name of its own: then the two are two objects' own sets
    // that hold the same (numbered files, each wall with a set of its own).
    if (contents.OfHeldValues(later) != contents.OfHeldValues(earlier)) return true;
    if (earlier->marker == IFC::MarkerDeleted) return false;
    const std::wstring name = MergeRecord::SetName(later);
    for (IfcEntity* holder : ourHolders) {
        const char* globalId = IFC::GlobalIdOf(holder);
        IfcEntity* laterCopy = globalId && laterHolderOf ? laterHolderOf(globalId) : nullptr;
        if (laterCopy && GivesSetNamed(laterCopy, name, later)) return true;
    }
    return false;
}

bool SharedGlobalIds::MetByChance(IfcEntity* later, IfcEntity* earlier) {
    return IsPropertySetDefinition(later) ? SetMetByChance(later, earlier) : RelationshipMetByChance(later, earlier);
}
