#include "ifc/core/model/MergedTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <unordered_set>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

using IFC::IfcEntity;
using IFC::MarkerDeleted;

bool GivesSets(IfcEntity* relation) { return IFC::IsOfKind(relation, IFC::kGivesSets); }

bool AddToRelatedList(IfcEntity* relationship, IfcEntity* x) {
    auto* list = IFC::ClassCast<IFC::VirtualObjectRelation>(relationship);
    if (!list) return false;
    const size_t before = list->RelatedObjectCount();
    list->AddRelatedObject(x);
    return list->RelatedObjectCount() != before;
}

bool IsWritten(const IFC::MainContainer& target, IfcEntity* x) {
    return x->marker > 0 && !x->inlineFlag && target.markerMap.Find(static_cast<uint32_t>(x->marker)) == x;
}

IfcEntity* WrittenAs(const IFC::MainContainer& target, IfcEntity* x) {
    // A value written inline holds no number of its own: whatever stands
    // under its marker is another instance.
    return x->marker > 0 && !x->inlineFlag ? target.markerMap.Find(static_cast<uint32_t>(x->marker)) : nullptr;
}

std::vector<IfcEntity*> InRegistrationOrder(const IFC::EntitySet& set) {
    std::vector<IfcEntity*> ordered(set.begin(), set.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const IfcEntity* a, const IfcEntity* b) { return a->serial < b->serial; });
    return ordered;
}

namespace {

bool ByNumber(const Numbered& a, const Numbered& b) { return a.first < b.first; }

// In map order. What a step registers mostly comes in that order already
// (the numbers a merge gives rise as it goes).
void SortByNumber(std::vector<Numbered>& instances) {
    if (!std::is_sorted(instances.begin(), instances.end(), ByNumber))
        std::sort(instances.begin(), instances.end(), ByNumber);
}

// Referrers leaving the lists of what they name, gathered and taken out
// together: a list that many leave (an owner history that every object of
// a copy names) is gone through once, not once for each that leaves, so
// that a step costs what its model holds.
class LeavingReferrers {
public:
    void Add(IfcEntity* referenced, IfcEntity* referrer) { leaving.emplace_back(referenced, referrer); }
    // Every referrer of x's references leaves: x refers to nothing written.
    void AddReferencesOf(IfcEntity* x) {
        for (IfcEntity* e : lister.Of(x)) Add(e, x);
    }
    void TakeOut();

private:
    IFC::ReferenceLister lister;
    std::vector<std::pair<IfcEntity*, IfcEntity*>> leaving;
};

void LeavingReferrers::TakeOut() {
    const std::less<IfcEntity*> before;
    std::sort(leaving.begin(), leaving.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? before(a.first, b.first) : before(a.second, b.second);
    });
    std::vector<IfcEntity*> referrers;
    for (size_t i = 0; i < leaving.size();) {
        IfcEntity* referenced = leaving[i].first;
        referrers.clear();
        for (; i < leaving.size() && leaving[i].first == referenced; ++i) referrers.push_back(leaving[i].second);
        referenced->parents.EraseSorted(referrers.data(), referrers.data() + referrers.size());
    }
    leaving.clear();
}

}  // namespace

MergedTarget::MergedTarget(IFC::MainContainer& container, const IFC::WithdrawnMembers& withdrawn)
    : container(container), record(container, withdrawn), once(static_cast<size_t>(RelatedOnceKinds())) {}

IfcEntity* MergedTarget::HolderOf(std::string_view globalId) const { return container.HolderOf(globalId); }

IfcEntity* MergedTarget::WrittenOrStoodFor(IfcEntity* x) const {
    if (IfcEntity* written = record.WrittenCopyOf(x)) return written;
    const char* globalId = x ? IFC::GlobalIdOf(x) : nullptr;
    if (!globalId || !*globalId) return nullptr;
    if (IfcEntity* holder = container.HolderOf(globalId); holder && holder != x && IFC::OfOneKind(holder, x)) {
        IfcEntity* written = record.WrittenCopyOf(holder);
        return written ? written : holder;
    }
    const Numbered* left = LeftOut(globalId);
    return left && left->second != x && IFC::OfOneKind(left->second, x) ? left->second : nullptr;
}

