// The deletion step: decide for every instance whether it stays, recorded in
// the markers (1 keep, -9 deleted, 0 undecided). Nothing is freed here.
//
// Every traversal is iterative with an explicit stack: real models nest
// thousands of levels deep (long placement chains, large face sets) and must
// never overflow the call stack.
#include <algorithm>
#include <cwchar>
#include <unordered_map>
#include <unordered_set>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/KeptUse.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::HasTypeName;
using IFC::IfcEntity;
using IFC::ReferenceLister;
using IFC::ReferencesOf;
using IFC::MarkerDeleted;
using IFC::MarkerKeep;
using IFC::MarkerUndecided;

// What IsConnectedToKept remembers of an instance (its connectionCache),
// besides 2, deleted, in the generation that met it: connected to a kept
// instance, which holds for the pass while it is not deleted; reaching
// nothing kept, which holds for the pass, as the pass only deletes.
constexpr int8_t kConnected = 1;
constexpr int8_t kUnconnectedForThePass = 3;

// Everything one deletion collects and counts while it runs. DeleteObjects
// makes one for its run, a pass called on its own one for that call
// (DeletionScope); it goes with the run, finished, failed or cancelled, so
// that nothing one deletion collected (instances of a model freed since
// among them) reaches the next one.
struct IFC::DeletionRun {
    DeletionRun() : connectionGeneration(NewVisitStamp()), orphanPassStart(connectionGeneration) {}

    // Advanced before and during RemoveOrphans; stamps the instances a
    // connection query examined in this generation. Drawn from the visit
    // stamps that every pass uses, so that no other pass's stamp is taken
    // for one of this generation.
    int32_t connectionGeneration;
    // The generation RemoveOrphans began with: an instance found connected
    // to a kept one at any time during the pass stays so (the pass only
    // deletes components that were connected to nothing kept), so such
    // answers are kept across generations and long chains are searched
    // once, not once per member.
    int32_t orphanPassStart;

    void AdvanceGeneration() {
        const int32_t next = NewVisitStamp();
        if (next < connectionGeneration) orphanPassStart = next;  // the stamps wrapped
        connectionGeneration = next;
    }

    // Buffers the passes reuse from instance to instance.
    ReferenceLister references;
    ReferenceLister contexts;  // of declarations, asked while references' list is in use
    // Whether each declaration asked is a library's: one declaration of
    // thousands of types is asked for each of them.
    std::unordered_map<IfcEntity*, bool> declaredByALibrary;
    ReferenceQueue keepStack;
    // The frames and neighbours of IsConnectedToKept's search, and the
    // instances it holds. A frame's place is that of its instance among
    // them; its low mark the first place of one held that it reaches.
    struct Frame {
        IfcEntity* x;
        size_t first;
        size_t next;
        size_t end;
        bool referencesListed;
        uint32_t place;
        uint32_t low;
    };
    std::vector<Frame> connectionStack;
    std::vector<IfcEntity*> neighbours;
    std::vector<IfcEntity*> connectionHeld;

    // The stamp of the walks of one keep pass. The pass only ever marks
    // instances kept, so an instance whose references one walk followed has
    // everything below it kept already: later walks of the pass stop there.
    int32_t keepPassStamp = 0;

    // False while DeleteObjects knows that no instance is deleted: neither a
    // registered instance nor one that a registered instance references.
    bool deletionsMayExist = true;
    // False while DeleteObjects knows that no registered instance reads as
    // an empty aggregate.
    bool emptyAggregatesMayExist = true;

    // The instances the orphan cascade took that live relationships still
    // describe: those relationships are reduced or dropped by
    // IfcModel::DropWhatTheDroppedEmpties, which takes them from here.
    std::vector<IfcEntity*> describedAndGone;

    // While a pass only deletes (PropagateDeletions), where each instance
    // with many referrers last found a live one that keeps it: the
    // referrers before it had gone or keep nothing, and stay so. A group
    // given to every wall by an assignment of its own is asked once for
    // each assignment that goes with its wall, and would otherwise walk the
    // ones gone before it each time.
    bool onlyDeleting = false;
    std::unordered_map<const IfcEntity*, uint32_t> keeperAt;

    // The model's stop polls, which the walks that only see the run ask.
    StopPolls* stops = nullptr;
    bool StopAsked() const { return stops && stops->Asked(); }
};

// The model's running deletion, or one made for this call until it ends.
class IfcModel::DeletionScope {
public:
    explicit DeletionScope(IfcModel& model) : model(model) {
        if (!model.deletionRun) {
            own = std::make_unique<IFC::DeletionRun>();
            own->stops = &model.stops;
            model.deletionRun = own.get();
        }
    }
    ~DeletionScope() {
        if (own) model.deletionRun = nullptr;
    }
    DeletionScope(const DeletionScope&) = delete;
    DeletionScope& operator=(const DeletionScope&) = delete;
    IFC::DeletionRun& Run() const { return *model.deletionRun; }

private:
    IfcModel& model;
    std::unique_ptr<IFC::DeletionRun> own;
};

using IFC::DeletionRun;

