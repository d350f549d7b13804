// Merging a source model into this one: the source's instances are
// registered here (not copied), identity is kept by GlobalId, and the
// source's project is replaced by ours. An object both models hold keeps
// one decomposition, one containment, one type and one material: ours; a
// relationship that says what one of ours says is written once, and what
// only a replaced instance used is not written.
#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::ClassCast;
using IFC::HasTypeName;
using IFC::IfcEntity;
using IFC::ReferencesOf;
using IFC::MarkerDeleted;

int32_t guidAnswer = -1;

namespace {

void LogLine(const std::wstring& text) { Log::Instance()->WriteLine(text, false); }

// The relationships through which an instance may stand in one relationship
// of their kind only: an object decomposes once, an element is contained in
// one spatial structure, an object is typed once, an opening voids one
// element, an element fills one opening, an object has one material; and on
// the relating side, a property definition is the definition of one
// relationship and a type object the type of one.
enum class OnceRole : int8_t {
    None,            // no related instance is held to one relationship
    RelatedMembers,  // each member of the related aggregate
    RelatedSingle,   // the related instance, the last of the mandatory references
    Relating,        // the relating instance, the mandatory reference
};
struct OnceRule {
    const wchar_t* type;
    OnceRole related;   // None, RelatedMembers or RelatedSingle
    bool relatingOnce;  // whether the relating instance is held to one
};
const OnceRule kRelatedOnce[] = {
    {L"IfcRelAggregates", OnceRole::RelatedMembers, false},
    {L"IfcRelContainedInSpatialStructure", OnceRole::RelatedMembers, false},
    {L"IfcRelDefinesByType", OnceRole::RelatedMembers, true},
    {L"IfcRelVoidsElement", OnceRole::RelatedSingle, false},
    {L"IfcRelFillsElement", OnceRole::RelatedSingle, false},
    {L"IfcRelDefinesByProperties", OnceRole::None, true},
    // A material may be associated by several relationships, an object with
    // one material definition only. Classifications and other associations
    // may be several.
    {L"IfcRelAssociatesMaterial", OnceRole::RelatedMembers, false},
};
constexpr int kRelatedOnceKinds = static_cast<int>(std::size(kRelatedOnce));

// The kind of such a relationship, or -1; asked of every instance. The
// classes themselves only: a subtype may say more than its rule knows (an
// override of properties is no definition of them).
int RelatedOnceKind(IfcEntity* x) {
    static IFC::NamedClasses kinds = [] {
        std::vector<const wchar_t*> names;
        for (const OnceRule& rule : kRelatedOnce) names.push_back(rule.type);
        return IFC::NamedClasses(std::move(names), IFC::NamedClasses::Match::Exactly);
    }();
    return kinds.IndexOf(x);
}

bool IsRelationship(IfcEntity* x) { return IFC::IsOfKind(x, IFC::kRelationshipClass); }

// Whether x will be written: it holds the number it is written under in the
// map (a replaced or deleted instance does not) and is no inline value.
bool IsWritten(const IFC::MainContainer& target, IfcEntity* x) {
    return x->marker > 0 && !x->inlineFlag && target.markerMap.Find(static_cast<uint32_t>(x->marker)) == x;
}

const char* GlobalIdOf(IfcEntity* x) {
    auto* root = ClassCast<IFC::VirtualIfcRoot>(x);
    return root ? root->GetGlobalId() : nullptr;
}

// The members of a set in the order they were registered: of duplicates,
// the one that came first stays, whatever memory each one was given.
std::vector<IfcEntity*> InRegistrationOrder(const IFC::EntitySet& set) {
    std::vector<IfcEntity*> ordered(set.begin(), set.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const IfcEntity* a, const IfcEntity* b) { return a->serial < b->serial; });
    return ordered;
}

// The instances a relationship's rule holds to one relationship of its kind
// (see OnceRole). Aggregate members and the owner history are optional
// references, the relationship's own two attributes mandatory ones.
std::vector<IfcEntity*> HeldOnce(IfcEntity* relationship, OnceRole role) {
    IFC::ReferenceQueue queue;
    relationship->CollectReferences(queue);
    std::vector<IfcEntity*> held;
    for (const IFC::ReferenceEntry& entry : queue) {
        if (!entry.entity || !ClassCast<IFC::VirtualIfcRoot>(entry.entity)) continue;
        if (entry.optional == (role == OnceRole::RelatedMembers)) held.push_back(entry.entity);
    }
    if (role == OnceRole::RelatedSingle && held.size() > 1) held.erase(held.begin(), held.end() - 1);
    return held;
}

