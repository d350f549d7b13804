// The instance store of one STEP file: numbering, lookup by source number and
// by GlobalId, the referrer sets, the instances it owns, and the string pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ifc/core/services/Messages.h"
#include "ifc/core/services/StopPolls.h"
#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/InstanceArena.h"
#include "ifc/core/store/MemoryPool.h"
#include "ifc/core/store/NumberMap.h"

// The record whose cancel question the model operations ask; null: no question.
extern const LocalisationTexts* activeLocalisation;

namespace IFC {

// The first project registered in a container, with its GlobalId text.
struct ProjectTree {
    IfcEntity* project = nullptr;
    const char* globalId = nullptr;
};

// The instances a container owns besides those it registered (inline values,
// replaced instances). Owning is a push, as a file can hold hundreds of
// thousands of inline values; an instance owned twice is one member, the
// repeats being dropped when the set is read.
class OwnedSet {
public:
    using const_iterator = std::vector<IfcEntity*>::const_iterator;

    void insert(IfcEntity* instance) {
        dirty = dirty || !items.empty();
        items.push_back(instance);
    }
    template <class Iterator>
    void insert(Iterator first, Iterator last) {
        for (; first != last; ++first) insert(*first);
    }
    size_t count(IfcEntity* instance) const {
        Compact();
        return std::binary_search(items.begin(), items.end(), instance) ? 1 : 0;
    }
    size_t size() const {
        Compact();
        return items.size();
    }
    bool empty() const { return items.empty(); }
    void clear() {
        items.clear();
        dirty = false;
    }
    const_iterator begin() const {
        Compact();
        return items.cbegin();
    }
    const_iterator end() const {
        Compact();
        return items.cend();
    }
    // The members as they were owned, repeats included.
    const std::vector<IfcEntity*>& AsOwned() const { return items; }
    // The members as they were owned, repeats included, leaving the set
    // empty; moved out, so nothing is allocated.
    std::vector<IfcEntity*> TakeAll() {
        std::vector<IfcEntity*> taken;
        taken.swap(items);
        dirty = false;
        return taken;
    }

private:
    void Compact() const {
        if (!dirty) return;
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
        dirty = false;
    }

    mutable std::vector<IfcEntity*> items;
    mutable bool dirty = false;
};

class MainContainer {
public:
    MainContainer(MessageCallback messageCallback, size_t blockSize = MemoryPool::DefaultBlockSize);
    ~MainContainer();
    MainContainer(const MainContainer&) = delete;
    MainContainer& operator=(const MainContainer&) = delete;

    // The largest entity number a file may use.
    static constexpr int32_t kLargestNumber = 2147483647;

    // Registration. An instance whose number another holds gets a free one:
    // the next above every number given so far, or, once that would pass the
    // largest, the lowest number not taken. False, with numberingFailed set,
    // when no number is free: the instance is not registered.
    bool AddEntity(IfcEntity* instance);
    bool AddEntityByOrginalNumber(IfcEntity* instance, uint32_t number);
    void OverwriteMarker(IfcEntity* instance, IfcEntity* replacement);
    void EraseEntity(uint32_t number);
    // Takes ownership of an instance that is not registered by number
    // (inline values, replaced instances).
    void Own(IfcEntity* instance) { ownedObjects.insert(instance); }
    // Takes ownership of instances another container hands over; one that
    // this container owns already is still freed once.
    void Adopt(std::vector<IfcEntity*> instances);

    // Lookup by the number of the instance's statement in the source file.
    bool ExistsOriginalNumber(uint32_t number) const { return idMap.Find(number) != nullptr; }
    IfcEntity* FindByOriginalNumber(uint32_t number) const { return idMap.Find(number); }

    // Markers.
    void FillMarkers();
    bool ResetAllMarkers();

    // Referrer sets.
    // What the walk over every instance notes on its way, for the deletion
    // step: whether a registered instance's marker holds an entity number
    // (those are cleared before markers are read), whether a registered
    // instance, or one it references, is deleted, and whether a registered
    // instance reads as an empty aggregate.
    struct MarkerCensus {
        bool numbered = false;
        bool deleted = false;
        bool emptyAggregate = false;
    };
    // The census is filled when the walk runs (the links were not built).
    bool FillParentsLists(bool clear, int firstStep, int lastStep, int weight, const std::wstring* text,
                          bool useDenominator, MarkerCensus* census = nullptr);

