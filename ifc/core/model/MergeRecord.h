// What the merged file says about the objects that more than one model
// holds, kept from one merge step to the next: which model each rooted
// instance came from, which copies their users left out though a kept part
// has them written as its whole, and, asked of the written instances as the
// step leaves them, what each relationship says (its class and the written
// copies it relates) and which relationship holds an object in a role held
// once. Every pass of a step that lets a relationship stand, brings one back
// or gives an object a set asks it, so that no pass writes what another has
// written, and nothing of a copy its user left out is added.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ifc/core/model/RelationHoldings.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {
class MainContainer;
class ContentKeys;
}  // namespace IFC

class MergeRecord {
public:
    MergeRecord(const IFC::MainContainer& target, const IFC::WithdrawnMembers& withdrawn)
        : target(target), withdrawn(withdrawn), holdings(withdrawn) {}

    // What each relationship holds, as the step leaves it (RelationHoldings.h);
    // the step tells the writable one each change it makes.
    const RelationHoldings& Holdings() const { return holdings; }
    RelationHoldings& Holdings() { return holdings; }

    // The models by their place in the merge: 0 the first, k the k-th
    // merged into it. A step begins by noting its model's relationships.
    void BeginStep() {
        ++step;
        holdings.Clear([] { return false; });
    }
    uint32_t Step() const { return step; }
    void NoteFromThisStep(IFC::IfcEntity* x) {
        if (step != 0) modelOf[x] = step;
    }
    // The model a relationship came from; what a step creates counts as
    // the first model's.
    uint32_t ModelOf(const IFC::IfcEntity* x) const {
        auto found = modelOf.find(x);
        return found == modelOf.end() ? 0 : found->second;
    }

    // A rooted instance its model's deletion left out, as it was when its
    // step began: a later pass may give it its holder's number, but what it
    // says stays its user's word that it is out.
    void NoteLeftOutByItsModel(IFC::IfcEntity* x);
    bool LeftOutByItsModel(const IFC::IfcEntity* x) const { return leftOutByItsModel.count(x) != 0; }
    // What the first model's deletion left out that a later model may
    // bring back an end of, in the order of its map: its rooted instances
    // and its relationships among resources (taken with an end its user
    // left out).
    void NoteFirstModelsLeftOut(IFC::IfcEntity* x) { firstModelsLeftOut.push_back(x); }
    // Whether a model merged so far holds a relationship among resources:
    // where none does, keep's decisions of them are not asked for.
    void NoteARelationshipAmongResources() { relationshipsAmongResources = true; }
    bool HoldsRelationshipsAmongResources() const { return relationshipsAmongResources; }
    const std::vector<IFC::IfcEntity*>& FirstModelsLeftOut() const { return firstModelsLeftOut; }
    // The rooted instances later models' deletions left out, as each step
    // took them in: what they held is a left-out object's data whatever
    // copy holds their GlobalIds now.
    void NoteLaterModelsLeftOut(IFC::IfcEntity* x) { laterModelsLeftOut.push_back(x); }
    const std::vector<IFC::IfcEntity*>& LaterModelsLeftOut() const { return laterModelsLeftOut; }
    // The descriptions each model's deletion took with what they describe
    // (a type's library information that went with the type), as each
    // step took them in: what one held that the merged file writes all the
    // same (its publisher, which an organization relationship names) is
    // where a later copy's description alike holds its own.
    void NoteLeftOutDescriptions(const std::vector<IFC::IfcEntity*>& xs) {
        leftOutDescriptions.insert(leftOutDescriptions.end(), xs.begin(), xs.end());
    }
    const std::vector<IFC::IfcEntity*>& LeftOutDescriptions() const { return leftOutDescriptions; }
    // Such instances that are relationships another relationship names (a
    // boundary's parent that went with its wall, which its child names), in
    // the order noted, those still left out: another model's written copy
    // of one stands for it where a written relationship names it.
    std::vector<IFC::IfcEntity*> LeftOutNamedByRelationships() const;

