// The IFC4X1 classes through the toolkit's interfaces, on small files:
// placements, units, properties, quantities and their clones, and the
// attribute rules that reach the written file.
#include <cmath>
#include <cstring>
#include <deque>

#include "ifc/core/classes/InterfaceBodies.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;
using namespace IFC4X1;

// Wall #6 hangs on the chain #5, #4, #3, and #3 is relative to nothing. Wall #7 has no placement,
// wall #10 enters the cycle of #8 and #9, and wall #17 stands on a grid placement. Each case of
// the root search has its own wall, so a change to one statement disturbs one case.
const char* kPlacements =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
    "#3=IFCLOCALPLACEMENT($,#2);\n"
    "#4=IFCLOCALPLACEMENT(#3,#2);\n"
    "#5=IFCLOCALPLACEMENT(#4,#2);\n"
    "#6=IFCWALL('0Wall1000000000000000A',$,'W',$,$,#5,$,$,.STANDARD.);\n"
    "#7=IFCWALL('0Wall2000000000000000A',$,'W',$,$,$,$,$,$);\n"
    // A cycle: #8 above #9 above #8.
    "#8=IFCLOCALPLACEMENT(#9,#2);\n"
    "#9=IFCLOCALPLACEMENT(#8,#2);\n"
    "#10=IFCWALL('0Wall3000000000000000A',$,'W',$,$,#8,$,$,$);\n"
    "#11=IFCDIRECTION((1.,0.));\n"
    "#12=IFCDIRECTION((0.,0.,0.));\n"
    "#13=IFCGRIDPLACEMENT(#14,$);\n"
    "#14=IFCVIRTUALGRIDINTERSECTION((#15,#15),(0.,0.));\n"
    "#15=IFCGRIDAXIS($,#16,.T.);\n"
    "#16=IFCPOLYLINE((#1,#1));\n"
    "#17=IFCWALL('0Wall4000000000000000A',$,'W',$,$,#13,$,$,$);\n";

// The root search starts at the product's own placement and goes up through the placements it is
// relative to. Both ways of ending are covered, a placement relative to nothing and a chain that
// returns to itself, as well as products that have no local placement to start from.
TEST_F(Ifc4x1Test, PlacementRootFollowsTheChainAndStopsOnCycles) {
    auto model = Load(kPlacements);
    ASSERT_FALSE(AnyWrongArgument());
    auto* wall = At<IFC::VirtualIfcProduct>(*model, 6);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->GetPlacementRoot(), At<IFC::VirtualLocalPlacement>(*model, 3));
    // A placement relative to nothing is its own root.
    EXPECT_EQ(At<IFC::VirtualLocalPlacement>(*model, 3)->GetRootPlacement(), nullptr);

    // A cyclic chain ends: the root is the last placement before the chain comes back.
    auto* cyclic = At<IFC::VirtualIfcProduct>(*model, 10);
    // From #10 the walk goes to #8, then #9, whose parent is #8 again. That one was already
    // visited, so #9 is the answer. Without the visited test this call would not return.
    EXPECT_EQ(cyclic->GetPlacementRoot(), At<IFC::VirtualLocalPlacement>(*model, 9));

    // A grid placement has no local root; nothing changes.
    auto* gridded = At<IfcWall>(*model, 17);
    // Null here means that the placement is of another kind, not that it is missing. A caller has
    // to allow for null even when the product is placed.
    EXPECT_EQ(gridded->GetPlacementRoot(), nullptr);
    // The query must not replace the grid placement with a new local one, as it does below for a
    // wall with no placement at all.
    EXPECT_EQ(gridded->ObjectPlacement.value, At<IfcObjectPlacement>(*model, 13));

    // A product without placement gets one, once, marked as created by the query.
    auto* bare = At<IfcWall>(*model, 7);
    // This getter changes the model: wall #7 has "$" as its placement, so the call makes one and
    // attaches it to the wall.
    IFC::VirtualLocalPlacement* made = bare->GetPlacementRoot();
    ASSERT_NE(made, nullptr);
    // The marker is a special value and not yet an instance number, which lets the caller
    // recognise a placement that still has to be added to the container.
    EXPECT_EQ(made->marker, IFC::MarkerCreatedPlacement);
    // The second call finds the placement attached by the first. A new one on each call would
    // leave the earlier pointers pointing at something the wall no longer uses.
    EXPECT_EQ(bare->GetPlacementRoot(), made);
    IFC::ReferenceQueue refs;
    bare->CollectReferences(refs);
    // All other references of wall #7 are "$", so the created placement is the single entry in the
    // queue.
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].entity, static_cast<IFC::IfcEntity*>(made));
    // ObjectPlacement may be unset in the schema, so the reference is reported as optional. Code
    // that deletes instances can then drop the reference and keep the wall.
    EXPECT_TRUE(refs[0].optional);
    model->container->AddEntity(made);  // the caller's step
}