// The members of a relationship's related aggregate.
std::vector<IfcEntity*> RelatedMembersOf(IfcEntity* relationship) {
    return HeldOnce(relationship, OnceRole::RelatedMembers);
}

// What a relationship says as it will be written: its class, the objects it
// names by the number each is written under (a replaced instance by its
// replacement's), and every other instance (owner history, geometry,
// material) by its class. Deleted and withdrawn members are not written and
// say nothing. Two relationships with one key say the same.
std::string RelationKey(IfcEntity* r, const IFC::EntitySet* withdrawn) {
    std::vector<uint64_t> said;
    for (IfcEntity* ref : IFC::ReferencesOf(r)) {
        if (ClassCast<IFC::VirtualIfcRoot>(ref)) {
            if (ref->marker == MarkerDeleted || (withdrawn && withdrawn->contains(ref))) continue;
            said.push_back(static_cast<uint32_t>(ref->marker));
        } else {
            said.push_back(reinterpret_cast<uintptr_t>(ref->GetTypeName()) | (uint64_t{1} << 63));
        }
    }
    std::sort(said.begin(), said.end());
    said.push_back(reinterpret_cast<uintptr_t>(r->GetTypeName()));
    return std::string(reinterpret_cast<const char*>(said.data()), said.size() * sizeof(uint64_t));
}

struct SpecificSlot {
    IfcEntity* target = nullptr;
    IfcEntity* source = nullptr;
};

}  // namespace

void IfcModel::GiveNewGlobalId(IfcEntity* instance) {
    auto* root = ClassCast<IFC::VirtualIfcRoot>(instance);
    if (!root) return;
    const char* fresh = container->CreatePooledGuid();
    if (!fresh) return;
    auto kept = generatedGlobalIds.insert(fresh).first;
    root->SetGlobalId(kept->c_str());
}

void IfcModel::InheritParents(IfcEntity* replaced, IfcEntity* replacement) {
    IFC::EntitySet& merged = mergedParents[replacement];
    for (IfcEntity* p : replaced->parents) merged.insert(p);
    for (IfcEntity* p : merged) replacement->parents.insert(p);
}

