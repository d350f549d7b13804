// What a model that others are merged into keeps from one merge step to the
// next: its GlobalId map, the numbers of its instances, their referrer lists
// and the index of its relationships related once (below). The first step
// fills them; each step then changes them only through the operations here,
// so that the next step finds them as a new filling would leave them and
// looks only at what the steps before it added, not at the whole model again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/model/MergeRecord.h"
#include "ifc/core/model/RelationRoles.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {
class MainContainer;
}

// Whether the relationship gives objects property or quantity sets (the
// kind that holds no related instance to one relationship): its sets are
// known by name for each object.
bool GivesSets(IFC::IfcEntity* relation);

// Adds x to the relationship's list of related objects; false where it has
// no such list or the list's own element type does not take x.
bool AddToRelatedList(IFC::IfcEntity* relationship, IFC::IfcEntity* x);

// Whether x will be written: it holds the number it is written under in the
// map (a replaced or deleted instance does not) and is no inline value.
bool IsWritten(const IFC::MainContainer& target, IFC::IfcEntity* x);

// The instance of the map under x's number: x itself, the holder it was
// replaced by, or what took its place; null when x stands under no number
// (deleted, never numbered, or a value written inline).
IFC::IfcEntity* WrittenAs(const IFC::MainContainer& target, IFC::IfcEntity* x);

// The members of a set in the order they were registered: of duplicates,
// the one that came first stays, whatever memory each one was given.
std::vector<IFC::IfcEntity*> InRegistrationOrder(const IFC::EntitySet& set);

// An instance with the number it stands under in the map.
using Numbered = std::pair<uint32_t, IFC::IfcEntity*>;

class MergedTarget {
public:
    // `withdrawn`: the model's members withdrawn from its relationships,
    // which the index does not count.
    MergedTarget(IFC::MainContainer& container, const IFC::WithdrawnMembers& withdrawn);
    MergedTarget(const MergedTarget&) = delete;
    MergedTarget& operator=(const MergedTarget&) = delete;

    bool IsOf(const IFC::MainContainer& other) const { return &container == &other; }
    // The live instance the GlobalId map holds for a GlobalId, or null.
    IFC::IfcEntity* HolderOf(std::string_view globalId) const;
    // The instance written for x; for a copy its model left out that is
    // written as no other, what it stands for to another model's copy: the
    // object of its GlobalId, written, else the first copy left out. Null
    // where neither is.
    IFC::IfcEntity* WrittenOrStoodFor(IFC::IfcEntity* x) const;

    // What the merged file says about the objects several models hold,
    // kept from step to step (MergeRecord.h).
    MergeRecord& Record() { return record; }
    const MergeRecord& Record() const { return record; }

    // The first step's filling of the GlobalId map, the referrer lists and
    // the numbers, from the whole model: after a model's load, a step that
    // stopped half way or a deletion. False when the user cancelled the
    // linking of the referrers; *globalIdsFilled says how the map went.
    bool Fill(const std::wstring* progressText, bool* globalIdsFilled);

