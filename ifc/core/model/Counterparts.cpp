#include "ifc/core/model/Counterparts.h"

#include <algorithm>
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

void ChooseRungByRung(const std::vector<IfcEntity*>& seekers,
                      const std::vector<std::vector<IfcEntity*>>& candidatesOf,
                      std::vector<std::vector<CounterpartEvidence>> evidence, CounterpartTable& table) {
    // The strongest rung a seeker's candidate may tell it by.
    auto rungOf = [](const CounterpartEvidence& e) { return e.sameObject ? 2 : e.saidAlike ? 1 : 0; };
    for (int rung = 2; rung >= 0; --rung)
        for (size_t s = 0; s < seekers.size(); ++s) {
            std::vector<CounterpartEvidence>& ofSeeker = evidence[s];
            const bool reaches = std::any_of(ofSeeker.begin(), ofSeeker.end(),
                                             [&](const CounterpartEvidence& e) { return rungOf(e) >= rung; });
            if (table.Decided(seekers[s]) || !reaches) continue;
            for (size_t k = 0; k < ofSeeker.size(); ++k) ofSeeker[k].free = !table.Taken(candidatesOf[s][k]);
            const size_t chosen = BestCounterpart(ofSeeker);
            table.Assign(seekers[s], chosen == kNoCounterpart ? nullptr : candidatesOf[s][chosen]);
        }
    // One with no candidate at all has none.
    for (size_t s = 0; s < seekers.size(); ++s)
        if (!table.Decided(seekers[s])) table.Assign(seekers[s], nullptr);
}

}  // namespace IFC
