// Records of the IFC2X2_FINAL classes whose layout differs from IFC2X3: the
// styles, text literals and layers of the older presentation resource, the
// profile properties, the structural actions, the sound properties and the
// relationships that this schema draws differently. Each is read without a
// report and written back as read. Then what decides the deletion of the
// classes whose emptiness test is not the usual one, and the bounds their
// creators start with.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "IFC2X2_FINAL/Entities.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

const std::vector<std::string> kRecords = {
    "#1=IFCPERSON($,'Doe',$,$,$,$,$,$);",
    "#2=IFCORGANIZATION($,'Org',$,$,$);",
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);",
    "#4=IFCAPPLICATION(#2,'1.0','App','APP');",
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,0);",
    "#10=IFCCARTESIANPOINT((0.,0.,0.));",
    "#11=IFCDIRECTION((0.,0.,1.));",
    "#12=IFCAXIS2PLACEMENT3D(#10,$,$);",
    "#13=IFCLOCALPLACEMENT($,#12);",
    "#14=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#12,$);",
    // The values a sub-context takes from its parent stay derived.
    "#15=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Axis','Model',*,*,*,*,#14,$,.MODEL_VIEW.,$);",
    // Profiles: a required centre of gravity; profile properties without the
    // two centres of gravity of IFC2X3.
    "#20=IFCCARTESIANPOINT((0.,0.));",
    "#21=IFCAXIS2PLACEMENT2D(#20,$);",
    "#22=IFCTSHAPEPROFILEDEF(.AREA.,'T',#21,3.E-01,2.E-01,1.E-02,2.E-02,$,$,$,$,$,1.E-01);",
    "#23=IFCSTRUCTURALPROFILEPROPERTIES('T',#22,$,$,$,$,$,$,$,$,$,1.,$,$,$,$,$,$,$,$,2.);",
    "#24=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#22,#25),$);",
    "#25=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21,1.,2.);",
    // A material layer whose ventilation is unknown.
    "#30=IFCMATERIAL('Concrete');",
    "#31=IFCMATERIALLAYER(#30,2.E-01,.U.);",
    "#32=IFCMATERIALLAYER($,1.E-01,.T.);",
    // Presentation: styles carry their own names, a colour has none, the
    // fill-area style lists its styles before its name, a surface style its
    // side first.
    "#40=IFCCOLOURRGB(5.E-01,5.E-01,5.E-01);",
    "#41=IFCSURFACESTYLERENDERING(#40,$,$,$,$,$,$,$,.NOTDEFINED.);",
    "#42=IFCSURFACESTYLE(.BOTH.,'S',(#41,#55));",
    "#43=IFCCURVESTYLE('C',$,$,#40);",
    "#44=IFCPRESENTATIONSTYLEASSIGNMENT((#42,#43));",
    "#45=IFCSTYLEDITEM(#46,(#44),$);",
    "#46=IFCEXTRUDEDAREASOLID(#25,#12,#11,3.);",
    "#47=IFCDRAUGHTINGPREDEFINEDTEXTFONT('ISO 3098-1 font A');",
    "#48=IFCTEXTLITERAL('Hello',#12,'N',.LEFT.,#47);",
    "#49=IFCPLANAREXTENT(1.,2.);",
    "#50=IFCTEXTLITERALWITHEXTENT('Hi',#12,'N',.RIGHT.,#47,#49);",
    "#51=IFCTEXTSTYLEWITHBOXCHARACTERISTICS($,$,$,$);",
    "#52=IFCTEXTSTYLE('TS',$,(#51));",
    "#53=IFCPRESENTATIONLAYERASSIGNMENT('L',$,(#46));",
    "#54=IFCPRESENTATIONLAYERASSIGNMENTWITHSTYLE('LS',$,(#46),3,.T.,.F.,.U.,.T.,.F.,#40,$,$);",
    "#55=IFCEXTERNALLYDEFINEDSUFACESTYLE('lib','id','ext');",
    "#56=IFCFILLAREASTYLE((#40),'F');",
    "#57=IFCCURVESTYLEFONTPATTERN(1.,2.);",
    "#58=IFCANNOTATIONFILLAREAOCCURRENCE(#46,(#44),$,#10);",
    "#59=IFCPIXELTEXTURE(.T.,.F.,.TEXTURE.,$,1,1,3,('FF0000'));",
    // Geometry: a half space bounded by a polyline, a plane without inner
    // boundaries, a brep with a void.
    "#60=IFCPLANE(#12);",
    "#61=IFCPOLYLINE((#10,#62));",
    "#62=IFCCARTESIANPOINT((1.,0.,0.));",
    "#63=IFCCARTESIANPOINT((0.,1.,0.));",
    "#64=IFCPOLYGONALBOUNDEDHALFSPACE(#60,.F.,#12,#61);",
    "#65=IFCCURVEBOUNDEDPLANE(#60,#61,());",
    "#70=IFCCLOSEDSHELL((#72));",
    "#71=IFCCLOSEDSHELL((#72));",
    "#72=IFCFACE((#73));",
    "#73=IFCFACEOUTERBOUND(#74,.T.);",
    "#74=IFCPOLYLOOP((#10,#62,#63));",
    "#75=IFCFACETEDBREPWITHVOIDS(#70,(#71));",
    // Products and relationships.
    "#84=IFCBUILDINGELEMENTPROXY('0aaaaaaaaaaaaaaaaaaa84',#5,$,$,$,#13,$,$,.ELEMENT.);",
    "#85=IFCPLATE('0aaaaaaaaaaaaaaaaaaa85',#5,$,$,$,#13,$,$);",
    "#86=IFCPLATETYPE('0aaaaaaaaaaaaaaaaaaa86',#5,$,$,$,$,$,$,$,.USERDEFINED.);",
    "#90=IFCRELASSOCIATESPROFILEPROPERTIES('0aaaaaaaaaaaaaaaaaaa90',#5,$,$,(#85),#23,$);",
    "#91=IFCRELASSIGNSTOGROUP('0aaaaaaaaaaaaaaaaaaa91',#5,$,$,(#84,#85),.PRODUCT.,#92);",
    "#92=IFCGROUP('0aaaaaaaaaaaaaaaaaaa92',#5,'G',$,$);",
    "#93=IFCRELAGGREGATES('0aaaaaaaaaaaaaaaaaaa93',#5,$,$,#84,(#85));",
    "#94=IFCSTRUCTURALPOINTACTION('0aaaaaaaaaaaaaaaaaaa94',#5,$,$,$,$,$,#95,.GLOBAL_COORDS.,.F.,.TRUE_LENGTH.,$);",
    "#95=IFCSTRUCTURALLOADSINGLEFORCE('F',$,$,-10000.,$,$,$);",
    "#96=IFCSOUNDVALUE('0aaaaaaaaaaaaaaaaaaa96',#5,$,$,$,440.,$);",
    "#97=IFCSOUNDPROPERTIES('0aaaaaaaaaaaaaaaaaaa97',#5,$,$,.T.,$,#13,(#96));",
    "#98=IFCPROPERTYSINGLEVALUE('p',$,IFCLABEL('v'),$);",
    "#99=IFCPROPERTYSET('0aaaaaaaaaaaaaaaaaaa99',#5,'Pset',$,(#98));",
    "#100=IFCRELOVERRIDESPROPERTIES('0aaaaaaaaaaaaaaaaaa100',#5,$,$,(#84),#99,(#98));",
    "#101=IFCOBJECTIVE('C1',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);",
    "#102=IFCOBJECTIVE('C2',$,.SOFT.,$,$,$,$,$,$,.REQUIREMENT.,$);",
    "#103=IFCCONSTRAINTAGGREGATIONRELATIONSHIP($,$,#101,(#102),.LOGICALAND.);",
    "#104=IFCSHAPEREPRESENTATION(#15,'Body','SweptSolid',(#46));",
    "#105=IFCPRODUCTDEFINITIONSHAPE($,$,(#104));",
    "#106=IFCSHAPEASPECT((#104),'A',$,.T.,#105);",
};