    // Registers an instance the step adds under a number of its own.
    void Add(IFC::IfcEntity* x);
    // Registers again, under a number of its own, a replaced instance that
    // the caller gave a GlobalId of its own: its referrers are its own again.
    void AddAnew(IFC::IfcEntity* x);
    // x, replaced by the instance of its GlobalId, is a copy of `holder`
    // after all (a re-export's, holding what x holds where the other holds
    // other values): written as holder, its referrers holder's.
    void ReplaceAgain(IFC::IfcEntity* x, IFC::IfcEntity* holder);
    // x is one with `holder`, the instance its GlobalId stands for: written
    // under the holder's number, its referrers the holder's too. At the end
    // of the step it leaves the referrer lists, as it refers to nothing
    // written.
    void Replace(IFC::IfcEntity* x, IFC::IfcEntity* holder);
    // x, which the step registered under a number of its own, is one with
    // `holder` after all (a repeat of it that another relationship names):
    // its number is free again, and it is replaced by holder. A dropped x
    // gives the number it stood under as formerNumber.
    // With `standIns`, what an earlier step wrote as x (a later copy's
    // resource given x's place) is written as holder too, a resource or not:
    // asked where a written resource is written as another's copy.
    void ReplaceRegistered(IFC::IfcEntity* x, IFC::IfcEntity* holder, uint32_t formerNumber = 0,
                           bool standIns = false);
    // x, a relationship a model left out, is `holder`, which says the same
    // under another GlobalId (a re-export's): what names x names holder, and
    // x leaves the map and what was noted left out.
    void ReplaceLeftOut(IFC::IfcEntity* x, IFC::IfcEntity* holder);
    // x is written under `holder`'s number for the rest of the step: an
    // instance of the map then finds its own number again, any other one is
    // replaced.
    void Renumber(IFC::IfcEntity* x, IFC::IfcEntity* holder);
    // `referrer` names `referenced` from now on.
    void Link(IFC::IfcEntity* referrer, IFC::IfcEntity* referenced);
    // `relation`, of the kind given, takes `member` among its related
    // objects: linked, and counted when the relation is in the index.
    void Relate(int kind, IFC::IfcEntity* relation, IFC::IfcEntity* member);
    // Marks an instance dropped by the merge: deleted, out of the index, and
    // logged as such once, by the next step. A dropped referrer stays in the
    // lists, as a filling, which links every instance of the map, lists it.
    void Drop(IFC::IfcEntity* x);
    // Those of the model merged in (its entries) that its own deletion left
    // out: they stand in no list of this model's, so they leave the
    // referrer lists of what they name (a filling passes over them). Their
    // own lists stay, for TakePlace should a later model keep one. Called
    // before the step registers or replaces anything, so that no holder
    // inherits them.
    void LeaveOut(const std::vector<Numbered>& sourceEntries);
    // Takes a relationship of a kind related once into the index.
    void Index(IFC::IfcEntity* relation);
    // Indexes again, as it says now, a relationship the index holds.
    void Reindex(IFC::IfcEntity* relation) {
        if (!indexed.count(relation)) return;
        Unindex(relation);
        Index(relation);
    }

    // The model's own instance of a GlobalId that its deletion left out,
    // with the number it stands under; null when there is none.
    const Numbered* LeftOut(std::string_view globalId) const;
    // Notes what a merged model's deletion left out, once the step that
    // took it in is done: a later model that keeps one puts it back too. Such
    // an instance stands under no number of this model (number 0); a
    // GlobalId this model holds or has noted already stays as it is, but for
    // a relationship of an object of the other class under a GlobalId two
    // classes hold (a column's boundary beside a wall's), and a later copy
    // of a relationship noted left out (its members are its model's word
    // too), which are noted beside it.
    void NoteLeftOut(const std::vector<IFC::IfcEntity*>& instances);
    // Whether x, a left-out relationship of a list under the GlobalId of
    // `holder`, relates an end no copy writes: noted beside it too.
    bool RelatesAnEndNotWrittenBeside(IFC::IfcEntity* x, IFC::IfcEntity* holder) const;
    // `whole`, which the step registered, takes the place of `held`, the
    // model's instance under `number` that the model left out or writes
    // without its geometry: it stands under that number with held's
    // GlobalId, held replaced by it, and the relationships that named held
    // relate it. With number 0 (held came from a merged model and never
    // stood in this one's map) whole keeps its own number.
    void TakePlace(IFC::IfcEntity* held, uint32_t number, IFC::IfcEntity* whole);
    // x, which a model left out, is written after all as another copy:
    // the relationships of the index that name it relate it again.
    void RelateAgain(IFC::IfcEntity* x);
    // The relationships among what the model left out (its own under their
    // numbers, in map order, then those noted, number 0, in the order they
    // were read): a later model may keep what they relate.
    std::vector<Numbered> LeftOutRelationships() const;
    // x, which the model left out (under `number`) or a merged model did
    // (number 0: registered now under a number of its own), is written after
    // all, as what it names is: it is a referrer of what it names, its
    // GlobalId is its own and the step lists it.
    void TakeBack(IFC::IfcEntity* x, uint32_t number);
    // x, written under its number, stands in the GlobalId map under its
    // GlobalId (one given it after it was taken back too), where no
    // written instance holds that.
    void EnterGlobalId(IFC::IfcEntity* x);
    // The same for what such instances use that went with them (resources,
    // never in the GlobalId map): each stands under its number again, or is
    // registered under one of its own.
    void TakeBack(const std::vector<IFC::IfcEntity*>& used);

