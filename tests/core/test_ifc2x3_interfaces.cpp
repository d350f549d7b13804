// The IFC2X3 classes through the toolkit's schema-independent interfaces:
// units and their texts, placements, points and directions, quantities and
// their clones, single-value properties. The same small model runs for IFC2X3
// and, as the reference the interfaces were first written against, for
// IFC4X1; the rows differ only where the schemas write a statement otherwise.
// A last test reads and writes back IFC2X3 statements whose shape differs
// from the later schemas.
#include <algorithm>
#include <cstring>
#include <deque>

#include "ifc/core/classes/InterfaceBodies.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

struct SchemaRow {
    const char* schema;
    // What follows the measure of a quantity: IFC4X1 adds Formula.
    const char* quantityTail;
};

std::ostream& operator<<(std::ostream& out, const SchemaRow& row) { return out << row.schema; }

const SchemaRow kRows[] = {
    {"IFC2X3", ""},
    {"IFC4X1", ",$"},
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

const char* kModel =
    "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#2=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
    "#3=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
    "#4=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#5);\n"
    "#5=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
    "#6=IFCCONVERSIONBASEDUNIT(#3,.PLANEANGLEUNIT.,'DEGREE',#4);\n"
    "#7=IFCDERIVEDUNIT((#8),.LINEARVELOCITYUNIT.,$);\n"
    "#8=IFCDERIVEDUNITELEMENT(#1,1);\n"
    "#9=IFCUNITASSIGNMENT((#1,#2,#6,#7));\n"
    "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#11=IFCDIRECTION((1.,0.));\n"
    "#12=IFCDIRECTION((0.,0.));\n"
    "#13=IFCAXIS2PLACEMENT3D(#10,$,$);\n"
    // A chain #16 -> #15 -> #14, a spare parent #17, a placement under a
    // grid placement (#22) and a cycle (#23 <-> #24).
    "#14=IFCLOCALPLACEMENT($,#13);\n"
    "#15=IFCLOCALPLACEMENT(#14,#13);\n"
    "#16=IFCLOCALPLACEMENT(#15,#13);\n"
    "#17=IFCLOCALPLACEMENT($,#13);\n"
    "#18=IFCGRIDPLACEMENT(#19,$);\n"
    "#19=IFCVIRTUALGRIDINTERSECTION((#20,#20),(0.,2.));\n"
    "#20=IFCGRIDAXIS($,#21,.T.);\n"
    "#21=IFCPOLYLINE((#10,#10));\n"
    "#22=IFCLOCALPLACEMENT(#18,#13);\n"
    "#23=IFCLOCALPLACEMENT(#24,#13);\n"
    "#24=IFCLOCALPLACEMENT(#23,#13);\n"
    "#30=IFCPERSON($,'Doe','John',$,$,$,$,$);\n"
    "#31=IFCORGANIZATION($,'Org',$,$,$);\n"
    "#32=IFCPERSONANDORGANIZATION(#30,#31,$);\n"
    "#33=IFCAPPLICATION(#31,'1','App','app');\n"
    "#34=IFCOWNERHISTORY(#32,#33,$,.ADDED.,$,$,$,1500000000);\n"
    "#40=IFCQUANTITYLENGTH('Length',$,#1,3000.@Q);\n"
    "#41=IFCQUANTITYCOUNT('Count',$,$,4.@Q);\n"
    "#42=IFCELEMENTQUANTITY('0Qto0000000000000000AA',#34,'Qto',$,$,(#40,#41));\n"
    "#50=IFCPROPERTYSINGLEVALUE('A',$,IFCLABEL('x'),$);\n"
    "#51=IFCPROPERTYSINGLEVALUE('B',$,IFCREAL(2.5),#1);\n"
    "#52=IFCPROPERTYSINGLEVALUE('C',$,$,$);\n";

class InterfaceTest : public SchemaModelTest, public ::testing::WithParamInterface<SchemaRow> {
protected:
    std::unique_ptr<IfcModel> LoadModel() {
        return Load(Replace(kModel, "@Q", GetParam().quantityTail), GetParam().schema);
    }
};

TEST_P(InterfaceTest, UnitTextsAndEditors) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];

    // The unit check reads the unit name from GetNameText and the prefix from
    // GetPrefixText; GetUnitText gives the prefix where there is one.
    auto* milli = At<IFC::VIfcSIUnit>(*model, 1);
    ASSERT_NE(milli, nullptr);
    EXPECT_EQ(milli->GetUnitText(), L".MILLI.,");
    EXPECT_EQ(milli->GetNameText(), L".METRE.,");
    EXPECT_EQ(milli->GetPrefixText(), L".MILLI.,");
    EXPECT_EQ(milli->GetUnitTypeText(), L".LENGTHUNIT.,");
    auto* area = At<IFC::VIfcSIUnit>(*model, 2);
    EXPECT_EQ(area->GetUnitText(), L".SQUARE_METRE.,");
    EXPECT_EQ(area->GetNameText(), L".SQUARE_METRE.,");
    EXPECT_EQ(area->GetPrefixText(), L"");
    EXPECT_EQ(At<IFC::IfcUnit>(*model, 1)->entityNumber, 1);

    // The setters: the name by its number (METRE is 15), the prefix holder
    // whole, a unit type outside the listing.
    area->SetName(15);
    area->SetPrefix(IFC::OptionalEnum{true, 9});  // CENTI
    EXPECT_EQ(area->GetNameText(), L".METRE.,");
    EXPECT_EQ(area->GetUnitText(), L".CENTI.,");
    At<IFC::VIfcSIUnit>(*model, 5)->SetUnitType(9999);
    EXPECT_EQ(At<IFC::VIfcSIUnit>(*model, 5)->GetUnitTypeText(), L"$,");

    auto* degree = At<IFC::VIfcConversionBasedUnit>(*model, 6);
    ASSERT_NE(degree, nullptr);
    EXPECT_EQ(degree->GetName(), L"DEGREE");
    EXPECT_EQ(degree->GetUnitTypeText(), L".PLANEANGLEUNIT.,");

    // What the editors make inside a creation scope is numbered in the
    // container and keeps its texts in the pool.
    std::wstring name = L"GRAD";
    IFC::IfcEntity* measure = nullptr;
    IFC::IfcEntity* element = nullptr;
    IFC::IfcEntity* stray = nullptr;
    {
        IFC::CreationScope scope(model->container);
        measure = degree->SetConversion(name.c_str(), 0.9, At<IFC::VIfcNamedUnit>(*model, 1));
        element = At<IFC::VIfcDerivedUnit>(*model, 7)->AddElement(At<IFC::VIfcNamedUnit>(*model, 2), -1);
        // A derived unit is no named unit: the element is added with no unit.
        stray = At<IFC::VIfcDerivedUnit>(*model, 7)->AddElement(
            dynamic_cast<IFC::VIfcNamedUnit*>(Entity(*model, 7)), 2);
    }
    name.assign(L"XXXX");
    EXPECT_EQ(degree->GetName(), L"GRAD");
    EXPECT_GT(measure->marker, 9);
    EXPECT_GT(element->marker, 9);
    EXPECT_GT(stray->marker, 9);
    IFC::ReferenceQueue refs;
    stray->CollectReferences(refs);
    EXPECT_TRUE(refs.empty());
    auto* assignment = At<IFC::VirtualIfcUnitAssignment>(*model, 9);
    assignment->AddUnit(nullptr);  // nothing null enters the set
    assignment->AddUnit(At<IFC::IfcUnit>(*model, 5));

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);"), std::string::npos) << out;
    EXPECT_NE(out.find("#2=IFCSIUNIT(*,.AREAUNIT.,.CENTI.,.METRE.);"), std::string::npos) << out;
    EXPECT_NE(out.find("#5=IFCSIUNIT(*,$,$,.RADIAN.);"), std::string::npos) << out;
    EXPECT_EQ(Target(out, "#6=IFCCONVERSIONBASEDUNIT(#3,.PLANEANGLEUNIT.,'GRAD',#"),
              "IFCMEASUREWITHUNIT(IFCREAL(9.E-01),#1);")
        << out;
    EXPECT_EQ(Target(out, "#7=IFCDERIVEDUNIT((#8,#"), "IFCDERIVEDUNITELEMENT(#2,-1);") << out;
    // Both new elements are members, the one without a unit too.
    const size_t derived = out.find("#7=IFCDERIVEDUNIT((");
    ASSERT_NE(derived, std::string::npos) << out;
    const std::string line = out.substr(derived, out.find('\n', derived) - derived);
    EXPECT_EQ(std::count(line.begin(), line.end(), '#'), 4) << line;
    EXPECT_NE(out.find("#9=IFCUNITASSIGNMENT((#1,#2,#6,#7,#5));"), std::string::npos) << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

