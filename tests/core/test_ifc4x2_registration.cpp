// The IFC4X2 creator table and the records where IFC4X2 differs from IFC4X1:
// every entity and defined type under its upper-case name, selected by the
// schema identifier "IFC4X2", the bridge and foundation classes, the
// predefined types whose listings grew, and the placement that now sits on
// the common placement base. Then what IFC4X2 values, selects and new
// instances hold, and the model rules the IFC4X2 classes reach.
#include <cstring>
#include <cwctype>
#include <memory>
#include <set>
#include <string>

#include "IFC4X1/Enumerations.h"
#include "IFC4X2/Entities.h"
#include "IFC4X2/Enumerations.h"
#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/io/StepTokens.h"
#include "tests/core/ValueParserTest.h"
#include "tests/core/WrittenBytes.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

TEST(Ifc4x2Registration, CreatesIfc4x2ClassesAndTheBridgeClasses) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC4X2"));
    std::unique_ptr<IFC::IfcEntity> wall(parser.creatorMap.at("IFCWALL")(nullptr));
    EXPECT_NE(dynamic_cast<IFC4X2::IfcWall*>(wall.get()), nullptr);
    EXPECT_EQ(dynamic_cast<IFC4X1::IfcWall*>(wall.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC4X2::IfcStructuralActivityAssignmentSelect*>(wall.get()), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcProduct*>(wall.get()), nullptr);
    for (const char* key : {"IFCBEARING", "IFCBEARINGTYPE", "IFCBRIDGE", "IFCBRIDGEPART", "IFCCAISSONFOUNDATION",
                            "IFCCAISSONFOUNDATIONTYPE", "IFCDEEPFOUNDATION", "IFCDEEPFOUNDATIONTYPE", "IFCFACILITY",
                            "IFCFACILITYPART", "IFCRELPOSITIONS", "IFCTENDONCONDUIT", "IFCTENDONCONDUITTYPE",
                            "IFCVIBRATIONDAMPER", "IFCVIBRATIONDAMPERTYPE", "IFCALIGNMENT", "IFCLINEARPLACEMENT"})
        EXPECT_EQ(parser.creatorMap.count(key), 1u) << key;
    for (const char* key : {"IFCVALUE", "IFCUNIT", "IFCBRIDGETYPEENUM", "IfcWall"})
        EXPECT_EQ(parser.creatorMap.count(key), 0u) << key;

    // The class tree where it moved: piles under deep foundations, buildings
    // and storeys under facilities and their parts.
    std::unique_ptr<IFC::IfcEntity> pile(parser.creatorMap.at("IFCPILE")(nullptr));
    EXPECT_NE(dynamic_cast<IFC4X2::IfcDeepFoundation*>(pile.get()), nullptr);
    std::unique_ptr<IFC::IfcEntity> building(parser.creatorMap.at("IFCBUILDING")(nullptr));
    EXPECT_NE(dynamic_cast<IFC4X2::IfcFacility*>(building.get()), nullptr);
    std::unique_ptr<IFC::IfcEntity> storey(parser.creatorMap.at("IFCBUILDINGSTOREY")(nullptr));
    EXPECT_NE(dynamic_cast<IFC4X2::IfcFacilityPart*>(storey.get()), nullptr);
    std::unique_ptr<IFC::IfcEntity> place(parser.creatorMap.at("IFCLOCALPLACEMENT")(nullptr));
    EXPECT_NE(dynamic_cast<IFC::VirtualLocalPlacement*>(place.get()), nullptr);

    // The schema's identifier knows no case; its keys are upper case all the same.
    StepParser other(false);
    EXPECT_TRUE(other.SelectSchema(L"ifc4x2"));
    EXPECT_EQ(other.selectedSchema, L"IFC4X2");
    EXPECT_EQ(other.creatorMap.count("IFCWALL"), 1u);
    EXPECT_EQ(other.creatorMap.count("IfcWall"), 0u);
}

