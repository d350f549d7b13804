// The IFC4X1 creator table: every entity and defined type under its
// upper-case name, nothing else, selected by the schema identifier.
#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <set>
#include <string>

#include "IFC4X1/Entities.h"
#include "ifc/core/io/StepParser.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

TEST(Ifc4x1Registration, KeysAreExactUpperCaseNamesOfClassesOnly) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC4X1"));
    for (const char* key : {"IFCROOT", "IFCPRODUCT", "IFCPARAMETERVALUE", "IFCDIMENSIONALEXPONENTS", "IFCCARTESIANPOINT",
                            "IFCDIRECTION", "IFCAXIS2PLACEMENT3D", "IFCLOCALPLACEMENT", "IFCLABEL"})
        EXPECT_EQ(parser.creatorMap.count(key), 1u) << key;
    for (const char* key : {"IfcWall", "IFCVALUE", "IFCACTORSELECT", "IFCUNIT", "IFCGLOBALLYUNIQUEID", "IFCWALLTYPEENUM"})
        EXPECT_EQ(parser.creatorMap.count(key), 0u) << key;

    // A second registration changes nothing.
    IFC4X1::RegisterCreators(&parser, nullptr);
    EXPECT_EQ(parser.creatorMap.size(), 915u);

    // The schema's identifier knows no case; its keys are upper case all the same.
    StepParser other(false);
    EXPECT_TRUE(other.SelectSchema(L"ifc4x1"));
    EXPECT_EQ(other.selectedSchema, L"IFC4X1");
    EXPECT_EQ(other.creatorMap.count("IFCWALL"), 1u);
    EXPECT_EQ(other.creatorMap.count("IfcWall"), 0u);
}

TEST(Ifc4x1Registration, AbstractSupertypesAreOrdinaryClasses) {
    std::unique_ptr<IFC::IfcEntity> root(IFC4X1::CreateIfcRoot(nullptr));
    EXPECT_NE(dynamic_cast<IFC4X1::IfcRoot*>(root.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcRoot*>(root.get()), nullptr);
    std::unique_ptr<IFC::IfcEntity> product(IFC4X1::CreateIfcProduct(nullptr));
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcProduct*>(product.get()), nullptr);
    // A wall is a product, an element and a member of the selects of its supertypes.
    std::unique_ptr<IFC::IfcEntity> wall(IFC4X1::CreateIfcWall(nullptr));
    EXPECT_NE(dynamic_cast<IFC4X1::IfcProductSelect*>(wall.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC4X1::IfcStructuralActivityAssignmentSelect*>(wall.get()), nullptr);
    EXPECT_EQ(dynamic_cast<IFC4X1::IfcValue*>(wall.get()), nullptr);
    // Units are IFC::IfcUnit, also the unit assignment.
    std::unique_ptr<IFC::IfcEntity> assignment(IFC4X1::CreateIfcUnitAssignment(nullptr));
    EXPECT_NE(dynamic_cast<IFC::IfcUnit*>(assignment.get()), nullptr);
    std::unique_ptr<IFC::IfcEntity> si(IFC4X1::CreateIfcSIUnit(nullptr));
    EXPECT_NE(dynamic_cast<IFC::VIfcNamedUnit*>(si.get()), nullptr);
}

TEST(Ifc4x1Registration, NewInstancesHoldDeclaredSetBounds) {
    IFC4X1::IfcSurfaceStyle style;
    EXPECT_EQ(style.Styles.lower, 1);
    EXPECT_EQ(style.Styles.upper, 5);
    IFC4X1::IfcCompositeProfileDef composite;
    EXPECT_EQ(composite.Profiles.lower, 2);
    EXPECT_EQ(composite.Profiles.upper, -1);
    IFC4X1::IfcPresentationLayerWithStyle layer;
    EXPECT_EQ(layer.AssignedItems.lower, 1);
    EXPECT_EQ(layer.LayerStyles.lower, 0);
    IFC4X1::IfcTrimmedCurve curve;
    EXPECT_EQ(curve.Trim1.lower, 1);
    EXPECT_EQ(curve.Trim1.upper, 2);
    // A list that needs members holds its bounds too.
    IFC4X1::IfcPolyline line;
    EXPECT_EQ(line.Points.lower, 2);
    IFC4X1::IfcRoot root;
    EXPECT_EQ(root.GlobalId, nullptr);
    EXPECT_FALSE(root.Name.has);
}

}  // namespace