bool IfcModel::Merge(IfcModel& source, ProgressCallback progress, GuidQuestion askGuid,
                     LocalisationTexts* localisation, int specificLevel, bool nameAndGlobalId) {
    if (!container || !source.container) {
        messageCallback("", L"Unable to merge: a model holds no instances.", 0);
        if (mergeResult == 0) mergeResult = 2;
        return false;
    }
    IFC::MainContainer& target = *container;
    IFC::MainContainer& from = *source.container;
    // New GlobalIds and whatever the interfaces create belong to the target.
    IFC::CreationScope scope(container);
    takenContainers.push_back(source.container);
    source.container = nullptr;
    std::wstring text = L"1/3 ";
    activeLocalisation = localisation;
    auto cancelled = [&](bool answer) {
        return !answer && activeLocalisation && AskCancelQuestion(activeLocalisation);
    };

    LogLine(L"Procesing EntitiesToDelete");
    // From here on this model's container frees every instance of both
    // maps, and the source's inline and replaced instances too; the source
    // container keeps only its string pool, which those instances point into.
    target.Adopt(from.ReleaseRegistered());
    target.ownedObjects.insert(from.ownedObjects.begin(), from.ownedObjects.end());
    from.ownedObjects.clear();

    LogLine(L"Procesing FillEntitiesGUIDmap");
    bool sourceMap = from.FillEntitiesGUIDmap();
    LogLine(L"Procesing FillParentsLists");
    // A Yes to the cancel question here ends the merge, as it does for the
    // target's lists below: the user asked for nothing to be written.
    if (!from.FillParentsLists(true, 0, 100, 0, &text, false)) return false;
    LogLine(L"Procesing FillMarkers");
    from.FillMarkers();

    LogLine(L"Procesing FillEntitiesGUIDmap");
    bool targetMap = target.FillEntitiesGUIDmap();
    text = L"2/3 ";
    LogLine(L"Procesing FillParentsLists");
    if (!target.FillParentsLists(true, 0, 100, 2, &text, true)) return false;
    LogLine(L"Procesing FillMarkers");
    target.FillMarkers();
    if (!sourceMap || !targetMap) {
        if (mergeResult == 0) mergeResult = 2;
        return false;
    }

    LogLine(L"Merging specific object into one");
    std::vector<std::wstring> specificTypes;
    if (specificLevel >= 1) specificTypes.push_back(L"IfcSite");
    if (specificLevel >= 2) specificTypes.push_back(L"IfcBuilding");
    if (specificLevel >= 3) specificTypes.push_back(L"IfcBuildingStorey");
    std::map<std::wstring, std::map<std::wstring, SpecificSlot>> specific;
    std::vector<IfcEntity*> overwrittenSpecific;  // earlier same-named source instances
    // Which of specificTypes x is, found once per class: the target pass
    // asks it of every instance. A class's type name is one text, so its
    // address stands for the class.
    IFC::PointerTable<const wchar_t*, const std::wstring*> specificByName;
    auto specificTypeOf = [&](IfcEntity* x) -> const std::wstring* {
        if (specificTypes.empty()) return nullptr;
        const wchar_t* name = x->GetTypeName();
        return specificByName.Get(name, [&]() -> const std::wstring* {
            for (const std::wstring& t : specificTypes)
                if (t == name) return &t;
            return nullptr;
        });
    };

    text = L"3/3";
    LogLine(L"Processing " + std::to_wstring(from.markerMap.size()) + L" Entities");
    IfcEntity* sourceProject = nullptr;
    IfcEntity* targetProject = nullptr;
    std::vector<IfcEntity*> replaced;
    int count = 0;
    int countdown = 1;
    int sourceStep = static_cast<int>(from.markerMap.size() / 50);
    auto step = [&]() -> bool {
        ++count;
        return cancelled(progress ? progress(count, 0, &text, false, 100) : true);
    };

    // The pass registers instances in the target while it walks the source
    // map; a snapshot keeps it independent of what it adds.
    std::vector<std::pair<uint32_t, IfcEntity*>> sourceEntries(from.markerMap.begin(), from.markerMap.end());
    const std::unordered_map<IfcEntity*, IfcEntity*> repeatPartners = PairRepeats(target, from);
    // The source's relationships whose GlobalId a target relationship holds,
    // each with that one.
    std::vector<std::pair<IfcEntity*, IfcEntity*>> sameRelationships;
    for (auto& [number, x] : sourceEntries) {
        if (!x) continue;
        if (x->marker == MarkerDeleted) {
            LogLine(L"Deleted Entity: #" + std::to_wstring(number) + L" " + x->GetTypeName());
            continue;
        }
        if (!sourceProject && HasTypeName(x, L"IfcProject")) {
            sourceProject = x;
        } else if (const std::wstring* type = specificTypeOf(x)) {
            if (auto* root = ClassCast<IFC::VirtualIfcRoot>(x)) {
                SpecificSlot& slot = specific[*type][root->GetName()];
                if (slot.source) overwrittenSpecific.push_back(slot.source);
                slot.source = x;
            } else {
                messageCallback("", L"Unable to cast source entity to IfcRoot", 0);
            }
        } else {
            // A repeat of a GlobalId within the source file is the target
            // file's repeat of the same rank, under the GlobalId that one was
            // given: a model merged with itself holds each of them once.
            if (!repeatPartners.empty())
                if (auto partner = repeatPartners.find(x); partner != repeatPartners.end())
                    ClassCast<IFC::VirtualIfcRoot>(x)->SetGlobalId(GlobalIdOf(partner->second));
            const char* globalId = GlobalIdOf(x);
            auto clash = globalId ? target.guidMap.find(globalId) : target.guidMap.end();
            if (clash != target.guidMap.end()) {
                IfcEntity* existing = clash->second;
                if (guidAnswer == -1) {
                    const int answer = askGuid ? askGuid(1) : 0;
                    // Stopped at the question, as by a Yes to the cancel question.
                    if (answer < 0) return false;
                    guidAnswer = answer > 0 ? 1 : 0;
                }
                if (guidAnswer == 1 && !HasTypeName(x, L"IfcProject")) {
                    GiveNewGlobalId(x);
                    target.AddEntity(x);
                } else if (!IFC::OfOneKind(x, existing)) {
                    // Two objects that happen to share a GlobalId: kept as
                    // one, the source's relationships would name an instance
                    // of the wrong class (a window as the opening a wall is
                    // voided by).
                    GiveNewGlobalId(x);
                    target.AddEntity(x);
                    messageCallback("",
                                    L"Objects of different classes share the GlobalId \"" + Utf8ToWide(globalId) +
                                        L"\": " + existing->GetTypeName() + L" #" + std::to_wstring(existing->marker) +
                                        L" keeps it, " + x->GetTypeName() + L" #" + std::to_wstring(number) +
                                        L" of the next model is given a new GlobalId: \"" +
                                        Utf8ToWide(GlobalIdOf(x)) + L"\"\n",
                                    2);
                } else if (!x->parents.empty() || !IsRelationship(x)) {
                    // Kept, the target's instance stands for the source's. A
                    // relationship nothing refers to is added instead, under
                    // a new GlobalId: it may say what the target's does not
                    // (a later version's containment of a new wall); where
                    // it says the same, the cleanup below drops it.
                    InheritParents(x, existing);
                    target.OverwriteMarker(x, existing);
                    replaced.push_back(x);
                } else {
                    GiveNewGlobalId(x);
                    target.AddEntity(x);
                    sameRelationships.emplace_back(x, existing);
                }
            } else {
                target.AddEntity(x);
            }
        }
        if (--countdown == 0) {
            countdown = sourceStep;
            if (step()) return false;
        }
    }

    LogLine(L"Processing mainContainer " + std::to_wstring(target.markerMap.size()) + L" Entities");
    int targetStep = static_cast<int>(target.markerMap.size() / 50);
    countdown = targetStep;
    // The instance that replaces x when the walk below meets x, or null: the
    // live instance its GlobalId stands for in the map, whose number x does
    // not have yet. An instance changes its number in the walk only when it
    // is replaced itself, and an instance the map names is never replaced
    // (the GlobalId is its own), so the answer is the same before the walk
    // as when the walk meets x.
    auto replacementOf = [&target](IfcEntity* x) -> IfcEntity* {
        const char* globalId = x->marker == MarkerDeleted ? nullptr : GlobalIdOf(x);
        if (!globalId) return nullptr;
        auto found = target.guidMap.find(globalId);
        if (found == target.guidMap.end()) return nullptr;
        IfcEntity* e = found->second;
        return e != x && e->marker != x->marker && e->marker != MarkerDeleted ? e : nullptr;
    };
    // The relationships whose related instances stand in one of their kind
    // only, met on the way (no instance of those kinds joins the map later).
    std::vector<IfcEntity*> relatedOnce;
    // Every instance the walk can meet stands in the map, among the source's
    // instances, or among those given another's number before. The source's
    // project takes the target project's number after the walk whatever the
    // walk gave it; it counts only where the target has no project.
    auto replaceable = [&](IfcEntity* x) { return x && replacementOf(x) != nullptr; };
    const auto& owned = target.ownedObjects.AsOwned();
    bool anyReplaceable =
        std::any_of(sourceEntries.begin(), sourceEntries.end(),
                    [&](const auto& entry) { return entry.second != sourceProject && replaceable(entry.second); }) ||
        std::any_of(owned.begin(), owned.end(), replaceable);
    for (auto& [number, y] : target.markerMap) {
        if (!y) continue;
        if (y->marker == MarkerDeleted) {
            LogLine(L"Deleted Entity: #" + std::to_wstring(number) + L" " + y->GetTypeName());
        } else {
            if (!targetProject && HasTypeName(y, L"IfcProject")) {
                targetProject = y;
            } else if (const std::wstring* type = specificTypeOf(y)) {
                if (auto* root = ClassCast<IFC::VirtualIfcRoot>(y))
                    specific[*type][root->GetName()].target = y;
                else
                    messageCallback("", L"Unable to cast source entity to IfcRoot", 0);
            }
            if (RelatedOnceKind(y) >= 0) relatedOnce.push_back(y);
            // An instance read into the target stands in the GlobalId map for
            // itself (the map was filled from them), so only the others are
            // asked; the two lists share the numbers of what was read.
            if (!anyReplaceable && target.idMap.Find(number) != y) anyReplaceable = replaceable(y);
        }
        if (countdown == 1) {
            countdown = targetStep;
            if (step()) return false;
        } else {
            --countdown;
        }
    }

    if (!targetProject && !anyReplaceable) anyReplaceable = replaceable(sourceProject);

    // Instances reachable from the map whose GlobalId stands in the map for
    // another live instance are replaced by that instance. Where no instance
    // is such, the walk would change nothing and is not made.
    if (anyReplaceable) {
        // Every instance reachable is examined once, whatever the order of
        // the walk (no replacement changes what another one finds), so
        // references go onto the stack as CollectReferences gives them.
        const int32_t examined = IFC::NewVisitStamp();
        IFC::ReferenceQueue stack;
        target.markerMap.ForEach([&](uint32_t, IfcEntity* y) {
            // A y met earlier in the walk had its references walked then.
            if (y->marker == MarkerDeleted || y->visitStamp == examined) return;
            stack.clear();
            IFC::PushReferences(y, stack);
            while (!stack.empty()) {
                IfcEntity* it = stack.back().entity;
                stack.pop_back();
                if (!it || it->visitStamp == examined) continue;
                it->visitStamp = examined;
                // A deleted instance stays deleted: a source's deleted wall
                // whose GlobalId the target has must not come back as the
                // target's wall in the source's relationships.
                if (IfcEntity* replacement = replacementOf(it)) target.OverwriteMarker(it, replacement);
                if (it->marker != MarkerDeleted) IFC::PushReferences(it, stack);
            }
        });
    }

    if (sourceProject && targetProject) {
        target.OverwriteMarker(sourceProject, targetProject);
    } else {
        messageCallback("", L"Unable to merge projects properly because couldn't find IfcProject entity.", 0);
        // Without a target project the source's own must still be written.
        if (sourceProject && !targetProject) target.AddEntity(sourceProject);
    }

    std::vector<IfcEntity*> specificTargets;
    if (specificLevel != 0) {
        for (auto& [type, byName] : specific)
            for (auto& [name, slot] : byName) {
                if (slot.target) specificTargets.push_back(slot.target);
                if (!slot.source) continue;
                if (!slot.target) {
                    target.AddEntity(slot.source);
                    continue;
                }
                bool sameId = true;
                if (nameAndGlobalId) {
                    const char* a = GlobalIdOf(slot.source);
                    const char* b = GlobalIdOf(slot.target);
                    sameId = a && b && std::string_view(a) == std::string_view(b);
                }
                if (sameId) {
                    InheritParents(slot.source, slot.target);
                    target.OverwriteMarker(slot.source, slot.target);
                } else {
                    target.AddEntity(slot.source);
                }
            }
        // An earlier source instance of the same name is added as it is, so
        // that references to it still point at a written instance.
        for (IfcEntity* x : overwrittenSpecific) target.AddEntity(x);
    }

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
    for (auto& [number, x] : sourceEntries)
        if (x) x->visitStamp = fromSource;
    std::vector<IfcEntity*> sharing = replaced;
    if (sourceProject && targetProject) sharing.push_back(sourceProject);
    const bool repeatsDropped = DropRepeatedRelations(sharing, fromSource);
    RelateAsOne(sameRelationships);

    std::unordered_set<IfcEntity*> sourceRelations;
    for (auto& [number, x] : sourceEntries)
        if (x && RelatedOnceKind(x) >= 0) sourceRelations.insert(x);
    RelateOnce(relatedOnce, sourceRelations);
    if (!replaced.empty() || !sameRelationships.empty() || repeatsDropped)
        DropUnusedSource(sourceEntries, fromSource);
    else if (sourceProject && targetProject)
        DropProjectRemains(sourceProject);
    mergeResult = 1;
    return true;
}

