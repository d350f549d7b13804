// The refinement of the pairing of repeated GlobalIds' holders: once a
// pairing tells a holder apart from its fellow holders, the holders whose
// profiles read it may be told apart in turn, and so on along what reads
// what. The work follows the changes alone (colour refinement with a work
// list): a holder's key is made again only when something it reads changed,
// each change goes to the holders that read it and to nothing else, and a
// GlobalId of many holders is not paired again whole for each of them: its
// holders stand in classes of one key, and a class left with one holder a
// side is one object on both. A GlobalId of few holders is paired whole
// again only where its holders' classes split or joined: a group read by
// thousands of twins changes its keys with each pair told apart, and
// paired whole again each time, it would read them all each time. The unit
// knows holders as numbered nodes; what a key is and how a group pairs are
// its host's (RepeatPairing.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace IFC {

// The holders as a graph: each holder a node of its group (one GlobalId's
// holders) and side, each instance they read a node too, and an edge from a
// node to each node that reads it.
class HolderGraph {
public:
    enum Side : uint8_t { kOurs, kTheirs };
    static constexpr size_t kNoGroup = SIZE_MAX;

    explicit HolderGraph(size_t groups = 0) : holders(groups, std::vector<std::vector<uint32_t>>(2)) {}

    // A holder of `group` on `side`, or, with kNoGroup, an instance read
    // only (a fellow holder whose GlobalId is paired already).
    size_t AddNode(size_t group = kNoGroup, Side side = kOurs);
    // `reader`'s key reads `read`.
    void AddRead(size_t reader, size_t read) { readers[read].push_back(static_cast<uint32_t>(reader)); }

    size_t Nodes() const { return groupOf.size(); }
    size_t Groups() const { return holders.size(); }
    size_t GroupOf(size_t node) const { return groupOf[node]; }
    Side SideOf(size_t node) const { return sideOf[node]; }
    const std::vector<uint32_t>& ReadersOf(size_t node) const { return readers[node]; }
    // A group's holders on one side, in the order they were added.
    const std::vector<uint32_t>& HoldersOf(size_t group, Side side) const { return holders[group][side]; }

private:
    std::vector<size_t> groupOf;
    std::vector<Side> sideOf;
    std::vector<std::vector<uint32_t>> readers;
    std::vector<std::vector<std::vector<uint32_t>>> holders;  // by group, then side
};

// What the refinement asks of the pairing it refines.
class RefinementHost {
public:
    // The key of a holder as its group's pairing reads it now: equal keys,
    // holders its pairing cannot tell apart.
    virtual uint64_t KeyOf(size_t node) = 0;
    // Pairs the group whole again and identifies what that tells apart;
    // false where a stop was asked.
    virtual bool PairWhole(size_t group) = 0;
    // The two holders, one a side, are alone in their key: one object.
    virtual void TellApart(size_t ours, size_t theirs) = 0;
    virtual bool Stop() = 0;

protected:
    ~RefinementHost() = default;
};

class HolderRefinement {
public:
    // `byClasses[g]`: group g is told apart by its classes as the
    // refinement goes, and paired whole only once it has gone as far as it
    // goes (PairStale); the other groups, few holders each, are paired
    // whole whenever the classes of their holders' keys are no longer those
    // they were last paired whole in, and once more where their keys moved
    // since (PairStale).
    HolderRefinement(const HolderGraph& graph, RefinementHost& host, std::vector<bool> byClasses);

    // What the node's readers read of it changed (it was identified).
    void Changed(size_t node);
    // The group's pairing stands: its holders are not read again.
    void Settle(size_t group);
    bool Settled(size_t group) const { return settled[group]; }
    // Whether an unsettled group other than the node's reads it.
    bool ReadByAnother(size_t node) const;
    // Goes from each change to what reads it until nothing changes; false
    // where a stop was asked.
    bool Run();
    // Pairs the group whole where its classes moved since it was paired
    // whole last; `paired`: whether it was. False where a stop was asked.
    bool PairIfStale(size_t group, bool* paired = nullptr);
    // PairIfStale for every group, then Run, until no pairing whole tells
    // more apart; false where a stop was asked.
    bool PairStaleAndRun();

private:
    struct Class {
        uint32_t count[2] = {0, 0};
        uint64_t sum[2] = {0, 0};  // of the nodes: the node, where one
    };
    // Each of the group's holders in the class of its key, made once.
    bool BuildClasses(size_t group);
    void Move(size_t node, uint64_t key);
    // Which of the group's holders share a key: for each, in the order of
    // HoldersOf (ours, then theirs), the first that shares its key.
    std::vector<uint32_t> ClassesOf(size_t group) const;
    // Asks the host to pair the group whole, its classes as they stand
    // now noted where it is of few holders; false where a stop was asked.
    bool PairWhole(size_t group);
    bool Polled();

    const HolderGraph& graph;
    RefinementHost& host;
    std::vector<bool> byClasses, settled, stale, built, dirty, noted;
    std::vector<uint64_t> keyOf;
    std::vector<std::unordered_map<uint64_t, Class>> classes;
    std::vector<uint32_t> changed;
    // The classes whose holders moved in the batch, by group and key.
    std::vector<std::pair<size_t, uint64_t>> touched;
    // Of each group of few holders, its classes when it was last paired
    // whole by the refinement (empty: not yet).
    std::vector<std::vector<uint32_t>> pairedIn;
    unsigned polls = 0;
    bool stopped = false;
};

}  // namespace IFC
