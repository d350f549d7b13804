// The IFC4X2 creator table and the records where IFC4X2 differs from IFC4X1:
// every entity and defined type under its upper-case name, selected by the
// schema identifier "IFC4X2", the bridge and foundation classes, the
// predefined types whose listings grew, and the placement that now sits on
// the common placement base.
#include <cwctype>
#include <memory>
#include <set>
#include <string>

#include "IFC4X1/Enumerations.h"
#include "IFC4X2/Entities.h"
#include "IFC4X2/Enumerations.h"
#include "test_ifc4x1_support.h"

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

    StepParser other(false);
    EXPECT_FALSE(other.SelectSchema(L"ifc4x2"));
    EXPECT_EQ(other.creatorMap.count("IFCWALL"), 0u);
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
    EXPECT_NE(Messages()[0].find(L"Enume IfcTendonConduitTypeEnum does not contain: \"trumpet\""),
              std::wstring::npos)
        << Messages()[0];
    auto* conduit = At<IFC4X2::IfcTendonConduit>(*model, 1);
    ASSERT_NE(conduit, nullptr);
    EXPECT_EQ(conduit->PredefinedType, 6);
}

}  // namespace
