// The validity check of written files finds each broken rule, and only that.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "ifc/core/io/StepParser.h"
#include "tests/support/ValidityCheck.h"

namespace {

const char* const kHeader =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
    "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\n"
    "FILE_SCHEMA(('IFC4X1'));\n"
    "ENDSEC;\n"
    "DATA;\n";
const char* const kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

// A project with a site and a storey, a wall in the storey typed by a wall
// type. Comments and a string with a quote, a comma and a ")" are scanned
// over.
const char* const kValid =
    "/* the project */\n"
    "#1=IFCPROJECT('0Project000000000000AA',$,'P ''(1), first)',$,$,$,$,$,$);\n"
    "#2=IFCSITE('0Site000000000000000AA',$,'S',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n"
    "#3=IFCBUILDINGSTOREY('0Storey00000000000000A',$,'G',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#4=IFCWALL('0Wall0000000000000000A',$,'W',$,$,$,$,$,.STANDARD.);\n"
    "#5=IFCWALLTYPE('0WallType000000000000A',$,'T',$,$,$,$,$,$,.STANDARD.);\n"
    "#6=IFCRELAGGREGATES('0Agg1000000000000000A',$,$,$,#1,(#2));\n"
    "#7=IFCRELAGGREGATES('0Agg2000000000000000A',$,$,$,#2,(#3));\n"
    "#8=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Cont100000000000000A',$,$,$,(#4),#3);\n"
    "#9=IFCRELDEFINESBYTYPE('0Type100000000000000A',$,$,$,(#4),#5);\n";

TEST(ValidityCheck, ReportsEachBrokenRuleWithAnExample) {
    if (!StepParser::FindSchema(L"IFC4X1")) GTEST_SKIP() << "the toolkit has no IFC4X1 classes";
    struct Case {
        const char* what;
        const char* added;  // statements added to the valid model
        const char* rule;   // the one rule broken, or null
        size_t count = 1;   // how often (the projects found, for the project rule)
    } cases[] = {
        {"valid", "", nullptr},
        // A property's name may look like a GlobalId: it is no IfcRoot.
        {"property named like a GlobalId",
         "#10=IFCPROPERTYSINGLEVALUE('0Wall0000000000000000A',$,$,$);\n"
         "#11=IFCPROPERTYSET('0Pset1000000000000000A',$,'Pset_WallCommon',$,(#10));\n",
         nullptr},
        {"second project", "#10=IFCPROJECT('0Project200000000000AA',$,'Q',$,$,$,$,$,$);\n", validity::kOneProject,
         2},
        {"shared GlobalId", "#10=IFCWALL('0Wall0000000000000000A',$,'W2',$,$,$,$,$,$);\n",
         validity::kUniqueGlobalIds},
        {"missing instance", "#10=IFCRELAGGREGATES('0Agg3000000000000000A',$,$,$,#4,(#99));\n",
         validity::kReferencesResolve},
        {"decomposes twice", "#10=IFCRELAGGREGATES('0Agg3000000000000000A',$,$,$,#1,(#3));\n",
         validity::kDecomposesOnce},
        {"nested twice",
         "#10=IFCDISTRIBUTIONPORT('0Port10000000000000000',$,$,$,$,$,$,.SINK.,$,$);\n"
         "#11=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#12=IFCRELNESTS('0Nests100000000000000A',$,$,$,#4,(#10));\n"
         "#13=IFCRELNESTS('0Nests200000000000000A',$,$,$,#11,(#10));\n",
         validity::kNestedOnce},
        {"contained twice", "#10=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Cont200000000000000A',$,$,$,(#4),#2);\n",
         validity::kContainedOnce},
        {"typed twice",
         "#10=IFCWALLTYPE('0WallType200000000000A',$,'T2',$,$,$,$,$,$,.STANDARD.);\n"
         "#11=IFCRELDEFINESBYTYPE('0Type2000000000000000A',$,$,$,(#4),#10);\n",
         validity::kTypedOnce},
        {"opening voids two elements",
         "#10=IFCOPENINGELEMENT('0Opening1000000000000A',$,$,$,$,$,$,$,.OPENING.);\n"
         "#11=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#12=IFCRELVOIDSELEMENT('0Voids100000000000000A',$,$,$,#4,#10);\n"
         "#13=IFCRELVOIDSELEMENT('0Voids200000000000000A',$,$,$,#11,#10);\n",
         validity::kVoidsOnce},
        {"element fills two openings",
         "#10=IFCOPENINGELEMENT('0Opening1000000000000A',$,$,$,$,$,$,$,.OPENING.);\n"
         "#11=IFCOPENINGELEMENT('0Opening2000000000000A',$,$,$,$,$,$,$,.OPENING.);\n"
         "#12=IFCDOOR('0Door1000000000000000A',$,'D',$,$,$,$,$,$,$,.DOOR.,$,$);\n"
         "#13=IFCRELFILLSELEMENT('0Fills100000000000000A',$,$,$,#10,#12);\n"
         "#14=IFCRELFILLSELEMENT('0Fills200000000000000A',$,$,$,#11,#12);\n"
         "#15=IFCRELVOIDSELEMENT('0Voids100000000000000A',$,$,$,#4,#10);\n"
         "#16=IFCRELVOIDSELEMENT('0Voids200000000000000A',$,$,$,#4,#11);\n",
         validity::kFillsOnce},
        {"opening and port without element",
         "#10=IFCOPENINGELEMENT('0Opening1000000000000A',$,$,$,$,$,$,$,.OPENING.);\n"
         "#11=IFCDISTRIBUTIONPORT('0Port10000000000000000',$,$,$,$,$,$,.SINK.,$,$);\n"
         "#12=IFCDISTRIBUTIONPORT('0Port20000000000000000',$,$,$,$,$,$,.SOURCE.,$,$);\n"
         "#13=IFCRELNESTS('0Nests100000000000000A',$,$,$,#4,(#12));\n",
         validity::kFeatureWithElement, 2},
        // Given one by one or inline as a set of sets.
        {"object of two property sets of one name",
         "#10=IFCPROPERTYSET('0Pset1000000000000000A',$,'Pset_WallCommon',$,(#11));\n"
         "#11=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n"
         "#12=IFCRELDEFINESBYPROPERTIES('0Props100000000000000A',$,$,$,(#4),#10);\n"
         "#13=IFCPROPERTYSET('0Pset2000000000000000A',$,'Pset_WallCommon',$,(#14));\n"
         "#14=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.F.),$);\n"
         "#15=IFCRELDEFINESBYPROPERTIES('0Props200000000000000A',$,$,$,(#4),IFCPROPERTYSETDEFINITIONSET((#13)));\n",
         validity::kOneSetPerName},
        {"type of two relationships",
         "#10=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#11=IFCRELDEFINESBYTYPE('0Type2000000000000000A',$,$,$,(#10),#5);\n",
         validity::kTypeOfOnce},
        // Two references of one content are one reference to a reader.
        {"relationship repeating another",
         "#10=IFCCLASSIFICATIONREFERENCE($,'21.22',$,$,$,$);\n"
         "#11=IFCRELASSOCIATESCLASSIFICATION('0Cls10000000000000000A',$,$,$,(#4),#10);\n"
         "#12=IFCCLASSIFICATIONREFERENCE($,'21.22',$,$,$,$);\n"
         "#13=IFCRELASSOCIATESCLASSIFICATION('0Cls20000000000000000A',$,$,$,(#4),#12);\n",
         validity::kNoRepeats},
        // Two connections of one wall pair at other ends say two things.
        {"walls connected at two pairs of ends",
         "#10=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#11=IFCRELCONNECTSPATHELEMENTS('0Path1000000000000000A',$,$,$,$,#4,#10,(),(),.ATSTART.,.ATEND.);\n"
         "#12=IFCRELCONNECTSPATHELEMENTS('0Path2000000000000000A',$,$,$,$,#4,#10,(),(),.ATEND.,.ATSTART.);\n",
         nullptr},
        {"object of two material associations",
         "#10=IFCMATERIAL('Brick',$,$);\n#11=IFCRELASSOCIATESMATERIAL('0Mat10000000000000000A',$,$,$,(#4),#10);\n"
         "#12=IFCMATERIAL('Clay',$,$);\n#13=IFCRELASSOCIATESMATERIAL('0Mat20000000000000000A',$,$,$,(#4),#12);\n",
         validity::kOneMaterial},
        // Named twice in one list: the one relationship, not two of a role
        // held once; a list inside the value too.
        {"containment naming an element twice",
         "#10=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#11=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Cont200000000000000A',$,$,$,(#10,#10),#3);\n",
         validity::kMemberOnce},
        {"sets given inline together naming one set twice",
         "#10=IFCPROPERTYSET('0Pset1000000000000000A',$,'Pset_WallCommon',$,(#11));\n"
         "#11=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n"
         "#12=IFCRELDEFINESBYPROPERTIES('0Props100000000000000A',$,$,$,(#4),IFCPROPERTYSETDEFINITIONSET((#10,#10)));\n",
         validity::kMemberOnce},
        {"relationship relating nothing", "#10=IFCRELNESTS('0Nest10000000000000000A',$,$,$,#4,());\n",
         validity::kNoEmptyMandatoryList},
        {"representation without items",
         "#10=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',());\n#11=IFCPRODUCTDEFINITIONSHAPE($,$,(#10));\n"
         "#12=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,#11,$,.STANDARD.);\n",
         validity::kNoEmptyMandatoryList},
        {"relationship among resources relating nothing",
         "#10=IFCCLASSIFICATIONREFERENCE($,'21.22',$,$,$,$);\n"
         "#11=IFCEXTERNALREFERENCERELATIONSHIP('MatClass',$,#10,());\n"
         "#12=IFCRELASSOCIATESCLASSIFICATION('0Cls10000000000000000A',$,$,$,(#4),#10);\n",
         validity::kNoEmptyMandatoryList},
        // An optional SET [1:?] is "$" when it holds nothing.
        {"type with an empty optional set of property sets",
         "#10=IFCWALLTYPE('0WallType200000000000A',$,'T2',$,$,(),$,$,$,.STANDARD.);\n",
         validity::kNoEmptyMandatoryList},
        // Lists that may be empty, and optional ones.
        {"path connection without priorities",
         "#10=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#11=IFCRELCONNECTSPATHELEMENTS('0Path1000000000000000A',$,$,$,$,#4,#10,(),(),.ATSTART.,.ATEND.);\n",
         nullptr},
        // A material may be associated by several relationships.
        {"material of two associations",
         "#10=IFCMATERIAL('Brick',$,$);\n#11=IFCRELASSOCIATESMATERIAL('0Mat10000000000000000A',$,$,$,(#4),#10);\n"
         "#12=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,$,$,.STANDARD.);\n"
         "#13=IFCRELASSOCIATESMATERIAL('0Mat20000000000000000A',$,$,$,(#12),#10);\n",
         nullptr},
        // A wall's body on a layer and its point styled: both used.
        {"layer and styled item of a used body", "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#11=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#10));\n#12=IFCPRODUCTDEFINITIONSHAPE($,$,(#11));\n"
         "#13=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,#12,$,.STANDARD.);\n"
         "#14=IFCPRESENTATIONLAYERASSIGNMENT('Walls',$,(#11),$);\n#15=IFCSTYLEDITEM(#10,(#16),$);\n"
         "#16=IFCSURFACESTYLE('Red',.BOTH.,(#17));\n#17=IFCSURFACESTYLESHADING(#18,$);\n"
         "#18=IFCCOLOURRGB($,1.,0.,0.);\n",
         nullptr},
        // The layer, the body and its point.
        {"layer of a body no object uses", "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#11=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#10));\n"
         "#14=IFCPRESENTATIONLAYERASSIGNMENT('Walls',$,(#11),$);\n",
         validity::kNoDeadDescriptions, 3},
        // The styled item, the point and the style with its colour.
        {"styled item of a point no object uses", "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#15=IFCSTYLEDITEM(#10,(#16),$);\n#16=IFCSURFACESTYLE('Red',.BOTH.,(#17));\n"
         "#17=IFCSURFACESTYLESHADING(#18,$);\n#18=IFCCOLOURRGB($,1.,0.,0.);\n",
         validity::kNoDeadDescriptions, 5},
        // A shape aspect of a used wall, with its own representation.
        {"shape aspect of a used body", "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#11=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#10));\n#12=IFCPRODUCTDEFINITIONSHAPE($,$,(#11));\n"
         "#13=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,#12,$,.STANDARD.);\n"
         "#19=IFCCARTESIANPOINT((1.,0.,0.));\n#20=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#19));\n"
         "#21=IFCSHAPEASPECT((#20),'Core',$,.T.,#12);\n",
         nullptr},
        // The aspect of a shape no object has, its representation and point,
        // and the shape with its own.
        {"shape aspect of a shape no object uses", "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#11=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#10));\n#12=IFCPRODUCTDEFINITIONSHAPE($,$,(#11));\n"
         "#19=IFCCARTESIANPOINT((1.,0.,0.));\n#20=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#19));\n"
         "#21=IFCSHAPEASPECT((#20),'Core',$,.T.,#12);\n",
         validity::kNoDeadDescriptions, 6},
        // An aspect whose shape was emptied names only its own.
        {"shape aspect of no shape", "#19=IFCCARTESIANPOINT((1.,0.,0.));\n"
         "#20=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#19));\n#21=IFCSHAPEASPECT((#20),'Core',$,.T.,$);\n",
         validity::kNoDeadDescriptions, 3},
        // A style assignment whose styled item is gone, with its style.
        {"style assignment of no styled item", "#16=IFCPRESENTATIONSTYLEASSIGNMENT((#17));\n"
         "#17=IFCSURFACESTYLE('Red',.BOTH.,(#18));\n#18=IFCSURFACESTYLESHADING(#19,$);\n"
         "#19=IFCCOLOURRGB($,1.,0.,0.);\n",
         validity::kNoDeadDescriptions, 4},
        // A layer of a used body and an unused one: the unused body and its point.
        {"layer of a used and an unused body", "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#11=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#10));\n#12=IFCPRODUCTDEFINITIONSHAPE($,$,(#11));\n"
         "#13=IFCWALL('0Wall2000000000000000A',$,'W2',$,$,$,#12,$,.STANDARD.);\n"
         "#19=IFCCARTESIANPOINT((1.,0.,0.));\n#20=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#19));\n"
         "#14=IFCPRESENTATIONLAYERASSIGNMENT('Walls',$,(#11,#20),$);\n",
         validity::kNoDeadDescriptions, 2},
        // A relationship among resources is used where what it says
        // something of is: not a reference's classification of a material
        // no object uses, though a wall uses the reference (the
        // relationship and the material).
        {"reference relationship of a material no object uses",
         "#10=IFCCLASSIFICATIONREFERENCE($,'21.22',$,$,$,$);\n"
         "#11=IFCRELASSOCIATESCLASSIFICATION('0Cls10000000000000000A',$,$,$,(#4),#10);\n"
         "#12=IFCMATERIAL('Steel',$,$);\n#13=IFCEXTERNALREFERENCERELATIONSHIP('MatClass',$,#10,(#12));\n",
         validity::kNoDeadDescriptions, 2},
        // Nor a dependency whose dependant property no object uses (the
        // relationship and that property).
        {"dependency on a property no object uses",
         "#10=IFCPROPERTYSINGLEVALUE('P1',$,IFCLABEL('a'),$);\n"
         "#11=IFCPROPERTYSET('0Pset1000000000000000A',$,'Pset_A',$,(#10));\n"
         "#12=IFCRELDEFINESBYPROPERTIES('0Props100000000000000A',$,$,$,(#4),#11);\n"
         "#13=IFCPROPERTYSINGLEVALUE('P2',$,IFCLABEL('b'),$);\n"
         "#14=IFCPROPERTYDEPENDENCYRELATIONSHIP('dep',$,#10,#13,$);\n",
         validity::kNoDeadDescriptions, 2},
        // What a used relationship says of what it says something of is
        // used with it, and what that one says in turn: a used material's
        // constraint, that constraint's classification.
        {"classification of a used material's constraint", "#10=IFCMATERIAL('Brick',$,$);\n"
         "#11=IFCRELASSOCIATESMATERIAL('0Mat10000000000000000A',$,$,$,(#4),#10);\n"
         "#12=IFCOBJECTIVE('C1',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
         "#13=IFCRESOURCECONSTRAINTRELATIONSHIP('con',$,#12,(#10));\n"
         "#14=IFCCLASSIFICATIONREFERENCE($,'21.22',$,$,$,$);\n"
         "#15=IFCEXTERNALREFERENCERELATIONSHIP('cls',$,#14,(#12));\n",
         nullptr},
        // A whole that only its relationship names, of a used material.
        {"whole of a used material", "#10=IFCMATERIAL('Brick',$,$);\n"
         "#11=IFCRELASSOCIATESMATERIAL('0Mat10000000000000000A',$,$,$,(#4),#10);\n"
         "#12=IFCMATERIAL('Frame',$,$);\n#13=IFCMATERIALRELATIONSHIP('mrel',$,#12,(#10),$);\n",
         nullptr},
    };
    for (const Case& c : cases) {
        const validity::Report report =
            validity::CheckStepText(std::string(kHeader) + kValid + c.added + kTrailer);
        EXPECT_EQ(report.schema, "IFC4X1");
        if (!c.rule) {
            EXPECT_TRUE(report.Valid()) << c.what << ": " << report.Describe();
            continue;
        }
        ASSERT_EQ(report.breaches.size(), 1u) << c.what << ": " << report.Describe();
        EXPECT_TRUE(report.Breaks(c.rule)) << c.what << ": " << report.Describe();
        EXPECT_EQ(report.breaches[0].count, c.count) << c.what;
        EXPECT_NE(report.breaches[0].example.find("#"), std::string::npos) << c.what;
    }
}

// A set defines objects through one relationship, and is listed by one
// type, only where the schema bounds it so.
TEST(ValidityCheck, ASetOfTwoRelationshipsOrTypesBreaksOnlyTheSchemasThatBoundIt) {
    const char* const model =
        "#1=IFCPROJECT('0Project000000000000AA',$,'P',$,$,$,$,$,$);\n"
        "#2=IFCBUILDINGELEMENTPROXY('0Proxy100000000000000A',$,'X1',$,$,$,$,$,$);\n"
        "#3=IFCBUILDINGELEMENTPROXY('0Proxy200000000000000A',$,'X2',$,$,$,$,$,$);\n"
        "#4=IFCRELAGGREGATES('0Agg1000000000000000A',$,$,$,#1,(#2,#3));\n"
        "#10=IFCPROPERTYSET('0Pset1000000000000000A',$,'Pset_Common',$,(#11));\n"
        "#11=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n";
    const struct {
        const char* what;
        const char* data;
        const char* rule;
    } forms[] = {
        {"given by two relationships",
         "#12=IFCRELDEFINESBYPROPERTIES('0Props100000000000000A',$,$,$,(#2),#10);\n"
         "#13=IFCRELDEFINESBYPROPERTIES('0Props200000000000000A',$,$,$,(#3),#10);\n",
         validity::kDefinesOnce},
        {"listed by two types",
         "#12=IFCTYPEOBJECT('0Type1000000000000000A',$,'T1',$,$,(#10));\n"
         "#13=IFCTYPEOBJECT('0Type2000000000000000A',$,'T2',$,$,(#10));\n",
         validity::kListedByOneType},
    };
    for (const auto& form : forms)
        for (const auto& [schema, bounded] :
             {std::pair("IFC2X_FINAL", true), std::pair("IFC2X2_FINAL", true), std::pair("IFC2X3", true),
              std::pair("IFC4", false), std::pair("IFC4X1", false), std::pair("IFC4X3_ADD2", false)}) {
            if (!StepParser::FindSchema(std::wstring(schema, schema + std::strlen(schema)).c_str())) continue;
            std::string header = kHeader;
            header.replace(header.find("IFC4X1"), 6, schema);
            const validity::Report report = validity::CheckStepText(header + model + form.data + kTrailer);
            EXPECT_EQ(report.Breaks(form.rule), bounded) << form.what << ", " << schema << ": " << report.Describe();
            EXPECT_EQ(report.breaches.size(), bounded ? 1u : 0u) << form.what << ", " << schema << ": "
                                                                 << report.Describe();
        }
}

TEST(ValidityCheck, TextThatIsNoModelOfABuiltSchemaIsReported) {
    const std::string unknownSchema = std::string(kHeader).replace(std::string(kHeader).find("IFC4X1"), 6, "IFC9") +
                                      kTrailer;
    for (const std::string& text : {std::string("no STEP file"), unknownSchema,
                                    std::string(kHeader) + "#1=IFCWALL('x',;\n" + kTrailer}) {
        const validity::Report report = validity::CheckStepText(text);
        EXPECT_TRUE(report.Breaks(validity::kReadable)) << text;
    }
}

}  // namespace