    // Whether a relationship of the index relates the number in the kind's
    // related role.
    bool Relates(int kind, int32_t number) const;
    // The first live relationship of the index, in the order indexed, that
    // relates objects to the relating number and for which `fits` holds;
    // null when none does.
    IFC::IfcEntity* DefinedBy(int kind, int32_t number,
                              const std::function<bool(IFC::IfcEntity*)>& fits) const;

    // The listing of a step. The first step lists the whole map; a later
    // one what was registered since the last listing and what was dropped
    // since, each once, in map order.
    bool AnyListed() const { return anyListed; }
    std::vector<Numbered> Unlisted() const;
    // Notes a listed instance that a step may join: a project, or one of
    // the spatial classes joined by name.
    void NoteProject(uint32_t number, IFC::IfcEntity* project);
    void NoteJoinable(uint32_t number, IFC::IfcEntity* x);
    // Ends a listing: what it met is listed, what was dropped logged.
    void Listed();
    // The projects and joinable instances listed, live, in map order.
    const std::vector<Numbered>& Projects() const { return projects; }
    const std::vector<Numbered>& Joinable() const { return joinable; }
    // Whether what the last step left may have to take another's number:
    // a newcomer took the GlobalId of a dropped holder, or an instance of
    // the map found its own number again.
    bool GlobalIdRetaken() const { return globalIdRetaken; }
    const std::vector<IFC::IfcEntity*>& RenumberedBack() const { return renumberedBack; }

    // At the end of a step: the numbers, the GlobalId map and the referrer
    // lists as a new filling would leave them, with what the step added.
    void CatchUp();

    // Everything held, for a comparison with a new filling and indexing of
    // the whole model: the GlobalId map, each number of the map with its
    // instance's marker, the referrers of each instance of the map, and by
    // kind the count of relationships that relate each number and the
    // relationships that relate objects to each relating number in the
    // order indexed; the numbers each relationship counts; the projects and
    // joinable instances listed.
    struct Contents {
        std::map<std::string, IFC::IfcEntity*> globalIds;
        std::map<uint32_t, int32_t> numbers;
        std::map<IFC::IfcEntity*, std::set<IFC::IfcEntity*>> referrers;
        std::vector<std::map<int32_t, uint32_t>> related;
        std::vector<std::map<int32_t, std::vector<IFC::IfcEntity*>>> definers;
        std::map<IFC::IfcEntity*, std::multiset<int32_t>> relatedBy;
        std::vector<Numbered> projects;
        std::vector<Numbered> joinable;
    };
    Contents Held() const;

private:
    // The stop polls of the step that walks the container (none: false).
    bool StopAsked() const;
    void LendReferrersOfReplaced();
    void FollowPlacesTaken();
    void NoteLeftOut();
    // Registers what a merged model left out and links it to what it names.
    void RegisterLeftOut(IFC::IfcEntity* x);
    void Unindex(IFC::IfcEntity* relation);
    // x's referrers leave the lists of the holder it was written as, where
    // they name it only through x.
    void LeaveHolder(IFC::IfcEntity* x, IFC::IfcEntity* holder);
    // x stands under a number it did not: the index of what each
    // relationship holds follows it.
    void Renumbered(IFC::IfcEntity* x) { record.Holdings().Renumbered(x); }
    // Whether x stands in the map under its number.
    bool InMap(IFC::IfcEntity* x) const;
    // The instance of the map under x's number (x itself, its holder, or
    // what took its place), or null.
    IFC::IfcEntity* WrittenAs(IFC::IfcEntity* x) const;
    // The instance x is written as when that is another one, or null.
    IFC::IfcEntity* WrittenAsAnother(IFC::IfcEntity* x) const;