namespace {

// Calls visit(x) for every undecided map instance in map order, and tick()
// after every map instance; stops with false when either answers false.
template <class Visit, class Tick>
bool ForEachUndecided(const IFC::MainContainer& container, Visit&& visit, Tick&& tick) {
    bool stopped = false;
    container.markerMap.ForEach([&](uint32_t, IfcEntity* x) {
        if (stopped || (container.stops && container.stops->Asked())) {
            stopped = true;
            return;
        }
        if (x->marker == MarkerUndecided && !visit(x)) {
            stopped = true;
            return;
        }
        // A stop the visit took is not told to the bar as progress.
        if ((container.stops && container.stops->Stopped()) || !tick()) stopped = true;
    });
    return !stopped;
}

using ClassMatch = IFC::NamedClasses::Match;

// Openings, the standard case of IFC4 and later among them. These questions
// are asked of every instance of a model.
bool IsOpening(IfcEntity* x) {
    static IFC::NamedClasses openings({L"IfcOpeningElement"}, ClassMatch::OrSubtype);
    return openings.Contains(x);
}

// Ports, the ones of every schema. An opening or a port is written only
// with the element it voids or serves.
bool IsPort(IfcEntity* x) {
    static IFC::NamedClasses ports({L"IfcPort"}, ClassMatch::OrSubtype);
    return ports.Contains(x);
}

// The relationships that make parts of an object, and where each names the
// whole: nesting and aggregation name it as their mandatory single
// reference and the parts in their list (an alignment nests its layouts, a
// layout its segments, a task its subtasks, an element of the later schemas
// its ports; a stair aggregates its flights); a port-to-element connection,
// the nesting of a port in the earlier schemas, names the port first and
// the element last, both mandatory; a voiding names the element first and
// its opening last.
enum class WholeAt : int8_t { NoPartRelation, Mandatory, LastMandatory, FirstMandatory };
struct PartRelation {
    const wchar_t* type;
    WholeAt whole;
    bool makesParts;  // false: a group's membership, which names its group as a nesting its whole
};
const PartRelation kPartRelations[] = {
    {L"IfcRelNests", WholeAt::Mandatory, true},
    {L"IfcRelAggregates", WholeAt::Mandatory, true},
    {L"IfcRelConnectsPortToElement", WholeAt::LastMandatory, true},
    {L"IfcRelVoidsElement", WholeAt::FirstMandatory, true},
    {L"IfcRelAssignsToGroup", WholeAt::Mandatory, false},
};

// The entry of kPartRelations x is an instance of, or null.
const PartRelation* PartRelationOf(IfcEntity* x) {
    static IFC::NamedClasses classes([] {
        std::vector<const wchar_t*> names;
        for (const PartRelation& relation : kPartRelations) names.push_back(relation.type);
        return names;
    }(), ClassMatch::OrSubtype);
    const int found = classes.IndexOf(x);
    return found < 0 ? nullptr : &kPartRelations[found];
}

// The whole a part relationship names, and its parts.
IfcEntity* WholeAndParts(IfcEntity* relation, WholeAt whole, IFC::ReferenceQueue& entries,
                         std::vector<IfcEntity*>& parts) {
    entries.clear();
    relation->CollectReferences(entries);
    IfcEntity* found = nullptr;
    for (const IFC::ReferenceEntry& entry : entries) {
        if (!entry.entity || !IFC::IsObject(entry.entity)) continue;
        if (entry.optional || (whole == WholeAt::FirstMandatory && found)) {
            parts.push_back(entry.entity);
        } else if (whole == WholeAt::LastMandatory && found) {
            parts.push_back(found);
            found = entry.entity;
        } else {
            found = entry.entity;
        }
    }
    return found;
}

// Calls fn(relation, entry, whole, parts) for every relationship of the
// file's map that kPartRelations lists and that names its whole, in
// ascending number order. The parts list is reused: it is valid during the
// call only.
template <class Fn>
void ForEachPartRelation(const IFC::MainContainer& container, Fn&& fn) {
    IFC::ReferenceQueue entries;
    std::vector<IfcEntity*> parts;
    container.idMap.ForEach([&](uint32_t, IfcEntity* x) {
        if (container.stops && container.stops->Asked()) return;
        const PartRelation* relation = PartRelationOf(x);
        if (!relation) return;
        parts.clear();
        if (IfcEntity* whole = WholeAndParts(x, relation->whole, entries, parts))
            fn(x, *relation, whole, parts);
    });
}

// What an object's Representation attribute names.
bool IsProductRepresentation(IfcEntity* x) {
    static IFC::NamedClasses classes({L"IfcProductRepresentation"}, ClassMatch::OrSubtype);
    return classes.Contains(x);
}

bool IsPlacement(IfcEntity* x) {
    static IFC::NamedClasses classes({L"IfcObjectPlacement"}, ClassMatch::OrSubtype);
    return classes.Contains(x);
}

// Whether a mandatory single reference of x is deleted.
bool HasDeletedMandatoryReference(DeletionRun& run, IfcEntity* x) {
    for (IfcEntity* r : run.references.Of(x, true))
        if (r->marker == MarkerDeleted) return true;
    return false;
}

bool AllParentsDeleted(IfcEntity* x) {
    for (IfcEntity* p : x->parents)
        if (p && p->marker != MarkerDeleted) return false;
    return true;
}

// Whether RemoveOrphans deletes x, though it is connected to a kept
// instance, because no live instance names it: a placement or a
// connection's surface geometry once every referrer is deleted. An owner
// history describes nothing: one that no live instance names goes, also
// where nothing ever named it, whatever else names its user or
// application (a lone actor), in every model of a merge alike.
bool GoesWithItsReferrers(IfcEntity* x) {
    static IFC::NamedClasses placements({L"IfcAxis2Placement3D", L"IfcConnectionSurfaceGeometry"},
                                        ClassMatch::OrSubtype);
    static IFC::NamedClasses histories({L"IfcOwnerHistory"}, ClassMatch::Exactly);
    if (histories.Contains(x)) return AllParentsDeleted(x);
    return placements.Contains(x) && !x->parents.empty() && AllParentsDeleted(x);
}

int AtLeastOne(int v) { return v < 1 ? 1 : v; }

bool IsPropertyDefinition(IfcEntity* x) {
    static IFC::NamedClasses classes({L"IfcPropertyDefinition"}, ClassMatch::OrSubtype);
    return classes.Contains(x);
}

bool IsTypeObject(IfcEntity* x) {
    static IFC::NamedClasses classes({L"IfcTypeObject"}, ClassMatch::OrSubtype);
    return classes.Contains(x);
}

// An object that has no place in the host's tree, so the host lists it
// under no project: a task, a schedule, a cost item, an actor, a group. No
// list decides it; the relationships that name it do, and once none of
// them took it, it is written. Products and projects are the host's to
// list, and a type goes with what it types.
bool IsDecidedByItsRelationships(IfcEntity* x) {
    static IFC::NamedClasses others({L"IfcProduct", L"IfcContext", L"IfcProject", L"IfcTypeObject"},
                                    ClassMatch::OrSubtype);
    return IFC::IsObject(x) && !others.Contains(x);
}

// Whether a declaration's context is a library, which offers its types to
// whoever needs them, used or not.
bool DeclaredByALibrary(DeletionRun& run, IfcEntity* declaration) {
    static IFC::NamedClasses libraries({L"IfcProjectLibrary"}, ClassMatch::OrSubtype);
    auto [known, fresh] = run.declaredByALibrary.try_emplace(declaration, false);
    if (fresh)
        for (IfcEntity* r : run.contexts.Of(declaration, true))
            if (libraries.Contains(r)) {
                known->second = true;
                break;
            }
    return known->second;
}

// Whether a live referrer p is a reason for x, which it names, to stay. A
// relationship that only says something about an object or a property set
// (classifies it, documents it, gives it a material or a template, gives a
// property set to it, declares a type in the project) is reduced or dropped
// with it, never the reason it stays; what such a relationship gives (the
// property set, the classification, the template) stays while it does.
bool KeepsAlive(DeletionRun& run, IfcEntity* p, IfcEntity* x) {
    if (IFC::IsResource(x)) return true;
    // The typing relationship comes first: in the earlier schema it is a
    // kind of property relationship, and keeps its type.
    if (IFC::IsOfKind(p, IFC::kTypesObjects)) return true;
    if (IFC::IsOfKind(p, IFC::kDescribesOnly)) return false;
    enum Describing { Template, Properties, Declares };
    static IFC::NamedClasses describing({L"IfcRelDefinesByTemplate", L"IfcRelDefinesByProperties", L"IfcRelDeclares"},
                                        ClassMatch::OrSubtype);
    switch (describing.IndexOf(p)) {
        case Template: return !IFC::IsPropertySetDefinition(x);
        case Properties: return IsPropertyDefinition(x);
        case Declares: return !IsTypeObject(x) || DeclaredByALibrary(run, p);
        default: return true;
    }
}

bool NothingLiveKeeps(DeletionRun& run, IfcEntity* x) {
    // A few referrers are read as they are; the walk of many resumes where
    // it last found a keeper.
    constexpr uint32_t kFew = 16;
    IfcEntity* const* parents = x->parents.begin();
    const uint32_t count = static_cast<uint32_t>(x->parents.size());
    const bool resumed = run.onlyDeleting && count > kFew;
    uint32_t first = 0;
    if (resumed)
        if (auto found = run.keeperAt.find(x); found != run.keeperAt.end() && found->second < count)
            first = found->second;
    for (uint32_t i = first; i < count; ++i) {
        IfcEntity* p = parents[i];
        if (!p || p->marker == MarkerDeleted || !KeepsAlive(run, p, x)) continue;
        if (resumed && i != first) run.keeperAt[x] = i;
        return false;
    }
    return true;
}

// Deletes, depth first from the back of `stack`, every undecided instance
// that no live referrer keeps, and goes on into what it references. What a
// kept instance or a relationship is, is not decided here: a relationship
// is decided by its own ends (DeleteIfBroken), never because what named it
// went, so a boundary stays when the boundary naming it as its parent goes;
// nor is the last list of a live member its schema allows only in such a
// list (a layer set of a layer a kept wall is given): what uses the member
// decides it (DropWhatOnlyDescriptionsKeep).
void DeleteOrphansFrom(DeletionRun& run, std::vector<IfcEntity*>& stack) {
    static const std::function<bool(IfcEntity*)> live = [](IfcEntity* x) { return x->marker != MarkerDeleted; };
    while (!stack.empty()) {
        if (run.StopAsked()) return;
        IfcEntity* e = stack.back();
        stack.pop_back();
        if (e->marker != MarkerUndecided || IFC::IsRelationship(e) || !NothingLiveKeeps(run, e)) continue;
        const std::vector<IfcEntity*>& refs = run.references.Of(e);
        if (std::any_of(refs.begin(), refs.end(), [e](IfcEntity* r) { return IFC::OnlyListOfAMember(e, r, live); }))
            continue;
        e->marker = MarkerDeleted;
        if (!AllParentsDeleted(e)) run.describedAndGone.push_back(e);
        stack.insert(stack.end(), refs.begin(), refs.end());
    }
}

}  // namespace

