// Small helpers of the model operations' passes over the reference graph.
#pragma once

#include <cwchar>
#include <vector>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

inline bool HasTypeName(const IfcEntity* x, const wchar_t* name) { return std::wcscmp(x->GetTypeName(), name) == 0; }

// The non-null references of x, in the order they are taken from the back
// of the queue that CollectReferences fills; with mandatoryOnly, only those
// of mandatory single attributes. The lister keeps its buffers from call to
// call, for the passes that ask millions of instances: the list it gives
// stays valid until its next call.
class ReferenceLister {
public:
    const std::vector<IfcEntity*>& Of(IfcEntity* x, bool mandatoryOnly = false) {
        queue.clear();
        x->CollectReferences(queue);
        result.clear();
        for (size_t i = queue.size(); i-- > 0;) {
            const ReferenceEntry& entry = queue[i];
            if (entry.entity && !(mandatoryOnly && entry.optional)) result.push_back(entry.entity);
        }
        return result;
    }

private:
    ReferenceQueue queue;
    std::vector<IfcEntity*> result;
};

// Puts x's references on top of a walk's stack as CollectReferences gives
// them (entries may be null), for walks whose result does not depend on the
// order; the instances are asked for at once, so that they are at hand when
// their turn comes.
inline void PushReferences(IfcEntity* x, ReferenceQueue& stack) {
    const size_t before = stack.size();
    x->CollectReferences(stack);
    for (size_t i = before; i < stack.size(); ++i) __builtin_prefetch(stack[i].entity);
}

// The same list as a copy of its own, for the few places that keep it.
inline std::vector<IfcEntity*> ReferencesOf(IfcEntity* x, bool mandatoryOnly = false) {
    ReferenceLister lister;
    return lister.Of(x, mandatoryOnly);
}

}  // namespace IFC
