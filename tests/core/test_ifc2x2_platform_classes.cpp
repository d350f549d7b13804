// The IFC2X2_PLATFORM class set: a small building (project, site, building,
// storey, walls with placements, a property set and quantities, units, types
// and a few geometry records) is read without a report and written back as
// read; the attributes this schema lays out otherwise than its neighbours keep
// what the file says. Then the interface operations whose results must not
// lose data: quantity copies, the list editors, the copies of sets, and the
// empty test of a trimmed curve. Last, two such models merge into a valid file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IFC2X2_PLATFORM/Entities.h"
#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/io/StepWriter.h"
#include "tests/core/WrittenBytes.h"
#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/ValidityCheck.h"

namespace {

using namespace ifc4x1test;
using namespace IFC2X2_PLATFORM;

// Every record as the writer gives it back.
const std::vector<std::string> kRecords = {
    // Label lists unset and set with one label (one given empty is unset:
    // see the value faithfulness table).
    "#1=IFCPERSON($,'Doe','Jane',$,('Ann'),$,$,$);",
    "#2=IFCORGANIZATION($,'Org',$,$,$);",
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);",
    "#4=IFCAPPLICATION(#2,'1','App','app');",
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);",
    // Units: derived dimensions of the SI units, the moment of inertia as
    // this schema spells it.
    "#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
    "#7=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);",
    "#8=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);",
    "#9=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(2.),#7);",
    "#10=IFCCONVERSIONBASEDUNIT(#8,.PLANEANGLEUNIT.,'DEGREE',#9);",
    "#11=IFCDERIVEDUNITELEMENT(#6,4);",
    "#12=IFCDERIVEDUNIT((#11),.MOMENTORINERTIAUNIT.,$);",
    "#13=IFCUNITASSIGNMENT((#6,#10,#12));",
    // Contexts: a sub-context derives the values of its parent.
    "#14=IFCCARTESIANPOINT((0.,0.,0.));",
    "#15=IFCAXIS2PLACEMENT3D(#14,$,$);",
    "#16=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#15,$);",
    "#17=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#16,$,.MODEL_VIEW.,$);",
    // The spatial structure.
    "#18=IFCPROJECT('2PlatformTest0000000018',#5,'P',$,$,$,$,(#16),#13);",
    "#19=IFCLOCALPLACEMENT($,#15);",
    "#20=IFCSITE('2PlatformTest0000000020',#5,'Site',$,$,#19,$,$,.ELEMENT.,(52,30,0),(13,24,0),0.,$,$);",
    "#21=IFCLOCALPLACEMENT(#19,#15);",
    "#22=IFCBUILDING('2PlatformTest0000000022',#5,'B',$,$,#21,$,$,.ELEMENT.,$,$,$);",
    "#23=IFCLOCALPLACEMENT(#21,#15);",
    "#24=IFCBUILDINGSTOREY('2PlatformTest0000000024',#5,'S1',$,$,#23,$,$,.ELEMENT.,0.);",
    "#25=IFCRELAGGREGATES('2PlatformTest0000000025',#5,$,$,#18,(#20));",
    "#26=IFCRELAGGREGATES('2PlatformTest0000000026',#5,$,$,#20,(#22));",
    "#27=IFCRELAGGREGATES('2PlatformTest0000000027',#5,$,$,#22,(#24));",
    "#28=IFCLOCALPLACEMENT(#23,#15);",
    "#29=IFCWALLSTANDARDCASE('2PlatformTest0000000029',#5,'W1',$,$,#28,$,$);",
    "#30=IFCWALL('2PlatformTest0000000030',#5,'W2',$,$,#28,$,'T2');",
    "#31=IFCRELCONTAINEDINSPATIALSTRUCTURE('2PlatformTest0000000031',#5,$,$,(#29,#30),#24);",
    // Properties with typed values; a required value left out stays out.
    "#32=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);",
    "#33=IFCPROPERTYSINGLEVALUE('Reference',$,IFCIDENTIFIER('W-1'),$);",
    "#34=IFCPROPERTYSINGLEVALUE('Width',$,IFCPOSITIVELENGTHMEASURE(200.),#6);",
    "#35=IFCPROPERTYSET('2PlatformTest0000000035',#5,'Pset_WallCommon',$,(#32,#33,#34));",
    "#36=IFCRELDEFINESBYPROPERTIES('2PlatformTest0000000036',#5,$,$,(#29),#35);",
    "#37=IFCPROPERTYENUMERATEDVALUE('Status',$,(IFCLABEL('New')),$);",
    "#38=IFCPROPERTYSINGLEVALUE('Empty',$,$,$);",
    // Quantities carry their unit; the method of measurement may be unset.
    "#40=IFCQUANTITYLENGTH('Length',$,#6,4000.);",
    "#41=IFCQUANTITYAREA('Area',$,$,12.);",
    "#42=IFCQUANTITYVOLUME('Volume',$,$,3.);",
    "#43=IFCQUANTITYCOUNT('Count',$,$,2);",
    "#44=IFCQUANTITYWEIGHT('Weight',$,$,500.);",
    "#45=IFCQUANTITYTIME('Time',$,$,60.);",
    "#46=IFCELEMENTQUANTITY('2PlatformTest0000000046',#5,'Qto',$,$,(#40,#41,#42,#43,#44,#45));",
    "#47=IFCRELDEFINESBYPROPERTIES('2PlatformTest0000000047',#5,$,$,(#29),#46);",
    // Types: the wall type knows POLYGON; beams, columns and members share a
    // supertype.
    "#50=IFCWALLTYPE('2PlatformTest0000000050',#5,'WT',$,$,$,$,$,$,.POLYGON.);",
    "#51=IFCMEMBERTYPE('2PlatformTest0000000051',#5,$,$,$,$,$,$,$,.PURLIN.);",
    "#52=IFCBEAMTYPE('2PlatformTest0000000052',#5,$,$,$,$,$,$,$,.JOIST.);",
    "#53=IFCCOLUMNTYPE('2PlatformTest0000000053',#5,$,$,$,$,$,$,$,.COLUMN.);",
    // Geometry: a trimmed circle, an oriented edge deriving its vertices, a
    // profile whose last measure is required.
    "#60=IFCCARTESIANPOINT((0.,0.));",
    "#61=IFCAXIS2PLACEMENT2D(#60,$);",
    "#62=IFCCIRCLE(#61,5.);",
    "#63=IFCCARTESIANPOINT((5.,0.));",
    "#64=IFCTRIMMEDCURVE(#62,(IFCPARAMETERVALUE(0.)),(#63,IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);",
    "#65=IFCVERTEXPOINT(#14);",
    "#66=IFCVERTEXPOINT(#63);",
    "#67=IFCEDGE(#65,#66);",
    "#68=IFCORIENTEDEDGE(*,*,#67,.F.);",
    "#69=IFCEDGELOOP((#68));",
    "#70=IFCTSHAPEPROFILEDEF(.AREA.,$,#61,300.,200.,10.,15.,$,$,$,$,$,50.);",
    // A space bounded by a wall, a lift with its mass and count, a layer.
    "#80=IFCSPACE('2PlatformTest0000000080',#5,$,$,$,$,$,$,.ELEMENT.,.INTERNAL.,$);",
    "#81=IFCRELSPACEBOUNDARY('2PlatformTest0000000081',#5,$,$,#80,#29,$,.PHYSICAL.,.EXTERNAL.);",
    "#82=IFCTRANSPORTELEMENT('2PlatformTest0000000082',#5,$,$,$,$,$,$,.ELEVATOR.,500.,3);",
    "#83=IFCMATERIAL('Brick');",
    "#84=IFCMATERIALLAYER(#83,200.,.F.);",
};

