// Merging a source model into this one: the source's instances are
// registered here (not copied), identity is kept by GlobalId, and the
// source's project is replaced by ours. An object both models hold keeps
// one decomposition, one containment, one type and one material: ours, and
// one property set of a name (IfcModelSharedDefinitions.cpp); a
// relationship that says what one of ours says is written once, and what
// only a replaced instance used is not written.
#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokens.h"
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/model/Counterparts.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/KeptUse.h"
#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/SharedGlobalIds.h"
#include "ifc/core/model/SourceCorrespondence.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::ClassCast;
using IFC::HasTypeName;
using IFC::IfcEntity;
using IFC::GlobalIdOf;
using IFC::IsPropertySetDefinition;
using IFC::IsRelationship;
using IFC::ReferencesOf;
using IFC::MarkerDeleted;

int32_t guidAnswer = -1;

namespace {

// Notes x where it is a relationship among resources, which keep decides
// (those nothing names: a description's class is asked of few instances).
void NoteIfARelationshipAmongResources(MergeRecord& record, IFC::IfcEntity* x) {
    if (x->parents.empty() && !record.HoldsRelationshipsAmongResources() &&
        IFC::IsOfKind(x, IFC::kResourceRelationshipClass))
        record.NoteARelationshipAmongResources();
}

void LogLine(const std::wstring& text) { Log::Instance()->WriteLine(text, false); }

// The lines of a pass that may log one for each of thousands of instances:
// they go to the log together, which then commits them once, not once a
// line. Whatever else the pass logs waits for Flush, so that the log keeps
// their order.
class LogBatch {
public:
    LogBatch() = default;
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
    ~LogBatch() { Flush(); }

    void Add(std::wstring text) {
        lines.push_back(std::move(text));
        if (lines.size() == kHeld) Flush();
    }
    void Flush() {
        if (lines.empty()) return;
        Log::Instance()->WriteLines(lines);
        lines.clear();
    }

private:
    static constexpr size_t kHeld = 4096;
    std::vector<std::wstring> lines;
};

std::wstring DeletedEntityLine(uint32_t number, IfcEntity* x) {
    return L"Deleted Entity: #" + std::to_wstring(number) + L" " + x->GetTypeName();
}

// The members of a relationship's related aggregate.
std::vector<IfcEntity*> RelatedMembersOf(IfcEntity* relationship) {
    return HeldOnce(relationship, OnceRole::RelatedMembers);
}

// The target's relationship that relates objects to the very definitions
// given (the sets or the type), or null.
IfcEntity* SameDefiner(const MergedTarget& target, int kind, const std::vector<IfcEntity*>& definitions) {
    // Sets given inline define together: only a relationship that gives
    // the same ones can take the objects of another, or they would gain or
    // lose a set. A set the target gives alone and inline with others (a
    // model that gives it both ways) is taken by the one that gives it alone.
    auto numbers = [](const std::vector<IfcEntity*>& instances) {
        std::vector<int32_t> found;
        for (IfcEntity* x : instances) found.push_back(x->marker);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };
    const std::vector<int32_t> given = numbers(definitions);
    if (given.empty() || given.front() <= 0) return nullptr;
    // What each candidate relates its objects to is read from the index of
    // holdings: a system's one relationship of thousands of spaces, asked by
    // each later relationship of one, is not read again for each.
    const RelationHoldings& holdings = target.Record().Holdings();
    return target.DefinedBy(kind, given.front(),
                            [&](IfcEntity* kept) { return numbers(holdings.Relating(kept)) == given; });
}

// The instance that replaces x when the walk of the target's references
// meets x, or null: the live instance its GlobalId stands for in the map,
// whose number x does not have yet. An instance changes its number in the
// walk only when it is replaced itself, and an instance the map names is
// never replaced (the GlobalId is its own), so the answer is the same
// before the walk as when the walk meets x. An instance of another class
// under x's GlobalId is another object (a column where x is a wall): x is
// the one written under a new GlobalId, or what stands for it.
IfcEntity* ReplacementOf(const IFC::MainContainer& target, IfcEntity* x) {
    const char* globalId = x->marker == MarkerDeleted ? nullptr : GlobalIdOf(x);
    IfcEntity* e = globalId ? target.HolderOf(globalId) : nullptr;
    if (!e || e == x || e->marker == x->marker || !IFC::OfOneKind(x, e)) return nullptr;
    // One the step replaced by another instance of its kind (the repeat of
    // its name, under a GlobalId the target holds twice) stays so.
    IfcEntity* standing = x->marker > 0 ? target.markerMap.Find(static_cast<uint32_t>(x->marker)) : nullptr;
    return standing && standing != x && IFC::OfOneKind(x, standing) ? nullptr : e;
}

// The classes whose instances of one name the merge may join, by level.
const wchar_t* const kJoinedByName[] = {L"IfcSite", L"IfcBuilding", L"IfcBuildingStorey"};

bool JoinedByName(IfcEntity* x) {
    const std::wstring_view name = x->GetTypeName();
    return std::find(std::begin(kJoinedByName), std::end(kJoinedByName), name) != std::end(kJoinedByName);
}

// Whether a relationship relates nothing as the markers stand: its ends
// went, or all the members its schema requires of a list, or an object it
// must name.
bool RelatesNothing(IfcEntity* relation) {
    if (relation->LostItsEnds() || relation->IsEmptyAggregate()) return true;
    for (IfcEntity* e : ReferencesOf(relation, true))
        if (!IFC::IsResource(e) && e->marker == MarkerDeleted) return true;
    return false;
}

// The resources the instances reach through resources that `follow` takes,
// each once.
template <class Follow>
std::vector<IfcEntity*> ResourcesReachedFrom(const std::vector<IfcEntity*>& from, Follow&& follow) {
    std::vector<IfcEntity*> found, stack;
    IFC::ReferenceLister lister;
    for (IfcEntity* x : from) {
        const std::vector<IfcEntity*>& references = lister.Of(x);
        stack.insert(stack.end(), references.begin(), references.end());
    }
    const int32_t met = IFC::NewVisitStamp();
    while (!stack.empty()) {
        IfcEntity* y = stack.back();
        stack.pop_back();
        if (y->visitStamp == met || !IFC::IsResource(y) || !follow(y)) continue;
        y->visitStamp = met;
        found.push_back(y);
        const std::vector<IfcEntity*>& references = lister.Of(y);
        stack.insert(stack.end(), references.begin(), references.end());
    }
    return found;
}

// The left-out resources an instance reaches through resources: what a
// deletion took with it.
std::vector<IfcEntity*> LeftOutResourcesOf(IfcEntity* x) {
    return ResourcesReachedFrom({x}, [](IfcEntity* y) { return y->marker == MarkerDeleted; });
}

// The objects a relationship names that its model left out and another
// model's copy is written for, each with that copy. A relationship it names
// (a parent boundary) stands in for nothing: it comes back by its own ends
// or not at all.
using LeftOutEndCopies = std::vector<std::pair<IfcEntity*, IfcEntity*>>;

LeftOutEndCopies WrittenCopiesOfLeftOutEnds(const IFC::MainContainer& target, IfcEntity* relation, const MergeRecord* record = nullptr) {
    LeftOutEndCopies endCopies;
    for (IfcEntity* e : ReferencesOf(relation)) {
        if (e->marker != MarkerDeleted || IFC::IsResource(e) || IsRelationship(e)) continue;
        const char* id = GlobalIdOf(e);
        IfcEntity* holder = id ? target.HolderOf(id) : nullptr;
        if (record && !holder) holder = record->WrittenForAnotherClass(id);
        // Asked with the record, where an object of another class holds its
        // GlobalId, the copy of its kind written under a new one is it (a
        // wall another copy holds as a column). Where none is, the object of
        // the other class is all the file writes under that GlobalId: what
        // the relationship says of the one, the file says of the other (the
        // boundary that is a parent). Only to ask: neither stands under a
        // number of the left-out one's.
        bool ofAnotherClass = false;
        if (record && holder && !IFC::OfOneKind(e, holder)) {
            if (IfcEntity* givenAnew = record->GivenAnewAs(id, e))
                holder = givenAnew;
            else
                ofAnotherClass = true;
        }
        if (holder && holder != e && holder->marker > 0 && (ofAnotherClass || IFC::OfOneKind(e, holder)))
            endCopies.emplace_back(e, holder);
    }
    return endCopies;
}

// What ask() answers of the relationship while each left-out end stands
// under the number of the copy written for it: the passes that ask read
// markers.
template <class Ask>
auto AskedWithEndsAsCopies(MergeRecord& record, const LeftOutEndCopies& endCopies, Ask&& ask) {
    for (const auto& [e, holder] : endCopies) {
        e->marker = holder->marker;
        record.Holdings().Renumbered(e);
    }
    auto answer = ask();
    for (const auto& [e, holder] : endCopies) e->marker = MarkerDeleted;
    return answer;
}

struct SpecificSlot {
    IfcEntity* target = nullptr;
    IfcEntity* source = nullptr;
};

}  // namespace

void IfcModel::GiveNewGlobalId(IfcEntity* instance, bool stillThatSet) {
    auto* root = ClassCast<IFC::VirtualIfcRoot>(instance);
    if (!root) return;
    const char* fresh = container->CreatePooledGuid();
    if (!fresh) return;
    // Answered keep, a set written beside the one of its GlobalId (a whole's
    // own values) is still that set to the objects of other models.
    if (stillThatSet && mergedTarget && guidAnswer == 0 && IsPropertySetDefinition(instance))
        if (const char* former = GlobalIdOf(instance)) mergedTarget->Record().NoteSetGivenOwnGlobalId(instance, former);
    if (mergedTarget && guidAnswer == 0)
        if (const char* former = GlobalIdOf(instance)) fileGlobalIds.emplace(instance, former);
    auto kept = generatedGlobalIds.insert(fresh).first;
    root->SetGlobalId(kept->c_str());
    PartedFromWhatItStoodFor(instance);
}

void IfcModel::DropInMerge(IfcEntity* x) {
    if (mergedTarget)
        mergedTarget->Drop(x);
    else
        x->marker = MarkerDeleted;
}

// What one merge works on from step to step.
struct IfcModel::MergeRun {
    MergeRun(IFC::MainContainer& target, IFC::MainContainer& from, ProgressCallback progress)
        : target(target), from(from), progress(std::move(progress)) {}

    IFC::MainContainer& target;
    IFC::MainContainer& from;
    ProgressCallback progress;
    // The source's file, named where its model fails the merge.
    std::wstring sourceFile;
    std::wstring text = L"1/3 ";
    int count = 0;

    // The spatial classes whose instances of one name are one (site,
    // building, storey, by the merge's level), and the instances met.
    std::vector<std::wstring> specificTypes;
    std::map<std::wstring, std::map<std::wstring, SpecificSlot>> specific;
    std::vector<IfcEntity*> overwrittenSpecific;  // earlier same-named source instances

    // The source's instances by number, as the source pass met them: the
    // pass registers instances in the target while it walks the source map,
    // and a snapshot keeps it independent of what it adds.
    std::vector<std::pair<uint32_t, IfcEntity*>> sourceEntries;
    IfcEntity* sourceProject = nullptr;
    IfcEntity* targetProject = nullptr;
    // The target's project the source's stands for since the source pass
    // met it (the holder of its GlobalId), else null: the two are joined
    // once the target's instances are listed.
    IfcEntity* projectJoinedEarly = nullptr;
    // The source instances a target instance of their GlobalId stands for.
    std::vector<IfcEntity*> replaced;
    // The source's relationships whose GlobalId a target relationship holds,
    // each with that one.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> sameRelationships;
    // Where the source keeps whole what the target holds only cut: the
    // target's instance, the number it stands under, and the source's that
    // takes its place (answered keep).
    struct Place {
        IfcEntity* held;
        uint32_t number;
        IfcEntity* whole;
    };
    std::vector<Place> places;
    // The target instances that gave their place to a source instance.
    std::vector<IfcEntity*> gaveWay;
    // The sets and relationships that taking a shared object's other
    // definitions out of it dropped: what only they used goes too.
    std::vector<IfcEntity*> definitionsDropped;
    // Written sets that a set of another GlobalId stands as now (a
    // re-export's copy of a whole's own, one written beside).
    std::vector<IfcEntity*> setsKnownAsCopies;
    // The source's instances its deletion left out.
    std::vector<IfcEntity*> leftOut;
    // What the left-out relationships the step writes after all use and
    // their deletions took with them.
    std::vector<IfcEntity*> takenBackUses;
    // The relationships whose related instances stand in one of their kind
    // only, met on the way (no instance of those kinds joins the map later).
    std::vector<IfcEntity*> relatedOnce;
    // Whether an instance may be replaced by another of its GlobalId.
    bool anyReplaceable = false;
    // The objects written beside one of another class under their GlobalId
    // (answered keep): given a new GlobalId, as that one holds theirs, or
    // under theirs, where a model left that one out.
    std::vector<IfcEntity*> besideAnotherClass;
    // The source's instances given a new GlobalId as one of another class
    // holds theirs, each with what the log says of it: said once the step
    // knows whether it is written, so that the log names only GlobalIds the
    // merged file holds.
    std::vector<std::pair<IfcEntity*, std::wstring>> givenAnewSaid;
    // The source's inline instances, which the target owns now.
    std::vector<IfcEntity*> sourceOwned;
    // Resources keyed by what they hold, for the step's comparisons.
    IFC::ContentKeys contents;

    // Which of specificTypes x is, found once per class: the target pass
    // asks it of every instance. A class's type name is one text, so its
    // address stands for the class.
    const std::wstring* SpecificTypeOf(IfcEntity* x) {
        if (specificTypes.empty()) return nullptr;
        const wchar_t* name = x->GetTypeName();
        return specificByName.Get(name, [&]() -> const std::wstring* {
            for (const std::wstring& t : specificTypes)
                if (t == name) return &t;
            return nullptr;
        });
    }

    // What each source instance stands for while the step takes them.
    SourceCorrespondence* correspondence = nullptr;

    // The written relationships of a class at one object, by model, for the
    // pass that takes left-out relationships back (WrittenVersionAtItsEnd):
    // read off the object's referrers when first asked, told of each that
    // comes back, and those no longer written passed over as they are met.
    struct WrittenAtEnd {
        std::vector<std::pair<uint32_t, std::vector<IfcEntity*>>> byModel;
        // Whether each one met holds a member no earlier model's there holds.
        std::unordered_map<IfcEntity*, bool> saysSomething;
        void Add(uint32_t model, IfcEntity* relation) {
            auto of = std::find_if(byModel.begin(), byModel.end(), [model](const auto& m) { return m.first == model; });
            if (of == byModel.end()) of = byModel.insert(byModel.end(), {model, {}});
            of->second.push_back(relation);
        }
        // The one written there of a model other than `model`, or null. No
        // more than two written ones of a model are looked at (a model may
        // relate thousands there, one by one), and one met no longer
        // written goes.
        template <typename Written>
        IfcEntity* OnlyOneBeside(uint32_t model, Written&& written) {
            IfcEntity* only = nullptr;
            for (auto& [of, relations] : byModel) {
                if (of == model) continue;
                size_t live = 0;
                while (live < relations.size() && live < 2) {
                    // One noted twice (read at the end and noted as written)
                    // is one.
                    const bool again = live == 1 && relations[1] == relations[0];
                    if (!again && written(relations[live])) {
                        ++live;
                        continue;
                    }
                    relations[live] = relations.back();
                    relations.pop_back();
                }
                if (live > 1 || (only && live != 0)) return nullptr;
                if (live != 0) only = relations.front();
            }
            return only;
        }
    };
    std::unordered_map<EndOfClass, WrittenAtEnd, EndOfClass::Hash> writtenAtEnds;

private:
    IFC::PointerTable<const wchar_t*, const std::wstring*> specificByName;
};

void IfcModel::PartedFromWhatItStoodFor(IfcEntity* x) {
    if (activeRun && activeRun->correspondence) activeRun->correspondence->Part(x);
}

