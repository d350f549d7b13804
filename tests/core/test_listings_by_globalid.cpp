// The index of the merged file's relationships by the GlobalIds their lists
// name: what it finds for an end must be what a reading of the end's
// referrers finds (those of the class whose lists name one of the GlobalIds,
// in registration order), before and after the pass adds to a list.
#include "ifc/core/model/ListingsByGlobalId.h"

#include <cstdio>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/MergedTarget.h"
#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/SmallModels.h"

namespace {

using namespace ifc4x1test;
using IFC::IfcEntity;
using List = std::vector<IfcEntity*>;

// Group G (#50) given to W1 by #51, to W2 by #52 and to W1 and W3 by #53;
// group H (#60) given to W2 by #61; W1 typed by #71.
const std::string kGroups = std::string(testsupport::kTwoStoreys) +
    "#50=IFCGROUP('0GroupG000000000000001',#5,'G',$,$);\n"
    "#51=IFCRELASSIGNSTOGROUP('0ToG000000000000000001',#5,$,$,(#22),$,#50);\n"
    "#52=IFCRELASSIGNSTOGROUP('0ToG000000000000000002',#5,$,$,(#24),$,#50);\n"
    "#53=IFCRELASSIGNSTOGROUP('0ToG000000000000000003',#5,$,$,(#22,#26),$,#50);\n"
    "#60=IFCGROUP('0GroupH000000000000001',#5,'H',$,$);\n"
    "#61=IFCRELASSIGNSTOGROUP('0ToH000000000000000001',#5,$,$,(#24),$,#60);\n"
    "#70=IFCWALLTYPE('0WallType000000000001',#5,'T',$,$,$,$,$,$,.STANDARD.);\n"
    "#71=IFCRELDEFINESBYTYPE('0Typed00000000000001',#5,$,$,(#22),#70);\n";

class ListingsByGlobalIdTest : public Ifc4x1Test {
protected:
    void SetUp() override {
        Ifc4x1Test::SetUp();
        if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
        model = LoadAs(kGroups, "IFC4");
        ASSERT_TRUE(model->container->FillParentsLists(true, 0, 0, 0, nullptr, false));
        for (int number : {22, 24, 26, 50, 51, 52, 53, 60, 61, 71}) ASSERT_TRUE(Entity(*model, number)) << number;
    }
    IfcEntity* At(int number) { return Entity(*model, number); }
    // What the index finds for the end and the walls' GlobalIds, asked as
    // the end's class of assignments, under the key given.
    List Found(int end, std::initializer_list<int> walls, const wchar_t* type = nullptr,
               const std::string* key = nullptr) {
        std::unordered_set<std::string_view> ids;
        for (int wall : walls) ids.insert(IFC::GlobalIdOf(At(wall)));
        List found;
        ListingsByGlobalId::Query query(ids);
        query.key = key;
        EXPECT_TRUE(listings.ListingAny(At(end), type ? type : At(51)->GetTypeName(), query, found));
        return found;
    }
    // A pass's key: the group a relationship assigns its members to, kept
    // for the pass as a merge step keeps it.
    const std::string& GroupOf(IfcEntity* relation) {
        auto [at, isNew] = groupOf.try_emplace(relation);
        if (isNew) {
            const List groups = HeldOnce(relation, OnceRole::Relating);
            if (!groups.empty()) at->second = IFC::GlobalIdOf(groups.front());
        }
        return at->second;
    }
    std::unordered_map<IfcEntity*, std::string> groupOf;
    // The pass gives the relationship the member, as a merge step does.
    void Give(int relation, int member) {
        ASSERT_TRUE(AddToRelatedList(At(relation), At(member)));
        At(member)->parents.insert(At(relation));
        listings.Added(At(relation), At(member));
    }

