// How the merge chooses an instance's counterpart in another copy of its
// model: one ladder of what tells two instances to be one, used wherever a
// counterpart is chosen (the repeat pairing's holders of one GlobalId, the
// end map's members of a holder, a statement's ends at the written one's
// places and the written relationship a dropped one stands for, keep's
// statements, the repeated relationships the merge drops). What each place
// knows of its candidates is read by its pass's one reader
// (CounterpartReader.h); what that evidence weighs, and what decides where
// it ties, is decided here alone.
//
// The ladder, strongest first:
//   1. the two are one object (the candidate stands under the sought one's
//      GlobalId);
//   2. what they hold is alike: more of it, then less held by the
//      candidate alone;
//   3. the relationships among resources say of both the same;
//   4. no one earlier took the candidate;
//   5. the two stand nearer in their lists' order;
//   6. the candidate's place in the order its caller gives: a list's, where
//      the schema gives the list an order, else the file's.
// Where candidates are alike in content (a key each side gives alike), the
// seekers take them in turn (InTurn): each the first still free of its key,
// so that the k-th of a list's alike members is the k-th. Where seekers
// may want one candidate, they choose a rung at a time (ChooseRungByRung).
// What is chosen, and taken, is recorded in one table (CounterpartTable).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace IFC {

class IfcEntity;

// What one candidate is known to share with the instance it may stand for.
// A place that cannot read a rung leaves it at its default, which ties.
struct CounterpartEvidence {
    bool sameObject = false;
    long alike = 0;
    size_t unlike = 0;
    bool saidAlike = false;
    bool free = true;
    size_t apart = 0;
    size_t order = 0;
};

// Whether a is the better counterpart than b, by the ladder above.
bool BetterCounterpart(const CounterpartEvidence& a, const CounterpartEvidence& b);

// Of candidates, the place of the best; kNoCounterpart where there is none.
inline constexpr size_t kNoCounterpart = static_cast<size_t>(-1);
size_t BestCounterpart(const std::vector<CounterpartEvidence>& candidates);

// A pair of instances as one key (a holder and one copy of it).
struct EntityPairHash {
    size_t operator()(const std::pair<IfcEntity*, IfcEntity*>& k) const {
        return std::hash<IfcEntity*>()(k.first) * 31 + std::hash<IfcEntity*>()(k.second);
    }
};

// The counterparts a pass has decided, each once, and which candidates they
// took: every place of the pass that chooses a counterpart records its
// choice here and reads here whether a candidate is taken, so that no
// candidate is taken twice by two places' own memories, and a seeker asked
// again reads the answer it was given (none included).
//
// A choice is recorded in a scope. The pass's own (kPass) holds what every
// asker of the pass reads: a description's written one, a re-export's set,
// a list member's place. A choice made among one group's candidates alone
// has a scope of its own, so that what it took is taken there and nowhere
// else: a holder's members paired with one copy's (ScopeOf: one member has
// a counterpart in each copy that left its holder out), the statements one
// decision of the statements matches with the written ones (Open: a round
// its model's deletion took takes nothing from the live ones), a
// statement's ends paired with those of the written one it stands for
// (Open: each pairing its own).
class CounterpartTable {
public:
    using Scope = size_t;
    static constexpr Scope kPass = 0;

    CounterpartTable() { scopes.emplace_back(&pool); }
    CounterpartTable(const CounterpartTable&) = delete;
    CounterpartTable& operator=(const CounterpartTable&) = delete;

    // A scope for a choice made apart from every other.
    Scope Open() {
        scopes.emplace_back(&pool);
        return scopes.size() - 1;
    }
    // The scope of holder's members paired with those of `copy`; `fresh`
    // where it is opened now, so that the pairing is still to be made.
    Scope ScopeOf(IfcEntity* holder, IfcEntity* copy, bool& fresh) {
        auto [at, opened] = holderScopes.try_emplace({holder, copy}, 0);
        if (opened) at->second = Open();
        fresh = opened;
        return at->second;
    }