bool IfcModel::Merge(IfcModel& source, ProgressCallback progress, GuidQuestion askGuid,
                     LocalisationTexts* localisation, int specificLevel, bool nameAndGlobalId) {
    if (!container || !source.container) {
        messageCallback("", L"Unable to merge: a model holds no instances.", 0);
        if (mergeResult == 0) mergeResult = 2;
        return false;
    }
    MergeRun run(*container, *source.container, std::move(progress));
    run.sourceFile = source.GetFilePath();
    struct ActiveRun {
        MergeRun*& active;
        ~ActiveRun() { active = nullptr; }
    } active{activeRun};
    activeRun = &run;
    // Both containers' passes poll this step's stops.
    StopScope polls(*this, run.progress, localisation, {container, source.container});
    const StopPolls::BarShown bar(&stops, &run.count, &run.text);
    // A step that stops half way leaves the model as no later step expects
    // it: the next one starts from the whole model again. What it built is
    // set aside, to go with the model: a stop returns at once.
    struct ForgetUnlessMerged {
        std::shared_ptr<MergedTarget>& kept;
        std::vector<std::shared_ptr<MergedTarget>>& aside;
        bool merged = false;
        ~ForgetUnlessMerged() {
            if (merged || !kept) return;
            try {
                aside.push_back(std::move(kept));
            } catch (const std::bad_alloc&) {
                kept.reset();
            }
        }
    } forget{mergedTarget, stoppedTargets};
    // New GlobalIds and whatever the interfaces create belong to the target.
    IFC::CreationScope scope(container);
    takenContainers.push_back(source.container);
    source.container = nullptr;

    if (!PrepareMerge(run)) return false;
    MergeRecord& record = mergedTarget->Record();
    record.BeginStep();
    for (IfcEntity* x : source.leftOutWholes) record.NoteLeftOutWhole(x);
    LogLine(L"Merging specific object into one");
    if (specificLevel >= 1) run.specificTypes.push_back(L"IfcSite");
    if (specificLevel >= 2) run.specificTypes.push_back(L"IfcBuilding");
    if (specificLevel >= 3) run.specificTypes.push_back(L"IfcBuildingStorey");
    if (!TakeSourceInstances(run, askGuid)) return false;
    // The source's units of the types this model lacks stay, with what
    // uses them; the rest of the source project's units go with it.
    GainUnits(source.completingUnits);
    GainTheCurrenciesOfItsRates(run.sourceProject);
    if (!ListTargetInstances(run)) return false;
    if (run.anyReplaceable) ReplaceSharedReferences(run);
    if (StepStopped() || !JoinProjects(run)) return false;
    const std::vector<IfcEntity*> specificTargets =
        specificLevel != 0 ? JoinSpecificObjects(run, nameAndGlobalId) : std::vector<IfcEntity*>();
    if (!DropWhatTheMergeReplaced(run, specificTargets)) return false;
    if (container->numberingFailed) {
        // An instance left without a number of its own would be lost, or
        // named by references meant for another: nothing is written.
        messageCallback("", L"Unable to merge: the models hold more instances than there are entity numbers.", 0);
        if (mergeResult == 0) mergeResult = 2;
        return false;
    }
    mergedTarget->CatchUp();
    if (StepStopped()) return false;
    for (const auto& [x, said] : run.givenAnewSaid)
        messageCallback("",
                        said + (IsWritten(*container, x)
                                    ? L" is given a new GlobalId: \"" + Utf8ToWide(GlobalIdOf(x)) + L"\"\n"
                                    : std::wstring(L" says what the merged file says already: it is not written\n")),
                        2);
    // What this source left out, a later one may keep: its memory is the
    // target's now.
    mergedTarget->NoteLeftOut(run.leftOut);
    for (IfcEntity* x : run.leftOut)
        if (x->marker == MarkerDeleted && IFC::GlobalIdOf(x)) record.NoteLaterModelsLeftOut(x);
    record.NoteLeftOutDescriptions(IFC::DescriptionsLeftOut(run.leftOut));
    ReportHeaderRecordsLeftOut(source);
    mergeResult = 1;
    forget.merged = true;
    return true;
}

void IfcModel::ReportHeaderRecordsLeftOut(IfcModel& source) {
    // The merged file is written with this model's header: the records of
    // the source's header beyond the three it needs go nowhere, and the
    // user hears which.
    const HeaderToken* header = source.parser ? source.parser->headerToken : nullptr;
    if (!header || header->otherRecords.empty()) return;
    // The first few are named, the rest counted: one line however many.
    constexpr size_t kNamed = 5;
    std::wstring records;
    const size_t count = header->otherRecords.size();
    for (size_t i = 0; i < count && i < kNamed; ++i) {
        const HeaderRecord& record = header->otherRecords[i];
        records += (records.empty() ? L"" : L", ") + std::wstring(record.name.begin(), record.name.end()) +
                   L" (line " + std::to_wstring(record.line) + L")";
    }
    if (count > kNamed) records += L" and " + std::to_wstring(count - kNamed) + L" more";
    const bool one = count == 1;
    messageCallback("",
                    L"In \"" + ShownPath(source.GetFilePath()) + L"\": the header record" + (one ? L" " : L"s ") +
                        records + (one ? L" is" : L" are") + L" not written: the merged file has the header of \"" +
                        ShownPath(GetFilePath()) + L"\".\n",
                    kWarningSeverity);
}

bool IfcModel::MergeStepCancelled(MergeRun& run) {
    if (StepStopped()) return true;
    ++run.count;
    return PollForStop(run);
}

bool IfcModel::PollForStop(MergeRun&) {
    // The bar where it stands (run.count); a false answer asks the cancel
    // question.
    return stops.Poll();
}

bool IfcModel::PrepareMerge(MergeRun& run) {
    const StopPolls::Pass pass(&stops, __func__);
    IFC::MainContainer& target = run.target;
    IFC::MainContainer& from = run.from;
    LogLine(L"Procesing EntitiesToDelete");
    // From here on this model's container frees every instance of both
    // maps, and the source's inline and replaced instances too; the source
    // container keeps only its string pool, which those instances point into.
    target.Adopt(from.ReleaseRegistered());
    run.sourceOwned.assign(from.ownedObjects.begin(), from.ownedObjects.end());
    target.ownedObjects.insert(run.sourceOwned.begin(), run.sourceOwned.end());
    from.ownedObjects.clear();

    LogLine(L"Procesing FillEntitiesGUIDmap");
    // The source's repeats are reported once they are paired with the
    // merged file's: a repeat paired so is written under its partner's
    // GlobalId, not under the one the filling gives it.
    from.reportRepeats = false;
    bool sourceMap = from.FillEntitiesGUIDmap();
    if (StepStopped()) return false;
    LogLine(L"Procesing FillParentsLists");
    // A Yes to the cancel question here ends the merge, as it does for the
    // target's lists below: the user asked for nothing to be written.
    if (!from.FillParentsLists(true, 0, 100, 0, &run.text, false)) return false;
    LogLine(L"Procesing FillMarkers");
    from.FillMarkers();
    if (StepStopped()) return false;

    // The first step fills the target's map, lists and markers; each step
    // then leaves them as a new filling would (MergedTarget::CatchUp), and a
    // later step takes them as they are.
    const bool later = mergedTarget && mergedTarget->IsOf(target);
    if (!later) {
        mergedTarget = std::make_shared<MergedTarget>(target, withdrawnMembers);
        MergeRecord& record = mergedTarget->Record();
        for (IfcEntity* x : leftOutWholes) record.NoteLeftOutWhole(x);
        // Its left-out instances, of which the descriptions are noted.
        std::vector<IfcEntity*> firstModelsDeleted;
        target.markerMap.ForEach([&](uint32_t, IfcEntity* x) {
            if (StopAsked()) return;
            NoteIfARelationshipAmongResources(record, x);
            if (x->marker != MarkerDeleted) return;
            if (!IFC::IsResource(x)) record.NoteLeftOutByItsModel(x);
            if (!IFC::IsResource(x) || IFC::IsOfKind(x, IFC::kResourceRelationshipClass)) record.NoteFirstModelsLeftOut(x);
            firstModelsDeleted.push_back(x);
        });
        record.NoteLeftOutDescriptions(IFC::DescriptionsLeftOut(firstModelsDeleted, [this] { return StopAsked(); }));
        if (StepStopped()) return false;
    }
    LogLine(L"Procesing FillEntitiesGUIDmap");
    bool targetMap = true;
    run.text = L"2/3 ";
    // A later step's referrers were linked as the references were made: the
    // source's by its own lists, what the merge adds where it adds it.
    if (!later && !mergedTarget->Fill(&run.text, &targetMap)) return false;
    if (!sourceMap || !targetMap) {
        if (mergeResult == 0) mergeResult = 2;
        return false;
    }
    return true;
}

bool IfcModel::TakeSourceInstances(MergeRun& run, GuidQuestion askGuid) {
    const StopPolls::Pass pass(&stops, __func__);
    IFC::MainContainer& target = run.target;
    run.text = L"3/3";
    LogLine(L"Processing " + std::to_wstring(run.from.markerMap.size()) + L" Entities");
    int countdown = 1;
    const int sourceStep = static_cast<int>(run.from.markerMap.size() / 50);
    run.sourceEntries.assign(run.from.markerMap.begin(), run.from.markerMap.end());
    // The target's repeats, read before the source's join them.
    const RepeatsByGlobalId targetRepeats = RepeatsOf(target);
    if (StepStopped()) return false;
    SourceCorrespondence correspondence(target, *mergedTarget,
                                        PairRepeats(run.from, target, run.sourceEntries, targetRepeats));
    if (StepStopped()) return false;
    // A repeat of a rank the merged file holds none of yet is the one a
    // later copy's repeat of that rank is: a model whose repeats come in
    // two copies writes each once.
    for (const auto& [globalId, x] : run.from.repeatedGlobalIds) {
        if (StopAsked()) return false;
        if (correspondence.PartnerOf(x)) continue;
        target.repeatedGlobalIds.emplace_back(globalId, x);
        if (x->marker != MarkerDeleted)
            messageCallback("",
                            L"Object with GUID: \"" + Utf8ToWide(globalId) +
                                L"\" already exists. Multiple GUIDs are not allowed. New GUID will be created for "
                                L"this object: \"" + Utf8ToWide(GlobalIdOf(x)) + L"\"\n",
                            2);
    }
    struct Corresponding {
        MergeRun& run;
        ~Corresponding() { run.correspondence = nullptr; }
    } corresponding{run};
    run.correspondence = &correspondence;
    if (!PartCopiesMetByChance(run, askGuid)) return false;
    // The record notes what the source's deletion left out while the lists
    // still say which relationships name it (a boundary's parent that went
    // with its child); then it leaves the lists of what it names, before a
    // replaced instance's referrers go to its holder.
    MergeRecord& record = mergedTarget->Record();
    for (auto& [number, x] : run.sourceEntries) {
        if (StopAsked()) return false;
        if (x && x->marker == MarkerDeleted && !IFC::IsResource(x)) record.NoteLeftOutByItsModel(x);
    }
    mergedTarget->LeaveOut(run.sourceEntries);
    LogBatch deleted;
    for (auto& [number, x] : run.sourceEntries) {
        if (StopAsked()) return false;
        if (!x) continue;
        // Only relationships are asked which model they came from.
        if (IsRelationship(x)) record.NoteFromThisStep(x);
        if (x->marker == MarkerDeleted) {
            deleted.Add(DeletedEntityLine(number, x));
            run.leftOut.push_back(x);
            continue;
        }
        if (!run.sourceProject && HasTypeName(x, L"IfcProject")) {
            run.sourceProject = x;
            // The project is one whatever the answer. Where the target holds
            // it under its GlobalId, the source's stands for it at once: the
            // passes before the projects are joined read what a relationship
            // relates to it (a declaration's types, the site's aggregation)
            // as relating to the target's, whatever numbers the files give
            // their records (a copy another writer numbered otherwise).
            const char* globalId = GlobalIdOf(x);
            IfcEntity* project = globalId && *globalId ? target.HolderOf(globalId) : nullptr;
            if (project && project != x && project->marker > 0 && HasTypeName(project, L"IfcProject") &&
                target.markerMap.Find(static_cast<uint32_t>(project->marker)) == project) {
                mergedTarget->Renumber(x, project);
                run.projectJoinedEarly = project;
            }
        } else if (const std::wstring* type = run.SpecificTypeOf(x)) {
            if (auto* root = ClassCast<IFC::VirtualIfcRoot>(x)) {
                SpecificSlot& slot = run.specific[*type][root->GetName()];
                if (slot.source) run.overwrittenSpecific.push_back(slot.source);
                slot.source = x;
            } else {
                deleted.Flush();
                messageCallback("", L"Unable to cast source entity to IfcRoot", 0);
            }
        } else {
            // A repeat of a GlobalId within the source file holds the
            // GlobalId of the target file's repeat it was paired with: a
            // model merged with itself holds each of them once, and a repeat
            // one copy left out is the one another keeps.
            const char* globalId = GlobalIdOf(x);
            IfcEntity* holder = correspondence.HolderOf(x);
            if (!holder) {
                const Numbered* left =
                    globalId && !correspondence.StandsApart(x) ? mergedTarget->LeftOut(globalId) : nullptr;
                if (left && !IFC::OfOneKind(x, left->second)) {
                    if (!IsRelationship(x)) {
                        record.NoteWrittenForAnotherClass(globalId, x);
                        run.besideAnotherClass.push_back(x);
                    }
                    left = nullptr;
                }
                // The answer decides what becomes of a copy left out, as it
                // does of one written: a later copy takes its place only
                // answered keep. Asked here where nothing before asked it.
                if (left && guidAnswer == -1) {
                    deleted.Flush();
                    if (!AskTheGuidQuestion(askGuid)) return false;
                }
                // The relationship of an object of another class than the
                // one the target's left-out copy names (a wall's boundary
                // where the first model bounds a column, or the reverse) is
                // no later version of it: under a GlobalId of its own, the
                // target's copy comes back by its own ends.
                // Nor is one of a class that relates an object many times
                // and holds no list (a connection) that names another end
                // than it (re-pointed from W1 to W2 to W1 to W3): both are
                // written, the target's copy by its own ends.
                // Nor is one of a class whose members are held once that
                // relates to another end a member the target's copy relates
                // as the model whose copy of it is written: that model places
                // it, and the target's copy comes back by its own ends (or,
                // its end written by no model yet, beside the later one once
                // a copy writes it).
                // Answered new, a left-out copy never comes back: the
                // source's relationship keeps the GlobalId no written
                // instance holds, whatever ends it names.
                if (left && guidAnswer == 1) left = nullptr;
                if (left && IsRelationship(x)) {
                    const EndMatcher laterAs = [&](IfcEntity* e) {
                        IfcEntity* matched = correspondence.MatchOf(e);
                        IfcEntity* written = matched ? mergedTarget->WrittenOrStoodFor(matched) : nullptr;
                        return written ? written : matched;
                    };
                    const EndMatcher leftAs = [&](IfcEntity* e) { return mergedTarget->WrittenOrStoodFor(e); };
                    const bool movesOwnMembers = RelatesOwnMembersElsewhere(x, left->second, laterAs, leftAs);
                    if (NamesAnObjectOfAnotherClass(run, x) || record.NameObjectsOfTwoClasses(x, left->second) ||
                        NamesOtherEnds(x, left->second, laterAs, leftAs) ||
                        (movesOwnMembers && EndsWrittenFor(run, left->second))) {
                        GiveNewGlobalId(x);
                        left = nullptr;
                    } else if (movesOwnMembers || !HoldsWhatItWouldJoin(x, left->second, laterAs)) {
                        // Where no model writes the left-out one's end yet,
                        // the later one keeps the GlobalId its copies give
                        // it, but is no version of it either: the left-out
                        // one stays noted, and comes back beside it once a
                        // later copy writes that end. So it does where the
                        // later one cannot hold what the left-out one's
                        // model kept.
                        left = nullptr;
                    }
                }
                mergedTarget->Add(x);
                if (left) run.places.push_back({left->second, left->first, x});
            } else {
                // It may ask the question or report the clash.
                deleted.Flush();
                if (!TakeSharedGlobalId(run, x, holder, number, askGuid)) return false;
            }
        }
        if (--countdown == 0) {
            countdown = sourceStep;
            deleted.Flush();
            if (MergeStepCancelled(run)) return false;
        }
    }
    // Which of the target's left-out relationships went for want of their
    // ends is read before later copies take the ends' places; only a place
    // taken, or an object written beside one of another class, writes an
    // end the target left out.
    const std::vector<Numbered> cutOff = guidAnswer == 0 && (!run.places.empty() || !run.besideAnotherClass.empty())
                                             ? LeftOutForTheirEnds()
                                             : std::vector<Numbered>();
    if (!TakePlaces(run) || MergeStepCancelled(run)) return false;
    TakeBackRelationshipsOfWrittenEnds(run, cutOff);
    return !StepStopped();
}

bool IfcModel::NamesOtherEnds(IfcEntity* later, IfcEntity* earlier, const EndMatcher& laterAs,
                              const EndMatcher& earlierAs) {
    if (RelatedOnceKind(later) >= 0 || ClassCast<IFC::VirtualObjectRelation>(later)) return false;
    return RelatesOtherEnds(later, earlier, laterAs, earlierAs);
}

bool IfcModel::RelatesOwnMembersElsewhere(IfcEntity* later, IfcEntity* left, const EndMatcher& laterAs,
                                          const EndMatcher& leftAs) const {
    const std::vector<IfcEntity*> members = HeldOnce(left, OnceRole::RelatedMembers);
    if (std::none_of(members.begin(), members.end(),
                     [&](IfcEntity* m) { return m->marker > 0 && PlacesItsOwnMember(left, m); }))
        return false;
    return RelatesOtherEnds(later, left, laterAs, leftAs);
}

bool IfcModel::EndsWrittenFor(const MergeRun& run, IfcEntity* left) const {
    for (IfcEntity* end : HeldOnce(left, OnceRole::Relating)) {
        if (IsWritten(run.target, end)) continue;
        const char* id = GlobalIdOf(end);
        IfcEntity* written = id && *id ? run.target.HolderOf(id) : nullptr;
        if ((!written || !IsWritten(run.target, written)) && !(id && *id && run.from.HolderOf(id))) return false;
    }
    return true;
}

bool IfcModel::RelatesOtherEnds(IfcEntity* later, IfcEntity* earlier, const EndMatcher& laterAs,
                                const EndMatcher& earlierAs) {
    const RelationEnds ours = EndsOf(earlier), theirs = EndsOf(later);
    if (ours.relating.size() != theirs.relating.size()) return true;
    auto as = [](const EndMatcher& match, IfcEntity* e) {
        IfcEntity* matched = match ? match(e) : nullptr;
        return matched ? matched : e;
    };
    for (size_t i = 0; i < ours.relating.size(); ++i)
        if (as(laterAs, theirs.relating[i]) != as(earlierAs, ours.relating[i])) return true;
    return false;
}