TEST(Ifc4x2Enumerations, OwnListingsReadAndWriteTheirNewValues) {
    EXPECT_EQ(IFC4X2::WriteIfcWallTypeEnum(9), L".RETAININGWALL.,");
    EXPECT_EQ(IFC4X2::WriteIfcWallTypeEnum(11), L".NOTDEFINED.,");
    EXPECT_EQ(IFC4X2::WriteIfcWallTypeEnum(12), L"$,");
    EXPECT_EQ(IFC4X2::WriteIfcBeamTypeEnum(-1), L"$,");
    EXPECT_EQ(IFC4X2::WriteIfcBeamTypeEnum(14), L"$,");
    EXPECT_EQ(IFC4X2::WriteIfcBridgeTypeEnum(1), L".CABLE_STAYED.,");
    EXPECT_EQ(IFC4X2::WriteIfcTendonConduitTypeEnum(4), L".DIABOLO.,");
    EXPECT_EQ(IFC4X2::WriteOptionalIfcSlabTypeEnum(IFC::OptionalEnum{}), L"$,");
    // The values IFC4X1 lists keep their IFC4X1 functions.
    EXPECT_EQ(IFC4X1::WriteIfcPileTypeEnum(0), L".BORED.,");
}

std::string Ifc4x2File(const std::string& data) {
    std::string text = StepFile(data);
    const std::string from = "FILE_SCHEMA(('IFC4X1'))";
    text.replace(text.find(from), from.size(), "FILE_SCHEMA(('IFC4X2'))");
    return text;
}

class Ifc4x2Layout : public Ifc4x1Test {};

// Records of the classes IFC4X2 adds or lays out anew read without a report
// and are written back as read.
TEST_F(Ifc4x2Layout, RecordsKeepTheirLayout) {
    const std::vector<std::string> records = {
        "#1=IFCCARTESIANPOINT((0.,0.,0.));",
        "#2=IFCAXIS2PLACEMENT3D(#1,$,$);",
        "#3=IFCLOCALPLACEMENT($,#2);",
        "#4=IFCLOCALPLACEMENT(#3,#2);",
        "#5=IFCBRIDGE('0aaaaaaaaaaaaaaaaaaaaa',$,'B',$,$,#4,$,$,.ELEMENT.,.CABLE_STAYED.);",
        "#6=IFCBRIDGEPART('0aaaaaaaaaaaaaaaaaaaab',$,'P',$,$,#4,$,$,.PARTIAL.,.PIER_SEGMENT.);",
        "#7=IFCWALL('0aaaaaaaaaaaaaaaaaaaac',$,$,$,$,#4,$,$,.RETAININGWALL.);",
        "#8=IFCBEARING('0aaaaaaaaaaaaaaaaaaaad',$,$,$,$,$,$,$,.POT.);",
        "#9=IFCTENDONCONDUIT('0aaaaaaaaaaaaaaaaaaaae',$,$,$,$,$,$,$,$,.TRUMPET.);",
        "#10=IFCPILE('0aaaaaaaaaaaaaaaaaaaaf',$,$,$,$,$,$,$,.BORED.,$);",
        "#11=IFCBUILDING('0aaaaaaaaaaaaaaaaaaaag',$,$,$,$,#3,$,$,.ELEMENT.,$,$,$);",
        "#12=IFCBUILDINGSTOREY('0aaaaaaaaaaaaaaaaaaaah',$,$,$,$,#4,$,$,.ELEMENT.,0.);",
        "#13=IFCVIBRATIONDAMPERTYPE('0aaaaaaaaaaaaaaaaaaaai',$,$,$,$,$,$,$,$,$);",
        "#14=IFCRELPOSITIONS('0aaaaaaaaaaaaaaaaaaaaj',$,$,$,#15,(#7,#8));",
        "#15=IFCREFERENT('0aaaaaaaaaaaaaaaaaaaak',$,$,$,$,#3,$,.STATION.,$);",
        "#16=IFCMEMBER('0aaaaaaaaaaaaaaaaaaaal',$,$,$,$,$,$,$,.STAY_CABLE.);",
    };
    std::string data;
    for (const std::string& r : records) data += r + "\n";
    const fs::path path = dir / "ifc4x2.ifc";
    std::ofstream(path, std::ios::binary) << Ifc4x2File(data);
    auto model = LoadPath(path);
    ASSERT_TRUE(model->IsParsed());
    EXPECT_TRUE(Messages().empty()) << Messages()[0];

    auto* bridge = At<IFC4X2::IfcBridge>(*model, 5);
    ASSERT_NE(bridge, nullptr);
    EXPECT_NE(dynamic_cast<IFC4X2::IfcFacility*>(bridge), nullptr);
    EXPECT_TRUE(bridge->PredefinedType.has);
    // The placement chain is held on the placement base.
    auto* placement = At<IFC4X2::IfcLocalPlacement>(*model, 4);
    ASSERT_NE(placement, nullptr);
    EXPECT_TRUE(placement->PlacementRelTo.has);
    EXPECT_EQ(placement->PlacementRelTo.value, At<IFC4X2::IfcObjectPlacement>(*model, 3));
    IFC::ReferenceQueue refs;
    placement->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].entity, At<IFC::IfcEntity>(*model, 3));
    // The positions relationship collects its element and every product.
    IFC::ReferenceQueue positioned;
    At<IFC4X2::IfcRelPositions>(*model, 14)->CollectReferences(positioned);
    EXPECT_EQ(positioned.size(), 3u);

    const std::string out = Written(*model);
    for (const std::string& r : records) EXPECT_NE(out.find(r), std::string::npos) << r << "\n" << out;
}

