// The IFC4 creator table and the classes where IFC4 differs from IFC4X1:
// every entity and defined type under its upper-case name, selected by the
// schema identifier "IFC4", and the records whose layout IFC4 keeps apart.
#include <cwctype>
#include <memory>
#include <set>
#include <string>

#include "IFC4/Entities.h"
#include "test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

TEST(Ifc4Registration, CreatesIfc4ClassesAndNoAlignmentClasses) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC4"));
    std::unique_ptr<IFC::IfcEntity> wall(parser.creatorMap.at("IFCWALL")(nullptr));
    EXPECT_NE(dynamic_cast<IFC4::IfcWall*>(wall.get()), nullptr);
    EXPECT_EQ(dynamic_cast<IFC4X1::IfcWall*>(wall.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC4::IfcStructuralActivityAssignmentSelect*>(wall.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcProduct*>(wall.get()), nullptr);
    for (const char* key : {"IFCROOT", "IFCPRODUCT", "IFCGRID", "IFCOFFSETCURVE2D", "IFCOFFSETCURVE3D", "IFCLABEL",
                            "IFCPARAMETERVALUE", "IFCTRIANGULATEDFACESET"})
        EXPECT_EQ(parser.creatorMap.count(key), 1u) << key;
    // Names of the later schema only, and names that are no class.
    for (const char* key : {"IFCALIGNMENT", "IFCALIGNMENTCURVE", "IFCREFERENT", "IFCLINEARPLACEMENT",
                            "IFCOFFSETCURVE", "IFCOFFSETCURVEBYDISTANCES", "IFCPOSITIONINGELEMENT",
                            "IFCTRIANGULATEDIRREGULARNETWORK", "IFCSECTIONEDSOLIDHORIZONTAL", "IFCVALUE", "IFCUNIT",
                            "IfcWall"})
        EXPECT_EQ(parser.creatorMap.count(key), 0u) << key;

    // A grid hangs directly under the product; units are IFC::IfcUnit.
    std::unique_ptr<IFC::IfcEntity> grid(parser.creatorMap.at("IFCGRID")(nullptr));
    EXPECT_NE(dynamic_cast<IFC4::IfcProduct*>(grid.get()), nullptr);
    std::unique_ptr<IFC::IfcEntity> assignment(parser.creatorMap.at("IFCUNITASSIGNMENT")(nullptr));
    EXPECT_NE(dynamic_cast<IFC::IfcUnit*>(assignment.get()), nullptr);

    StepParser other(false);
    EXPECT_FALSE(other.SelectSchema(L"ifc4"));
    EXPECT_EQ(other.creatorMap.count("IFCWALL"), 0u);
}

std::string Ifc4File(const std::string& data) {
    std::string text = StepFile(data);
    const std::string from = "FILE_SCHEMA(('IFC4X1'))";
    text.replace(text.find(from), from.size(), "FILE_SCHEMA(('IFC4'))");
    return text;
}

// Records whose attribute lists IFC4 lays out unlike IFC4X1 read without a
// report and are written back as read.
class Ifc4Layout : public Ifc4x1Test {};

TEST_F(Ifc4Layout, RecordsKeepTheirOwnLayout) {
    const std::vector<std::string> records = {
        "#1=IFCCARTESIANPOINT((0.,0.,0.));",
        "#2=IFCDIRECTION((0.,0.,1.));",
        "#3=IFCPOLYLINE((#1,#4));",
        "#4=IFCCARTESIANPOINT((1.,0.,0.));",
        "#5=IFCOFFSETCURVE2D(#3,5.E-01,.F.);",
        "#6=IFCOFFSETCURVE3D(#3,2.5E-01,.U.,#2);",
        "#7=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));",
        "#8=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,1.)));",
        "#9=IFCTRIANGULATEDFACESET(#7,$,.T.,((1,2,3)),$);",
        "#10=IFCFILLAREASTYLE('F',(#11),.T.);",
        "#11=IFCCOLOURRGB($,1.,0.,0.);",
        "#12=IFCDOCUMENTINFORMATION('D1','Doc',$,$,$,$,$,'B',$,$,$,'2026-01-01T00:00:00',$,$,$,$,$);",
    };
    std::string data;
    for (const std::string& r : records) data += r + "\n";
    const fs::path path = dir / "ifc4.ifc";
    std::ofstream(path, std::ios::binary) << Ifc4File(data);
    auto model = LoadPath(path);
    ASSERT_TRUE(model->IsParsed());
    EXPECT_TRUE(Messages().empty()) << Messages()[0];

    auto* offset = At<IFC4::IfcOffsetCurve2D>(*model, 5);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->BasisCurve, At<IFC4::IfcCurve>(*model, 3));
    EXPECT_NE(dynamic_cast<IFC4::IfcCurve*>(offset), nullptr);
    IFC::ReferenceQueue refs;
    At<IFC4::IfcOffsetCurve3D>(*model, 6)->CollectReferences(refs);
    EXPECT_EQ(refs.size(), 2u);  // the basis curve and the direction

    const std::string out = Written(*model);
    for (const std::string& r : records) EXPECT_NE(out.find(r), std::string::npos) << r << "\n" << out;
}

}  // namespace