void IfcModel::NameWrittenCopiesOfLeftOutRelationships(MergeRun& run) {
    const StopPolls::Pass pass(&stops, __func__);
    // A relationship the source left out that another model's copy is
    // written for, under its GlobalId, is that copy to what names it: a
    // boundary whose parent boundary went with a wall the source left out
    // names the parent another model keeps, as the first model's references
    // name what a later model puts in their place.
    if (guidAnswer != 0) return;
    const IFC::MainContainer& target = run.target;
    for (IfcEntity* x : run.leftOut) {
        if (StopAsked()) return;
        if (x->marker != MarkerDeleted || x->parents.empty() || !IsRelationship(x)) continue;
        const char* id = GlobalIdOf(x);
        IfcEntity* holder = id && *id ? target.HolderOf(id) : nullptr;
        if (holder && holder != x && IsWritten(target, holder) && IFC::OfOneKind(x, holder))
            mergedTarget->Replace(x, holder);
    }
    // The same for a relationship a model left out that a written one names,
    // where another model writes its copy under its GlobalId (a parent
    // boundary whose wall only a later model keeps) or one that says what it
    // says under another GlobalId (a re-export's parent boundary).
    const MergeRecord& record = mergedTarget->Record();
    for (IfcEntity* x : record.LeftOutNamedByRelationships()) {
        if (StopAsked()) return;
        if (!IsNamedByAWrittenRelationship(x)) continue;
        const char* id = GlobalIdOf(x);
        IfcEntity* holder = id && *id ? target.HolderOf(id) : nullptr;
        if (!holder || holder == x || !IsWritten(target, holder) || !IFC::OfOneKind(x, holder))
            holder = AskedWithEndsAsCopies(mergedTarget->Record(), WrittenCopiesOfLeftOutEnds(target, x, &record), [&] { return record.SaidAlready(x, run.contents); });
        if (holder) mergedTarget->ReplaceLeftOut(x, holder);
    }
}

std::vector<Numbered> IfcModel::LeftOutForTheirEnds() const {
    std::vector<Numbered> cutOff = mergedTarget->LeftOutRelationships();
    std::erase_if(cutOff, [](const Numbered& entry) { return !RelatesNothing(entry.second); });
    return cutOff;
}

void IfcModel::TakeBackRelationshipsOfWrittenEnds(MergeRun& run, const std::vector<Numbered>& cutOff) {
    const StopPolls::Pass pass(&stops, __func__);
    // Answered keep, a relationship is written when its ends are, whichever
    // models keep them, though each model's deletion left it out for the end
    // that model left out (a space's boundary to a wall, with the walls of
    // one copy and the spaces of the other). Of its copies, the earliest
    // model's that relates what is written comes back.
    if (guidAnswer != 0) return;
    run.writtenAtEnds.clear();
    const IFC::MainContainer& target = run.target;
    std::unordered_map<std::string_view, IfcEntity*> theirs;
    std::vector<IfcEntity*> theirOrder;
    for (IfcEntity* x : run.leftOut) {
        if (StopAsked()) return;
        const char* id = IsRelationship(x) ? GlobalIdOf(x) : nullptr;
        if (id && *id && theirs.emplace(id, x).second) theirOrder.push_back(x);
    }
    // The target's copy first; the later model's where it relates what the
    // target's does not (another version of it), in its place.
    auto earliest = [&](const Numbered ours, IfcEntity* their) {
        if (TakeBackIfItRelatesWhatIsWritten(run, ours.second, ours.first)) return;
        if (their && TakeBackIfItRelatesWhatIsWritten(run, their, 0)) {
            mergedTarget->TakePlace(ours.second, ours.first, their);
            run.gaveWay.push_back(ours.second);
        }
    };
    // A written relationship under its GlobalId stands for it, unless the
    // two relate objects of two classes under one GlobalId (a column's
    // boundary and a wall's): it comes back beside it, under a GlobalId of
    // its own.
    // So it does where the class relates an object many times and holds no
    // list (a connection, a boundary): a version that re-points it (W1 to W3
    // where x connects W1 to W2) is another relationship, and x comes back
    // beside it.
    // Only an instance of its kind is a version or a copy of it: files that
    // number their relationships and sets in file order give one model's
    // filling the GlobalId of another's void, containment or set. Such a
    // holder, written or left out, stands for nothing of it; the filling
    // comes back beside it, and pairs with no copy of another kind.
    const MergeRecord& record = mergedTarget->Record();
    auto writtenAs = [&](IfcEntity* e) { return mergedTarget->WrittenOrStoodFor(e); };
    // Nor is a written one that relates x's own members to other ends (rule
    // 9: x's model places them): x comes back beside it.
    auto heldByAnother = [&](IfcEntity* x, const char* id) {
        IfcEntity* holder = target.HolderOf(id);
        return holder && holder != x && IFC::OfOneKind(x, holder) && !record.NameObjectsOfTwoClasses(x, holder) &&
               !NamesOtherEnds(x, holder, writtenAs, writtenAs) &&
               !RelatesOwnMembersElsewhere(holder, x, writtenAs, writtenAs) && HoldsWhatItWouldJoin(holder, x);
    };
    auto besideItsHolder = [&](IfcEntity* x, uint32_t number) {
        if (!TakeBackIfItRelatesWhatIsWritten(run, x, number)) return;
        GiveNewGlobalId(x);
        if (number != 0) mergedTarget->EnterGlobalId(x);
    };
    for (const Numbered& ours : cutOff) {
        if (StopAsked()) return;
        const char* id = GlobalIdOf(ours.second);
        if (ours.second->marker != MarkerDeleted) continue;
        if (heldByAnother(ours.second, id)) {
            JoinTheWrittenVersion(ours.second, target.HolderOf(id));
            continue;
        }
        if (target.HolderOf(id)) {
            besideItsHolder(ours.second, ours.first);
            continue;
        }
        IfcEntity* their = nullptr;
        if (auto found = theirs.find(id); found != theirs.end() && IFC::OfOneKind(found->second, ours.second)) {
            their = found->second;
            theirs.erase(found);
        }
        earliest(ours, their);
    }
    for (IfcEntity* x : theirOrder) {
        if (StopAsked()) return;
        const char* id = GlobalIdOf(x);
        if (!theirs.count(id)) continue;
        if (heldByAnother(x, id)) {
            JoinTheWrittenVersion(x, target.HolderOf(id));
            continue;
        }
        const Numbered* ours = mergedTarget->LeftOut(id);
        if (target.HolderOf(id) ||
            (ours && (!IFC::OfOneKind(x, ours->second) || record.NameObjectsOfTwoClasses(x, ours->second)))) {
            besideItsHolder(x, 0);
        } else if (!ours) {
            TakeBackIfItRelatesWhatIsWritten(run, x, 0);
        } else if (ours->second->marker == MarkerDeleted && IsRelationship(ours->second) &&
                   RelatesNothing(ours->second)) {
            // Not asked above, as the step took no place: its ends are as
            // they were.
            earliest(*ours, x);
        } else if (ours->second->marker == MarkerDeleted && IsRelationship(ours->second)) {
            // The merged file's copy relates what is written and stays out:
            // another relationship says it, or it joined the version its end
            // came back with. This later copy relates what its own model
            // places there too (a version's new covering): it is asked as
            // any left-out one whose ends are written.
            TakeBackIfItRelatesWhatIsWritten(run, x, 0);
        }
    }
    // What their deletions took with them, found in the map at once.
    mergedTarget->TakeBack(run.takenBackUses);
}

bool IfcModel::TakeBackIfItRelatesWhatIsWritten(MergeRun& run, IfcEntity* relation, uint32_t number) {
    // The objects it names that its model left out stand for the copies
    // written for them while its ends are asked.
    const LeftOutEndCopies endCopies = WrittenCopiesOfLeftOutEnds(run.target, relation);
    // Nothing of a copy its user left out comes back: its model keeps an
    // object it names (a set that a kept type holds is no reason), and
    // another model keeps the rest.
    const std::vector<IfcEntity*> named = ReferencesOf(relation);
    const MergeRecord& record = mergedTarget->Record();
    const bool keepsAnEnd = std::any_of(named.begin(), named.end(), [&record](IfcEntity* e) {
        return IFC::IsObject(e) && !record.LeftOutByItsModel(e);
    });
    if (!keepsAnEnd) return false;
    std::vector<IfcEntity*> heldElsewhere;
    IfcEntity* sayer = nullptr;
    const bool relates = AskedWithEndsAsCopies(mergedTarget->Record(), endCopies, [&] {
        return !RelatesNothing(relation) && !SaidInTheMergedFile(run, relation, heldElsewhere, &sayer);
    });
    // Said already, by another model's relationship under another GlobalId
    // (a re-export's), it stays out, and that one is its version: it holds
    // the members the left-out one's model places, as one under its GlobalId
    // would, whichever relationship held them while its end was not written.
    if (sayer) {
        JoinTheWrittenVersion(relation, sayer);
        TakeTheGlobalIdOfWhatItJoined(sayer, relation);
    }
    if (!relates) return false;
    // Where another model's written relationship of its class relates its
    // one end already (the one the end came back with, or a later copy's
    // written with it), that one is its version too: it takes the members
    // the left-out one's model places there, and the end stays related by
    // one relationship of the class (a flow element controlled by one).
    if (IfcEntity* version = WrittenVersionAtItsEnd(run, relation)) {
        JoinTheWrittenVersion(relation, version);
        TakeTheGlobalIdOfWhatItJoined(version, relation);
        return false;
    }
    for (IfcEntity* member : heldElsewhere) Withdraw(relation, member);
    std::vector<IfcEntity*> members;
    for (IfcEntity* member : HeldOnce(relation, OnceRole::RelatedMembers))
        if (member->marker > 0 && !IsWithdrawn(relation, member)) members.push_back(member);
    TakeFromOtherModels(relation, members);
    // What its deletion took with it (its connection geometry) is written
    // with it; a left-out object it names is its copy's, as the source's
    // instances the target holds are.
    const std::vector<IfcEntity*> used = LeftOutResourcesOf(relation);
    run.takenBackUses.insert(run.takenBackUses.end(), used.begin(), used.end());
    for (const auto& [e, holder] : endCopies) {
        if (e->marker != MarkerDeleted) continue;
        // Written as another model's copy only because this relationship
        // names it, an object its user left out takes nothing else of its
        // model: the lists of that model's written relationships leave it
        // out (a set the hidden wall shares with a kept chair), but for
        // those that came back by their ends as this one does.
        for (IfcEntity* p : e->parents)
            if (p && p != relation && IsRelationship(p) && IsWritten(run.target, p) && !record.LeftOutByItsModel(p))
                Withdraw(p, e);
        mergedTarget->Replace(e, holder);
        mergedTarget->RelateAgain(e);
        run.replaced.push_back(e);
    }
    mergedTarget->TakeBack(relation, number);
    NoteWrittenAtItsEnd(run, relation);
    // A relationship it names that an earlier step dropped as a repeat (its
    // parent boundary, another model's copy of which is written) is the one
    // it repeated.
    for (IfcEntity* e : named) {
        if (e->marker != MarkerDeleted || !IsRelationship(e)) continue;
        const MergeRecord::DroppedRepeat dropped = record.RepeatedBy(e);
        IfcEntity* repeated = record.WrittenCopyOf(dropped.of);
        if (repeated && IsWritten(run.target, repeated)) mergedTarget->ReplaceRegistered(e, repeated, dropped.number);
    }
    return true;
}

void IfcModel::WithdrawWhatOthersHold(IfcEntity* relation, HoldersRead& holders) {
    const int kind = RelatedOnceKind(relation);
    if (kind < 0 || RelatedOnceRule(kind).related != OnceRole::RelatedMembers || relation->marker <= 0) return;
    const MergeRecord& record = mergedTarget->Record();
    WithdrawMembersWhere(relation, [&](IfcEntity* member) {
        IfcEntity* written = record.WrittenCopyOf(member);
        if (!written || written->marker <= 0) return false;
        auto [read, isNew] = holders.try_emplace({kind, written, record.ModelOf(relation)});
        if (isNew) {
            read->second = record.HoldersInRole(kind, written, relation);
            read->second.push_back(relation);
        }
        return std::any_of(read->second.begin(), read->second.end(), [&](IfcEntity* other) {
            return record.HoldsInRoleFor(kind, other, written, relation, nullptr);
        });
    });
}

void IfcModel::WithdrawMembersWhere(IfcEntity* relation, const std::function<bool(IfcEntity*)>& leaves) {
    bool anyLeft = false, anyWithdrawn = false;
    for (IfcEntity* member : HeldOnce(relation, OnceRole::RelatedMembers)) {
        if (member->marker <= 0 || IsWithdrawn(relation, member)) continue;
        if (leaves(member)) {
            Withdraw(relation, member);
            anyWithdrawn = true;
        } else {
            anyLeft = true;
        }
    }
    if (anyWithdrawn && !anyLeft) Drop(relation);
}

void IfcModel::JoinTheWrittenVersion(IfcEntity* x, IfcEntity* version) {
    // The objects x's model kept are its word: one the other version moved
    // away, or that x's model moved there, is related as the written copy's
    // model relates it, which the gate decides.
    if (!version || !IsRelationship(x) || !IFC::OfOneKind(x, version)) return;
    const std::vector<IfcEntity*> ends = WrittenEndsOf(x);
    if (ends.empty() || std::find(ends.begin(), ends.end(), nullptr) != ends.end() || ends != WrittenEndsOf(version))
        return;
    // Where the written copy of a member is x's model's own, that model
    // places it: a relationship of another model's word that holds it in
    // the role (one that held it while x's ends were not written) lets it
    // go. The version, which relates x's ends, holds it for x's model: a
    // covering whose wall the first copy's user left out stays covering
    // the wall the later copy writes.
    // Where the class holds no member once (an assignment, a reference in
    // a storey), x's word of a member another model's copy stands for is
    // x's model's too, as it is where x comes back by its own ends: the
    // gate decides.
    const int kind = RelatedOnceKind(x);
    const bool heldOnce = kind >= 0 && RelatedOnceRule(kind).related == OnceRole::RelatedMembers;
    std::vector<IfcEntity*> members, standingFor;
    for (IfcEntity* member : HeldOnce(x, OnceRole::RelatedMembers)) {
        if (member->marker <= 0) continue;
        if (IsWritten(*container, member))
            members.push_back(member);
        else if (!heldOnce)
            standingFor.push_back(member);
    }
    TakeFromOtherModels(x, members, version);
    for (IfcEntity* member : members) GiveMember(version, member, x);
    for (IfcEntity* member : standingFor) GiveMember(version, member, x);
}

bool IfcModel::HoldsWhatItWouldJoin(IfcEntity* version, IfcEntity* x,
                                    const std::function<IfcEntity*(IfcEntity*)>& versionAs) const {
    if (!RelatesAListToOneEnd(version) || ClassCast<IFC::VirtualObjectRelation>(version)) return true;
    const MergeRecord& record = mergedTarget->Record();
    // A member left out of its list (a copy its user hid) is not written
    // there.
    auto written = [&](IfcEntity* member) -> IfcEntity* {
        if (member->marker <= 0) return nullptr;
        IfcEntity* copy = record.WrittenCopyOf(member);
        return copy && IsWritten(*container, copy) ? copy : nullptr;
    };
    std::unordered_set<IfcEntity*> named;
    for (IfcEntity* member : HeldOnce(version, OnceRole::RelatedMembers)) {
        if (member->marker <= 0) continue;
        if (IfcEntity* copy = versionAs ? versionAs(member) : written(member)) named.insert(copy);
    }
    for (IfcEntity* member : HeldOnce(x, OnceRole::RelatedMembers))
        if (IfcEntity* copy = written(member); copy && !named.count(copy)) return false;
    return true;
}

std::vector<IfcEntity*> IfcModel::WrittenEndsOf(IfcEntity* relation) const {
    // An end the relationship's model left out is the written copy of its
    // GlobalId.
    const MergeRecord& record = mergedTarget->Record();
    std::vector<IfcEntity*> ends;
    for (IfcEntity* end : HeldOnce(relation, OnceRole::Relating)) {
        IfcEntity* written = record.WrittenCopyOf(end);
        if (!written || !IsWritten(*container, written)) {
            const char* id = GlobalIdOf(end);
            written = id && *id ? container->HolderOf(id) : nullptr;
            if (written && !IFC::OfOneKind(end, written)) written = nullptr;
        }
        ends.push_back(written);
    }
    return ends;
}

IfcEntity* IfcModel::WrittenVersionAtItsEnd(MergeRun& run, IfcEntity* relation) {
    // A relationship that relates a list of members to one object: where
    // the merged file writes one of its class of another model there, an end
    // held to one relationship (a flow element's controls) keeps one, and
    // copies of one relationship (a covering's, a version's and a re-export's
    // under other GlobalIds) are joined, as in the main pass.
    if (!RelatesAListToOneEnd(relation)) return nullptr;
    const std::vector<IfcEntity*> ends = WrittenEndsOf(relation);
    if (ends.size() != 1 || !ends.front() || !IFC::IsObject(ends.front())) return nullptr;
    const MergeRecord& record = mergedTarget->Record();
    auto [slot, fresh] = run.writtenAtEnds.try_emplace(EndOfClass{ends.front(), relation->GetTypeName()});
    MergeRun::WrittenAtEnd& atEnd = slot->second;
    if (fresh) {
        for (IfcEntity* p : ends.front()->parents) {
            if (StopAsked()) return nullptr;
            if (p && p != relation && p->GetTypeName() == relation->GetTypeName() && IsWritten(*container, p) &&
                WrittenEndsOf(p) == ends)
                atEnd.Add(record.ModelOf(p), p);
        }
    }
    // A later model's copy whose every member an earlier model's
    // relationship there holds too lets them go, and goes (a re-export's
    // copy under a GlobalId of its own, written beside until then): it is
    // no word of its own.
    auto saysSomething = [&](IfcEntity* p) {
        const auto [known, first] = atEnd.saysSomething.try_emplace(p, false);
        if (!first) return known->second;
        const uint32_t model = record.ModelOf(p);
        for (IfcEntity* member : HeldOnce(p, OnceRole::RelatedMembers)) {
            if (StopAsked()) break;
            if (member->marker <= 0 || IsWithdrawn(p, member)) continue;
            // A later copy of a member stands for the one written.
            IfcEntity* written = record.WrittenCopyOf(member);
            if (!written) written = member;
            const bool heldBefore = std::any_of(written->parents.begin(), written->parents.end(), [&](IfcEntity* q) {
                return q && q != p && q->GetTypeName() == p->GetTypeName() && IsWritten(*container, q) &&
                       record.ModelOf(q) < model && !IsWithdrawn(q, written) && WrittenEndsOf(q) == ends;
            });
            if (!heldBefore) return known->second = true;
        }
        return false;
    };
    // Two there (a model's own two, or two models') leave it undecided: it
    // comes back beside them, as before; so it does beside one that cannot
    // hold its members.
    IfcEntity* version = atEnd.OnlyOneBeside(record.ModelOf(relation),
                                             [&](IfcEntity* p) { return IsWritten(*container, p) && saysSomething(p); });
    return version && HoldsWhatItWouldJoin(version, relation) ? version : nullptr;
}