TEST_P(InterfaceTest, PlacementChains) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    auto placement = [&](uint32_t n) { return At<IFC::VirtualLocalPlacement>(*model, n); };
    EXPECT_EQ(placement(16)->GetRootPlacement(), placement(14));
    EXPECT_EQ(placement(15)->GetRootPlacement(), placement(14));
    EXPECT_EQ(placement(14)->GetRootPlacement(), nullptr);
    EXPECT_EQ(placement(22)->GetRootPlacement(), nullptr);  // a grid placement is no local root
    const IFC::VirtualLocalPlacement* cyclic = placement(23)->GetRootPlacement();
    EXPECT_TRUE(cyclic == placement(24)) << "the climb ends where the chain comes back";

    placement(14)->SetPlacementRelTo(Entity(*model, 17));
    EXPECT_EQ(placement(16)->GetRootPlacement(), placement(17));
    EXPECT_EQ(placement(14)->GetRootPlacement(), placement(17));
    // Neither a point nor null is an object placement: the parent is unset.
    placement(15)->SetPlacementRelTo(Entity(*model, 10));
    EXPECT_EQ(placement(16)->GetRootPlacement(), placement(15));
    placement(22)->SetPlacementRelTo(nullptr);

    EXPECT_EQ(placement(17)->GetRelativePlacement(), Entity(*model, 13));
    placement(17)->SetRelativePlacement(Entity(*model, 11));  // a direction is no axis placement
    EXPECT_EQ(placement(17)->GetRelativePlacement(), nullptr);

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#14=IFCLOCALPLACEMENT(#17,#13);"), std::string::npos) << out;
    EXPECT_NE(out.find("#15=IFCLOCALPLACEMENT($,#13);"), std::string::npos) << out;
    EXPECT_EQ(out.find("#17=IFCLOCALPLACEMENT($,#13);"), std::string::npos) << out;
    EXPECT_NE(out.find("#22=IFCLOCALPLACEMENT($,#13);"), std::string::npos) << out;
    EXPECT_NE(out.find("#19=IFCVIRTUALGRIDINTERSECTION((#20,#20),(0.,2.));"), std::string::npos) << out;
}

