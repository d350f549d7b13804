#include "ifc/core/store/ReferrerLinks.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <exception>
#include <vector>

#include "ifc/core/store/SharedWork.h"

namespace IFC {

namespace {

// One reference found: the referrer goes into the set.
struct Link {
    EntitySet* set;
    IfcEntity* referrer;
};

// Instances listed per round: the links of one round are held at once, some
// forty bytes per instance, so that a large model needs no copy of all of
// its references.
constexpr size_t kRoundSlots = size_t{1} << 18;

// Notes what the census asks about one instance and hands each of its
// references to `link`.
template <class LinkFn>
void ListReferences(IfcEntity* instance, bool emptiness, MainContainer::MarkerCensus& seen, ReferenceQueue& references,
                    LinkFn&& link) {
    seen.numbered = seen.numbered || instance->marker > MarkerKeep;
    seen.deleted = seen.deleted || instance->marker == MarkerDeleted;
    // Asked while the instance is at hand, for those who want it.
    if (emptiness && !seen.emptyAggregate) seen.emptyAggregate = instance->IsEmptyAggregate();
    references.clear();
    instance->CollectReferences(references);
    for (const ReferenceEntry& entry : references) {
        if (!entry.entity) continue;
        // The referrer set shares the marker's cache line.
        seen.deleted = seen.deleted || entry.entity->marker == MarkerDeleted;
        link(entry.entity->parents, instance);
    }
}

void Merge(MainContainer::MarkerCensus& into, const MainContainer::MarkerCensus& seen) {
    into.numbered = into.numbered || seen.numbered;
    into.deleted = into.deleted || seen.deleted;
    into.emptyAggregate = into.emptyAggregate || seen.emptyAggregate;
}

// Referrers are appended as they are met and each set that did not receive
// them in order is sorted once at the end.
template <class Walk>
void LinkInTurn(Walk&& walk, bool emptiness, MainContainer::MarkerCensus& census, StopPolls* stops) {
    ReferenceQueue references;
    std::vector<EntitySet*> unordered;
    walk([&](uint32_t, IfcEntity* instance) {
        if (stops && stops->Asked()) return;
        ListReferences(instance, emptiness, census, references, [&](EntitySet& set, IfcEntity* referrer) {
            if (set.Append(referrer)) unordered.push_back(&set);
        });
    });
    for (EntitySet* set : unordered) set->Normalize();
}

// Which thread appends to a set: the sets of one 4 KiB page go to one
// thread, so that threads seldom write into one cache line.
size_t PartOf(const EntitySet* set, size_t parts) { return (reinterpret_cast<uintptr_t>(set) >> 12) % parts; }

// Returns false when the threads could not be started; nothing is linked then.
bool LinkSharedOut(const NumberMap& map, unsigned parts, bool emptiness, MainContainer::MarkerCensus& census,
                   StopPolls* stops) {
    // What each thread found, by part of the sets: every list on cache
    // lines of its own (a list's end moves with every link added), which the
    // other threads only read once it has finished listing.
    struct alignas(64) PartLinks {
        std::vector<Link> links;
    };
    struct alignas(64) Lister {
        std::vector<PartLinks> links;
        MainContainer::MarkerCensus seen;
        std::exception_ptr error;
    };
    std::vector<Lister> listers(parts);
    for (Lister& lister : listers) lister.links.resize(parts);
    std::atomic<bool> failed{false};
    std::barrier round(static_cast<std::ptrdiff_t>(parts));
    const size_t slots = map.SlotCount();

    auto work = [&](unsigned t) {
        ReferenceQueue references;
        std::vector<EntitySet*> unordered;
        // Noted here, not in the shared list: written for every reference.
        MainContainer::MarkerCensus seen;
        std::vector<PartLinks>& found = listers[t].links;
        // Every thread takes part in every round, even after a failure, so
        // that none waits for it at the barrier.
        auto attempt = [&](auto&& step) {
            if (failed) return;
            try {
                step();
            } catch (...) {
                listers[t].error = std::current_exception();
                failed = true;
            }
        };
        // The numbers below the vector come first, as in any walk of the
        // map: one thread links them before the shares start.
        if (t == 0)
            attempt([&] { LinkInTurn([&](auto&& fn) { map.ForEachBelowSlots(fn); }, emptiness, census, stops); });
        round.arrive_and_wait();
        for (size_t first = 0; first < slots; first += kRoundSlots) {
            // The calling thread polls once a round, the others read its
            // answer after the round's barrier: every thread leaves at the
            // same round, and none waits at a barrier for one that left.
            if (t == 0 && stops) stops->Poll();
            round.arrive_and_wait();
            if (stops && stops->Stopped()) break;
            const size_t last = std::min(slots, first + kRoundSlots);
            const size_t share = (last - first + parts - 1) / parts;
            const size_t from = std::min(last, first + t * share);
            const size_t to = std::min(last, from + share);
            attempt([&] {
                for (PartLinks& part : found) part.links.clear();
                map.ForEachInSlots(from, to, [&](uint32_t, IfcEntity* instance) {
                    ListReferences(instance, emptiness, seen, references, [&](EntitySet& set, IfcEntity* referrer) {
                        found[PartOf(&set, parts)].links.push_back({&set, referrer});
                    });
                });
            });
            round.arrive_and_wait();
            // The listers' shares follow each other in map order, so each set
            // receives its referrers in the order one thread would give them.
            attempt([&] {
                for (const Lister& lister : listers)
                    for (const Link& link : lister.links[t].links)
                        if (link.set->Append(link.referrer)) unordered.push_back(link.set);
            });
            round.arrive_and_wait();
        }
        attempt([&] {
            for (EntitySet* set : unordered) set->Normalize();
        });
        listers[t].seen = seen;
    };

    if (!RunInParts(parts, work)) return false;
    for (const Lister& lister : listers)
        if (lister.error) std::rethrow_exception(lister.error);
    for (const Lister& lister : listers) Merge(census, lister.seen);
    // The numbers beyond the vector come last, as in any walk of the map.
    LinkInTurn([&](auto&& fn) { map.ForEachBeyondSlots(fn); }, emptiness, census, stops);
    return true;
}

}  // namespace

unsigned LinkingThreadsFor(size_t instances) {
    // Shared out, every reference is handled twice (listed, then appended):
    // two threads only break even; four and more pay.
    return ThreadsWorthFor(instances, 4);
}

bool LinkReferrers(const NumberMap& map, unsigned threads, bool emptiness, MainContainer::MarkerCensus& census,
                   StopPolls* stops) {
    census = {};
    if (threads > 1 && LinkSharedOut(map, threads, emptiness, census, stops)) return !(stops && stops->Stopped());
    census = {};
    LinkInTurn([&](auto&& fn) { map.ForEach(fn); }, emptiness, census, stops);
    return !(stops && stops->Stopped());
}

}  // namespace IFC