    // GlobalIds.
    bool FillEntitiesGUIDmap();
    // Enters instances registered since the map was filled, in the order
    // given, as FillEntitiesGUIDmap enters those beyond the file's own: the
    // map then holds what a new fill would, but for the GlobalIds of
    // instances deleted since, which HolderOf passes over. A newcomer takes
    // the GlobalId of a deleted holder; true when one did.
    bool EnterGlobalIds(const std::vector<IfcEntity*>& newcomers);
    // The live instance the map holds for a GlobalId, or null.
    IfcEntity* HolderOf(std::string_view globalId) const {
        auto found = guidMap.find(globalId);
        return found == guidMap.end() || found->second->marker == MarkerDeleted ? nullptr : found->second;
    }
    const char* CreatePooledGuid();
    static void ResetUniqueMarker();
    static int32_t UniqueMarker();

    // Room for this many instances without growing the lists.
    void Reserve(size_t instances);
    // Hands the instances registered here (and those adopted) to another
    // container (the merge target), so that this container no longer frees them.
    std::vector<IfcEntity*> ReleaseRegistered();
    // Every instance registered here, in the order of registration.
    const std::vector<IfcEntity*>& Registered() const { return registered; }

    // The memory of the instances read into this container; first, so that
    // it goes last, after every instance in it.
    InstanceArena arena;
    MessageCallback messageCallback;
    // Whether filling the GlobalId map reports each repeat with the GlobalId
    // it is given; a merge that pairs a model's repeats with the merged
    // file's reports only those written under a GlobalId of their own.
    bool reportRepeats = true;
    MemoryPool pool;
    // Instances by entity number: the writing order and the order of every pass.
    NumberMap markerMap;
    // Instances by the number their statement had in the source file.
    NumberMap idMap;
    // By GlobalId text; the keys are texts of the pools of the instances'
    // containers, which outlive the map.
    std::unordered_map<std::string_view, IfcEntity*> guidMap;
    // The instances given a new GlobalId because an earlier one held theirs,
    // with the GlobalId they held, in the order of the file, and then those
    // met entering what was registered since: a merge pairs them with the
    // repeats of the other model. Kept for the container's life, as the
    // instances keep their new GlobalIds: every later step and a new filling
    // pair the next model's repeats with the first model's.
    std::vector<std::pair<const char*, IfcEntity*>> repeatedGlobalIds;
    OwnedSet ownedObjects;
    bool linksBuilt = false;
    // The polls of the step that walks this container (a model's deletion,
    // merge or write): every pass over its instances asks them, and ends
    // once they answer stop; null: its passes ask nothing.
    StopPolls* stops = nullptr;
    // Threads that the passes which share out their work (the referrer
    // lists, the reset of the markers) take; 0: as many as the size of the
    // map and the machine make worth it.
    unsigned passThreads = 0;
    // The threads a shared pass over this many instances takes.
    unsigned PassThreads(size_t instances) const;
    std::unique_ptr<ProjectTree> projectTree;

    // Set when an instance could not be registered under a number of its
    // own; a model that holds one must not be written.
    bool numberingFailed = false;

private:
    // The linking of the referrers stopped half way: the lists hold some of
    // their referrers, and the next filling empties them first.
    bool linksCut = false;
    // Whether the pass of one share (0: the calling thread's, which polls)
    // is to end.
    bool PassStopped(unsigned part) { return stops && (part == 0 ? stops->Asked() : stops->Stopped()); }
    // Enters one instance into the GlobalId map: one without a GlobalId is
    // given one, one whose GlobalId a live instance holds is given a new
    // one (and noted in repeatedGlobalIds). True when it took the GlobalId
    // of a deleted holder. With `leftOutHolders`, the GlobalIds of the
    // file's instances met so far that its deletion left out: such an
    // instance enters no map, but a later holder of its GlobalId, left out
    // or not, is a repeat all the same, so that each holder's rank is its
    // rank in the file whatever the deletion left out.
    bool EnterGlobalId(IfcEntity* instance, std::unordered_set<std::string_view>* leftOutHolders = nullptr);
    // Gives a repeat of globalId a new GlobalId and notes it; the new one.
    const char* GiveRepeatNewGlobalId(IfcEntity* instance, const char* globalId);
    // A GlobalId drawn afresh (a repeat's, or one for an instance without
    // any) costs its random bytes and a line of the log: a few
    // hundred times the turn of a loop that only looks an instance up.
    static constexpr int kAsksPerFreshGlobalId = 256;
    void CountFreshGlobalId() {
        if (stops) stops->Spent(kAsksPerFreshGlobalId);
    }
    // A number no instance registered here holds; 0 when none is left.
    int32_t FreeNumber();
    // Numbers below this one are all taken (FreeNumber's search past the largest).
    uint32_t lowestFreeCandidate = 1;
    // Every instance ever registered here, freed with the container unless
    // handed over; kept apart from ownedObjects so that an instance erased
    // from the marker map is still freed exactly once.
    std::vector<IfcEntity*> registered;
    // Instances handed over by other containers (Adopt).
    std::vector<IfcEntity*> adopted;
};

}  // namespace IFC