void IfcModel::TakeTheGlobalIdOfWhatItJoined(IfcEntity* version, IfcEntity* x) {
    const char* own = GlobalIdOf(version);
    const char* id = GlobalIdOf(x);
    auto* root = ClassCast<IFC::VirtualIfcRoot>(version);
    if (!root || !own || !generatedGlobalIds.count(own) || !id || !*id || container->HolderOf(id)) return;
    if (auto entry = container->guidMap.find(std::string_view(own));
        entry != container->guidMap.end() && entry->second == version)
        container->guidMap.erase(entry);
    root->SetGlobalId(id);
    mergedTarget->EnterGlobalId(version);
}

void IfcModel::NoteWrittenAtItsEnd(MergeRun& run, IfcEntity* relation) {
    if (run.writtenAtEnds.empty()) return;
    const std::vector<IfcEntity*> ends = WrittenEndsOf(relation);
    if (ends.size() != 1 || !ends.front()) return;
    auto found = run.writtenAtEnds.find(EndOfClass{ends.front(), relation->GetTypeName()});
    if (found != run.writtenAtEnds.end()) found->second.Add(mergedTarget->Record().ModelOf(relation), relation);
}

bool IfcModel::PlacesItsOwnMember(IfcEntity* relation, IfcEntity* member) const {
    const int kind = RelatedOnceKind(relation);
    return kind >= 0 && RelatedOnceRule(kind).related == OnceRole::RelatedMembers &&
           mergedTarget->Record().WrittenCopyOf(member) == member;
}

void IfcModel::TakeFromOtherModels(IfcEntity* relation, const std::vector<IfcEntity*>& members,
                                   const IfcEntity* alsoExcept) {
    // One relationship of another model's word may hold every member (a
    // re-export's containment of every wall): what each lets go is
    // gathered first, and its list walked once.
    const MergeRecord& record = mergedTarget->Record();
    const int kind = RelatedOnceKind(relation);
    std::vector<IfcEntity*> holders;  // in the order first met
    std::unordered_map<IfcEntity*, std::unordered_set<int32_t>> leaving;
    for (IfcEntity* member : members) {
        if (StopAsked()) return;
        if (!PlacesItsOwnMember(relation, member)) continue;
        for (IfcEntity* holder : record.HoldersInRole(kind, member, relation, alsoExcept)) {
            auto [slot, fresh] = leaving.try_emplace(holder);
            if (fresh) holders.push_back(holder);
            slot->second.insert(member->marker);
        }
    }
    for (IfcEntity* holder : holders) {
        const std::unordered_set<int32_t>& markers = leaving[holder];
        WithdrawMembersWhere(holder, [&markers](IfcEntity* e) { return markers.count(e->marker) != 0; });
    }
}

bool IfcModel::SaidInTheMergedFile(MergeRun& run, IfcEntity* relation, std::vector<IfcEntity*>& heldElsewhere,
                                   IfcEntity** sayer) {
    // A relationship of a kind related once does not hold again what a
    // written one holds in that role (a wall contained, an opening voiding);
    // one that says what a written one says is that one.
    const MergeRecord& record = mergedTarget->Record();
    const int kind = RelatedOnceKind(relation);
    if (kind >= 0 && RelatedOnceRule(kind).related != OnceRole::None) {
        const OnceRole role = RelatedOnceRule(kind).related;
        bool anyFree = false;
        for (IfcEntity* member : HeldOnce(relation, role)) {
            if (member->marker <= 0 || IsWithdrawn(relation, member)) continue;
            // An object the relationship's model left out, written as
            // another model's copy, is that model's to place: the model that
            // left it out gives it none.
            IfcEntity* written = record.WrittenCopyOf(member);
            const bool othersToPlace = role == OnceRole::RelatedMembers && written && written != member &&
                                       record.LeftOutByItsModel(member);
            // One whose written copy is the model's own is that model's to
            // place, whatever another model's relationship holds it (one
            // that related it while this one's ends were not written): a
            // covering the version moved onto the wall the first copy's
            // user hid covers that wall once a later copy writes it.
            if (othersToPlace || (!PlacesItsOwnMember(relation, member) && record.HoldsInRole(kind, written, relation)))
                heldElsewhere.push_back(member);
            else
                anyFree = true;
        }
        // A single related instance is no list member to leave out.
        if (!anyFree || (role == OnceRole::RelatedSingle && !heldElsewhere.empty())) return true;
    }
    *sayer = record.SaidAlready(relation, run.contents);
    return *sayer != nullptr;
}

// `whole`, a later model's object, took the place of `held`, which the
// model holding it had left out: the relationships of held's model that
// were written with it cut name it again (MergedTarget::TakePlace). In a
// role held once the written copy's model decides: such a relationship
// keeps the object only where whole's own model relates it to the same end
// (a copy of the model, re-exported or not, comes out as the model); where
// that model moved it (another storey, a space, another type or material)
// or gives it none, the object is withdrawn from it again, and the later
// model's own relationship holds it.
//
// One storey may contain every left-out object: what each relationship
// holds and relates them to is read once for the pass, never once an object.
bool IfcModel::KeepRolesOfTheKeepingModel(MergeRun& run,
                                          const std::vector<std::pair<IfcEntity*, IfcEntity*>>& leftOutPlaces) {
    const StopPolls::Pass pass(&stops, __func__);
    const IFC::MainContainer& target = run.target;
    MergeRecord& record = mergedTarget->Record();
    // Which members each relationship holds, and how often, is the step's
    // index; what it relates them to is read once in the pass.
    RelationHoldings& holdings = record.Holdings();
    RelatingStatements statements(record, run.contents);
    auto times = [&](IfcEntity* r, OnceRole role, IfcEntity* m) -> uint32_t {
        if (role == OnceRole::RelatedMembers) return holdings.TimesListed(r, m);
        const std::vector<IfcEntity*>& single = holdings.InRole(r, role);
        return static_cast<uint32_t>(std::count(single.begin(), single.end(), m));
    };
    // The entries of live members not withdrawn of each relationship the
    // pass asks, counted at its first ask and lowered by its withdrawals.
    std::unordered_map<IfcEntity*, size_t> liveOf;
    auto live = [&](IfcEntity* r, OnceRole role) -> size_t& {
        auto [found, isNew] = liveOf.try_emplace(r, 0);
        if (isNew)
            for (IfcEntity* m : holdings.InRole(r, role))
                if (m->marker > 0 && !IsWithdrawn(r, m)) ++found->second;
        return found->second;
    };
    // The relationships members were taken out of, in the order taken: the
    // index keeps the order in which it last took each.
    std::vector<IfcEntity*> withdrawnFrom;
    auto withdraw = [&](IfcEntity* r, OnceRole role, IfcEntity* m) {
        if (!Withdraw(r, m)) return;
        auto found = liveOf.find(r);
        if (found != liveOf.end() && m->marker > 0) found->second -= times(r, role, m);
    };
    for (const auto& [held, whole] : leftOutPlaces) {
        if (StopAsked()) return false;
        for (IfcEntity* r : InRegistrationOrder(held->parents)) {
            const int kind = r ? RelatedOnceKind(r) : -1;
            if (kind < 0 || !IsWritten(target, r)) continue;
            const OnceRole role = RelatedOnceRule(kind).related;
            if (role == OnceRole::None || IsWithdrawn(r, held)) continue;
            if (!times(r, role, held)) continue;
            live(r, role);
            // whole's parents are its model's relationships and, since the
            // place was taken, those of held's model.
            const std::vector<IfcEntity*> wholes = InRegistrationOrder(whole->parents);
            auto relatedSo = std::find_if(wholes.begin(), wholes.end(), [&](IfcEntity* s) {
                if (!s || s == r || held->parents.contains(s) || RelatedOnceKind(s) != kind) return false;
                live(s, role);
                return times(s, role, whole) && statements.Of(s) == statements.Of(r);
            });
            if (relatedSo != wholes.end()) {
                // It holds the object for the keeping model's relationship,
                // which then gives it to no other; that model's own second
                // word of the kind (a wall it types twice, which the first
                // copies left out) still finds the object free.
                record.NoteTakenFrom(r, held, *relatedSo);
                withdraw(*relatedSo, role, whole);
                continue;
            }
            withdraw(r, role, held);
            withdrawnFrom.push_back(r);
            // Left relating none (it held only wholes their users left
            // out), it goes.
            if (live(r, role) == 0) Drop(r);
        }
    }
    // Indexed again once, as each now says, in the order last taken from.
    std::unordered_set<IfcEntity*> reindexed;
    std::vector<IfcEntity*> order;
    for (auto r = withdrawnFrom.rbegin(); r != withdrawnFrom.rend(); ++r)
        if (reindexed.insert(*r).second) order.push_back(*r);
    for (auto r = order.rbegin(); r != order.rend(); ++r)
        if ((*r)->marker > 0) mergedTarget->Reindex(*r);
    return true;
}

bool IfcModel::TakePlaces(MergeRun& run) {
    const StopPolls::Pass pass(&stops, __func__);
    // Answered keep, an object is left out only where every model that holds
    // it leaves it out, and written as a model that keeps it holds it. The
    // source's instance stands under the number of the target's, so that
    // every reference to the target's (its relationships, cut where it went,
    // the boundaries naming a boundary that went with a left-out wall, the
    // numbers the merge's lists hold) names the source's whole one.
    if (guidAnswer != 0) return true;
    const IFC::MainContainer& target = run.target;
    std::vector<std::pair<IfcEntity*, IfcEntity*>> taken, leftOutPlaces;
    for (const MergeRun::Place& place : run.places) {
        if (StopAsked()) return false;
        // Number 0: left out by a model merged before, never in the map.
        const bool stillHeld = place.number == 0 ? place.held->marker == MarkerDeleted
                                                 : target.markerMap.Find(place.number) == place.held;
        if (!stillHeld || place.whole->marker <= 0 ||
            WrittenAs(target, place.whole) != place.whole)
            continue;
        // A copy its user left out, written only as the whole of kept
        // parts, is left out too: the keeping model decides its roles.
        if (place.held->marker == MarkerDeleted || mergedTarget->Record().IsLeftOutWhole(place.held))
            leftOutPlaces.emplace_back(place.held, place.whole);
        mergedTarget->TakePlace(place.held, place.number, place.whole);
        run.gaveWay.push_back(place.held);
        taken.emplace_back(place.held, place.whole);
    }
    // Once every place is taken, so that both models' ends stand under the
    // numbers they are written under.
    for (const auto& [held, whole] : leftOutPlaces) {
        if (StopAsked()) return false;
        JoinTheWrittenVersion(held, whole);
    }
    if (!KeepRolesOfTheKeepingModel(run, leftOutPlaces)) return false;
    // A later version written in a left-out relationship's place holds no
    // object in a role held once that another model's written relationship
    // holds it in (one the written copy's model moved elsewhere).
    HoldersRead holders;
    for (const auto& [held, whole] : leftOutPlaces) {
        if (StopAsked()) return false;
        WithdrawWhatOthersHold(whole, holders);
    }
    // An object written beside one of another class is written as its
    // model holds it too, but took no place; so is one only this model
    // holds, whose sets carry the values this model gives them.
    for (IfcEntity* x : run.besideAnotherClass) taken.emplace_back(nullptr, x);
    for (IfcEntity* x : NewObjectsGivenChangedSets(run.sourceEntries, run.contents, taken)) taken.emplace_back(nullptr, x);
    if (MergeStepCancelled(run)) return false;
    GiveWholesTheirSets(taken, run.gaveWay, run.replaced, run.setsKnownAsCopies, run.definitionsDropped);
    return !StepStopped();
}

bool IfcModel::AskTheGuidQuestion(GuidQuestion askGuid) {
    if (guidAnswer != -1) return true;
    const int answer = askGuid ? askGuid(1) : 0;
    if (answer < 0) return false;
    guidAnswer = answer > 0 ? 1 : 0;
    return true;
}

bool IfcModel::AnswerTheGuidQuestion(MergeRun& run, GuidQuestion askGuid) {
    if (guidAnswer != -1) return true;
    // As the main pass meets them: a live instance the target holds the
    // GlobalId of, but the project and the spatial instances joined by name.
    // So is one whose GlobalId the target holds only as a copy a model left
    // out (an alignment the first copy wrote no part of, the whole of the
    // second's segments): answered keep, the later copy takes its place and
    // the relationships cut where it went come back, which a step that asked
    // nothing would leave undone, the two then held under one GlobalId.
    bool projectMet = false;
    for (const auto& [number, x] : run.sourceEntries) {
        if (StopAsked()) return false;
        if (!x || x->marker == MarkerDeleted) continue;
        if (!projectMet && HasTypeName(x, L"IfcProject")) {
            projectMet = true;
            continue;
        }
        if (run.SpecificTypeOf(x)) continue;
        const char* id = GlobalIdOf(x);
        if (!id || !*id) continue;
        if (run.correspondence->HolderOf(x)) return AskTheGuidQuestion(askGuid);
        const Numbered* left = mergedTarget->LeftOut(id);
        if (left && IFC::OfOneKind(x, left->second)) return AskTheGuidQuestion(askGuid);
    }
    return true;
}

bool IfcModel::PartCopiesMetByChance(MergeRun& run, GuidQuestion askGuid) {
    const StopPolls::Pass pass(&stops, __func__);
    SourceCorrespondence& correspondence = *run.correspondence;
    MergeRecord& record = mergedTarget->Record();
    // The source's relationships and sets under a GlobalId the merged file
    // holds or held, each with the file's instance of its kind the step
    // would join it to: the holder, the one given a GlobalId of its own
    // beside a holder of another class at an earlier step, or a copy a
    // model left out.
    struct Candidate {
        IfcEntity* later;
        IfcEntity* earlier;  // null where only parted ones held the GlobalId
        const char* globalId;
    };
    std::vector<Candidate> sets, relationships;
    for (const auto& [number, x] : run.sourceEntries) {
        if (StopAsked()) return false;
        if (!x || !IsDecidedByWhatItRelates(x)) continue;
        const char* id = GlobalIdOf(x);
        if (!id || !*id) continue;
        IfcEntity* earlier = correspondence.MatchOf(x);
        if (earlier == x || (!earlier && record.PartedFrom(id).empty())) continue;
        (IFC::IsRelationship(x) ? relationships : sets).push_back({x, earlier, id});
    }
    if (sets.empty() && relationships.empty()) return true;
    if (!AnswerTheGuidQuestion(run, askGuid)) return false;
    // Answered new, every shared one gets a GlobalId of its own.
    if (guidAnswer != 0) return true;
    SharedGlobalIds shared(
        *mergedTarget, run.contents, [&correspondence](IfcEntity* x) { return correspondence.MatchOf(x); }, &stops,
        [&](const char* globalId) { return run.from.HolderOf(globalId); });
    size_t parted = 0;
    // Sets first: a relationship's set that met another by chance is no end
    // the two share.
    for (const auto* candidates : {&sets, &relationships}) {
        shared.Rematch();
        for (const Candidate& c : *candidates) {
            if (StopAsked()) return false;
            if (c.earlier && !shared.MetByChance(c.later, c.earlier)) continue;
            // An earlier step's instance parted from the same GlobalId may be
            // this one: it is matched to that one by the GlobalId it took.
            IfcEntity* same = nullptr;
            for (IfcEntity* earlierParted : record.PartedFrom(c.globalId))
                if (earlierParted != c.later && IFC::OfOneKind(c.later, earlierParted) &&
                    IsWritten(run.target, earlierParted) && !shared.MetByChance(c.later, earlierParted)) {
                    same = earlierParted;
                    break;
                }
            if (same) {
                ClassCast<IFC::VirtualIfcRoot>(c.later)->SetGlobalId(GlobalIdOf(same));
                correspondence.StandFor(c.later, same);
                continue;
            }
            if (!c.earlier) continue;
            // A repeat that met by chance the copy a model left out it was
            // paired with keeps the GlobalId it took where no written
            // instance holds it, as the model merged alone writes it; it is
            // no version of that copy, which stays noted and comes back
            // beside it, under a GlobalId of its own, once its ends are
            // written.
            if (IsRelationship(c.later) && correspondence.PartnerOf(c.later) == c.earlier &&
                !IsWritten(run.target, c.earlier) && !run.target.HolderOf(c.globalId)) {
                correspondence.StandApart(c.later);
                continue;
            }
            GiveNewGlobalId(c.later, false);
            record.NoteParted(c.globalId, c.later);
            ++parted;
        }
    }
    if (parted != 0)
        LogLine(std::to_wstring(parted) +
                L" relationships and property sets of the next model carry the GlobalId of another one of the "
                L"merged file: each is given a GlobalId of its own");
    return true;
}