bool MergedTarget::InMap(IfcEntity* x) const { return x->marker > 0 && WrittenAs(x) == x; }

IfcEntity* MergedTarget::WrittenAs(IfcEntity* x) const { return ::WrittenAs(container, x); }

IfcEntity* MergedTarget::WrittenAsAnother(IfcEntity* x) const {
    IfcEntity* holder = WrittenAs(x);
    return holder != x ? holder : nullptr;
}


bool MergedTarget::StopAsked() const { return container.stops && container.stops->Asked(); }

bool MergedTarget::Fill(const std::wstring* progressText, bool* globalIdsFilled) {
    *globalIdsFilled = container.FillEntitiesGUIDmap();
    NoteLeftOut();
    entered = container.Registered().size();
    if (StopAsked() || !container.FillParentsLists(true, 0, 100, 2, progressText, true)) return false;
    container.FillMarkers();
    LendReferrersOfReplaced();
    return !StopAsked();
}

void MergedTarget::LendReferrersOfReplaced() {
    const StopPolls::Pass pass(container.stops, __func__);
    // A model merged into before holds the instances its steps replaced,
    // still written under their holders' numbers; the referrers of each name
    // the holder, as the step that replaced it left them. The lists just
    // filled link them to the replaced instance only.
    const int32_t replacedHere = IFC::NewVisitStamp();
    bool any = false;
    for (IfcEntity* x : container.ownedObjects.AsOwned())
        if (!StopAsked() && x->marker > 0 && !InMap(x) && WrittenAs(x)) {
            x->visitStamp = replacedHere;
            any = true;
        }
    if (!any) return;
    IFC::ReferenceQueue references;
    container.markerMap.ForEach([&](uint32_t, IfcEntity* p) {
        if (StopAsked()) return;
        references.clear();
        p->CollectReferences(references);
        for (const IFC::ReferenceEntry& entry : references)
            if (entry.entity && entry.entity->visitStamp == replacedHere)
                WrittenAs(entry.entity)->parents.insert(p);
    });
}

void MergedTarget::Add(IfcEntity* x) {
    container.AddEntity(x);
    Renumbered(x);
}

void MergedTarget::AddAnew(IfcEntity* x) {
    IfcEntity* holder = WrittenAs(x);
    x->marker = 0;
    container.AddEntity(x);
    Renumbered(x);
    LeaveHolder(x, holder);
}

void MergedTarget::ReplaceAgain(IfcEntity* x, IfcEntity* holder) {
    IfcEntity* former = WrittenAs(x);
    if (former == holder) return;
    x->marker = 0;
    LeaveHolder(x, former);
    Replace(x, holder);
}

void MergedTarget::LeaveHolder(IfcEntity* x, IfcEntity* holder) {
    // Its referrers no longer name the holder through it. They leave the
    // holder's list in one pass: a set that thousands of types list leaves
    // a list of thousands, once, not once each.
    if (!holder || holder == x) return;
    std::vector<IfcEntity*> leaving;
    for (IfcEntity* p : x->parents) {
        const std::vector<IfcEntity*> named = IFC::ReferencesOf(p);
        if (std::none_of(named.begin(), named.end(),
                         [&](IfcEntity* e) { return e == holder || (e != x && e->marker == holder->marker); }))
            leaving.push_back(p);
    }
    if (!std::is_sorted(leaving.begin(), leaving.end(), std::less<IfcEntity*>()))
        std::sort(leaving.begin(), leaving.end(), std::less<IfcEntity*>());
    holder->parents.EraseSorted(leaving.data(), leaving.data() + leaving.size());
}

void MergedTarget::Replace(IfcEntity* x, IfcEntity* holder) {
    // The replaced instance's referrers name the holder now (by its number),
    // as a filling of the lists finds them: the dropped ones too, since a
    // filling links every instance of the map.
    holder->parents.InsertAll(x->parents);
    container.OverwriteMarker(x, holder);
    Renumbered(x);
    replaced.push_back(x);
}

