#include "ifc/core/model/KeptUse.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/StatementNeeds.h"
#include "ifc/core/resource_relationships/Statements.h"
#include "ifc/core/resource_relationships/UpTheHolders.h"
#include "ifc/core/resource_relationships/WrittenListMembers.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

namespace {

bool RelatesResources(IfcEntity* d) { return IsOfKind(d, kResourceRelationshipClass); }

// Whether something holds x (names it, descriptions aside) and each holder
// is as `holder` says.
bool HeldOnlyBy(IfcEntity* x, const std::function<bool(IfcEntity*)>& holder) {
    bool heldByOne = false;
    for (IfcEntity* p : x->parents) {
        if (!p || IsDescription(p) || IsRelationship(p)) continue;
        if (!holder(p)) return false;
        heldByOne = true;
    }
    return heldByOne;
}

// Whether x is what left-out instances are made of or hold (a property of
// a left-out wall's set): each holder was left out by the user's selection.
// A holder that keep's join replaced by the first copy's, or that another
// instance still writes, keeps its data in use. What relationships only
// name (a material, a classification reference, a document a left-out
// wall's association names) is no one's data: it is shared with whatever
// else names it.
bool DataOfALeftOutInstance(IfcEntity* x, const std::function<bool(IfcEntity*)>& leftOutByTheUser) {
    return HeldOnlyBy(x, leftOutByTheUser);
}

// Whether x is held only by instances the merge writes as others, replaced
// or dropped as repeats: none of them written, none left out by the user.
bool WrittenAsAnother(IfcEntity* x, const std::function<bool(IfcEntity*)>& written,
                      const std::function<bool(IfcEntity*)>& leftOutByTheUser) {
    bool heldByOne = false;
    for (IfcEntity* p : x->parents) {
        if (!p || IsDescription(p)) continue;
        if (written(p) || leftOutByTheUser(p)) return false;
        heldByOne = true;
    }
    return heldByOne;
}

// Whether a description is made of what it names rather than describing
// it: a representation item other than a styled item (a curve and its
// segments, a polyline and its points, a face set) that nothing refers to.
// Written, it keeps every member of its lists, whoever else used them: a
// segmented curve whose segments a replaced segment's representation also
// drew keeps them, or it would be written with fewer than its schema asks.
bool MadeOfWhatItNames(IfcEntity* d) {
    static NamedClasses items({L"IfcRepresentationItem"}, NamedClasses::Match::OrSubtype);
    static NamedClasses styled({L"IfcStyledItem"}, NamedClasses::Match::OrSubtype);
    return items.Contains(d) && !styled.Contains(d);
}

// One pass: what is in question, what the written objects use of it, and,
// in a merge, keep's decisions of relationships among resources, applied
// once the pass is decided.
class KeptUsePass {
public:
    KeptUsePass(const std::vector<IfcEntity*>& scope, const std::function<bool(IfcEntity*)>& written,
                const std::function<void(IfcEntity*)>& drop, const std::function<bool(IfcEntity*)>& leftOutByTheUser,
                StopPolls* stops, const MergedFileAccess* file, const std::function<IfcEntity*(IfcEntity*)>& writtenAs)
        : scope(scope),
          written(written),
          drop(drop),
          leftOutByTheUser(leftOutByTheUser),
          stops(stops),
          file(file),
          writtenAs(writtenAs),
          holders(scope, file ? file->leftOutOfTheMergedFile : std::vector<const std::vector<IfcEntity*>*>(),
                  leftOutByTheUser, written, [this] { return StopAsked(); }) {
        if (file) {
            ends = std::make_unique<EndMap>(
                *file, [this](IfcEntity* x) { return Settled(x); },
                [this](IfcEntity* x) -> const std::vector<IfcEntity*>& { return holders.Of(x); },
                [this](IfcEntity* x) -> const std::vector<IfcEntity*>& { return holders.LeftOutUnder(x); },
                leftOutByTheUser, written, [this] { return StopAsked(); },
                [this](IfcEntity* x) -> const std::vector<IfcEntity*>& { return holders.StatementsOf(x); },
                [this](IfcEntity* x) -> const std::vector<IfcEntity*>& { return holders.DescriptionsOf(x); });
            statements = std::make_unique<Statements>(
                *ends, *file, [this](IfcEntity* x) { return Settled(x); }, [this] { return StopAsked(); });
        }
    }

    void Run();

private:
    bool StopAsked() const { return stops && stops->Asked(); }
    bool InScope(IfcEntity* x) const {
        return x->visitStamp == open || x->visitStamp == used || x->visitStamp == awaitingPlace ||
               x->visitStamp == placed;
    }
    bool Settled(IfcEntity* x) const { return !InScope(x) && written(x); }
    // Written as this pass has decided so far: used, placed, or settled.
    bool WrittenNow(IfcEntity* x) const {
        return x->visitStamp == used || x->visitStamp == placed || Settled(x);
    }
    // What a relationship among resources names is written where it is
    // written now or, an earlier pass having given it a written one's place,
    // as that one.
    bool EndWritten(IfcEntity* r) const {
        if (WrittenNow(r)) return true;
        if (!writtenAs || InScope(r)) return false;
        IfcEntity* as = writtenAs(r);
        return as && as != r && written(as);
    }

    void GatherWhatIsInQuestion();
    // The place of every end of the relationships among resources in
    // question, live or taken by their model's deletion, decided once
    // before any statement or use reads it (a merge whose files hold such
    // relationships): each found through the holders its GlobalIds anchor,
    // a holder's members paired with its copy's at once; one only
    // relationships name is left to its statement. What depends on the
    // uses (a description's written one, a free approval alike, a list
    // member's place, a taken member's later copy) is decided with them.
    void DecideTheEndsPlaces();
    // Keep's relationships among resources (a merge only).
    void TakeBackWhatAnotherCopyWrites();
    // Whether e is a part of a composition the scope's deletion took, other
    // than d, whose whole is someone's data (a left-out wall's material):
    // then e is that whole's.
    bool PartOfAnotherTakenWhole(IfcEntity* e, IfcEntity* d) {
        // The compositions among them, read once for each end: an objective
        // thousands of taken relationships constrain by is read once.
        auto [compositions, fresh] = takenCompositionsOf.try_emplace(e);
        if (fresh)
            if (auto namers = takenNamers.find(e); namers != takenNamers.end())
                for (IfcEntity* p : namers->second)
                    if (p->WholeOfRelatedResources() && p->WholeOfRelatedResources() != e)
                        compositions->second.push_back(p);
        return std::any_of(compositions->second.begin(), compositions->second.end(), [&](IfcEntity* p) {
            IfcEntity* whole = p != d ? p->WholeOfRelatedResources() : nullptr;
            if (!whole) return false;
            // A whole no one's data but its composition's says nothing of
            // whose its parts are.
            auto wholeNamers = takenNamers.find(whole);
            const bool itsOwn =
                ends->OnlyRelationshipsName(whole) &&
                std::all_of(whole->parents.begin(), whole->parents.end(), [p](IfcEntity* q) { return !q || q == p; }) &&
                (wholeNamers == takenNamers.end() ||
                 std::all_of(wholeNamers->second.begin(), wholeNamers->second.end(), [p](IfcEntity* q) { return q == p; }));
            return !itsOwn;
        });
    }
    bool ComesBack(IfcEntity* d, Statements::Decision& decision);
    // The relationships among resources that no end left out, replaced or
    // dropped touches, as they are in the model; and, once the touched are
    // decided, those that wait on them.
    void KeepWhatTheChoiceDoesNotTouch();
    void KeepWhatTheTouchedLeaveIntact();
    // d written with all it names.
    void UseWhole(IfcEntity* d);
    std::vector<IfcEntity*> untouched;
    std::unordered_set<IfcEntity*> touchedRelationships, waitingOnTheTouched;
    // Whether x is left out, written as another or not at all, or held by
    // nothing else however far up: what the choice and the merge decide.
    bool TouchedByTheChoice(IfcEntity* x);
    // Whether e is written as another copy's instance in its place, held
    // only by what the merge writes as its own copies.
    bool PlacedInACopysPlace(IfcEntity* e);
    std::unordered_map<IfcEntity*, bool> touchedByTheChoice, placedInACopysPlace;
    void NameTheLaterCopiesOfTakenMembers();
    void NameTheLaterCopiesOfItsMembers(IfcEntity* taken);
    void DecideTheStatements();

