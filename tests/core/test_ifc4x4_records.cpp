// Records of the classes IFC4X4 adds or lays out anew: voxel grids and voxel
// data, datasets and their association, geoscience and geotechnical
// elements, tunnels and excavations, the door and window styles, and the
// classes whose attributes changed. Each is read without a report and written
// back as read; values a file leaves out stay left out.
#include <memory>
#include <string>
#include <vector>

#include "IFC4X4/Entities.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

const std::vector<std::string> kRecords = {
    "#1=IFCCARTESIANPOINT((0.,0.,0.));",
    "#2=IFCAXIS2PLACEMENT3D(#1,$,$);",
    "#3=IFCLOCALPLACEMENT($,#2);",
    "#4=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);",
    // An owner history without a creation date, a derived unit without a
    // name: both stay left out.
    "#5=IFCPERSON($,'P',$,$,$,$,$,$);",
    "#6=IFCORGANIZATION($,'O',$,$,$);",
    "#7=IFCPERSONANDORGANIZATION(#5,#6,$);",
    "#8=IFCAPPLICATION(#6,'1','A','A');",
    "#9=IFCOWNERHISTORY(#7,#8,$,.ADDED.,$,$,$,$);",
    "#10=IFCDERIVEDUNITELEMENT(#4,2);",
    "#11=IFCDERIVEDUNIT((#10),.USERDEFINED.,'u',$);",
    // A voxel grid and voxel data of each kind of value.
    "#20=IFCVOXELGRID(1.,$,$,10,$,$,(.T.,.F.,.T.));",
    "#21=IFCINTEGERVOXELDATA('0aaaaaaaaaaaaaaaaaaac0',$,$,$,$,#3,$,'ints',$,(1,2,3),#4);",
    "#22=IFCREALVOXELDATA('0aaaaaaaaaaaaaaaaaaac1',$,$,$,$,$,$,$,'r',(3.,2.),$);",
    "#23=IFCLABELVOXELDATA('0aaaaaaaaaaaaaaaaaaac2',$,$,$,$,$,$,$,$,('clay','sand'));",
    "#24=IFCLOGICALVOXELDATA('0aaaaaaaaaaaaaaaaaaac3',$,$,$,$,$,$,$,$,(.T.,.U.,.F.));",
    "#25=IFCDIRECTION((0.,0.,1.));",
    "#26=IFCVECTOR(#25,2.);",
    "#27=IFCVECTORVOXELDATA('0aaaaaaaaaaaaaaaaaaac4',$,$,$,$,$,$,$,$,(#26),#4);",
    // Geoscience and geotechnics, with the value the schema spells its own way.
    "#30=IFCBOREHOLE('0aaaaaaaaaaaaaaaaaaac5',$,'B1',$,$,#3,$,$,.COREDRILLING.);",
    "#31=IFCGEOSCIENCEFEATURE('0aaaaaaaaaaaaaaaaaaac6',$,$,$,$,$,$,$,.FAULT.);",
    "#32=IFCGEOSCIENCEMODEL('0aaaaaaaaaaaaaaaaaaac7',$,$,$,$,$,$,$,.PHYSICALPROPERTYDISTIBUTIONMODEL.);",
    "#33=IFCGEOSCIENCEOBSERVATION('0aaaaaaaaaaaaaaaaaaac8',$,$,$,$,$,$,.BOREHOLELOG.);",
    "#34=IFCGEOTECHTYPICALSECTION('0aaaaaaaaaaaaaaaaaaac9',$,$,$,$,$,$,.USERDEFINED.);",
    "#35=IFCSOLIDSTRATUM('0aaaaaaaaaaaaaaaaaaacA',$,'S',$,$,$,$,$);",
    "#36=IFCVOIDSTRATUM('0aaaaaaaaaaaaaaaaaaacB',$,$,$,$,$,$,$);",
    "#37=IFCWATERSTRATUM('0aaaaaaaaaaaaaaaaaaacC',$,$,$,$,$,$,$);",
    "#38=IFCGROUNDREINFORCEMENTELEMENT('0aaaaaaaaaaaaaaaaaaacD',$,$,$,$,$,$,$,.ROCKSUPPORTBOLT.);",
    "#39=IFCIMPROVEDGROUND('0aaaaaaaaaaaaaaaaaaacE',$,$,$,$,$,$,$,.GROUTED.);",
    "#41=IFCOBSERVATION('0aaaaaaaaaaaaaaaaaaacG',$,$,$,$,$,$);",
    // Tunnels and excavations.
    "#50=IFCTUNNEL('0aaaaaaaaaaaaaaaaaaacI',$,'T',$,$,#3,$,$,.ELEMENT.,.ROAD.);",
    "#51=IFCTUNNELPART('0aaaaaaaaaaaaaaaaaaacJ',$,$,$,$,$,$,$,.PARTIAL.,.LONGITUDINAL.,.TUNNELSECTION.);",
    "#52=IFCRELAGGREGATES('0aaaaaaaaaaaaaaaaaaacK',$,$,$,#50,(#51));",
    "#54=IFCUNDERGROUNDEXCAVATION('0aaaaaaaaaaaaaaaaaaacM',$,$,$,$,$,$,$,.FACEEXCAVATION.);",
    "#55=IFCEARTHWORKSCUT('0aaaaaaaaaaaaaaaaaaacN',$,$,$,$,$,$,$,.TRENCH.);",
    "#56=IFCFILLELEMENT('0aaaaaaaaaaaaaaaaaaacO',$,$,$,$,$,$,$,$);",
    "#57=IFCFILLELEMENTTYPE('0aaaaaaaaaaaaaaaaaaacP',$,'F',$,$,$,$,$,$,.INVERTFILL.);",
    "#58=IFCEARTHINGELEMENT('0aaaaaaaaaaaaaaaaaaacQ',$,$,$,$,$,$,$,.GROUNDINGROD.);",
    "#59=IFCEARTHINGELEMENTTYPE('0aaaaaaaaaaaaaaaaaaacR',$,$,$,$,$,$,$,$,$);",
    // Datasets and the association that ties one to an object.
    "#60=IFCDATASETINFORMATION('D1','Data',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,'grid');",
    "#61=IFCDATASETREFERENCE($,$,'R','cells',#60,$);",
    "#62=IFCRELASSOCIATESDATASET('0aaaaaaaaaaaaaaaaaaacS',$,$,$,(#30,#21),#61);",
    // The styles this schema has again, and a proxy.
    "#70=IFCDOORSTYLE('0aaaaaaaaaaaaaaaaaaacT',$,'DS',$,$,$,$,$,.SINGLE_SWING_LEFT.,.WOOD.,.T.,.F.);",
    "#71=IFCWINDOWSTYLE('0aaaaaaaaaaaaaaaaaaacU',$,$,$,$,$,$,$,.WOOD.,.SINGLE_PANEL.,.F.,.F.);",
    "#72=IFCPROXY('0aaaaaaaaaaaaaaaaaaacV',$,$,$,$,#3,$,.PRODUCT.,'x');",
    // Classes whose attributes changed: optional where they were not, renamed,
    // retyped or moved in the class tree.
    "#80=IFCIMAGETEXTURE(.T.,.T.,$,$,$,$);",
    "#81=IFCWELLKNOWNTEXT('GEOGCS[\"WGS 84\"]',$);",
    "#82=IFCAXIS2PLACEMENT2D(#83,$);",
    "#83=IFCCARTESIANPOINT((0.,0.));",
    "#84=IFCCLOTHOID($,100.);",
    "#85=IFCPOLYLINE((#1,#86));",
    "#86=IFCCARTESIANPOINT((1.,0.,0.));",
    "#87=IFCOFFSETCURVE3D(#85,1.,.F.,$);",
    "#88=IFCSWEPTDISKSOLIDPOLYGONAL(#85,2.,$,$,$,1.);",
    "#89=IFCTELECOMADDRESS($,$,$,$,$,$,$,'https://example.org',('im:1'));",
    "#90=IFCMATERIAL('M1',$,$);",
    "#91=IFCMATERIAL('M2',$,$);",
    "#92=IFCMATERIALRELATIONSHIP($,$,#90,(#91),'mix');",
    "#93=IFCTENDONCONDUIT('0aaaaaaaaaaaaaaaaaaacW',$,$,$,$,$,$,$,$,.DUCT.);",
    "#94=IFCVIBRATIONDAMPERTYPE('0aaaaaaaaaaaaaaaaaaacX',$,$,$,$,$,$,$,$,$);",
    "#95=IFCTRANSPORTELEMENTTYPE('0aaaaaaaaaaaaaaaaaaacY',$,$,$,$,$,$,$,$,.ELEVATOR.);",
    "#96=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);",
    "#97=IFCVIRTUALELEMENT('0aaaaaaaaaaaaaaaaaaacZ',$,$,$,$,$,$,$);",
};