bool IfcModel::TakeSharedGlobalId(MergeRun& run, IfcEntity* x, IfcEntity* existing, uint32_t number,
                                  GuidQuestion askGuid) {
    if (!AskTheGuidQuestion(askGuid)) return false;
    MergeRecord& record = mergedTarget->Record();
    // An instance of a class another held the GlobalId of at an earlier
    // step is the one written then under a new GlobalId, where it is of its
    // kind: a further copy of its model writes it no second time.
    if (guidAnswer == 0 && !IFC::OfOneKind(x, existing))
        if (IfcEntity* givenAnew = record.GivenAnewAs(GlobalIdOf(x), x)) existing = givenAnew;
    if (guidAnswer == 1 && !HasTypeName(x, L"IfcProject")) {
        GiveNewGlobalId(x);
        mergedTarget->Add(x);
    } else if (!IFC::OfOneKind(x, existing)) {
        // Two objects that happen to share a GlobalId: kept as one, the
        // source's relationships would name an instance of the wrong class
        // (a window as the opening a wall is voided by).
        const char* globalId = GlobalIdOf(x);
        const std::wstring shared = Utf8ToWide(globalId);
        record.NoteGivenAnew(globalId, x);
        run.besideAnotherClass.push_back(x);
        // A set of another class (quantities where the holder is a property
        // set) is no copy of the holder's set to anyone.
        GiveNewGlobalId(x, false);
        mergedTarget->Add(x);
        run.givenAnewSaid.emplace_back(x, L"Objects of different classes share the GlobalId \"" + ShownName(shared) +
                                              L"\": " + existing->GetTypeName() + L" #" +
                                              std::to_wstring(existing->marker) + L" keeps it, " + x->GetTypeName() +
                                              L" #" + std::to_wstring(number) + L" of the next model");
    } else if (!IsRelationship(x) && record.IsLeftOutWhole(existing) && !record.IsLeftOutWhole(x) &&
               IsWritten(run.target, existing)) {
        // The target writes the object only as the whole of kept parts,
        // left out by its user (without its geometry where it has one);
        // the source keeps it, as its user has it.
        mergedTarget->Add(x);
        run.places.push_back({existing, static_cast<uint32_t>(existing->marker), x});
    } else if (IsRelationship(x) && NamesAnObjectOfAnotherClass(run, x)) {
        // The relationship of an object of another class under a GlobalId
        // the target's names (a column's boundary where the first model's
        // bounds a wall) is another relationship: under a GlobalId of its own.
        GiveNewGlobalId(x);
        mergedTarget->Add(x);
    } else if (!x->parents.empty() || !IsRelationship(x)) {
        // Kept, the target's instance stands for the source's. A
        // relationship nothing refers to is added instead, under a new
        // GlobalId: it may say what the target's does not (a later
        // version's containment of a new wall); where it says the same, the
        // cleanup drops it.
        mergedTarget->Replace(x, existing);
        run.replaced.push_back(x);
    } else {
        GiveNewGlobalId(x);
        mergedTarget->Add(x);
        run.sameRelationships.emplace_back(x, existing);
    }
    return true;
}

bool IfcModel::NamesAnObjectOfAnotherClass(MergeRun& run, IfcEntity* relation) const {
    // Such an object was given a new GlobalId already, stands for one that
    // was, or will be where the step meets it.
    const MergeRecord& record = mergedTarget->Record();
    for (IfcEntity* e : ReferencesOf(relation)) {
        if (e->marker == MarkerDeleted || IFC::IsResource(e) || IsRelationship(e)) continue;
        if (record.WrittenAsOneGivenAnew(e)) return true;
        IfcEntity* holder = run.correspondence->HolderOf(e);
        if (holder && holder != e && !IFC::OfOneKind(e, holder)) return true;
    }
    return false;
}

bool IfcModel::ListTargetInstances(MergeRun& run) {
    const StopPolls::Pass pass(&stops, __func__);
    IFC::MainContainer& target = run.target;
    MergedTarget& kept = *mergedTarget;
    LogLine(L"Processing mainContainer " + std::to_wstring(target.markerMap.size()) + L" Entities");
    // The first step lists the whole map. A later one lists what was
    // registered since (this step's source instances among them) and what
    // was dropped since, which is logged then, once: the rest was listed
    // before and is as it was.
    const std::vector<Numbered> listing = kept.AnyListed() ? kept.Unlisted() : std::vector<Numbered>();
    const size_t count = kept.AnyListed() ? listing.size() : target.markerMap.size();
    const int targetStep = static_cast<int>(count / 50);
    int countdown = targetStep;
    // Every instance the walk can meet stands in the map, among the source's
    // instances, or among those given another's number before. The source's
    // project takes the target project's number after the walk whatever the
    // walk gave it; it counts only where the target has no project.
    auto replaceable = [&target](IfcEntity* x) { return x && ReplacementOf(target, x) != nullptr; };
    auto anyOf = [&](const std::vector<IfcEntity*>& instances) {
        return std::any_of(instances.begin(), instances.end(), replaceable);
    };
    run.anyReplaceable = std::any_of(run.sourceEntries.begin(), run.sourceEntries.end(),
                                     [&](const auto& entry) {
                                         return StopAsked() ||
                                                (entry.second != run.sourceProject && replaceable(entry.second));
                                     });
    if (StepStopped()) return false;
    // What the target owned before this step was asked at the steps before;
    // it changes only where a GlobalId's holder did.
    if (!run.anyReplaceable)
        run.anyReplaceable = kept.AnyListed() ? kept.GlobalIdRetaken() || anyOf(run.sourceOwned) ||
                                                  anyOf(kept.RenumberedBack())
                                            : anyOf(target.ownedObjects.AsOwned());
    LogBatch deleted;
    auto list = [&](uint32_t number, IfcEntity* y) {
        if (y->marker == MarkerDeleted) {
            deleted.Add(DeletedEntityLine(number, y));
        } else {
            if (HasTypeName(y, L"IfcProject"))
                kept.NoteProject(number, y);
            else if (JoinedByName(y))
                kept.NoteJoinable(number, y);
            if (RelatedOnceKind(y) >= 0) run.relatedOnce.push_back(y);
            // An instance read into the target stands in the GlobalId map for
            // itself (the map was filled from them), so only the others are
            // asked; the two lists share the numbers of what was read.
            if (!run.anyReplaceable && target.idMap.Find(number) != y) run.anyReplaceable = replaceable(y);
        }
        if (countdown == 1) {
            countdown = targetStep;
            deleted.Flush();
            if (MergeStepCancelled(run)) return false;
        } else {
            --countdown;
        }
        return true;
    };
    if (kept.AnyListed()) {
        for (const auto& [number, y] : listing)
            if (!list(number, y)) return false;
    } else {
        for (auto& [number, y] : target.markerMap)
            if (y && !list(number, y)) return false;
    }
    deleted.Flush();
    kept.Listed();

    // The target's project: the first of the map's that is not deleted.
    uint32_t projectNumber = 0;
    for (const auto& [number, y] : kept.Projects())
        if (y->marker != MarkerDeleted && (!run.targetProject || number < projectNumber)) {
            run.targetProject = y;
            projectNumber = number;
        }
    // Of the instances of one name, the last of the map stands for them.
    if (!run.specificTypes.empty()) {
        for (const auto& [number, y] : kept.Joinable()) {
            const std::wstring* type = run.SpecificTypeOf(y);
            if (!type) continue;
            if (auto* root = ClassCast<IFC::VirtualIfcRoot>(y))
                run.specific[*type][root->GetName()].target = y;
            else
                messageCallback("", L"Unable to cast source entity to IfcRoot", 0);
        }
    }
    if (!run.targetProject && !run.anyReplaceable) run.anyReplaceable = replaceable(run.sourceProject);
    return true;
}

void IfcModel::ReplaceSharedReferences(MergeRun& run) {
    const StopPolls::Pass pass(&stops, __func__);
    // Instances reachable from the map whose GlobalId stands in the map for
    // another live instance are replaced by that instance. Every instance
    // reachable is examined once, whatever the order of the walk (no
    // replacement changes what another one finds), so references go onto
    // the stack as CollectReferences gives them.
    IFC::MainContainer& target = run.target;
    const int32_t examined = IFC::NewVisitStamp();
    IFC::ReferenceQueue stack;
    target.markerMap.ForEach([&](uint32_t, IfcEntity* y) {
        // A y met earlier in the walk had its references walked then.
        if (y->marker == MarkerDeleted || y->visitStamp == examined) return;
        stack.clear();
        IFC::PushReferences(y, stack);
        while (!stack.empty()) {
            if (StopAsked()) return;
            IfcEntity* it = stack.back().entity;
            stack.pop_back();
            if (!it || it->visitStamp == examined) continue;
            it->visitStamp = examined;
            // A deleted instance stays deleted: a source's deleted wall
            // whose GlobalId the target has must not come back as the
            // target's wall in the source's relationships.
            if (IfcEntity* replacement = ReplacementOf(target, it)) mergedTarget->Renumber(it, replacement);
            if (it->marker != MarkerDeleted) IFC::PushReferences(it, stack);
        }
    });
}

bool IfcModel::JoinProjects(MergeRun& run) {
    if (run.sourceProject && run.targetProject) {
        // One the source pass joined to another project of the target (a
        // target holding two) leaves that one for the first.
        if (run.projectJoinedEarly)
            mergedTarget->ReplaceAgain(run.sourceProject, run.targetProject);
        else
            mergedTarget->Renumber(run.sourceProject, run.targetProject);
        return true;
    }
    // A model without its project would be written without the root that
    // every kept object hangs under: the merge fails and nothing is written.
    // The model is named, and its project where it holds one: a project is
    // merged as the root of the objects merged under it, so one under which
    // no merged object hangs (an aggregation that relates nothing) is left
    // out.
    const bool sourceLacks = !run.sourceProject;
    std::wstring project;
    auto findProject = [&](uint32_t number, IfcEntity* x) {
        if (project.empty() && x && HasTypeName(x, L"IfcProject"))
            project = std::wstring(x->GetTypeName()) + L" #" + std::to_wstring(number);
    };
    if (sourceLacks) {
        for (const auto& [number, x] : run.sourceEntries) findProject(number, x);
    } else {
        for (auto& [number, y] : run.target.markerMap) findProject(number, y);
    }
    messageCallback("",
                    L"Unable to merge projects properly because couldn't find IfcProject entity in \"" +
                        ShownPath(sourceLacks ? run.sourceFile : GetFilePath()) + L"\": " +
                        (project.empty() ? L"the file holds none."
                                         : L"its " + project + L" is left out, as no object merged from the file "
                                                               L"hangs under it (through an aggregation)."),
                    0);
    mergeResult = 2;
    return false;
}

std::vector<IfcEntity*> IfcModel::JoinSpecificObjects(MergeRun& run, bool nameAndGlobalId) {
    std::vector<IfcEntity*> specificTargets;
    for (auto& [type, byName] : run.specific)
        for (auto& [name, slot] : byName) {
            if (slot.target) specificTargets.push_back(slot.target);
            if (!slot.source) continue;
            if (!slot.target) {
                mergedTarget->Add(slot.source);
                continue;
            }
            bool sameId = true;
            if (nameAndGlobalId) {
                const char* a = GlobalIdOf(slot.source);
                const char* b = GlobalIdOf(slot.target);
                sameId = a && b && std::string_view(a) == std::string_view(b);
            }
            if (sameId) {
                mergedTarget->Replace(slot.source, slot.target);
            } else {
                mergedTarget->Add(slot.source);
            }
        }
    // An earlier source instance of the same name is added as it is, so
    // that references to it still point at a written instance.
    for (IfcEntity* x : run.overwrittenSpecific) mergedTarget->Add(x);
    return specificTargets;
}

bool IfcModel::DropWhatTheMergeReplaced(MergeRun& run, const std::vector<IfcEntity*>& specificTargets) {
    const StopPolls::Pass pass(&stops, __func__);
    LogLine(L"######## STARTING DUPLICATE CLEANUP ########");
    for (IfcEntity* x : specificTargets) RemoveDuplicateAggregates(x);
    LogLine(L"######## DONE ########");
    LogLine(L"Processing deletedDuplicatedParents");
    // Where the models share objects (the project at least, whatever the
    // answer), the source's relationships that say what the target's say
    // about them go, those the target holds under the same GlobalId name
    // nothing the target's name, and then what only the replaced instances
    // and those relationships used goes.
    const int32_t fromSource = IFC::NewVisitStamp();
    MergeRecord& record = mergedTarget->Record();
    for (auto& [number, x] : run.sourceEntries) {
        if (!x) continue;
        x->visitStamp = fromSource;
        NoteIfARelationshipAmongResources(record, x);
    }
    const TypesBySet listers = guidAnswer == 0 ? TypesListingEachSet(run.sourceEntries, fromSource) : TypesBySet();
    if (guidAnswer == 0) KnowSetsWrittenBesideByLaterCopies(run.sourceEntries, fromSource, listers, run.setsKnownAsCopies,
                                           run.definitionsDropped);
    std::vector<IfcEntity*> sharing = run.replaced;
    sharing.insert(sharing.end(), run.gaveWay.begin(), run.gaveWay.end());
    const bool projectsJoined = run.sourceProject && run.targetProject;
    if (projectsJoined) sharing.push_back(run.sourceProject);
    // The target's relationships the source says too, under their GlobalIds
    // or in other words: a source relationship that holds an object such a
    // one holds is that model's own conflict, as the input has it.
    std::unordered_set<IfcEntity*> saidByBoth;
    const bool repeatsDropped = DropRepeatedRelations(sharing, fromSource, saidByBoth, run.sameRelationships);
    // Those the source repeats word for word are its model's too: the set
    // pass counts them as both models' word.
    const std::unordered_set<IfcEntity*> repeatedBySource = saidByBoth;
    RelateAsOne(run.sameRelationships, fromSource, run.contents);
    if (MergeStepCancelled(run)) return false;

    std::unordered_set<IfcEntity*> sourceRelations;
    for (auto& [number, x] : run.sourceEntries)
        if (x && x->visitStamp == fromSource && RelatedOnceKind(x) >= 0) sourceRelations.insert(x);
    for (const auto& [theirs, ours] : run.sameRelationships) saidByBoth.insert(ours);
    for (IfcEntity* x : run.replaced)
        if (IsRelationship(x) && x->marker > 0) saidByBoth.insert(WrittenAs(*container, x));
    RelateOnce(run.relatedOnce, sourceRelations, fromSource);
    if (guidAnswer == 0) WithdrawMembersSaidAlready(run, fromSource, saidByBoth);
    if (guidAnswer == 0) GiveSharedTypesTheirNewSets(run.replaced, listers);
    if (guidAnswer == 0) GiveLaterTypesTheirOwnSets(run.sourceEntries, fromSource, listers);
    if (MergeStepCancelled(run)) return false;
    // The written copy of a replaced source object is the target's; of one
    // that took a target instance's place, the source's. The project is one
    // whatever the answer.
    std::vector<SharedObject> shared;
    if (projectsJoined) shared.push_back({run.targetProject, false, false});
    if (guidAnswer == 0) {
        // A copy its user left out, written only as the whole of kept
        // parts, gives the written copy no set.
        const MergeRecord& record = mergedTarget->Record();
        for (IfcEntity* x : run.replaced)
            if (x->marker > 0) shared.push_back({WrittenAs(*container, x), false, record.IsLeftOutWhole(x)});
        for (IfcEntity* held : run.gaveWay)
            if (held->marker > 0) shared.push_back({WrittenAs(*container, held), true, false});
    }
    DefineSharedObjectsOnce(shared, fromSource, repeatedBySource, run.definitionsDropped);
    if (guidAnswer == 0) JoinCopiesOfSetRelationships(run.sourceEntries, fromSource, run.definitionsDropped);
    DefineSetsByOneRelationship(run.setsKnownAsCopies, run.definitionsDropped);
    DropSetsOnlyReplacedInstancesHeld(run.replaced, run.definitionsDropped);
    if (MergeStepCancelled(run)) return false;
    const std::vector<IfcEntity*> joinedOperations =
        projectsJoined ? DrawInTheWrittenContexts(run) : std::vector<IfcEntity*>();
    // What gave way is dropped before the source's unused instances are
    // decided, so that none of them is written as an instance about to go
    // (a relationship among resources the first copy's hidden wall used).
    DropRemainsOf(run.gaveWay);
    if (!run.replaced.empty() || !run.sameRelationships.empty() || repeatsDropped || !run.gaveWay.empty() ||
        !run.definitionsDropped.empty())
        DropUnusedSource(run.sourceEntries, run.sameRelationships);
    else if (projectsJoined)
        DropProjectRemains(run.sourceProject);
    if (guidAnswer == 0) TakeBackTheFirstModelsRelationshipsAmongResources();
    DropRemainsOf(run.definitionsDropped);
    // A later context's coordinate operation that is the written one leaves
    // what only it named (its reference system) for nobody.
    DropRemainsOf(joinedOperations);
    // Once the step has decided what it writes, so that what a left-out
    // relationship stands for is not dropped after it.
    NameWrittenCopiesOfLeftOutRelationships(run);
    return !StepStopped();
}

