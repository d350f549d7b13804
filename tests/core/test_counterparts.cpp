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

}  // namespace