TEST_P(InterfaceTest, PointsAndDirections) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    auto* flat = At<IFC::VirtualIfcDirection>(*model, 11);
    ASSERT_NE(flat, nullptr);
    IFC::DirectionVector d = flat->GetDirectionRatios();
    EXPECT_EQ(d.x, 1.0);
    EXPECT_EQ(d.y, 0.0);
    EXPECT_EQ(d.z, 0.0);  // a two-ratio direction has no third ratio
    EXPECT_TRUE(d.nonZero);
    EXPECT_FALSE(At<IFC::VirtualIfcDirection>(*model, 12)->GetDirectionRatios().nonZero);
    flat->SetDirectionRatios(0, 0, 1);  // always three ratios
    d = flat->GetDirectionRatios();
    EXPECT_EQ(d.z, 1.0);

    auto* point = At<IFC::VirtualIfcCartesianPoint>(*model, 10);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetCoordinates(), (std::vector<double>{0.0, 0.0, 0.0}));
    point->SetCoordinates({3.0, 0.0, -2.0});
    EXPECT_EQ(point->GetCoordinates(), (std::vector<double>{3.0, 0.0, -2.0}));

    auto* axis = At<IFC::VirtualIfcAxis2Placement3D>(*model, 13);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetAxis(), nullptr);
    axis->SetPlacement(Entity(*model, 10), Entity(*model, 11), Entity(*model, 10));  // a point is no direction
    EXPECT_EQ(axis->GetAxis(), Entity(*model, 11));
    EXPECT_EQ(axis->GetRefDirection(), nullptr);

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#10=IFCCARTESIANPOINT((3.,0.,-2.));"), std::string::npos) << out;
    EXPECT_NE(out.find("#11=IFCDIRECTION((0.,0.,1.));"), std::string::npos) << out;
    EXPECT_NE(out.find("#12=IFCDIRECTION((0.,0.));"), std::string::npos) << out;
    EXPECT_NE(out.find("#13=IFCAXIS2PLACEMENT3D(#10,#11,$);"), std::string::npos) << out;
}