    // x is written as the instance the end map holds for it (the map alone
    // finds and writes it): the pass applies it once decided.
    void Placed(IfcEntity* x) {
        x->visitStamp = placed;
        placings.emplace_back(x, ends->DecidedAs(x));
    }
    // The instance `at` is written as, following what the pass placed.
    IfcEntity* FinalPlace(IfcEntity* at) const {
        for (size_t hops = 0; hops < placings.size() && at->visitStamp == placed; ++hops) {
            IfcEntity* next = ends->DecidedAs(at);
            if (!next || next == at) break;
            at = next;
        }
        return at;
    }
    void DecideAgainWhatWaitsOn(IfcEntity* r) {
        auto waiters = waiting.find(r);
        if (waiters == waiting.end()) return;
        for (IfcEntity* d : waiters->second) waitingPairs.erase({r, d});
        decidedAgain.insert(decidedAgain.end(), waiters->second.begin(), waiters->second.end());
        waiting.erase(waiters);
    }
    IfcEntity* ListNeeded(IfcEntity* y);
    bool TakesPlace(IfcEntity* member, IfcEntity* list);
    bool WrittenAsItsCopy(IfcEntity* r);
    void Use(IfcEntity* x, IfcEntity* now = nullptr);

    void Decide(IfcEntity* d);
    // Where r is written: its place, itself, or what an earlier pass wrote
    // in its place (null: none yet).
    IfcEntity* WrittenPlace(IfcEntity* r) const;
    // What each of `named` is written as, in their order, where every one of
    // them is written already (else none).
    std::vector<IfcEntity*> WrittenAs(const std::vector<IfcEntity*>& named) const;
    // Where each of `named` is written, in their order (null: not yet).
    std::vector<IfcEntity*> WrittenPlaces(const std::vector<IfcEntity*>& named) const;
    void DecideRelationship(IfcEntity* d);
    void Take(IfcEntity* d);
    void TakeReady();
    void DecideWhatWasReadied();
    void PlaceWhatAwaitsAList();
    void Apply();

    const std::vector<IfcEntity*>& scope;
    const std::function<bool(IfcEntity*)>& written;
    const std::function<void(IfcEntity*)>& drop;
    const std::function<bool(IfcEntity*)>& leftOutByTheUser;
    StopPolls* stops;
    const MergedFileAccess* file;
    const std::function<IfcEntity*(IfcEntity*)>& writtenAs;

    const int32_t open = NewVisitStamp();  // in the scope, not known to be used
    const int32_t used = NewVisitStamp();
    // Used, but in need of a list that none written holds: decided once all
    // else is (a merge only).
    const int32_t awaitingPlace = NewVisitStamp();
    const int32_t placed = NewVisitStamp();  // written as another instance

    std::vector<IfcEntity*> decided;
    LeftOutHolders holders;
    std::unique_ptr<EndMap> ends;
    std::unique_ptr<Statements> statements;
    StatementNeeds needs;
    ReferenceLister lister, requiredOf;
    // What Take and UseWhole walk: Use, which they call, reads `lister`.
    ReferenceLister wholeLister;

    // A description not yet used waits on the described instances it names
    // that are not used yet: the first of them that becomes used makes it
    // used (each description is looked at once, and once more per instance
    // it waits on, whatever the order of the file).
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> waiting;
    // Each description waits on an instance once, however often it is
    // decided again: a relationship of N ends decided again as each of them
    // is written would otherwise wait on the rest once more each time, twice
    // as many waits with each end.
    struct PairHash {
        size_t operator()(const std::pair<IfcEntity*, IfcEntity*>& k) const {
            return std::hash<IfcEntity*>()(k.first) * 31 + std::hash<IfcEntity*>()(k.second);
        }
    };
    std::unordered_set<std::pair<IfcEntity*, IfcEntity*>, PairHash> waitingPairs;
    void WaitOn(IfcEntity* r, IfcEntity* d) {
        if (waitingPairs.insert({r, d}).second) waiting[r].push_back(d);
    }
    std::vector<IfcEntity*> ready;
    // The relationships among resources to decide again, as an end they
    // waited on is written now.
    std::vector<IfcEntity*> decidedAgain;
    std::vector<IfcEntity*> stack;
    // A member in need of a list waits for the rest to be decided: a list
    // written for another reason holds it, or it takes the place of a
    // written member that holds the same; only then does it keep its own.
    std::vector<IfcEntity*> awaiting;
    std::vector<std::pair<IfcEntity*, IfcEntity*>> placings;
    // The lists kept only for a member that needs one, and what they bring:
    // each member of such a list takes a written member's place where one
    // holds the same, so that the list brings only what is its own.
    std::unordered_set<IfcEntity*> keptForAMember;