class PlatformClasses : public SchemaRecordsTest {
protected:
    const char* Schema() const override { return "IFC2X2_PLATFORM"; }
    const std::vector<std::string>& Records() const override { return kRecords; }
};

TEST_F(PlatformClasses, RecordsReadCleanAndWriteBackAsRead) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    // The property whose value the file leaves out (#38) is said so, once.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"Record #38 in "), std::wstring::npos);
    EXPECT_NE(Messages()[0].find(L": the file gives no value (\"$\") where class IfcPropertySingleValue requires one"),
              std::wstring::npos);
    Messages().clear();
    ExpectRecordsWrittenBackAsRead(*model);
    EXPECT_NE(ReadAll(dir / "out.ifc").find("(('IFC2X2_PLATFORM'))"), std::string::npos);
}

TEST_F(PlatformClasses, LayoutOfThisSchemaHoldsWhatTheFileSays) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    EXPECT_EQ(At<IfcDerivedUnit>(*model, 12)->UnitType, 22);  // MOMENTORINERTIAUNIT
    EXPECT_EQ(At<IfcWallType>(*model, 50)->PredefinedType, 1);  // POLYGON
    EXPECT_NE(dynamic_cast<IfcBeamAndColumnType*>(At<IFC::IfcEntity>(*model, 51)), nullptr);
    EXPECT_NE(dynamic_cast<IfcBeamAndColumnType*>(At<IFC::IfcEntity>(*model, 52)), nullptr);
    EXPECT_FALSE(At<IfcElementQuantity>(*model, 46)->MethodOfMeasurement.has);
    // The owner history is required: a plain reference, collected as one
    // whose deletion takes the object along.
    auto* wall = At<IfcWall>(*model, 30);
    EXPECT_EQ(wall->OwnerHistory, At<IfcOwnerHistory>(*model, 5));
    IFC::ReferenceQueue refs;
    wall->CollectReferences(refs);
    ASSERT_FALSE(refs.empty());
    EXPECT_EQ(refs[0].entity, At<IFC::IfcEntity>(*model, 5));
    EXPECT_FALSE(refs[0].optional);
    // So is a single value; one left out holds none.
    EXPECT_EQ(At<IfcPropertySingleValue>(*model, 38)->NominalValue, nullptr);
    // A quantity's unit is its own third attribute.
    EXPECT_EQ(At<IfcQuantityLength>(*model, 40)->Attribute3.value, At<IfcNamedUnit>(*model, 6));
}

