#include "ifc/core/model/MergeRecord.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/SchemaClasses.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"

using IFC::IfcEntity;
using IFC::MarkerDeleted;

void MergeRecord::NoteLeftOutByItsModel(IfcEntity* x) {
    leftOutByItsModel.insert(x);
    if (IFC::IsRelationship(x) && std::any_of(x->parents.begin(), x->parents.end(), [x](IfcEntity* p) {
            return p && p != x && IFC::IsRelationship(p);
        }))
        leftOutNamedByRelationships.push_back(x);
}

std::vector<IfcEntity*> MergeRecord::LeftOutNamedByRelationships() const {
    std::vector<IfcEntity*> found;
    for (IfcEntity* x : leftOutNamedByRelationships)
        if (x->marker == MarkerDeleted) found.push_back(x);
    return found;
}

bool MergeRecord::StopAsked() const { return target.stops && target.stops->Asked(); }

IfcEntity* MergeRecord::WrittenCopyOf(IfcEntity* x) const { return x && !x->inlineFlag ? WrittenAs(target, x) : nullptr; }

bool MergeRecord::IsWithdrawn(IfcEntity* relation, IfcEntity* member) const {
    auto found = withdrawn.find(relation);
    return found != withdrawn.end() && found->second.contains(member);
}

bool MergeRecord::RelatesMembersOneByOne(IfcEntity* relation) {
    return IFC::IsOfKind(relation, IFC::kJoinsMembersOneByOne);
}

std::string MergeRecord::RelatingStatementOf(IfcEntity* r, IFC::ContentKeys& contents) const {
    return Statement(r, contents, Said::Relating);
}

std::string MergeRecord::EndsStatementOf(IfcEntity* r, IFC::ContentKeys& contents) const {
    return Statement(r, contents, Said::Ends);
}

std::string MergeRecord::StatementOf(IfcEntity* r, IFC::ContentKeys& contents) const {
    return Statement(r, contents, Said::Whole);
}

std::string MergeRecord::Statement(IfcEntity* r, IFC::ContentKeys& contents, Said what) const {
    const bool withoutMembers = what != Said::Whole;
    static IFC::NamedClasses histories({L"IfcOwnerHistory"}, IFC::NamedClasses::Match::Exactly);
    // A re-export computes a boundary's geometry anew: two exports of one
    // boundary differ in it.
    static IFC::NamedClasses recomputedGeometry({L"IfcRelSpaceBoundary"}, IFC::NamedClasses::Match::OrSubtype);
    const bool resourcesByClass = recomputedGeometry.Contains(r);
    // Numbers stay below 2^32 and class names' addresses below 2^62: the
    // marks keep the three apart.
    constexpr uint64_t kClassMark = uint64_t{1} << 63, kContentMark = uint64_t{1} << 62;
    // What stands in a place of its own (a connection's relating and
    // related element, a sequence's process before and after) keeps its
    // place: W1 to W2 says something else than W2 to W1. A list's members,
    // and sets given inline together, say the same in any order.
    std::vector<uint64_t> said, inAnyOrder;
    IFC::ReferenceQueue references;
    r->CollectReferences(references);
    for (const IFC::ReferenceEntry& entry : references) {
        IfcEntity* ref = entry.entity;
        if (!ref) continue;
        const bool placed = !entry.optional && !entry.inTypedValue;
        if (what == Said::Ends && entry.optional) continue;
        std::vector<uint64_t>& into = placed ? said : inAnyOrder;
        // A relationship it names only describes it, named or cut where its
        // model left it out.
        if (IFC::IsRelationship(ref)) {
            into.push_back(reinterpret_cast<uintptr_t>(ref->GetTypeName()) | kClassMark);
        } else if (!IFC::IsResource(ref)) {
            if (ref->marker == MarkerDeleted || IsWithdrawn(r, ref)) {
                // An end that went still holds its place.
                if (placed) into.push_back(0);
                continue;
            }
            if (withoutMembers && entry.optional && !entry.inTypedValue) continue;
            into.push_back(static_cast<uint32_t>(ref->marker));
        } else if (histories.Contains(ref)) {
            // Who changed it when says nothing of what it relates: a
            // re-export names one where the model names none.
            continue;
        } else if (resourcesByClass) {
            into.push_back(reinterpret_cast<uintptr_t>(ref->GetTypeName()) | kClassMark);
        } else {
            into.push_back(contents.Of(ref) | kContentMark);
        }
    }
    std::sort(inAnyOrder.begin(), inAnyOrder.end());
    said.push_back(kClassMark | kContentMark);
    said.insert(said.end(), inAnyOrder.begin(), inAnyOrder.end());
    said.push_back(reinterpret_cast<uintptr_t>(r->GetTypeName()));
    // Where and how it relates them: a connection's ends, a sequence's type.
    // Reading them writes the relationship out; two statements compare them
    // only where all else is the same (SayTheSame).
    if (what == Said::Relating) said.push_back(contents.OfOwnValues(r));
    return std::string(reinterpret_cast<const char*>(said.data()), said.size() * sizeof(uint64_t));
}