    IFC::MainContainer& container;
    // Knows the members withdrawn from the relationships too.
    MergeRecord record;
    // How many of the container's registered instances the GlobalId map
    // holds, and how many a step has listed.
    size_t entered = 0;
    size_t listed = 0;
    bool anyListed = false;
    // The projects and the instances of the spatial classes joined by name
    // listed, whatever the level of the step that listed them.
    std::vector<Numbered> projects;
    std::vector<Numbered> joinable;
    // What the merge dropped since the last listing, which logs it once.
    std::vector<Numbered> dropped;
    // What the model had left out and the step takes back, for its listing.
    std::vector<Numbered> takenBack;
    // Instances of the map given their replacement's number: the next step
    // finds them under their own again, as the writer does; those that were
    // found so at the end of the last step.
    std::vector<Numbered> renumbered;
    std::vector<IFC::IfcEntity*> renumberedBack;
    // The instances the step replaced: written as their holders, they leave
    // the referrer lists at its end.
    std::vector<IFC::IfcEntity*> replaced;
    // Each resource a step wrote others as, with those others (a later
    // copy's ends written as the first copy's): where it is written as
    // another in turn, they follow it.
    std::unordered_map<IFC::IfcEntity*, std::vector<IFC::IfcEntity*>> writtenAsIt;
    // The places the step's instances took, each held instance with what
    // took its place.
    std::vector<std::pair<IFC::IfcEntity*, IFC::IfcEntity*>> placesTaken;
    // Set when a newcomer took the GlobalId of a deleted holder: what took
    // the deleted one's number may have to take the newcomer's.
    bool globalIdRetaken = false;
    // By kind of relationship held once, for the model's relationships: how many
    // relate each written number, and those that relate objects to each
    // relating instance, in the order they were indexed.
    // The relationships that relate objects to one relating number, each
    // with the count it was indexed under, in that order. One taken out
    // leaves a gap, found by its count (a set thousands of relationships
    // give loses them one by one without the list moving each time); the
    // gaps go once they are as many as those left.
    struct Definers {
        std::vector<std::pair<uint64_t, IFC::IfcEntity*>> list;
        size_t first = 0;  // the first that is no gap
        size_t gaps = 0;
        size_t Live() const { return list.size() - gaps; }
    };
    struct Once {
        std::unordered_map<int32_t, uint32_t> related;
        std::unordered_map<int32_t, Definers> definers;
    };
    std::vector<Once> once;  // by kind (RelationRoles.h)
    uint64_t indexings = 0;  // counts each relating number indexed
    // What each relationship counts in `related` and the relating numbers
    // it stands under in `definers` (several for sets given inline), with
    // the count of each, so that a dropped one is taken out of both.
    struct Indexed {
        std::vector<int32_t> related;
        std::vector<std::pair<int32_t, uint64_t>> defines;
    };
    std::unordered_map<IFC::IfcEntity*, Indexed> indexed;
    // The objects and relationships of the model's own that its deletion
    // left out, by GlobalId: a later model that keeps one puts it back.
    std::unordered_map<std::string_view, Numbered> leftOut;
    // Left-out relationships of objects of two classes under one GlobalId,
    // whose GlobalId another one holds or was noted for: they come back
    // beside it, under a GlobalId of their own.
    std::vector<Numbered> leftOutBeside;
    // Forgets x as noted left out, under its GlobalId or beside.
    void Unnote(IFC::IfcEntity* x);
};