bool IfcModel::ProgressOrCancel(bool answer) {
    // A false progress answer means the user pressed cancel; the question
    // decides, and a Yes holds for the rest of the step (StopPolls). Without
    // the question's texts nothing is asked.
    if (stops.Running()) return stops.Answer(answer);
    return !answer && container && questionTexts && AskCancelQuestion(questionTexts);
}

// The passes rely on every marker being 0 on entry. A caller that did not
// reset them (the markers still hold entity numbers) would leave nothing
// undecided: no cascade, no orphan removal, and references to deleted
// instances in mandatory positions of kept ones. So numbered markers are
// cleared first; deletions already decided (-9, for instance by the unit
// adjustment) are kept.
bool IfcModel::AnyNumberedMarker() const {
    const StopPolls::Pass pass(&stops, __func__);
    bool numbered = false;
    container->markerMap.ForEach([&](uint32_t, IfcEntity* x) {
        if (!StopAsked()) numbered = numbered || x->marker > MarkerKeep;
    });
    return numbered;
}

void IfcModel::ClearNumberedMarkers() {
    const StopPolls::Pass pass(&stops, __func__);
    const DeletionScope scope(*this);
    ReferenceLister& references = scope.Run().references;
    const int32_t handled = IFC::NewVisitStamp();
    std::vector<IfcEntity*> stack;
    for (auto& [number, x] : container->markerMap) {
        if (!x) continue;
        stack.push_back(x);
        while (!stack.empty()) {
            if (StopAsked()) return;
            IfcEntity* e = stack.back();
            stack.pop_back();
            if (e->visitStamp == handled) continue;
            e->visitStamp = handled;
            if (e->marker != MarkerDeleted) e->marker = MarkerUndecided;
            const std::vector<IfcEntity*>& refs = references.Of(e);
            stack.insert(stack.end(), refs.begin(), refs.end());
        }
    }
}

bool IfcModel::DeleteObjects(ObjectList& toDelete, ObjectList& toKeep, bool visit, bool deleteOpenings,
                             int fileCount) {
    if (!container) return true;
    // This run's own state, gone when it returns, whatever it returns.
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    // Every pass polls for a stop (StopAsked); the step returns at its next
    // check after one, whichever pass took it.
    const StopScope polls(*this);
    int bar = 10;
    // A merge into this model after the deletion starts from the whole model.
    mergedTarget.reset();
    leftOutWholes.clear();
    int n = fileCount < 1 ? 1 : fileCount;
    std::wstring text = L"1/3";
    const StopPolls::BarShown shown(&stops, &bar, &text);
    if (ProgressOrCancel(progressCallback(10, AtLeastOne(3 / n), &text, false, 10))) return false;
    if (ProgressOrCancel(progressCallback(20, AtLeastOne(3 / n), &text, true, 20))) return false;
    // Numbered and deleted markers are looked for on the referrer walk's way
    // through every instance when that walk runs; nothing before reads a
    // marker. Without the walk, deletions are taken to exist.
    const bool linking = !container->linksBuilt;
    IFC::MainContainer::MarkerCensus census;
    census.deleted = true;
    census.emptyAggregate = true;
    if (!container->FillParentsLists(false, 20, 50, AtLeastOne(4 / n), &text, true, linking ? &census : nullptr))
        return false;
    if (!linking) census.numbered = AnyNumberedMarker();
    if (census.numbered) ClearNumberedMarkers();
    if (visit) DeleteUnrelatedObjects();
    bar = 65;
    if (StepStopped() || ProgressOrCancel(progressCallback(65, AtLeastOne(5 / n), &text, true, 65))) return false;

    if (deleteOpenings) {
        // Every opening of the file, whatever its number: files with gaps in
        // their numbering have openings above the instance count.
        std::vector<std::pair<uint32_t, IfcEntity*>> bySource(container->idMap.begin(), container->idMap.end());
        std::sort(bySource.begin(), bySource.end());
        for (auto& [number, x] : bySource) {
            if (StopAsked()) return false;
            if (x && IsOpening(x)) toDelete.emplace_back(static_cast<int32_t>(number), static_cast<int32_t>(number));
        }
        std::erase_if(toKeep, [this](const ObjectPair& pair) {
            IfcEntity* x = StopAsked() ? nullptr : container->FindByOriginalNumber(static_cast<uint32_t>(pair.first));
            return x && IsOpening(x);
        });
    }

    // Until something is left out, every opening, port and group stays
    // with what it belongs to, and no placement can be cut.
    const bool leavesOut = census.deleted || !toDelete.empty();
    const Belongings held = leavesOut ? ListBelongings() : Belongings();
    FeaturesGoWithTheirElements(held, toKeep, toDelete, deleteOpenings);

    if (!MarkEntitiesAndChildrenToDelete(toDelete)) return false;
    if (!MarkEntitiesAndChildrenAndParentsToSave(toKeep, toDelete, held.wholesOf)) return false;
    bar = 100;
    if (ProgressOrCancel(progressCallback(100, AtLeastOne(5 / n), &text, true, 100))) return false;

    text = L"2/3";
    bar = 0;
    // Until something is deleted no mandatory reference can be: the sweep
    // need not list the references of the undecided instances.
    run.deletionsMayExist = leavesOut;
    run.emptyAggregatesMayExist = census.emptyAggregate;
    const bool propagated = PropagateDeletions(AtLeastOne(5 / n), &text);
    run.deletionsMayExist = true;
    run.emptyAggregatesMayExist = true;
    if (!propagated) return false;
    LeaveOutGroupsOfLeftOutMembers(held);
    bar = 50;
    if (StepStopped() || !ProcessPropertyRelations(toDelete, AtLeastOne(5 / n), &text)) return false;

    text = L"3/3";
    bar = 0;
    KeepTypesThatTypeNothing();
    if (StepStopped() || !RemoveOrphans(progressCallback, AtLeastOne(10 / n), &text)) return false;
    if (leavesOut) {
        KeepPlacementChainsWhole();
        DropWhatOnlyDescriptionsKeep();
    }
    return !StepStopped();
}

