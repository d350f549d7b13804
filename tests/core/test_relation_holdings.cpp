// The index of what each relationship holds, read once and kept true by the
// step's changes: every answer it gives after a change must be what a new
// reading of the relationship's lists, under the numbers as they stand,
// would give.
#include <functional>

#include "ifc/core/model/MergedTarget.h"
#include "ifc/core/model/RelationHoldings.h"
#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/SmallModels.h"

namespace {

using namespace ifc4x1test;
using IFC::IfcEntity;

// W1 (#22), W2 (#24) and W3 (#26); a containment in S1 (#15) listing W1
// twice (a fault of the file the merge meets) and W2, and a connection
// from W1 to W2 (its single related instance).
const std::string kHeld = std::string(testsupport::kTwoStoreys) +
    "#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(#22,#24,#22),#15);\n"
    "#41=IFCRELCONNECTSELEMENTS('0Connects000000000001',#5,$,$,$,#22,#24);\n";

// The model read, its relationships and objects.
struct Held {
    std::unique_ptr<IfcModel> model;
    IfcEntity *contained = nullptr, *connects = nullptr, *s1 = nullptr, *w1 = nullptr, *w2 = nullptr,
              *w3 = nullptr;
};

class RelationHoldingsTest : public Ifc4x1Test {
protected:
    void SetUp() override {
        Ifc4x1Test::SetUp();
        if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    }
    Held Read() {
        Held held;
        held.model = LoadAs(kHeld, "IFC4");
        IfcModel& model = *held.model;
        held.contained = Entity(model, 40);
        held.connects = Entity(model, 41);
        held.s1 = Entity(model, 15);
        held.w1 = Entity(model, 22);
        held.w2 = Entity(model, 24);
        held.w3 = Entity(model, 26);
        EXPECT_TRUE(held.contained && held.connects && held.s1 && held.w1 && held.w2 && held.w3);
        return held;
    }
    // Both relationships' lists read, as a step's first questions read them.
    static void ReadLists(const Held& m, RelationHoldings& holdings) {
        holdings.InRole(m.contained, OnceRole::RelatedMembers);
        holdings.InRole(m.connects, OnceRole::RelatedMembers);
    }
};

TEST_F(RelationHoldingsTest, ListsEachRoleAsTheRelationshipHoldsIt) {
    using List = std::vector<IfcEntity*>;
    const Held m = Read();
    IFC::WithdrawnMembers withdrawn;
    RelationHoldings holdings(withdrawn);
    EXPECT_EQ(holdings.InRole(m.contained, OnceRole::RelatedMembers), (List{m.w1, m.w2, m.w1}));
    EXPECT_EQ(holdings.Relating(m.contained), List{m.s1});
    EXPECT_EQ(holdings.InRole(m.contained, OnceRole::RelatedSingle), List{m.s1});
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w1), 2u);
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w2), 1u);
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w3), 0u);
    EXPECT_EQ(holdings.InRole(m.connects, OnceRole::RelatedMembers), List{});
    EXPECT_EQ(holdings.Relating(m.connects), (List{m.w1, m.w2}));
    EXPECT_EQ(holdings.InRole(m.connects, OnceRole::RelatedSingle), List{m.w2});
    // A member the step adds is listed after those read.
    holdings.Added(m.contained, m.w3);
    holdings.Added(m.contained, m.w1);
    EXPECT_EQ(holdings.InRole(m.contained, OnceRole::RelatedMembers), (List{m.w1, m.w2, m.w1, m.w3, m.w1}));
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w3), 1u);
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w1), 3u);
}

// One question to the index: does the relationship hold an instance under
// the number in the role (live: one not withdrawn from it)?
struct Question {
    IfcEntity* Held::*relation;
    OnceRole role;
    int32_t number;
    bool live;
    bool holds;
};

struct HoldingsCase {
    const char* what;
    // What the step changes once both relationships are read.
    std::function<void(const Held&, RelationHoldings&, IFC::WithdrawnMembers&)> change;
    std::vector<Question> questions;
};

constexpr OnceRole kMembers = OnceRole::RelatedMembers, kSingle = OnceRole::RelatedSingle,
                   kRelating = OnceRole::Relating;
constexpr IfcEntity* Held::*kIn = &Held::contained;
constexpr IfcEntity* Held::*kAt = &Held::connects;