bool MergeRecord::SayTheSame(IfcEntity* a, IfcEntity* b, IFC::ContentKeys& contents) {
    return contents.OfOwnValues(a) == contents.OfOwnValues(b);
}

IfcEntity* MergeRecord::RarestWrittenEnd(IfcEntity* relation) const {
    IfcEntity* rarest = nullptr;
    for (IfcEntity* ref : IFC::ReferencesOf(relation)) {
        if (IFC::IsResource(ref) || IFC::IsRelationship(ref) || IsWithdrawn(relation, ref)) continue;
        IfcEntity* written = WrittenCopyOf(ref);
        if (written && (!rarest || written->parents.size() < rarest->parents.size())) rarest = written;
    }
    return rarest;
}

IfcEntity* MergeRecord::SaidAlready(IfcEntity* relation, IFC::ContentKeys& contents) const {
    IfcEntity* rarest = RarestWrittenEnd(relation);
    if (!rarest) return nullptr;
    std::string statement;
    for (IfcEntity* other : rarest->parents) {
        if (StopAsked()) return nullptr;
        if (!other || other == relation || other->GetTypeName() != relation->GetTypeName() ||
            !IsWritten(target, other) || ModelOf(other) == ModelOf(relation))
            continue;
        if (statement.empty()) statement = StatementOf(relation, contents);
        if (StatementOf(other, contents) == statement && SayTheSame(relation, other, contents)) return other;
    }
    return nullptr;
}

bool MergeRecord::HoldsInRoleFor(int kind, IfcEntity* other, IfcEntity* object, const IfcEntity* except,
                                 const IfcEntity* alsoExcept) const {
    if (!other || other == except || other == alsoExcept || RelatedOnceKind(other) != kind || !IsWritten(target, other))
        return false;
    // Where the written relationship is except's model's, or took the
    // object from that model, it holds it as that model's word, beside
    // which the model's own second one stands; one of that model that
    // took it from another holds it as the other's.
    if (except && (OwnWordOf(other, object, ModelOf(except)) || SpeaksFor(other, object, ModelOf(except))))
        return false;
    return holdings.Holds(other, RelatedOnceRule(kind).related, object->marker);
}

IfcEntity* MergeRecord::HoldsInRole(int kind, IfcEntity* object, const IfcEntity* except,
                                    const IfcEntity* alsoExcept) const {
    if (RelatedOnceRule(kind).related == OnceRole::None || !object || object->marker <= 0) return nullptr;
    for (IfcEntity* other : object->parents)
        if (HoldsInRoleFor(kind, other, object, except, alsoExcept)) return other;
    return nullptr;
}

std::vector<IfcEntity*> MergeRecord::HoldersInRole(int kind, IfcEntity* object, const IfcEntity* except,
                                                   const IfcEntity* alsoExcept) const {
    std::vector<IfcEntity*> holders;
    if (RelatedOnceRule(kind).related == OnceRole::None || !object || object->marker <= 0) return holders;
    for (IfcEntity* other : object->parents)
        if (HoldsInRoleFor(kind, other, object, except, alsoExcept)) holders.push_back(other);
    return holders;
}

void MergeRecord::NoteTakenFrom(const IfcEntity* relation, IfcEntity* member, const IfcEntity* from) {
    IfcEntity* written = WrittenCopyOf(member);
    if (written && from) takenFrom[relation][written->marker] = ModelOf(from);
}

std::wstring MergeRecord::SetName(IfcEntity* set) {
    auto* root = IFC::ClassCast<IFC::VirtualIfcRoot>(set);
    const wchar_t* name = root ? root->GetName() : nullptr;
    return name && !IFC::IsMissingValue(name) ? std::wstring(name) : std::wstring();
}

namespace {

bool NamesWritten(const MergeRecord& record, IfcEntity* relation, IfcEntity* object) {
    return record.Holdings().Holds(relation, OnceRole::RelatedMembers, object->marker);
}

}  // namespace

