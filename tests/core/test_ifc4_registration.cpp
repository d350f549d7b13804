// The IFC4 creator table and the classes where IFC4 differs from IFC4X1:
// every entity and defined type under its upper-case name, selected by the
// schema identifier "IFC4", the records whose layout IFC4 keeps apart, the
// truth values a file leaves out, and the shared rules as IFC4 files meet
// them (derived positions, binary values, bare numbers, openings, copies).
#include <cstring>
#include <cwctype>
#include <memory>
#include <set>
#include <string>

#include "IFC4/Entities.h"
#include "ifc/core/classes/InterfaceBodies.h"
#include "tests/core/test_ifc4x1_support.h"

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

    // The schema's identifier knows no case; its keys are upper case all the same.
    StepParser other(false);
    EXPECT_TRUE(other.SelectSchema(L"ifc4"));
    EXPECT_EQ(other.selectedSchema, L"IFC4");
    EXPECT_EQ(other.creatorMap.count("IFCWALL"), 1u);
    EXPECT_EQ(other.creatorMap.count("IfcWall"), 0u);
}

// A new instance, as the creator makes it: a mandatory SET keeps the bounds
// the schema declares until it is read, every LIST and optional aggregate
// -1 and -1; a wrapped value holds its inner type's zero.
TEST(Ifc4Registration, NewInstancesStartAsTheSchemaDeclares) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC4"));
    auto make = [&](const char* key) { return std::unique_ptr<IFC::IfcEntity>(parser.creatorMap.at(key)(nullptr)); };
    auto bounds = [](const auto& list) { return std::make_pair(list.lower, list.upper); };
    using Bounds = std::pair<int, int>;

    auto surfaceStyle = make("IFCSURFACESTYLE");
    EXPECT_EQ(bounds(dynamic_cast<IFC4::IfcSurfaceStyle*>(surfaceStyle.get())->Styles), Bounds(1, 5));
    auto fillStyle = make("IFCFILLAREASTYLE");
    EXPECT_EQ(bounds(dynamic_cast<IFC4::IfcFillAreaStyle*>(fillStyle.get())->FillStyles), Bounds(1, -1));
    auto layer = make("IFCPRESENTATIONLAYERWITHSTYLE");
    auto* withStyle = dynamic_cast<IFC4::IfcPresentationLayerWithStyle*>(layer.get());
    EXPECT_EQ(bounds(withStyle->LayerStyles), Bounds(0, -1));
    EXPECT_EQ(bounds(withStyle->AssignedItems), Bounds(1, -1));
    auto trimmed = make("IFCTRIMMEDCURVE");
    EXPECT_EQ(bounds(dynamic_cast<IFC4::IfcTrimmedCurve*>(trimmed.get())->Trim2), Bounds(1, 2));
    auto tiles = make("IFCFILLAREASTYLETILES");
    auto* tiling = dynamic_cast<IFC4::IfcFillAreaStyleTiles*>(tiles.get());
    EXPECT_EQ(bounds(tiling->TilingPattern), Bounds(2, 2));
    EXPECT_EQ(bounds(tiling->Tiles), Bounds(1, -1));
    auto composite = make("IFCCOMPOSITEPROFILEDEF");
    EXPECT_EQ(bounds(dynamic_cast<IFC4::IfcCompositeProfileDef*>(composite.get())->Profiles), Bounds(2, -1));
    auto document = make("IFCDOCUMENTINFORMATION");
    EXPECT_EQ(bounds(dynamic_cast<IFC4::IfcDocumentInformation*>(document.get())->Editors.list), Bounds(-1, -1));

    auto point = make("IFCCARTESIANPOINT");
    EXPECT_EQ(bounds(dynamic_cast<IFC4::IfcCartesianPoint*>(point.get())->Coordinates), Bounds(-1, -1));
    EXPECT_NE(dynamic_cast<IFC4::IfcTrimmingSelect*>(point.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcCartesianPoint*>(point.get()), nullptr);
    auto actuator = make("IFCACTUATOR");
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcRoot*>(actuator.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcProduct*>(actuator.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<IFC4::IfcActuator*>(actuator.get())->PredefinedType.has);

    auto positive = make("IFCPOSITIVELENGTHMEASURE");
    EXPECT_FALSE(positive->IsComplexType());
    EXPECT_EQ(dynamic_cast<IFC4::IfcPositiveLengthMeasure*>(positive.get())->value.value, 0.0);
    // A text starts empty, never null, so that it can always be written.
    auto label = make("IFCLABEL");
    EXPECT_STREQ(dynamic_cast<IFC4::IfcLabel*>(label.get())->value, L"");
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

// A mandatory truth value given as "$" or "*" reads as F (IfcBoolean) or U
// (IfcLogical), and is written so; a new instance still starts at T.
TEST_F(Ifc4Layout, TruthValuesLeftOutReadAsFalseAndUnknown) {
    auto model = LoadAs(
        "#1=IFCWINDOWSTYLE('0Win0000000000000000AA',$,$,$,$,$,$,$,.WOOD.,.SINGLE_PANEL.,$,*);\n"
        "#2=IFCWINDOWSTYLE('0Win0000000000000000AB',$,$,$,$,$,$,$,.WOOD.,.SINGLE_PANEL.,.T.,.F.);\n"
        "#3=IFCSHAPEASPECT((),$,$,$,$);\n"
        "#4=IFCCOMPOSITECURVE((),*);\n"
        "#5=IFCTASK('0Task000000000000000AA',$,$,$,$,$,$,$,$,$,$,$,$);\n",
        "IFC4");
    ASSERT_TRUE(model->IsParsed());
    // Said as every missing value is, and nothing else.
    EXPECT_FALSE(Messages().empty());
    for (const std::wstring& m : Messages())
        EXPECT_TRUE(m.find(L"BOOLEAN or LOGICAL") != std::wstring::npos || m.find(L"truth values") != std::wstring::npos)
            << std::string(m.begin(), m.end());
    const std::string out = Written(*model);
    for (const char* record : {"#1=IFCWINDOWSTYLE('0Win0000000000000000AA',$,$,$,$,$,$,$,.WOOD.,.SINGLE_PANEL.,.F.,.F.);",
                               "#2=IFCWINDOWSTYLE('0Win0000000000000000AB',$,$,$,$,$,$,$,.WOOD.,.SINGLE_PANEL.,.T.,.F.);",
                               "#3=IFCSHAPEASPECT((),$,$,.U.,$);", "#4=IFCCOMPOSITECURVE((),.U.);",
                               "#5=IFCTASK('0Task000000000000000AA',$,$,$,$,$,$,$,$,.F.,$,$,$);"})
        EXPECT_NE(out.find(record), std::string::npos) << record << "\n" << out;

    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC4"));
    std::unique_ptr<IFC::IfcEntity> group(parser.creatorMap.at("IFCSTRUCTURALRESULTGROUP")(nullptr));
    EXPECT_EQ(dynamic_cast<IFC4::IfcStructuralResultGroup*>(group.get())->IsLinear, 0);  // T
    std::unique_ptr<IFC::IfcEntity> aspect(parser.creatorMap.at("IFCSHAPEASPECT")(nullptr));
    EXPECT_EQ(dynamic_cast<IFC4::IfcShapeAspect*>(aspect.get())->ProductDefinitional, 0);
}

// IFC4 lists no shape aspect among the resource objects: a resource
// relationship keeps its profile and leaves the shape aspect out, as it does
// any member of another class.
TEST_F(Ifc4Layout, ShapeAspectIsNoResourceObject) {
    auto model = LoadAs(
        "#1=IFCSHAPEASPECT((),'A',$,.T.,$);\n"
        "#2=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,2.);\n"
        "#3=IFCAPPROVAL($,'Ok',$,$,$,$,$,$,$);\n"
        "#4=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#1,#2),#3);\n",
        "IFC4");
    ASSERT_TRUE(model->IsParsed());
    // The shape aspect cannot stand in the list: it is left out, and said so.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"reference to #1, of type IfcShapeAspect"), std::wstring::npos) << Messages()[0];
    EXPECT_EQ(dynamic_cast<IFC4::IfcResourceObjectSelect*>(Entity(*model, 1)), nullptr);
    EXPECT_NE(dynamic_cast<IFC4::IfcResourceObjectSelect*>(Entity(*model, 2)), nullptr);
    EXPECT_NE(Written(*model).find("#4=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#2),#3);"), std::string::npos);
}

// The rules every schema shares, met through the IFC4 classes: a derived
// position stays "*", an unresolved mandatory reference is written "$",
// binary values keep their written form, a bare number in a trimming list is
// a parameter value, an opening's standard case goes with the openings, and
// copies are new instances of their own class.
TEST_F(Ifc4Layout, SharedRulesHoldForIfc4Records) {
    auto model = LoadAs(
        "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
        "#3=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#2,$);\n"
        "#4=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#3,$,.MODEL_VIEW.,$);\n"
        "#5=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
        "#6=IFCBLOBTEXTURE(.T.,.T.,$,$,$,'PNG',\"0FF00AB\");\n"
        "#7=IFCLINE(#1,#11);\n"
        "#8=IFCTRIMMEDCURVE(#7,(0.5),(IFCPARAMETERVALUE(2.)),.T.,.PARAMETER.);\n"
        "#9=IFCORIENTEDEDGE(*,*,#12,.T.);\n"
        "#10=IFCUNITASSIGNMENT((#5));\n"
        "#11=IFCVECTOR(#13,1.);\n"
        "#12=IFCEDGE(#14,#14);\n"
        "#13=IFCDIRECTION((1.,0.,0.));\n"
        "#14=IFCVERTEXPOINT(#1);\n"
        "#15=IFCPROJECT('0Proj000000000000000AA',$,'P',$,$,$,$,$,#10);\n"
        "#16=IFCWALL('0Wall000000000000000AA',$,'W',$,$,$,$,$,$);\n"
        "#17=IFCOPENINGSTANDARDCASE('0Open000000000000000AA',$,'O',$,$,$,$,$,$);\n"
        "#18=IFCRELVOIDSELEMENT('0Void000000000000000AA',$,$,$,#16,#17);\n"
        "#19=IFCRELAGGREGATES('0Aggr000000000000000AA',$,$,$,#15,(#16));\n"
        "#20=IFCPROPERTYSINGLEVALUE('A',$,IFCLABEL('x'),$);\n"
        "#21=IFCPROPERTYSET('0Pset000000000000000AA',$,'Pset',$,(#20));\n"
        "#22=IFCQUANTITYAREA('Area',$,$,12.5,$);\n"
        "#23=IFCPHYSICALCOMPLEXQUANTITY('C',$,(#22),'layer',$,$);\n"
        "#24=IFCELEMENTQUANTITY('0Qto0000000000000000AA',$,'Qto',$,$,(#22,#23));\n"
        "#25=IFCMAPPEDITEM(#26,$);\n"
        "#26=IFCREPRESENTATIONMAP(#2,$);\n",
        "IFC4");
    ASSERT_TRUE(model->IsParsed());
    // The required values the mapping leaves out ("$") are said, nothing else.
    ASSERT_FALSE(Messages().empty());
    for (const std::wstring& m : Messages()) EXPECT_NE(m.find(L" requires"), std::wstring::npos) << m;
    auto* trim = At<IFC4::IfcTrimmedCurve>(*model, 8);
    ASSERT_EQ(trim->Trim1.items.size(), 1u);
    auto* bare = dynamic_cast<IFC4::IfcParameterValue*>(trim->Trim1.items[0]);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->value, 0.5);
    EXPECT_EQ(model->container->ownedObjects.count(static_cast<IFC::IfcEntity*>(bare)), 1u);

    // A null unit is no unit of the assignment.
    At<IFC::VirtualIfcUnitAssignment>(*model, 10)->AddUnit(nullptr);
    EXPECT_EQ(At<IFC4::IfcUnitAssignment>(*model, 10)->Units.items.size(), 1u);

    // Copies: the set and the quantity set get GlobalIds of their own and
    // new members; a complex quantity stays complex.
    IFC::IfcEntity* psetCopy = nullptr;
    IFC::IfcEntity* qtoCopy = nullptr;
    {
        IFC::CreationScope scope(model->container);
        psetCopy = At<IFC::Prototype>(*model, 21)->Clone();
        qtoCopy = At<IFC::Prototype>(*model, 24)->Clone();
    }
    auto* pset = dynamic_cast<IFC4::IfcPropertySet*>(psetCopy);
    ASSERT_NE(pset, nullptr);
    EXPECT_EQ(std::strlen(pset->GlobalId), 22u);
    EXPECT_STRNE(pset->GlobalId, At<IFC4::IfcPropertySet>(*model, 21)->GlobalId);
    ASSERT_EQ(pset->HasProperties.items.size(), 1u);
    EXPECT_NE(static_cast<IFC::IfcEntity*>(pset->HasProperties.items[0]), Entity(*model, 20));
    auto* qto = dynamic_cast<IFC4::IfcElementQuantity*>(qtoCopy);
    ASSERT_NE(qto, nullptr);
    EXPECT_STRNE(qto->GlobalId, At<IFC4::IfcElementQuantity>(*model, 24)->GlobalId);
    ASSERT_EQ(qto->Quantities.items.size(), 2u);
    auto* area = dynamic_cast<IFC4::IfcQuantityArea*>(qto->Quantities.items[0]);
    ASSERT_NE(area, nullptr);
    EXPECT_NE(static_cast<IFC::IfcEntity*>(area), Entity(*model, 22));
    EXPECT_EQ(area->AreaValue, 12.5);
    EXPECT_NE(dynamic_cast<IFC4::IfcPhysicalComplexQuantity*>(qto->Quantities.items[1]), nullptr);
    model->container->AddEntity(psetCopy);
    model->container->AddEntity(qtoCopy);

    const std::string out = Written(*model);
    for (const char* record : {"#4=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#3,$,.MODEL_VIEW.,$);",
                               "#5=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
                               "#6=IFCBLOBTEXTURE(.T.,.T.,$,$,$,'PNG',\"0FF00AB\");",
                               "#8=IFCTRIMMEDCURVE(#7,(IFCPARAMETERVALUE(5.E-01)),(IFCPARAMETERVALUE(2.)),.T.,.PARAMETER.);",
                               "#9=IFCORIENTEDEDGE(*,*,#12,.T.);", "#25=IFCMAPPEDITEM(#26,$);",
                               "#26=IFCREPRESENTATIONMAP(#2,$);"})
        EXPECT_NE(out.find(record), std::string::npos) << record << "\n" << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;

    // Deleting the openings takes the standard case and its voiding with it.
    model->container->ResetAllMarkers();
    ObjectList toDelete;
    ObjectList toKeep{{16, 15}, {15, 15}, {17, 16}};
    EXPECT_TRUE(model->DeleteObjects(toDelete, toKeep, false, true, 1));
    EXPECT_EQ(Entity(*model, 17)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(Entity(*model, 18)->marker, IFC::MarkerDeleted);
    EXPECT_NE(Entity(*model, 16)->marker, IFC::MarkerDeleted);
}

}  // namespace
