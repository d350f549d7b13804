// Aggregates of defined types that hold one number (coordinates, direction
// ratios, point lists, vertex indices) keep the plain numbers. One row per
// schema: they answer through the interfaces and are written back in the
// values' own form; a member "$" or "*" leaves its aggregate out whole,
// said, since an aggregate holds no unset member and no number may take
// another's place.
#include <string>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

struct MeasureRow {
    const char* schema;
    bool tessellated;  // the schema has point lists and triangulated face sets
};

void PrintTo(const MeasureRow& row, std::ostream* out) { *out << row.schema; }

const MeasureRow kRows[] = {
    {"IFC2X_FINAL", false}, {"IFC2X2_PLATFORM", false}, {"IFC2X2_FINAL", false},
    {"IFC2X3", false},      {"IFC4", true},             {"IFC4X1", true},
    {"IFC4X2", true},       {"IFC4X3_ADD2", true},      {"IFC4X4", true},
};

class MeasureAggregates : public SchemaModelTest, public ::testing::WithParamInterface<MeasureRow> {};

TEST_P(MeasureAggregates, HoldNumbersReadAndWrittenAsTheirValues) {
    const MeasureRow& row = GetParam();
    std::string data =
        "#1=IFCCARTESIANPOINT((1.,$,-2.5E-7));\n"
        "#2=IFCDIRECTION((0.,*,1.));\n";
    if (row.tessellated) {
        // The point lists of the schemas after IFC4 have a TagList.
        const std::string tags = std::string(row.schema) == "IFC4" ? "" : ",$";
        data +=
            "#3=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,$))" + tags + ");\n"
            "#4=IFCTRIANGULATEDFACESET(#3,$,$,((1,2,3),(3,$,1)),$);\n";
    }
    auto model = Load(data, row.schema);
    ASSERT_TRUE(model->IsParsed());
    ExpectCleanRead();
    // A member "$" or "*" is said, and its aggregate left out.
    ASSERT_FALSE(Messages().empty());
    for (const std::wstring& m : Messages())
        EXPECT_TRUE(m.find(L"LIST or ARRAY") != std::wstring::npos || m.find(L"lists left out whole") != std::wstring::npos)
            << std::string(m.begin(), m.end());

    auto* point = dynamic_cast<IFC::VirtualIfcCartesianPoint*>(At<IFC::IfcEntity>(*model, 1));
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->GetCoordinates().empty());

    const std::string out = Written(*model);
    EXPECT_NE(out.find("IFCCARTESIANPOINT($);"), std::string::npos) << out;
    EXPECT_NE(out.find("IFCDIRECTION($);"), std::string::npos) << out;
    if (row.tessellated) {
        // A point list or an index list with a hole is left out whole: a
        // point or an index moved would make other faces.
        EXPECT_NE(out.find("IFCCARTESIANPOINTLIST3D($"), std::string::npos) << out;
        EXPECT_NE(out.find("IFCTRIANGULATEDFACESET(#3,$,$,$,$)"), std::string::npos) << out;
    }
    // A sound aggregate beside them keeps every value.
    auto sound = Load("#1=IFCCARTESIANPOINT((1.,0.,-2.5E-7));\n", row.schema);
    EXPECT_NE(Written(*sound).find("IFCCARTESIANPOINT((1.,0.,-2.5E-07));"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Schemas, MeasureAggregates, ::testing::ValuesIn(kRows));

}  // namespace