bool MergeRecord::GivesWrittenSetsBeside(IfcEntity* other, IfcEntity* object, const IfcEntity* except) const {
    if (!other || other == except || !GivesSets(other) || !IsWritten(target, other) ||
        !NamesWritten(*this, other, object))
        return false;
    // Where it is except's model's, or took the object from that model, it
    // gives that model's set, beside which the model's own second one stands.
    return !except || (!OwnWordOf(other, object, ModelOf(except)) && !SpeaksFor(other, object, ModelOf(except)));
}

bool MergeRecord::GivesSetNamed(IfcEntity* object, const std::wstring& name, const IfcEntity* except) const {
    if (!object || object->marker <= 0 || name.empty()) return false;
    for (IfcEntity* other : object->parents) {
        if (!GivesWrittenSetsBeside(other, object, except)) continue;
        for (IfcEntity* set : holdings.Relating(other)) {
            IfcEntity* written = WrittenCopyOf(set);
            if (set->marker != MarkerDeleted && SetName(written ? written : set) == name) return true;
        }
    }
    return false;
}

IfcEntity* MergeRecord::WrittenSetOfItsName(IfcEntity* set) const {
    const std::wstring name = SetName(set);
    if (name.empty()) return nullptr;
    for (IfcEntity* giving : set->parents) {
        if (!giving || !GivesSets(giving)) continue;
        // One object the set is given to, of those written, answers for
        // all: the relationship gives them one set.
        for (IfcEntity* object : ReferencesOf(giving)) {
            IfcEntity* written = object == set ? nullptr : WrittenCopyOf(object);
            if (!written || written->marker <= 0) continue;
            // Of several sets of the name (an exporter gives a storey two
            // 'Constraints' sets, its own and one it shares), the one that
            // holds what `set` holds; else the first.
            std::vector<IfcEntity*> ofItsName;
            for (IfcEntity* other : written->parents) {
                if (!other || other == giving || !GivesSets(other) || !IsWritten(target, other) ||
                    !NamesWritten(*this, other, written))
                    continue;
                for (IfcEntity* given : holdings.Relating(other)) {
                    IfcEntity* writtenSet = WrittenCopyOf(given);
                    if (!writtenSet) writtenSet = given;
                    if (given->marker != MarkerDeleted && writtenSet != set && SetName(writtenSet) == name &&
                        std::find(ofItsName.begin(), ofItsName.end(), writtenSet) == ofItsName.end())
                        ofItsName.push_back(writtenSet);
                }
            }
            // Of several that hold it (an exporter's two alike sets of one
            // name), the one the ladder gives: what is said of what each
            // holds, all the way down, then the merged file's order.
            if (ofItsName.size() > 1) {
                IFC::ContentKeys contents;
                IFC::CounterpartReader reader(contents);
                const IFC::ContentKeys::Key held = contents.OfHeldValues(set);
                IFC::CounterpartReader::Seeker seeker = reader.Seek(set);
                std::vector<IfcEntity*> holding;
                std::vector<IFC::CounterpartEvidence> evidence;
                for (IfcEntity* candidate : ofItsName)
                    if (contents.OfHeldValues(candidate) == held) {
                        holding.push_back(candidate);
                        evidence.push_back(seeker.Of(candidate));
                    }
                if (const size_t best = IFC::BestCounterpart(evidence); best != IFC::kNoCounterpart)
                    return holding[best];
            }
            if (!ofItsName.empty()) return ofItsName.front();
            break;
        }
    }
    return nullptr;
}

bool MergeRecord::GivesUnnamedSetHolding(IfcEntity* object, IfcEntity* set, const IfcEntity* except) const {
    if (!object || object->marker <= 0 || !set || !SetName(set).empty()) return false;
    // Unnamed sets are few: their values are read only when one is asked.
    IFC::ContentKeys contents;
    std::optional<IFC::ContentKeys::Key> held;
    for (IfcEntity* other : object->parents) {
        if (!GivesWrittenSetsBeside(other, object, except)) continue;
        for (IfcEntity* given : holdings.Relating(other)) {
            IfcEntity* written = WrittenCopyOf(given);
            if (!written) written = given;
            if (given->marker == MarkerDeleted || !SetName(written).empty()) continue;
            if (!held) held = contents.OfHeldValues(set);
            if (written == set || contents.OfHeldValues(written) == *held) return true;
        }
    }
    return false;
}

bool MergeRecord::GivesSet(IfcEntity* object, IfcEntity* set, const IfcEntity* except,
                           const IfcEntity* alsoExcept) const {
    if (!object || object->marker <= 0 || !set || set->marker <= 0) return false;
    // One written beside the set of its GlobalId is that set too.
    const char* setId = FirstGlobalIdOf(set);
    for (IfcEntity* other : object->parents) {
        if (!other || other == except || other == alsoExcept || !GivesSets(other) || !IsWritten(target, other) ||
            !NamesWritten(*this, other, object))
            continue;
        for (IfcEntity* given : holdings.Relating(other)) {
            if (given->marker == set->marker) return true;
            IfcEntity* written = WrittenCopyOf(given);
            const char* id = written ? FirstGlobalIdOf(written) : nullptr;
            if (id && setId && *id && std::string_view(id) == setId) return true;
        }
    }
    return false;
}