void IfcModel::DropWhatTheDroppedEmpties(const std::vector<IfcEntity*>& dropped, bool undecidedOnly) {
    // An instance that still names a dropped one may now hold fewer members
    // than its schema asks (a relationship among resources whose related
    // material went), or lack a required reference: it is not written
    // either, and its own referrers are looked at in turn. Each referrer is
    // looked at once per wave, after every drop of the wave: a layer that
    // names the bodies of thousands of dropped walls is tested once, not once
    // per body, as each test reads all its members. What DeleteIfBroken
    // cascades to has no referrer left to look at, but for the relationships
    // that only describe an object or a property set the cascade took (a
    // classification, a template relationship): those are looked at as every
    // other referrer is.
    const DeletionScope scope(*this);
    std::vector<IfcEntity*>& describedAndGone = scope.Run().describedAndGone;
    std::vector<IfcEntity*> wave(dropped.begin(), dropped.end());
    std::vector<IfcEntity*> referrers;
    for (;;) {
        wave.insert(wave.end(), describedAndGone.begin(), describedAndGone.end());
        describedAndGone.clear();
        if (wave.empty()) break;
        const int32_t listed = IFC::NewVisitStamp();
        referrers.clear();
        for (IfcEntity* x : wave) {
            if (StopAsked()) return;
            for (IfcEntity* p : x->parents)
                if (p && p->marker != MarkerDeleted && p->visitStamp != listed &&
                    (!undecidedOnly || p->marker == MarkerUndecided)) {
                    p->visitStamp = listed;
                    referrers.push_back(p);
                }
        }
        wave.clear();
        for (IfcEntity* p : referrers) {
            if (StopAsked()) return;
            if (p->marker != MarkerDeleted && DeleteIfBroken(p)) wave.push_back(p);
        }
    }
}

IfcModel::Belongings IfcModel::ListBelongings() const {
    const StopPolls::Pass pass(&stops, __func__);
    Belongings held;
    ForEachPartRelation(*container, [&held](IfcEntity* x, const PartRelation& relation, IfcEntity* whole,
                                            const std::vector<IfcEntity*>& parts) {
        if (!relation.makesParts) {
            std::vector<IfcEntity*>& members = held.membersOf[whole];
            members.insert(members.end(), parts.begin(), parts.end());
            return;
        }
        for (IfcEntity* part : parts) {
            if (IsOpening(part) || IsPort(part)) held.elementOf.emplace_back(part, whole);
            if (x->marker != MarkerDeleted) held.wholesOf.emplace(part, whole);
        }
    });
    return held;
}

void IfcModel::FeaturesGoWithTheirElements(const Belongings& held, ObjectList& toKeep, ObjectList& toDelete,
                                           bool openingsDeleted) {
    const StopPolls::Pass pass(&stops, __func__);
    if (held.elementOf.empty()) return;
    // What the lists decide, by instance, with its number: kept is true.
    struct Fate {
        bool kept;
        int32_t number;
    };
    std::unordered_map<IfcEntity*, Fate> fates;
    for (const ObjectList* list : {&toKeep, &toDelete})
        for (const ObjectPair& pair : *list) {
            if (StopAsked()) return;
            if (IfcEntity* x = container->FindByOriginalNumber(static_cast<uint32_t>(pair.first)))
                fates.emplace(x, Fate{list == &toKeep, pair.first});
        }

    // An element left out takes its openings and ports with it; a kept one
    // keeps its openings, and its ports as they are decided on their own.
    // An opening of an opening follows the first: rounds until nothing
    // changes, no more than there are features (the longest chain).
    std::unordered_map<IfcEntity*, bool> decided;
    for (size_t round = 0; round <= held.elementOf.size(); ++round) {
        bool changed = false;
        for (const auto& [feature, element] : held.elementOf) {
            if (StopAsked()) return;
            auto followed = decided.find(element);
            auto listed = fates.find(element);
            if (followed == decided.end() && listed == fates.end()) continue;
            const bool kept = followed != decided.end() ? followed->second : listed->second.kept;
            if (kept && (!IsOpening(feature) || openingsDeleted)) continue;
            auto [entry, added] = decided.emplace(feature, kept);
            if (!added && entry->second == kept) continue;
            entry->second = kept;
            changed = true;
        }
        if (!changed) break;
    }
    if (decided.empty()) return;

    // The numbers of the features the lists do not hold (ports of the
    // earlier schemas in no spatial structure): from the file's map.
    const int32_t unlisted = IFC::NewVisitStamp();
    bool anyUnlisted = false;
    for (const auto& [feature, kept] : decided)
        if (!fates.count(feature)) {
            feature->visitStamp = unlisted;
            anyUnlisted = true;
        }
    if (anyUnlisted)
        container->idMap.ForEach([&](uint32_t number, IfcEntity* x) {
            if (!StopAsked() && x->visitStamp == unlisted) fates.emplace(x, Fate{false, static_cast<int32_t>(number)});
        });
    if (StepStopped()) return;

    std::unordered_map<int32_t, int32_t> moveToKeep, moveToDelete;  // feature number, element number
    for (const auto& [feature, element] : held.elementOf) {
        auto followed = decided.find(feature);
        auto own = fates.find(feature);
        if (followed == decided.end() || own == fates.end()) continue;
        auto whole = fates.find(element);
        const int32_t wholeNumber = whole == fates.end() ? own->second.number : whole->second.number;
        (followed->second ? moveToKeep : moveToDelete).emplace(own->second.number, wholeNumber);
    }
    auto move = [](std::unordered_map<int32_t, int32_t>& moving, ObjectList& from, ObjectList& to) {
        std::erase_if(from, [&moving](const ObjectPair& pair) { return moving.count(pair.first) != 0; });
        for (ObjectPair& pair : to) {
            auto found = moving.find(pair.first);
            if (found == moving.end()) continue;
            pair.second = found->second;
            moving.erase(found);
        }
        for (const auto& [number, whole] : moving) to.emplace_back(number, whole);
    };
    move(moveToKeep, toDelete, toKeep);
    move(moveToDelete, toKeep, toDelete);
}