class Ifc4x4Records : public SchemaRecordsTest {
protected:
    const char* Schema() const override { return "IFC4X4"; }
    const std::vector<std::string>& Records() const override { return kRecords; }
};

TEST_F(Ifc4x4Records, NewRecordsReadCleanAndWriteBackAsRead) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    ExpectRecordsWrittenBackAsRead(*model);
}

// Where the new classes sit: what an instance of each can be taken for.
TEST_F(Ifc4x4Records, NewClassesSitInTheirTree) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    using namespace IFC4X4;
    struct Row {
        uint32_t number;
        bool (*is)(IFC::IfcEntity*);
        const char* what;
    };
    const Row rows[] = {
        {20, [](IFC::IfcEntity* e) { return dynamic_cast<IfcSolidModel*>(e) != nullptr; }, "voxel grid is a solid"},
        {21, [](IFC::IfcEntity* e) { return dynamic_cast<IfcVoxelData*>(e) != nullptr; }, "voxel data"},
        {22, [](IFC::IfcEntity* e) { return dynamic_cast<IfcComplementaryData*>(e) != nullptr; }, "complementary"},
        {27, [](IFC::IfcEntity* e) { return dynamic_cast<IFC::VirtualIfcProduct*>(e) != nullptr; }, "a product"},
        {30, [](IFC::IfcEntity* e) { return dynamic_cast<IfcGeoScienceElement*>(e) != nullptr; }, "borehole"},
        {30, [](IFC::IfcEntity* e) { return dynamic_cast<IfcGeotechnicalAssembly*>(e) == nullptr; }, "moved"},
        {33, [](IFC::IfcEntity* e) { return dynamic_cast<IfcObservation*>(e) != nullptr; }, "observation"},
        {34, [](IFC::IfcEntity* e) { return dynamic_cast<IfcLinearZone*>(e) != nullptr; }, "linear zone"},
        {35, [](IFC::IfcEntity* e) { return dynamic_cast<IfcGeotechnicalStratum*>(e) != nullptr; }, "stratum"},
        {50, [](IFC::IfcEntity* e) { return dynamic_cast<IfcFacility*>(e) != nullptr; }, "tunnel"},
        {51, [](IFC::IfcEntity* e) { return dynamic_cast<IfcFacilityPart*>(e) != nullptr; }, "tunnel part"},
        {55, [](IFC::IfcEntity* e) { return dynamic_cast<IfcExcavation*>(e) != nullptr; }, "cut"},
        {54, [](IFC::IfcEntity* e) { return dynamic_cast<IfcFeatureElementSubtraction*>(e) != nullptr; }, "dig"},
        {59, [](IFC::IfcEntity* e) { return dynamic_cast<IfcFlowTerminalType*>(e) != nullptr; }, "earthing"},
        {60, [](IFC::IfcEntity* e) { return dynamic_cast<IfcDatasetSelect*>(e) != nullptr; }, "dataset info"},
        {61, [](IFC::IfcEntity* e) { return dynamic_cast<IfcExternalReference*>(e) != nullptr; }, "reference"},
        {62, [](IFC::IfcEntity* e) { return dynamic_cast<IfcRelAssociates*>(e) != nullptr; }, "association"},
        {70, [](IFC::IfcEntity* e) { return dynamic_cast<IfcTypeProduct*>(e) != nullptr; }, "door style"},
        {81, [](IFC::IfcEntity* e) { return dynamic_cast<IfcGeometricRepresentationItem*>(e) != nullptr; }, "wkt"},
        {95, [](IFC::IfcEntity* e) { return dynamic_cast<IfcTransportationDeviceType*>(e) == nullptr; }, "type"},
        {95, [](IFC::IfcEntity* e) { return dynamic_cast<IfcElementType*>(e) != nullptr; }, "element type"},
    };
    for (const Row& row : rows) {
        IFC::IfcEntity* entity = At<IFC::IfcEntity>(*model, row.number);
        ASSERT_NE(entity, nullptr) << row.number;
        EXPECT_TRUE(row.is(entity)) << row.number << ": " << row.what;
    }
}