std::vector<IfcEntity*> IfcModel::DrawInTheWrittenContexts(MergeRun& run) {
    const StopPolls::Pass pass(&stops, __func__);
    // The source's project is the target's, and its list of contexts the
    // target's: a later model's context that is a copy of a member of that
    // list (a copy's, whose objects the first copy's user left out) is that
    // member, as any other instance of a list the merged file writes
    // already. Else the later model's objects would be drawn in a context no
    // project lists, and the first model's be left with no representation
    // where the schema asks one (IFC2X_FINAL's RepresentationsInContext
    // [1:?]). A copy holds the same values, each of its written
    // sub-contexts is a copy of one of the other's (each taken once), and it
    // is georeferenced alike: a context placed
    // on the map by another coordinate operation, or by none where the
    // other is, places its model elsewhere, and joined it would move one
    // model to the other's place (and hold two operations where the schema
    // allows one). Any other context stays the later model's.
    static IFC::NamedClasses contextClasses({L"IfcRepresentationContext"}, IFC::NamedClasses::Match::OrSubtype);
    static IFC::NamedClasses subContextClasses({L"IfcGeometricRepresentationSubContext"},
                                               IFC::NamedClasses::Match::OrSubtype);
    static IFC::NamedClasses operationClasses({L"IfcCoordinateOperation"}, IFC::NamedClasses::Match::OrSubtype);
    static IFC::NamedClasses systemClasses({L"IfcCoordinateReferenceSystem"}, IFC::NamedClasses::Match::OrSubtype);
    const IFC::MainContainer& target = run.target;
    auto inReadOrder = [](std::vector<IfcEntity*>& instances) {
        std::sort(instances.begin(), instances.end(),
                  [](const IfcEntity* a, const IfcEntity* b) { return a->serial < b->serial; });
    };
    // A project's contexts in the order they were read: of two alike, the
    // first a model lists is the one a copy of the first model's is.
    auto contextsOf = [&](IfcEntity* project) {
        std::vector<IfcEntity*> contexts;
        for (IfcEntity* e : ReferencesOf(project))
            if (contextClasses.Contains(e) && IsWritten(target, e)) contexts.push_back(e);
        inReadOrder(contexts);
        return contexts;
    };
    // What names a context, in the order it was read: its sub-contexts,
    // which name it as their parent, written or left out with the objects
    // drawn in them (a sub-context of the first copy's that only its left-out
    // objects used is still one a later copy's copies), and the written
    // coordinate operations, which name it as their source. The
    // representations drawn in it name it too, and may be thousands: each
    // context's are read once.
    struct Namers {
        std::vector<IfcEntity*> subContexts, operations;
    };
    std::unordered_map<IfcEntity*, Namers> namers;
    auto namersOf = [&](IfcEntity* context) -> const Namers& {
        auto [at, added] = namers.try_emplace(context);
        if (!added) return at->second;
        std::vector<IfcEntity*> naming;
        for (IfcEntity* p : context->parents)
            if (p && p != context && (IsWritten(target, p) || p->marker == MarkerDeleted)) naming.push_back(p);
        inReadOrder(naming);
        std::vector<IfcEntity*> leftOut;
        for (IfcEntity* p : naming) {
            const bool written = IsWritten(target, p);
            if (subContextClasses.Contains(p)) (written ? at->second.subContexts : leftOut).push_back(p);
            if (operationClasses.Contains(p) && written) at->second.operations.push_back(p);
        }
        // The written ones are taken first: a later copy's sub-context is the
        // written one where there is one.
        at->second.subContexts.insert(at->second.subContexts.end(), leftOut.begin(), leftOut.end());
        return at->second;
    };
    IFC::ContentKeys keys;
    // Each later instance with the written one it is a copy of; what names
    // a context comes before it.
    using Copies = std::vector<std::pair<IfcEntity*, IfcEntity*>>;
    std::function<bool(IfcEntity*, IfcEntity*, Copies&)> copyOf;
    // Pairs each of `theirs` with one of `ours`, each taken once, that
    // `alike` says it is a copy of; false, and nothing paired, where one of
    // theirs finds none.
    auto pairEach = [&](const std::vector<IfcEntity*>& theirs, const std::vector<IfcEntity*>& ours,
                        const std::function<bool(IfcEntity*, IfcEntity*, Copies&)>& alike, Copies& copies) {
        const size_t before = copies.size();
        std::vector<bool> taken(ours.size(), false);
        for (IfcEntity* their : theirs) {
            bool found = false;
            for (size_t i = 0; i < ours.size() && !found; ++i) {
                if (taken[i]) continue;
                const size_t tried = copies.size();
                if (alike(ours[i], their, copies)) {
                    taken[i] = found = true;
                } else {
                    copies.resize(tried);
                }
            }
            if (!found) {
                copies.resize(before);
                return false;
            }
        }
        return true;
    };
    // The reference systems of a later operation that is the written one
    // are the written operation's too: another of the later model's
    // contexts placed on the same map (an annotation context's own map
    // conversion) names them, and stays placed there.
    auto sameOperation = [&](IfcEntity* our, IfcEntity* their, Copies& copies) {
        if (keys.Of(our) != keys.Of(their)) return false;
        const std::vector<IfcEntity*> ourNamed = ReferencesOf(our), theirNamed = ReferencesOf(their);
        for (size_t i = 0; i < theirNamed.size() && i < ourNamed.size(); ++i)
            if (theirNamed[i] != ourNamed[i] && systemClasses.Contains(theirNamed[i]) &&
                keys.Of(theirNamed[i]) == keys.Of(ourNamed[i]))
                copies.emplace_back(theirNamed[i], ourNamed[i]);
        copies.emplace_back(their, our);
        return true;
    };
    copyOf = [&](IfcEntity* our, IfcEntity* their, Copies& copies) {
        if (StopAsked() || keys.Of(our) != keys.Of(their)) return false;
        // Copied, Namers are not invalidated by the sub-contexts' own.
        const Namers theirNamers = namersOf(their), ourNamers = namersOf(our);
        if (theirNamers.operations.size() != ourNamers.operations.size() ||
            !pairEach(theirNamers.operations, ourNamers.operations, sameOperation, copies))
            return false;
        // Each of its written sub-contexts is a copy of one of ours.
        std::vector<IfcEntity*> theirSubContexts;
        for (IfcEntity* sub : theirNamers.subContexts)
            if (IsWritten(target, sub)) theirSubContexts.push_back(sub);
        if (!pairEach(theirSubContexts, ourNamers.subContexts, copyOf, copies)) return false;
        copies.emplace_back(their, our);
        return true;
    };
    Copies copies;
    const std::vector<IfcEntity*> ours = contextsOf(run.targetProject);
    std::vector<bool> taken(ours.size(), false);
    for (IfcEntity* theirs : contextsOf(run.sourceProject)) {
        for (size_t i = 0; i < ours.size(); ++i) {
            if (taken[i]) continue;
            const size_t tried = copies.size();
            if (copyOf(ours[i], theirs, copies)) {
                taken[i] = true;
                break;
            }
            copies.resize(tried);
        }
        if (StopAsked()) return {};
    }
    // A sub-context that is a copy of one left out stays the later model's,
    // under the written context, or its representations would name one not
    // written.
    std::vector<IfcEntity*> operations;
    for (const auto& [their, our] : copies) {
        if (!IsWritten(target, our)) continue;
        mergedTarget->ReplaceRegistered(their, our);
        if (operationClasses.Contains(their)) operations.push_back(their);
    }
    return operations;
}

bool IfcModel::LeftOutByItsUser(IfcEntity* x) const {
    // A merged model's own deletion left it out; what the merge drops (a
    // later copy's association that repeats the first copy's) or replaces
    // is no user's choice.
    return x->marker == MarkerDeleted && mergedTarget && mergedTarget->Record().LeftOutByItsUser(x);
}

void IfcModel::DropProjectRemains(IfcEntity* replacedProject) {
    // What only the replaced project used (its unit assignment, the units
    // nothing else names) would be written though no object uses it.
    DropRemainsOf({replacedProject});
}

void IfcModel::DropRemainsOf(const std::vector<IfcEntity*>& replaced) {
    const StopPolls::Pass pass(&stops, __func__);
    // Only what the replaced instances reach is in question: a project's
    // units, the placement of an object whose place the later model's took.
    if (replaced.empty()) return;
    const IFC::MainContainer& target = *container;
    const std::vector<IfcEntity*> scope = ResourcesReachedFrom(replaced, [](IfcEntity*) { return true; });
    IFC::DropWhatKeptObjectsDoNotUse(
        scope, [&target](IfcEntity* x) { return IsWritten(target, x); }, [this](IfcEntity* x) { DropInMerge(x); },
        [this](IfcEntity* x) { return LeftOutByItsUser(x); }, &stops, nullptr,
        [&target](IfcEntity* x) { return WrittenAs(target, x); });
}

void IfcModel::DropUnusedSource(const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries,
                                const std::vector<std::pair<IfcEntity*, IfcEntity*>>& sameRelationships) {
    const StopPolls::Pass pass(&stops, __func__);
    // Once the source's shared objects are the target's, what they used (a
    // replaced product's representation and placement, the source project's
    // units and contexts, a dropped relationship's geometry) would be written
    // though no object uses it. Whatever a new object of the source uses
    // stays: the contexts it is drawn in, a shared owner history.
    std::vector<IfcEntity*> scope;
    scope.reserve(sourceEntries.size());
    for (const auto& [number, x] : sourceEntries) scope.push_back(x);
    DecideWhatKeptObjectsUse(scope, sameRelationships);
}

void IfcModel::TakeBackTheFirstModelsRelationshipsAmongResources() {
    const StopPolls::Pass pass(&stops, __func__);
    // A relationship among resources of the first model that its deletion
    // took with an end its user left out (a classification of a hidden
    // wall's material, which a kept wall's property or material shares)
    // comes back where a later model writes that end: asked as a later
    // copy's is, once the step has decided what it writes, among the first
    // model's left-out instances: its rooted ones are what held the ends,
    // whatever holds their GlobalIds now.
    const MergeRecord& record = mergedTarget->Record();
    const std::vector<IfcEntity*>& scope = record.FirstModelsLeftOut();
    // So does a member its deletion took from a written one (the material
    // of a hidden wall that a written constraint names beside a kept
    // wall's): what the left-out objects held, whatever copy holds their
    // GlobalIds now, is read for one.
    const std::function<bool(IfcEntity*)> written = [this](IfcEntity* x) { return IsWritten(*container, x); };
    auto tookAMemberOfAWrittenRelationship = [&scope, &record, &written]() {
        std::unordered_set<IfcEntity*> read;
        std::vector<IfcEntity*> below;
        for (IfcEntity* x : scope)
            if (GlobalIdOf(x) && record.LeftOutByItsUser(x)) below.push_back(x);
        while (!below.empty()) {
            IfcEntity* h = below.back();
            below.pop_back();
            for (IfcEntity* r : ReferencesOf(h)) {
                if (GlobalIdOf(r) || !IFC::IsResource(r) || !read.insert(r).second) continue;
                if (IFC::HeldForWrittenRelationshipsAlone(r, written, written)) return true;
                if (r->marker == MarkerDeleted) below.push_back(r);
            }
        }
        return false;
    };
    if (std::none_of(scope.begin(), scope.end(), [](IfcEntity* x) {
            return x->marker == MarkerDeleted && IFC::IsOfKind(x, IFC::kResourceRelationshipClass);
        }) &&
        !tookAMemberOfAWrittenRelationship())
        return;
    // Each stands in the map under the number it is written under should it
    // come back; an end written as a later model's leaves it.
    std::unordered_map<IfcEntity*, uint32_t> numbers;
    container->markerMap.ForEach([&](uint32_t number, IfcEntity* x) {
        if (!StopAsked() && x->marker == MarkerDeleted) numbers.emplace(x, number);
    });
    if (StopAsked()) return;
    // A written member given a later model's copy's place (the cost of a
    // hidden wall's set that a kept cost is the total of) leaves what only
    // it used.
    std::vector<IfcEntity*> writtenReplaced;
    DecideWhatKeptObjectsUse(scope, {}, &numbers, &writtenReplaced);
    DropRemainsOf(writtenReplaced);
}

namespace {

// What a project owns: all its record reaches (its owner history, contexts,
// units), all that its associations and declarations relate to it reach,
// and its property sets with all they hold; relationships are not followed.
std::unordered_set<IfcEntity*> ReachedByTheProject(IfcEntity* project) {
    std::vector<IfcEntity*> todo = IFC::ReferencesOf(project);
    for (IfcEntity* p : project->parents) {
        if (!p || !IsRelationship(p)) continue;
        static IFC::NamedClasses owning({L"IfcRelAssociates", L"IfcRelDeclares", L"IfcRelDefinesByProperties"},
                                        IFC::NamedClasses::Match::OrSubtype);
        if (!owning.Contains(p)) continue;
        for (IfcEntity* r : IFC::ReferencesOf(p))
            if (r != project) todo.push_back(r);
    }
    std::unordered_set<IfcEntity*> reached;
    while (!todo.empty()) {
        IfcEntity* x = todo.back();
        todo.pop_back();
        if (!x || x == project || IsRelationship(x) || !reached.insert(x).second) continue;
        for (IfcEntity* r : IFC::ReferencesOf(x)) todo.push_back(r);
    }
    return reached;
}

}  // namespace

void IfcModel::DecideWhatKeptObjectsUse(const std::vector<IfcEntity*>& scope,
                                        const std::vector<std::pair<IfcEntity*, IfcEntity*>>& sameRelationships,
                                        const std::unordered_map<IfcEntity*, uint32_t>* leftOutNumbers,
                                        std::vector<IfcEntity*>* writtenReplaced) {
    const IFC::MainContainer& target = *container;
    // A source list member that a new object uses (a curve segment drawing
    // an alignment segment the first copy left out) is the merged file's
    // member where that holds the same, so that the source's list (the
    // whole axis curve of a replaced alignment) is not written for it.
    IFC::MergedFileAccess file;
    file.eachInstance = [this, &target](const std::function<void(IfcEntity*)>& each) {
        // Stopped half way, the pass decides nothing.
        target.markerMap.ForEach([&](uint32_t, IfcEntity* x) {
            if (!StopAsked()) each(x);
        });
    };
    auto writeAs = [this, &target, leftOutNumbers, writtenReplaced](IfcEntity* x, IfcEntity* place, bool standIns) {
        if (writtenReplaced && IsWritten(target, x)) writtenReplaced->push_back(x);
        uint32_t number = 0;
        if (leftOutNumbers)
            if (auto found = leftOutNumbers->find(x); found != leftOutNumbers->end()) number = found->second;
        mergedTarget->ReplaceRegistered(x, place, number, standIns);
    };
    file.writeAs = [writeAs](IfcEntity* x, IfcEntity* place) { writeAs(x, place, false); };
    file.rewriteAs = [writeAs](IfcEntity* x, IfcEntity* place) { writeAs(x, place, true); };
    file.writtenCopy = [this, &target, &sameRelationships, said = std::unordered_map<IfcEntity*, IfcEntity*>()](
                           IfcEntity* holder) mutable -> IfcEntity* {
        // Replaced, it is written as its holder; dropped as a repeat, as the
        // one it repeats; dropped as a copy of the target's relationship of
        // its GlobalId, as that one; a set taken out for its object's set of
        // its name, as that one.
        if (holder->marker != MarkerDeleted) return WrittenAs(target, holder);
        const MergeRecord& record = mergedTarget->Record();
        if (IfcEntity* repeated = record.WrittenCopyOf(record.RepeatedBy(holder).of)) return repeated;
        if (said.empty())
            for (const auto& [theirs, ours] : sameRelationships) said.emplace(theirs, ours);
        auto found = said.find(holder);
        if (found != said.end()) return record.WrittenCopyOf(found->second);
        // Taken out for the set of its name its object has already.
        return record.WrittenSetOfItsName(holder);
    };
    file.withdraw = [this](IfcEntity* relationship, IfcEntity* member) { Withdraw(relationship, member); };
    file.holderOfGlobalId = [this](IfcEntity* x) -> IfcEntity* {
        const char* id = IFC::GlobalIdOf(x);
        return id && *id ? mergedTarget->HolderOf(id) : nullptr;
    };
    file.takeBack = [this](const std::vector<IfcEntity*>& xs) { mergedTarget->TakeBack(xs); };
    file.statementsOfEachCopy = guidAnswer == 1;
    if (file.statementsOfEachCopy && activeRun && activeRun->sourceProject)
        file.theProjectsOwn = [project = activeRun->sourceProject,
                               reached = std::shared_ptr<std::unordered_set<IfcEntity*>>()](IfcEntity* x) mutable {
            if (!reached) reached = std::make_shared<std::unordered_set<IfcEntity*>>(ReachedByTheProject(project));
            return reached->count(x) != 0;
        };
    file.holdsRelationshipsAmongResources = mergedTarget && mergedTarget->Record().HoldsRelationshipsAmongResources();
    if (mergedTarget)
        file.leftOutOfTheMergedFile = {&mergedTarget->Record().FirstModelsLeftOut(),
                                       &mergedTarget->Record().LaterModelsLeftOut()};
    // The step's own model's, noted with the others once the step is done.
    if (activeRun) file.leftOutOfTheMergedFile.push_back(&activeRun->leftOut);
    if (mergedTarget) file.leftOutDescriptions = &mergedTarget->Record().LeftOutDescriptions();
    file.writtenBeside = [this](IfcEntity* x) -> IfcEntity* {
        const auto former = fileGlobalIds.find(x);
        return former != fileGlobalIds.end() && mergedTarget ? mergedTarget->HolderOf(former->second.c_str()) : nullptr;
    };
    file.leftOutUnder = [this](IfcEntity* x) -> IfcEntity* {
        const char* id = IFC::GlobalIdOf(x);
        const Numbered* left = id && *id ? mergedTarget->LeftOut(id) : nullptr;
        return left && left->second->marker == MarkerDeleted ? left->second : nullptr;
    };
    IFC::DropWhatKeptObjectsDoNotUse(
        scope, [&target](IfcEntity* x) { return IsWritten(target, x); }, [this](IfcEntity* x) { DropInMerge(x); },
        // The first model's left-out instances are its user's word, whatever
        // later copy took their places.
        [this, leftOutNumbers](IfcEntity* x) {
            return leftOutNumbers ? mergedTarget->Record().LeftOutByItsUser(x) : LeftOutByItsUser(x);
        },
        &stops, mergedTarget ? &file : nullptr,
        [&target](IfcEntity* x) { return WrittenAs(target, x); });
}