void IfcModel::LeaveOutGroupsOfLeftOutMembers(const Belongings& held) {
    const StopPolls::Pass pass(&stops, __func__);
    // A group is decided once all its members are: one whose members all
    // went goes, which may leave the group it is a member of without any.
    // A group without a member in its file stays as it is. Decided in one
    // walk: each group counts its live members, each member knows its
    // groups, and the groups that lose their last member go in waves, so
    // a chain of nested groups costs as much as its length.
    std::unordered_map<IfcEntity*, size_t> liveMembers;
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> groupsOf;
    for (const auto& [group, members] : held.membersOf) {
        if (members.empty()) continue;
        liveMembers.emplace(group, 0);
        const int32_t listed = IFC::NewVisitStamp();  // a member named twice belongs once
        for (IfcEntity* member : members)
            if (member->visitStamp != listed) {
                member->visitStamp = listed;
                groupsOf[member].push_back(group);
            }
    }
    // Counts every live group's live members, all before any group goes,
    // and hands back the groups left without one.
    std::vector<IfcEntity*> wave;
    auto countAll = [&]() {
        for (auto& [group, live] : liveMembers) {
            if (StopAsked()) return;
            if (group->marker == MarkerDeleted) continue;
            const int32_t counted = IFC::NewVisitStamp();
            live = 0;
            for (IfcEntity* member : held.membersOf.at(group))
                if (member->visitStamp != counted && member->marker != MarkerDeleted) {
                    member->visitStamp = counted;
                    ++live;
                }
        }
        for (auto& [group, live] : liveMembers)
            if (live == 0 && group->marker != MarkerDeleted) wave.push_back(group);
    };
    // What the dropped groups' relationships take (their membership, the
    // buildings a system serves, their property definitions) may take
    // other members with it: the live members are counted again once the
    // waves end, and again only when that found more.
    for (countAll(); !wave.empty() && !StepStopped(); countAll()) {
        while (!wave.empty() && !StepStopped()) {
            const std::vector<IfcEntity*> gone = std::move(wave);
            wave.clear();
            for (IfcEntity* group : gone) group->marker = MarkerDeleted;
            DropWhatTheDroppedEmpties(gone);
            for (IfcEntity* group : gone) CascadeToReferences(group);
            DropWhatTheDroppedEmpties({});
            for (IfcEntity* group : gone) {
                auto holders = groupsOf.find(group);
                if (holders == groupsOf.end()) continue;
                for (IfcEntity* holder : holders->second) {
                    size_t& live = liveMembers[holder];
                    if (live > 0 && --live == 0 && holder->marker != MarkerDeleted) wave.push_back(holder);
                }
            }
        }
    }
}

void IfcModel::KeepTypesThatTypeNothing() {
    const StopPolls::Pass pass(&stops, __func__);
    // No left-out object is typed by such a type, so nothing the lists
    // decided takes it: it stays as it is, with its property sets and
    // representation maps, whatever it is connected to (a type of an IFC4
    // file needs no owner history, and may share nothing with a kept
    // instance). So does a type a library declares, whatever it types: the
    // library offers it to whoever needs it, and stays with it, also where
    // no declaration of the project names the library.
    static IFC::NamedClasses declaring({L"IfcRelDeclares"}, ClassMatch::OrSubtype);
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    std::vector<IfcEntity*> kept;
    auto keeps = [&](IfcEntity* x) {
        bool types = false;
        for (IfcEntity* p : x->parents) {
            if (!p) continue;
            if (IFC::IsOfKind(p, IFC::kTypesObjects))
                types = true;
            else if (p->marker != MarkerDeleted && declaring.Contains(p) && DeclaredByALibrary(run, p))
                return true;
        }
        return !types;
    };
    // Asked of every instance of the map: the marker, the cheapest test,
    // comes first.
    container->markerMap.ForEach([&](uint32_t, IfcEntity* x) {
        if (x->marker == MarkerUndecided && !StopAsked() && IsTypeObject(x) && keeps(x)) kept.push_back(x);
    });
    for (IfcEntity* x : kept) {
        if (StopAsked()) return;
        x->marker = MarkerKeep;
        KeepAllReachable(x);
    }
}

void IfcModel::KeepPlacementChainsWhole() {
    const StopPolls::Pass pass(&stops, __func__);
    // A kept object's placement relative to a left-out object's keeps that
    // placement, as the keep pass keeps the chain of every listed object:
    // cut, the object would move to the origin.
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    std::vector<IfcEntity*> cut;
    container->markerMap.ForEach([&cut, &run](uint32_t, IfcEntity* x) {
        if (run.StopAsked() || x->marker == MarkerDeleted || !IsPlacement(x)) return;
        for (IfcEntity* r : run.references.Of(x))
            if (r->marker == MarkerDeleted) {
                cut.push_back(x);
                return;
            }
    });
    run.keepPassStamp = IFC::NewVisitStamp();
    for (IfcEntity* x : cut) {
        if (StopAsked()) break;
        KeepAllReachable(x);
    }
    run.keepPassStamp = 0;
}

void IfcModel::KeepPartsOfKeptObjects(ObjectList& toKeep, ObjectList& toDelete, const ObjectList& excluded) {
    const StopPolls::Pass pass(&stops, __func__);
    if (!container || toKeep.empty()) return;
    // Whole and parts by the relationships that make parts of an object
    // (see kPartRelations).
    std::unordered_map<IfcEntity*, std::vector<IfcEntity*>> partsOf;
    std::unordered_map<IfcEntity*, int32_t> numberOf;
    ForEachPartRelation(*container, [&](IfcEntity* x, const PartRelation& relation, IfcEntity* of,
                                        const std::vector<IfcEntity*>& parts) {
        if (x->marker == MarkerDeleted || !relation.makesParts) return;
        std::vector<IfcEntity*>& listed = partsOf[of];
        listed.insert(listed.end(), parts.begin(), parts.end());
        for (IfcEntity* part : parts) numberOf.emplace(part, 0);
    });
    if (partsOf.empty()) return;
    for (const auto& [number, x] : container->idMap) {
        if (StopAsked()) return;
        auto found = x ? numberOf.find(x) : numberOf.end();
        if (found != numberOf.end()) found->second = static_cast<int32_t>(number);
    }

    std::unordered_set<int32_t> decided;
    for (const ObjectPair& pair : excluded) decided.insert(pair.first);
    for (const ObjectPair& pair : toKeep) decided.insert(pair.first);
    std::unordered_set<int32_t> added;
    std::vector<std::pair<IfcEntity*, int32_t>> pending;  // a kept whole and its number
    for (const ObjectPair& pair : toKeep)
        if (IfcEntity* x = container->FindByOriginalNumber(static_cast<uint32_t>(pair.first)))
            pending.emplace_back(x, pair.first);
    while (!pending.empty()) {
        if (StopAsked()) return;
        const auto [whole, wholeNumber] = pending.back();
        pending.pop_back();
        auto parts = partsOf.find(whole);
        if (parts == partsOf.end()) continue;
        for (IfcEntity* part : parts->second) {
            const int32_t number = numberOf[part];
            if (number == 0 || !decided.insert(number).second) continue;
            // Hung under its whole, as the host's tree hangs it.
            toKeep.emplace_back(number, wholeNumber);
            added.insert(number);
            pending.emplace_back(part, number);
        }
    }
    if (!added.empty())
        std::erase_if(toDelete, [&added](const ObjectPair& pair) { return added.count(pair.first) != 0; });
}

