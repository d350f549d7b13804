// Answered keep, an object both models hold is written as one model holds
// it, and so are its property and quantity sets: a set is known by its name
// (two exports of one model give the same set other GlobalIds), a
// classification or document reference by what it holds. The sets and
// references of the model whose copy is written stay; another model's of a
// name or content already there is taken out for that object, and what
// that leaves relating nothing goes; another model's of a name the written
// copy lacks is added. A type's own sets, which it holds itself, are known
// so too.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;
using IFC::MarkerDeleted;

namespace {

// The relationship that gives an object a property or quantity set, and
// those that associate it with a classification or a document. A subtype of
// the first (an override of properties) says more than a definition.
enum class Definition : int8_t { None, PropertySets, Reference };

Definition DefinitionOf(IfcEntity* r) {
    static IFC::NamedClasses kinds({L"IfcRelDefinesByProperties", L"IfcRelAssociatesClassification",
                                    L"IfcRelAssociatesDocument"},
                                   IFC::NamedClasses::Match::Exactly);
    const int kind = kinds.IndexOf(r);
    return kind < 0 ? Definition::None : kind == 0 ? Definition::PropertySets : Definition::Reference;
}

// What the relationship relates the objects to: the sets it gives (one, or
// those given inline together), or the reference it associates, its own
// mandatory reference (the last of them: an owner history may be one too).
std::vector<IfcEntity*> RelatingOf(IfcEntity* r, Definition definition) {
    if (definition == Definition::PropertySets) return HeldOnce(r, OnceRole::Relating);
    IFC::ReferenceQueue queue;
    r->CollectReferences(queue);
    IfcEntity* relating = nullptr;
    for (const IFC::ReferenceEntry& entry : queue)
        if (entry.entity && !entry.optional && !entry.inTypedValue) relating = entry.entity;
    return relating ? std::vector<IfcEntity*>{relating} : std::vector<IfcEntity*>();
}

// How a set is known across copies: by its name, or by what it holds where
// it has none (whatever GlobalId a re-export gives it).
std::string SetKey(IfcEntity* set, IFC::ContentKeys& contents) {
    const std::wstring name = MergeRecord::SetName(set);
    return name.empty() ? "unnamed set " + std::to_string(contents.OfHeldValues(set)) : "set " + WideToUtf8(name);
}

// And by the GlobalId it came with (the one it had where it is written
// beside the set of that one, with a whole's own values): one set is given
// to an object once whatever each copy names it. Empty without one.
std::string SetIdKey(const MergeRecord& record, IfcEntity* set) {
    const char* id = record.FirstGlobalIdOf(set);
    return id ? std::string("id ") + id : std::string();
}

// Whether two sets of one class hold the same properties, whatever each is
// named: a later version that renamed a set under its GlobalId says nothing
// else of it.
bool HoldTheSameProperties(IFC::ContentKeys& contents, IfcEntity* a, IfcEntity* b) {
    static IFC::NamedClasses histories({L"IfcOwnerHistory"}, IFC::NamedClasses::Match::Exactly);
    if (a->GetTypeName() != b->GetTypeName()) return false;
    auto held = [&](IfcEntity* set) {
        std::vector<IFC::ContentKeys::Key> keys;
        for (IfcEntity* e : IFC::ReferencesOf(set))
            if (!histories.Contains(e)) keys.push_back(contents.Of(e));
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    return held(a) == held(b);
}

}  // namespace

// What a pass read of each relationship it looked at, once: a set or a
// classification that thousands of objects share is read once, not once
// for each of them. A pass reads while the numbers stay as they are.
struct IfcModel::RelationsRead {
    explicit RelationsRead(const IfcModel& model) : model(model) {}

    struct Read {
        std::vector<IfcEntity*> relating;
        // The members still written in it, by the number they are written
        // under (a replaced instance under its holder's).
        std::unordered_map<int32_t, std::vector<IfcEntity*>> members;
    };

