#include "ifc/core/store/MainContainer.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <exception>
#include <string>

#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/services/Guid.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ReferrerLinks.h"
#include "ifc/core/store/SharedWork.h"

const LocalisationTexts* activeLocalisation = nullptr;

namespace IFC {

namespace {

// Shared by every container, so that numbers given after a merge are higher
// than every number already seen in the process.
int32_t entityNumberCounter = 1;

const wchar_t* const markerError = L"SetMarker error: Marker has to be > 0";

uint32_t serialCounter = 0;

uint32_t NextSerial() {
    if (++serialCounter == 0) ++serialCounter;  // 0 means never registered
    return serialCounter;
}

bool IsProject(IfcEntity* instance) { return std::wcscmp(instance->GetTypeName(), L"IfcProject") == 0; }

// Yes on the cancel question stops the operation; without a record nothing is asked.
bool UserCancels() { return activeLocalisation && AskCancelQuestion(activeLocalisation); }

}  // namespace

unsigned MainContainer::PassThreads(size_t instances) const {
    return passThreads ? passThreads : ThreadsWorthFor(instances);
}

MainContainer::MainContainer(MessageCallback callback, size_t blockSize)
    : messageCallback(callback), pool(blockSize) {
    activeLocalisation = nullptr;
}

MainContainer::~MainContainer() {
    // Registered, adopted and owned instances overlap after a merge; each is
    // freed once: the first naming stamps it, later namings are cleared in
    // place before anything is freed (a freed instance's stamp cannot be
    // read). Nothing is allocated here: a container is torn down also when
    // memory has run out.
    const int32_t stamp = NewVisitStamp();
    std::vector<IfcEntity*> lists[] = {std::move(registered), std::move(adopted), ownedObjects.TakeAll()};
    for (std::vector<IfcEntity*>& list : lists) {
        for (IfcEntity*& instance : list) {
            if (!instance) continue;
            if (instance->visitStamp == stamp) instance = nullptr;
            else instance->visitStamp = stamp;
        }
    }
    idMap.clear();
    markerMap.clear();
    guidMap.clear();
    for (std::vector<IfcEntity*>& list : lists)
        for (IfcEntity* instance : list)
            if (instance) instance->Destroy();
}

void MainContainer::Reserve(size_t instances) {
    idMap.reserve(instances);
    markerMap.reserve(instances);
    registered.reserve(instances);
}

void MainContainer::Adopt(std::vector<IfcEntity*> instances) {
    if (adopted.empty()) {
        adopted = std::move(instances);
    } else {
        adopted.insert(adopted.end(), instances.begin(), instances.end());
    }
}

bool MainContainer::AddEntity(IfcEntity* instance) {
    if (!instance) return false;
    if (instance->marker > 0) {
        if (entityNumberCounter < instance->marker) entityNumberCounter = instance->marker;
    } else {
        // The counter never passes the largest number, so it is never 0.
        instance->marker = entityNumberCounter;
        if (entityNumberCounter < kLargestNumber) ++entityNumberCounter;
    }
    if (markerMap.count(static_cast<uint32_t>(instance->marker))) {
        // Taken: the next free number, if any is left.
        if (const int32_t free = FreeNumber()) instance->marker = free;
    }
    const uint32_t number = static_cast<uint32_t>(instance->marker);
    if (!markerMap.Insert(number, instance)) {
        // Still taken: the instance cannot be written under a number of its
        // own, and a number it shared would make the references to either
        // name the other.
        numberingFailed = true;
        ShowErrorBox(L"AddEntity. Adding canceled -> Marker exist: " + std::to_wstring(number));
        return false;
    }
    registered.push_back(instance);
    if (!instance->serial) instance->serial = NextSerial();
    if (IsProject(instance)) {
        if (projectTree) {
            ShowErrorBox(L"MainContainer::AddEntity. IfcTree already exists.");
        } else {
            projectTree = std::make_unique<ProjectTree>();
            projectTree->project = instance;
            if (auto* root = dynamic_cast<VirtualIfcRoot*>(instance)) projectTree->globalId = root->GetGlobalId();
        }
    }
    return true;
}

int32_t MainContainer::FreeNumber() {
    if (entityNumberCounter < kLargestNumber) return ++entityNumberCounter;
    // Past the largest number: the lowest one no instance here holds. The
    // search goes on from where it last stopped, so a whole merge passes
    // over the numbers once at most.
    while (lowestFreeCandidate <= static_cast<uint32_t>(kLargestNumber) && markerMap.count(lowestFreeCandidate))
        ++lowestFreeCandidate;
    if (lowestFreeCandidate > static_cast<uint32_t>(kLargestNumber)) return 0;
    return static_cast<int32_t>(lowestFreeCandidate++);
}

bool MainContainer::AddEntityByOrginalNumber(IfcEntity* instance, uint32_t number) {
    if (!instance) return false;
    if (idMap.count(number)) {
        ShowErrorBox(L"AddEntityByOrginalNumber method error: Entity with marker: " + std::to_wstring(number) +
                     L" already exists.");
        return false;
    }
    idMap.Insert(number, instance);
    AddEntity(instance);
    return true;
}

void MainContainer::OverwriteMarker(IfcEntity* instance, IfcEntity* replacement) {
    if (!instance) return;
    ownedObjects.insert(instance);
    if (replacement && instance != replacement) instance->marker = replacement->marker;
}

void MainContainer::EraseEntity(uint32_t number) { markerMap.erase(number); }

void MainContainer::FillMarkers() {
    const StopPolls::Pass pass(stops, __func__);
    // Number 0 is passed over by the threads and refused on this one.
    auto renumber = [](uint32_t number, IfcEntity* instance) {
        if (number != 0 && instance->marker != MarkerDeleted) instance->marker = static_cast<int32_t>(number);
    };
    if (IfcEntity* zero = markerMap.Find(0); zero && zero->marker != MarkerDeleted) ShowErrorBox(markerError);
    const size_t slots = markerMap.SlotCount();
    const unsigned parts = PassThreads(markerMap.size());
    auto share = [&](unsigned part) {
        markerMap.ForEachInSlots(slots * part / parts, slots * (part + 1) / parts,
                                 [&](uint32_t number, IfcEntity* instance) {
                                     if (!PassStopped(part)) renumber(number, instance);
                                 });
    };
    if (!RunInParts(parts, share)) share(0);
    markerMap.ForEachOutsideSlots(renumber);
}

bool MainContainer::ResetAllMarkers() {
    const StopPolls::Pass pass(stops, __func__);
    // Every registered instance, and every instance outside the map that one
    // of them reaches (inline values, placements made on the way), gets
    // marker 0. A stamp tells what has been met: registered instances are
    // stamped first, so the walk only enters what lies outside the map.
    const int32_t stamp = NewVisitStamp();
    auto stampRegistered = [stamp](uint32_t, IfcEntity* instance) {
        instance->visitStamp = stamp;
        instance->marker = 0;
    };
    // Both steps are shared out by slots of the map among threads, every
    // registered instance stamped before any walk starts; an instance
    // outside the map that two walks reach is taken by the one that stamps
    // it first.
    auto take = [stamp](IfcEntity* x) {
        std::atomic_ref<int32_t> seen(x->visitStamp);
        if (seen.load(std::memory_order_relaxed) == stamp) return false;
        if (seen.exchange(stamp, std::memory_order_relaxed) == stamp) return false;
        x->marker = 0;
        return true;
    };
    ReferenceQueue references;
    ReferenceQueue stack;
    // `listed` and `pending` are the walk's buffers, one pair per thread.
    auto walkFrom = [&take](IfcEntity* instance, ReferenceQueue& listed, ReferenceQueue& pending) {
        listed.clear();
        instance->CollectReferences(listed);
        for (const ReferenceEntry& entry : listed) {
            if (!entry.entity || !take(entry.entity)) continue;
            pending.push_back(entry);
            while (!pending.empty()) {
                IfcEntity* outside = pending.back().entity;
                pending.pop_back();
                const size_t before = pending.size();
                outside->CollectReferences(pending);
                // Only what is new is walked on.
                size_t kept = before;
                for (size_t i = before; i < pending.size(); ++i)
                    if (pending[i].entity && take(pending[i].entity)) pending[kept++] = pending[i];
                pending.resize(kept);
            }
        }
    };
    auto walkSlots = [&](size_t first, size_t last, ReferenceQueue& listed, ReferenceQueue& pending, unsigned part) {
        markerMap.ForEachInSlots(first, last, [&](uint32_t, IfcEntity* instance) {
            if (!PassStopped(part)) walkFrom(instance, listed, pending);
        });
    };
    markerMap.ForEachOutsideSlots(stampRegistered);
    const unsigned parts = PassThreads(markerMap.size());
    const size_t slots = markerMap.SlotCount();
    std::vector<std::exception_ptr> errors(parts);
    std::barrier stamped(static_cast<std::ptrdiff_t>(parts));
    auto share = [&](unsigned part) {
        const size_t first = slots * part / parts;
        const size_t last = slots * (part + 1) / parts;
        markerMap.ForEachInSlots(first, last, stampRegistered);
        stamped.arrive_and_wait();
        try {
            ReferenceQueue ownReferences;
            ReferenceQueue ownStack;
            walkSlots(first, last, ownReferences, ownStack, part);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    if (!RunInParts(parts, share)) {  // no threads to be had
        markerMap.ForEachInSlots(0, slots, stampRegistered);
        walkSlots(0, slots, references, stack, 0);
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    markerMap.ForEachOutsideSlots([&](uint32_t, IfcEntity* instance) {
        if (!PassStopped(0)) walkFrom(instance, references, stack);
    });
    return !(stops && stops->Stopped());
}

bool MainContainer::FillParentsLists(bool clear, int firstStep, int lastStep, int weight, const std::wstring* text,
                                     bool useDenominator, MarkerCensus* census) {
    const StopPolls::Pass pass(stops, __func__);
    // Lists emptied to be filled again keep their arrays meanwhile: most
    // receive as many referrers as before, and nothing is freed and
    // allocated again for them.
    std::vector<EntitySet*> emptied;
    auto settle = [&emptied] {
        for (EntitySet* set : emptied) set->Settle();
    };
    if (clear || linksCut) {
        size_t count = markerMap.size();
        size_t perStep = firstStep < lastStep ? count / static_cast<size_t>(lastStep - firstStep) : count;
        if (perStep == 0) perStep = 1;
        size_t countdown = perStep;
        int step = firstStep;
        for (auto& [number, instance] : markerMap) {
            if (!instance) continue;
            if (instance->parents.EmptyKeepingRoom()) emptied.push_back(&instance->parents);
            bool stopped = PassStopped(0);
            if (countdown == 1) {
                countdown = perStep;
                if (step <= lastStep) {
                    ++step;
                    const bool goOn = stepProgress(step, weight, text, useDenominator, lastStep);
                    stopped = stopped || (stops ? stops->Answer(goOn) : !goOn && UserCancels());
                }
            } else {
                --countdown;
            }
            if (stopped) {
                // The lists emptied so far are empty; those not reached yet
                // hold what they held, which the next filling empties.
                settle();
                linksBuilt = false;
                linksCut = true;
                return false;
            }
        }
        linksBuilt = false;
        linksCut = false;
    }
    if (!linksBuilt) {
        MarkerCensus seen;
        const unsigned threads = passThreads ? passThreads : LinkingThreadsFor(markerMap.size());
        bool linked = false;
        try {
            linked = LinkReferrers(markerMap, threads, census != nullptr, seen, stops);
        } catch (...) {
            settle();
            throw;
        }
        if (!linked) {
            settle();
            linksCut = true;
            return false;
        }
        if (census) *census = seen;
        linksBuilt = true;
    }
    settle();
    return true;
}

bool MainContainer::EnterGlobalId(IfcEntity* instance, std::unordered_set<std::string_view>* leftOutHolders) {
    if (!instance) return false;
    const bool leftOut = instance->marker == MarkerDeleted;
    if (leftOut && !leftOutHolders) return false;
    auto* root = ClassCast<VirtualIfcRoot>(instance);
    if (!root) return false;
    const char* globalId = root->GetGlobalId();
    if (leftOut) {
        // A later model that keeps it pairs it by its rank among the
        // holders of its GlobalId; so does a later holder of this file.
        if (!globalId || !*globalId) return false;
        if (guidMap.contains(globalId) || !leftOutHolders->insert(globalId).second)
            GiveRepeatNewGlobalId(instance, globalId);
        return false;
    }
    if (!globalId || !*globalId) {
        std::string fresh = CreateGuidString();
        CountFreshGlobalId();
        if (messageCallback)
            messageCallback("", L"Object " + std::wstring(instance->GetTypeName()) +
                                    L" has no GUID. Generating new GUID: " + Utf8ToWide(fresh.c_str()) + L"\n",
                            2);
        globalId = pool.InternNarrow(fresh);
        root->SetGlobalId(globalId);
    }
    auto [slot, entered] = guidMap.try_emplace(std::string_view(globalId), instance);
    if (entered) {
        if (!leftOutHolders || !leftOutHolders->contains(globalId)) return false;
        guidMap.erase(slot);
    } else {
        if (slot->second == instance) return false;
        if (slot->second->marker == MarkerDeleted) {
            // A map filled anew would not hold the deleted one.
            slot->second = instance;
            return true;
        }
    }
    const char* fresh = GiveRepeatNewGlobalId(instance, globalId);
    guidMap[std::string_view(fresh)] = instance;
    if (messageCallback && reportRepeats)
        messageCallback("",
                        L"Object with GUID: \"" + Utf8ToWide(globalId) +
                            L"\" already exists. Multiple GUIDs are not allowed. New GUID will be created "
                            L"for this object: \"" +
                            Utf8ToWide(fresh) + L"\"\n",
                        2);
    return false;
}

const char* MainContainer::GiveRepeatNewGlobalId(IfcEntity* instance, const char* globalId) {
    const std::string fresh = CreateGuidString();
    CountFreshGlobalId();
    char* copy = pool.AllocateNarrow(fresh.size());
    std::memcpy(copy, fresh.c_str(), fresh.size() + 1);
    ClassCast<VirtualIfcRoot>(instance)->SetGlobalId(copy);
    repeatedGlobalIds.emplace_back(globalId, instance);
    return copy;
}

bool MainContainer::FillEntitiesGUIDmap() {
    const StopPolls::Pass pass(stops, __func__);
    // The GlobalIds given here are texts of this container's pool.
    CreationScope scope(this);
    guidMap.clear();
    // Rooted instances are a fraction of a model; room for them from the
    // start spares the map its rehashes as it grows.
    guidMap.reserve(idMap.size() / 8);
    // In source-number order: of several instances sharing a GlobalId the one
    // that stands first in the file keeps it, run after run.
    // A read instance that another took the place of in the map (a merge
    // wrote a later model's whole copy of it under its number) is that one.
    // What the file's deletion left out counts among the holders.
    std::unordered_set<std::string_view> leftOutHolders;
    // Stopped half way, the map holds what it entered: the step that asked
    // for it sees the stop and uses none of it.
    for (auto& [number, instance] : idMap) {
        if (PassStopped(0)) return true;
        if (markerMap.Find(number) == instance) EnterGlobalId(instance, &leftOutHolders);
    }
    // Then what the container holds beyond what was read: the instances of
    // every model merged into it before. A model merged next must meet their
    // GlobalIds too, or a third file sharing objects with the second (and
    // not with the first) would be written with its GlobalIds twice.
    markerMap.ForEach([&](uint32_t number, IfcEntity* instance) {
        if (!PassStopped(0) && idMap.Find(number) != instance) EnterGlobalId(instance);
    });
    return true;
}

bool MainContainer::EnterGlobalIds(const std::vector<IfcEntity*>& newcomers) {
    const StopPolls::Pass pass(stops, __func__);
    CreationScope scope(this);
    bool retaken = false;
    for (IfcEntity* instance : newcomers) {
        if (PassStopped(0)) break;
        retaken = EnterGlobalId(instance) || retaken;
    }
    return retaken;
}

const char* MainContainer::CreatePooledGuid() {
    char buffer[23] = {};
    if (!CreateGUID(buffer)) {
        if (messageCallback) messageCallback("", L"CreateGUID function returned NULL", 0);
        return nullptr;
    }
    return pool.InternNarrow(buffer);
}

void MainContainer::ResetUniqueMarker() { entityNumberCounter = 1; }

int32_t MainContainer::UniqueMarker() { return entityNumberCounter; }

std::vector<IfcEntity*> MainContainer::ReleaseRegistered() {
    std::vector<IfcEntity*> handedOver;
    handedOver.swap(registered);
    handedOver.insert(handedOver.end(), adopted.begin(), adopted.end());
    adopted = {};
    return handedOver;
}

}  // namespace IFC