// The container files the six kinds of assignment that name their relating
// object, and their subtypes, as assignments; the plain relationship is none.
static_assert(!std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssigns>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsToActor>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsToControl>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsToGroup>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsToProcess>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsToProduct>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsToResource>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelOccupiesSpaces>);
static_assert(std::is_base_of_v<IFC::VIfcRelAssigns, IFC2X2_FINAL::IfcRelAssignsTasks>);

class Ifc2x2FinalClasses : public SchemaRecordsTest {
protected:
    const char* Schema() const override { return "IFC2X2_FINAL"; }
    const std::vector<std::string>& Records() const override { return kRecords; }
};

TEST_F(Ifc2x2FinalClasses, RecordsReadCleanAndWriteBackAsRead) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    ExpectRecordsWrittenBackAsRead(*model);

    // What the layouts hold where they differ from IFC2X3.
    using namespace IFC2X2_FINAL;
    auto* layer = At<IfcMaterialLayer>(*model, 31);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->IsVentilated.has);
    EXPECT_EQ(layer->IsVentilated.value, 2);  // U
    EXPECT_NE(dynamic_cast<IfcStructuralActivityAssignmentSelect*>(At<IFC::IfcEntity>(*model, 84)), nullptr);
    EXPECT_NE(dynamic_cast<IfcBuildingElementComponent*>(At<IFC::IfcEntity>(*model, 85)), nullptr);
    EXPECT_NE(dynamic_cast<IfcBuildingElementComponentType*>(At<IFC::IfcEntity>(*model, 86)), nullptr);
    EXPECT_NE(dynamic_cast<IfcSurfaceStyleElementSelect*>(At<IFC::IfcEntity>(*model, 55)), nullptr);
    EXPECT_NE(dynamic_cast<IfcFontSelect*>(At<IFC::IfcEntity>(*model, 47)), nullptr);
    EXPECT_NE(dynamic_cast<IFC::VIfcRelAssigns*>(At<IFC::IfcEntity>(*model, 91)), nullptr);
}