    Read& Of(IfcEntity* relation) {
        auto [slot, fresh] = read.try_emplace(relation);
        if (fresh) {
            slot->second.relating = RelatingOf(relation, DefinitionOf(relation));
            for (IfcEntity* member : HeldOnce(relation, OnceRole::RelatedMembers))
                if (member->marker > 0 && !model.IsWithdrawn(relation, member))
                    slot->second.members[member->marker].push_back(member);
        }
        return slot->second;
    }
    bool Names(IfcEntity* relation, const IfcEntity* object) { return Of(relation).members.count(object->marker) != 0; }
    // The relationship says otherwise now: it is read again when asked.
    void Forget(IfcEntity* relation) { read.erase(relation); }
    // Whether the relationship gives a set that stands under the number.
    bool Gives(IfcEntity* relation, int32_t number) {
        for (IfcEntity* set : Of(relation).relating)
            if (set->marker == number) return true;
        return false;
    }

private:
    const IfcModel& model;
    std::unordered_map<IfcEntity*, Read> read;
};

void IfcModel::WithdrawMember(RelationsRead& relations, IfcEntity* relation, const IfcEntity* object,
                              std::vector<IfcEntity*>& dropped) {
    RelationsRead::Read& read = relations.Of(relation);
    auto members = read.members.find(object->marker);
    if (members == read.members.end()) return;
    for (IfcEntity* member : members->second) Withdraw(relation, member);
    read.members.erase(members);
    if (!read.members.empty()) return;
    // Relating nothing, it goes, and the set it gave with it when nothing
    // else gives it.
    Drop(relation);
    dropped.push_back(relation);
    if (DefinitionOf(relation) == Definition::PropertySets)
        for (IfcEntity* set : read.relating) DropSetIfUnused(relations, set, RelatedOnceKind(relation), dropped);
}

void IfcModel::DropSetIfUnused(RelationsRead& relations, IfcEntity* set, int kind, std::vector<IfcEntity*>& dropped) {
    const IFC::MainContainer& target = *container;
    if (!IsWritten(target, set)) return;
    // The index knows the relationships that give it: one written still
    // keeps it, without a walk of the set's referrers, which a set given to
    // each object by a relationship of its own holds by the thousand.
    if (kind >= 0 && mergedTarget && mergedTarget->DefinedBy(kind, set->marker, [&](IfcEntity* r) {
            return IsWritten(target, r) && DefinitionOf(r) == Definition::PropertySets &&
                   relations.Gives(r, set->marker);
        }))
        return;
    // A definition that still gives it, or an object that names it (a type
    // holding it among its sets), keeps it; a relationship that only
    // describes it (a classification, a template) does not.
    std::vector<IfcEntity*> describing;
    for (IfcEntity* p : set->parents) {
        if (!p || !IsWritten(target, p)) continue;
        if (!IFC::IsRelationship(p)) return;
        // A source's relationship names the source's set of its GlobalId.
        if (DefinitionOf(p) == Definition::PropertySets && relations.Gives(p, set->marker)) return;
        describing.push_back(p);
    }
    DropInMerge(set);
    dropped.push_back(set);
    for (IfcEntity* p : describing) {
        bool anyLeft = false;
        for (IfcEntity* member : HeldOnce(p, OnceRole::RelatedMembers))
            anyLeft = anyLeft || (member->marker > 0 && !IsWithdrawn(p, member));
        if (anyLeft) continue;
        Drop(p);
        dropped.push_back(p);
    }
}

void IfcModel::DropSetsOnlyReplacedInstancesHeld(const std::vector<IfcEntity*>& replaced,
                                                 std::vector<IfcEntity*>& dropped) {
    // A replaced type comes with its own sets (those it holds itself, not
    // by a relationship). Those of names the written type lacks it holds
    // now; a re-export gives the others other GlobalIds, so that no set of
    // the written type stands for them: they would be written though
    // nothing written uses them. One that something written gives or names
    // stays.
    RelationsRead relations(*this);
    for (IfcEntity* x : replaced)
        for (IfcEntity* r : IFC::ReferencesOf(x))
            if (IFC::IsPropertySetDefinition(r)) DropSetIfUnused(relations, r, -1, dropped);
}

IfcEntity* IfcModel::WrittenSetHolding(RelationsRead& relations, IFC::ContentKeys& contents, IfcEntity* relation,
                                       IFC::ContentKeys::Key held, IfcEntity* set, IfcEntity* except) {
    if (!relation || DefinitionOf(relation) != Definition::PropertySets) return nullptr;
    const IFC::MainContainer& target = *container;
    for (IfcEntity* given : relations.Of(relation).relating) {
        IfcEntity* written = WrittenAs(target, given);
        if (written && written != set && written != except && IsWritten(target, written) &&
            contents.OfHeldValues(written) == held)
            return written;
    }
    return nullptr;
}

IfcEntity* IfcModel::WrittenCopyOfSet(RelationsRead& relations, IFC::ContentKeys& contents, IfcEntity* set,
                                      IfcEntity* standing) {
    // Found through the objects the set's own relationships give it to,
    // where a written relationship gives them the copy; for an object
    // written under a new GlobalId, through the one of the other class that
    // holds the GlobalId it came with too (a wall the copy holds as a
    // column).
    const IFC::MainContainer& target = *container;
    const MergeRecord& record = mergedTarget->Record();
    const IFC::ContentKeys::Key held = contents.OfHeldValues(set);
    auto givesTheCopy = [&](IfcEntity* object, IfcEntity* except) -> IfcEntity* {
        if (!object || !IsWritten(target, object)) return nullptr;
        for (IfcEntity* p : object->parents)
            if (p && p != except && IsWritten(target, p))
                if (IfcEntity* copy = WrittenSetHolding(relations, contents, p, held, set, standing)) return copy;
        return nullptr;
    };
    for (IfcEntity* r : set->parents) {
        if (!r || DefinitionOf(r) != Definition::PropertySets) continue;
        for (IfcEntity* member : HeldOnce(r, OnceRole::RelatedMembers)) {
            IfcEntity* object = WrittenAs(target, member);
            if (IfcEntity* copy = givesTheCopy(object, r)) return copy;
            const char* former = record.GivenAnewFrom(object);
            if (IfcEntity* copy = former ? givesTheCopy(target.HolderOf(former), r) : nullptr) return copy;
        }
    }
    // Or through the objects the written set of its GlobalId is given to,
    // which a re-export gives its copy of the same set too (the whole's
    // model shares the set with an object that copy keeps), or to the one
    // of the other class written under a new GlobalId that came with such
    // an object's.
    if (standing && IsWritten(target, standing))
        for (IfcEntity* r : standing->parents) {
            if (!r || !IsWritten(target, r) || DefinitionOf(r) != Definition::PropertySets ||
                !relations.Gives(r, standing->marker))
                continue;
            for (const auto& [number, members] : relations.Of(r).members) {
                IfcEntity* object = WrittenAs(target, members.front());
                if (IfcEntity* copy = givesTheCopy(object, r)) return copy;
                for (IfcEntity* anew : record.GivenAnewUnder(object ? IFC::GlobalIdOf(object) : nullptr))
                    if (IfcEntity* copy = givesTheCopy(WrittenAs(target, anew), r)) return copy;
            }
        }
    return nullptr;
}

IfcEntity* IfcModel::GivenToTheCutCopy(RelationsRead& relations, IFC::ContentKeys& contents, IfcEntity* held,
                                       IfcEntity* set) {
    const IFC::ContentKeys::Key holds = contents.OfHeldValues(set);
    // One this model gives an object itself is that object's, with the same
    // values (a later model that holds the cut copy's GlobalId for another
    // object, and that one's set under the GlobalId the first model gave
    // the cut copy's).
    const MergeRecord& record = mergedTarget->Record();
    auto givenByThisModel = [&](IfcEntity* copy) {
        for (IfcEntity* p : copy->parents)
            if (p && record.ModelOf(p) == record.Step() && DefinitionOf(p) == Definition::PropertySets &&
                relations.Gives(p, copy->marker))
                return true;
        return false;
    };
    // A stop is asked at each of them: a whole given thousands of sets reads
    // them all for each of its sets.
    for (IfcEntity* r : held->parents) {
        if (StopAsked()) return nullptr;
        if (IfcEntity* copy = WrittenSetHolding(relations, contents, r, holds, set, nullptr); copy && !givenByThisModel(copy))
            return copy;
    }
    // A type's own sets, which other types may list too (types of one
    // family sharing their sets): one written that holds the same is the
    // type's set still.
    if (auto* type = IFC::ClassCast<IFC::VirtualTypeObject>(held))
        for (IfcEntity* own : type->GetPropertySets())
            if (own && own != set && IsWritten(*container, own) && contents.OfHeldValues(own) == holds &&
                !givenByThisModel(own))
                return own;
    return nullptr;
}

std::vector<IfcEntity*> IfcModel::NewObjectsGivenChangedSets(
    const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries, IFC::ContentKeys& contents,
    const std::vector<std::pair<IfcEntity*, IfcEntity*>>& taken) {
    const IFC::MainContainer& target = *container;
    std::vector<IfcEntity*> found;
    std::unordered_set<IfcEntity*> met;
    for (const auto& [held, whole] : taken) met.insert(whole);
    auto changed = [&](const std::vector<IfcEntity*>& sets) {
        return std::any_of(sets.begin(), sets.end(), [&](IfcEntity* set) {
            if (!set || set->marker <= 0) return false;
            IfcEntity* standing = WrittenAs(target, set);
            return standing && standing != set && IsWritten(target, standing) &&
                   contents.OfHeldValues(standing) != contents.OfHeldValues(set);
        });
    };
    for (const auto& [number, r] : sourceEntries) {
        if (StopAsked()) break;
        if (!r || r->marker <= 0) continue;
        // A type lists its own sets: one only this model holds carries the
        // values this model gives them, as an object a relationship gives
        // them to does.
        if (auto* type = IFC::ClassCast<IFC::VirtualTypeObject>(r)) {
            if (WrittenAs(target, r) == r && IsWritten(target, r) && changed(type->GetPropertySets()) &&
                met.insert(r).second)
                found.push_back(r);
            continue;
        }
        if (DefinitionOf(r) != Definition::PropertySets) continue;
        // Only an object written as itself is new. A relationship that gives
        // none (every object it gives another model holds too, as a copy of
        // the model gives them) has its sets' values left unread: reading
        // them is most of what this costs.
        const std::vector<IfcEntity*> members = HeldOnce(r, OnceRole::RelatedMembers);
        auto isNew = [&](IfcEntity* member) {
            return member->marker > 0 && !IsWithdrawn(r, member) && WrittenAs(target, member) == member;
        };
        if (std::none_of(members.begin(), members.end(), isNew)) continue;
        if (!changed(RelatingOf(r, Definition::PropertySets))) continue;
        for (IfcEntity* member : members)
            if (isNew(member) && met.insert(member).second) found.push_back(member);
    }
    return found;
}

void IfcModel::GiveWholesTheirSets(const std::vector<std::pair<IfcEntity*, IfcEntity*>>& taken,
                                   std::vector<IfcEntity*>& gaveWay, std::vector<IfcEntity*>& replaced,
                                   std::vector<IfcEntity*>& knownAsCopies, std::vector<IfcEntity*>& dropped) {
    const StopPolls::Pass pass(&stops, __func__);
    // The whole is written as its model holds it, its sets too. A set of its
    // GlobalId that this model holds stands for the whole's own until here;
    // where that one holds other values and gives nothing but the cut copy,
    // the whole's takes its place, and where it gives kept objects too, the
    // whole's is written beside it under a GlobalId of its own. This model's
    // other sets are then taken out for it, whatever their names: the cut
    // copy's user left the object out, and its word on it goes with it.
    // Without a held copy (an object written beside one of another class),
    // a set of its GlobalId that holds other values is another object's:
    // the object's own is written beside it. Where a written set of another
    // GlobalId holds what the whole's holds (a re-export's copy of it), the
    // whole's is that one. `replaced` takes the sets that stand for another,
    // `knownAsCopies` the written ones a set of another GlobalId stands as.
    const IFC::MainContainer& target = *container;
    RelationsRead relations(*this);
    auto definesOnly = [&](IfcEntity* set, IfcEntity* held) {
        if (!held) return false;
        for (IfcEntity* p : set->parents) {
            if (!p || !IsWritten(target, p)) continue;
            // The source's relationships name the source's set of its GlobalId,
            // and sets given inline together give the same objects.
            if (DefinitionOf(p) != Definition::PropertySets || !relations.Gives(p, set->marker) ||
                relations.Of(p).relating.size() != 1)
                return false;
            for (const auto& [number, members] : relations.Of(p).members)
                if (number != held->marker) return false;
        }
        return true;
    };
    IFC::ContentKeys contents;
    auto writtenSets = [&](const std::vector<IfcEntity*>& sets) {
        std::vector<IfcEntity*> written;
        for (IfcEntity* set : sets) written.push_back(WrittenAs(target, set));
        std::sort(written.begin(), written.end());
        return written;
    };
    for (const auto& [held, whole] : taken) {
        if (StopAsked()) return;
        if (IFC::IsRelationship(whole) || IFC::IsResource(whole)) continue;
        const std::unordered_set<IfcEntity*> heldsOwn =
            held ? std::unordered_set<IfcEntity*>(held->parents.begin(), held->parents.end())
                 : std::unordered_set<IfcEntity*>();
        std::unordered_set<IfcEntity*> ownSets;
        std::vector<std::vector<IfcEntity*>> ownGivings;  // the sets each of the whole's relationships gives
        const bool givenAnew = !held && mergedTarget->Record().GivenAnewFrom(whole);
        auto wholesOwn = [&](IfcEntity* set) {
            if (set->marker <= 0) return;
            IfcEntity* standing = WrittenAs(target, set);
            // A set new to the file that this model gave the cut copy under
            // another GlobalId, holding the same (a re-export's, written
            // for a type that holds it), is that one: written once, as the
            // model holds it.
            if (standing == set && held)
                if (IfcEntity* copy = GivenToTheCutCopy(relations, contents, held, set)) {
                    if (const char* id = IFC::GlobalIdOf(set)) mergedTarget->Record().NoteDroppedSetCopy(id, copy);
                    mergedTarget->ReplaceRegistered(set, copy);
                    replaced.push_back(set);
                    standing = copy;
                }
            // A set that holds what this model's of its GlobalId holds is
            // that one, whatever GlobalId and owner history each is written
            // with (a re-export's copy stands for a later copy's set).
            // For an object under a new GlobalId, one the file writes renamed
            // is that one too.
            if (standing && standing != set && IsWritten(target, standing) &&
                contents.OfHeldValues(standing) != contents.OfHeldValues(set) &&
                (!givenAnew || !HoldTheSameProperties(contents, standing, set))) {
                const uint32_t number = static_cast<uint32_t>(standing->marker);
                if (definesOnly(standing, held)) {
                    mergedTarget->AddAnew(set);
                    mergedTarget->TakePlace(standing, number, set);
                    gaveWay.push_back(standing);
                } else if (IfcEntity* alike = WrittenCopyOfSet(relations, contents, set, standing)) {
                    // Known, as the set it is a copy of, by that set's GlobalId.
                    mergedTarget->ReplaceAgain(set, alike);
                    knownAsCopies.push_back(alike);
                    if (const char* id = IFC::GlobalIdOf(set)) mergedTarget->Record().NoteFormerGlobalId(alike, id);
                } else {
                    GiveNewGlobalId(set);
                    mergedTarget->AddAnew(set);
                }
            }
            ownSets.insert(WrittenAs(target, set));
        };
        for (IfcEntity* r : InRegistrationOrder(whole->parents)) {
            if (!r || heldsOwn.count(r) || DefinitionOf(r) != Definition::PropertySets || !IsWritten(target, r) ||
                !relations.Names(r, whole))
                continue;
            for (IfcEntity* set : relations.Of(r).relating) wholesOwn(set);
            ownGivings.push_back(writtenSets(relations.Of(r).relating));
        }
        // A type's own sets, which it holds itself (one another model gives
        // an object it keeps, with its values, stays that object's).
        if (auto* type = IFC::ClassCast<IFC::VirtualTypeObject>(whole))
            for (IfcEntity* set : type->GetPropertySets()) wholesOwn(set);
        // The whole's sets are its model's: this model's relationships are
        // taken out of it, those that give sets inline together with others
        // too. One that gives the whole's own sets as one of the whole's
        // relationships gives them stays for the repeat rule, which leaves
        // one of the two.
        if (!held) continue;
        for (IfcEntity* r : InRegistrationOrder(held->parents)) {
            if (!r || DefinitionOf(r) != Definition::PropertySets || !IsWritten(target, r))
                continue;
            const std::vector<IfcEntity*>& sets = relations.Of(r).relating;
            const bool own = std::any_of(sets.begin(), sets.end(),
                                         [&](IfcEntity* set) { return ownSets.count(WrittenAs(target, set)) != 0; });
            const bool givenAsTheWholeGives = own && std::find(ownGivings.begin(), ownGivings.end(),
                                                               writtenSets(sets)) != ownGivings.end();
            if (!givenAsTheWholeGives) WithdrawMember(relations, r, held, dropped);
        }
    }
}

void IfcModel::KnowSetsWrittenBesideByLaterCopies(const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries,
                                                  int32_t fromSource, const TypesBySet& listers,
                                                  std::vector<IfcEntity*>& knownAsCopies,
                                                  std::vector<IfcEntity*>& dropped) {
    const StopPolls::Pass pass(&stops, __func__);
    // A whole's own set, written beside the set of its GlobalId because
    // that one held other values, is the same set as a later model's
    // re-export of it: the copy the step writes under the GlobalId an input
    // gives it is that set, known by the GlobalId the whole's came with
    // too. What named the one written beside names the later copy, so that
    // the set is written once, as its objects and types hold it.
    const IFC::MainContainer& target = *container;
    MergeRecord& record = mergedTarget->Record();
    if (record.SetsGivenOwnGlobalIds().empty()) return;
    auto writtenBeside = [&](IfcEntity* set) {
        const char* id = set && set->visitStamp != fromSource && IsWritten(target, set) ? IFC::GlobalIdOf(set) : nullptr;
        if (!id || !generatedGlobalIds.count(id)) return false;
        const char* former = record.FirstGlobalIdOf(set);
        return former && std::string_view(former) != id;
    };
    RelationsRead relations(*this);
    IFC::ContentKeys contents;
    std::vector<IfcEntity*> beside;
    auto besideSetsOf = [&](IfcEntity* object) {
        beside.clear();
        for (IfcEntity* p : object->parents)
            if (p && p->visitStamp != fromSource && DefinitionOf(p) == Definition::PropertySets &&
                IsWritten(target, p) && relations.Names(p, object))
                for (IfcEntity* set : relations.Of(p).relating)
                    if (IfcEntity* written = WrittenAs(target, set); writtenBeside(written)) beside.push_back(written);
        if (auto* type = IFC::ClassCast<IFC::VirtualTypeObject>(object))
            for (IfcEntity* set : type->GetPropertySets())
                if (IfcEntity* written = WrittenAs(target, set); writtenBeside(written)) beside.push_back(written);
    };
    // The sets written beside, by what they hold, read once where asked.
    std::unordered_map<IFC::ContentKeys::Key, IfcEntity*> besideByContent;
    bool besideRead = false;
    std::unordered_set<IfcEntity*> refused;
    for (const auto& [number, copy] : sourceEntries) {
        if (StopAsked()) return;
        if (!copy || copy->visitStamp != fromSource || !IFC::IsPropertySetDefinition(copy) || WrittenAs(target, copy) != copy ||
            !IsWritten(target, copy))
            continue;
        // The objects its model gives it to, and the types that hold it.
        std::vector<IfcEntity*> objects;
        for (IfcEntity* p : copy->parents) {
            if (!p || p->visitStamp != fromSource) continue;
            if (DefinitionOf(p) == Definition::PropertySets) {
                std::vector<IfcEntity*> members = HeldOnce(p, OnceRole::RelatedMembers);
                objects.insert(objects.end(), members.begin(), members.end());
            } else if (IFC::ClassCast<IFC::VirtualTypeObject>(p)) {
                objects.push_back(p);
            }
        }
        const IFC::ContentKeys::Key held = contents.OfHeldValues(copy);
        bool known = false;
        if (!refused.empty()) refused.clear();
        auto standsAs = [&](IfcEntity* set) {
            // Where the schema lets one type only list a set, a set another
            // model's type lists stands for no copy that a written type of
            // the copy's model lists too (a re-export's type, under a
            // GlobalId of its own): the copy is that type's, written as
            // itself. Asked once a set, however many objects lead to it.
            if (refused.count(set) || ListedByAnotherModelsType(set, copy, listers)) {
                refused.insert(set);
                return;
            }
            if (const char* former = record.FirstGlobalIdOf(set)) record.NoteFormerGlobalId(copy, former);
            mergedTarget->ReplaceRegistered(set, copy);
            dropped.push_back(set);  // what it held goes, unless written for something else
            knownAsCopies.push_back(copy);
            known = true;
        };
        for (IfcEntity* member : objects) {
            IfcEntity* object = WrittenAs(target, member);
            if (!object || !IsWritten(target, object)) continue;
            besideSetsOf(object);
            for (IfcEntity* set : beside)
                if (WrittenAs(target, set) == set && contents.OfHeldValues(set) == held) standsAs(set);
        }
        // Where the source left out the objects the one written beside is
        // given to, the copy is known by what it holds alone: the one set
        // written beside that holds it.
        if (known) continue;
        if (!besideRead) {
            for (IfcEntity* set : record.SetsGivenOwnGlobalIds())
                if (writtenBeside(set) && WrittenAs(target, set) == set) {
                    auto [slot, fresh] = besideByContent.try_emplace(contents.OfHeldValues(set), set);
                    if (!fresh) slot->second = nullptr;  // more than one: none is known to be the copy's
                }
            besideRead = true;
        }
        auto only = besideByContent.find(held);
        if (only != besideByContent.end() && only->second && WrittenAs(target, only->second) == only->second)
            standsAs(only->second);
    }
}

void IfcModel::DefineSetsByOneRelationship(const std::vector<IfcEntity*>& sets, std::vector<IfcEntity*>& dropped) {
    const StopPolls::Pass pass(&stops, __func__);
    // Sets another stands as now (a re-export's copy of a whole's own, one
    // written beside): what named each names the one it stands as.
    const IFC::MainContainer& target = *container;
    RelationsRead relations(*this);
    std::unordered_set<IfcEntity*> met;
    for (IfcEntity* named : sets) {
        if (StopAsked()) return;
        IfcEntity* set = WrittenAs(target, named);
        if (!set || !IsWritten(target, set) || !met.insert(set).second) continue;
        // A list that named both names it once.
        for (IfcEntity* p : set->parents) {
            if (!p || !IsWritten(target, p) || !IFC::IsRelationship(p)) continue;
            bool once = false;
            for (IfcEntity* member : HeldOnce(p, OnceRole::RelatedMembers)) {
                if (WrittenAs(target, member) != set || IsWithdrawn(p, member)) continue;
                if (once) Withdraw(p, member);
                once = true;
            }
        }
        // A set is defined by one relationship: the first written that
        // gives it alone takes the objects of the others that do.
        std::vector<IfcEntity*> giving;
        for (IfcEntity* p : InRegistrationOrder(set->parents))
            if (p && IsWritten(target, p) && DefinitionOf(p) == Definition::PropertySets &&
                relations.Of(p).relating.size() == 1 && WrittenAs(target, relations.Of(p).relating[0]) == set)
                giving.push_back(p);
        for (size_t i = 1; i < giving.size(); ++i) JoinCopyOfSetRelationship(relations, giving[i], giving[0], dropped);
    }
}

void IfcModel::GiveSharedTypesTheirNewSets(const std::vector<IfcEntity*>& replaced, const TypesBySet& listers) {
    const StopPolls::Pass pass(&stops, __func__);
    // A type holds its own sets, which no relationship gives it; they are
    // known as an object's are, by name, and by what they hold where they
    // have none. A later version's set of a name the written type lacks is
    // what that version adds; one of a name it has stays out (a re-export's,
    // under another GlobalId). A model whose copy of the type was left out
    // adds nothing: that copy is no replaced one. Named by the written type,
    // the set is written: the passes that drop what nothing written uses
    // find the type among its referrers.
    const IFC::MainContainer& target = *container;
    const MergeRecord& record = mergedTarget->Record();
    IFC::ContentKeys contents;
    std::unordered_set<IfcEntity*> held;
    std::unordered_set<std::string> said;
    std::unordered_map<IfcEntity*, IfcEntity*> listedAs;
    for (IfcEntity* x : replaced) {
        if (StopAsked()) return;
        auto* later = IFC::ClassCast<IFC::VirtualTypeObject>(x);
        IfcEntity* written = later ? WrittenAs(target, x) : nullptr;
        auto* type = written && written != x && IsWritten(target, written)
                         ? IFC::ClassCast<IFC::VirtualTypeObject>(written)
                         : nullptr;
        if (!type) continue;
        held.clear();
        said.clear();
        // The type's own sets as written: one whose place a later model's
        // took is that one.
        for (IfcEntity* set : type->GetPropertySets()) {
            IfcEntity* standing = WrittenAs(target, set);
            if (!standing || !IsWritten(target, standing)) continue;
            held.insert(standing);
            said.insert(SetKey(standing, contents));
            if (std::string id = SetIdKey(record, standing); !id.empty()) said.insert(std::move(id));
        }
        for (IfcEntity* set : later->GetPropertySets()) {
            // The set as the merged file writes it: none where its model
            // left it out, the target's where one of its GlobalId stands for it.
            IfcEntity* standing = WrittenAs(target, set);
            if (!standing || !IsWritten(target, standing) || held.count(standing) ||
                said.count(SetKey(standing, contents)) || said.count(SetIdKey(record, standing)))
                continue;
            // Decided once a set: the model's types that list it ask alike.
            auto [decided, fresh] = listedAs.try_emplace(set, nullptr);
            if (fresh) decided->second = SetAsTheTypeListsIt(set, listers);
            standing = decided->second;
            if (!type->AddPropertySet(standing)) continue;
            held.insert(standing);
            mergedTarget->Link(written, standing);
        }
    }
}

IfcModel::TypesBySet IfcModel::TypesListingEachSet(const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries,
                                                   int32_t fromSource) {
    // Asked of the schema once: the later ones let several types list a set.
    TypesBySet listers;
    const IFC::SchemaClass* sets = IFC::FindSchemaClass(GetSchemaName().c_str(), L"IfcPropertySetDefinition");
    if (!sets || !sets->listedOnceBy) return listers;
    // A copy its user left out names its sets still, though it left their
    // lists of referrers.
    static IFC::NamedClasses types({L"IfcTypeObject"}, IFC::NamedClasses::Match::OrSubtype);
    for (const auto& [number, x] : sourceEntries) {
        if (StopAsked()) return listers;  // the passes that read it stop too
        if (!x || x->visitStamp != fromSource || !types.Contains(x)) continue;
        auto* type = IFC::ClassCast<IFC::VirtualTypeObject>(x);
        if (!type) continue;
        for (IfcEntity* set : type->GetPropertySets()) {
            if (!set) continue;
            std::vector<IfcEntity*>& types = listers[set];
            if (types.empty() || types.back() != x) types.push_back(x);
        }
    }
    return listers;
}

void IfcModel::GiveLaterTypesTheirOwnSets(const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries,
                                          int32_t fromSource, const TypesBySet& listers) {
    const StopPolls::Pass pass(&stops, __func__);
    if (listers.empty()) return;
    static IFC::NamedClasses types({L"IfcTypeObject"}, IFC::NamedClasses::Match::OrSubtype);
    const IFC::MainContainer& target = *container;
    // Each set is decided once, whichever of its model's types asks: the
    // types that share it share the answer.
    std::unordered_set<IfcEntity*> decided;
    for (const auto& [number, x] : sourceEntries) {
        if (StopAsked()) return;
        if (!x || x->visitStamp != fromSource || !types.Contains(x)) continue;
        auto* type = IFC::ClassCast<IFC::VirtualTypeObject>(x);
        if (!type || !IsWritten(target, x) || WrittenAs(target, x) != x) continue;
        // The type names its own instance of each set: given a GlobalId of
        // its own, that instance is written for it.
        for (IfcEntity* set : type->GetPropertySets())
            if (set && decided.insert(set).second) SetAsTheTypeListsIt(set, listers);
    }
}

bool IfcModel::ListedByAnotherModelsType(IfcEntity* written, IfcEntity* set, const TypesBySet& listers) const {
    // The types the set's model lists it by say so together (an exporter
    // may break the bound itself): the written types that stand for them,
    // also for copies their user left out, are that model's word, which a
    // copy of it repeats. Another written type that lists the written set
    // through an instance of its own is another model's.
    auto listedBy = listers.find(set);
    if (listedBy == listers.end()) return false;
    const IFC::MainContainer& target = *container;
    std::unordered_set<IfcEntity*> ours;
    for (IfcEntity* type : listedBy->second)
        if (IfcEntity* standing = mergedTarget->WrittenOrStoodFor(type); standing && IsWritten(target, standing))
            ours.insert(standing);
    // Listed by none of its model's written types, the set is listed by no
    // more types than the merged file lists it by already.
    if (ours.empty()) return false;
    const IFC::SchemaClass* cls = IFC::SchemaClassOf(written);
    const IFC::SchemaClass* lister = cls ? cls->listedOnceBy : nullptr;
    if (!lister) return false;
    for (IfcEntity* p : written->parents) {
        const IFC::SchemaClass* of = p ? IFC::SchemaClassOf(p) : nullptr;
        auto* type = of && of->IsA(*lister) ? IFC::ClassCast<IFC::VirtualTypeObject>(p) : nullptr;
        if (!type || ours.count(p) || !IsWritten(target, p) || WrittenAs(target, p) != p) continue;
        for (IfcEntity* listed : type->GetPropertySets())
            if (listed && listed != set && WrittenAs(target, listed) == written) return true;
    }
    return false;
}

IfcEntity* IfcModel::SetAsTheTypeListsIt(IfcEntity* set, const TypesBySet& listers) {
    // A later model's set that one of the merged file's sets stands for (of
    // its GlobalId, holding the same) would be listed by the later model's
    // types beside another model's type that lists it already: where the
    // schema bounds a set to one type, the later set is written as itself,
    // under a GlobalId of its own, and is still that set to later models.
    // The model's own types that share it (its input's word) share it still.
    const IFC::MainContainer& target = *container;
    IfcEntity* written = WrittenAs(target, set);
    if (!written || written == set || !IsWritten(target, written)) return written;
    if (!ListedByAnotherModelsType(written, set, listers)) return written;
    GiveNewGlobalId(set);
    mergedTarget->AddAnew(set);
    return set;
}

void IfcModel::DefineSharedObjectsOnce(const std::vector<SharedObject>& shared, int32_t fromSource,
                                       const std::unordered_set<IfcEntity*>& repeatedBySource,
                                       std::vector<IfcEntity*>& dropped) {
    const StopPolls::Pass pass(&stops, __func__);
    const IFC::MainContainer& target = *container;
    const MergeRecord& record = mergedTarget->Record();
    RelationsRead relations(*this);
    IFC::ContentKeys contents;
    // What a relationship says of the object through one instance it
    // relates it to: of a set it gives, how the set is known (SetKey) as the
    // merged file writes it (a later version may rename a set under its
    // GlobalId) and as its copy names it, and by its GlobalId; of a
    // reference, its class and content.
    auto said = [&](IfcEntity* r, Definition definition, IfcEntity* relating) {
        if (definition != Definition::PropertySets)
            return std::vector<std::string>{StepWriter::StatementName(*r) + " " + std::to_string(contents.Of(relating))};
        IfcEntity* standing = WrittenAs(target, relating);
        if (!standing || !IsWritten(target, standing)) standing = relating;
        std::vector<std::string> keys = {SetKey(standing, contents)};
        if (std::string own = SetKey(relating, contents); own != keys.front()) keys.push_back(std::move(own));
        if (std::string id = SetIdKey(record, standing); !id.empty()) keys.push_back(std::move(id));
        return keys;
    };
    // What it says through each instance it relates the object to, in the
    // order of those; empty where one stands under no number.
    using Said = std::vector<std::vector<std::string>>;
    auto saidBy = [&](IfcEntity* r, Definition definition) {
        Said all;
        for (IfcEntity* relating : relations.Of(r).relating) {
            if (relating->marker <= 0) return Said();
            all.push_back(said(r, definition, relating));
        }
        return all;
    };
    std::unordered_set<IfcEntity*> met;
    std::vector<std::pair<IfcEntity*, Said>> theirs;
    for (const SharedObject& one : shared) {
        if (StopAsked()) return;
        IfcEntity* object = one.written;
        if (!object || !met.insert(object).second || !IsWritten(target, object) || IFC::IsRelationship(object))
            continue;
        std::unordered_set<std::string> ours;  // what the written copy's model says
        theirs.clear();
        for (IfcEntity* r : InRegistrationOrder(object->parents)) {
            if (!r || !IsWritten(target, r)) continue;
            const Definition definition = DefinitionOf(r);
            if (definition == Definition::None || !relations.Names(r, object)) continue;
            Said all = saidBy(r, definition);
            if (all.empty()) continue;
            // A relationship the source repeats word for word is both models',
            // and so is one that took the object from a source relationship
            // or gives it the set one of those gave it.
            const bool bothSay = repeatedBySource.count(r) != 0 ||
                                 (r->visitStamp != fromSource && record.SpeaksFor(r, object, record.Step()));
            if ((r->visitStamp == fromSource) == one.writtenFromSource || bothSay)
                for (const std::vector<std::string>& keys : all) ours.insert(keys.begin(), keys.end());
            else
                theirs.emplace_back(r, std::move(all));
        }
        const bool theirCopyLeftOut = one.sourceCopyLeftOut && !one.writtenFromSource;
        if (ours.empty() && !theirCopyLeftOut) continue;
        // Their relationship goes for the object when the written copy's
        // model says all it says, the very set it gives included; nothing of
        // a copy its user left out stays. One that gives sets inline
        // together, some of a name the written copy's model gives, is parted
        // for the object: the sets of the other names stay.
        for (const auto& [r, all] : theirs) {
            if (r->marker == MarkerDeleted) continue;
            std::vector<IfcEntity*> newNames;
            const std::vector<IfcEntity*> relating = relations.Of(r).relating;
            for (size_t i = 0; i < all.size() && i < relating.size(); ++i)
                if (!theirCopyLeftOut &&
                    std::none_of(all[i].begin(), all[i].end(), [&](const std::string& key) { return ours.count(key); }))
                    newNames.push_back(relating[i]);
            if (newNames.empty())
                WithdrawMember(relations, r, object, dropped);
            else if (newNames.size() != relating.size())
                GiveSetsApart(relations, r, object, newNames, dropped);
        }
    }
}

void IfcModel::GiveSetsApart(RelationsRead& relations, IfcEntity* relation, IfcEntity* object,
                             const std::vector<IfcEntity*>& kept, std::vector<IfcEntity*>& dropped) {
    auto* giving = IFC::ClassCast<IFC::VirtualPropertyRelation>(relation);
    if (!giving || kept.empty()) return;
    const std::vector<IfcEntity*> given = relations.Of(relation).relating;
    const auto& members = relations.Of(relation).members;
    const bool alone = members.size() == 1 && members.count(object->marker);
    // A set is defined by one relationship: where a written one gives it
    // alone already (another object's parted from the same inline list),
    // the object joins that one.
    auto givingAlone = [&](IfcEntity* set) -> IfcEntity* {
        IfcEntity* written = WrittenAs(*container, set);
        if (!written) return nullptr;
        for (IfcEntity* p : InRegistrationOrder(written->parents)) {
            if (!p || p == relation || !IsWritten(*container, p) || DefinitionOf(p) != Definition::PropertySets ||
                !IFC::ClassCast<IFC::VirtualPropertyRelation>(p))
                continue;
            const std::vector<IfcEntity*>& relating = relations.Of(p).relating;
            if (relating.size() == 1 && WrittenAs(*container, relating[0]) == written) return p;
        }
        return nullptr;
    };
    auto joined = [&](IfcEntity* set) {
        IfcEntity* giving = givingAlone(set);
        if (!giving) return false;
        if (GiveMember(giving, object, relation) == MergeRecord::Admission::NotTaken) return false;
        relations.Forget(giving);
        return true;
    };
    // Each kept set but the one the relationship keeps itself is given
    // alone, by a relationship of the same model's word beside it.
    std::vector<IfcEntity*> apart(kept.begin() + (alone ? 1 : 0), kept.end());
    for (IfcEntity* set : apart)
        if (!joined(set)) GiveSetBeside(relation, object, set);
    if (!alone || joined(kept.front())) {
        WithdrawMember(relations, relation, object, dropped);
        return;
    }
    // It gives them to nothing else: it gives the first kept set alone,
    // under its own GlobalId, and the others leave it.
    giving->SetRelatingPropertyDefinition(kept.front());
    mergedTarget->Record().Holdings().Forget(relation);
    mergedTarget->Link(relation, kept.front());
    for (IfcEntity* set : given)
        if (set != kept.front()) set->parents.erase(relation);
    relations.Forget(relation);
    mergedTarget->Reindex(relation);
    for (IfcEntity* set : given)
        if (std::find(kept.begin(), kept.end(), set) == kept.end())
            DropSetIfUnused(relations, set, RelatedOnceKind(relation), dropped);
}

void IfcModel::GiveSetBeside(IfcEntity* like, IfcEntity* object, IfcEntity* set) {
    IfcEntity* made = CreateEntity(WideToUtf8(like->GetTypeName()));
    auto* root = IFC::ClassCast<IFC::VirtualIfcRoot>(made);
    auto* giving = IFC::ClassCast<IFC::VirtualPropertyRelation>(made);
    if (!root || !giving) return;
    static IFC::NamedClasses histories({L"IfcOwnerHistory"}, IFC::NamedClasses::Match::Exactly);
    IfcEntity* history = nullptr;
    for (IfcEntity* e : IFC::ReferencesOf(like))
        if (histories.Contains(e)) history = e;
    root->SetRootAttributes(nullptr, history, nullptr);
    GiveNewGlobalId(made);
    giving->AddRelatedObject(object);
    giving->SetRelatingPropertyDefinition(set);
    for (IfcEntity* named : {object, set, history})
        if (named) mergedTarget->Link(made, named);
    // The later model's word, as the relationship it was parted from.
    mergedTarget->Record().NoteFromThisStep(made);
    mergedTarget->Index(made);
}

void IfcModel::JoinCopiesOfSetRelationships(const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries,
                                            int32_t fromSource, std::vector<IfcEntity*>& dropped) {
    const StopPolls::Pass pass(&stops, __func__);
    // A later model's relationship that gives a set of its own (a
    // re-export's, under another GlobalId) to objects the written
    // relationship of another model gives a set holding the same, alone, to
    // an object its list names, kept or left out by its user, is a copy of
    // that one: the copies left out different objects, and the set is one.
    // The written one takes its objects.
    const IFC::MainContainer& target = *container;
    RelationsRead relations(*this);
    IFC::ContentKeys contents;
    // Another model's written relationships giving a holder one set, by
    // what that set holds, in the order they were registered: read once a
    // holder, so that a wall thousands of relationships give a set each is
    // not read again for each later relationship naming it. Nothing here
    // changes while the copies are looked for.
    using GivenByValues = std::unordered_map<IFC::ContentKeys::Key, std::vector<IfcEntity*>>;
    std::unordered_map<IfcEntity*, GivenByValues> givenTo;
    auto givenByValues = [&](IfcEntity* holder) -> const GivenByValues& {
        auto [at, isNew] = givenTo.try_emplace(holder);
        if (!isNew) return at->second;
        for (IfcEntity* other : InRegistrationOrder(holder->parents)) {
            if (StopAsked()) break;
            if (!other || other->visitStamp == fromSource || DefinitionOf(other) != Definition::PropertySets ||
                !IsWritten(target, other) || !relations.Names(other, holder))
                continue;
            const std::vector<IfcEntity*>& given = relations.Of(other).relating;
            if (given.size() == 1) at->second[contents.OfHeldValues(given[0])].push_back(other);
        }
        return at->second;
    };
    std::vector<std::pair<IfcEntity*, IfcEntity*>> copies;
    for (const auto& [number, r] : sourceEntries) {
        if (StopAsked()) return;
        if (!r || r->visitStamp != fromSource || DefinitionOf(r) != Definition::PropertySets || !IsWritten(target, r))
            continue;
        const std::vector<IfcEntity*>& sets = relations.Of(r).relating;
        // A set the merged file holds under its GlobalId already is no copy.
        if (sets.size() != 1 || sets[0]->visitStamp != fromSource || !IsWritten(target, sets[0])) continue;
        IfcEntity* copied = nullptr;
        for (IfcEntity* member : HeldOnce(r, OnceRole::RelatedMembers)) {
            const char* id = GlobalIdOf(member);
            IfcEntity* holder = id && *id ? target.HolderOf(id) : nullptr;
            if (!holder || !IsWritten(target, holder)) continue;
            const GivenByValues& given = givenByValues(holder);
            const auto alike = given.find(contents.OfHeldValues(sets[0]));
            if (alike == given.end()) continue;
            for (IfcEntity* other : alike->second)
                if (other != r && relations.Of(other).relating[0] != sets[0]) {
                    copied = other;
                    break;
                }
            if (copied) break;
        }
        if (copied) copies.emplace_back(r, copied);
    }
    for (const auto& [r, ours] : copies) {
        if (StopAsked()) return;
        JoinCopyOfSetRelationship(relations, r, ours, dropped);
    }
}

void IfcModel::JoinCopyOfSetRelationship(RelationsRead& relations, IfcEntity* theirs, IfcEntity* ours,
                                         std::vector<IfcEntity*>& dropped) {
    // Each object theirs has left goes to ours, but one the merged file
    // gives a set of the name already; theirs goes when none is left, and
    // its set with it where nothing else gives it.
    if (theirs->marker == MarkerDeleted || !IsWritten(*container, ours)) return;
    std::vector<IfcEntity*> left;
    for (const auto& [number, members] : relations.Of(theirs).members) left.push_back(members.at(0));
    IfcEntity* copied = relations.Of(theirs).relating.at(0);
    for (IfcEntity* member : left) {
        if (GiveMember(ours, member, theirs) != MergeRecord::Admission::Admitted) continue;
        WithdrawMember(relations, theirs, member, dropped);
        if (theirs->marker == MarkerDeleted) break;
    }
    if (copied->marker == MarkerDeleted)
        mergedTarget->Record().NoteDroppedSetCopy(IFC::GlobalIdOf(copied), relations.Of(ours).relating.at(0));
}