// A bare number where a trimming value stands is a parameter value, written
// in place under its type name; elsewhere it gives nothing.
TEST_F(PlatformClasses, BareRealInATrimmingListIsAParameterValue) {
    auto model = LoadRecords(
        "#1=IFCCARTESIANPOINT((0.,0.));\n"
        "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
        "#3=IFCCIRCLE(#2,5.);\n"
        "#4=IFCTRIMMEDCURVE(#3,(0.),(90.),.T.,.PARAMETER.);\n");
    ASSERT_TRUE(model->IsParsed());
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    auto* curve = At<IfcTrimmedCurve>(*model, 4);
    ASSERT_EQ(curve->Trim2.items.size(), 1u);
    auto* value = dynamic_cast<IfcParameterValue*>(curve->Trim2.items[0]);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->value, 90.);
    EXPECT_TRUE(value->inlineFlag);
    EXPECT_NE(Written(*model).find("#4=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.T.,"
                                   ".PARAMETER.);"),
              std::string::npos);
}

// The unit check reads the unit name and the prefix separately; the text of
// the unit is the prefix where there is one.
TEST_F(PlatformClasses, SiUnitTextsAndSetters) {
    auto model = LoadAll();
    auto* milli = At<IFC::VIfcSIUnit>(*model, 6);
    auto* radian = At<IFC::VIfcSIUnit>(*model, 7);
    ASSERT_NE(milli, nullptr);
    EXPECT_EQ(milli->GetUnitText(), L".MILLI.,");
    EXPECT_EQ(milli->GetNameText(), L".METRE.,");
    EXPECT_EQ(milli->GetPrefixText(), L".MILLI.,");
    EXPECT_EQ(milli->GetUnitTypeText(), L".LENGTHUNIT.,");
    EXPECT_EQ(radian->GetUnitText(), L".RADIAN.,");
    EXPECT_EQ(radian->GetNameText(), L".RADIAN.,");
    EXPECT_EQ(radian->GetPrefixText(), L"");
    radian->SetName(15);                          // METRE
    radian->SetPrefix(IFC::OptionalEnum{true, 9});  // CENTI
    EXPECT_EQ(radian->GetNameText(), L".METRE.,");
    EXPECT_EQ(radian->GetUnitText(), L".CENTI.,");
    radian->SetPrefix(IFC::OptionalEnum{});
    EXPECT_EQ(radian->GetUnitText(), L".METRE.,");
    EXPECT_EQ(At<IfcSIUnit>(*model, 7)->Prefix.has, false);
}