// A reflectance method that is not there leaves the closing bracket to its
// statement: the record is said to close early, and the reading goes on
// with the next statement.
TEST_F(Ifc2x2FinalClasses, MissingReflectanceMethodIsReportedAndLeavesTheBracket) {
    auto model = LoadRecords(
        "#40=IFCCOLOURRGB(5.E-01,5.E-01,5.E-01);\n"
        "#41=IFCSURFACESTYLERENDERING(#40,$,$,$,$,$,$,$);\n"
        "#42=IFCCOLOURRGB(2.5E-01,2.5E-01,2.5E-01);\n");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"the record closes before the attributes of class IfcSurfaceStyleRendering end"),
              std::wstring::npos);
    EXPECT_NE(At<IFC2X2_FINAL::IfcColourRgb>(*model, 42), nullptr);
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#41=IFCSURFACESTYLERENDERING(#40,$,$,$,$,$,$,$,.NOTDEFINED.);"), std::string::npos) << out;
    EXPECT_NE(out.find("#42=IFCCOLOURRGB(2.5E-01,2.5E-01,2.5E-01);"), std::string::npos) << out;
}

// Emptiness follows the lower bounds of the mandatory aggregates of
// references: a composite profile needs two profiles, a brep with voids one
// void (its outer shell is a single reference), an overriding relationship
// a member in either of its two sets, the constraint aggregation and the
// product shape one member each; the curve-bounded plane's inner boundaries
// may be none.
TEST_F(Ifc2x2FinalClasses, IrregularEmptinessTests) {
    struct Row {
        uint32_t owner;
        std::vector<uint32_t> deleted;
        bool empty;
    };
    const std::vector<Row> rows = {
        {24, {}, false},        {24, {25}, true},       {24, {22, 25}, true},
        {75, {}, false},        {75, {71}, true},       {75, {70}, false},
        {100, {}, false},       {100, {98}, true},      {100, {84}, true},
        {103, {102}, true},     {105, {104}, true},     {65, {}, false},
        {42, {41}, false},      {42, {41, 55}, true},   {58, {44}, true},
    };
    for (const Row& row : rows) {
        auto model = LoadAll();
        ASSERT_TRUE(model->IsParsed());
        IFC::IfcEntity* owner = At<IFC::IfcEntity>(*model, row.owner);
        ASSERT_NE(owner, nullptr) << row.owner;
        for (uint32_t number : row.deleted) At<IFC::IfcEntity>(*model, number)->marker = IFC::MarkerDeleted;
        EXPECT_EQ(owner->IsEmptyAggregate(), row.empty) << "#" << row.owner << " with " << row.deleted.size()
                                                        << " deleted";
    }
}

// A new instance starts with the declared bounds for the aggregates its
// class tests (also where a subtype inherits the test) and its mandatory
// sets; the inner boundaries of a plane start at 0.
template <class C, class A>
void ExpectCreatedBounds(StepParser& parser, const char* name, A C::*aggregate, int lower, int upper) {
    const auto found = parser.creatorMap.find(name);
    ASSERT_NE(found, parser.creatorMap.end()) << name;
    std::unique_ptr<IFC::IfcEntity> made(found->second(nullptr));
    auto* object = dynamic_cast<C*>(made.get());
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ((object->*aggregate).lower, lower) << name;
    EXPECT_EQ((object->*aggregate).upper, upper) << name;
}

TEST_F(Ifc2x2FinalClasses, CreatorsStartWithTheBoundsOfTheTestedAggregates) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC2X2_FINAL"));
    using namespace IFC2X2_FINAL;
    ExpectCreatedBounds(parser, "IFCCOMPOSITEPROFILEDEF", &IfcCompositeProfileDef::Profiles, 2, -1);
    ExpectCreatedBounds(parser, "IFCSURFACESTYLE", &IfcSurfaceStyle::Attribute3, 1, 5);
    ExpectCreatedBounds(parser, "IFCFACETEDBREPWITHVOIDS", &IfcFacetedBrepWithVoids::Voids, 1, -1);
    ExpectCreatedBounds(parser, "IFCRELASSIGNSTOGROUP", &IfcRelAssignsToGroup::Attribute1, 1, -1);
    ExpectCreatedBounds(parser, "IFCCURVEBOUNDEDPLANE", &IfcCurveBoundedPlane::InnerBoundaries, 0, -1);
    ExpectCreatedBounds(parser, "IFCCONSTRAINTAGGREGATIONRELATIONSHIP",
                        &IfcConstraintAggregationRelationship::RelatedConstraints, 1, -1);
    ExpectCreatedBounds(parser, "IFCPROJECTORDERRECORD", &IfcProjectOrderRecord::Records, 1, -1);
    ExpectCreatedBounds(parser, "IFCGRID", &IfcGrid::UAxes, 1, -1);
}

}  // namespace
