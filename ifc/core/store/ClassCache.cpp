// The non-template part of the per-class casts.
#include "ifc/core/store/ClassCache.h"

namespace IFC {

std::ptrdiff_t FindCastOffset(CastOffsets& offsets, const IfcEntity* x, const void* (*cast)(const IfcEntity*)) {
    const std::type_info* cls = &typeid(*x);
    const std::ptrdiff_t offset = offsets.byClass.Get(cls, [&] {
        const void* part = cast(x);
        return part ? static_cast<const char*>(part) - reinterpret_cast<const char*>(x) : kNoCastOffset;
    });
    offsets.lastClass = cls;
    offsets.lastOffset = offset;
    return offset;
}

}  // namespace IFC