// A value the IFC4X2 listing lacks is reported and falls back to NOTDEFINED.
TEST_F(Ifc4x2Layout, UnlistedPredefinedTypeFallsBackToNotDefined) {
    const fs::path path = dir / "bad.ifc";
    std::ofstream(path, std::ios::binary)
        << Ifc4x2File("#1=IFCTENDONCONDUIT('0aaaaaaaaaaaaaaaaaaaae',$,$,$,$,$,$,$,$,.trumpet.);\n");
    auto model = LoadPath(path);
    ASSERT_FALSE(Messages().empty());
    EXPECT_NE(Messages()[0].find(L"Enumeration IfcTendonConduitTypeEnum does not contain: \"trumpet\""),
              std::wstring::npos)
        << Messages()[0];
    auto* conduit = At<IFC4X2::IfcTendonConduit>(*model, 1);
    ASSERT_NE(conduit, nullptr);
    EXPECT_EQ(conduit->PredefinedType, 6);
}

// A parser over a short text with the IFC4X2 creators and a container.
class Ifc4x2Values : public valuetest::ValueParserTest {
protected:
    StepParser& Open(const std::string& text) {
        StepParser& opened = OpenText(text);
        EXPECT_TRUE(opened.SelectSchema(L"IFC4X2"));
        return opened;
    }
};

// A truth value that is not given ("$", "*" or cut off by the statement's
// end) reads as F, a logical as U, the values their readers fall back to; a
// new one still holds T.
TEST_F(Ifc4x2Values, TruthValuesNotGivenReadAsFalseAndUnknown) {
    Open("$,*,$,$);");
    EXPECT_EQ(IFC4X2::ReadIfcBoolean(*parser).value, 1);
    EXPECT_EQ(IFC4X2::ReadIfcLogical(*parser).value, 2);
    EXPECT_FALSE(IFC4X2::ReadOptionalIfcBoolean(*parser).has);
    EXPECT_EQ(IFC4X2::ReadIfcPositiveLengthMeasure(*parser).value.value, 0.0);
    const auto atEnd = IFC4X2::ReadIfcBoolean(*parser);
    EXPECT_EQ(atEnd.value, 1);
    EXPECT_EQ(PeekType(), kCloseBracketToken);
    EXPECT_EQ(IFC4X2::IfcBoolean().value, 0);
    EXPECT_EQ(IFC4X2::IfcLogical().value, 0);

    // A grid axis whose SameSense is missing writes .F. back.
    IFC4X2::IfcGridAxis axis;
    EXPECT_EQ(axis.SameSense, 0);
    Open("'A',$,$);");
    axis.ReadAttributes(*parser);
    EXPECT_EQ(axis.SameSense, 1);
    EXPECT_EQ(Written([&](StepWriter& writer) { axis.WriteAttributes(writer); }), "'A',$,.F.,");
    // The axis curve the record leaves out is required, and so is the truth
    // value: both are said.
    ASSERT_EQ(valuetest::Reported().size(), 2u);
    EXPECT_NE(valuetest::Reported()[0].find(L"requires one"), std::wstring::npos);
    EXPECT_NE(valuetest::Reported()[1].find(L"requires a BOOLEAN or LOGICAL"), std::wstring::npos);
}