void IfcModel::DropProjectRemains(IfcEntity* replacedProject) {
    // What only the replaced project used (its unit assignment, the units
    // nothing else names) would be written as instances nothing refers to.
    // Instances with a GlobalId are objects of their own and stay.
    const IFC::MainContainer& target = *container;
    auto written = [&target](IfcEntity* x) { return IsWritten(target, x); };
    std::vector<IfcEntity*> stack = ReferencesOf(replacedProject);
    while (!stack.empty()) {
        IfcEntity* x = stack.back();
        stack.pop_back();
        if (!written(x) || ClassCast<IFC::VirtualIfcRoot>(x)) continue;
        bool usedElsewhere = false;
        for (IfcEntity* p : x->parents)
            if (p != replacedProject && written(p)) {
                usedElsewhere = true;
                break;
            }
        if (usedElsewhere) continue;
        x->marker = MarkerDeleted;
        for (IfcEntity* r : ReferencesOf(x)) stack.push_back(r);
    }
}

void IfcModel::DropUnusedSource(const std::vector<std::pair<uint32_t, IfcEntity*>>& sourceEntries,
                                int32_t fromSource) {
    // Once the source's shared objects are the target's, what they used (a
    // replaced product's representation and placement, the source project's
    // units and contexts, a dropped relationship's geometry) would be written
    // though no object uses it. An instance of the source without GlobalId
    // is written when a written object reaches it through its references, or
    // a written instance of the target refers to it, or it describes such an
    // instance (a styled item names the geometry it colours, a layer
    // assignment the items on its layer; nothing refers to either).
    // Whatever a new object of the source uses stays: the contexts it is
    // drawn in, a shared owner history.
    const IFC::MainContainer& target = *container;
    auto written = [&target](IfcEntity* x) { return IsWritten(target, x); };
    auto isRoot = [](IfcEntity* x) { return ClassCast<IFC::VirtualIfcRoot>(x) != nullptr; };
    std::vector<IfcEntity*> seeds, descriptions;
    for (auto& [number, x] : sourceEntries) {
        if (!x || !written(x)) continue;
        if (isRoot(x)) {
            seeds.push_back(x);
        } else if (x->parents.empty()) {
            descriptions.push_back(x);
        } else if (std::any_of(x->parents.begin(), x->parents.end(),
                               [&](IfcEntity* p) { return p->visitStamp != fromSource && written(p); })) {
            seeds.push_back(x);
        }
    }
    const int32_t used = IFC::NewVisitStamp();
    IFC::ReferenceLister lister;
    std::vector<IfcEntity*> stack;
    auto use = [&](IfcEntity* x) {
        x->visitStamp = used;
        stack.push_back(x);
        while (!stack.empty()) {
            IfcEntity* y = stack.back();
            stack.pop_back();
            for (IfcEntity* r : lister.Of(y)) {
                if (r->visitStamp == used || isRoot(r) || !written(r)) continue;
                r->visitStamp = used;
                stack.push_back(r);
            }
        }
    };
    for (IfcEntity* x : seeds)
        if (x->visitStamp != used) use(x);
    // What a description names is either what it describes, which something
    // besides descriptions refers to (a representation, a solid of one), or
    // its own (the styles of a styled item, which only descriptions name). A
    // description that describes what is used is used itself, with its own
    // instances; one may then make another one used. What it describes and
    // nothing uses is not written, and the description no longer names it
    // (a later version's layer that names a replaced wall's body keeps the
    // new walls' bodies only).
    // A style (a surface, curve, fill area or text style, a style assignment)
    // is always a description's own, though a styled item of a material's
    // styled representation names it too: it goes with every styled item
    // written, or a kept item's styled item would lose its styles.
    auto isStyle = [](IfcEntity* r) { return IFC::IsOfKind(r, IFC::kStyleClass); };
    auto described = [&isStyle](IfcEntity* r) {
        return !isStyle(r) && std::any_of(r->parents.begin(), r->parents.end(), [](IfcEntity* p) {
                   return !p->parents.empty() || ClassCast<IFC::VirtualIfcRoot>(p) != nullptr;
               });
    };
    std::vector<IfcEntity*> named;
    for (bool more = true; more;) {
        more = false;
        for (IfcEntity*& d : descriptions) {
            if (!d || d->visitStamp == used) continue;
            const std::vector<IfcEntity*>& refs = lister.Of(d);
            named.assign(refs.begin(), refs.end());
            const bool describesUsed = std::any_of(named.begin(), named.end(), [&](IfcEntity* r) {
                return isRoot(r) ? written(r) : r->visitStamp == used && described(r);
            });
            if (!describesUsed) continue;
            d->visitStamp = used;
            for (IfcEntity* r : named)
                if (r->visitStamp != used && !isRoot(r) && written(r) && !described(r)) use(r);
            d = nullptr;
            more = true;
        }
    }
    for (auto& [number, x] : sourceEntries)
        if (x && x->visitStamp != used && !isRoot(x) && written(x)) x->marker = MarkerDeleted;
}