TEST_P(InterfaceTest, QuantitiesEditAndCloneAsNewInstances) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    model->container->FillParentsLists(true, 0, 0, 0, nullptr, false);
    IFC::IfcEntity* length = Entity(*model, 40);
    ASSERT_FALSE(length->parents.empty());
    EXPECT_EQ(At<IFC::VIfcProperty>(*model, 40)->entityNumber, 40);
    EXPECT_EQ(At<IFC::VIfcProperty>(*model, 40)->GetName(), L"Length");

    // A quantity clone is a new instance with the same values and unit; the
    // source is not touched when the clone changes.
    std::unique_ptr<IFC::IfcEntity> copy(At<IFC::Prototype>(*model, 40)->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->marker, 0);
    EXPECT_TRUE(copy->parents.empty());
    EXPECT_STREQ(copy->GetTypeName(), L"IfcQuantityLength");
    IFC::ReferenceQueue refs;
    copy->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].entity, Entity(*model, 1));
    auto* copied = dynamic_cast<IFC::VQuantityProperty*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(dynamic_cast<IFC::VIfcProperty*>(copy.get())->entityNumber, 0);
    copied->SetValue(12.5);

    // The quantity editors.
    std::wstring name = L"Depth";
    IFC::IfcEntity* unit = nullptr;
    IFC::IfcEntity* qtoCopy = nullptr;
    {
        IFC::CreationScope scope(model->container);
        auto* count = At<IFC::VQuantityProperty>(*model, 41);
        count->SetValue(7);
        unit = count->SetSIUnit(0, 15, false, 15);  // METRE, LENGTHUNIT, no prefix
        At<IFC::VQuantityProperty>(*model, 40)->SetName(name.c_str());
        qtoCopy = At<IFC::Prototype>(*model, 42)->Clone();
    }
    name.assign(L"XXXXX");
    EXPECT_EQ(At<IFC::VIfcProperty>(*model, 40)->GetName(), L"Depth");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(dynamic_cast<IFC::VIfcSIUnit*>(unit)->GetPrefixText(), L"");

    // An element quantity clone: a new GlobalId, the owner history kept, new
    // clones of its quantities.
    ASSERT_NE(qtoCopy, nullptr);
    auto* root = dynamic_cast<IFC::VirtualIfcRoot*>(qtoCopy);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->GetGlobalId(), nullptr);
    EXPECT_EQ(std::strlen(root->GetGlobalId()), 22u);
    EXPECT_STRNE(root->GetGlobalId(), "0Qto0000000000000000AA");
    auto* quantities = dynamic_cast<IFC::VIfcElementQuantitySet*>(qtoCopy);
    ASSERT_NE(quantities, nullptr);
    quantities->AddQuantity(Entity(*model, 10));  // a point is no quantity
    quantities->AddQuantity(nullptr);
    IFC::IfcEntity* clonedCount = quantities->RemoveQuantityByName(L"Count");
    ASSERT_NE(clonedCount, nullptr);
    EXPECT_NE(clonedCount, Entity(*model, 41));
    EXPECT_EQ(quantities->RemoveQuantityByName(L"Count"), nullptr);
    EXPECT_EQ(quantities->RemoveQuantityByName(L"depth"), nullptr);  // case counts
    refs.clear();
    qtoCopy->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 2u);  // the owner history and the cloned length
    EXPECT_EQ(refs[0].entity, Entity(*model, 34));
    EXPECT_NE(refs[1].entity, length);
    EXPECT_GT(refs[1].entity->marker, 42);

    model->container->AddEntity(qtoCopy);
    const std::string tail = GetParam().quantityTail;
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#40=IFCQUANTITYLENGTH('Depth',$,#1,3000." + tail + ");"), std::string::npos) << out;
    EXPECT_EQ(Target(out, "#41=IFCQUANTITYCOUNT('Count',$,#"), "IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);") << out;
    EXPECT_NE(out.find(",7" + tail + ");"), std::string::npos) << out;
    EXPECT_NE(out.find("=IFCELEMENTQUANTITY('" + std::string(root->GetGlobalId()) + "',#34,'Qto',$,$,(#"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

TEST_P(InterfaceTest, SingleValueSetters) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    EXPECT_EQ(At<IFC::VIfcProperty>(*model, 52)->entityNumber, 52);
    std::wstring text = L"Steel";
    IFC::IfcEntity* unit = nullptr;
    {
        IFC::CreationScope scope(model->container);
        auto* single = At<IFC::VIfcPropertySingleValue>(*model, 52);
        ASSERT_NE(single, nullptr);
        EXPECT_TRUE(single->SetLabelValue(text.c_str()));
        single->SetName(text.c_str());
        unit = single->SetSIUnit(10, 15, true, 15);  // MILLI, METRE, LENGTHUNIT
        EXPECT_TRUE(At<IFC::VIfcPropertySingleValue>(*model, 51)->SetBooleanValue(false));
        EXPECT_FALSE(At<IFC::VIfcPropertySingleValue>(*model, 51)->SetUnit(nullptr));
        EXPECT_TRUE(At<IFC::VIfcPropertySingleValue>(*model, 50)->SetRealValue(2.0));
        EXPECT_TRUE(At<IFC::VIfcPropertySingleValue>(*model, 50)->SetUnit(At<IFC::VIfcNamedUnit>(*model, 5)));
    }
    text.assign(L"Stone");
    EXPECT_EQ(At<IFC::VIfcProperty>(*model, 52)->GetName(), L"Steel");
    ASSERT_NE(unit, nullptr);
    EXPECT_GT(unit->marker, 52);

    const std::string out = Written(*model);
    EXPECT_EQ(Target(out, "#52=IFCPROPERTYSINGLEVALUE('Steel',$,IFCIDENTIFIER('Steel'),#"),
              "IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);")
        << out;
    EXPECT_NE(out.find("#51=IFCPROPERTYSINGLEVALUE('B',$,IFCBOOLEAN(.F.),$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#50=IFCPROPERTYSINGLEVALUE('A',$,IFCREAL(2.),#5);"), std::string::npos) << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Schemas, InterfaceTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SchemaRow>& info) { return std::string(info.param.schema); });