    // A relationship the merge dropped as a repeat of `of`, which another
    // relationship may name (a boundary's parent): a child that comes back
    // at a later step, its ends written then, names the one it repeated.
    // `number`: the one it stood under.
    struct DroppedRepeat {
        uint32_t number = 0;
        IFC::IfcEntity* of = nullptr;
    };
    void NoteDroppedRepeat(IFC::IfcEntity* repeat, uint32_t number, IFC::IfcEntity* of) {
        droppedRepeats[repeat] = {number, of};
    }
    DroppedRepeat RepeatedBy(const IFC::IfcEntity* repeat) const {
        auto found = droppedRepeats.find(repeat);
        return found == droppedRepeats.end() ? DroppedRepeat() : found->second;
    }

    // An object its user left out, written only as the whole of kept parts
    // (its representation cut): the copy of a model that keeps it stands
    // for it, and it adds nothing to another model's copy.
    void NoteLeftOutWhole(IFC::IfcEntity* x) { leftOutWholes.insert(x); }
    bool IsLeftOutWhole(const IFC::IfcEntity* x) const { return leftOutWholes.count(x) != 0; }
    // Whether x's user left it out of its model, whatever writes it still:
    // the model, as the whole of kept parts, or another model's copy, where
    // a relationship that comes back names it. Such a copy says nothing of
    // the object: no set, no role.
    bool LeftOutByItsUser(const IFC::IfcEntity* x) const { return IsLeftOutWhole(x) || LeftOutByItsModel(x); }

    // The instance written for x as the markers stand: x itself, or the
    // instance of the map under x's number (its holder); null when x is not
    // written.
    IFC::IfcEntity* WrittenCopyOf(IFC::IfcEntity* x) const;

    // What a relationship says as it will be written: its class, the
    // written instance each object it names stands for (a replaced one by
    // its holder), the resources it relates them to by what they hold (a
    // classification or document reference, a material, an element
    // connection's geometry, an actor's role); its own values (a path
    // connection's ends and priorities, a sequence's type and lag) are
    // compared apart (SayTheSame). What
    // only describes it counts by its class: a boundary's connection
    // geometry, which a re-export computes anew, and another relationship
    // it names (a boundary's parent or corresponding boundary, which a
    // re-export gives another GlobalId). Its GlobalId, its owner history
    // (who changed it when, where two exports of one model differ, or one
    // names none), its name and description, which only label it, instances
    // not written and members withdrawn say nothing. Two relationships with
    // one statement that SayTheSame say the same.
    std::string StatementOf(IFC::IfcEntity* relation, IFC::ContentKeys& contents) const;
    // Of two relationships with one statement, whether their own values say
    // the same too (where and how they relate their ends: a connection's
    // ends, a sequence's type and lag). Kept apart from the statement, as
    // reading them writes the relationship out, which only a statement
    // found equal needs.
    static bool SayTheSame(IFC::IfcEntity* a, IFC::IfcEntity* b, IFC::ContentKeys& contents);

    // What a relationship relates its related members to: the statement of
    // all it names but those members. Two relationships of one class with
    // one relating statement say the same of each member they share.
    std::string RelatingStatementOf(IFC::IfcEntity* relation, IFC::ContentKeys& contents) const;
    // What it relates its members to and nothing else: the instances and
    // resources it must name (a storey, a material, a process), not how
    // (an optional quantity or role, its own values). A later relationship
    // joins another of its GlobalId for the members it relates to the same
    // ends.
    std::string EndsStatementOf(IFC::IfcEntity* relation, IFC::ContentKeys& contents) const;

    // Whether the relationship relates a list of members to one end (a
    // group's assignment, an association, a nesting, a declaration, a
    // positioning element's products), so that what it says of each member
    // stands on its own.
    static bool RelatesMembersOneByOne(IFC::IfcEntity* relation);

    // The written copy of the object the relationship names that the
    // fewest others name (its referrers are the candidates for a
    // relationship saying the same), or null.
    IFC::IfcEntity* RarestWrittenEnd(IFC::IfcEntity* relation) const;