// An inline value stands where its select, or a select containing it, is
// read; elsewhere it reads as nothing, without a report.
TEST_F(Ifc4x2Values, InlineValuesStandForTheirSelects) {
    using Reader = IFC::IfcEntity* (*)(StepParser&);
    const struct {
        const char* text;
        Reader read;
        const wchar_t* type;  // null: nothing read, and the value said to be left out
    } cases[] = {
        {"IFCMASSMEASURE(5.)", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcValue(p); },
         L"IfcMassMeasure"},
        {"IFCMASSMEASURE(5.)", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcSizeSelect(p); },
         nullptr},
        {"IFCLENGTHMEASURE(5.)", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcSizeSelect(p); },
         L"IfcLengthMeasure"},
        {"IFCBOOLEAN(.F.)",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcRotationalStiffnessSelect(p); },
         L"IfcBoolean"},
        {"IFCBOOLEAN(.T.)",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcModulusOfSubgradeReactionSelect(p); },
         L"IfcBoolean"},
        {"IFCSPECULAREXPONENT(64.)",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcSpecularHighlightSelect(p); },
         L"IfcSpecularExponent"},
        {"IFCSPECULAREXPONENT(64.)", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcValue(p); },
         nullptr},
        {"IFCDURATION('P1D')",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcTimeOrRatioSelect(p); }, L"IfcDuration"},
        {"IFCLINEINDEX((1,2,3,4))",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcSegmentIndexSelect(p); }, L"IfcLineIndex"},
        {"IFCLABEL('x')", [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcMetricValueSelect(p); },
         L"IfcLabel"},
        {"IFCNULLSTYLE(.NULL.)",
         [](StepParser& p) -> IFC::IfcEntity* { return IFC4X2::ReadRefIfcPresentationStyleSelect(p); },
         L"IfcNullStyle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        valuetest::Reported().clear();
        Open(std::string(c.text) + ");");
        IFC::IfcEntity* value = c.read(*parser);
        if (!c.type) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value->GetTypeName(), c.type);
            EXPECT_TRUE(value->inlineFlag);
            EXPECT_TRUE(container->ownedObjects.count(value));
            EXPECT_EQ(Written([&](StepWriter& writer) { writer.WriteReference(value); }), std::string(c.text) + ",");
        }
        EXPECT_EQ(PeekType(), kCloseBracketToken);
        if (c.type) {
            EXPECT_TRUE(valuetest::Reported().empty()) << valuetest::Reported()[0];
        } else {
            ASSERT_EQ(valuetest::Reported().size(), 1u);
            EXPECT_NE(valuetest::Reported()[0].find(L"left out"), std::wstring::npos) << valuetest::Reported()[0];
        }
    }
}

// New instances: a mandatory set starts with the bounds the schema declares
// for it, every list and optional set with -1 and -1; values start as their
// types do.
TEST(Ifc4x2Creators, NewInstancesStartEmptyWithTheDeclaredBounds) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC4X2"));
    auto create = [&](const char* name) {
        return std::unique_ptr<IFC::IfcEntity>(parser.creatorMap.at(name)(nullptr));
    };
    auto style = create("IFCSURFACESTYLE");
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcSurfaceStyle&>(*style).Styles.lower, 1);
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcSurfaceStyle&>(*style).Styles.upper, 5);
    auto trimmed = create("IFCTRIMMEDCURVE");
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcTrimmedCurve&>(*trimmed).Trim2.upper, 2);
    auto positions = create("IFCRELPOSITIONS");
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcRelPositions&>(*positions).RelatedProducts.lower, 1);
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcRelPositions&>(*positions).RelatedProducts.upper, -1);
    auto loop = create("IFCPOLYLOOP");
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcPolyLoop&>(*loop).Polygon.lower, 3);
    auto document = create("IFCDOCUMENTINFORMATION");
    EXPECT_FALSE(dynamic_cast<IFC4X2::IfcDocumentInformation&>(*document).Editors.has);
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcDocumentInformation&>(*document).Editors.list.lower, -1);
    auto complex = create("IFCCOMPLEXNUMBER");
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcComplexNumber&>(*complex).value.lower, -1);
    auto address = create("IFCADDRESS");
    EXPECT_FALSE(dynamic_cast<IFC4X2::IfcAddress&>(*address).Purpose.has);
    auto bridge = create("IFCBRIDGE");
    auto& b = dynamic_cast<IFC4X2::IfcBridge&>(*bridge);
    EXPECT_EQ(b.GlobalId, nullptr);
    EXPECT_FALSE(b.Name.has);
    EXPECT_FALSE(b.PredefinedType.has);
    EXPECT_FALSE(b.ObjectPlacement.has);
    auto length = create("IFCPOSITIVELENGTHMEASURE");
    EXPECT_EQ(dynamic_cast<IFC4X2::IfcPositiveLengthMeasure&>(*length).value.value, 0.0);
}