    // The ends a relationship its model's deletion took comes back on, each
    // with the relationships that took it: it goes with them where none of
    // them is written.
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> takenBackEnds;
    // The members later copies' relationships alone name, each with the
    // written one it joins where it is written once the pass is decided.
    struct Joining {
        IfcEntity* into;
        size_t position;
        IfcEntity* member;
    };
    std::vector<Joining> joinings;
    // What is asked of an end for each relationship that names it, read
    // once: an objective thousands constrain by has thousands of referrers.
    std::unordered_map<IfcEntity*, bool> relatedByRelationships, leftOutData, heldAsAnother;
    // The ends of the relationships among resources the scope's deletion
    // took, which name them though their referrers do not list them, and
    // those relationships by each end.
    std::unordered_set<IfcEntity*> endsOfTakenRelationships;
    // The written members written as another copy's from now on.
    std::unordered_set<IfcEntity*> renamed;
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> takenNamers, takenCompositionsOf;
    bool LeftOutData(IfcEntity* r) {
        auto [known, fresh] = leftOutData.try_emplace(r, false);
        if (fresh) known->second = DataOfALeftOutInstance(r, leftOutByTheUser);
        return known->second;
    }
    bool HeldAsAnother(IfcEntity* r) {
        auto [known, fresh] = heldAsAnother.try_emplace(r, false);
        if (fresh) known->second = WrittenAsAnother(r, written, leftOutByTheUser);
        return known->second;
    }
};

IfcEntity* KeptUsePass::ListNeeded(IfcEntity* y) {
    // What a used instance cannot be written without though it names it
    // not: the instance its schema requires to list it (a segment's
    // composite curve, a face's face set), where none that lists it is
    // written yet. A kept alignment segment drawn by a curve segment so
    // keeps the curve of the hidden alignment's axis, or the segment would
    // be written in no curve.
    const SchemaClass* cls = SchemaClassOf(y);
    if (!cls || !cls->listedBy) return nullptr;
    IfcEntity* openList = nullptr;
    for (IfcEntity* p : y->parents) {
        if (!ListsAsTheSchemaRequires(p, cls)) continue;
        if (p->visitStamp == used || (!InScope(p) && written(p))) return nullptr;
        if (!openList && p->visitStamp == open) openList = p;
    }
    return openList;
}

bool KeptUsePass::TakesPlace(IfcEntity* member, IfcEntity* list) {
    if (!ListsAsTheSchemaRequires(list, SchemaClassOf(member))) return false;
    if (!ends->PlaceInAWrittenList(member)) return false;
    Placed(member);
    return true;
}

bool KeptUsePass::WrittenAsItsCopy(IfcEntity* r) {
    // A later copy's end of relationships among resources that the end map
    // writes as the merged file's instance (a material a kept wall shares
    // with a wall the first copy writes) is written as that one: the merged
    // file holds it once, as the model does.
    if (!ends || !file->holdsRelationshipsAmongResources || !IsResource(r) || r->visitStamp != open) return false;
    // An end of one its model's deletion took counts too: that one is
    // decided by its ends as the merged file writes them.
    auto [known, fresh] = relatedByRelationships.try_emplace(r, false);
    if (fresh)
        known->second = endsOfTakenRelationships.count(r) != 0 ||
                        std::any_of(r->parents.begin(), r->parents.end(),
                                    [](IfcEntity* p) { return p && IsDescription(p) && RelatesResources(p); });
    if (!known->second) return false;
    const EndMap::Place& place = ends->Of(r);
    if (place.kind != EndMap::Kind::As) return false;
    Placed(r);
    DecideAgainWhatWaitsOn(r);
    return true;
}

void KeptUsePass::Use(IfcEntity* x, IfcEntity* now) {
    // `now` is used with its list without waiting.
    if (x != now && WrittenAsItsCopy(x)) return;
    x->visitStamp = used;
    stack.push_back(x);
    while (!stack.empty() && !StopAsked()) {
        IfcEntity* y = stack.back();
        stack.pop_back();
        if (file && y != now && ListNeeded(y)) {
            y->visitStamp = awaitingPlace;
            awaiting.push_back(y);
            continue;
        }
        if (!waiting.empty()) {
            auto waiters = waiting.find(y);
            if (waiters != waiting.end()) {
                for (IfcEntity* d : waiters->second) waitingPairs.erase({y, d});
                ready.insert(ready.end(), waiters->second.begin(), waiters->second.end());
                waiting.erase(waiters);
            }
        }
        const bool keptForItsMember = !keptForAMember.empty() && keptForAMember.count(y) != 0;
        for (IfcEntity* r : lister.Of(y)) {
            if (r->visitStamp != open || (keptForItsMember && TakesPlace(r, y)) || WrittenAsItsCopy(r)) continue;
            r->visitStamp = used;
            stack.push_back(r);
            // What such a list brings (the base curve of a gradient curve)
            // is brought for its member too.
            if (keptForItsMember) keptForAMember.insert(r);
        }
        if (IfcEntity* list = ListNeeded(y)) {
            list->visitStamp = used;
            stack.push_back(list);
            if (file) keptForAMember.insert(list);
        }
    }
}

void KeptUsePass::GatherWhatIsInQuestion() {
    for (IfcEntity* x : scope) {
        if (StopAsked()) return;
        if (!x || x->visitStamp == open || !IsResource(x) || !written(x)) continue;
        x->visitStamp = open;
        decided.push_back(x);
    }
    // A description of what is in question is in question too: left out,
    // it would keep what it names for nobody.
    const size_t scoped = decided.size();
    for (size_t i = 0; i < scoped && !StopAsked(); ++i)
        for (IfcEntity* p : decided[i]->parents)
            if (p && p->visitStamp != open && IsDescription(p) && written(p)) {
                p->visitStamp = open;
                decided.push_back(p);
            }
    // So is what only such descriptions name (an approval that a left-out
    // approval's relationship alone makes a part of it): it goes with them.
    // Each is asked once, however many of them name it.
    const size_t described = decided.size();
    std::unordered_set<IfcEntity*> asked;
    for (size_t i = scoped; i < described && !StopAsked(); ++i)
        for (IfcEntity* r : ReferencesOf(decided[i]))
            if (r->visitStamp != open && IsResource(r) && written(r) && !r->parents.empty() && asked.insert(r).second &&
                std::all_of(r->parents.begin(), r->parents.end(),
                            [&](IfcEntity* p) { return p && p->visitStamp == open && IsDescription(p); })) {
                r->visitStamp = open;
                decided.push_back(r);
            }
}

void KeptUsePass::DecideTheEndsPlaces() {
    for (IfcEntity* r : scope) {
        if (StopAsked()) return;
        if (!r || !RelatesResources(r) || !r->parents.empty()) continue;
        if (r->marker != MarkerDeleted && r->visitStamp != open) continue;
        for (IfcEntity* e : ReferencesOf(r)) ends->Of(e);
    }
}

bool KeptUsePass::ComesBack(IfcEntity* d, Statements::Decision& decision) {
    // A relationship its model's deletion took with an end its user left
    // out comes back where another copy writes what its left-out ends held
    // (a dependency of a kept wall's property on a wall this copy's user
    // left out, which the first copy writes), on the end map's written
    // ends, with what only such relationships name (an objective that only
    // it constrains by) as its own. What it says something of may be left
    // out of its list where another of them is written (a reference of a
    // material that came back and of a hidden wall's property); what a
    // whole is made of comes with it, whoever else held it.
    // Each of d's ends is asked whether it is a subject and whether it
    // comes back with d: sets, as a constraint of thousands of properties
    // names each of them.
    std::vector<IfcEntity*> subjectList;
    d->SubjectsOfRelatedResources(subjectList);
    const std::unordered_set<IfcEntity*> subjects(subjectList.begin(), subjectList.end());
    auto isSubject = [&](IfcEntity* e) { return subjects.count(e) != 0; };
    std::unordered_set<IfcEntity*> comingBack(decision.comesBackWith.begin(), decision.comesBackWith.end());
    IfcEntity* whole = d->WholeOfRelatedResources();
    bool subjectWritten = subjects.empty(), namesWhatCameBack = false;
    std::vector<IfcEntity*> partsOfItsOwn;
    for (IfcEntity* e : ReferencesOf(d)) {
        if (e->visitStamp == open) {
            // Its own end that came back with another, or a live one the
            // pass decides by use.
            if (e->marker == MarkerDeleted || comingBack.count(e)) {
                namesWhatCameBack = true;
                if (isSubject(e)) subjectWritten = true;
            }
            continue;
        }
        if (Settled(e)) {
            if (isSubject(e)) subjectWritten = true;
            continue;
        }
        const EndMap::Place& place = ends->Of(e);
        if (place.kind == EndMap::Kind::As) {
            if (isSubject(e)) subjectWritten = true;
            decision.endsWrittenAs.emplace_back(e, place.at);
            continue;
        }
        // What only relationships name comes back with it as its own; a
        // part of another composition the deletion took (of a left-out
        // wall's material) is that whole's, as the deletion decided: it
        // comes back with that one, if at all.
        if (place.kind == EndMap::Kind::ByStatement && !PartOfAnotherTakenWhole(e, d)) {
            decision.comesBackWith.push_back(e);
            comingBack.insert(e);
            continue;
        }
        if (isSubject(e)) continue;  // left out of its list
        if (whole && e != whole) {
            partsOfItsOwn.push_back(e);
            continue;
        }
        return false;
    }
    // A whole another relationship its deletion took names too (a part of a
    // left-out wall's material's composition, an approval of a left-out
    // wall's property) is that one's: it is d's own only where nothing else
    // names it, as a deletion decides it.
    auto namedByAnother = [&](IfcEntity* x) {
        auto namers = takenNamers.find(x);
        return (namers != takenNamers.end() &&
                std::any_of(namers->second.begin(), namers->second.end(), [d](IfcEntity* p) { return p != d; })) ||
               std::any_of(x->parents.begin(), x->parents.end(), [d](IfcEntity* p) { return p && p != d; });
    };
    const bool ownWhole = whole && comingBack.count(whole) && !namedByAnother(whole);
    if (!partsOfItsOwn.empty()) {
        const bool wholeWritten =
            Settled(whole) || (whole->visitStamp == open && whole->marker == MarkerDeleted) || ownWhole ||
            std::any_of(decision.endsWrittenAs.begin(), decision.endsWrittenAs.end(),
                        [whole](const auto& end) { return end.first == whole; });
        if (!wholeWritten) return false;
        decision.comesBackWith.insert(decision.comesBackWith.end(), partsOfItsOwn.begin(), partsOfItsOwn.end());
    }
    // Only where another copy writes one of its ends: a relationship of
    // what no copy writes says nothing of the merged file.
    if (!subjectWritten || (decision.endsWrittenAs.empty() && !namesWhatCameBack)) return false;
    // A composition whose whole its copy left out comes back with that
    // whole, or not at all; not where the whole's written copy is made of
    // others already (its schema lets it be the whole of one).
    if (whole) {
        auto mapped = std::find_if(decision.endsWrittenAs.begin(), decision.endsWrittenAs.end(),
                                   [whole](const auto& end) { return end.first == whole; });
        const bool cameBack = whole->visitStamp == open && whole->marker == MarkerDeleted;
        if (mapped == decision.endsWrittenAs.end() && !cameBack && !ownWhole) return false;
        if (mapped != decision.endsWrittenAs.end() && IsOfKind(d, kWholeOfOneClass) &&
            std::any_of(mapped->second->parents.begin(), mapped->second->parents.end(), [&](IfcEntity* p) {
                return WrittenRelationshipAmongResources(p, [this](IfcEntity* x) { return Settled(x); }) &&
                       SchemaClassOf(p) == SchemaClassOf(d) && p->WholeOfRelatedResources() &&
                       ends->WrittenInstance(p->WholeOfRelatedResources()) == mapped->second;
            }))
            return false;
    }
    return true;
}

void KeptUsePass::TakeBackWhatAnotherCopyWrites() {
    // The relationships the deletion took, by each end they name, read once:
    // an own end that comes back brings back the others that name it.
    std::vector<IfcEntity*> asking;
    for (IfcEntity* r : scope)
        if (r && r->marker == MarkerDeleted && RelatesResources(r)) {
            asking.push_back(r);
            for (IfcEntity* y : ReferencesOf(r)) {
                takenNamers[y].push_back(r);
                endsOfTakenRelationships.insert(y);
            }
        }
    if (asking.empty()) return;
    std::unordered_set<IfcEntity*> cameBack, asked;
    // The ends that came back whose namers were asked again, each once: an
    // objective thousands of taken relationships name comes back with the
    // first of them.
    std::unordered_set<IfcEntity*> spreadFrom, askedAgainFor;
    std::vector<IfcEntity*> takenBack;
    while (!asking.empty()) {
        if (StopAsked()) return;
        std::vector<IfcEntity*> round;
        for (IfcEntity* d : asking)
            if (!cameBack.count(d) && asked.insert(d).second) round.push_back(d);
        asking.clear();
        const auto decisions =
            statements->Decide(round, [this](IfcEntity* d, Statements::Decision& decision) {
                return ComesBack(d, decision);
            });
        if (StopAsked()) return;
        // In the order of the round, which follows the records' content.
        for (IfcEntity* d : round) {
            if (StopAsked()) return;
            auto decided = decisions.find(d);
            if (decided == decisions.end()) continue;
            const Statements::Decision& decision = decided->second;
            if (decision.kind == Statements::Decision::Kind::As) {
                // Said already: what only relationships name among its ends
                // is the written one's member alike.
                for (const auto& [e, at] : decision.endsAt)
                    if (e->marker != MarkerDeleted && e->visitStamp == open) Placed(e);
                for (const Statements::Decision::Joining& j : decision.joinings)
                    joinings.push_back({decision.as, j.position, j.member});
                continue;
            }
            if (decision.kind != Statements::Decision::Kind::TakeBack) continue;
            takenBack.push_back(d);
            cameBack.insert(d);
            for (const auto& [e, copy] : decision.endsWrittenAs) {
                if (e->visitStamp != placed) Placed(e);
                takenBackEnds[e].push_back(d);
            }
            // Its own ends come back undecided: used with it, or dropped
            // again where it stays out, each named by what names it again.
            std::vector<IfcEntity*> itsOwn = decision.comesBackWith;
            for (IfcEntity* e : itsOwn) e->parents.insert(d);
            for (size_t k = 0; k < itsOwn.size(); ++k) {
                IfcEntity* r = itsOwn[k];
                if (r->visitStamp == open || r->visitStamp == placed) continue;
                r->visitStamp = open;
                takenBack.push_back(r);
                cameBack.insert(r);
                if (spreadFrom.insert(r).second) {
                    for (IfcEntity* p : r->parents)
                        if (p && p != d && p->marker == MarkerDeleted && RelatesResources(p) && !cameBack.count(p))
                            asking.push_back(p);
                    if (auto namers = takenNamers.find(r); namers != takenNamers.end())
                        for (IfcEntity* p : namers->second)
                            if (p != d && !cameBack.count(p)) asking.push_back(p);
                }
                for (IfcEntity* y : ReferencesOf(r)) y->parents.insert(r);
                for (IfcEntity* y : ReferencesOf(r))
                    if (y->marker == MarkerDeleted && y->visitStamp != open && !GlobalIdOf(y) && IsResource(y))
                        itsOwn.push_back(y);
            }
            // What it brings back may bring back what it was asked before.
            for (IfcEntity* p : itsOwn)
                if (askedAgainFor.insert(p).second)
                    if (auto namers = takenNamers.find(p); namers != takenNamers.end())
                        for (IfcEntity* q : namers->second)
                            if (!cameBack.count(q)) asked.erase(q);
        }
    }
    if (takenBack.empty()) return;
    file->takeBack(takenBack);
    for (IfcEntity* d : takenBack) {
        if (d->visitStamp == placed) continue;
        d->visitStamp = open;
        decided.push_back(d);
    }
}

void KeptUsePass::NameTheLaterCopiesOfTakenMembers() {
    // A written relationship of this copy that its deletion took a member
    // from (a constraint of a kept wall's material and of a hidden wall's,
    // which a later file keeps): the member is written as the later file's
    // copy, so the relationship says all it says. So is one the deletion
    // left standing only for what such written relationships say of it (the
    // cost of a hidden wall's set that a kept cost is the total of), where
    // the later file writes its own.
    // Read from the written relationships among resources: the left-out
    // instances' holders are read only where one names such a member, and
    // a model that holds none (most do) reads none of its left-out geometry.
    auto settled = [this](IfcEntity* x) { return Settled(x); };
    std::vector<IfcEntity*> taken;
    std::unordered_set<IfcEntity*> asked;
    if (file->eachInstance)
        file->eachInstance([&](IfcEntity* r) {
            if (StopAsked() || !WrittenRelationshipAmongResources(r, settled)) return;
            for (IfcEntity* e : ReferencesOf(r))
                if (e->visitStamp != placed && IsResource(e) && !GlobalIdOf(e) && asked.insert(e).second &&
                    HeldForWrittenRelationshipsAlone(e, settled, written) && !holders.Of(e).empty())
                    taken.push_back(e);
        });
    std::sort(taken.begin(), taken.end(), [](const IfcEntity* a, const IfcEntity* b) { return a->serial < b->serial; });
    for (IfcEntity* e : taken) {
        if (StopAsked()) return;
        if (!ends->PlaceAsItsLaterCopy(e)) continue;
        Placed(e);
        renamed.insert(e);
        NameTheLaterCopiesOfItsMembers(e);
    }
}

void KeptUsePass::NameTheLaterCopiesOfItsMembers(IfcEntity* e) {
    // What e holds that is written for written relationships among
    // resources alone besides e (the date of a left-out type's approval,
    // which a kept exchange rate names too) is one with what e's later copy
    // holds in its place: written as that one, so that the merged file
    // holds it once, and a relationship of the later copy that says then
    // what a written one says (that copy's exchange rate on its date) is
    // written as the written one.
    auto settled = [this](IfcEntity* x) { return Settled(x); };
    for (IfcEntity* m : ReferencesOf(e)) {
        if (!m || m == e || m->marker == MarkerDeleted || m->visitStamp == placed || !IsResource(m) ||
            GlobalIdOf(m) || !Settled(m))
            continue;
        // e itself is written as its later copy from now on.
        const std::function<bool(IfcEntity*)> writtenBesideE = [&](IfcEntity* p) { return p != e && written(p); };
        if (!HeldForWrittenRelationshipsAlone(m, settled, writtenBesideE)) continue;
        IfcEntity* copy = ends->PlaceAsItsHoldersLaterCopysMember(m, e);
        if (!copy) continue;
        Placed(m);
        renamed.insert(m);
        for (IfcEntity* r : std::vector<IfcEntity*>(m->parents.begin(), m->parents.end()))
            if (r && r != e && WrittenRelationshipAmongResources(r, settled))
                if (IfcEntity* repeat = ends->PlaceAsTheOneItRepeats(r, m, copy)) Placed(repeat);
    }
}

void KeptUsePass::DecideTheStatements() {
    // Each of the later copy's relationships among resources in question is
    // read over the end map and decided at once, by content.
    std::vector<IfcEntity*> relationships;
    for (IfcEntity* d : decided)
        if (d->visitStamp == open && d->parents.empty() && RelatesResources(d)) relationships.push_back(d);
    if (relationships.empty()) return;
    const auto decisions = statements->Decide(relationships, nullptr);
    if (StopAsked()) return;
    for (IfcEntity* d : relationships) {
        if (StopAsked()) return;
        auto decided = decisions.find(d);
        if (decided == decisions.end()) continue;
        const Statements::Decision& decision = decided->second;
        if (file->withdraw)
            for (IfcEntity* e : decision.saidAlready) file->withdraw(d, e);
        if (decision.kind == Statements::Decision::Kind::As) {
            statements->WriteAsTheOneItSays(d, decision);
            Placed(d);
            for (const auto& [e, at] : decision.endsAt)
                if (e->visitStamp == open) {
                    Placed(e);
                    DecideAgainWhatWaitsOn(e);
                }
            for (const Statements::Decision::Joining& j : decision.joinings)
                joinings.push_back({decision.as, j.position, j.member});
        }
        // Its ends the end map writes as the merged file's are named so,
        // whatever is decided of it: a member its deletion took with a
        // left-out wall that another copy writes (the material of a wall the
        // first copy keeps) among them.
        for (IfcEntity* e : ReferencesOf(d)) {
            if (!IsResource(e) || GlobalIdOf(e)) continue;
            if (e->visitStamp == open) {
                WrittenAsItsCopy(e);
            } else if (e->marker == MarkerDeleted && e->visitStamp != placed && d->WholeOfRelatedResources() != e) {
                const EndMap::Place& place = ends->Of(e);
                if (place.kind == EndMap::Kind::As) Placed(e);
            }
        }
    }
    // A member only a joined copy names (an approval a version adds to the
    // list) is used with it.
    for (const Joining& j : joinings)
        if (j.member->visitStamp == open && ends->Of(j.member).kind == EndMap::Kind::ByStatement) Use(j.member);
}

bool KeptUsePass::TouchedByTheChoice(IfcEntity* x) {
    // Left out, written as another or not at all; or a resource all of
    // whose holders are so, however far up (a left-out wall's layer's
    // material). One that a written instance holds too is not: an owner
    // history every wall names, a material a kept wall shares.
    auto itself = [this](IfcEntity* n) {
        return n->marker == MarkerDeleted || leftOutByTheUser(n) || (!InScope(n) && !written(n));
    };
    // A holder that only descriptions name in turn (a document reference
    // nothing else names) is no one's data: it holds n for no object.
    auto noOnesData = [](IfcEntity* p) { return !GlobalIdOf(p) && IsResource(p) && OnlyDescriptionsHold(p); };
    auto holders = [&](IfcEntity* n) {
        std::vector<IfcEntity*> of;
        if (!GlobalIdOf(n) && IsResource(n))
            for (IfcEntity* p : n->parents)
                if (p && !IsDescription(p) && !noOnesData(p)) of.push_back(p);
        return of;
    };
    auto needed = [&](IfcEntity* n) { return itself(n) ? std::vector<IfcEntity*>() : holders(n); };
    auto compute = [&](IfcEntity* n) {
        if (itself(n)) return true;
        const std::vector<IfcEntity*> of = holders(n);
        return !of.empty() && std::all_of(of.begin(), of.end(), [&](IfcEntity* p) { return touchedByTheChoice[p]; });
    };
    return UpTheHolders<bool>(x, touchedByTheChoice, false, needed, compute);
}

namespace {

// Whether e is no one's data: only relationships among resources name it.
bool NamedByRelationshipsAlone(IfcEntity* e) {
    return !GlobalIdOf(e) && IsResource(e) && std::all_of(e->parents.begin(), e->parents.end(), [](IfcEntity* p) {
               return p && IsDescription(p) && RelatesResources(p);
           });
}

}  // namespace

bool KeptUsePass::PlacedInACopysPlace(IfcEntity* e) {
    // An end the pass writes as the merged file's instance in its place,
    // each of whose holders is an object or relationship the merge writes
    // as the merged file's copy of it, holding the same (a later copy's
    // approval, its wall's association dropped as a repeat of the first
    // copy's): no choice of its copy's user touched it.
    // Asked once for each end: an objective thousands of relationships
    // name is met through each of them.
    if (e->visitStamp != placed || !file || !file->writtenCopy || !ends) return false;
    auto [known, fresh] = placedInACopysPlace.try_emplace(e, false);
    if (!fresh) return known->second;
    bool held = false;
    for (IfcEntity* p : e->parents) {
        if (!p || IsDescription(p)) continue;
        IfcEntity* copy = GlobalIdOf(p) && !leftOutByTheUser(p) ? file->writtenCopy(p) : nullptr;
        if (!copy || copy == p || !written(copy) || ends->Reader().WhatItIs(p) != ends->Reader().WhatItIs(copy))
            return false;
        held = true;
    }
    known->second = held;
    return held;
}

void KeptUsePass::KeepWhatTheChoiceDoesNotTouch() {
    // A relationship among resources none of whose ends is what the user
    // left out, or what the merge writes as another, holds says what its
    // model says whatever the choice: the model alone writes it, used by an
    // object or not (a free approval of free approvals, an objective's
    // classification no object names), so the copies write it too; so is
    // one whose end is written in a copy's place, held only by what the
    // merge writes as its copies (PlacedInACopysPlace). The touched ones
    // are decided by what they need; one that shares an end only
    // relationships name with a touched one waits for that one's fate
    // (KeepWhatTheTouchedLeaveIntact).
    for (IfcEntity* d : decided)
        if (d->visitStamp == open && d->parents.empty() && RelatesResources(d)) untouched.push_back(d);
    if (untouched.empty()) return;
    std::unordered_set<IfcEntity*> spreadFrom;
    std::vector<IfcEntity*> spreading;
    for (IfcEntity* d : untouched) {
        if (StopAsked()) return;
        for (IfcEntity* e : lister.Of(d))
            if (IsResource(e) && !GlobalIdOf(e) && TouchedByTheChoice(e) && !PlacedInACopysPlace(e)) {
                touchedRelationships.insert(d);
                spreading.push_back(d);
                break;
            }
    }
    // What a touched relationship names that only relationships name
    // makes the others that name it wait.
    while (!spreading.empty() && !StopAsked()) {
        IfcEntity* d = spreading.back();
        spreading.pop_back();
        for (IfcEntity* e : ReferencesOf(d)) {
            // Each end read once: an objective thousands of them name is
            // met through each.
            if (!spreadFrom.insert(e).second || !NamedByRelationshipsAlone(e)) continue;
            for (IfcEntity* p : e->parents)
                if (p && p->visitStamp == open && RelatesResources(p) && !touchedRelationships.count(p) &&
                    waitingOnTheTouched.insert(p).second)
                    spreading.push_back(p);
        }
    }
    std::erase_if(untouched, [this](IfcEntity* d) {
        return touchedRelationships.count(d) || waitingOnTheTouched.count(d);
    });
    for (IfcEntity* d : untouched) {
        if (StopAsked()) return;
        if (d->visitStamp == open) UseWhole(d);
    }
}

void KeptUsePass::KeepWhatTheTouchedLeaveIntact() {
    // Once the touched relationships are decided, one waiting on them is
    // as its model says it where each end it shares with them is written
    // all the same (a classification beside a material's kept one), and
    // goes with them otherwise (an approval of an objective that only a
    // left-out wall's property's constraint made anyone's).
    // Of each end only relationships name, how many of the touched and the
    // waiting name it, read once: an objective thousands of waiting ones
    // share is read once, not once for each of them.
    std::unordered_map<IfcEntity*, size_t> namedByTheTouched;
    auto sharers = [&](IfcEntity* e) -> size_t {
        auto [count, fresh] = namedByTheTouched.try_emplace(e, 0);
        if (fresh) {
            if (!NamedByRelationshipsAlone(e)) count->second = SIZE_MAX;
            else
                for (IfcEntity* p : e->parents)
                    count->second += p && (touchedRelationships.count(p) || waitingOnTheTouched.count(p));
        }
        return count->second;
    };
    for (bool more = !waitingOnTheTouched.empty(); more && !StopAsked();) {
        more = false;
        for (IfcEntity* d : waitingOnTheTouched) {
            if (StopAsked()) return;
            if (d->visitStamp != open) continue;
            const std::vector<IfcEntity*> ends = ReferencesOf(d);
            const bool intact = std::all_of(ends.begin(), ends.end(), [&](IfcEntity* e) {
                const size_t shared = sharers(e);
                if (shared == SIZE_MAX || WrittenNow(e)) return true;
                // d itself waits: it is one of them.
                return shared <= 1;
            });
            if (!intact) continue;
            UseWhole(d);
            more = true;
        }
    }
}

void KeptUsePass::UseWhole(IfcEntity* d) {
    d->visitStamp = used;
    for (IfcEntity* r : wholeLister.Of(d))
        if (r->visitStamp == open) Use(r);
    TakeReady();
}

void KeptUsePass::Take(IfcEntity* d) {
    // A description other than a relationship among resources: what it
    // alone names comes with it, and all it names where it is made of it.
    d->visitStamp = used;
    const bool whole = MadeOfWhatItNames(d);
    for (IfcEntity* r : wholeLister.Of(d))
        if (r->visitStamp == open && (whole || !Described(r))) Use(r);
    // What it names through a required attribute is used with it, whoever
    // else named it: an unlisted placement's axis that a later model's
    // context, joined with the written one, named too. Left out, it would
    // leave the attribute unset.
    const std::vector<IfcEntity*> required = requiredOf.Of(d, true);
    for (IfcEntity* r : required)
        if (r->visitStamp == open) Use(r);
}

void KeptUsePass::DecideRelationship(IfcEntity* d) {
    // A required end that only what the merge writes as another held (a
    // re-export's property whose set is written as the first copy's), with
    // no written copy in its place, is written nowhere: the relationship
    // goes with it rather than name a property no set holds.
    if (file)
        for (IfcEntity* r : requiredOf.Of(d, true))
            if (r->visitStamp == open && HeldAsAnother(r)) {
                WaitOn(r, d);
                return;
            }
    const StatementNeeds::Now now{
        [this](IfcEntity* r) { return EndWritten(r); },
        [this](IfcEntity* r) { return r->visitStamp == open || r->visitStamp == awaitingPlace; },
        [this](IfcEntity* r) { return r->visitStamp == open && LeftOutData(r); }};
    const StatementNeeds::Verdict verdict = needs.Decide(d, now);
    if (verdict.kind == StatementNeeds::Verdict::Kind::Wait) {
        for (IfcEntity* r : verdict.ends) WaitOn(r, d);
        return;
    }
    d->visitStamp = used;
    for (IfcEntity* r : verdict.ends)
        if (r->visitStamp == open) Use(r);
    TakeReady();
}

void KeptUsePass::Decide(IfcEntity* d) {
    if (RelatesResources(d)) {
        DecideRelationship(d);
        return;
    }
    // It describes what is used where it names a written object, or a used
    // instance that something besides descriptions refers to.
    const std::vector<IfcEntity*> named = lister.Of(d);
    const bool describesUsed = std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
        return IsResource(r) ? EndWritten(r) && Described(r) : EndWritten(r);
    });
    if (!describesUsed) {
        for (IfcEntity* r : named)
            if (IsResource(r) && (r->visitStamp == open || r->visitStamp == awaitingPlace) && Described(r))
                WaitOn(r, d);
        return;
    }
    // A later copy's free approval or reference naming only what is written
    // as the merged file's (the date an exchange rate shares) is the
    // written one alike that names the same: it would say it a second time.
    // So is a description of what is written as the merged file's (a
    // material's properties or styled representation, its own members
    // alike): it would describe that one a second time.
    // A description is asked once what it names is written somewhere, by
    // an earlier pass too (a library information whose reference a
    // repeated association writes as the first copy's): each member not
    // written yet is any of the written one's at its place.
    if (ends && DescribesWhatItNames(d)) {
        if (std::any_of(named.begin(), named.end(), [this](IfcEntity* r) { return WrittenPlace(r) != nullptr; }))
            if (ends->PlaceAsAWrittenDescriptionAlike(d, WrittenPlaces(named))) {
                Placed(d);
                return;
            }
    } else if (ends &&
               std::any_of(named.begin(), named.end(), [this](IfcEntity* r) { return r->visitStamp == placed; })) {
        if (ends->PlaceAsAWrittenDescriptionAlike(d, WrittenAs(named))) {
            Placed(d);
            return;
        }
    }
    Take(d);
    TakeReady();
}