    IfcEntity* Of(IfcEntity* seeker, Scope in = kPass) const {
        const auto& decided = scopes[in].decided;
        auto found = decided.find(seeker);
        return found == decided.end() ? nullptr : found->second;
    }
    bool Decided(IfcEntity* seeker, Scope in = kPass) const { return scopes[in].decided.count(seeker) != 0; }
    bool Taken(IfcEntity* candidate, Scope in = kPass) const {
        const auto& taken = scopes[in].taken;
        return taken && taken->count(candidate) != 0;
    }
    // seeker's counterpart is `candidate` (null: none), decided now.
    void Assign(IfcEntity* seeker, IfcEntity* candidate, Scope in = kPass) {
        scopes[in].decided[seeker] = candidate;
        if (candidate) Take(candidate, in);
    }
    // `candidate` is taken by a choice that records no seeker (one of
    // several a seeker weighs in the ladder's order, or what a seeker
    // names already).
    void Take(IfcEntity* candidate, Scope in = kPass) {
        auto& taken = scopes[in].taken;
        if (!taken) taken = std::make_unique<std::pmr::unordered_set<IfcEntity*>>(&pool);
        taken->insert(candidate);
    }
    // seeker, which took `candidate` in a scope of its own, stands for it
    // after all no longer (a version's statement of a renamed part, its
    // own): decided as none, the candidate free for the others.
    void Withdraw(IfcEntity* seeker, IfcEntity* candidate, Scope in) {
        scopes[in].decided[seeker] = nullptr;
        if (scopes[in].taken) scopes[in].taken->erase(candidate);
    }
    // The choice of a scope of its own is made: what it decided stays to be
    // read, what it took is asked no more (a pass pairs the members of
    // thousands of holders, each with each copy).
    void Close(Scope in) {
        if (in != kPass) scopes[in].taken.reset();
    }

private:
    struct Choices {
        explicit Choices(std::pmr::memory_resource* pool) : decided(pool) {}
        std::pmr::unordered_map<IfcEntity*, IfcEntity*> decided;
        std::unique_ptr<std::pmr::unordered_set<IfcEntity*>> taken;
    };
    // Every choice of the table draws on one pool, let go at once with it:
    // a pass ends, or is stopped, with a scope for each of thousands of
    // holders, each freed entry by entry were they the heap's.
    std::pmr::unsynchronized_pool_resource pool;
    // A deque: opening a scope moves none of the others.
    std::pmr::deque<Choices> scopes{&pool};
    std::pmr::unordered_map<std::pair<IfcEntity*, IfcEntity*>, Scope, EntityPairHash> holderScopes{&pool};
};

// Several seekers that may want one candidate (relationships of a later
// copy each repeating one of the merged file's alike): `candidatesOf[s]`
// seeker s's candidates, `evidence[s]` what each shares with it (`free` is
// decided here), `table` what earlier choices took. Chosen a rung at a
// time: first the seekers with a candidate that is one object with them,
// then those with one alike in what is said, then the rest, each in the
// seekers' order and by the ladder, so that none a stronger rung tells
// finds its candidate taken by one that only order gave it. Each seeker's
// choice is recorded in `table` (none for one without candidates); one the
// table has decided already keeps its answer.
void ChooseRungByRung(const std::vector<IfcEntity*>& seekers,
                      const std::vector<std::vector<IfcEntity*>>& candidatesOf,
                      std::vector<std::vector<CounterpartEvidence>> evidence, CounterpartTable& table);

// Of a group of candidates in the order that breaks their ties, the first
// from `next` on that `isFree` admits, into `taken`; `next` moves past it and
// past each passed over as taken, which stays passed. False where none is.
template <typename Item, typename Free>
bool TakeInTurn(const std::vector<Item>& group, size_t& next, Free&& isFree, Item& taken) {
    while (next < group.size()) {
        const Item& candidate = group[next++];
        if (isFree(candidate)) {
            taken = candidate;
            return true;
        }
    }
    return false;
}

// Candidates grouped by a key each side gives alike, each group in the
// order that breaks its ties; a seeker of a key takes the first of its
// group still free (TakeInTurn).
template <typename Key, typename Item, typename Hash = std::hash<Key>>
class InTurn {
public:
    void Offer(const Key& key, Item candidate) { groups[key].members.push_back(candidate); }

    // The group of a key, in turn; nullptr where no candidate has the key.
    const std::vector<Item>* Of(const Key& key) const {
        auto found = groups.find(key);
        return found == groups.end() ? nullptr : &found->second.members;
    }

    template <typename Free>
    bool Take(const Key& key, Free&& isFree, Item& taken) {
        auto found = groups.find(key);
        return found != groups.end() &&
               TakeInTurn(found->second.members, found->second.next, std::forward<Free>(isFree), taken);
    }

private:
    struct Group {
        std::vector<Item> members;
        size_t next = 0;
    };
    std::unordered_map<Key, Group, Hash> groups;
};

}  // namespace IFC