// The model rules as the IFC4X2 classes meet them: placement chains on the
// placement base that stop at a linear placement, unset references written
// "$", binary literals kept, bare numbers owned by the container, opening
// standard cases removed with the openings, clones of sets with GlobalIds of
// their own and of quantities with their class and value, and no null
// member added through an interface.
TEST_F(Ifc4x2Layout, ModelRulesReachTheIfc4x2Classes) {
    const std::vector<std::string> records = {
        "#1=IFCCARTESIANPOINT((0.,0.,0.));",
        "#2=IFCAXIS2PLACEMENT3D(#1,$,$);",
        "#3=IFCLOCALPLACEMENT($,#2);",
        "#4=IFCLOCALPLACEMENT(#3,#2);",
        "#5=IFCWALL('0Wall1000000000000000A',$,'W',$,$,#4,$,$,.RETAININGWALL.);",
        "#6=IFCOPENINGSTANDARDCASE('0Open1000000000000000A',$,$,$,$,#4,$,$,.OPENING.);",
        "#7=IFCRELVOIDSELEMENT('0Void1000000000000000A',$,$,$,#5,#6);",
        "#8=IFCPOLYLINE((#1,#9));",
        "#9=IFCCARTESIANPOINT((1.,0.,0.));",
        "#10=IFCDISTANCEEXPRESSION(5.,$,$,$,.T.);",
        "#11=IFCLINEARPLACEMENT($,#8,#10,$,$);",
        "#12=IFCREFERENT('0Refr1000000000000000A',$,$,$,$,#11,$,.STATION.,$);",
        "#13=IFCLOCALPLACEMENT(#11,#2);",
        "#14=IFCBEARING('0Bear1000000000000000A',$,$,$,$,#13,$,$,.POT.);",
        "#15=IFCCONNECTIONPOINTGEOMETRY($,$);",
        "#16=IFCBLOBTEXTURE(.T.,.F.,$,$,$,'PNG',\"0FF\");",
        "#17=IFCTRIMMEDCURVE(#8,(2.5),(IFCPARAMETERVALUE(3.)),.T.,.PARAMETER.);",
        "#18=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
        "#19=IFCUNITASSIGNMENT((#18));",
        "#20=IFCQUANTITYLENGTH('Height',$,#18,8.,$);",
        "#21=IFCELEMENTQUANTITY('0Qto01000000000000000A',$,'Qto',$,$,(#20));",
        "#22=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);",
        "#23=IFCPROPERTYSET('0Pset1000000000000000A',$,'Pset',$,(#22));",
        "#24=IFCBUILDINGSTOREY('0Stor1000000000000000A',$,$,$,$,#3,$,$,.ELEMENT.,0.);",
        "#25=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Cont1000000000000000A',$,$,$,(#5),#24);",
    };
    std::string data;
    for (const std::string& r : records) data += r + "\n";
    const fs::path path = dir / "rules.ifc";
    std::ofstream(path, std::ios::binary) << Ifc4x2File(data);
    auto model = LoadPath(path);
    ASSERT_TRUE(model->IsParsed());
    // Only the connection geometry's left-out required value (#15) is said.
    for (const std::wstring& m : Messages())
        EXPECT_NE(m.find(L"class IfcConnectionPointGeometry requires one"), std::wstring::npos) << m;

    // The chain is followed up to the top local placement; a local placement
    // under a linear one is its own top, and a product placed linearly has
    // none (and gets none).
    EXPECT_EQ(At<IFC::VirtualIfcProduct>(*model, 5)->GetPlacementRoot(), At<IFC::VirtualLocalPlacement>(*model, 3));
    EXPECT_EQ(At<IFC::VirtualLocalPlacement>(*model, 13)->GetRootPlacement(), nullptr);
    EXPECT_EQ(At<IFC::VirtualIfcProduct>(*model, 14)->GetPlacementRoot(), At<IFC::VirtualLocalPlacement>(*model, 13));
    auto* referent = At<IFC4X2::IfcReferent>(*model, 12);
    EXPECT_EQ(referent->GetPlacementRoot(), nullptr);
    EXPECT_EQ(referent->ObjectPlacement.value, At<IFC4X2::IfcObjectPlacement>(*model, 11));
    // Only an object placement is taken as the placement above.
    At<IFC::VirtualLocalPlacement>(*model, 3)->SetPlacementRelTo(Entity(*model, 5));
    EXPECT_FALSE(At<IFC4X2::IfcLocalPlacement>(*model, 3)->PlacementRelTo.has);
    At<IFC::VirtualLocalPlacement>(*model, 3)->SetPlacementRelTo(Entity(*model, 11));
    EXPECT_TRUE(At<IFC4X2::IfcLocalPlacement>(*model, 3)->PlacementRelTo.has);

    // A bare REAL among the trims is a parameter value the container owns.
    auto* trimmed = At<IFC4X2::IfcTrimmedCurve>(*model, 17);
    ASSERT_EQ(trimmed->Trim1.items.size(), 1u);
    IFC::IfcEntity* bare = trimmed->Trim1.items[0];
    EXPECT_NE(dynamic_cast<IFC4X2::IfcParameterValue*>(bare), nullptr);
    EXPECT_TRUE(model->container->ownedObjects.count(bare));

    // Nothing null enters a set through an interface.
    At<IFC::VirtualIfcUnitAssignment>(*model, 19)->AddUnit(nullptr);
    EXPECT_EQ(At<IFC4X2::IfcUnitAssignment>(*model, 19)->Units.items.size(), 1u);
    At<IFC::VirtualIfcPropertySet>(*model, 23)->AddProperty(nullptr);
    EXPECT_EQ(At<IFC4X2::IfcPropertySet>(*model, 23)->HasProperties.items.size(), 1u);

    // Clones: a quantity keeps its class, value and unit; the sets get
    // GlobalIds of their own and clones of their members.
    IFC::IfcEntity* qtoCopy = nullptr;
    IFC::IfcEntity* psetCopy = nullptr;
    {
        IFC::CreationScope scope(model->container);
        qtoCopy = At<IFC::Prototype>(*model, 21)->Clone();
        psetCopy = At<IFC::Prototype>(*model, 23)->Clone();
    }
    auto* qto = dynamic_cast<IFC4X2::IfcElementQuantity*>(qtoCopy);
    ASSERT_NE(qto, nullptr);
    ASSERT_NE(qto->GlobalId, nullptr);
    EXPECT_EQ(std::strlen(qto->GlobalId), 22u);
    EXPECT_STRNE(qto->GlobalId, "0Qto01000000000000000A");
    ASSERT_EQ(qto->Quantities.items.size(), 1u);
    auto* height = dynamic_cast<IFC4X2::IfcQuantityLength*>(qto->Quantities.items[0]);
    ASSERT_NE(height, nullptr);
    EXPECT_NE(height, At<IFC4X2::IfcQuantityLength>(*model, 20));
    EXPECT_EQ(height->LengthValue, 8.0);
    EXPECT_EQ(height->Unit.value, At<IFC4X2::IfcNamedUnit>(*model, 18));
    auto* pset = dynamic_cast<IFC4X2::IfcPropertySet*>(psetCopy);
    ASSERT_NE(pset, nullptr);
    EXPECT_STRNE(pset->GlobalId, "0Pset1000000000000000A");
    model->container->AddEntity(qtoCopy);
    model->container->AddEntity(psetCopy);

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#15=IFCCONNECTIONPOINTGEOMETRY($,$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#16=IFCBLOBTEXTURE(.T.,.F.,$,$,$,'PNG',\"0FF\");"), std::string::npos) << out;
    EXPECT_NE(out.find("#17=IFCTRIMMEDCURVE(#8,(IFCPARAMETERVALUE(2.5E+00)),(IFCPARAMETERVALUE(3.)),.T.,.PARAMETER.);"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("=IFCELEMENTQUANTITY('" + std::string(qto->GlobalId) + "',$,'Qto',$,$,(#"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;

    // Deleting openings takes the standard case of an opening too, with its
    // void relationship; the wall it voided stays in its storey.
    Messages().clear();
    auto again = LoadPath(path);
    ObjectList toDelete, toKeep = {{5, 24}, {24, 0}};
    EXPECT_TRUE(again->DeleteObjects(toDelete, toKeep, false, true, 1));
    EXPECT_EQ(Entity(*again, 6)->marker, IFC::MarkerDeleted);
    EXPECT_EQ(Entity(*again, 7)->marker, IFC::MarkerDeleted);
    EXPECT_NE(Entity(*again, 5)->marker, IFC::MarkerDeleted);
}

}  // namespace