// Points, directions and axis placements are edited through the schema-neutral interfaces, and the
// edits are then looked for in the written text. The order matters: #11 is changed first and then
// used as the axis of #2.
TEST_F(Ifc4x1Test, DirectionsAndPointsThroughTheirInterfaces) {
    auto model = Load(kPlacements);
    IFC::DirectionVector flat = At<IFC::VirtualIfcDirection>(*model, 11)->GetDirectionRatios();
    EXPECT_EQ(flat.x, 1.0);
    EXPECT_EQ(flat.z, 0.0);  // a two-ratio direction reads no third ratio
    // The flag tells a usable direction from a zero vector: (1.,0.) sets it, while (0.,0.,0.) of
    // #12 does not.
    EXPECT_TRUE(flat.nonZero);
    EXPECT_FALSE(At<IFC::VirtualIfcDirection>(*model, 12)->GetDirectionRatios().nonZero);
    // Direction #11 was read with two ratios. Setting three replaces the whole list, so it is
    // written as (0.,0.,1.).
    At<IFC::VirtualIfcDirection>(*model, 11)->SetDirectionRatios(0, 0, 1);

    auto* point = At<IFC::VirtualIfcCartesianPoint>(*model, 1);
    // The number of coordinates follows the vector passed in, so the three-dimensional point #1
    // becomes two-dimensional.
    point->SetCoordinates({1.5, 2.0});
    EXPECT_EQ(point->GetCoordinates(), (std::vector<double>{1.5, 2.0}));

    auto* axis = At<IFC::VirtualIfcAxis2Placement3D>(*model, 2);
    // The arguments are location, axis and reference direction, given as plain entities. Each must
    // be of the type its attribute needs; one that does not fit leaves the attribute null instead
    // of being stored under a wrong type.
    axis->SetPlacement(model->container->FindByOriginalNumber(1), model->container->FindByOriginalNumber(11),
                       model->container->FindByOriginalNumber(1));  // a point is no direction
    EXPECT_EQ(axis->GetAxis(), model->container->FindByOriginalNumber(11));
    EXPECT_EQ(axis->GetRefDirection(), nullptr);

    const std::string out = Written(*model);
    // Reals with a fraction are written with an exponent, 1.5 as 1.5E+00, and whole values with a
    // bare point, 2.0 as "2.". The searches in these tests depend on this exact form.
    EXPECT_NE(out.find("=IFCCARTESIANPOINT((1.5E+00,2.));"), std::string::npos) << out;
    EXPECT_NE(out.find("=IFCDIRECTION((0.,0.,1.));"), std::string::npos) << out;
    EXPECT_NE(out.find("=IFCAXIS2PLACEMENT3D(#1,#11,$);"), std::string::npos) << out;
}

// The fixture has one unit of each kind the test edits: plain SI units with and without a prefix,
// a conversion-based degree built on the radian #5, and a derived unit with one element. Its
// numbers end at 9, which the checks on new instances rely on.
const char* kUnits =
    "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#2=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
    "#3=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
    "#4=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#5);\n"
    "#5=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
    "#6=IFCCONVERSIONBASEDUNIT(#3,.PLANEANGLEUNIT.,'DEGREE',#4);\n"
    "#7=IFCDERIVEDUNIT((#8),.LINEARVELOCITYUNIT.,$);\n"
    "#8=IFCDERIVEDUNITELEMENT(#1,1);\n"
    "#9=IFCUNITASSIGNMENT((#1,#2,#6,#7));\n";