bool IfcModel::DropRepeatedRelations(const std::vector<IfcEntity*>& sharing, int32_t fromSource) {
    // Once a source instance is replaced, a source relationship that names
    // it may say what one of the target's says about its replacement:
    // written, it would be a second relationship with the same meaning.
    // Only relationships that name a replaced instance can, so only the
    // referrers of the replaced instances and of their replacements are
    // keyed. Repeats within one model are the input's and stay as they are.
    const IFC::MainContainer& target = *container;
    auto written = [&target](IfcEntity* x) { return IsWritten(target, x); };
    std::unordered_set<std::string> targetSays;
    std::unordered_set<IfcEntity*> met;
    std::vector<IfcEntity*> candidates;
    for (IfcEntity* x : sharing) {
        IfcEntity* replacement = x->marker > 0 ? target.markerMap.Find(static_cast<uint32_t>(x->marker)) : nullptr;
        if (!replacement || replacement == x) continue;
        for (IfcEntity* r : replacement->parents) {
            if (!r || r->visitStamp == fromSource || !IsRelationship(r) || !written(r) || !met.insert(r).second)
                continue;
            targetSays.insert(RelationKey(r, WithdrawnFrom(r)));
        }
        for (IfcEntity* r : x->parents)
            if (r && IsRelationship(r) && written(r) && met.insert(r).second) candidates.push_back(r);
    }
    bool dropped = false;
    for (IfcEntity* r : candidates) {
        if (!targetSays.count(RelationKey(r, nullptr))) continue;
        r->marker = MarkerDeleted;
        dropped = true;
    }
    return dropped;
}