    // A written relationship of another model than `relation`'s that says
    // what it says, or null (two of one model are that model's own). Only
    // the referrers of the least referred instance it names are asked.
    IFC::IfcEntity* SaidAlready(IFC::IfcEntity* relation, IFC::ContentKeys& contents) const;

    // A written relationship of the kind (RelationRoles.h), of
    // another model than `except`'s and other than `alsoExcept`, that holds
    // the written instance `object` in the kind's related role, or null.
    IFC::IfcEntity* HoldsInRole(int kind, IFC::IfcEntity* object, const IFC::IfcEntity* except,
                                const IFC::IfcEntity* alsoExcept = nullptr) const;
    // Whether `other` is such a relationship for `object`.
    bool HoldsInRoleFor(int kind, IFC::IfcEntity* other, IFC::IfcEntity* object, const IFC::IfcEntity* except,
                        const IFC::IfcEntity* alsoExcept) const;
    // Each such relationship, in the order of `object`'s referrers.
    std::vector<IFC::IfcEntity*> HoldersInRole(int kind, IFC::IfcEntity* object, const IFC::IfcEntity* except,
                                               const IFC::IfcEntity* alsoExcept = nullptr) const;

    bool IsWithdrawn(IFC::IfcEntity* relation, IFC::IfcEntity* member) const;

    // A member a pass gave a written relationship from a later model's
    // relationship `from` (a copy of it): in that role the written one
    // speaks for from's model, so that the model's own second word of the
    // kind (a wall it types twice) still finds the object free.
    void NoteTakenFrom(const IFC::IfcEntity* relation, IFC::IfcEntity* member, const IFC::IfcEntity* from);
    // Whether the written relationship speaks for the model of `from` for
    // the written object: it took the object from a relationship of that
    // model, or held it already when one of that model's relationships
    // joined it (one set given to the object by both).
    bool SpeaksFor(const IFC::IfcEntity* relation, const IFC::IfcEntity* object, uint32_t model) const {
        const uint32_t* took = TookFrom(relation, object);
        return took && *took == model;
    }
    // Whether the relationship is of `model` and holds the object as that
    // model's own word, not taken from another model's relationship: two
    // relationships of one model are that model's own.
    bool OwnWordOf(const IFC::IfcEntity* relation, const IFC::IfcEntity* object, uint32_t model) const {
        if (ModelOf(relation) != model) return false;
        const uint32_t* took = TookFrom(relation, object);
        return !took || *took == model;
    }

    // The name of a property or quantity set; empty for one without a name.
    static std::wstring SetName(IFC::IfcEntity* set);
    // Whether a written relationship other than `except`, and of another
    // model than except's (two of one model are that model's own: an object
    // keeps its own second set of a name), gives the written instance
    // `object` a set of the name.
    bool GivesSetNamed(IFC::IfcEntity* object, const std::wstring& name, const IFC::IfcEntity* except) const;
    // The written set of `set`'s name that a written relationship gives the
    // written copy of an object `set` is given to: where a later copy's set
    // was taken out for the set of its name the object has already (a
    // re-export's, under another GlobalId), that one stands for it. Null
    // where none does.
    IFC::IfcEntity* WrittenSetOfItsName(IFC::IfcEntity* set) const;
    // The same for an unnamed set, which is known by what it holds: whether
    // such a relationship gives `object` an unnamed set holding what the
    // written set `set` holds.
    bool GivesUnnamedSetHolding(IFC::IfcEntity* object, IFC::IfcEntity* set, const IFC::IfcEntity* except) const;
    // Whether a written relationship other than the two excepted gives the
    // written instance `object` the written set `set`, or one of the
    // GlobalId it came with (one set is given to an object once, whoever
    // gives it and whatever each copy names it).
    bool GivesSet(IFC::IfcEntity* object, IFC::IfcEntity* set, const IFC::IfcEntity* except,
                  const IFC::IfcEntity* alsoExcept = nullptr) const;