// A quantity's copy is a new instance of its own class with every value of
// its source, the measure included.
TEST_F(PlatformClasses, QuantityCopiesKeepTheirClassAndValue) {
    auto model = LoadAll();
    for (uint32_t number : {40u, 41u, 42u, 43u, 44u, 45u}) {
        IFC::IfcEntity* source = At<IFC::IfcEntity>(*model, number);
        ASSERT_NE(source, nullptr) << number;
        std::unique_ptr<IFC::IfcEntity> copy(dynamic_cast<IFC::Prototype*>(source)->Clone());
        ASSERT_NE(copy, nullptr) << number;
        EXPECT_EQ(std::wstring(copy->GetTypeName()), source->GetTypeName());
        EXPECT_EQ(copy->marker, 0);
        EXPECT_FALSE(copy->inlineFlag);
        EXPECT_EQ(Attributes(*copy), Attributes(*source)) << number;
    }
    // A copied element quantity holds copies of its quantities, each of its
    // own class, and a GlobalId of its own.
    auto* set = At<IfcElementQuantity>(*model, 46);
    // The member copies are entered into the model, which frees them.
    IFC::CreationScope scope(model->container);
    std::unique_ptr<IFC::IfcEntity> copy(set->Clone());
    auto* copied = dynamic_cast<IfcElementQuantity*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->Quantities.items.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        IFC::IfcEntity* mine = copied->Quantities.items[i];
        IFC::IfcEntity* theirs = set->Quantities.items[i];
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(std::wstring(mine->GetTypeName()), theirs->GetTypeName());
        EXPECT_EQ(Attributes(*mine), Attributes(*theirs));
    }
    EXPECT_FALSE(copied->MethodOfMeasurement.has);
    EXPECT_STRNE(copied->GlobalId, set->GlobalId);
}

