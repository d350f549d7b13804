// Records of the classes IFC4X3_ADD2 adds or lays out anew: alignments and
// their segments, curve segments and spirals, linear placements, the road,
// railway and marine facilities and their parts, and the geotechnical
// elements. Each is read without a report and written back as read; the
// attributes whose shape this schema changed keep what the file says.
#include <memory>
#include <string>
#include <vector>

#include "IFC4X3_ADD2/Entities.h"
#include "ifc/core/io/StepWriter.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

const std::vector<std::string> kRecords = {
    "#1=IFCCARTESIANPOINT((0.,0.,0.));",
    "#2=IFCAXIS2PLACEMENT3D(#1,$,$);",
    "#3=IFCLOCALPLACEMENT($,#2);",
    // An alignment nesting its three layouts; a segment carrying its design
    // parameters.
    "#10=IFCALIGNMENT('0aaaaaaaaaaaaaaaaaaaa0',$,'A1',$,$,#3,$,.USERDEFINED.);",
    "#11=IFCALIGNMENTHORIZONTAL('0aaaaaaaaaaaaaaaaaaaa1',$,$,$,$,$,$);",
    "#12=IFCCARTESIANPOINT((0.,0.));",
    "#13=IFCALIGNMENTHORIZONTALSEGMENT($,$,#12,0.,0.,0.,100.,$,.LINE.);",
    "#14=IFCALIGNMENTSEGMENT('0aaaaaaaaaaaaaaaaaaaa2',$,$,$,$,#3,$,#13);",
    "#15=IFCALIGNMENTVERTICALSEGMENT('S','E',0.,100.,5.,0.,0.,$,.CONSTANTGRADIENT.);",
    "#16=IFCALIGNMENTCANTSEGMENT($,$,0.,100.,0.,$,0.,2.,.LINEARTRANSITION.);",
    "#17=IFCALIGNMENTCANT('0aaaaaaaaaaaaaaaaaaaa3',$,$,$,$,$,$,1500.);",
    "#18=IFCALIGNMENTVERTICAL('0aaaaaaaaaaaaaaaaaaaa4',$,$,$,$,$,$);",
    "#19=IFCRELNESTS('0aaaaaaaaaaaaaaaaaaaa5',$,$,$,#10,(#11,#18,#17));",
    // Curve segments on a spiral, measured along with typed lengths; a
    // point and a placement at a distance along the curve.
    "#20=IFCAXIS2PLACEMENT2D(#12,$);",
    "#21=IFCCLOTHOID(#20,100.);",
    "#22=IFCCURVESEGMENT(.CONTINUOUS.,#20,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(100.),#21);",
    "#23=IFCCOMPOSITECURVE((#22),.F.);",
    "#24=IFCGRADIENTCURVE((#22),.F.,#23,$);",
    "#25=IFCAXIS2PLACEMENTLINEAR(#26,$,$);",
    "#26=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(50.),$,2.,$,#23);",
    "#27=IFCLINEARPLACEMENT(#3,#25,$);",
    "#28=IFCREFERENT('0aaaaaaaaaaaaaaaaaaaa6',$,$,$,$,#27,$,.STATION.);",
    "#29=IFCOFFSETCURVE3D(#23,1.,.F.,$);",
    // Facilities and their parts; a storey now sits on the spatial
    // structure directly.
    "#30=IFCROAD('0aaaaaaaaaaaaaaaaaaaa7',$,'R',$,$,#3,$,$,.ELEMENT.,.NOTDEFINED.);",
    "#31=IFCROADPART('0aaaaaaaaaaaaaaaaaaaa8',$,$,$,$,#27,$,$,.PARTIAL.,.LONGITUDINAL.,.CARRIAGEWAY.);",
    "#32=IFCRAILWAY('0aaaaaaaaaaaaaaaaaaaa9',$,$,$,$,$,$,$,.ELEMENT.,.USERDEFINED.);",
    "#33=IFCMARINEFACILITY('0aaaaaaaaaaaaaaaaaaaba',$,$,$,$,$,$,$,$,.QUAY.);",
    "#34=IFCFACILITYPARTCOMMON('0aaaaaaaaaaaaaaaaaaabb',$,$,$,$,$,$,$,.PARTIAL.,.REGION.,.SEGMENT.);",
    "#35=IFCBUILDINGSTOREY('0aaaaaaaaaaaaaaaaaaabc',$,$,$,$,$,$,$,.ELEMENT.,0.);",
    "#36=IFCRELAGGREGATES('0aaaaaaaaaaaaaaaaaaabd',$,$,$,#30,(#31));",
    // Geotechnics.
    "#40=IFCGEOTECHNICALSTRATUM('0aaaaaaaaaaaaaaaaaaabe',$,$,$,$,#3,$,$,.SOLID.);",
    "#41=IFCBOREHOLE('0aaaaaaaaaaaaaaaaaaabf',$,$,$,$,#3,$,$);",
    "#42=IFCGEOMODEL('0aaaaaaaaaaaaaaaaaaabg',$,$,$,$,$,$,'G');",
    "#43=IFCRELAGGREGATES('0aaaaaaaaaaaaaaaaaaabh',$,$,$,#42,(#40));",
    // Further new elements, an assignment giving its stripped BOOLEAN (the
    // place of the kind of its objects in earlier schemas) and one leaving
    // it out, and a subcontext whose inherited values are derived.
    "#50=IFCKERB('0aaaaaaaaaaaaaaaaaaabi',$,$,$,$,$,$,$,.USERDEFINED.);",
    "#51=IFCEARTHWORKSFILL('0aaaaaaaaaaaaaaaaaaabj',$,$,$,$,$,$,$,.EMBANKMENT.);",
    "#52=IFCRELASSIGNSTOGROUP('0aaaaaaaaaaaaaaaaaaabk',$,$,$,(#40,#41),.T.,#53);",
    "#53=IFCGROUP('0aaaaaaaaaaaaaaaaaaabl',$,$,$,$);",
    "#54=IFCRELASSIGNSTOGROUP('0aaaaaaaaaaaaaaaaaaabm',$,$,$,(#50),$,#53);",
    "#55=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#2,$);",
    "#56=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Axis','Model',*,*,*,*,#55,$,.MODEL_VIEW.,$);",
    "#57=IFCQUANTITYNUMBER('N',$,$,3,$);",
    // A surface feature adhering to the kerb; a polygonal texture map.
    "#60=IFCSURFACEFEATURE('0aaaaaaaaaaaaaaaaaaabn',$,$,$,$,$,$,$,.MARK.);",
    "#61=IFCRELADHERESTOELEMENT('0aaaaaaaaaaaaaaaaaaabo',$,$,$,#50,(#60));",
    "#70=IFCINDEXEDPOLYGONALFACE((1,2,3));",
    "#71=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)),$);",
    "#72=IFCPOLYGONALFACESET(#71,$,(#70),$);",
    "#73=IFCIMAGETEXTURE(.T.,.T.,$,$,$,'t.png');",
    "#74=IFCTEXTUREVERTEXLIST(((0.,0.),(1.,0.),(0.,1.)));",
    "#75=IFCTEXTURECOORDINATEINDICES((1,2,3),#70);",
    "#76=IFCINDEXEDPOLYGONALTEXTUREMAP((#73),#72,#74,(#75));",
};

