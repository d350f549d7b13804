// The instance store of one STEP file: numbering, lookup by source number and
// by GlobalId, the referrer sets, the instances it owns, and the string pool.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "IfcEntity.h"
#include "MemoryPool.h"
#include "NumberMap.h"
#include "Messages.h"

// The record whose cancel question the model operations ask; null: no question.
extern const LocalisationTexts* activeLocalisation;

namespace IFC {

// The first project registered in a container, with its GlobalId text.
struct ProjectTree {
    IfcEntity* project = nullptr;
    const char* globalId = nullptr;
};

class MainContainer {
public:
    MainContainer(MessageCallback messageCallback, size_t blockSize = MemoryPool::DefaultBlockSize);
    ~MainContainer();
    MainContainer(const MainContainer&) = delete;
    MainContainer& operator=(const MainContainer&) = delete;

    // Registration.
    void AddEntity(IfcEntity* instance);
    bool AddEntityByOrginalNumber(IfcEntity* instance, uint32_t number);
    void OverwriteMarker(IfcEntity* instance, IfcEntity* replacement);
    void EraseEntity(uint32_t number);
    // Takes ownership of an instance that is not registered by number
    // (inline values, replaced instances).
    void Own(IfcEntity* instance) { ownedObjects.insert(instance); }

    // Lookup by the number of the instance's statement in the source file.
    bool ExistsOriginalNumber(uint32_t number) const { return idMap.Find(number) != nullptr; }
    IfcEntity* FindByOriginalNumber(uint32_t number) const { return idMap.Find(number); }

    // Markers.
    void FillMarkers();
    bool ResetAllMarkers();

    // Referrer sets.
    bool FillParentsLists(bool clear, int firstStep, int lastStep, int weight, const std::wstring* text,
                          bool useDenominator);

    // GlobalIds.
    bool FillEntitiesGUIDmap();
    const char* CreatePooledGuid();
    static void ResetUniqueMarker();
    static int32_t UniqueMarker();

    // Hands the instances registered here to another container (the merge
    // target), so that this container no longer frees them.
    std::vector<IfcEntity*> ReleaseRegistered();

    MessageCallback messageCallback;
    MemoryPool pool;
    // Instances by entity number: the writing order and the order of every pass.
    NumberMap markerMap;
    // Instances by the number their statement had in the source file.
    NumberMap idMap;
    std::unordered_map<std::string, IfcEntity*> guidMap;
    std::unordered_set<IfcEntity*> ownedObjects;
    bool linksBuilt = false;
    std::unique_ptr<ProjectTree> projectTree;

private:
    // Every instance ever registered here, freed with the container unless
    // handed over; kept apart from ownedObjects so that an instance erased
    // from the marker map is still freed exactly once.
    std::vector<IfcEntity*> registered;
};

}  // namespace IFC