const std::vector<HoldingsCase>& HoldingsCases() {
    using W = IFC::WithdrawnMembers;
    static const std::vector<HoldingsCase> cases = {
        {"as read",
         [](const Held&, RelationHoldings&, W&) {},
         {{kIn, kMembers, 22, true, true},
          {kIn, kMembers, 24, true, true},
          {kIn, kMembers, 26, true, false},
          {kIn, kMembers, 15, true, false},
          {kIn, kMembers, 0, true, false},
          {kIn, kRelating, 15, true, true},
          {kIn, kSingle, 15, true, true},
          {kAt, kRelating, 22, true, true},
          {kAt, kRelating, 24, true, true},
          {kAt, kSingle, 24, true, true},
          {kAt, kSingle, 22, true, false},
          {kAt, kMembers, 22, true, false}}},
        {"a member added",
         [](const Held& m, RelationHoldings& h, W&) { h.Added(m.contained, m.w3); },
         {{kIn, kMembers, 26, true, true}, {kAt, kRelating, 26, true, false}}},
        // W1 stands under a new number in both relationships, and no longer
        // under its old one.
        {"a member and relating instance renumbered",
         [](const Held& m, RelationHoldings& h, W&) {
             m.w1->marker = 500;
             h.Renumbered(m.w1);
         },
         {{kIn, kMembers, 500, true, true},
          {kIn, kMembers, 22, true, false},
          {kAt, kRelating, 500, true, true},
          {kAt, kRelating, 22, true, false},
          {kAt, kSingle, 500, true, false}}},
        {"a single related instance renumbered",
         [](const Held& m, RelationHoldings& h, W&) {
             m.s1->marker = 600;
             h.Renumbered(m.s1);
         },
         {{kIn, kSingle, 600, true, true}, {kIn, kRelating, 600, true, true}, {kIn, kSingle, 15, true, false}}},
        // Two instances trade numbers: each is asked for under its new one.
        {"two members trading numbers",
         [](const Held& m, RelationHoldings& h, W&) {
             m.w1->marker = 24;
             h.Renumbered(m.w1);
             m.w2->marker = 22;
             h.Renumbered(m.w2);
         },
         {{kIn, kMembers, 22, true, true},
          {kIn, kMembers, 24, true, true},
          {kAt, kSingle, 22, true, true},
          {kAt, kSingle, 24, true, false}}},
        // A member that went is passed over, though another instance, which
        // the relationship does not list, takes its number.
        {"a member deleted, its number taken by another",
         [](const Held& m, RelationHoldings& h, W&) {
             m.w2->marker = IFC::MarkerDeleted;
             m.w3->marker = 24;
             h.Renumbered(m.w3);
         },
         {{kIn, kMembers, 24, true, false}, {kIn, kMembers, 26, true, false}, {kAt, kSingle, 24, true, false}}},
        {"a member withdrawn",
         [](const Held& m, RelationHoldings&, W& w) { w[m.contained].insert(m.w2); },
         {{kIn, kMembers, 24, true, false}, {kIn, kMembers, 24, false, true}, {kAt, kSingle, 24, true, true}}},
        // What was read goes: the lists are read again under the numbers
        // as they stand, and what the index was told (a member added that
        // no list names) goes with it.
        {"a relationship forgotten after a change it was not told",
         [](const Held& m, RelationHoldings& h, W&) {
             h.Added(m.contained, m.w3);
             m.w1->marker = 500;
             h.Forget(m.contained);
         },
         {{kIn, kMembers, 500, true, true}, {kIn, kMembers, 26, true, false}, {kAt, kRelating, 500, true, false}}},
        {"the index cleared after a change it was not told",
         [](const Held& m, RelationHoldings& h, W&) {
             h.Added(m.contained, m.w3);
             m.w1->marker = 500;
             h.Clear([] { return false; });
         },
         {{kIn, kMembers, 500, true, true}, {kIn, kMembers, 26, true, false}, {kAt, kRelating, 500, true, true}}},
    };
    return cases;
}

TEST_F(RelationHoldingsTest, AnswersFollowTheStepsChanges) {
    for (const HoldingsCase& c : HoldingsCases()) {
        SCOPED_TRACE(c.what);
        const Held m = Read();
        IFC::WithdrawnMembers withdrawn;
        RelationHoldings holdings(withdrawn);
        // Both relationships are read and asked by number before the
        // change: their numbers are indexed as they stood then.
        ReadLists(m, holdings);
        holdings.Holds(m.contained, kMembers, 1);
        holdings.Holds(m.connects, kMembers, 1);
        c.change(m, holdings, withdrawn);
        for (const Question& q : c.questions)
            EXPECT_EQ(holdings.Holds(m.*q.relation, q.role, q.number, q.live), q.holds)
                << (q.relation == kIn ? "containment" : "connection") << ", role " << static_cast<int>(q.role)
                << ", number " << q.number << (q.live ? "" : ", withdrawn or not");
    }
}

// Lists read but not yet asked by number: the changes told before the first
// question by number are in its answers, under the numbers as they stand.
TEST_F(RelationHoldingsTest, NumbersFirstAskedAfterTheChangesAnswerAsTheyStand) {
    const Held m = Read();
    IFC::WithdrawnMembers withdrawn;
    RelationHoldings holdings(withdrawn);
    ReadLists(m, holdings);
    holdings.Added(m.contained, m.w3);
    m.w1->marker = 500;
    holdings.Renumbered(m.w1);
    EXPECT_TRUE(holdings.Holds(m.contained, kMembers, 26));
    EXPECT_TRUE(holdings.Holds(m.contained, kMembers, 500));
    EXPECT_FALSE(holdings.Holds(m.contained, kMembers, 22));
    EXPECT_TRUE(holdings.Holds(m.connects, kRelating, 500));
    EXPECT_FALSE(holdings.Holds(m.connects, kSingle, 500));
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w3), 1u);
    EXPECT_EQ(holdings.TimesListed(m.contained, m.w1), 2u);
}

// A stop asked while the index is freed ends the freeing at once: the
// rest is left, and a clear that meets no stop frees all of it.
TEST_F(RelationHoldingsTest, AClearStopsAtTheFirstStopAsked) {
    const Held m = Read();
    IFC::WithdrawnMembers withdrawn;
    RelationHoldings holdings(withdrawn);
    ReadLists(m, holdings);
    int asked = 0;
    EXPECT_FALSE(holdings.Clear([&asked] { return ++asked == 1; }));
    EXPECT_EQ(asked, 1);
    asked = 0;
    EXPECT_TRUE(holdings.Clear([&asked] { return ++asked < 0; }));
    EXPECT_GE(asked, 2);
}

}  // namespace