bool IfcModel::MarkEntitiesAndChildrenToDelete(const ObjectList& toDelete) {
    const StopPolls::Pass pass(&stops, __func__);
    // Only the objects themselves: what they use (an owner history, a
    // placement, an address, a quantity) is written while any written
    // instance uses it, and that is known once every object and
    // relationship is decided (DropWhatOnlyDescriptionsKeep).
    for (const ObjectPair& pair : toDelete) {
        if (StopAsked()) return false;
        if (IfcEntity* x = container->FindByOriginalNumber(static_cast<uint32_t>(pair.first)))
            x->marker = MarkerDeleted;
    }
    return true;
}

bool IfcModel::MarkEntitiesAndChildrenAndParentsToSave(const ObjectList& toKeep, const ObjectList& toDelete,
                                                       const WholesOfParts& wholesOf) {
    const StopPolls::Pass pass(&stops, __func__);
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    parentNumbers.clear();
    for (const ObjectList* list : {&toDelete, &toKeep})
        for (const ObjectPair& pair : *list) {
            if (StopAsked()) return false;
            if (pair.first == pair.second) continue;
            IfcEntity* x = container->FindByOriginalNumber(static_cast<uint32_t>(pair.first));
            if (x) parentNumbers[x] = pair.second;
        }
    run.keepPassStamp = IFC::NewVisitStamp();
    for (const ObjectPair& pair : toKeep) {
        if (StopAsked()) {
            run.keepPassStamp = 0;
            parentNumbers.clear();
            return false;
        }
        IfcEntity* x = container->FindByOriginalNumber(static_cast<uint32_t>(pair.first));
        if (!x) continue;
        x->marker = MarkerKeep;
        KeepAllReachable(x);
        KeepParentChain(x, wholesOf);
    }
    run.keepPassStamp = 0;
    parentNumbers.clear();
    return !StepStopped();
}

void IfcModel::KeepAllReachable(IfcEntity* x) {
    // Everything reachable is kept whatever the order of the walk, so the
    // references go onto the stack as CollectReferences gives them.
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    const int32_t expanded = run.keepPassStamp ? run.keepPassStamp : IFC::NewVisitStamp();
    x->visitStamp = expanded;
    IFC::ReferenceQueue& stack = run.keepStack;
    stack.clear();
    IFC::PushReferences(x, stack);
    while (!stack.empty()) {
        if (run.StopAsked()) return;
        IfcEntity* r = stack.back().entity;
        stack.pop_back();
        if (!r) continue;
        r->marker = MarkerKeep;
        if (r->visitStamp == expanded) continue;
        r->visitStamp = expanded;
        IFC::PushReferences(r, stack);
    }
}

void IfcModel::KeepParentChain(IfcEntity* x, const WholesOfParts& wholesOf) {
    // Walks up the host's object tree; each parent is kept with what it
    // needs. The tree hangs an object under one parent, the first the file
    // relates it to: an object both contained in a storey and nested in (or
    // aggregated by) a wall hangs under whichever relationship comes first
    // in the file. So the wholes its part relationships name are kept too
    // where the lists left them out, and what a hide keeps does not depend
    // on the order of the records. A walk ends at an instance already
    // decided (positive marker) or without a known parent; a cyclic tree
    // ends when it meets a parent it already kept.
    std::vector<IfcEntity*> pending{x};
    auto keep = [&](IfcEntity* p) {
        if (!p || p->marker > 0) return;
        if (HasTypeName(p, L"IfcProject")) KeepAllReachable(p);
        KeepWhole(p, p->marker == MarkerDeleted);
        // Marked now rather than after the wholes above it, so that a cycle
        // stops here.
        p->marker = MarkerKeep;
        pending.push_back(p);
    };
    while (!pending.empty()) {
        IfcEntity* current = pending.back();
        pending.pop_back();
        if (auto found = parentNumbers.find(current); found != parentNumbers.end())
            keep(container->FindByOriginalNumber(static_cast<uint32_t>(found->second)));
        for (auto [at, end] = wholesOf.equal_range(current); at != end; ++at)
            if (at->second->marker == MarkerDeleted) keep(at->second);
    }
}

void IfcModel::KeepWhole(IfcEntity* whole, bool leftOut) {
    // A whole is written because a kept object belongs to it: it keeps
    // every value it holds (an address, its owner history, its placement)
    // with what they name, but not its representation, which shows the
    // whole, not the kept part. A whole the lists left out is written
    // without it, unless another instance shares it (that one's fate is
    // decided as every use is); one they did not decide keeps its own.
    if (leftOut) leftOutWholes.push_back(whole);
    for (IfcEntity* r : ReferencesOf(whole)) {
        if (IsProductRepresentation(r)) {
            if (leftOut && std::all_of(r->parents.begin(), r->parents.end(),
                                       [whole](IfcEntity* p) { return !p || p == whole; }))
                r->marker = MarkerDeleted;
            continue;
        }
        r->marker = MarkerKeep;
        KeepAllReachable(r);
    }
}

void IfcModel::CascadeToReferences(IfcEntity* x) {
    // Each reference in turn, as DeleteIfOrphaned would take them one by one.
    const DeletionScope scope(*this);
    std::vector<IfcEntity*> stack = scope.Run().references.Of(x);
    std::reverse(stack.begin(), stack.end());
    DeleteOrphansFrom(scope.Run(), stack);
}

bool IfcModel::DeleteIfBroken(IfcEntity* x, bool referencesMayBeDeleted) {
    const DeletionScope scope(*this);
    if (!x->IsEmptyAggregate() &&
        !(referencesMayBeDeleted && (x->LostItsEnds() || HasDeletedMandatoryReference(scope.Run(), x))))
        return false;
    x->marker = MarkerDeleted;
    CascadeToReferences(x);
    return true;
}

void IfcModel::DeleteIfOrphaned(IfcEntity* y) {
    const DeletionScope scope(*this);
    std::vector<IfcEntity*> stack{y};
    DeleteOrphansFrom(scope.Run(), stack);
}