    std::unique_ptr<IfcModel> model;
    ListingsByGlobalId listings{nullptr};
};

TEST_F(ListingsByGlobalIdTest, FindsTheEndsReferrersOfTheClassThatListAGlobalId) {
    struct Case {
        int end;
        std::initializer_list<int> walls;
        std::vector<int> found;
    };
    const Case cases[] = {
        {50, {22}, {51, 53}},           // both of G's that list W1, in registration order
        {50, {24}, {52}},               // H's assignment of W2 refers to another end
        {50, {22, 24, 26}, {51, 52, 53}},
        {60, {22, 26}, {}},
        {22, {26}, {53}},               // asked of a member: its relationships that list another
    };
    for (const Case& c : cases) {
        List expected;
        for (int number : c.found) expected.push_back(At(number));
        EXPECT_EQ(Found(c.end, c.walls), expected) << "end #" << c.end;
    }
    // Another class's relationship of the end is not one.
    EXPECT_EQ(Found(22, {22}, At(71)->GetTypeName()), List{At(71)});
    EXPECT_EQ(Found(22, {24}, At(71)->GetTypeName()), List{});
}

TEST_F(ListingsByGlobalIdTest, WhatThePassAddsIsFound) {
    EXPECT_EQ(Found(50, {26}), List{At(53)});
    // A relationship filed already lists the new member.
    Give(52, 26);
    EXPECT_EQ(Found(50, {26}), (List{At(52), At(53)}));
    // One never filed that comes to refer to an end read (G joins H's
    // assignment) is found under everything its list names.
    Give(61, 50);
    EXPECT_EQ(Found(50, {24}), (List{At(52), At(61)}));
    // Cleared, the end is read anew as its referrers stand.
    listings.Clear();
    EXPECT_EQ(Found(50, {24}), (List{At(52), At(61)}));
}

TEST_F(ListingsByGlobalIdTest, AKeyedPassFindsOfAGlobalIdManyNameOnlyWhatRelatesToTheAskersEnd) {
    // W1 given to G and to H by enough assignments of their own to be read
    // by their keys (the group), alternately; W2 by one to each.
    std::string text = kGroups;
    const int many = static_cast<int>(ListingsByGlobalId::kKeyedFrom);
    for (int k = 0; k < many; ++k) {
        char id[23];
        std::snprintf(id, sizeof id, "0Many%017d", k);
        text += "#" + std::to_string(100 + k) + "=IFCRELASSIGNSTOGROUP('" + id + "',#5,$,$,(#22),$," +
                (k % 2 ? "#60" : "#50") + ");\n";
    }
    model = LoadAs(text, "IFC4");
    ASSERT_TRUE(model->container->FillParentsLists(true, 0, 0, 0, nullptr, false));
    const ListingsByGlobalId::Reading reading(listings,
                                              [this](IfcEntity* x) -> const std::string& { return GroupOf(x); });
    const std::string g = IFC::GlobalIdOf(At(50)), h = IFC::GlobalIdOf(At(60));
    auto toW1 = [&](bool ofH) {
        std::vector<int> numbers;
        if (!ofH) numbers = {51, 53};
        for (int k = ofH ? 1 : 0; k < many; k += 2) numbers.push_back(100 + k);
        return numbers;
    };
    struct Case {
        int end;
        std::initializer_list<int> walls;
        const std::string* key;
        std::vector<int> found;
    };
    const Case cases[] = {
        {22, {22}, &g, toW1(false)},
        {22, {22}, &h, toW1(true)},
        {50, {22, 26}, &g, toW1(false)},  // asked of the end: W3's GlobalId few name
        {24, {24}, &g, {52, 61}},         // few name W2: found whatever their key
    };
    for (const Case& c : cases) {
        List expected;
        for (int number : c.found) expected.push_back(At(number));
        EXPECT_EQ(Found(c.end, c.walls, nullptr, c.key), expected) << "end #" << c.end << " under " << *c.key;
    }
    // What the pass adds to a listing read by keys is found under its key.
    Give(61, 22);
    List ofH = {At(61)};
    for (int number : toW1(true)) ofH.push_back(At(number));
    EXPECT_EQ(Found(22, {22}, nullptr, &h), ofH);
    EXPECT_EQ(Found(22, {22}, nullptr, &g).size(), toW1(false).size());
}

}  // namespace