IfcEntity* KeptUsePass::WrittenPlace(IfcEntity* r) const {
    if (r->visitStamp == placed) return FinalPlace(r);
    if (Settled(r)) return r;
    // An earlier pass gave it a written one's place (a later copy's library
    // reference whose association repeats the first copy's).
    if (!writtenAs || InScope(r)) return nullptr;
    IfcEntity* as = writtenAs(r);
    return as && as != r && written(as) ? as : nullptr;
}

std::vector<IfcEntity*> KeptUsePass::WrittenPlaces(const std::vector<IfcEntity*>& named) const {
    std::vector<IfcEntity*> at;
    for (IfcEntity* r : named) at.push_back(WrittenPlace(r));
    return at;
}

std::vector<IfcEntity*> KeptUsePass::WrittenAs(const std::vector<IfcEntity*>& named) const {
    std::vector<IfcEntity*> at;
    for (IfcEntity* r : named) {
        IfcEntity* place = WrittenPlace(r);
        if (!place) return {};
        at.push_back(place);
    }
    return at;
}

void KeptUsePass::TakeReady() {
    // The descriptions that what was used since made used.
    while (!ready.empty()) {
        IfcEntity* next = ready.back();
        ready.pop_back();
        if (next->visitStamp != open) continue;
        // A relationship among resources is decided again as a whole: the
        // part a used one made used is no reason to write its whole.
        if (RelatesResources(next)) {
            decidedAgain.push_back(next);
            continue;
        }
        Take(next);
    }
}