// Values a file leaves out stay left out, also where the schema asks for one.
TEST_F(Ifc4x4Records, LeftOutValuesStayUnset) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    using namespace IFC4X4;
    EXPECT_FALSE(At<IfcOwnerHistory>(*model, 9)->CreationDate.has);
    EXPECT_FALSE(At<IfcDerivedUnit>(*model, 11)->Name.has);
    EXPECT_FALSE(At<IfcImageTexture>(*model, 80)->URLReference.has);
    EXPECT_FALSE(At<IfcWellKnownText>(*model, 81)->CoordinateReferenceSystem.has);
    EXPECT_FALSE(At<IfcClothoid>(*model, 84)->Position.has);
    EXPECT_FALSE(At<IfcOffsetCurve3D>(*model, 87)->RefDirection.has);
    EXPECT_FALSE(At<IfcEarthingElementType>(*model, 59)->Attribute10.has);
    // The texts this schema holds as plain strings.
    auto* address = At<IfcTelecomAddress>(*model, 89);
    ASSERT_TRUE(address->WWWHomePageURL.has);
    EXPECT_EQ(std::wstring(address->WWWHomePageURL.value), L"https://example.org");
    EXPECT_EQ(std::wstring(At<IfcDatasetInformation>(*model, 60)->Attribute18.value), L"grid");
}