bool IfcModel::DropRepeatedRelations(const std::vector<IfcEntity*>& sharing, int32_t fromSource,
                                    std::unordered_set<IfcEntity*>& saidByBoth,
                                    const std::vector<std::pair<IfcEntity*, IfcEntity*>>& sameRelationships) {
    const StopPolls::Pass pass(&stops, __func__);
    // Once a source instance is replaced, a source relationship that names
    // it may say what one of the target's says about its replacement:
    // written, it would be a second relationship with the same meaning.
    // Only relationships that name a replaced instance can, so only the
    // referrers of the replaced instances and of their replacements are
    // candidates. Repeats within one model are the input's and stay as they are.
    const IFC::MainContainer& target = *container;
    auto written = [&target](IfcEntity* x) { return IsWritten(target, x); };
    std::unordered_set<IfcEntity*> met;
    // Each candidate with the replacement it was found by.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> candidates;
    for (IfcEntity* x : sharing) {
        if (StopAsked()) break;
        IfcEntity* replacement = WrittenAs(target, x);
        if (!replacement || replacement == x) continue;
        // The source's relationships name the replaced instance, or the
        // source's that took a target instance's place.
        for (const IFC::EntitySet* named : {&x->parents, &replacement->parents})
            for (IfcEntity* r : *named)
                if (r && r->visitStamp == fromSource && IsRelationship(r) && written(r) && met.insert(r).second)
                    candidates.emplace_back(r, replacement);
    }
    // A target relationship says what a candidate says only when it names
    // every instance the candidate names, the replacement among them: only
    // the referrers of the candidate's least referred instance are keyed.
    // Keying every referrer of the replacement would cost, at a project
    // shared by many models, a key for each model merged before.
    // Each target relationship's key and its hash, made once.
    std::unordered_map<IfcEntity*, std::pair<std::string, size_t>> targetKeys;
    IFC::ContentKeys contents;
    const MergeRecord& record = mergedTarget->Record();
    // The written referrers of other models of a rarest instance that the
    // replacement's referrers hold too, by their keys' hashes, in the set's
    // order. Where the replacement is the rarest, read once for it: a wall
    // every candidate names (its other ends resources: classifications,
    // materials) is not read again for each. Nothing here changes while the
    // repeats are looked for.
    using ByHash = std::unordered_map<size_t, std::vector<IfcEntity*>>;
    std::unordered_map<IfcEntity*, ByHash> referrersOf;
    ByHash ofOneCandidate;
    auto referrersByHash = [&](IfcEntity* rarest, IfcEntity* replacement) -> const ByHash& {
        ByHash* read = &ofOneCandidate;
        if (rarest == replacement) {
            auto [at, isNew] = referrersOf.try_emplace(rarest);
            if (!isNew) return at->second;
            read = &at->second;
        } else {
            ofOneCandidate.clear();
        }
        for (IfcEntity* theirs : rarest->parents) {
            if (StopAsked()) break;
            if (!theirs || theirs->visitStamp == fromSource || !IsRelationship(theirs) || !written(theirs) ||
                (rarest != replacement && !replacement->parents.contains(theirs)))
                continue;
            auto [known, added] = targetKeys.try_emplace(theirs);
            if (added) {
                known->second.first = record.StatementOf(theirs, contents);
                known->second.second = std::hash<std::string>()(known->second.first);
            }
            (*read)[known->second.second].push_back(theirs);
        }
        return *read;
    };
    std::vector<IfcEntity*> repeats, repeated;
    // Of several of the target's saying what one repeat says, what tells
    // which it stands for: the one under its GlobalId (read only where two
    // say it), what is said of the resources each relates.
    std::unordered_map<IfcEntity*, IfcEntity*> sameGlobalId;
    IFC::CounterpartReader reader(
        contents,
        [&](IfcEntity* r) -> IfcEntity* {
            if (sameGlobalId.empty())
                for (const auto& [theirs, ours] : sameRelationships) sameGlobalId.emplace(theirs, ours);
            auto under = sameGlobalId.find(r);
            return under == sameGlobalId.end() ? nullptr : under->second;
        },
        record.HoldsRelationshipsAmongResources());
    // The repeats with several of the target's saying what they say (each
    // its place in repeats), the target's that say it, and what each
    // shares with the repeat: chosen once every repeat is known.
    std::vector<size_t> choosing;
    std::vector<IfcEntity*> seekers;
    std::vector<std::vector<IfcEntity*>> candidatesOf;
    std::vector<std::vector<IFC::CounterpartEvidence>> evidenceOf;
    for (const auto& [r, replacement] : candidates) {
        if (StopAsked()) break;
        IfcEntity* rarest = replacement;
        for (IfcEntity* ref : ReferencesOf(r)) {
            // Another relationship it names (a parent boundary) counts by its
            // class only: the repeat need not name that one.
            if (IFC::IsResource(ref) || IsRelationship(ref) || ref->marker == MarkerDeleted) continue;
            IfcEntity* held = WrittenAs(target, ref);
            IfcEntity* named = held ? held : ref;
            if (named->parents.size() < rarest->parents.size()) rarest = named;
        }
        const ByHash& byHash = referrersByHash(rarest, replacement);
        const std::string key = record.StatementOf(r, contents);
        const auto alike = byHash.find(std::hash<std::string>()(key));
        if (alike == byHash.end()) continue;
        auto saysIt = [&](IfcEntity* theirs) {
            return targetKeys[theirs].first == key && MergeRecord::SayTheSame(r, theirs, contents);
        };
        std::vector<IfcEntity*> sayIt;
        for (IfcEntity* theirs : alike->second)
            if (saysIt(theirs)) sayIt.push_back(theirs);
        if (sayIt.empty()) continue;
        repeats.push_back(r);
        repeated.push_back(sayIt.size() == 1 ? sayIt.front() : nullptr);
        if (sayIt.size() == 1) continue;
        // Of the target's relationships that say the same (one wall given
        // two approvals alike, each by an association of its own): the one
        // under r's GlobalId; else the one whose resources the relationships
        // among resources say the same of (of a wall's two alike approvals,
        // the one a relationship approves a property by), whatever order
        // either file gives them in; else one no other repeat stands for;
        // else the first the merged file holds.
        choosing.push_back(repeats.size() - 1);
        seekers.push_back(r);
        std::vector<IFC::CounterpartEvidence>& evidence = evidenceOf.emplace_back();
        IFC::CounterpartReader::Seeker seeker = reader.Seek(r);
        for (IfcEntity* theirs : sayIt) evidence.push_back(seeker.Of(theirs));
        candidatesOf.push_back(std::move(sayIt));
    }
    // Each repeat stands for one of the target's, chosen a rung of the
    // ladder at a time (ChooseRungByRung) and recorded in the step's table
    // of counterparts: saidByBoth holds those repeated so far, and one that
    // only one of the target's says stands for that one; each is taken
    // there before the choice.
    for (IfcEntity* theirs : repeated)
        if (theirs) saidByBoth.insert(theirs);
    IFC::CounterpartTable table;
    for (const std::vector<IfcEntity*>& ofSeeker : candidatesOf)
        for (IfcEntity* theirs : ofSeeker)
            if (saidByBoth.count(theirs)) table.Take(theirs);
    IFC::ChooseRungByRung(seekers, candidatesOf, std::move(evidenceOf), table);
    for (size_t c = 0; c < choosing.size(); ++c) {
        IfcEntity* theirs = table.Of(seekers[c]);
        repeated[choosing[c]] = theirs;
        saidByBoth.insert(theirs);
    }
    const std::unordered_set<IfcEntity*> repeating(repeats.begin(), repeats.end());
    for (size_t i = 0; i < repeats.size(); ++i) {
        if (StopAsked()) break;
        IfcEntity* r = repeats[i];
        // A repeat that a written relationship names (a boundary its child
        // names as its parent) stands for the one it repeats, which the
        // child names then; any other goes.
        const bool named = RelatedOnceKind(r) < 0 &&
                           std::any_of(r->parents.begin(), r->parents.end(), [&](IfcEntity* p) {
                               return p && !repeating.count(p) && IsRelationship(p) && written(p);
                           });
        if (named) {
            mergedTarget->ReplaceRegistered(r, repeated[i]);
        } else {
            // What it held is held by the one it repeats (a later copy's
            // material association of a wall the first copy's names), which
            // relationships among resources ask.
            if (RelatedOnceKind(r) < 0 || mergedTarget->Record().HoldsRelationshipsAmongResources())
                mergedTarget->Record().NoteDroppedRepeat(r, static_cast<uint32_t>(std::max(r->marker, 0)),
                                                         repeated[i]);
            DropInMerge(r);
        }
    }
    return !repeats.empty();
}

bool IfcModel::IsNamedByAWrittenRelationship(IfcEntity* x) const {
    return std::any_of(x->parents.begin(), x->parents.end(), [&](IfcEntity* p) {
        return p && p != x && IsRelationship(p) && IsWritten(*container, p);
    });
}

void IfcModel::RelateAsOne(const std::vector<std::pair<IfcEntity*, IfcEntity*>>& sameRelationships,
                           int32_t fromSource, IFC::ContentKeys& contents) {
    const StopPolls::Pass pass(&stops, __func__);
    // A relationship both models hold under one GlobalId is one
    // relationship, as the target holds it: the source's copy (written under
    // a new GlobalId, as it may relate new objects of a later version) names
    // none of the objects the target's names. The shared objects are taken
    // out of its lists; it goes when no list member is left, or when it
    // names nothing the target's does not (a wall classified once, not by
    // the classification and its copy). A shared object it must name (a
    // mandatory reference) stays, as it is the relationship of other objects.
    // Where all it says more is list members (a version whose user left
    // fewer in), the target's relationship takes them: the relationship is
    // written once, under the input's GlobalId, as every model holds it.
    const IFC::MainContainer& target = *container;
    IFC::ReferenceQueue references;
    std::unordered_set<int32_t> named;
    auto objects = [&](IfcEntity* r) -> const IFC::ReferenceQueue& {
        references.clear();
        r->CollectReferences(references);
        return references;
    };
    for (const auto& [theirs, ours] : sameRelationships) {
        if (StopAsked()) return;
        if (theirs->marker == MarkerDeleted || !IsWritten(target, ours)) continue;
        // Sets are decided by name for each object (DefineSharedObjectsOnce):
        // a later copy that gives a shared object a new set beside one of
        // the target's, inline together, loses neither.
        if (GivesSets(ours)) continue;
        named.clear();
        for (const IFC::ReferenceEntry& entry : objects(ours))
            if (entry.entity && entry.entity->marker > 0 && !IFC::IsResource(entry.entity) &&
                !IsWithdrawn(ours, entry.entity))
                named.insert(entry.entity->marker);
        bool saysMore = false, anyWithdrawn = false, anyMemberLeft = false, saysMoreThanMembers = false;
        std::vector<IfcEntity*> extra;
        std::unordered_set<IfcEntity*> extraMet;
        const std::vector<IfcEntity*>& members = mergedTarget->Record().Holdings().InRole(theirs, OnceRole::RelatedMembers);
        const std::unordered_set<IfcEntity*> listed(members.begin(), members.end());
        for (const IFC::ReferenceEntry& entry : objects(theirs)) {
            IfcEntity* object = entry.entity;
            if (!object || object->marker <= 0 || IFC::IsResource(object) ||
                IsWithdrawn(theirs, object))
                continue;
            // Sets given inline stand where the relating set does: they are
            // no list member to withdraw, nor one that keeps it.
            const bool member = entry.optional && !entry.inTypedValue;
            const bool shared = named.count(object->marker) != 0;
            if (shared && member) {
                Withdraw(theirs, object);
                anyWithdrawn = true;
            } else if (!shared) {
                saysMore = true;
                anyMemberLeft = anyMemberLeft || member;
                if (!member || !listed.count(object))
                    saysMoreThanMembers = true;
                else if (extraMet.insert(object).second)
                    extra.push_back(object);
            }
        }
        // It joins ours only for the members it relates to what ours
        // relates them to: a version that gives the association another
        // material, or the assignment another role, keeps its new members
        // (a new wall, one the first model's user left out) itself.
        if (saysMore && !saysMoreThanMembers &&
            mergedTarget->Record().EndsStatementOf(theirs, contents) ==
                mergedTarget->Record().EndsStatementOf(ours, contents) &&
            TakeListMembers(theirs, ours, extra, fromSource))
            saysMore = false;
        // What is left of it may be what another model's written
        // relationship says already (a copy of a version written with other
        // numbers, whose model relates a wall twice in a role held once): it
        // is that one, however its file numbers its records.
        if (IfcEntity* sayer = saysMore ? mergedTarget->Record().SaidAlready(theirs, contents) : nullptr) {
            if (IsNamedByAWrittenRelationship(theirs))
                mergedTarget->ReplaceRegistered(theirs, sayer);
            else
                Drop(theirs);
            continue;
        }
        if (!saysMore && IsNamedByAWrittenRelationship(theirs)) {
            // A boundary a taken-back one names as its parent: the child
            // names the target's, which says what it says.
            mergedTarget->ReplaceRegistered(theirs, ours);
        } else if (!saysMore || (anyWithdrawn && !anyMemberLeft)) {
            Drop(theirs);
        }
    }
}

bool IfcModel::TakeListMembers(IfcEntity* theirs, IfcEntity* ours, const std::vector<IfcEntity*>& extra,
                               int32_t fromSource) {
    // Each member taken is withdrawn from theirs; true when all were. Sets
    // (no related role) are given by name elsewhere, so such a relationship
    // takes none. A member the gate refuses, or that another model's
    // written relationship relates to the same end already (a re-export's
    // copy under another GlobalId), stays with theirs, which then meets the
    // rules of those.
    if (GivesSets(ours)) return false;
    if (!ClassCast<IFC::VirtualObjectRelation>(ours)) return false;
    const MergeRecord& record = mergedTarget->Record();
    const bool oneByOne = MergeRecord::RelatesMembersOneByOne(ours);
    const std::unordered_set<IfcEntity*> passedOver = {ours};
    IFC::ContentKeys contents;
    RelatingStatements statements(record, contents);
    bool allTaken = true;
    for (IfcEntity* member : extra) {
        IfcEntity* written = record.WrittenCopyOf(member);
        if (oneByOne && written && SaidOfMember(theirs, written, fromSource, passedOver, statements)) {
            allTaken = false;
            continue;
        }
        // Handed on, the member is related as ours says (a later copy may
        // give another quantity or role): where another model's written
        // relationship says that of it already, it is said.
        if (oneByOne && written && SaidOfMember(ours, written, fromSource, passedOver, statements)) {
            Withdraw(theirs, member);
            continue;
        }
        if (GiveMember(ours, member, theirs) != MergeRecord::Admission::Admitted) {
            allTaken = false;
            continue;
        }
        Withdraw(theirs, member);
    }
    return allTaken;
}

MergeRecord::Admission IfcModel::GiveMember(IfcEntity* relation, IfcEntity* member, IfcEntity* from) {
    // The one place where a pass adds a member to a relationship the merged
    // file writes: the record decides, and learns what it let in.
    const MergeRecord::Admission admission = mergedTarget->Record().Admits(relation, member, from);
    if (admission != MergeRecord::Admission::Admitted) return admission;
    if (!AddToRelatedList(relation, member)) return MergeRecord::Admission::NotTaken;
    mergedTarget->Record().Holdings().Added(relation, member);
    listings.Added(relation, member);
    const int kind = RelatedOnceKind(relation);
    if (from) mergedTarget->Record().NoteTakenFrom(relation, member, from);
    if (kind >= 0)
        mergedTarget->Relate(kind, relation, member);
    else
        mergedTarget->Link(relation, member);
    // A replaced member is written as its holder, whose referrers the
    // relationship joins too, as a filling of the lists would find it: the
    // record asks the holder what holds it.
    if (IfcEntity* written = mergedTarget->Record().WrittenCopyOf(member); written && written != member)
        mergedTarget->Link(relation, written);
    return admission;
}

IfcModel::RepeatsByGlobalId IfcModel::RepeatsOf(const IFC::MainContainer& target) const {
    // A model that repeats every GlobalId holds a repeat for most objects.
    RepeatsByGlobalId repeats;
    for (const auto& [globalId, x] : target.repeatedGlobalIds) {
        if (StopAsked()) break;
        repeats[globalId].push_back(x);
    }
    return repeats;
}

void IfcModel::RelateOnce(const std::vector<IfcEntity*>& relations,
                         const std::unordered_set<IfcEntity*>& sourceRelations,
                         int32_t fromSource) {
    const StopPolls::Pass pass(&stops, __func__);
    // Where the two models share an object (its GlobalId kept), both models'
    // relationships relate it: the source's decomposition, containment,
    // type, void, filling or material would be a second one. The target's
    // word stands; the source's relationship keeps its other related
    // instances and goes when none is left. What is left of it then meets
    // the relating side's rule. Conflicts within one model are the input's
    // and stay as they are. The target's relationships are held in an index
    // that each step adds to; what is left of the source's joins it.
    std::vector<std::vector<IfcEntity*>> theirs(static_cast<size_t>(RelatedOnceKinds()));
    for (IfcEntity* r : relations) {
        if (StopAsked()) return;
        if (r->marker == MarkerDeleted) continue;
        if (sourceRelations.count(r))
            theirs[RelatedOnceKind(r)].push_back(r);
        else
            mergedTarget->Index(r);
    }
    for (int k = 0; k < RelatedOnceKinds(); ++k) {
        if (RelatedOnceRule(k).related != OnceRole::None)
            WithdrawRelated(k, theirs[k], sourceRelations, fromSource);
        if (RelatedOnceRule(k).relatingOnce) RelatingOnce(k, theirs[k]);
    }
    for (const std::vector<IfcEntity*>& kind : theirs)
        for (IfcEntity* r : kind) {
            if (StopAsked()) return;
            if (r->marker != MarkerDeleted) mergedTarget->Index(r);
        }
}