void KeptUsePass::DecideWhatWasReadied() {
    while (!decidedAgain.empty() && !StopAsked()) {
        IfcEntity* d = decidedAgain.back();
        decidedAgain.pop_back();
        if (d->visitStamp == open) Decide(d);
    }
}

void KeptUsePass::PlaceWhatAwaitsAList() {
    // What awaits a list: held by one used meanwhile, it is used as any
    // other; else it takes a written member's place, or keeps its own list.
    // Every member that can take a place takes it before any keeps its own:
    // a list kept for one member (a version's changed segment) then names
    // the others' places, and brings nothing else they would.
    std::vector<IfcEntity*> round, keepingTheirOwn;
    while (!awaiting.empty() && !StopAsked()) {
        round.swap(awaiting);
        awaiting.clear();
        keepingTheirOwn.clear();
        for (IfcEntity* y : round) {
            if (y->visitStamp != awaitingPlace) continue;
            if (!ListNeeded(y)) {
                Use(y, y);
                TakeReady();
                DecideWhatWasReadied();
            } else if (ends->PlaceInAWrittenList(y)) {
                Placed(y);
            } else {
                keepingTheirOwn.push_back(y);
            }
        }
        for (IfcEntity* y : keepingTheirOwn) {
            if (y->visitStamp != awaitingPlace) continue;
            Use(y, y);
            TakeReady();
            DecideWhatWasReadied();
        }
    }
}