    // The gate every member a pass adds to a written relationship passes:
    // whether `relation` may take `member`, which the relationship `from`
    // of a later model relates (null: none). Said already where its list
    // names the member's written copy, where another model's written
    // relationship holds that copy in a role held once, where it would give
    // the object a set of a name (or the very set) another model gives it
    // already, and where the member is a copy its user left out, written
    // only as the whole of kept parts, that another model's copy stands for.
    enum class Admission : int8_t { Admitted, SaidAlready, NotTaken };
    Admission Admits(IFC::IfcEntity* relation, IFC::IfcEntity* member, const IFC::IfcEntity* from) const;

    // Instances given a new GlobalId because an instance of another class
    // held theirs: a later copy's instance of that GlobalId and of one kind
    // with one of them is that one, at every step.
    void NoteGivenAnew(const char* formerGlobalId, IFC::IfcEntity* x) {
        givenAnew[formerGlobalId].push_back(x);
        givenAnewOnes.emplace(x, formerGlobalId);
    }
    // The GlobalId x came with where it is such an instance, else null.
    const char* GivenAnewFrom(const IFC::IfcEntity* x) const {
        auto found = givenAnewOnes.empty() ? givenAnewOnes.end() : givenAnewOnes.find(x);
        return found == givenAnewOnes.end() ? nullptr : found->second.c_str();
    }
    // Whether x is such an instance, or is written as one (a later copy's).
    bool WrittenAsOneGivenAnew(IFC::IfcEntity* x) const {
        if (givenAnewOnes.empty()) return false;
        IFC::IfcEntity* written = WrittenCopyOf(x);
        return givenAnewOnes.count(x) != 0 || (written && givenAnewOnes.count(written) != 0);
    }
    // Whether of two relationships one names an object given a new
    // GlobalId and the other the object of another class that holds the
    // GlobalId it came with (a column's boundary and a wall's under one
    // GlobalId): they say different things, whatever GlobalId they share.
    bool NameObjectsOfTwoClasses(IFC::IfcEntity* a, IFC::IfcEntity* b) const;
    // A property set given a GlobalId of its own beside the written set of
    // its former one (a whole's own values) is that set all the same to the
    // objects of other models: it is known by the GlobalId it came with.
    void NoteFormerGlobalId(IFC::IfcEntity* x, const char* formerGlobalId) { formerGlobalIds.emplace(x, formerGlobalId); }
    const char* FirstGlobalIdOf(IFC::IfcEntity* x) const;
    // Such a set given a new GlobalId of its own, in the order given.
    void NoteSetGivenOwnGlobalId(IFC::IfcEntity* x, const char* formerGlobalId) {
        NoteFormerGlobalId(x, formerGlobalId);
        setsGivenOwnGlobalIds.push_back(x);
    }
    const std::vector<IFC::IfcEntity*>& SetsGivenOwnGlobalIds() const { return setsGivenOwnGlobalIds; }
    // A set dropped as a copy of a written one of another GlobalId (a
    // re-export's, holding the same): a later copy's set of its GlobalId is
    // the written one, so that one set is written once at every step.
    void NoteDroppedSetCopy(const char* globalId, IFC::IfcEntity* written) {
        if (globalId && *globalId) droppedSetCopies[globalId] = written;
    }
    IFC::IfcEntity* WrittenSetOfDroppedCopy(const char* globalId) const;
    // An object written under a GlobalId whose holder of another class a
    // model left out (a column, where the first model's wall went): what a
    // left-out relationship says of the one, the file says of the other.
    void NoteWrittenForAnotherClass(const char* globalId, IFC::IfcEntity* written) {
        if (globalId && *globalId) writtenForAnotherClass[globalId] = written;
    }
    IFC::IfcEntity* WrittenForAnotherClass(const char* globalId) const;
    IFC::IfcEntity* GivenAnewAs(const char* formerGlobalId, IFC::IfcEntity* x) const;
    // The instances given a new GlobalId that came with this one.
    const std::vector<IFC::IfcEntity*>& GivenAnewUnder(const char* formerGlobalId) const {
        static const std::vector<IFC::IfcEntity*> none;
        auto found = formerGlobalId && !givenAnew.empty() ? givenAnew.find(formerGlobalId) : givenAnew.end();
        return found == givenAnew.end() ? none : found->second;
    }