void IfcModel::WithdrawRelated(int kind, const std::vector<IfcEntity*>& theirs,
                              const std::unordered_set<IfcEntity*>& sourceRelations,
                              int32_t fromSource) {
    const StopPolls::Pass pass(&stops, __func__);
    const OnceRole role = RelatedOnceRule(kind).related;
    const bool single = role == OnceRole::RelatedSingle;
    const IFC::MainContainer& target = *container;
    // Whether the target holds the member in the kind's role, and the
    // source's own relationships do not also relate it to the end one of
    // the target's relates it to. Where they do, the source says what the
    // target says (its copy of that relationship, under the same GlobalId or
    // another), and r is a second word of the source's own (a wall its model
    // types twice), which stays as its input has it. A relationship both
    // models hold under one GlobalId is asked for what each copy holds: a
    // later version that moved the member (a wall to the other storey) holds
    // it no longer there, and its move gives the member no second place.
    // One walk over the member's referrers answers both.
    const MergeRecord& record = mergedTarget->Record();
    const RelationHoldings& holdings = record.Holdings();
    IFC::ContentKeys contents;
    // A withdrawn single related instance leaves a statement of its own;
    // a list of one is read again.
    RelatingStatements statements(record, contents);
    const ListingsByGlobalId::Reading reading(listings,
                                              [&](IfcEntity* x) -> const std::string& { return statements.Of(x); });
    auto relatingOf = [&](IfcEntity* x) {
        return single ? record.RelatingStatementOf(x, contents) : statements.Of(x);
    };
    std::vector<IfcEntity*> sourcesToo, targets;
    auto heldByTheTargetAlone = [&](IfcEntity* r, IfcEntity* member) {
        IfcEntity* written = WrittenAs(target, member);
        if (!written) return true;
        bool held = false;
        sourcesToo.clear();
        targets.clear();
        for (IfcEntity* other : written->parents) {
            if (!other || other == r || RelatedOnceKind(other) != kind) continue;
            if (!holdings.Holds(other, role, member->marker, false)) continue;
            const bool holdsNow = holdings.Holds(other, role, member->marker);
            if (sourceRelations.count(other)) {
                sourcesToo.push_back(other);
            } else if (IsWritten(target, other)) {
                targets.push_back(other);
                held = held || holdsNow;
            }
        }
        if (!held) return false;
        for (IfcEntity* ours : targets)
            for (IfcEntity* same : sourcesToo)
                if (relatingOf(ours) == relatingOf(same)) return false;
        return true;
    };
    std::string relating;
    for (IfcEntity* r : theirs) {
        if (StopAsked()) return;
        bool anyLeft = false;
        bool anyWithdrawn = false;
        // The written relationship of another model that relates a withdrawn
        // member to the end r relates it to: r is a copy of it.
        IfcEntity* copied = nullptr;
        relating.clear();
        for (IfcEntity* member : HeldOnce(r, role)) {
            if (StopAsked()) return;
            // One taken out already (the target's copy of the relationship
            // names it) is no member left.
            if (member->marker <= 0 || IsWithdrawn(r, member)) {
                anyWithdrawn = anyWithdrawn || member->marker > 0;
                continue;
            }
            // A copy its user left out, written only as the whole of kept
            // parts, gives the copy written for it no role.
            const bool leftOutCopy = record.IsLeftOutWhole(member) && WrittenAs(target, member) != member;
            if (leftOutCopy ||
                (mergedTarget->Relates(kind, member->marker) && heldByTheTargetAlone(r, member))) {
                Withdraw(r, member);
                anyWithdrawn = true;
                if (!copied && !single) {
                    IfcEntity* holder = record.HoldsInRole(kind, record.WrittenCopyOf(member), r);
                    if (holder && relating.empty()) relating = relatingOf(r);
                    if (holder && relatingOf(holder) == relating) copied = holder;
                }
            } else {
                anyLeft = true;
            }
        }
        // A single related instance is no list member to leave out: its
        // relationship goes.
        if (!anyLeft || (single && anyWithdrawn))
            Drop(r);
        else if (copied || (!single && (copied = CopyByListedMembers(r, fromSource, contents, relating))))
            JoinCopyOfRelationship(r, copied, fromSource);
    }
}

IfcEntity* IfcModel::CopyByListedMembers(IfcEntity* r, int32_t fromSource, IFC::ContentKeys& contents,
                                        std::string& relating) {
    // Copies that each left out what the other keeps share no member
    // written; their lists, with what each copy's user left out, still name
    // one object. The referrers of the written object r relates its members
    // to are asked, and those of the written copy of each member, kept or
    // left out (a classification's copies relate a reference each).
    // Answered new, the copies' objects are apart, under GlobalIds of their
    // own, and so are their relationships.
    if (guidAnswer != 0) return nullptr;
    const IFC::MainContainer& target = *container;
    const MergeRecord& record = mergedTarget->Record();
    std::vector<IfcEntity*> asked;
    for (IfcEntity* e : HeldOnce(r, OnceRole::Relating))
        if (IfcEntity* end = IFC::IsResource(e) || IsRelationship(e) ? nullptr : record.WrittenCopyOf(e))
            asked.push_back(end);
    std::unordered_set<std::string_view> listed;
    for (IfcEntity* member : RelatedMembersOf(r)) {
        const char* id = GlobalIdOf(member);
        if (!id || !*id) continue;
        listed.insert(id);
        if (IfcEntity* holder = target.HolderOf(id); holder && IsWritten(target, holder)) asked.push_back(holder);
    }
    if (relating.empty()) relating = record.RelatingStatementOf(r, contents);
    auto copies = [&](IfcEntity* other) {
        const std::vector<IfcEntity*> theirs = RelatedMembersOf(other);
        if (std::none_of(theirs.begin(), theirs.end(), [&](IfcEntity* member) {
                const char* id = GlobalIdOf(member);
                return id && *id && listed.count(id);
            }))
            return false;
        return record.RelatingStatementOf(other, contents) == relating;
    };
    // Only a referrer whose list names one of r's GlobalIds and that relates
    // them to what r does can be its copy: those are found by GlobalId and
    // the pass's key, not by reading the end's referrers, which may be every
    // object's relationship of the class, or every relationship of one
    // object.
    std::unordered_set<IfcEntity*> met;
    std::vector<IfcEntity*> listing;
    ListingsByGlobalId::Query query(listed);
    query.key = &relating;
    listings.ReadEnds(asked, r->GetTypeName());
    for (IfcEntity* end : asked) {
        if (StopAsked()) return nullptr;
        if (!listings.ListingAny(end, r->GetTypeName(), query, listing)) listing = InRegistrationOrder(end->parents);
        for (IfcEntity* other : listing)
            if (other && other != r && other->visitStamp != fromSource && other->GetTypeName() == r->GetTypeName() &&
                IsWritten(target, other) && met.insert(other).second && copies(other))
                return other;
    }
    return nullptr;
}

void IfcModel::JoinCopyOfRelationship(IfcEntity* theirs, IfcEntity* said, int32_t fromSource) {
    // Copies of one relationship (a re-export's under another GlobalId, a
    // version's with members its user left in) share members; one that
    // relates no member of another's relates the same end in a model of its
    // own, and stays apart.
    std::vector<IfcEntity*> left;
    for (IfcEntity* member : RelatedMembersOf(theirs))
        if (member->marker > 0 && !IsWithdrawn(theirs, member) &&
            std::find(left.begin(), left.end(), member) == left.end())
            left.push_back(member);
    if (!left.empty() && TakeListMembers(theirs, said, left, fromSource)) Drop(theirs);
}

bool IfcModel::OneOfItsModelsDefiners(IfcEntity* r, const std::vector<IfcEntity*>& definitions) const {
    // Where the schema lets a set define objects through several
    // relationships, a model that gives it by two says so: each stands as
    // its input has it, and a copy of the model is the model. A type types
    // through one in every schema.
    if (SchemaHoldsRelatingOnce(r) || definitions.empty() || !IFC::IsPropertySetDefinition(definitions.front()))
        return false;
    const MergeRecord& record = mergedTarget->Record();
    for (IfcEntity* other : definitions.front()->parents) {
        if (!other || other == r || other->GetTypeName() != r->GetTypeName() ||
            record.ModelOf(other) != record.ModelOf(r))
            continue;
        const std::vector<IfcEntity*> given = HeldOnce(other, OnceRole::Relating);
        if (std::find(given.begin(), given.end(), definitions.front()) != given.end()) return true;
    }
    return false;
}

void IfcModel::RelatingOnce(int kind, const std::vector<IfcEntity*>& theirs) {
    const StopPolls::Pass pass(&stops, __func__);
    // A property or quantity set is the definition of one relationship only,
    // a type object the type of one, a port connected to one port. Where a source relationship relates
    // objects to a set or type the target shares and already relates objects
    // to, the target's relationship takes those it lacks: a new wall of a
    // later version that uses a shared property set or type keeps it, and
    // the set or type is written once, as the target holds it, as for every
    // shared instance.
    for (IfcEntity* r : theirs) {
        if (StopAsked()) return;
        if (r->marker == MarkerDeleted) continue;
        const std::vector<IfcEntity*> definitions = HeldOnce(r, OnceRole::Relating);
        if (RelatedOnceRule(kind).related == OnceRole::RelatedSingle) {
            // A relationship of one related instance and no list (a port's
            // connection to another port, each connected once either way)
            // has nothing to hand over: where a written one relates r's
            // relating end, its first, in that place, it stands.
            IfcEntity* relatingEnd = definitions.empty() ? nullptr : definitions.front();
            if (!relatingEnd || relatingEnd->marker <= 0) continue;
            const RelationHoldings& holdings = mergedTarget->Record().Holdings();
            IfcEntity* kept = mergedTarget->DefinedBy(kind, relatingEnd->marker, [&](IfcEntity* other) {
                const std::vector<IfcEntity*>& ends = holdings.Relating(other);
                return !ends.empty() && ends.front()->marker == relatingEnd->marker;
            });
            if (kept) NotWrittenBeside(r, kept);
            continue;
        }
        IfcEntity* kept = SameDefiner(*mergedTarget, kind, definitions);
        if (!kept || OneOfItsModelsDefiners(r, definitions)) continue;
        RelationHoldings& holdings = mergedTarget->Record().Holdings();
        for (IfcEntity* member : RelatedMembersOf(r)) {
            if (StopAsked()) return;
            if (member->marker <= 0 || IsWithdrawn(r, member)) continue;
            if (!holdings.Holds(kept, OnceRole::RelatedMembers, member->marker)) {
                // kept is of r's kind, whose list takes what r's does, and
                // each numbered member stands written under its number in the
                // step: the gate admits it, or finds the object given a set
                // of one of these names, or held in the role, by another
                // model already.
                GiveMember(kept, member, r);
            } else {
                // Named already (the set or type both give it, or a copy of
                // the object its model left out, whose place this model's
                // took): kept speaks for r's model too, beside the model's
                // own second set of a name or second word of the kind.
                mergedTarget->Record().NoteTakenFrom(kept, member, r);
            }
            Withdraw(r, member);
        }
        Drop(r);
    }
}

void IfcModel::NotWrittenBeside(IfcEntity* r, IfcEntity* kept) {
    // What goes with it: its single related instance (the port a port's
    // connection connects to).
    std::wstring members;
    for (IfcEntity* member : HeldOnce(r, OnceRole::RelatedSingle))
        if (member->marker > 0 && !IsWithdrawn(r, member))
            members += (members.empty() ? L"#" : L", #") + std::to_wstring(member->marker);
    // Named by the GlobalId its file gives it, which the merged file holds,
    // not by one it was given on the way and that nothing written holds.
    const auto former = fileGlobalIds.find(r);
    const char* id = former != fileGlobalIds.end() ? former->second.c_str() : GlobalIdOf(r);
    // A relationship of the user's file goes unwritten: a warning, which
    // keeps the log that says so.
    messageCallback("",
                    std::wstring(r->GetTypeName()) + L" \"" + Utf8ToWide(id ? id : "") + L"\" is not written" +
                        (members.empty() ? L"" : L" (it relates " + members + L")") + L": #" +
                        std::to_wstring(kept->marker) +
                        L" relates its relating end already, which the schema relates by one relationship of the "
                        L"class\n",
                    2);
    Drop(r);
}

void IfcModel::WithdrawMembersSaidAlready(MergeRun& run, int32_t fromSource,
                                         const std::unordered_set<IfcEntity*>& saidByBoth) {
    const StopPolls::Pass pass(&stops, __func__);
    // A later model's relationship that relates a list of members to one
    // end (a group, a control, a classification, a nesting) says of each
    // member what a written one of another model may say already: a re-export
    // groups the same walls under another GlobalId, a version that left some
    // out groups fewer. Each member is related so once; the later one keeps
    // the members the merged file does not relate so yet, and goes when none
    // is left.
    const IFC::MainContainer& target = *container;
    const MergeRecord& record = mergedTarget->Record();
    RelatingStatements statements(record, run.contents);
    const ListingsByGlobalId::Reading reading(listings,
                                              [&](IfcEntity* x) -> const std::string& { return statements.Of(x); });
    // A written relationship the source says too is the source's word only
    // on the members the source itself relates so: where the source relates
    // the member to that end by a second relationship of its own, the second
    // word is its model's and stays. A copy of the written one that does not
    // list the member (a version that relates it by a relationship of its
    // own, which came back for it) says nothing of it, and the written one
    // relates it already.
    auto relatedTwiceBySource = [&](IfcEntity* r, IfcEntity* member) {
        for (IfcEntity* p : member->parents)
            if (p && p != r && p->visitStamp == fromSource && p->GetTypeName() == r->GetTypeName() &&
                record.Holdings().TimesListed(p, member) != 0 && !IsWithdrawn(p, member) &&
                statements.Of(p) == statements.Of(r))
                return true;
        return false;
    };
    for (const auto& [number, r] : run.sourceEntries) {
        if (StopAsked()) return;
        if (!r || r->visitStamp != fromSource || !IsRelationship(r) || !IsWritten(target, r) ||
            !MergeRecord::RelatesMembersOneByOne(r))
            continue;
        std::string relating;
        bool anyLeft = false, anyWithdrawn = false;
        IfcEntity* copied = nullptr;  // what r is a copy of, as in WithdrawRelated
        for (IfcEntity* member : RelatedMembersOf(r)) {
            if (StopAsked()) return;
            if (member->marker <= 0 || IsWithdrawn(r, member)) continue;
            IfcEntity* written = record.WrittenCopyOf(member);
            if (!written) continue;
            IfcEntity* saidByBothToo = nullptr;
            IfcEntity* said = SaidOfMember(r, written, fromSource, saidByBoth, statements, &saidByBothToo, true);
            if (!said && saidByBothToo && !relatedTwiceBySource(r, member)) said = saidByBothToo;
            if (said) {
                Withdraw(r, member);
                anyWithdrawn = true;
                if (!copied) copied = said;
            } else {
                anyLeft = true;
            }
        }
        if (anyWithdrawn && !anyLeft)
            Drop(r);
        else if (copied || (anyLeft && (copied = CopyByListedMembers(r, fromSource, run.contents, relating))))
            JoinCopyOfRelationship(r, copied, fromSource);
    }
}

IfcEntity* IfcModel::SaidOfMember(IfcEntity* r, IfcEntity* written, int32_t fromSource,
                                  const std::unordered_set<IfcEntity*>& passedOver, RelatingStatements& statements,
                                  IfcEntity** saidByPassedOver, bool listed) {
    const IFC::MainContainer& target = *container;
    const MergeRecord& record = mergedTarget->Record();
    // Whether the referrer says it: the walk ends at the first of another
    // model not passed over.
    IfcEntity* said = nullptr;
    auto says = [&](IfcEntity* other) {
        if (!other || other == r || other->visitStamp == fromSource || other->GetTypeName() != r->GetTypeName() ||
            !IsWritten(target, other))
            return false;
        const bool passed = passedOver.count(other) != 0;
        if (passed && (!saidByPassedOver || *saidByPassedOver)) return false;
        if (!record.Holdings().Holds(other, OnceRole::RelatedMembers, written->marker)) return false;
        if (statements.Of(other) != statements.Of(r)) return false;
        if (!passed) said = other;
        else *saidByPassedOver = other;
        return !passed;
    };
    // Only a referrer whose list names the written instance's GlobalId under
    // r's statement can say it: those are asked, in the set's order, not the
    // whole set, which may be every relationship of the object.
    const char* id = GlobalIdOf(written);
    if (listed && id && *id && written->parents.size() >= ListingsByGlobalId::kKeyedFrom) {
        const std::unordered_set<std::string_view> ids = {id};
        ListingsByGlobalId::Query query(ids);
        query.key = &statements.Of(r);
        std::vector<IfcEntity*> found;
        if (listings.ListingAny(written, r->GetTypeName(), query, found)) {
            std::sort(found.begin(), found.end());
            for (IfcEntity* other : found)
                if (says(other)) return said;
            return nullptr;
        }
    }
    for (IfcEntity* other : written->parents)
        if (says(other)) return said;
    return nullptr;
}

const IFC::WithdrawnSet* IfcModel::WithdrawnFrom(IfcEntity* relation) const {
    auto found = withdrawnMembers.find(relation);
    return found == withdrawnMembers.end() ? nullptr : &found->second;
}

bool IfcModel::Withdraw(IfcEntity* relation, IfcEntity* member) {
    return withdrawnMembers[relation].insert(member).second;
}

bool IfcModel::IsWithdrawn(IfcEntity* relation, IfcEntity* member) const {
    const IFC::WithdrawnSet* withdrawn = WithdrawnFrom(relation);
    return withdrawn && withdrawn->contains(member);
}

void IfcModel::Drop(IfcEntity* relation) {
    DropInMerge(relation);
    withdrawnMembers.erase(relation);
}

void IfcModel::RemoveDuplicateAggregates(IfcEntity* x) {
    std::vector<std::pair<std::string, IfcEntity*>> keyed;
    for (IfcEntity* r : InRegistrationOrder(x->parents)) {
        if (!r || r->marker == MarkerDeleted || !HasTypeName(r, L"IfcRelAggregates")) continue;
        std::vector<std::string> ids;
        for (IfcEntity* ref : ReferencesOf(r)) {
            if (ref == x) continue;
            if (const char* id = GlobalIdOf(ref)) ids.emplace_back(id);
        }
        if (ids.empty()) continue;
        std::sort(ids.begin(), ids.end());
        std::string key;
        for (size_t i = 0; i < ids.size(); ++i) key += (i ? "|" : "") + ids[i];
        keyed.emplace_back(key, r);
    }
    std::unordered_set<std::string> seen;
    for (auto& [key, r] : keyed)
        if (!seen.insert(key).second) DropInMerge(r);
}