MergeRecord::Admission MergeRecord::Admits(IfcEntity* relation, IfcEntity* member, const IfcEntity* from) const {
    IfcEntity* written = WrittenCopyOf(member);
    if (!written || !IsWritten(target, written)) return Admission::NotTaken;
    if (written != member && LeftOutByItsUser(member)) return Admission::SaidAlready;
    if (NamesWritten(*this, relation, written)) return Admission::SaidAlready;
    const int kind = RelatedOnceKind(relation);
    if (kind >= 0 && RelatedOnceRule(kind).related != OnceRole::None) {
        // The relationship's own model may hold it so elsewhere (its input's
        // second word); another model's written relationship decides it.
        if (HoldsInRole(kind, written, from ? from : relation)) return Admission::SaidAlready;
    }
    if (GivesSets(relation)) {
        // A set is known by its name as written, by the name the later
        // copy gives it, and as one set whatever each copy names it.
        const IfcEntity* saying = from ? from : relation;
        for (IfcEntity* giving : {relation, const_cast<IfcEntity*>(from)}) {
            if (!giving || !GivesSets(giving)) continue;
            for (IfcEntity* set : holdings.Relating(giving)) {
                IfcEntity* given = WrittenCopyOf(set);
                if (!given) continue;
                if (GivesSet(written, given, relation, from) || GivesSetNamed(written, SetName(given), saying) ||
                    (set != given && GivesSetNamed(written, SetName(set), saying)) ||
                    GivesUnnamedSetHolding(written, given, saying))
                    return Admission::SaidAlready;
            }
        }
    }
    return Admission::Admitted;
}

bool MergeRecord::NameObjectsOfTwoClasses(IfcEntity* a, IfcEntity* b) const {
    if (givenAnewOnes.empty() || !a || !b) return false;
    auto formerOf = [&](IfcEntity* e) -> const std::string* {
        IfcEntity* written = WrittenCopyOf(e);
        auto found = givenAnewOnes.find(written ? written : e);
        if (found == givenAnewOnes.end()) found = givenAnewOnes.find(e);
        return found == givenAnewOnes.end() ? nullptr : &found->second;
    };
    auto objectsOf = [](IfcEntity* relation) {
        std::vector<IfcEntity*> objects = IFC::ReferencesOf(relation);
        std::erase_if(objects, [](IfcEntity* e) { return !IFC::IsObject(e); });
        return objects;
    };
    const std::vector<IfcEntity*> ofA = objectsOf(a), ofB = objectsOf(b);
    for (const auto& [one, other] : {std::pair(&ofA, &ofB), std::pair(&ofB, &ofA)})
        for (IfcEntity* e : *one) {
            const std::string* former = formerOf(e);
            if (!former) continue;
            for (IfcEntity* f : *other) {
                const char* id = IFC::GlobalIdOf(f);
                if (id && *former == id && !formerOf(f) && !IFC::OfOneKind(e, f)) return true;
            }
        }
    return false;
}

const char* MergeRecord::FirstGlobalIdOf(IfcEntity* x) const {
    auto found = formerGlobalIds.find(x);
    return found != formerGlobalIds.end() ? found->second.c_str() : IFC::GlobalIdOf(x);
}

IfcEntity* MergeRecord::WrittenSetOfDroppedCopy(const char* globalId) const {
    if (droppedSetCopies.empty() || !globalId) return nullptr;
    auto found = droppedSetCopies.find(globalId);
    return found != droppedSetCopies.end() && IsWritten(target, found->second) ? found->second : nullptr;
}

IfcEntity* MergeRecord::WrittenForAnotherClass(const char* globalId) const {
    if (writtenForAnotherClass.empty() || !globalId) return nullptr;
    auto found = writtenForAnotherClass.find(globalId);
    return found != writtenForAnotherClass.end() && IsWritten(target, found->second) ? found->second : nullptr;
}

IfcEntity* MergeRecord::GivenAnewAs(const char* formerGlobalId, IfcEntity* x) const {
    for (IfcEntity* e : GivenAnewUnder(formerGlobalId))
        if (e != x && IFC::OfOneKind(e, x) && IsWritten(target, e)) return e;
    return nullptr;
}