void IfcModel::RelateAsOne(const std::vector<std::pair<IfcEntity*, IfcEntity*>>& sameRelationships) {
    // A relationship both models hold under one GlobalId is one
    // relationship, as the target holds it: the source's copy (written under
    // a new GlobalId, as it may relate new objects of a later version) names
    // none of the objects the target's names. The shared objects are taken
    // out of its lists; it goes when no list member is left, or when it
    // names nothing the target's does not (a wall classified once, not by
    // the classification and its copy). A shared object it must name (a
    // mandatory reference) stays, as it is the relationship of other objects.
    const IFC::MainContainer& target = *container;
    IFC::ReferenceQueue references;
    std::unordered_set<int32_t> named;
    auto objects = [&](IfcEntity* r) -> const IFC::ReferenceQueue& {
        references.clear();
        r->CollectReferences(references);
        return references;
    };
    for (const auto& [theirs, ours] : sameRelationships) {
        if (theirs->marker == MarkerDeleted || !IsWritten(target, ours)) continue;
        named.clear();
        for (const IFC::ReferenceEntry& entry : objects(ours))
            if (entry.entity && entry.entity->marker > 0 && ClassCast<IFC::VirtualIfcRoot>(entry.entity) &&
                !IsWithdrawn(ours, entry.entity))
                named.insert(entry.entity->marker);
        bool saysMore = false, anyWithdrawn = false, anyMemberLeft = false;
        for (const IFC::ReferenceEntry& entry : objects(theirs)) {
            IfcEntity* object = entry.entity;
            if (!object || object->marker <= 0 || !ClassCast<IFC::VirtualIfcRoot>(object) ||
                IsWithdrawn(theirs, object))
                continue;
            const bool shared = named.count(object->marker) != 0;
            if (shared && entry.optional) {
                withdrawnMembers[theirs].insert(object);
                anyWithdrawn = true;
            } else if (!shared) {
                saysMore = true;
                anyMemberLeft = anyMemberLeft || entry.optional;
            }
        }
        if (!saysMore || (anyWithdrawn && !anyMemberLeft)) Drop(theirs);
    }
}