// The list editors add what fits and nothing else, and a copied set leaves
// out the members that give no copy: no list ever holds a null.
TEST_F(PlatformClasses, ListEditorsAndSetCopiesNeverStoreNulls) {
    auto model = LoadAll();
    auto* pset = At<IfcPropertySet>(*model, 35);
    auto* qto = At<IfcElementQuantity>(*model, 46);
    auto* relation = At<IfcRelDefinesByProperties>(*model, 36);
    IFC::IfcEntity* wall = At<IFC::IfcEntity>(*model, 30);
    IFC::IfcEntity* property = At<IFC::IfcEntity>(*model, 32);
    struct Row {
        const char* what;
        std::function<void()> edit;
        std::function<size_t()> size;
        size_t expected;
    };
    const Row rows[] = {
        {"property: wall", [&] { pset->AddProperty(wall); }, [&] { return pset->HasProperties.items.size(); }, 3},
        {"property: null", [&] { pset->AddProperty(nullptr); }, [&] { return pset->HasProperties.items.size(); }, 3},
        {"property: fits", [&] { pset->AddProperty(At<IFC::IfcEntity>(*model, 37)); },
         [&] { return pset->HasProperties.items.size(); }, 4},
        {"quantity: property", [&] { qto->AddQuantity(property); }, [&] { return qto->Quantities.items.size(); }, 6},
        {"quantity: null", [&] { qto->AddQuantity(nullptr); }, [&] { return qto->Quantities.items.size(); }, 6},
        {"object: property set", [&] { relation->AddRelatedObject(pset); },
         [&] { return relation->RelatedObjects.items.size(); }, 1},
        {"object: fits", [&] { relation->AddRelatedObject(wall); },
         [&] { return relation->RelatedObjects.items.size(); }, 2},
    };
    for (const Row& row : rows) {
        row.edit();
        EXPECT_EQ(row.size(), row.expected) << row.what;
    }
    for (auto* p : pset->HasProperties.items) EXPECT_NE(p, nullptr);

    // The enumerated value gives no copy: the copied set holds the three
    // single values only.
    // The member copies are entered into the model, which frees them.
    IFC::CreationScope scope(model->container);
    std::unique_ptr<IFC::IfcEntity> copy(pset->Clone());
    auto* copied = dynamic_cast<IfcPropertySet*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->HasProperties.items.size(), 3u);
    for (auto* p : copied->HasProperties.items) {
        ASSERT_NE(p, nullptr);
        EXPECT_NE(dynamic_cast<IfcPropertySingleValue*>(p), nullptr);
    }
    EXPECT_FALSE(copied->IsEmptyAggregate());
    // A set whose only member gives no copy copies to an empty set, which the
    // empty test reads without touching a member.
    pset->ClearProperties();
    pset->AddProperty(At<IFC::IfcEntity>(*model, 37));
    std::unique_ptr<IFC::IfcEntity> bare(pset->Clone());
    auto* empty = dynamic_cast<IfcPropertySet*>(bare.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->HasProperties.items.empty());
    EXPECT_TRUE(empty->IsEmptyAggregate());
}

// A trimmed curve with no live member left in either trimming list is empty.
TEST_F(PlatformClasses, TrimmedCurveIsEmptyWhenEitherTrimmingListIs) {
    struct Row {
        bool first;   // delete the members of the first list
        bool second;  // and of the second
        bool empty;
    };
    for (const Row& row : {Row{false, false, false}, Row{true, false, true}, Row{false, true, true},
                           Row{true, true, true}}) {
        auto model = LoadAll();
        auto* curve = At<IfcTrimmedCurve>(*model, 64);
        ASSERT_NE(curve, nullptr);
        if (row.first)
            for (auto* m : curve->Trim1.items) static_cast<IFC::IfcEntity*>(m)->marker = IFC::MarkerDeleted;
        if (row.second)
            for (auto* m : curve->Trim2.items) static_cast<IFC::IfcEntity*>(m)->marker = IFC::MarkerDeleted;
        EXPECT_EQ(curve->IsEmptyAggregate(), row.empty) << row.first << row.second;
    }
    // One live member in the second list keeps it.
    auto model = LoadAll();
    auto* curve = At<IfcTrimmedCurve>(*model, 64);
    static_cast<IFC::IfcEntity*>(curve->Trim2.items[0])->marker = IFC::MarkerDeleted;
    EXPECT_FALSE(curve->IsEmptyAggregate());
}

TEST_F(PlatformClasses, TwoModelsMergeIntoAValidFile) {
    std::unique_ptr<IfcModel> back;
    size_t count = 0;
    MergeTwoCopies(back, count);
    if (HasFatalFailure()) return;
    EXPECT_GT(back->container->idMap.size(), count);
    size_t walls = 0;
    for (auto& [number, x] : back->container->idMap)
        if (dynamic_cast<IfcWall*>(x)) ++walls;
    EXPECT_EQ(walls, 4u);
}

}  // namespace