TEST_F(Ifc4x1Test, UnitInterfacesGiveTheWrittenTexts) {
    auto model = Load(kUnits);
    ASSERT_FALSE(AnyWrongArgument());
    auto* milli = At<IFC::VIfcSIUnit>(*model, 1);
    // The texts are pieces of a STEP statement, so they carry the enclosing points and the
    // trailing comma. The unit text is the prefix when there is one, here MILLI, and otherwise the
    // name, as SQUARE_METRE for #2 below.
    EXPECT_EQ(milli->GetUnitText(), L".MILLI.,");
    EXPECT_EQ(milli->GetPrefixText(), L".MILLI.,");
    EXPECT_EQ(milli->GetNameText(), L".METRE.,");
    EXPECT_EQ(milli->GetUnitTypeText(), L".LENGTHUNIT.,");
    auto* area = At<IFC::VIfcSIUnit>(*model, 2);
    EXPECT_EQ(area->GetUnitText(), L".SQUARE_METRE.,");
    EXPECT_EQ(area->GetPrefixText(), L"");
    // The first member says whether a value is present. With false the 3 beside it is ignored and
    // the prefix is written as "$".
    area->SetPrefix(IFC::OptionalEnum{false, 3});
    // 9999 matches no unit type. The text falls back to "$," and no enumeration name is looked up
    // outside the range.
    area->SetUnitType(9999);
    EXPECT_EQ(area->GetUnitTypeText(), L"$,");
    // The unit select is a base of its own with its own entityNumber, hence the qualified name. It
    // has to hold the instance number too, or references made through the select would not lead to
    // #1.
    EXPECT_EQ(At<IfcSIUnit>(*model, 1)->IfcUnit::entityNumber, 1);

    auto* degree = At<IFC::VIfcConversionBasedUnit>(*model, 6);
    EXPECT_EQ(degree->GetName(), L"DEGREE");
    EXPECT_EQ(degree->GetUnitTypeText(), L".PLANEANGLEUNIT.,");

    // Units edited inside a creation scope are numbered in the container and
    // keep their texts in its pool, however short-lived the caller's text.
    std::wstring name = L"GRAD";
    IFC::IfcEntity* measure = nullptr;
    IFC::IfcEntity* element = nullptr;
    {
        IFC::CreationScope scope(model->container);
        // The factor and the base unit go into a new measure, and the degree is pointed at it in
        // place of #4. The scope has to be open at this moment for the measure to get a number.
        measure = degree->SetConversion(name.c_str(), 0.9, At<IFC::VIfcNamedUnit>(*model, 5));
        element = At<IFC::VIfcDerivedUnit>(*model, 7)->AddElement(At<IFC::VIfcNamedUnit>(*model, 2), -1);
    }
    // The new text is as long as the old one, so it overwrites the same buffer. A unit that had
    // kept the caller's pointer would now be named XXXX.
    name.assign(L"XXXX");
    // For a live instance the marker is its number. The file uses 1 to 9, so a larger value proves
    // that the measure was numbered by the container.
    EXPECT_GT(measure->marker, 9);
    EXPECT_GT(element->marker, 9);
    EXPECT_EQ(degree->GetName(), L"GRAD");
    At<IFC::VirtualIfcUnitAssignment>(*model, 9)->AddUnit(nullptr);  // nothing null enters the set

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);"), std::string::npos) << out;
    EXPECT_NE(out.find("#2=IFCSIUNIT(*,$,$,.SQUARE_METRE.);"), std::string::npos) << out;
    // Target follows the reference at the end of the given start of a statement and returns the
    // statement it leads to. The number of the new measure therefore need not be known here.
    EXPECT_EQ(Target(out, "#6=IFCCONVERSIONBASEDUNIT(#3,.PLANEANGLEUNIT.,'GRAD',#"),
              "IFCMEASUREWITHUNIT(IFCREAL(9.E-01),#5);")
        << out;
    EXPECT_EQ(Target(out, "#7=IFCDERIVEDUNIT((#8,#"), "IFCDERIVEDUNITELEMENT(#2,-1);") << out;
    EXPECT_NE(out.find("#9=IFCUNITASSIGNMENT((#1,#2,#6,#7));"), std::string::npos) << out;
    // An instance that was never numbered would be referred to as #0, which would break the
    // written file.
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

