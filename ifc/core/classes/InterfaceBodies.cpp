// Ownership of what interface operations create: the active container of
// the thread, or process-wide storage when none is active.
#include "ifc/core/classes/InterfaceBodies.h"

#include <memory>
#include <mutex>

#include "ifc/core/services/Guid.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/MemoryPool.h"

namespace IFC {
namespace {

thread_local MainContainer* activeContainer = nullptr;

// Texts and inline values made while no container is active: kept until the
// process ends, so that no instance is left pointing at freed text.
struct ProcessStore {
    std::mutex lock;
    MemoryPool pool{65536};
    std::vector<std::unique_ptr<IfcEntity>> values;
};

ProcessStore& Store() {
    static ProcessStore store;
    return store;
}

}  // namespace

CreationScope::CreationScope(MainContainer* container) : previous(activeContainer) { activeContainer = container; }

CreationScope::~CreationScope() { activeContainer = previous; }

MainContainer* CreationContainer() { return activeContainer; }

const wchar_t* PoolText(const wchar_t* text) {
    if (!text) return nullptr;
    if (activeContainer) return activeContainer->pool.InternWide(text);
    ProcessStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.pool.InternWide(text);
}

const char* PoolNarrow(const char* text) {
    if (!text) return nullptr;
    if (activeContainer) return activeContainer->pool.InternNarrow(text);
    ProcessStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.pool.InternNarrow(text);
}

void AdoptInstance(IfcEntity* instance) {
    if (instance && activeContainer) activeContainer->AddEntity(instance);
}

void AdoptValue(IfcEntity* value) {
    if (!value) return;
    value->inlineFlag = true;
    if (activeContainer) {
        activeContainer->Own(value);
        return;
    }
    ProcessStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.values.emplace_back(value);
}

void ResetEntityPart(IfcEntity& copy) {
    copy.marker = 0;
    copy.inlineFlag = false;
    copy.visitStamp = 0;
    copy.parents.clear();
    copy.visited = false;
    copy.connectionCache = 0;
    copy.serial = 0;
    if (auto* property = dynamic_cast<VIfcProperty*>(&copy)) property->entityNumber = 0;
    if (auto* unit = dynamic_cast<IfcUnit*>(&copy)) unit->entityNumber = 0;
}

const char* NewGlobalId() {
    char buffer[GlobalIdLength + 1] = {};
    if (!CreateGUID(buffer)) return PoolNarrow("");
    return PoolNarrow(buffer);
}

}  // namespace IFC