void MergedTarget::ReplaceRegistered(IfcEntity* x, IfcEntity* holder, uint32_t formerNumber, bool standIns) {
    // Every pass over the map writes what it holds under its number.
    const uint32_t number = x->marker > 0 ? static_cast<uint32_t>(x->marker) : formerNumber;
    if (number != 0 && container.markerMap.Find(number) == x) container.EraseEntity(number);
    // What stood for x under that number (a left-out copy of it that a
    // written boundary names as its parent) stands for the holder now, or
    // it would name a number no longer written. Only what something names
    // matters, and what names such an instance names x too. A resource has
    // no such copy, and its referrers may be lists of thousands (a curve
    // whose segments take the written ones' places, one by one).
    if (number != 0 && holder->marker > 0 && !IFC::IsResource(x))
        for (IfcEntity* p : x->parents)
            if (p)
                for (IfcEntity* e : IFC::ReferencesOf(p))
                    if (e != x && e->marker == static_cast<int32_t>(number) && !InMap(e)) {
                        e->marker = holder->marker;
                        Renumbered(e);
                    }
    // A resource's stand-ins are the ones the steps noted.
    if (standIns && holder->marker > 0)
        if (auto following = writtenAsIt.find(x); following != writtenAsIt.end()) {
            std::vector<IfcEntity*> others = std::move(following->second);
            writtenAsIt.erase(following);
            for (IfcEntity* e : others)
                if (e->marker == static_cast<int32_t>(number) && !InMap(e)) {
                    e->marker = holder->marker;
                    Renumbered(e);
                    writtenAsIt[holder].push_back(e);
                }
        }
    Replace(x, holder);
    if (IFC::IsResource(x)) writtenAsIt[holder].push_back(x);
}

void MergedTarget::FollowPlacesTaken() {
    // What took a place and then went (a later model's relationship that
    // the step found to repeat another, or to relate nothing) leaves the
    // instance whose place it took standing for what it stands for now:
    // its holder, or nothing, so that no reference names a number that is
    // not written.
    for (const auto& [held, whole] : placesTaken) {
        if (InMap(whole) || held->marker <= 0 || WrittenAs(held) == held) continue;
        // The index of holdings is not told: the step's end clears it
        // (CatchUp), its questions all asked.
        if (whole->marker == MarkerDeleted)
            held->marker = MarkerDeleted;
        else if (whole->marker > 0)
            held->marker = whole->marker;
    }
    placesTaken.clear();
}

void MergedTarget::ReplaceLeftOut(IfcEntity* x, IfcEntity* holder) {
    uint32_t number = 0;
    if (const char* id = IFC::GlobalIdOf(x)) {
        auto noted = leftOut.find(std::string_view(id));
        if (noted != leftOut.end() && noted->second.second == x) number = noted->second.first;
    }
    Unnote(x);
    ReplaceRegistered(x, holder, number);
}

void MergedTarget::Unnote(IfcEntity* x) {
    if (const char* id = IFC::GlobalIdOf(x)) {
        auto noted = leftOut.find(std::string_view(id));
        if (noted != leftOut.end() && noted->second.second == x) leftOut.erase(noted);
    }
    std::erase_if(leftOutBeside, [x](const Numbered& entry) { return entry.second == x; });
}

void MergedTarget::Renumber(IfcEntity* x, IfcEntity* holder) {
    if (!InMap(x)) {
        Replace(x, holder);
        return;
    }
    renumbered.emplace_back(static_cast<uint32_t>(x->marker), x);
    container.OverwriteMarker(x, holder);
    Renumbered(x);
}

void MergedTarget::Link(IfcEntity* referrer, IfcEntity* referenced) { referenced->parents.insert(referrer); }

void MergedTarget::Relate(int kind, IfcEntity* relation, IfcEntity* member) {
    Link(relation, member);
    if (RelatedOnceRule(kind).related == OnceRole::None) return;
    // One the step indexes later counts its members then.
    auto entry = indexed.find(relation);
    if (entry == indexed.end()) return;
    ++once[kind].related[member->marker];
    entry->second.related.push_back(member->marker);
}

void MergedTarget::Drop(IfcEntity* x) {
    if (x->marker == MarkerDeleted) return;
    if (InMap(x)) dropped.emplace_back(static_cast<uint32_t>(x->marker), x);
    // A dropped relationship relates nothing.
    Unindex(x);
    x->marker = MarkerDeleted;
    // What took a place holds its GlobalId at once; dropped, it holds none,
    // as a new filling would find.
    if (const char* id = IFC::GlobalIdOf(x)) {
        auto found = container.guidMap.find(std::string_view(id));
        if (found != container.guidMap.end() && found->second == x) container.guidMap.erase(found);
    }
}