bool IfcModel::PropagateDeletions(int weight, const std::wstring* text) {
    const StopPolls::Pass pass(&stops, __func__);
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    // Nothing comes back in this pass: a referrer gone stays gone.
    struct OnlyDeleting {
        DeletionRun& run;
        explicit OnlyDeleting(DeletionRun& run) : run(run) { run.onlyDeleting = true; }
        ~OnlyDeleting() {
            run.onlyDeleting = false;
            run.keeperAt.clear();
        }
    } onlyDeleting(run);
    int perStep = static_cast<int>(container->markerMap.size() / 50) * 2;
    int countdown = perStep;
    int steps = 0;
    auto tick = [&]() {
        if (countdown == 1) {
            if (steps <= 50) {
                ++steps;
                if (ProgressOrCancel(progressCallback(steps, weight, text, false, 50))) return false;
            }
            countdown = perStep;
        } else {
            --countdown;
        }
        return true;
    };
    std::vector<IfcEntity*> broken;
    auto visit = [&](IfcEntity* x) {
        if (DeleteIfBroken(x, run.deletionsMayExist)) {
            run.deletionsMayExist = true;
            broken.push_back(x);
        }
        return true;
    };
    if (!run.deletionsMayExist && !run.emptyAggregatesMayExist) {
        // Nothing is deleted and nothing reads as empty, so the sweep would
        // delete nothing: only its progress is told, as the sweep tells it.
        for (size_t i = container->markerMap.size(); i > 0; --i)
            if (StopAsked() || !tick()) return false;
        return true;
    }
    // One sweep finds what the lists and the input break; what that breaks
    // in turn is found from the referrers of what the sweep deleted, in
    // waves, rather than by sweeping the whole model again until nothing
    // changes. An instance the lists keep stays, broken or not.
    if (!ForEachUndecided(*container, visit, tick)) return false;
    DropWhatTheDroppedEmpties(broken, true);
    return !StepStopped();
}

bool IfcModel::ProcessPropertyRelations(const ObjectList& toDelete, int weight, const std::wstring* text) {
    const StopPolls::Pass pass(&stops, __func__);
    int perStep = static_cast<int>(toDelete.size() / 50);
    int countdown = perStep;
    int steps = 50;
    // The property relationships of the left-out objects, each listed once:
    // one relationship often defines every wall of a model, and is looked
    // at once after all of them, not once per wall.
    const int32_t listed = IFC::NewVisitStamp();
    std::vector<IfcEntity*> relations;
    for (const ObjectPair& pair : toDelete) {
        if (StopAsked()) return false;
        IfcEntity* x = container->FindByOriginalNumber(static_cast<uint32_t>(pair.first));
        if (x) {
            auto* site = HasTypeName(x, L"IfcSite") ? dynamic_cast<IFC::IfcSiteVirtual*>(x) : nullptr;
            if (site) {
                // Only a site that is itself deleted takes what it references
                // with it, and only what nothing live still uses: the placement
                // that kept buildings are placed relative to, or the shared
                // owner history, must stay.
                if (x->marker == MarkerDeleted) {
                    for (IfcEntity* r : ReferencesOf(x)) DeleteIfOrphaned(r);
                    site->ClearRepresentation();
                }
            } else {
                for (IfcEntity* c : x->parents)
                    if (c && c->visitStamp != listed && HasTypeName(c, L"IfcRelDefinesByProperties")) {
                        c->visitStamp = listed;
                        relations.push_back(c);
                    }
            }
        }
        if (--countdown <= 0) {
            countdown = perStep;
            if (steps <= 100) {
                ++steps;
                if (ProgressOrCancel(progressCallback(steps, weight, text, true, 100))) return false;
            }
        }
    }
    for (IfcEntity* c : relations) {
        if (StopAsked()) return false;
        LeaveOutPropertiesOfNobody(c);
    }
    DropWhatTheDroppedEmpties({});
    return !StepStopped();
}

void IfcModel::LeaveOutPropertiesOfNobody(IfcEntity* c) {
    // A property relationship whose related objects are all left out goes;
    // its property sets go with it once no live instance keeps them (a
    // template relationship, a classification or a document association
    // naming one is reduced or dropped with it).
    auto* relation = dynamic_cast<IFC::VirtualPropertyRelation*>(c);
    if (!relation || c->marker == MarkerDeleted) return;
    std::deque<IfcEntity*> related;
    relation->CollectRelatedObjects(related);
    for (IfcEntity* o : related)
        if (StopAsked() || (o && o->marker != MarkerDeleted)) return;
    c->marker = MarkerDeleted;
    CascadeToReferences(c);
    DropWhatTheDroppedEmpties({c});
}

int IfcModel::IsConnectedToKept(IfcEntity* start) {
    // Depth-first over parents, then references, with an explicit stack in
    // place of recursion, keeping the strongly connected components of what
    // it meets (Tarjan's way): an instance met again while the search still
    // holds it answers "not connected" for the moment and lowers the mark of
    // the one that met it. A component the search leaves without finding a
    // connection reaches nothing kept, now or later in the pass (the pass
    // only deletes), and is remembered so. Once a connection is found, every
    // instance the search still holds reaches it: all are remembered
    // connected, or each would search the same chain again at its turn (a
    // placement chain thousands long, searched once per member).
    if (!start) return 2;
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    // The answer x already has, without looking at it again: the one cached
    // in this generation, or one found earlier in the pass (a connection
    // holds while x is not deleted); 0 when there is none. One the search
    // still holds is not asked here.
    auto recalled = [&run](const IfcEntity* x) -> int {
        if (x->visitStamp == run.connectionGeneration) return x->connectionCache == kConnected ? 1 : 2;
        if (x->visitStamp < run.orphanPassStart || x->visitStamp > run.connectionGeneration) return 0;
        if (x->connectionCache == kConnected && x->marker != MarkerDeleted) return 1;
        return x->connectionCache == kUnconnectedForThePass ? 2 : 0;
    };
    // Starts the search of x: returns 0 when x needs its neighbours searched,
    // otherwise its answer. An object that its relationships decide and that
    // is still undecided here is written, and so is what it is connected to:
    // whether an owner history happens to tie it to a kept instance says
    // nothing of whether it stays (in the later schemas none need be named).
    auto begin = [&recalled, &run](IfcEntity* x) -> int {
        if (int answer = recalled(x)) return answer;
        x->visitStamp = run.connectionGeneration;
        if (x->marker == MarkerDeleted) return x->connectionCache = 2;
        if (x->marker == MarkerKeep || IsDecidedByItsRelationships(x)) return x->connectionCache = kConnected;
        x->connectionCache = 0;
        return 0;
    };
    if (int answer = begin(start)) return answer;
    // Most instances are connected through their first referrer, whose
    // answer is often known already: then no search is set up. (The search
    // would take that referrer first and stop at its answer.)
    for (IfcEntity* p : start->parents) {
        if (!p) continue;
        const int answer = recalled(p);
        if (answer == 1 || (answer == 0 && p->marker == MarkerKeep)) return start->connectionCache = kConnected;
        break;
    }
    // The frames of the search; each frame's neighbours stand at the end of
    // one shared list while it is on top.
    // A frame's references are listed only once its parents have not
    // answered: most instances are connected through their first parent.
    std::vector<DeletionRun::Frame>& stack = run.connectionStack;
    std::vector<IfcEntity*>& neighbours = run.neighbours;
    // What the search holds, in the order it met them: each is stamped
    // with its place here (negated, so that no pass's stamp is taken for
    // it) until it leaves with its answer.
    std::vector<IfcEntity*>& held = run.connectionHeld;
    stack.clear();
    neighbours.clear();
    held.clear();
    auto push = [&stack, &neighbours, &held](IfcEntity* x) {
        const size_t first = neighbours.size();
        for (IfcEntity* p : x->parents)
            if (p) neighbours.push_back(p);
        const auto place = static_cast<uint32_t>(held.size());
        held.push_back(x);
        x->visitStamp = -static_cast<int32_t>(place) - 1;
        stack.push_back({x, first, first, neighbours.size(), false, place, place});
    };
    auto placeOf = [](const IfcEntity* x) { return static_cast<uint32_t>(-(x->visitStamp + 1)); };
    // Every instance still held leaves with the answer, from `from` on.
    auto release = [&run, &held](size_t from, int8_t answer) {
        for (size_t i = from; i < held.size(); ++i) {
            held[i]->visitStamp = run.connectionGeneration;
            held[i]->connectionCache = answer;
        }
        held.resize(from);
    };
    // Left by a stop or a failure, what the search holds is left undecided
    // for this generation, as it was before it was met.
    struct Release {
        decltype(release)& leave;
        ~Release() { leave(0, 0); }
    } onExit{release};
    push(start);
    while (!stack.empty()) {
        // Stopped, the search answers "connected": nothing more is deleted.
        if (run.StopAsked()) return 1;
        DeletionRun::Frame& top = stack.back();
        if (top.next == top.end && !top.referencesListed) {
            const std::vector<IfcEntity*>& refs = run.references.Of(top.x);
            neighbours.insert(neighbours.end(), refs.begin(), refs.end());
            top.end = neighbours.size();
            top.referencesListed = true;
        }
        if (top.next < top.end) {
            IfcEntity* n = neighbours[top.next++];
            if (n->visitStamp < 0) {
                top.low = std::min(top.low, placeOf(n));
                continue;
            }
            const int answer = begin(n);
            if (answer == 1) {
                release(0, kConnected);
                return 1;
            }
            if (answer == 0) push(n);
            continue;
        }
        // Nothing it reaches is connected: the component it heads, if it
        // heads one, is left for good.
        const DeletionRun::Frame done = top;
        neighbours.resize(done.first);
        stack.pop_back();
        if (done.low == done.place) release(done.place, kUnconnectedForThePass);
        if (!stack.empty()) stack.back().low = std::min(stack.back().low, done.low);
    }
    return 2;
}

