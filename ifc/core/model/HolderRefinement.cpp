// The refinement of the pairing of repeated GlobalIds' holders, by a work
// list of what changed.
#include "ifc/core/model/HolderRefinement.h"

#include <algorithm>
#include <utility>

namespace IFC {

size_t HolderGraph::AddNode(size_t group, Side side) {
    const size_t node = groupOf.size();
    groupOf.push_back(group);
    sideOf.push_back(side);
    readers.emplace_back();
    if (group != kNoGroup) {
        if (holders.size() <= group) holders.resize(group + 1, std::vector<std::vector<uint32_t>>(2));
        holders[group][side].push_back(static_cast<uint32_t>(node));
    }
    return node;
}

HolderRefinement::HolderRefinement(const HolderGraph& graph, RefinementHost& host, std::vector<bool> byClasses)
    : graph(graph),
      host(host),
      byClasses(std::move(byClasses)),
      settled(graph.Groups(), false),
      stale(graph.Groups(), false),
      built(graph.Groups(), false),
      dirty(graph.Nodes(), false),
      noted(graph.Groups(), false),
      keyOf(graph.Nodes(), 0),
      classes(graph.Groups()),
      pairedIn(graph.Groups()) {
    this->byClasses.resize(graph.Groups(), false);
}

void HolderRefinement::Changed(size_t node) {
    if (node < graph.Nodes()) changed.push_back(static_cast<uint32_t>(node));
}

void HolderRefinement::Settle(size_t group) {
    settled[group] = true;
    // Its classes are not asked again.
    classes[group] = {};
    pairedIn[group] = {};
}

bool HolderRefinement::ReadByAnother(size_t node) const {
    const size_t own = graph.GroupOf(node);
    for (const uint32_t reader : graph.ReadersOf(node)) {
        const size_t group = graph.GroupOf(reader);
        if (group != HolderGraph::kNoGroup && group != own && !settled[group]) return true;
    }
    return false;
}

// A stop is asked once every few steps: each step is short, and a stop
// answered within a few thousand of them is answered at once.
bool HolderRefinement::Polled() {
    if (!stopped && ++polls % 64 == 0) stopped = host.Stop();
    return stopped;
}

bool HolderRefinement::BuildClasses(size_t group) {
    for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
        for (const uint32_t node : graph.HoldersOf(group, side)) {
            if (Polled()) return false;
            const uint64_t key = keyOf[node] = host.KeyOf(node);
            Class& of = classes[group][key];
            ++of.count[side];
            of.sum[side] += node;
            // Made anew, each class is asked whether it tells two apart.
            touched.emplace_back(group, key);
        }
    built[group] = true;
    return true;
}

void HolderRefinement::Move(size_t node, uint64_t key) {
    const size_t group = graph.GroupOf(node);
    const HolderGraph::Side side = graph.SideOf(node);
    auto& of = classes[group];
    const auto from = of.find(keyOf[node]);
    Class& left = from->second;
    --left.count[side];
    left.sum[side] -= node;
    if (left.count[0] == 0 && left.count[1] == 0)
        of.erase(from);
    else
        touched.emplace_back(group, keyOf[node]);  // those left may be one a side now
    Class& to = of[key];
    ++to.count[side];
    to.sum[side] += node;
    touched.emplace_back(group, key);
    keyOf[node] = key;
    stale[group] = true;
}

std::vector<uint32_t> HolderRefinement::ClassesOf(size_t group) const {
    std::vector<uint32_t> firstOf;
    std::unordered_map<uint64_t, uint32_t> first;
    for (const HolderGraph::Side side : {HolderGraph::kOurs, HolderGraph::kTheirs})
        for (const uint32_t node : graph.HoldersOf(group, side))
            firstOf.push_back(first.try_emplace(keyOf[node], static_cast<uint32_t>(firstOf.size())).first->second);
    return firstOf;
}

bool HolderRefinement::Run() {
    std::vector<uint32_t> readers;
    std::vector<size_t> moved;  // the groups of few holders whose keys moved
    std::vector<size_t> whole;  // those of them to pair whole
    while (!changed.empty()) {
        // The unsettled holders that read what changed, each once a batch.
        readers.clear();
        for (const uint32_t node : changed)
            for (const uint32_t reader : graph.ReadersOf(node)) {
                if (Polled()) return false;
                const size_t group = graph.GroupOf(reader);
                if (group == HolderGraph::kNoGroup || settled[group] || dirty[reader]) continue;
                dirty[reader] = true;
                readers.push_back(reader);
            }
        changed.clear();
        moved.clear();
        whole.clear();
        touched.clear();
        for (const uint32_t reader : readers) {
            if (Polled()) return false;
            dirty[reader] = false;
            const size_t group = graph.GroupOf(reader);
            if (!built[group]) {
                if (!BuildClasses(group)) return false;
                stale[group] = true;
            } else if (const uint64_t key = host.KeyOf(reader); key != keyOf[reader]) {
                Move(reader, key);
            } else {
                continue;
            }
            if (!byClasses[group] && !noted[group]) {
                noted[group] = true;
                moved.push_back(group);
            }
        }
        // Keys that moved together tell no more apart: the group is paired
        // whole again only where its classes split or joined.
        for (const size_t group : moved) {
            if (Polled()) return false;
            noted[group] = false;
            if (pairedIn[group].empty() || ClassesOf(group) != pairedIn[group]) whole.push_back(group);
        }
        // In the order of their GlobalIds, each seeing what those before
        // it told apart.
        std::sort(whole.begin(), whole.end());
        for (const size_t group : whole) {
            if (Polled()) return false;
            if (!settled[group] && !PairWhole(group)) return false;
        }
        // A class left with one holder a side: they are one object. Of a
        // group of few holders, its pairing whole says which.
        for (const auto& [group, key] : touched) {
            if (Polled()) return false;
            if (settled[group] || !byClasses[group]) continue;
            const auto found = classes[group].find(key);
            if (found == classes[group].end()) continue;
            const Class& of = found->second;
            if (of.count[HolderGraph::kOurs] == 1 && of.count[HolderGraph::kTheirs] == 1)
                host.TellApart(of.sum[HolderGraph::kOurs], of.sum[HolderGraph::kTheirs]);
        }
    }
    return !stopped;
}

bool HolderRefinement::PairIfStale(size_t group, bool* paired) {
    if (paired) *paired = false;
    if (settled[group] || !stale[group]) return !stopped;
    if (paired) *paired = true;
    return PairWhole(group);
}

bool HolderRefinement::PairWhole(size_t group) {
    stale[group] = false;
    if (!byClasses[group]) pairedIn[group] = ClassesOf(group);
    // What the pairing whole reads may differ from what the classes were
    // made of (it may read further): they are made again when next asked.
    classes[group] = {};
    built[group] = false;
    if (!host.PairWhole(group)) {
        stopped = true;
        return false;
    }
    return true;
}

bool HolderRefinement::PairStaleAndRun() {
    for (;;) {
        for (size_t group = 0; group < graph.Groups(); ++group) {
            if (Polled()) return false;
            if (!PairIfStale(group)) return false;
        }
        if (changed.empty()) return !stopped;
        if (!Run()) return false;
    }
}

}  // namespace IFC
