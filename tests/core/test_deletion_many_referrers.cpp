// An object that many relationships of its own name (a group given to each
// wall by an assignment of its own) stays while one of them stays, however
// many went before it, and goes with the last: the deletion step resumes its
// walk of the referrers where it last found a keeper.
#include <string>

#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/SmallModels.h"

namespace {

using namespace ifc4x1test;

constexpr int kWalls = 40;
constexpr int kFirstWall = 100, kFirstAssignment = 200, kGroup = 50;

// kWalls walls in S1, each given group G by an assignment of its own.
std::string GroupOfEachWall() {
    std::string data = std::string(testsupport::kTwoStoreys) + "#50=IFCGROUP('0GroupG000000000000001',#5,'G',$,$);\n";
    std::string walls;
    for (int i = 0; i < kWalls; ++i) {
        const std::string n = std::to_string(i);
        const std::string wall = "#" + std::to_string(kFirstWall + i);
        data += wall + "=IFCWALL(" + testsupport::QuotedId("Wall", 100 + i) + ",#5,'W" + n + "',$,$,#21,$,$,$);\n";
        data += "#" + std::to_string(kFirstAssignment + i) + "=IFCRELASSIGNSTOGROUP(" +
                testsupport::QuotedId("ToG", i) + ",#5,$,$,(" + wall + "),$,#50);\n";
        walls += (walls.empty() ? "" : ",") + wall;
    }
    return data + "#90=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InStorey0000000000001',#5,$,$,(" + walls + "),#15);\n";
}

class DeletionManyReferrers : public Ifc4x1Test {
protected:
    void SetUp() override {
        Ifc4x1Test::SetUp();
        if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    }
};

TEST_F(DeletionManyReferrers, AGroupStaysWhileOneOfItsOwnAssignmentsStays) {
    struct Case {
        const char* what;
        int keptWall;  // -1: every wall hidden
    };
    for (const Case c : {Case{"the last wall kept", kWalls - 1}, Case{"a wall in the middle kept", kWalls / 2},
                         Case{"the first wall kept", 0}, Case{"every wall hidden", -1}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IfcModel> model = LoadAs(GroupOfEachWall(), "IFC4");
        model->container->ResetAllMarkers();
        ObjectList toDelete, toKeep{{13, 11}, {14, 13}, {15, 14}, {19, 14}};
        for (int i = 0; i < kWalls; ++i) (i == c.keptWall ? toKeep : toDelete).emplace_back(kFirstWall + i, 15);
        ASSERT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
        auto gone = [&](int number) { return Entity(*model, number)->marker == IFC::MarkerDeleted; };
        EXPECT_EQ(gone(kGroup), c.keptWall < 0);
        for (int i = 0; i < kWalls; ++i) EXPECT_EQ(gone(kFirstAssignment + i), i != c.keptWall) << "assignment " << i;
    }
}

}  // namespace