// IFC2X3 statements that the later schemas write otherwise, read and written
// back unchanged: stored attributes that the schema derives ("*"), attributes
// read as optional, plain integers and reals where later schemas have types,
// binary pixel values.
class Ifc2x3StatementTest : public SchemaModelTest {};

TEST_F(Ifc2x3StatementTest, StatementsComeBackAsWritten) {
    const char* statements[] = {
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
        "#2=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);",
        "#3=IFCSIUNIT(#2,.LENGTHUNIT.,$,.METRE.);",
        "#4=IFCCARTESIANPOINT((0.,0.,0.));",
        "#5=IFCVERTEXPOINT(#4);",
        "#6=IFCEDGE(#5,#5);",
        "#7=IFCORIENTEDEDGE(*,*,#6,.T.);",
        "#8=IFCCLASSIFICATION($,$,$,'Building elements');",
        "#9=IFCCALENDARDATE(24,12,2007);",
        "#10=IFCCOORDINATEDUNIVERSALTIMEOFFSET(1,$,.AHEAD.);",
        "#11=IFCLOCALTIME(9,$,$,#10,$);",
        "#12=IFCLOCALTIME(9,30,1.5E+00,$,1);",
        "#13=IFCDATEANDTIME(#9,#12);",
        "#14=IFCPIXELTEXTURE(.T.,.F.,.TEXTURE.,$,2,1,3,(\"0FF00FF\",\"000FF00\"));",
        "#15=IFCMATERIAL('Brick');",
        "#16=IFCMATERIALLAYER(#15,200.,.U.);",
        "#17=IFCMATERIALLAYER($,200.,$);",
        "#18=IFCDIRECTION((0.,1.));",
        "#19=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#4,$,$,$,2.);",
        "#20=IFCTEXTSTYLETEXTMODEL($,'left',$,$,$,$,IFCLENGTHMEASURE(1.2E+00));",
        "#21=IFCPOSTALADDRESS($,$,$,$,('Main Street 1','Flat 2'),$,$,$,$,$);",
        "#22=IFCTABLE('',());",
        "#23=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.F.,#24);",
        "#24=IFCPOLYLINE((#4,#4));",
        "#25=IFCOFFSETCURVE2D(#24,1.,.U.);",
        "#26=IFCCONNECTIONPOINTECCENTRICITY(#4,$,$,2.,$);",
        "#27=IFCGENERALMATERIALPROPERTIES(#15,$,2.5E-01,7850.);",
    };
    std::string data;
    for (const char* s : statements) data += std::string(s) + "\n";
    auto model = Load(data, "IFC2X3");
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    const std::string out = Written(*model);
    for (const char* s : statements) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;

    // Stored "derived" attributes read as null references and are not
    // collected; optional attributes given as "$" are unset.
    IFC::ReferenceQueue refs;
    Entity(*model, 7)->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].entity, Entity(*model, 6));
    EXPECT_EQ(At<IFC::VIfcSIUnit>(*model, 3)->GetUnitText(), L".METRE.,");
}