// An aggregate counts as empty when too few live members remain for the instance to make sense.
// Members marked deleted stay in the list but are not counted, so the answers change below without
// any list being edited.
TEST_F(Ifc4x1Test, EmptyAggregateTests) {
    auto model = Load(
        "#1=IFCCARTESIANPOINT((0.,0.));\n"
        "#2=IFCUNITASSIGNMENT(());\n"
        "#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
        "#4=IFCUNITASSIGNMENT((#3));\n"
        "#5=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n"
        "#6=IFCCIRCLEPROFILEDEF(.AREA.,$,$,2.);\n"
        "#7=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#5,#6),$);\n"
        "#8=IFCLINE(#1,#9);\n"
        "#9=IFCVECTOR(#10,1.);\n"
        "#10=IFCDIRECTION((1.,0.));\n"
        "#11=IFCTRIMMEDCURVE(#8,(#1),(IFCPARAMETERVALUE(1.)),.T.,.CARTESIAN.);\n"
        "#12=IFCPRESENTATIONLAYERWITHSTYLE('L',$,(#1),$,.U.,.U.,.U.,());\n");
    ASSERT_FALSE(AnyWrongArgument());
    auto empty = [&](uint32_t n) { return model->container->FindByOriginalNumber(n)->IsEmptyAggregate(); };
    EXPECT_TRUE(empty(2));
    EXPECT_FALSE(empty(4));
    // A composite profile needs at least two profiles, and both #5 and #6 are still live here.
    EXPECT_FALSE(empty(7));
    EXPECT_FALSE(empty(11));
    EXPECT_FALSE(empty(12));  // LayerStyles is not tested
    EXPECT_FALSE(empty(1));

    // Unit #3 is the only member of #4, so marking it is enough to make the assignment empty.
    model->container->FindByOriginalNumber(3)->marker = IFC::MarkerDeleted;
    EXPECT_TRUE(empty(4));
    model->container->FindByOriginalNumber(6)->marker = IFC::MarkerDeleted;
    EXPECT_TRUE(empty(7));  // fewer than two live profiles
    // One mark empties two instances: point #1 is the only member of Trim1 in #11 and the only
    // assigned item of #12. That Trim2 still holds a parameter value does not save the curve.
    model->container->FindByOriginalNumber(1)->marker = IFC::MarkerDeleted;
    EXPECT_TRUE(empty(11));  // Trim1 has no live member
    EXPECT_TRUE(empty(12));
}