void MergedTarget::LeaveOut(const std::vector<Numbered>& sourceEntries) {
    LeavingReferrers leaving;
    for (const auto& [number, x] : sourceEntries)
        if (x && x->marker == MarkerDeleted) leaving.AddReferencesOf(x);
    leaving.TakeOut();
}

void MergedTarget::Unindex(IfcEntity* x) {
    auto counted = indexed.find(x);
    if (counted != indexed.end()) {
        Once& of = once[RelatedOnceKind(x)];
        for (int32_t number : counted->second.related) {
            auto slot = of.related.find(number);
            if (slot != of.related.end() && --slot->second == 0) of.related.erase(slot);
        }
        for (const auto& [number, count] : counted->second.defines) {
            auto definers = of.definers.find(number);
            if (definers == of.definers.end()) continue;
            Definers& d = definers->second;
            auto at = std::lower_bound(d.list.begin(), d.list.end(), count,
                                       [](const auto& slot, uint64_t c) { return slot.first < c; });
            if (at == d.list.end() || at->first != count || !at->second) continue;
            at->second = nullptr;
            ++d.gaps;
            if (d.Live() == 0) {
                of.definers.erase(definers);
                continue;
            }
            while (!d.list[d.first].second) ++d.first;
            if (d.gaps >= d.Live()) {
                std::erase_if(d.list, [](const auto& slot) { return !slot.second; });
                d.first = 0;
                d.gaps = 0;
            }
        }
        indexed.erase(counted);
    }
}

void MergedTarget::Index(IfcEntity* relation) {
    const int kind = RelatedOnceKind(relation);
    Once& of = once[kind];
    const OnceRule& rule = RelatedOnceRule(kind);
    Indexed& entry = indexed[relation];
    if (rule.related != OnceRole::None)
        for (IfcEntity* member : HeldOnce(relation, rule.related))
            if (member->marker > 0 && !record.IsWithdrawn(relation, member)) {
                ++of.related[member->marker];
                entry.related.push_back(member->marker);
            }
    if (rule.relatingOnce)
        for (IfcEntity* definition : HeldOnce(relation, OnceRole::Relating))
            if (definition->marker > 0) {
                of.definers[definition->marker].list.emplace_back(++indexings, relation);
                entry.defines.emplace_back(definition->marker, indexings);
            }
    if (entry.related.empty() && entry.defines.empty()) indexed.erase(relation);
}

bool MergedTarget::Relates(int kind, int32_t number) const { return once[kind].related.count(number) != 0; }

IfcEntity* MergedTarget::DefinedBy(int kind, int32_t number, const std::function<bool(IfcEntity*)>& fits) const {
    auto found = once[kind].definers.find(number);
    if (found == once[kind].definers.end()) return nullptr;
    const Definers& d = found->second;
    for (size_t i = d.first; i < d.list.size(); ++i)
        if (IfcEntity* r = d.list[i].second; r && r->marker != MarkerDeleted && fits(r)) return r;
    return nullptr;
}

std::vector<Numbered> MergedTarget::Unlisted() const {
    std::vector<Numbered> listing;
    const int32_t met = IFC::NewVisitStamp();
    const std::vector<IfcEntity*>& registered = container.Registered();
    for (size_t i = listed; i < registered.size(); ++i) {
        IfcEntity* x = registered[i];
        if (!x || x->visitStamp == met || !InMap(x)) continue;
        x->visitStamp = met;
        listing.emplace_back(static_cast<uint32_t>(x->marker), x);
    }
    for (const auto& [number, x] : takenBack) {
        if (x->visitStamp == met || !InMap(x)) continue;
        x->visitStamp = met;
        listing.emplace_back(number, x);
    }
    SortByNumber(listing);
    std::vector<Numbered> droppedSince;
    for (const auto& [number, x] : dropped) {
        if (x->visitStamp == met || x->marker != MarkerDeleted || container.markerMap.Find(number) != x) continue;
        x->visitStamp = met;
        droppedSince.emplace_back(number, x);
    }
    SortByNumber(droppedSince);
    const size_t registeredCount = listing.size();
    listing.insert(listing.end(), droppedSince.begin(), droppedSince.end());
    std::inplace_merge(listing.begin(), listing.begin() + static_cast<std::ptrdiff_t>(registeredCount),
                       listing.end(), ByNumber);
    return listing;
}