class Ifc4x3Records : public SchemaRecordsTest {
protected:
    const char* Schema() const override { return "IFC4X3_ADD2"; }
    const std::vector<std::string>& Records() const override { return kRecords; }
};

TEST_F(Ifc4x3Records, NewRecordsReadCleanAndWriteBackAsRead) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    ExpectRecordsWrittenBackAsRead(*model);
}

TEST_F(Ifc4x3Records, NewClassesSitInTheirTreeAndHoldWhatTheyRead) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    using namespace IFC4X3_ADD2;

    // A linear placement is an object placement relative to another one.
    auto* linear = At<IfcLinearPlacement>(*model, 27);
    ASSERT_NE(linear, nullptr);
    EXPECT_TRUE(linear->PlacementRelTo.has);
    EXPECT_EQ(linear->RelativePlacement, At<IfcAxis2PlacementLinear>(*model, 25));
    IFC::ReferenceQueue refs;
    linear->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].entity, At<IFC::IfcEntity>(*model, 3));
    EXPECT_TRUE(refs[0].optional);
    EXPECT_EQ(refs[1].entity, At<IFC::IfcEntity>(*model, 25));
    EXPECT_FALSE(refs[1].optional);

    // Curve measures are typed values held in place.
    auto* segment = At<IfcCurveSegment>(*model, 22);
    ASSERT_NE(segment, nullptr);
    auto* length = dynamic_cast<IfcLengthMeasure*>(segment->SegmentLength);
    ASSERT_NE(length, nullptr);
    EXPECT_TRUE(length->inlineFlag);
    EXPECT_EQ(length->value, 100.);
    EXPECT_NE(dynamic_cast<IfcSegment*>(segment), nullptr);
    EXPECT_NE(dynamic_cast<IfcSpiral*>(At<IFC::IfcEntity>(*model, 21)), nullptr);

    // The segment's design parameters go with it when they are deleted.
    IFC::ReferenceQueue segmentRefs;
    At<IfcAlignmentSegment>(*model, 14)->CollectReferences(segmentRefs);
    ASSERT_FALSE(segmentRefs.empty());
    EXPECT_EQ(segmentRefs.back().entity, At<IFC::IfcEntity>(*model, 13));
    EXPECT_FALSE(segmentRefs.back().optional);

    // The class tree where it moved.
    EXPECT_NE(dynamic_cast<IfcLinearPositioningElement*>(At<IFC::IfcEntity>(*model, 10)), nullptr);
    EXPECT_NE(dynamic_cast<IfcFacility*>(At<IFC::IfcEntity>(*model, 30)), nullptr);
    EXPECT_NE(dynamic_cast<IfcFacilityPart*>(At<IFC::IfcEntity>(*model, 31)), nullptr);
    EXPECT_EQ(dynamic_cast<IfcFacilityPart*>(At<IFC::IfcEntity>(*model, 35)), nullptr);
    EXPECT_NE(dynamic_cast<IfcSpatialStructureElement*>(At<IFC::IfcEntity>(*model, 35)), nullptr);
    EXPECT_NE(dynamic_cast<IfcGeotechnicalAssembly*>(At<IFC::IfcEntity>(*model, 41)), nullptr);
    EXPECT_NE(dynamic_cast<IfcBuiltElement*>(At<IFC::IfcEntity>(*model, 50)), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VirtualIfcProduct*>(At<IFC::IfcEntity>(*model, 40)), nullptr);
    EXPECT_NE(dynamic_cast<IfcSpatialReferenceSelect*>(At<IFC::IfcEntity>(*model, 53)), nullptr);
    EXPECT_NE(dynamic_cast<IfcInterferenceSelect*>(At<IFC::IfcEntity>(*model, 35)), nullptr);

    // An assignment keeps its BOOLEAN, or none.
    auto* byKind = At<IfcRelAssignsToGroup>(*model, 52);
    ASSERT_NE(byKind, nullptr);
    EXPECT_TRUE(byKind->RelatedObjectsType.has);
    EXPECT_EQ(byKind->RelatedObjectsType.value, 0);  // T
    EXPECT_FALSE(At<IfcRelAssignsToGroup>(*model, 54)->RelatedObjectsType.has);
    // A 3D offset curve may leave its reference direction out.
    EXPECT_FALSE(At<IfcOffsetCurve3D>(*model, 29)->RefDirection.has);
}