// A class with a mandatory set of references (its own or inherited) is empty
// once no member of the set is live; lists and optional or open sets never
// make their holder empty.
TEST_F(Ifc2x3StatementTest, EmptyOnceTheMandatorySetHasNoLiveMember) {
    auto model = Load(
        "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#2=IFCPOLYLOOP((#1,#1,#1));\n"
        "#3=IFCFACEBOUND(#2,.T.);\n"
        "#4=IFCFACE((#3));\n"
        "#5=IFCCONNECTEDFACESET((#4));\n"
        "#6=IFCGEOMETRICCURVESET((#1));\n"
        "#7=IFCPRESENTATIONLAYERWITHSTYLE('L',$,(#1),$,.T.,.F.,.U.,(#8));\n"
        "#8=IFCCURVESTYLE('C',$,$,$);\n"
        "#9=IFCSHAPEREPRESENTATION(#10,'Body','Curve',(#1));\n"
        "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);\n"
        "#11=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
        "#12=IFCANNOTATIONFILLAREA(#13,(#13));\n"
        "#13=IFCPOLYLINE((#1,#1));\n"
        "#14=IFCMATERIAL('M');\n"
        "#15=IFCMATERIALLAYER(#14,1.,$);\n"
        "#16=IFCMATERIALLAYERSET((#15),$);\n"
        "#17=IFCEXTENDEDMATERIALPROPERTIES(#14,(#18),$,'P');\n"
        "#18=IFCPROPERTYSINGLEVALUE('A',$,$,$);\n"
        "#19=IFCUNITASSIGNMENT((#20));\n"
        "#20=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
        "#21=IFCTABLEROW((IFCREAL(1.)),.F.);\n"
        "#22=IFCCURVEBOUNDEDPLANE(#23,#13,(#13));\n"
        "#23=IFCPLANE(#11);\n",
        "IFC2X3");
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    const struct {
        uint32_t number;
        bool emptyAfter;
    } cases[] = {
        {2, true},    // a list of points, fewer than two left
        {4, true},    // Bounds
        {5, true},    // CfsFaces
        {6, true},    // Elements, inherited
        {7, true},    // AssignedItems, inherited; LayerStyles do not count
        {9, true},    // Items of a representation subtype
        {12, false},  // optional InnerBoundaries
        {16, true},   // a list of layers
        {17, true},   // ExtendedProperties
        {19, true},   // Units
        {21, false},  // a list of cells
        {22, false},  // InnerBoundaries of lower bound 0
    };
    for (const auto& c : cases) EXPECT_FALSE(Entity(*model, c.number)->IsEmptyAggregate()) << "#" << c.number;
    for (uint32_t deleted : {1u, 3u, 4u, 13u, 15u, 18u, 20u}) Entity(*model, deleted)->marker = IFC::MarkerDeleted;
    for (const auto& c : cases)
        EXPECT_EQ(Entity(*model, c.number)->IsEmptyAggregate(), c.emptyAfter) << "#" << c.number;
}

}  // namespace