void MergedTarget::NoteProject(uint32_t number, IfcEntity* project) { projects.emplace_back(number, project); }

void MergedTarget::NoteJoinable(uint32_t number, IfcEntity* x) { joinable.emplace_back(number, x); }

void MergedTarget::Listed() {
    listed = container.Registered().size();
    anyListed = true;
    dropped.clear();
    takenBack.clear();
    auto isDropped = [](const Numbered& entry) { return entry.second->marker == MarkerDeleted; };
    std::erase_if(projects, isDropped);
    std::erase_if(joinable, isDropped);
    SortByNumber(projects);
    SortByNumber(joinable);
}

void MergedTarget::CatchUp() {
    const StopPolls::Pass pass(container.stops, __func__);
    // Every instance of the map stands under its own number, as a pass over
    // the map gives it (the writer's among them); only those the step
    // replaced did not. The index of holdings, which every question of
    // the step has asked, is cleared below and told none of these numbers.
    renumberedBack.clear();
    for (const auto& [number, x] : renumbered)
        if (!StopAsked() && x->marker != MarkerDeleted && container.markerMap.Find(number) == x &&
            x->marker != static_cast<int32_t>(number)) {
            x->marker = static_cast<int32_t>(number);
            renumberedBack.push_back(x);
        }
    renumbered.clear();
    FollowPlacesTaken();
    // A replaced instance is written as its holder: it refers to nothing
    // written, and leaves the lists of what it referred to (and of their
    // holders, which inherited it).
    LeavingReferrers leaving;
    IFC::ReferenceLister lister;
    for (IfcEntity* x : replaced) {
        if (StopAsked()) return;
        if (InMap(x)) continue;
        for (IfcEntity* e : lister.Of(x)) {
            leaving.Add(e, x);
            if (IfcEntity* holder = WrittenAsAnother(e)) leaving.Add(holder, x);
        }
    }
    leaving.TakeOut();
    replaced.clear();
    // What the step registered, in map order.
    const std::vector<IfcEntity*>& registered = container.Registered();
    std::vector<Numbered> newcomers;
    for (size_t i = entered; i < registered.size(); ++i) {
        if (StopAsked()) return;
        IfcEntity* x = registered[i];
        if (x && InMap(x)) newcomers.emplace_back(static_cast<uint32_t>(x->marker), x);
    }
    SortByNumber(newcomers);
    std::vector<IfcEntity*> ordered;
    ordered.reserve(newcomers.size());
    for (const auto& [number, x] : newcomers) ordered.push_back(x);
    globalIdRetaken = container.EnterGlobalIds(ordered);
    entered = registered.size();
    record.Holdings().Clear([this] { return StopAsked(); });
}

MergedTarget::Contents MergedTarget::Held() const {
    Contents held;
    for (const auto& [globalId, x] : container.guidMap) held.globalIds[std::string(globalId)] = x;
    container.markerMap.ForEach([&](uint32_t number, IfcEntity* x) {
        held.numbers[number] = x->marker;
        held.referrers[x].insert(x->parents.begin(), x->parents.end());
    });
    held.related.resize(once.size());
    held.definers.resize(once.size());
    for (size_t k = 0; k < once.size(); ++k) {
        held.related[k].insert(once[k].related.begin(), once[k].related.end());
        for (const auto& [number, d] : once[k].definers)
            for (const auto& [count, r] : d.list)
                if (r) held.definers[k][number].push_back(r);
    }
    for (const auto& [relation, entry] : indexed)
        if (!entry.related.empty()) held.relatedBy[relation].insert(entry.related.begin(), entry.related.end());
    held.projects = projects;
    held.joinable = joinable;
    return held;
}

void MergedTarget::NoteLeftOut() {
    // What the model's own deletion left out: the GlobalId map passes over
    // it, and a later model may hold it.
    leftOut.clear();
    leftOutBeside.clear();
    container.idMap.ForEach([&](uint32_t number, IfcEntity* x) {
        if (x->marker != MarkerDeleted || container.markerMap.Find(number) != x) return;
        const char* globalId = IFC::GlobalIdOf(x);
        if (globalId && *globalId) leftOut.try_emplace(std::string_view(globalId), number, x);
    });
}