// RelatedObjectsType is a BOOLEAN in this schema: the kind of objects
// earlier schemas wrote there is no value of it, reported; the optional
// attribute is left unset, written "$".
TEST_F(Ifc4x3Records, RelatedObjectsTypeOutsideItsListingIsReported) {
    auto model = LoadRecords(
        "#1=IFCGROUP('0aaaaaaaaaaaaaaaaaaabl',$,$,$,$);\n"
        "#2=IFCRELASSIGNSTOGROUP('0aaaaaaaaaaaaaaaaaaabk',$,$,$,(#1),.PRODUCT.,#1);\n");
    ASSERT_FALSE(Messages().empty());
    EXPECT_NE(Messages()[0].find(L"BooleanDataType does not contain: \"PRODUCT\". The value is left out"),
              std::wstring::npos)
        << Messages()[0];
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#2=IFCRELASSIGNSTOGROUP('0aaaaaaaaaaaaaaaaaaabk',$,$,$,(#1),$,#1);"),
              std::string::npos)
        << out;
}

// The relationships and maps whose set defines them are gone with the last
// live member of that set.
TEST_F(Ifc4x3Records, DefiningSetsOfTheNewClassesEmptyWithTheirMembers) {
    struct Row {
        uint32_t owner;
        uint32_t member;
    };
    for (const Row& row : {Row{61, 60}, Row{76, 75}}) {
        auto model = LoadAll();
        ASSERT_TRUE(model->IsParsed());
        IFC::IfcEntity* owner = At<IFC::IfcEntity>(*model, row.owner);
        ASSERT_NE(owner, nullptr);
        EXPECT_FALSE(owner->IsEmptyAggregate()) << row.owner;
        At<IFC::IfcEntity>(*model, row.member)->marker = IFC::MarkerDeleted;
        EXPECT_TRUE(owner->IsEmptyAggregate()) << row.owner;
    }
}

// The new quantity takes a value through the quantity interface and copies
// as a fresh instance that writes the same attributes.
TEST_F(Ifc4x3Records, NumberQuantitySetsItsValueAndCopies) {
    auto model = LoadRecords("#1=IFCQUANTITYNUMBER('N',$,$,3,$);\n");
    auto* quantity = At<IFC4X3_ADD2::IfcQuantityNumber>(*model, 1);
    ASSERT_NE(quantity, nullptr);
    dynamic_cast<IFC::VQuantityProperty*>(quantity)->SetValue(2.25);
    std::unique_ptr<IFC::IfcEntity> copy(dynamic_cast<IFC::Prototype*>(quantity)->Clone());
    auto* copied = dynamic_cast<IFC4X3_ADD2::IfcQuantityNumber*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->marker, 0);
    EXPECT_EQ(copied->NumberValue, 2.25);
    const std::string written = "#1=IFCQUANTITYNUMBER('N',$,$," + StepWriter::FormatNumber(2.25) + ",$);";
    EXPECT_NE(Written(*model).find(written), std::string::npos) << written;
}

}  // namespace
