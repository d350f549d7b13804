// The refinement of a pairing over an explicit graph of holders, case by
// case: each row gives both sides' holders (a group, a colour standing for
// what each holds itself) and what each reads on its side, and which of
// theirs each of ours must end as one object with. A holder's key is its
// colour with the labels of what it reads: a fellow's colour until it is
// told apart, then who it is. Each row also bounds the work the host is
// asked for, in proportion to the holders and what they read: a key is one,
// a pairing whole reads each holder's profile whole, what it reads and all,
// as the real pairing writes their texts; a pairing that reads a group
// whole again for each holder told apart does the square of them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ifc/core/model/HolderRefinement.h"
#include "tests/support/RowNames.h"

namespace {

using IFC::HolderGraph;

struct Holder {
    size_t group;
    HolderGraph::Side side;
    std::string colour;
};

struct Shape {
    std::vector<Holder> holders;
    std::vector<std::pair<size_t, size_t>> reads;  // reader, read
    std::vector<bool> byClasses;                   // by group
    // For each holder of ours, the holder of theirs it ends as one object
    // with, or -1 for none.
    std::map<size_t, long> partners;
    // Whether the run goes on as the pairing's does where nothing tells
    // more apart: each group another reads that still ties is taken as
    // paired, rank for rank, and what reads it follows.
    bool tiesTakenAsPaired = false;
};

uint64_t Mixed(uint64_t h) {
    h += 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// The host: keys as above, a group paired whole by its classes too (a
// class of one holder a side is one object), each pairing counted.
class TableHost final : public IFC::RefinementHost {
public:
    TableHost(const Shape& shape, const HolderGraph& graph) : shape(shape), graph(graph) {
        identity.assign(shape.holders.size(), 0);
        readsOf.resize(shape.holders.size());
        for (const auto& [reader, read] : shape.reads) readsOf[reader].push_back(read);
    }
    uint64_t KeyOf(size_t node) override {
        ++work;
        uint64_t key = std::hash<std::string>()(shape.holders[node].colour);
        for (const size_t read : readsOf[node]) key += Mixed(Label(read));
        return key;
    }
    bool PairWhole(size_t group) override {
        for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
            for (const uint32_t node : graph.HoldersOf(group, side)) work += readsOf[node].size();
        std::map<uint64_t, std::vector<size_t>> classes[2];
        for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
            for (const uint32_t node : graph.HoldersOf(group, side)) classes[side][KeyOf(node)].push_back(node);
        for (const auto& [key, ours] : classes[HolderGraph::kOurs]) {
            const auto theirs = classes[HolderGraph::kTheirs].find(key);
            if (ours.size() == 1 && theirs != classes[HolderGraph::kTheirs].end() && theirs->second.size() == 1)
                TellApart(ours.front(), theirs->second.front());
        }
        return !Stop();
    }
    void TellApart(size_t ours, size_t theirs) override {
        if (identity[ours] || identity[theirs]) return;
        identity[ours] = identity[theirs] = ++identities;
        refinement->Changed(ours);
        refinement->Changed(theirs);
    }
    bool Stop() override { return stopAll; }
    // Each of ours with the one of theirs of its rank.
    void TakeAsPaired(size_t group) {
        const auto& ours = graph.HoldersOf(group, HolderGraph::kOurs);
        const auto& theirs = graph.HoldersOf(group, HolderGraph::kTheirs);
        for (size_t k = 0; k < ours.size() && k < theirs.size(); ++k) TellApart(ours[k], theirs[k]);
    }

    std::vector<uint64_t> identity;
    IFC::HolderRefinement* refinement = nullptr;
    size_t work = 0;
    bool stopAll = false;

private:
    uint64_t Label(size_t node) const {
        return identity[node] ? (uint64_t{1} << 62) + identity[node]
                              : std::hash<std::string>()(shape.holders[node].colour);
    }
    const Shape& shape;
    const HolderGraph& graph;
    std::vector<std::vector<size_t>> readsOf;
    uint64_t identities = 0;
};

// Two chains of `links` holders a side, each link reading the link before
// it, the first links coloured A and B and the rest alike, the copy listing
// them in reverse: every link is told apart by the one before. All in one
// group (paired by its classes) or each link in a group of its own.
Shape Chains(size_t links, bool oneGroup) {
    Shape shape;
    const size_t perSide = 2 * links;
    for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
        for (size_t n = 0; n < perSide; ++n) {
            // Theirs in reverse: the k-th of ours is the (perSide-1-k)-th of theirs.
            const size_t at = side == HolderGraph::kOurs ? n : perSide - 1 - n;
            const size_t chain = at % 2, link = at / 2;
            shape.holders.push_back(
                {oneGroup ? 0 : link, side, link == 0 ? (chain == 0 ? "A" : "B") : "W"});
        }
    auto nodeOf = [&](HolderGraph::Side side, size_t at) {
        return side == HolderGraph::kOurs ? at : perSide + (perSide - 1 - at);
    };
    for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
        for (size_t at = 2; at < perSide; ++at) shape.reads.emplace_back(nodeOf(side, at), nodeOf(side, at - 2));
    shape.byClasses.assign(oneGroup ? 1 : links, oneGroup);
    for (size_t at = 0; at < perSide; ++at) shape.partners[at] = static_cast<long>(nodeOf(HolderGraph::kTheirs, at));
    return shape;
}

// `pairs` pairs of alike holders a group each, and a hub group of two alike
// hubs on our side and `theirHubs` on theirs, each reading every holder of
// its side: nothing tells twins apart, however the refinement goes. Taken
// as paired, each twin is the one of its rank; the hubs, two against
// three, still tie, their keys moving alike with each pair taken.
Shape TwinsReadByAHub(size_t pairs, size_t theirHubs = 2, bool tiesTakenAsPaired = false) {
    Shape shape;
    const size_t hubs[2] = {2, theirHubs};
    for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs}) {
        for (size_t k = 0; k < 2 * pairs; ++k) shape.holders.push_back({k / 2, side, "W"});
        for (size_t hub = 0; hub < hubs[side]; ++hub) shape.holders.push_back({pairs, side, "G"});
    }
    const size_t firstOf[2] = {0, 2 * pairs + hubs[0]};
    for (size_t side = 0; side < 2; ++side)
        for (size_t hub = 0; hub < hubs[side]; ++hub)
            for (size_t k = 0; k < 2 * pairs; ++k)
                shape.reads.emplace_back(firstOf[side] + 2 * pairs + hub, firstOf[side] + k);
    shape.byClasses.assign(pairs + 1, false);
    for (size_t node = 0; node < firstOf[1]; ++node)
        shape.partners[node] = tiesTakenAsPaired && node < 2 * pairs ? static_cast<long>(firstOf[1] + node) : -1;
    shape.tiesTakenAsPaired = tiesTakenAsPaired;
    return shape;
}