const Numbered* MergedTarget::LeftOut(std::string_view globalId) const {
    if (leftOut.empty()) return nullptr;
    auto found = leftOut.find(globalId);
    return found == leftOut.end() ? nullptr : &found->second;
}

void MergedTarget::NoteLeftOut(const std::vector<IfcEntity*>& instances) {
    for (IfcEntity* x : instances) {
        if (x->marker != MarkerDeleted) continue;
        const char* globalId = IFC::GlobalIdOf(x);
        if (!globalId || !*globalId) continue;
        IfcEntity* other = container.HolderOf(globalId);
        if (!other) {
            auto [noted, entered] = leftOut.try_emplace(std::string_view(globalId), 0, x);
            if (entered) continue;
            other = noted->second.second;
            // Another copy of a relationship that every copy so far left out
            // (a version adding a covering at the wall both users hid): what
            // its model places is its word too, so it stays noted beside the
            // first, to join whichever copy the end comes back with.
            if (other != x && IFC::IsRelationship(x)) {
                leftOutBeside.emplace_back(0, x);
                continue;
            }
        }
        if (other != x && IFC::IsRelationship(x) &&
            (record.NameObjectsOfTwoClasses(x, other) || RelatesAnEndNotWrittenBeside(x, other)))
            leftOutBeside.emplace_back(0, x);
    }
}

bool MergedTarget::RelatesAnEndNotWrittenBeside(IfcEntity* x, IfcEntity* holder) const {
    // A version's relationship under the GlobalId of one written for other
    // ends (a covering moved off the wall, another added there), left out
    // with an end no model writes yet: what its model places there is its
    // word, kept for the copy that writes the end.
    if (!IFC::OfOneKind(x, holder) || !IsWritten(container, holder)) return false;
    if (!RelatesAListToOneEnd(x)) return false;
    for (IfcEntity* end : HeldOnce(x, OnceRole::Relating)) {
        IfcEntity* written = record.WrittenCopyOf(end);
        if (!written || !IsWritten(container, written)) return true;
    }
    return false;
}

void MergedTarget::TakePlace(IfcEntity* held, uint32_t number, IfcEntity* whole) {
    const bool wasLeftOut = held->marker == MarkerDeleted;
    if (number != 0) {
        container.EraseEntity(static_cast<uint32_t>(whole->marker));
        container.markerMap.Set(number, whole);
        whole->marker = static_cast<int32_t>(number);
        Renumbered(whole);
    }
    if (const char* id = IFC::GlobalIdOf(whole)) {
        const std::string_view globalId = id;
        container.guidMap[globalId] = whole;
        leftOut.erase(globalId);
    }
    Replace(held, whole);
    placesTaken.emplace_back(held, whole);
    if (wasLeftOut) RelateAgain(held);
}

void MergedTarget::RelateAgain(IfcEntity* x) {
    // The index of an earlier step passed over what the model left out:
    // the relationships of it that name it relate it now. One it does not
    // hold yet (the step's source's) is indexed when the step has decided
    // what it relates.
    if (!anyListed || x->marker <= 0) return;
    RelationHoldings& holdings = record.Holdings();
    for (IfcEntity* r : x->parents) {
        if (!r || r->marker == MarkerDeleted || !InMap(r)) continue;
        auto entry = indexed.find(r);
        if (entry == indexed.end()) continue;
        const int kind = RelatedOnceKind(r);
        const OnceRule& rule = RelatedOnceRule(kind);
        const std::vector<IfcEntity*>& relating = holdings.Relating(r);
        if (rule.relatingOnce && std::find(relating.begin(), relating.end(), x) != relating.end()) {
            // It defines what r relates: r comes last among the definers
            // of what it gives, as a new indexing leaves it.
            Reindex(r);
            continue;
        }
        // Only x counts anew; the members r counted stay counted.
        uint32_t times = 0;
        if (rule.related == OnceRole::RelatedMembers)
            times = holdings.TimesListed(r, x);
        else if (rule.related == OnceRole::RelatedSingle)
            times = holdings.InRole(r, OnceRole::RelatedSingle) == std::vector<IfcEntity*>{x} ? 1 : 0;
        if (times == 0 || record.IsWithdrawn(r, x)) continue;
        for (uint32_t i = 0; i < times; ++i) {
            ++once[kind].related[x->marker];
            entry->second.related.push_back(x->marker);
        }
#ifdef BREVANT_CHECK_HOLDINGS
        // A developer's check: what r counts now is what indexing it anew counts.
        std::multiset<int32_t> counted(entry->second.related.begin(), entry->second.related.end()), read;
        for (IfcEntity* member : HeldOnce(r, rule.related))
            if (member->marker > 0 && !record.IsWithdrawn(r, member)) read.insert(member->marker);
        if (counted != read) {
            std::fprintf(stderr, "RelateAgain: the index counts other members than the list holds\n");
            std::abort();
        }
#endif
    }
}