void KeptUsePass::Apply() {
    // An end given the place of one that is itself written as another from
    // now on (a member written as another copy's) is written as that one.
    for (const auto& [x, placedAt] : placings) {
        IfcEntity* place = FinalPlace(placedAt);
        if (place == x) continue;
        // An end taken back goes with the relationships that took it, where
        // none of them is written.
        if (!takenBackEnds.empty()) {
            auto taking = takenBackEnds.find(x);
            if (taking != takenBackEnds.end() &&
                std::none_of(taking->second.begin(), taking->second.end(),
                             [&](IfcEntity* d) { return WrittenNow(d); }))
                continue;
            // Written as the place, it is no second member of a written
            // relationship of its model that names the place already.
            if (taking != takenBackEnds.end())
                for (IfcEntity* p : x->parents)
                    if (p && p->parents.empty() && written(p) && place->parents.contains(p) &&
                        std::find(taking->second.begin(), taking->second.end(), p) == taking->second.end() &&
                        file->withdraw)
                        file->withdraw(p, x);
        }
        (renamed.count(x) && file->rewriteAs ? file->rewriteAs : file->writeAs)(x, place);
    }
    // A member a later copy alone names joins the written one where it is
    // written, as what it is written as, unless that list names it already
    // (a reference that classifies itself among others names itself twice).
    std::unordered_map<IfcEntity*, std::set<std::pair<size_t, IfcEntity*>>> listed;
    auto inItsList = [&](IfcEntity* into, size_t position, IfcEntity* at) {
        auto [of, fresh] = listed.try_emplace(into);
        if (fresh)
            for (const auto& [place, e] : statements->EndsByPlace(into)) {
                of->second.emplace(place, e);
                of->second.emplace(place, FinalPlace(e));
            }
        return !of->second.emplace(position, at).second;
    };
    for (const Joining& joining : joinings) {
        IfcEntity* r = joining.member;
        IfcEntity* at = nullptr;
        if (r->visitStamp == used || Settled(r)) {
            at = r;
        } else if (r->visitStamp == placed) {
            at = FinalPlace(r);
            if (at == r) at = nullptr;
        } else if (r->marker == MarkerDeleted) {
            // Taken by its model's deletion: as another copy writes it.
            at = ends->WrittenInstance(r);
        }
        if (!at || inItsList(joining.into, joining.position, at)) continue;
        if (joining.into->TakeListMember(joining.position, at)) at->parents.insert(joining.into);
    }
    // No list names one instance twice: a member written as another that
    // its list names already (a later copy's member an earlier step joined,
    // its copy's own written as that one now) leaves it.
    std::unordered_set<IfcEntity*> touched;
    for (const auto& [x, placedAt] : placings)
        for (IfcEntity* p : x->parents)
            if (p && p->parents.empty() && RelatesResources(p) && written(p)) touched.insert(p);
    for (const Joining& joining : joinings) touched.insert(joining.into);
    for (IfcEntity* p : touched) {
        if (StopAsked()) return;
        // The first instance named so; one the input names twice stays.
        std::map<std::pair<size_t, IfcEntity*>, IfcEntity*> seen;
        for (const auto& [place, e] : statements->EndsByPlace(p)) {
            if (e->marker == MarkerDeleted) continue;
            IfcEntity* as = file->writtenCopy ? file->writtenCopy(e) : nullptr;
            auto [first, fresh] = seen.try_emplace({place, as ? as : e}, e);
            if (!fresh && first->second != e && file->withdraw) file->withdraw(p, e);
        }
    }
}