// A chain whose second link reads a holder that tells it apart, in a copy
// where the first link ties: told apart from the second link on.
Shape ChainToldApartPastItsStart(size_t links) {
    Shape shape = Chains(links, true);
    for (Holder& holder : shape.holders)
        if (holder.colour != "W") holder.colour = "W";
    // The second links of ours and theirs read apart-coloured holders.
    const size_t perSide = 4 * links;
    shape.holders.push_back({HolderGraph::kNoGroup, HolderGraph::kOurs, "X"});
    shape.holders.push_back({HolderGraph::kNoGroup, HolderGraph::kTheirs, "X"});
    shape.holders.push_back({HolderGraph::kNoGroup, HolderGraph::kOurs, "Y"});
    shape.holders.push_back({HolderGraph::kNoGroup, HolderGraph::kTheirs, "Y"});
    // Link 1 of chain 0 is ours 2 and theirs perSide/2-1-2; of chain 1, ours 3.
    const size_t half = perSide / 2;
    shape.reads.emplace_back(2, perSide);
    shape.reads.emplace_back(half + (half - 1 - 2), perSide + 1);
    shape.reads.emplace_back(3, perSide + 2);
    shape.reads.emplace_back(half + (half - 1 - 3), perSide + 3);
    shape.partners[0] = shape.partners[1] = -1;
    return shape;
}