// What the new classes hand to the deletion cascade: a unit of voxel data
// or the dataset of a reference may go without them; the dataset information
// of a reference may not; an association of datasets goes with its objects.
TEST_F(Ifc4x4Records, NewReferencesReachTheCascadeAsTheyShould) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    using namespace IFC4X4;

    IFC::ReferenceQueue voxels;
    At<IfcIntegerVoxelData>(*model, 21)->CollectReferences(voxels);
    ASSERT_EQ(voxels.size(), 2u);
    EXPECT_EQ(voxels[0].entity, At<IFC::IfcEntity>(*model, 3));
    EXPECT_EQ(voxels[1].entity, At<IFC::IfcEntity>(*model, 4));
    EXPECT_TRUE(voxels[1].optional);

    IFC::ReferenceQueue vectors;
    At<IfcVectorVoxelData>(*model, 27)->CollectReferences(vectors);
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0].entity, At<IFC::IfcEntity>(*model, 26));
    EXPECT_TRUE(vectors[0].optional);

    IFC::ReferenceQueue reference;
    At<IfcDatasetReference>(*model, 61)->CollectReferences(reference);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(reference[0].entity, At<IFC::IfcEntity>(*model, 60));
    EXPECT_FALSE(reference[0].optional);

    IFC::IfcEntity* association = At<IFC::IfcEntity>(*model, 62);
    EXPECT_FALSE(association->IsEmptyAggregate());
    At<IFC::IfcEntity>(*model, 30)->marker = IFC::MarkerDeleted;
    EXPECT_FALSE(association->IsEmptyAggregate());
    At<IFC::IfcEntity>(*model, 21)->marker = IFC::MarkerDeleted;
    EXPECT_TRUE(association->IsEmptyAggregate());
}

// A B-spline surface whose control points are left out ("$") reads the rest
// of its record in place instead of taking the "$" for an opening bracket.
// (IfcBSplineSurface is abstract; its subtype with knots stands for it.)
TEST_F(Ifc4x4Records, SurfaceControlPointsLeftOutDoNotShiftTheRecord) {
    const std::string record =
        "#1=IFCBSPLINESURFACEWITHKNOTS(2,3,$,.UNSPECIFIED.,.F.,.T.,.U.,(3,3),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);";
    auto model = LoadRecords(record + "\n");
    ASSERT_TRUE(model->IsParsed());
    // The control points are required: their absence is said, and they are
    // written "$" as the file gives them.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"Record #1 in "), std::wstring::npos);
    EXPECT_NE(Messages()[0].find(L": the file gives no value (\"$\") where class IfcBSplineSurfaceWithKnots "
                                 L"requires one"),
              std::wstring::npos);
    auto* surface = At<IFC4X4::IfcBSplineSurface>(*model, 1);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(IFC::IsMissingList(surface->ControlPointsList));
    EXPECT_EQ(surface->VDegree, 3);
    EXPECT_EQ(surface->SelfIntersect, 2);  // U
    EXPECT_NE(Written(*model).find(record), std::string::npos);
}

// Names IFC4X3_ADD2 has and IFC4X4 does not are unknown in an IFC4X4 file:
// such a record is left out, saying which schema lacks its type.
TEST_F(Ifc4x4Records, ClassesTheSchemaDroppedAreUnknown) {
    for (const std::string name : {"IFCQUANTITYNUMBER", "IFCREINFORCEDSOIL", "IFCTEXTURECOORDINATEINDICES"}) {
        Messages().clear();
        const fs::path path = dir / (name + ".ifc");
        std::ofstream(path, std::ios::binary)
            << StepFile("#1=IFCCARTESIANPOINT((0.,0.));\n#2=" + name + "($);\n", Schema());
        IfcModel model(false);
        model.messageCallback = Capture;
        model.parser->messageCallback = Capture;
        EXPECT_TRUE(model.LoadFile(path.wstring(), 1)) << name;
        const std::wstring wide(name.begin(), name.end());
        bool reported = false;
        for (const std::wstring& m : Messages())
            reported = reported || m.find(L"Entity named: " + wide + L" not found.") != std::wstring::npos;
        EXPECT_TRUE(reported) << name;
    }
}

}  // namespace