    // A relationship or set given a GlobalId of its own because it only met
    // the merged file's instance of its GlobalId by chance (SharedGlobalIds.h):
    // a later model's instance of that GlobalId may be this one.
    void NoteParted(const char* formerGlobalId, IFC::IfcEntity* x) {
        if (formerGlobalId && *formerGlobalId) parted[formerGlobalId].push_back(x);
    }
    const std::vector<IFC::IfcEntity*>& PartedFrom(const char* formerGlobalId) const {
        static const std::vector<IFC::IfcEntity*> none;
        auto found = formerGlobalId && !parted.empty() ? parted.find(formerGlobalId) : parted.end();
        return found == parted.end() ? none : found->second;
    }

private:

    // Whether `other`, a written relationship naming `object`, gives it sets
    // that count against except's: not except itself, nor one that speaks
    // for except's model.
    bool GivesWrittenSetsBeside(IFC::IfcEntity* other, IFC::IfcEntity* object, const IFC::IfcEntity* except) const;
    // The stop polls of the step that walks the merged file (none: false).
    bool StopAsked() const;
    enum class Said : int8_t { Whole, Relating, Ends };
    std::string Statement(IFC::IfcEntity* relation, IFC::ContentKeys& contents, Said what) const;
    // The model a relationship took the object from, or null.
    const uint32_t* TookFrom(const IFC::IfcEntity* relation, const IFC::IfcEntity* object) const {
        auto took = takenFrom.find(relation);
        if (took == takenFrom.end()) return nullptr;
        auto member = took->second.find(object->marker);
        return member == took->second.end() ? nullptr : &member->second;
    }

    const IFC::MainContainer& target;
    const IFC::WithdrawnMembers& withdrawn;
    RelationHoldings holdings;
    uint32_t step = 0;
    std::unordered_map<const IFC::IfcEntity*, uint32_t> modelOf;
    std::unordered_set<const IFC::IfcEntity*> leftOutWholes;
    std::unordered_set<const IFC::IfcEntity*> leftOutByItsModel;
    std::vector<IFC::IfcEntity*> firstModelsLeftOut;
    std::vector<IFC::IfcEntity*> laterModelsLeftOut;
    std::vector<IFC::IfcEntity*> leftOutDescriptions;
    std::vector<IFC::IfcEntity*> leftOutNamedByRelationships;
    std::unordered_map<const IFC::IfcEntity*, DroppedRepeat> droppedRepeats;
    bool relationshipsAmongResources = false;
    std::unordered_map<std::string, std::vector<IFC::IfcEntity*>> givenAnew;
    // instance given a new GlobalId -> the one it came with
    std::unordered_map<const IFC::IfcEntity*, std::string> givenAnewOnes;
    std::unordered_map<const IFC::IfcEntity*, std::string> formerGlobalIds;
    std::vector<IFC::IfcEntity*> setsGivenOwnGlobalIds;
    std::unordered_map<std::string, IFC::IfcEntity*> droppedSetCopies;
    std::unordered_map<std::string, IFC::IfcEntity*> writtenForAnotherClass;
    std::unordered_map<std::string, std::vector<IFC::IfcEntity*>> parted;
    // relation -> the written copy's number of a member it took -> the model it took it from
    std::unordered_map<const IFC::IfcEntity*, std::unordered_map<int32_t, uint32_t>> takenFrom;
};

// What relationships relate their members to, each read once in a pass that
// only withdraws, gives or drops list members, which says nothing of it: a
// relationship of thousands of members is not read again for each member
// asked of it.
class RelatingStatements {
public:
    RelatingStatements(const MergeRecord& record, IFC::ContentKeys& contents) : record(record), contents(contents) {}
    const std::string& Of(IFC::IfcEntity* relation) {
        auto [slot, fresh] = read.try_emplace(relation);
        if (fresh) slot->second = record.RelatingStatementOf(relation, contents);
        return slot->second;
    }

private:
    const MergeRecord& record;
    IFC::ContentKeys& contents;
    std::unordered_map<const IFC::IfcEntity*, std::string> read;
};