std::unordered_map<IfcEntity*, IfcEntity*> IfcModel::PairRepeats(const IFC::MainContainer& target,
                                                                 const IFC::MainContainer& from) {
    // An input may hold a GlobalId twice (a fault of the file). Each model's
    // repeats were given new GlobalIds of their own; the k-th repeat of a
    // GlobalId in the source is the k-th repeat of it in the target, as the
    // first holders of the GlobalId are one another.
    std::unordered_map<IfcEntity*, IfcEntity*> partners;
    if (target.repeatedGlobalIds.empty() || from.repeatedGlobalIds.empty()) return partners;
    std::map<std::pair<std::string_view, int>, IfcEntity*> targetRepeats;
    std::unordered_map<std::string_view, int> rank;
    for (const auto& [globalId, x] : target.repeatedGlobalIds) targetRepeats[{globalId, ++rank[globalId]}] = x;
    rank.clear();
    for (const auto& [globalId, x] : from.repeatedGlobalIds) {
        auto found = targetRepeats.find({globalId, ++rank[globalId]});
        if (found != targetRepeats.end()) partners.emplace(x, found->second);
    }
    return partners;
}

void IfcModel::RelateOnce(const std::vector<IfcEntity*>& relations,
                         const std::unordered_set<IfcEntity*>& sourceRelations) {
    // Where the two models share an object (its GlobalId kept), both models'
    // relationships relate it: the source's decomposition, containment,
    // type, void, filling or material would be a second one. The target's
    // word stands; the source's relationship keeps its other related
    // instances and goes when none is left. What is left of it then meets
    // the relating side's rule. Conflicts within one model are the input's
    // and stay as they are.
    std::vector<IfcEntity*> ours[kRelatedOnceKinds], theirs[kRelatedOnceKinds];
    for (IfcEntity* r : relations) {
        if (r->marker == MarkerDeleted) continue;
        (sourceRelations.count(r) ? theirs : ours)[RelatedOnceKind(r)].push_back(r);
    }
    for (int k = 0; k < kRelatedOnceKinds; ++k) {
        const OnceRole role = kRelatedOnce[k].related;
        if (role != OnceRole::None) WithdrawRelated(ours[k], theirs[k], role == OnceRole::RelatedSingle);
        if (kRelatedOnce[k].relatingOnce) RelatingOnce(ours[k], theirs[k]);
    }
}