std::vector<Numbered> MergedTarget::LeftOutRelationships() const {
    std::vector<Numbered> relationships;
    // Every instance a model left out is asked: stopped, the step ends with
    // what was found.
    for (const auto& [globalId, entry] : leftOut) {
        if (StopAsked()) return relationships;
        if (entry.second->marker == MarkerDeleted && IFC::IsRelationship(entry.second)) relationships.push_back(entry);
    }
    for (const Numbered& entry : leftOutBeside) {
        if (StopAsked()) return relationships;
        if (entry.second->marker == MarkerDeleted) relationships.push_back(entry);
    }
    std::sort(relationships.begin(), relationships.end(), [](const Numbered& a, const Numbered& b) {
        if ((a.first == 0) != (b.first == 0)) return b.first == 0;
        return a.first != b.first ? a.first < b.first : a.second->serial < b.second->serial;
    });
    return relationships;
}

void MergedTarget::RegisterLeftOut(IfcEntity* x) {
    // Its model's step took it out of the lists of what it names; a
    // filling lists it there and with the holders of replaced ones.
    container.AddEntity(x);
    Renumbered(x);
    for (IfcEntity* e : IFC::ReferencesOf(x)) {
        e->parents.insert(x);
        if (IfcEntity* holder = WrittenAsAnother(e)) holder->parents.insert(x);
    }
}

void MergedTarget::TakeBack(IfcEntity* x, uint32_t number) {
    const char* id = IFC::GlobalIdOf(x);
    if (number == 0) {
        // Its GlobalId is entered with the step's other newcomers.
        RegisterLeftOut(x);
    } else {
        // A filling linked it as every instance of the map.
        x->marker = static_cast<int32_t>(number);
        Renumbered(x);
        takenBack.emplace_back(number, x);
        EnterGlobalId(x);
    }
    // What its GlobalId was noted for comes back with it, or took its place.
    const size_t beside = leftOutBeside.size();
    std::erase_if(leftOutBeside, [x](const Numbered& entry) { return entry.second == x; });
    if (leftOutBeside.size() == beside && id && *id) leftOut.erase(std::string_view(id));
}

void MergedTarget::EnterGlobalId(IfcEntity* x) {
    // A left-out holder of the GlobalId gives way to it.
    const char* id = IFC::GlobalIdOf(x);
    if (!id || !*id) return;
    auto [slot, entered] = container.guidMap.try_emplace(std::string_view(id), x);
    if (!entered && slot->second->marker == MarkerDeleted) slot->second = x;
}

void MergedTarget::TakeBack(const std::vector<IfcEntity*>& used) {
    // A left-out instance keeps no number of its own: the map tells those
    // that stand in it (the model's own, or what a step dropped), and the
    // rest are registered. An inline value stands in no map and is written
    // with what holds it. The instances' visit stamps are the caller's: a
    // pass that takes back what it decides keeps them.
    std::unordered_set<IfcEntity*> wanted;
    for (IfcEntity* x : used) {
        if (x->inlineFlag)
            x->marker = 0;
        else
            wanted.insert(x);
    }
    if (wanted.empty()) return;
    container.markerMap.ForEach([&](uint32_t number, IfcEntity* x) {
        if (x->marker == MarkerDeleted && wanted.count(x)) {
            x->marker = static_cast<int32_t>(number);
            Renumbered(x);
        }
    });
    for (IfcEntity* x : used)
        if (x->marker == MarkerDeleted) RegisterLeftOut(x);
}