// The model is read, changed by a deletion mark and a cleared representation, and then written.
// Statements that were not touched must come out as they went in, including "*", "$" and the
// unknown logical value.
TEST_F(Ifc4x1Test, AttributeRulesReachTheWrittenFile) {
    auto model = Load(
        "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
        "#3=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#2,$);\n"
        "#4=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#3,$,.MODEL_VIEW.,$);\n"
        "#5=IFCPOLYLINE((#1,#6,#7));\n"
        "#6=IFCCARTESIANPOINT((1.,0.,0.));\n"
        "#7=IFCCARTESIANPOINT((2.,0.,0.));\n"
        "#8=IFCSHAPEREPRESENTATION(#4,'Body','Curve',(#5));\n"
        "#9=IFCPRODUCTDEFINITIONSHAPE($,$,(#8));\n"
        "#10=IFCLOCALPLACEMENT($,#2);\n"
        "#11=IFCSITE('0Site000000000000000AA',$,'S',$,$,#10,#9,$,.ELEMENT.,(51,30,0),$,$,$,$);\n"
        "#12=IFCBUILDING('0Bldg000000000000000AA',$,'B',$,$,#10,$,$,.FANCY.,$,$,$);\n"
        "#13=IFCRELINTERFERESELEMENTS('0Rel0000000000000000AA',$,$,$,#14,#14,$,$,.U.);\n"
        "#14=IFCWALL('0Wall1000000000000000A',$,'W',$,$,#10,$,$,$);\n"
        "#15=IFCSURFACESTYLERENDERING(#16,$,$,$,$,$,$,$,.PHONG.);\n"
        "#16=IFCCOLOURRGB($,1.,0.5,0.);\n");
    // .FANCY. is no composition type: said, and the optional value is left
    // unset (written "$").
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"Enumeration IfcElementCompositionEnum does not contain: \"FANCY\""), std::wstring::npos);
    auto* building = At<IfcBuilding>(*model, 12);
    EXPECT_FALSE(building->CompositionType.has);

    // The derived attributes of a sub-context stay derived.
    auto* sub = At<IfcGeometricRepresentationSubContext>(*model, 4);
    EXPECT_EQ(sub->ParentContext, At<IfcGeometricRepresentationContext>(*model, 3));

    // A deleted member leaves no trace; the site loses its representation.
    model->container->FindByOriginalNumber(6)->marker = IFC::MarkerDeleted;
    // The site only lets go of #9; its own placement #10 remains.
    At<IFC::IfcSiteVirtual>(*model, 11)->ClearRepresentation();
    IFC::ReferenceQueue refs;
    model->container->FindByOriginalNumber(11)->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 1u);  // the placement alone

    const std::string out = Written(*model);
    // The four inherited attributes are derived in a sub-context and must be written as "*".
    // Writing "$" or a copy of the parent's values would change the meaning of the statement.
    EXPECT_NE(out.find("#4=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#3,$,.MODEL_VIEW.,$);"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#3=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#2,$);"), std::string::npos) << out;
    // The list was (#1,#6,#7). The deleted point #6 is left out together with its comma, and the
    // order of the others is kept.
    EXPECT_NE(out.find("#5=IFCPOLYLINE((#1,#7));"), std::string::npos) << out;
    EXPECT_NE(out.find("#11=IFCSITE('0Site000000000000000AA',$,'S',$,$,#10,$,$,.ELEMENT.,(51,30,0),$,$,$,$);"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#12=IFCBUILDING('0Bldg000000000000000AA',$,'B',$,$,#10,$,$,$,$,$,$);"), std::string::npos)
        << out;
    // .U. is a value of its own, unknown, and must not turn into false or "$".
    EXPECT_NE(out.find("#13=IFCRELINTERFERESELEMENTS('0Rel0000000000000000AA',$,$,$,#14,#14,$,$,.U.);"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#15=IFCSURFACESTYLERENDERING(#16,$,$,$,$,$,$,$,.PHONG.);"), std::string::npos) << out;
}

// Properties #2 and #4 share the name A so that removal by name meets a duplicate. Property #4
// also has no value, which gives the setters an empty start. The numbers end at 11.
const char* kProperties =
    "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
    "#2=IFCPROPERTYSINGLEVALUE('A',$,IFCLABEL('x'),$);\n"
    "#3=IFCPROPERTYSINGLEVALUE('B',$,IFCREAL(2.5),#1);\n"
    "#4=IFCPROPERTYSINGLEVALUE('A',$,$,$);\n"
    "#5=IFCPROPERTYSET('0Pset000000000000000AA',$,'Pset',$,(#2,#3,#4));\n"
    "#6=IFCQUANTITYLENGTH('Length',$,#1,3000.,$);\n"
    "#7=IFCQUANTITYCOUNT('Count',$,$,4.,$);\n"
    "#8=IFCELEMENTQUANTITY('0Qto0000000000000000AA',$,'Qto',$,$,(#6,#7));\n"
    "#9=IFCWALL('0Wall1000000000000000A',$,'W',$,$,$,$,$,$);\n"
    "#10=IFCRELDEFINESBYPROPERTIES('0Rel0000000000000000AA',$,$,$,(#9),#5);\n"
    "#11=IFCPROPERTYLISTVALUE('L',$,(IFCLABEL('a'),IFCLABEL('b')),$);\n";

TEST_F(Ifc4x1Test, PropertySetEditing) {
    auto model = Load(kProperties);
    ASSERT_FALSE(AnyWrongArgument());
    auto* pset = At<IFC::VirtualIfcPropertySet>(*model, 5);
    auto* set = At<IfcPropertySet>(*model, 5);
    pset->AddProperty(model->container->FindByOriginalNumber(9));  // a wall is no property
    pset->AddProperty(nullptr);
    EXPECT_EQ(set->HasProperties.items.size(), 3u);
    // One call removes one property, the first match in list order: #2 goes first, then #4. To
    // clear all duplicates of a name, a caller repeats the call until it returns null.
    EXPECT_EQ(pset->RemovePropertyByName(L"A"), model->container->FindByOriginalNumber(2));
    EXPECT_EQ(pset->RemovePropertyByName(L"A"), model->container->FindByOriginalNumber(4));
    EXPECT_EQ(pset->RemovePropertyByName(L"a"), nullptr);
    EXPECT_EQ(set->HasProperties.items.size(), 1u);
    pset->ClearProperties();
    // A set without properties reports itself as an empty aggregate, in the same way as a unit
    // assignment without units.
    EXPECT_TRUE(set->IsEmptyAggregate());

    auto* relation = At<IFC::VirtualPropertyRelation>(*model, 10);
    std::deque<IFC::IfcEntity*> related;
    // The return value is the number of related objects, here the one wall #9.
    EXPECT_EQ(relation->CollectRelatedObjects(related), 1);
    relation->AddRelatedObject(model->container->FindByOriginalNumber(1));  // a unit is no object
    EXPECT_FALSE(relation->RemoveRelatedObjectByGlobalId("nothing"));
    // The objects are matched by their GlobalId. The list is empty afterwards, which also shows
    // that the unit offered above was not taken in.
    EXPECT_TRUE(relation->RemoveRelatedObjectByGlobalId("0Wall1000000000000000A"));
    EXPECT_TRUE(At<IfcRelDefinesByProperties>(*model, 10)->RelatedObjects.items.empty());
}

// Value, name and unit of a single value are replaced through its interface. Text must be copied
// and a new unit must be numbered, since both outlast the caller's variables and the creation
// scope.
TEST_F(Ifc4x1Test, SingleValueSettersMakeOwnedValuesAndUnits) {
    auto model = Load(kProperties);
    auto* single = At<IFC::VIfcPropertySingleValue>(*model, 4);
    std::wstring text = L"Steel";
    IFC::IfcEntity* unit = nullptr;
    {
        IFC::CreationScope scope(model->container);
        single->SetLabelValue(text.c_str());
        single->SetName(text.c_str());
        unit = single->SetSIUnit(10, 15, true, 15);  // MILLI, METRE, LENGTHUNIT
    }
    // Both words have five letters, so the buffer is reused, and a setter that only kept the
    // pointer would give Stone below.
    text.assign(L"Stone");
    EXPECT_EQ(single->GetName(), L"Steel");
    ASSERT_NE(unit, nullptr);
    EXPECT_GT(unit->marker, 11);
    auto* other = At<IFC::VIfcPropertySingleValue>(*model, 3);
    // The value type changes along with the value: IFCREAL(2.5) becomes IFCBOOLEAN(.F.). The unit
    // is cleared separately in the next step, because a new value does not remove it.
    other->SetBooleanValue(false);
    other->SetUnit(nullptr);
    auto* third = At<IFC::VIfcPropertySingleValue>(*model, 2);
    third->SetRealValue(2.0);

    const std::string out = Written(*model);
    // The text given to SetLabelValue is written as IFCIDENTIFIER, and the number at the end leads
    // to the newly made unit.
    EXPECT_EQ(Target(out, "#4=IFCPROPERTYSINGLEVALUE('Steel',$,IFCIDENTIFIER('Steel'),#"),
              "IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);")
        << out;
    EXPECT_NE(out.find("#3=IFCPROPERTYSINGLEVALUE('B',$,IFCBOOLEAN(.F.),$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#2=IFCPROPERTYSINGLEVALUE('A',$,IFCREAL(2.),$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#11=IFCPROPERTYLISTVALUE('L',$,(IFCLABEL('a'),IFCLABEL('b')),$);"), std::string::npos) << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

TEST_F(Ifc4x1Test, ClonesAreNewInstances) {
    auto model = Load(kProperties);
    // The parent lists are filled before cloning so that the source quantity has parents.
    // Otherwise the check that the clone has none would prove nothing.
    model->container->FillParentsLists(true, 0, 0, 0, nullptr, false);
    auto* length = model->container->FindByOriginalNumber(6);
    ASSERT_FALSE(length->parents.empty());

    // A quantity clone: new entity part, same values and unit.
    std::unique_ptr<IFC::IfcEntity> quantity(At<IFC::Prototype>(*model, 6)->Clone());
    ASSERT_NE(quantity, nullptr);
    // No creation scope is open, so the clone has no number and the container does not know it.
    // The test holds it in a unique_ptr for that reason.
    EXPECT_EQ(quantity->marker, 0);
    EXPECT_TRUE(quantity->parents.empty());
    auto* copied = dynamic_cast<IfcQuantityLength*>(quantity.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->LengthValue, 3000.0);
    // The copy is shallow for references: the clone points at the same unit #1 and makes no second
    // one.
    EXPECT_EQ(copied->Unit.value, At<IfcNamedUnit>(*model, 1));
    // The value itself is separate, so changing the clone to 12.5 leaves 3000 in the source.
    dynamic_cast<IFC::VQuantityProperty*>(copied)->SetValue(12.5);
    EXPECT_EQ(At<IfcQuantityLength>(*model, 6)->LengthValue, 3000.0);

    // Most properties make no copy; a single value does.
    EXPECT_EQ(At<IFC::Prototype>(*model, 11)->Clone(), nullptr);
    std::unique_ptr<IFC::IfcEntity> value(At<IFC::Prototype>(*model, 3)->Clone());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->marker, 0);
    EXPECT_EQ(dynamic_cast<IfcPropertySingleValue*>(value.get())->NominalValue.value,
              At<IfcPropertySingleValue>(*model, 3)->NominalValue.value);

    // Set clones copy their members and get a GlobalId of their own; inside a
    // creation scope the members are numbered in the container.
    IFC::IfcEntity* psetCopy = nullptr;
    IFC::IfcEntity* qtoCopy = nullptr;
    {
        // Cloning a set also makes new members, and these need numbers before the sets that refer
        // to them are written.
        IFC::CreationScope scope(model->container);
        psetCopy = At<IFC::Prototype>(*model, 5)->Clone();
        qtoCopy = At<IFC::Prototype>(*model, 8)->Clone();
    }
    auto* pset = dynamic_cast<IfcPropertySet*>(psetCopy);
    ASSERT_NE(pset, nullptr);
    ASSERT_NE(pset->GlobalId, nullptr);
    // An IFC GlobalId is a GUID packed into 22 characters.
    EXPECT_EQ(std::strlen(pset->GlobalId), 22u);
    EXPECT_STRNE(pset->GlobalId, At<IfcPropertySet>(*model, 5)->GlobalId);
    // The label value and the real make copies, the third property clones to itself too.
    ASSERT_EQ(pset->HasProperties.items.size(), 3u);
    for (auto* member : pset->HasProperties.items) {
        EXPECT_NE(member, nullptr);
        // The source members are #2, #3 and #4, so a number above 11 shows both that the member is
        // a new instance and that it was registered.
        EXPECT_GT(static_cast<IFC::IfcEntity*>(member)->marker, 11);
    }
    auto* qto = dynamic_cast<IfcElementQuantity*>(qtoCopy);
    ASSERT_NE(qto, nullptr);
    ASSERT_EQ(qto->Quantities.items.size(), 2u);
    EXPECT_NE(static_cast<IFC::IfcEntity*>(qto->Quantities.items[0]), length);
    EXPECT_STRNE(qto->GlobalId, At<IfcElementQuantity>(*model, 8)->GlobalId);
    auto* quantities = dynamic_cast<IFC::VIfcElementQuantitySet*>(qtoCopy);
    quantities->AddQuantity(model->container->FindByOriginalNumber(9));  // a wall is no quantity
    EXPECT_EQ(qto->Quantities.items.size(), 2u);
    // The name occurs once in this set, so the first call returns the removed quantity and the
    // second finds nothing.
    EXPECT_NE(quantities->RemoveQuantityByName(L"Count"), nullptr);
    EXPECT_EQ(quantities->RemoveQuantityByName(L"Count"), nullptr);

    // The cloned sets are added by the caller; only then are they part of what is written below.
    model->container->AddEntity(psetCopy);
    model->container->AddEntity(qtoCopy);
    const std::string out = Written(*model);
    EXPECT_NE(out.find("=IFCPROPERTYSET('" + std::string(pset->GlobalId) + "',$,'Pset',$,(#"), std::string::npos)
        << out;
    // The count was read as "4." and is written as "4", without the point that other quantity
    // values keep.
    EXPECT_NE(out.find("=IFCQUANTITYCOUNT('Count',$,$,4,$);"), std::string::npos) << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

TEST_F(Ifc4x1Test, RootAndProjectSetters) {
    auto model = Load(
        "#1=IFCPROJECT('0Proj000000000000000AA',$,$,$,$,$,$,$,$);\n"
        "#2=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);\n"
        "#3=IFCPERSONANDORGANIZATION(#5,#6,$);\n"
        "#4=IFCAPPLICATION(#6,'1','App','app');\n"
        "#5=IFCPERSON($,'Doe','John',$,$,$,$,$);\n"
        "#6=IFCORGANIZATION($,'Org',$,$,$);\n"
        "#7=IFCEXTRUDEDAREASOLID(#8,$,#9,3000.);\n"
        "#8=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,2.);\n"
        "#9=IFCDIRECTION((0.,0.,1.));\n");
    ASSERT_FALSE(AnyWrongArgument());
    auto* root = At<IFC::VirtualIfcRoot>(*model, 1);
    EXPECT_STREQ(root->GetGlobalId(), "0Proj000000000000000AA");
    std::string id = "1Proj000000000000000AA";
    std::wstring name = L"Merged";
    // The GlobalId is passed as a character pointer and the owner history as a plain entity. The
    // identifier must be copied, as its buffer is overwritten before it is read back.
    root->SetRootAttributes(id.c_str(), model->container->FindByOriginalNumber(2), nullptr);
    At<IFC::IfcProjectVirtual>(*model, 1)->SetName(name.c_str());
    id.assign("garbage");
    name.assign(L"garbage");
    EXPECT_STREQ(root->GetGlobalId(), "1Proj000000000000000AA");
    EXPECT_STREQ(root->GetName(), L"Merged");
    // The depth is multiplied by the factor, 3000 × 0.001 = 3, as when a model in millimetres is
    // brought to metres.
    At<IFC::VirtualGeometricRepresentation>(*model, 7)->ScaleDepth(0.001);

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#1=IFCPROJECT('1Proj000000000000000AA',#2,'Merged',$,$,$,$,$,$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#2=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);"), std::string::npos) << out;
    EXPECT_NE(out.find("#7=IFCEXTRUDEDAREASOLID(#8,$,#9,3.);"), std::string::npos) << out;
}

}  // namespace

namespace {

using namespace ifc4x1test;

// Wrong values inside aggregates are reported and passed over: reading ends,
// and the next statements are read as they stand.
TEST_F(Ifc4x1Test, WrongAggregateMembersDoNotStallTheReader) {
    // Every cancel question is answered "go on".
    auto model = Load(
        "#1=IFCCARTESIANPOINT((#5,1.,.X.,'t'));\n"
        "#2=IFCPOLYLINE((1.,#1,'x',.T.));\n"
        "#3=IFCINDEXEDPOLYGONALFACE((1,2.5,#1,.X.,'s'));\n"
        "#4=IFCTELECOMADDRESS($,$,$,$,$,$,$,$,('a',1,#1,.X.));\n"
        "#5=IFCCARTESIANPOINT((2.,3.));\n");
    // The wrong members must be reported as well as skipped; a reader that dropped them silently
    // would fail here.
    EXPECT_TRUE(AnyWrongArgument());
    ASSERT_NE(model->container, nullptr);
    auto* last = At<IFC4X1::IfcCartesianPoint>(*model, 5);
    ASSERT_NE(last, nullptr);
    // Statement #5 comes after all the damaged ones, so its two coordinates show that the reader
    // found the end of each bad list and did not lose its place.
    EXPECT_EQ(last->Coordinates.items.size(), 2u);
}

}  // namespace