struct RefinementCase {
    const char* name;
    Shape shape;
    // Work at most, for each holder and each edge.
    size_t workPerHolderAndEdge;
};

std::vector<RefinementCase> Cases() {
    return {
        {"two chains in one group, told apart link by link", Chains(2000, true), 4},
        {"two chains, each link a group of its own", Chains(500, false), 4},
        {"twins read by one hub stay tied", TwinsReadByAHub(2000), 4},
        {"twins taken as paired pair by pair, their hubs two against three", TwinsReadByAHub(1000, 3, true), 4},
        {"a chain told apart from its second link on", ChainToldApartPastItsStart(1000), 4},
    };
}

// The refinement as the pairing runs it: each group paired whole once,
// then the changes followed and the groups paired by their classes paired
// whole where they moved; then, where the row says so, each group another
// reads that still ties taken as paired in turn.
struct Refined {
    const Shape& shape;
    HolderGraph graph;
    TableHost host;
    IFC::HolderRefinement refinement;
    explicit Refined(const Shape& shape)
        : shape(shape), graph(Graph(shape)), host(shape, graph), refinement(graph, host, shape.byClasses) {
        host.refinement = &refinement;
    }
    static HolderGraph Graph(const Shape& shape) {
        HolderGraph graph(shape.byClasses.size());
        for (const Holder& holder : shape.holders) graph.AddNode(holder.group, holder.side);
        for (const auto& [reader, read] : shape.reads) graph.AddRead(reader, read);
        return graph;
    }
    bool Run() {
        for (size_t group = 0; group < graph.Groups(); ++group)
            if (!host.PairWhole(group)) return false;
        if (!refinement.Run() || !refinement.PairStaleAndRun()) return false;
        if (!shape.tiesTakenAsPaired) return true;
        for (size_t group = 0; group < graph.Groups(); ++group) {
            if (refinement.Settled(group) || !ReadByAnother(group)) continue;
            if (!refinement.PairIfStale(group)) return false;
            host.TakeAsPaired(group);
            refinement.Settle(group);
            if (!refinement.Run()) return false;
        }
        return refinement.PairStaleAndRun();
    }
    bool ReadByAnother(size_t group) const {
        for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
            for (const uint32_t node : graph.HoldersOf(group, side))
                if (refinement.ReadByAnother(node)) return true;
        return false;
    }
};

class HolderRefinementTest : public testing::TestWithParam<RefinementCase> {};

TEST_P(HolderRefinementTest, TellsApartWhatReadsTheToldApartInProportion) {
    const RefinementCase& c = GetParam();
    Refined refined(c.shape);
    ASSERT_TRUE(refined.Run());
    for (const auto& [ours, theirs] : c.shape.partners) {
        const uint64_t identity = refined.host.identity[ours];
        if (theirs < 0) {
            EXPECT_EQ(identity, 0u) << "ours " << ours;
        } else {
            EXPECT_NE(identity, 0u) << "ours " << ours;
            EXPECT_EQ(identity, refined.host.identity[static_cast<size_t>(theirs)]) << "ours " << ours;
        }
    }
    EXPECT_LE(refined.host.work, c.workPerHolderAndEdge * (c.shape.holders.size() + c.shape.reads.size()));
}

INSTANTIATE_TEST_SUITE_P(Rows, HolderRefinementTest, testing::ValuesIn(Cases()), testsupport::RowName<RefinementCase>);

// A stop asked while the changes are followed ends the refinement there.
TEST(HolderRefinementStop, AStopEndsTheRefinement) {
    const Shape shape = Chains(2000, true);
    Refined refined(shape);
    for (size_t group = 0; group < refined.graph.Groups(); ++group) ASSERT_TRUE(refined.host.PairWhole(group));
    refined.host.stopAll = true;
    EXPECT_FALSE(refined.refinement.Run());
}

}  // namespace
