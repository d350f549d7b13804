// The one ladder by which every pairing of the merge chooses a counterpart,
// and the groups whose alike candidates seekers take in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifc/core/model/Counterparts.h"
#include "tests/support/RowNames.h"

namespace {

using IFC::CounterpartEvidence;

CounterpartEvidence At(size_t order) {
    CounterpartEvidence e;
    e.order = order;
    return e;
}

struct LadderCase {
    const char* name;
    std::vector<CounterpartEvidence> candidates;
    size_t chosen;
};

std::vector<LadderCase> LadderCases() {
    std::vector<LadderCase> cases;
    auto add = [&](const char* name, std::vector<CounterpartEvidence> candidates, size_t chosen) {
        cases.push_back({name, std::move(candidates), chosen});
    };
    add("NoneIsNone", {}, IFC::kNoCounterpart);
    add("AlikeInAllTheFirstInOrder", {At(0), At(1), At(2)}, 0);
    add("TheOrderGivenNotThePlaceInTheList", {At(7), At(3), At(5)}, 1);
    {
        // One under the seeker's GlobalId beats all that relationships say
        // alike of, taken or free.
        std::vector<CounterpartEvidence> c = {At(0), At(1), At(2)};
        c[0].saidAlike = true;
        c[1].sameObject = true;
        c[1].free = false;
        add("OneObjectBeatsAllElse", c, 1);
    }
    {
        // What relationships say beats being free: a second repeat of one
        // statement stands for the one it says it of.
        std::vector<CounterpartEvidence> c = {At(0), At(1)};
        c[0].free = true;
        c[1].saidAlike = true;
        c[1].free = false;
        add("WhatIsSaidBeatsFree", c, 1);
    }
    {
        std::vector<CounterpartEvidence> c = {At(0), At(1)};
        c[0].free = false;
        add("FreeBeatsTheOrder", c, 1);
    }
    {
        // A list that shares more members, then one naming fewer others.
        std::vector<CounterpartEvidence> c = {At(0), At(1), At(2)};
        c[0].alike = 1;
        c[1].alike = 2;
        c[1].unlike = 3;
        c[2].alike = 2;
        c[2].unlike = 1;
        add("MoreAlikeThenFewerUnlike", c, 2);
    }
    {
        std::vector<CounterpartEvidence> c = {At(0), At(1)};
        c[0].alike = 1;
        c[0].saidAlike = true;
        c[1].alike = 2;
        add("WhatTheyHoldBeatsWhatIsSaid", c, 1);
    }
    {
        // Of alike profiles, the nearer in rank, then the earlier.
        std::vector<CounterpartEvidence> c = {At(0), At(1), At(2)};
        c[0].apart = 4;
        c[1].apart = 1;
        c[2].apart = 1;
        add("NearerThenEarlier", c, 1);
    }
    return cases;
}

class CounterpartLadder : public testing::TestWithParam<LadderCase> {};

TEST_P(CounterpartLadder, ChoosesTheBest) {
    const LadderCase& c = GetParam();
    EXPECT_EQ(IFC::BestCounterpart(c.candidates), c.chosen);
    // The ladder is an order: nothing is better than itself, and the chosen
    // one is better than every other.
    for (size_t k = 0; k < c.candidates.size(); ++k) {
        EXPECT_FALSE(IFC::BetterCounterpart(c.candidates[k], c.candidates[k]));
        if (k != c.chosen) {
            EXPECT_TRUE(IFC::BetterCounterpart(c.candidates[c.chosen], c.candidates[k])) << k;
            EXPECT_FALSE(IFC::BetterCounterpart(c.candidates[k], c.candidates[c.chosen])) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CounterpartLadder, testing::ValuesIn(LadderCases()), testsupport::RowName<LadderCase>);

TEST(CounterpartsInTurn, EachSeekerTakesTheFirstFreeOfItsKeyAndWhatIsPassedStaysPassed) {
    IFC::InTurn<std::string, int> groups;
    for (int k : {1, 2, 3, 4}) groups.Offer("steel", k);
    groups.Offer("concrete", 9);
    std::vector<bool> taken(10, false);
    auto isFree = [&](int k) { return !taken[k]; };
    taken[1] = true;  // another pairing took it
    int chosen = 0;
    ASSERT_TRUE(groups.Take("steel", isFree, chosen));
    EXPECT_EQ(chosen, 2);
    taken[2] = true;
    ASSERT_TRUE(groups.Take("concrete", isFree, chosen));
    EXPECT_EQ(chosen, 9);
    // 1 freed again after being passed: still passed.
    taken[1] = false;
    ASSERT_TRUE(groups.Take("steel", isFree, chosen));
    EXPECT_EQ(chosen, 3);
    ASSERT_TRUE(groups.Take("steel", isFree, chosen));
    EXPECT_EQ(chosen, 4);
    EXPECT_FALSE(groups.Take("steel", isFree, chosen));
    EXPECT_FALSE(groups.Take("wood", isFree, chosen));
    ASSERT_NE(groups.Of("steel"), nullptr);
    EXPECT_EQ(groups.Of("steel")->size(), 4u);
    EXPECT_EQ(groups.Of("wood"), nullptr);
}

// The table keys its choices by the instances' addresses alone, never
// reading them: stand-ins do.
IFC::IfcEntity* Stand(int k) {
    static char at[16];
    return reinterpret_cast<IFC::IfcEntity*>(&at[k]);
}

TEST(CounterpartTable, AChoiceInAScopeOfItsOwnTakesNothingElsewhere) {
    IFC::CounterpartTable table;
    using Table = IFC::CounterpartTable;
    IFC::IfcEntity *seeker = Stand(0), *other = Stand(1), *candidate = Stand(2), *holder = Stand(3),
                   *copyA = Stand(4), *copyB = Stand(5);
    table.Assign(seeker, candidate);
    EXPECT_EQ(table.Of(seeker), candidate);
    EXPECT_TRUE(table.Taken(candidate));
    // Decided as none is decided.
    table.Assign(other, nullptr);
    EXPECT_TRUE(table.Decided(other));
    EXPECT_EQ(table.Of(other), nullptr);

    // A holder's members are paired with each copy of it in a scope of the
    // two, opened once: the member that took the candidate in copy A's
    // pairing may take it again in copy B's, and the pass's is untouched.
    bool fresh = false;
    const Table::Scope withA = table.ScopeOf(holder, copyA, fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(table.ScopeOf(holder, copyA, fresh), withA);
    EXPECT_FALSE(fresh);
    const Table::Scope withB = table.ScopeOf(holder, copyB, fresh);
    EXPECT_TRUE(fresh);
    EXPECT_NE(withA, withB);
    EXPECT_FALSE(table.Taken(candidate, withA));
    table.Assign(other, candidate, withA);
    EXPECT_TRUE(table.Taken(candidate, withA));
    EXPECT_FALSE(table.Taken(candidate, withB));
    EXPECT_EQ(table.Of(other, withA), candidate);
    EXPECT_EQ(table.Of(other), nullptr);
    EXPECT_FALSE(table.Decided(seeker, withA));
    // Its choice made, what it decided stays.
    table.Close(withA);
    EXPECT_EQ(table.Of(other, withA), candidate);

    // A choice withdrawn in its scope leaves the candidate free there.
    const Table::Scope decision = table.Open();
    table.Assign(seeker, other, decision);
    table.Withdraw(seeker, other, decision);
    EXPECT_FALSE(table.Taken(other, decision));
    EXPECT_EQ(table.Of(seeker, decision), nullptr);
    EXPECT_EQ(table.Of(seeker), candidate);
}

// Seekers that may want one candidate, chosen a rung at a time: candidates
// 0 (A) and 1 (B), A first in the file.
struct RungCase {
    const char* name;
    std::vector<std::vector<CounterpartEvidence>> evidence;  // of A and B, for each seeker
    std::vector<bool> takenBefore;
    std::vector<size_t> chosen;
};

std::vector<RungCase> RungCases() {
    CounterpartEvidence a = At(0), b = At(1), aSaid = At(0), aOne = At(0);
    aSaid.saidAlike = true;
    aOne.sameObject = true;
    CounterpartEvidence bSaid = b;
    bSaid.saidAlike = true;
    const size_t none = IFC::kNoCounterpart;
    return {
        // Per seeker, the first would take A, free and first, and the
        // second, told A by what is said, would find it taken.
        {"WhatIsSaidIsNotTakenByOrder", {{a, b}, {aSaid, b}}, {false, false}, {1, 0}},
        {"OneObjectBeforeWhatIsSaid", {{a, bSaid}, {aOne, bSaid}}, {false, false}, {1, 0}},
        {"TiesInTheSeekersOrder", {{a, b}, {a, b}}, {false, false}, {0, 1}},
        {"WhatAnEarlierChoiceTookIsNotFree", {{a, b}}, {true, false}, {1}},
        {"WhatIsSaidBeatsFree", {{a, b}, {aSaid, b}}, {true, false}, {1, 0}},
        {"ASeekerWithNoCandidate", {{}, {a, b}}, {false, false}, {none, 0}},
    };
}

class CounterpartsRungByRung : public testing::TestWithParam<RungCase> {};

TEST_P(CounterpartsRungByRung, ChooseEach) {
    const RungCase& row = GetParam();
    IFC::IfcEntity* const candidates[] = {Stand(0), Stand(1)};
    std::vector<IFC::IfcEntity*> seekers;
    std::vector<std::vector<IFC::IfcEntity*>> candidatesOf;
    for (const auto& ofSeeker : row.evidence) {
        seekers.push_back(Stand(2 + static_cast<int>(seekers.size())));
        candidatesOf.push_back(ofSeeker.empty() ? std::vector<IFC::IfcEntity*>{}
                                                : std::vector<IFC::IfcEntity*>{candidates[0], candidates[1]});
    }
    IFC::CounterpartTable table;
    for (size_t k = 0; k < row.takenBefore.size(); ++k)
        if (row.takenBefore[k]) table.Take(candidates[k]);
    IFC::ChooseRungByRung(seekers, candidatesOf, row.evidence, table);
    for (size_t s = 0; s < row.chosen.size(); ++s) {
        EXPECT_TRUE(table.Decided(seekers[s])) << s;
        if (row.chosen[s] == IFC::kNoCounterpart) {
            EXPECT_EQ(table.Of(seekers[s]), nullptr) << s;
        } else {
            EXPECT_EQ(table.Of(seekers[s]), candidates[row.chosen[s]]) << s;
            // What is chosen is taken for the choices after.
            EXPECT_TRUE(table.Taken(candidates[row.chosen[s]])) << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CounterpartsRungByRung, testing::ValuesIn(RungCases()),
                         testsupport::RowName<RungCase>);

}  // namespace