void IfcModel::WithdrawRelated(const std::vector<IfcEntity*>& ours, const std::vector<IfcEntity*>& theirs,
                               bool single) {
    const OnceRole role = single ? OnceRole::RelatedSingle : OnceRole::RelatedMembers;
    // The written numbers of what the target's relationships relate.
    std::unordered_set<int32_t> related;
    for (IfcEntity* r : ours)
        for (IfcEntity* member : HeldOnce(r, role))
            if (member->marker > 0 && !IsWithdrawn(r, member)) related.insert(member->marker);
    for (IfcEntity* r : theirs) {
        bool anyLeft = false;
        bool anyWithdrawn = false;
        for (IfcEntity* member : HeldOnce(r, role)) {
            if (member->marker <= 0) continue;
            if (related.count(member->marker)) {
                withdrawnMembers[r].insert(member);
                anyWithdrawn = true;
            } else {
                anyLeft = true;
            }
        }
        // A single related instance is no list member to leave out: its
        // relationship goes.
        if (!anyLeft || (single && anyWithdrawn)) Drop(r);
    }
}

void IfcModel::RelatingOnce(const std::vector<IfcEntity*>& ours, const std::vector<IfcEntity*>& theirs) {
    // A property or quantity set is the definition of one relationship only,
    // a type object the type of one. Where a source relationship relates
    // objects to a set or type the target shares and already relates objects
    // to, the target's relationship takes those it lacks: a new wall of a
    // later version that uses a shared property set or type keeps it, and
    // the set or type is written once, as the target holds it, as for every
    // shared instance. An object the target's relationship cannot take (of
    // a class its list does not hold) keeps the source's relationship, whose
    // set or type is then written as one of its own.
    std::unordered_map<int32_t, IfcEntity*> definedBy;  // the relating number -> the target's relationship
    for (IfcEntity* r : ours)
        for (IfcEntity* definition : HeldOnce(r, OnceRole::Relating))
            if (definition->marker > 0) definedBy.emplace(definition->marker, r);
    for (IfcEntity* r : theirs) {
        if (r->marker == MarkerDeleted) continue;
        const std::vector<IfcEntity*> definitions = HeldOnce(r, OnceRole::Relating);
        if (definitions.size() != 1 || definitions[0]->marker <= 0) continue;
        auto found = definedBy.find(definitions[0]->marker);
        if (found == definedBy.end()) continue;
        IfcEntity* kept = found->second;
        std::unordered_set<int32_t> defined;
        for (IfcEntity* member : RelatedMembersOf(kept))
            if (member->marker > 0 && !IsWithdrawn(kept, member)) defined.insert(member->marker);
        auto* taker = ClassCast<IFC::VirtualObjectRelation>(kept);
        std::deque<IfcEntity*> listed;
        bool anyLeft = false;
        for (IfcEntity* member : RelatedMembersOf(r)) {
            if (member->marker <= 0 || IsWithdrawn(r, member)) continue;
            if (!defined.count(member->marker)) {
                listed.clear();
                const int before = taker ? taker->CollectRelatedObjects(listed) : 0;
                if (taker) taker->AddRelatedObject(member);
                listed.clear();
                if (!taker || taker->CollectRelatedObjects(listed) == before) {
                    anyLeft = true;
                    continue;
                }
                defined.insert(member->marker);
            }
            withdrawnMembers[r].insert(member);
        }
        if (!anyLeft) {
            Drop(r);
        } else {
            GiveNewGlobalId(definitions[0]);
            definitions[0]->marker = 0;
            container->AddEntity(definitions[0]);
        }
    }
}

const IFC::EntitySet* IfcModel::WithdrawnFrom(IfcEntity* relation) const {
    auto found = withdrawnMembers.find(relation);
    return found == withdrawnMembers.end() ? nullptr : &found->second;
}

bool IfcModel::IsWithdrawn(IfcEntity* relation, IfcEntity* member) const {
    const IFC::EntitySet* withdrawn = WithdrawnFrom(relation);
    return withdrawn && withdrawn->contains(member);
}

void IfcModel::Drop(IfcEntity* relation) {
    relation->marker = MarkerDeleted;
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
        if (!seen.insert(key).second) r->marker = MarkerDeleted;
}