void IfcModel::DeleteUnconnectedComponent(IfcEntity* x) {
    const DeletionScope scope(*this);
    ReferenceLister& references = scope.Run().references;
    std::vector<IfcEntity*> stack{x};
    while (!stack.empty()) {
        if (StopAsked()) return;
        IfcEntity* e = stack.back();
        stack.pop_back();
        if (e->marker != MarkerUndecided) continue;
        e->marker = MarkerDeleted;
        for (IfcEntity* p : e->parents)
            if (p) stack.push_back(p);
        const std::vector<IfcEntity*>& refs = references.Of(e);
        stack.insert(stack.end(), refs.begin(), refs.end());
    }
}

bool IfcModel::RemoveOrphans(ProgressCallback callback, int weight, const std::wstring* text) {
    const StopPolls::Pass pass(&stops, __func__);
    if (!container) return true;
    const DeletionScope scope(*this);
    DeletionRun& run = scope.Run();
    int perStep = AtLeastOne(static_cast<int>(container->markerMap.size() / 100));
    run.AdvanceGeneration();
    run.orphanPassStart = run.connectionGeneration;
    int count = 0;
    int countdown = perStep;
    auto visit = [&](IfcEntity* x) {
        if (IsConnectedToKept(x) == 2) {
            DeleteUnconnectedComponent(x);
        } else if (GoesWithItsReferrers(x)) {
            x->marker = MarkerDeleted;
            CascadeToReferences(x);
        }
        run.AdvanceGeneration();
        return true;
    };
    auto tick = [&]() {
        if (countdown == 1) {
            ++count;
            if (count <= 100) {
                if (!callback) {
                    count = 100;
                } else if (ProgressOrCancel(callback(count, weight, text, false, 100))) {
                    return false;
                }
            }
            countdown = perStep;
        } else {
            --countdown;
        }
        return true;
    };
    return ForEachUndecided(*container, visit, tick);
}

bool IfcModel::DeleteUnrelatedObjects() {
    const StopPolls::Pass pass(&stops, __func__);
    if (!parser) {
        messageCallback("", L"Unable to delete unrelated objects because parser is NULL", 0);
        return false;
    }
    IfcEntity* project = parser->project ? dynamic_cast<IfcEntity*>(parser->project) : nullptr;
    if (!project) {
        messageCallback("", L"Unable to delete unrelated objects because project is NULL", 0);
        return false;
    }
    VisitParentsAndSave(project);
    VisitChildrenAndSave(project);
    unrelatedObjects.clear();
    for (auto& [number, x] : container->markerMap) {
        if (StopAsked()) return false;
        if (x && x->marker == MarkerUndecided) unrelatedObjects.push_back(x);
    }
    return true;
}

namespace {

// Keeps everything connected to start through references in either
// direction; start itself is reached only through a neighbour.
void VisitConnected(DeletionRun& run, IfcEntity* start, bool parentsFirst) {
    std::vector<IfcEntity*> stack;
    auto expand = [&stack, &run](IfcEntity* x, bool parents, bool children) {
        if (children)
            for (IfcEntity* r : run.references.Of(x))
                if (!r->visited) {
                    r->visited = true;
                    r->marker = MarkerKeep;
                    stack.push_back(r);
                }
        if (parents)
            for (IfcEntity* p : x->parents)
                if (p && !p->visited) {
                    p->visited = true;
                    p->marker = MarkerKeep;
                    stack.push_back(p);
                }
    };
    expand(start, parentsFirst, !parentsFirst);
    while (!stack.empty() && !run.StopAsked()) {
        IfcEntity* x = stack.back();
        stack.pop_back();
        expand(x, true, true);
    }
}

}  // namespace

void IfcModel::VisitParentsAndSave(IfcEntity* x) {
    const DeletionScope scope(*this);
    VisitConnected(scope.Run(), x, true);
}

void IfcModel::VisitChildrenAndSave(IfcEntity* x) {
    const DeletionScope scope(*this);
    VisitConnected(scope.Run(), x, false);
}

void IfcModel::DropWhatOnlyDescriptionsKeep() {
    const StopPolls::Pass pass(&stops, __func__);
    // RemoveOrphans keeps what is connected to a kept instance either way:
    // a deleted wall's body stays when a layer assignment also names the
    // kept walls' bodies, its solid when a styled item colours it, and a
    // shape aspect brings back its own representation. What no kept object
    // uses goes, whatever names it.
    std::vector<IfcEntity*> live;
    live.reserve(container->markerMap.size());
    container->markerMap.ForEach([&](uint32_t, IfcEntity* x) {
        if (!StopAsked() && x->marker != MarkerDeleted) live.push_back(x);
    });
    if (StepStopped()) return;
    std::vector<IfcEntity*> dropped;
    IFC::DropWhatKeptObjectsDoNotUse(
        live, [](IfcEntity* x) { return x->marker != MarkerDeleted; },
        [&dropped](IfcEntity* x) {
            x->marker = MarkerDeleted;
            dropped.push_back(x);
        },
        [](IfcEntity* x) { return x->marker == MarkerDeleted; }, &stops);
    if (StepStopped()) return;
    DropWhatTheDroppedEmpties(dropped);
}