void KeptUsePass::Run() {
    GatherWhatIsInQuestion();
    if (StopAsked()) return;
    if (file && file->holdsRelationshipsAmongResources) DecideTheEndsPlaces();
    if (StopAsked()) return;
    if (file && file->CopiesStandForEachOther() && file->holdsRelationshipsAmongResources) {
        TakeBackWhatAnotherCopyWrites();
        NameTheLaterCopiesOfTakenMembers();
    }
    if (StopAsked()) return;
    if (file && file->holdsRelationshipsAmongResources) DecideTheStatements();
    if (!file || file->holdsRelationshipsAmongResources) KeepWhatTheChoiceDoesNotTouch();
    // What the written objects, and what stays outside the scope, use.
    std::vector<IfcEntity*> descriptions;
    for (IfcEntity* x : decided) {
        if (StopAsked()) return;
        if (x->visitStamp != open) continue;
        if (x->parents.empty()) {
            descriptions.push_back(x);
        } else if (std::any_of(x->parents.begin(), x->parents.end(), [&](IfcEntity* p) {
                       return p && (!IsResource(p) || !InScope(p)) && written(p);
                   })) {
            Use(x);
        }
    }
    TakeReady();
    for (IfcEntity* d : descriptions) {
        if (StopAsked()) return;
        if (d->visitStamp == open) Decide(d);
        DecideWhatWasReadied();
    }
    DecideWhatWasReadied();
    KeepWhatTheTouchedLeaveIntact();
    DecideWhatWasReadied();
    PlaceWhatAwaitsAList();
    // Stopped, nothing is decided: what is left open was not looked at.
    if (stops && stops->Stopped()) return;
    if (file) Apply();
    for (IfcEntity* x : decided) {
        if (StopAsked()) return;
        if (x->visitStamp == open) drop(x);
    }
}

}  // namespace

