#include "ifc/core/model/Counterparts.h"

#include <tuple>

namespace IFC {

bool BetterCounterpart(const CounterpartEvidence& a, const CounterpartEvidence& b) {
    // Each rung as a value that is greater where it is stronger, but the
    // order-like ones, where nearer and earlier is stronger.
    auto strong = [](const CounterpartEvidence& e) {
        return std::make_tuple(e.sameObject, e.alike, -static_cast<long long>(e.unlike), e.saidAlike, e.free);
    };
    if (strong(a) != strong(b)) return strong(a) > strong(b);
    return std::tie(a.apart, a.order) < std::tie(b.apart, b.order);
}

size_t BestCounterpart(const std::vector<CounterpartEvidence>& candidates) {
    size_t best = kNoCounterpart;
    for (size_t k = 0; k < candidates.size(); ++k)
        if (best == kNoCounterpart || BetterCounterpart(candidates[k], candidates[best])) best = k;
    return best;
}

}  // namespace IFC