bool OnlyListOfAMember(IfcEntity* list, IfcEntity* member, const std::function<bool(IfcEntity*)>& written) {
    // Asked of every reference of every orphan: most members are of no
    // such class, which answers before the list's class is looked up.
    const SchemaClass* cls = SchemaClassOf(member);
    if (!cls || !cls->listedBy) return false;
    if (!ListsAsTheSchemaRequires(list, cls) || !written(member)) return false;
    return !ListedByOneOf(member, [&](IfcEntity* p) { return p != list && written(p); });
}

bool HeldForWrittenRelationshipsAlone(IfcEntity* x, const std::function<bool(IfcEntity*)>& settled,
                                      const std::function<bool(IfcEntity*)>& written) {
    auto writtenRelationship = [&](IfcEntity* p) { return WrittenRelationshipAmongResources(p, settled); };
    const bool named = std::any_of(x->parents.begin(), x->parents.end(), writtenRelationship);
    if (x->marker == MarkerDeleted || !named) return named;
    return settled(x) && std::all_of(x->parents.begin(), x->parents.end(), [&](IfcEntity* p) {
               return !p || !written(p) || writtenRelationship(p);
           });
}

void DropWhatKeptObjectsDoNotUse(const std::vector<IfcEntity*>& scope, const std::function<bool(IfcEntity*)>& written,
                                 const std::function<void(IfcEntity*)>& drop,
                                 const std::function<bool(IfcEntity*)>& leftOutByTheUser, StopPolls* stops,
                                 const MergedFileAccess* file, const std::function<IfcEntity*(IfcEntity*)>& writtenAs) {
    KeptUsePass(scope, written, drop, leftOutByTheUser, stops, file, writtenAs).Run();
}

}  // namespace IFC
