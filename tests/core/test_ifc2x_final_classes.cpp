// The IFC2X_FINAL class set: a small building (owner history, units, project,
// site, building, storey, walls with placements, a property set and
// quantities) with records of the classes and listings only this schema has,
// read without a report and written back as read. Then what must not lose or
// invent data: lists of enumeration values, the unit list, a bare number
// where exponents stand, quantity copies, the list editors and the starting
// state of new instances. Last, two such models merge into a valid file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IFC2X_FINAL/Entities.h"
#include "IFC2X_FINAL/Enumerations.h"
#include "ifc/core/classes/InterfaceBodies.h"
#include "ifc/core/io/StepWriter.h"
#include "tests/core/WrittenBytes.h"
#include "tests/core/test_ifc4x1_support.h"
#include "tests/support/ValidityCheck.h"

namespace {

using namespace ifc4x1test;
using namespace IFC2X_FINAL;

// Every record as the writer gives it back.
const std::vector<std::string> kRecords = {
    "#1=IFCPERSON($,'Doe','Jane',$,$,$,$,$);",
    "#2=IFCORGANIZATION($,'Org',$,$,$);",
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);",
    "#4=IFCAPPLICATION(#2,'1','App','app');",
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);",
    // Units: the SI units derive their dimensions; the moment of inertia and
    // the currency as this schema lists them.
    "#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
    "#7=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);",
    "#8=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);",
    "#9=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(2.),#7);",
    "#10=IFCCONVERSIONBASEDUNIT(#8,.PLANEANGLEUNIT.,'DEGREE',#9);",
    "#11=IFCDERIVEDUNITELEMENT(#6,4);",
    "#12=IFCDERIVEDUNIT((#11),.MOMENTORINERTIAUNIT.,$);",
    "#13=IFCMONETARYUNIT(.EUR.);",
    "#14=IFCUNITASSIGNMENT((#6,#10,#12,#13));",
    "#15=IFCCARTESIANPOINT((0.,0.,0.));",
    "#16=IFCAXIS2PLACEMENT3D(#15,$,$);",
    "#17=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#16,$);",
    // The spatial structure.
    "#18=IFCPROJECT('2FinalTest000000000018',#5,'P',$,$,$,$,(#17),#14);",
    "#19=IFCLOCALPLACEMENT($,#16);",
    "#20=IFCSITE('2FinalTest000000000020',#5,'Site',$,$,#19,$,$,.ELEMENT.,(52,30,0),(13,24,0),0.,$,$);",
    "#21=IFCLOCALPLACEMENT(#19,#16);",
    "#22=IFCBUILDING('2FinalTest000000000022',#5,'B',$,$,#21,$,$,.ELEMENT.,$,$,$);",
    "#23=IFCLOCALPLACEMENT(#21,#16);",
    "#24=IFCBUILDINGSTOREY('2FinalTest000000000024',#5,'S1',$,$,#23,$,$,.ELEMENT.,0.);",
    "#25=IFCRELAGGREGATES('2FinalTest000000000025',#5,$,$,#18,(#20));",
    "#26=IFCRELAGGREGATES('2FinalTest000000000026',#5,$,$,#20,(#22));",
    "#27=IFCRELAGGREGATES('2FinalTest000000000027',#5,$,$,#22,(#24));",
    "#28=IFCLOCALPLACEMENT(#23,#16);",
    "#29=IFCWALLSTANDARDCASE('2FinalTest000000000029',#5,'W1',$,$,#28,$,$);",
    "#30=IFCWALL('2FinalTest000000000030',#5,'W2',$,$,#28,$,'T2');",
    "#31=IFCRELCONTAINEDINSPATIALSTRUCTURE('2FinalTest000000000031',#5,$,$,(#29,#30),#24);",
    // Properties with typed values; the single value is required here, and a
    // missing one is written "$".
    "#32=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);",
    "#33=IFCPROPERTYSINGLEVALUE('Reference',$,IFCIDENTIFIER('W-1'),$);",
    "#34=IFCPROPERTYSINGLEVALUE('Width',$,IFCPOSITIVELENGTHMEASURE(200.),#6);",
    "#35=IFCPROPERTYSET('2FinalTest000000000035',#5,'Pset_WallCommon',$,(#32,#33,#34));",
    "#36=IFCRELDEFINESBYPROPERTIES('2FinalTest000000000036',#5,$,$,(#29),#35);",
    "#37=IFCPROPERTYENUMERATEDVALUE('Status',$,(IFCLABEL('New')),$);",
    "#38=IFCPROPERTYSINGLEVALUE('Empty',$,$,$);",
    // Quantities carry their unit themselves; the method of measurement is
    // required; a count keeps all its digits.
    "#40=IFCQUANTITYLENGTH('Length',$,#6,4000.);",
    "#41=IFCQUANTITYAREA('Area',$,$,12.);",
    "#42=IFCQUANTITYVOLUME('Volume',$,$,3.);",
    "#43=IFCQUANTITYCOUNT('Count',$,$,1234567);",
    "#44=IFCQUANTITYWEIGHT('Weight',$,$,500.);",
    "#46=IFCELEMENTQUANTITY('2FinalTest000000000046',#5,'Qto',$,'Gross',(#40,#41,#42,#43,#44));",
    "#47=IFCRELDEFINESBYPROPERTIES('2FinalTest000000000047',#5,$,$,(#29),#46);",
    // Names, spellings and listings of this schema.
    "#50=IFCDOORSTYLE('2FinalTest000000000050',#5,'DS',$,$,$,$,$,.DOUBLE_PANEL_SINGLE_SWING_OPPOSITE_LEFT.,.WOOD.,"
    ".T.,.F.);",
    "#51=IFCISHAPEPROFILEDEF(.AREA.,'I',#61,200.,300.,10.,15.,$);",
    "#52=IFCASSESSORY('2FinalTest000000000052',#5,$,$,$,$,$,$,'Hook');",
    "#53=IFCCMDOCPACKAGE('2FinalTest000000000053',#5,$,$,$,'D1','Pack',#54,$);",
    "#54=IFCCALENDARDATE(1,2,2003);",
    "#55=IFCTASK('2FinalTest000000000055',#5,'T',$,$,$,'T1',$,$,.STARTED.,(.STARTMILESTONE.,.FINISHMILESTONE.),$,"
    "$,$,$,.F.);",
    "#56=IFCFAN('2FinalTest000000000056',#5,$,$,$,$,$,$,.FLUIDFLOW.,$,$,.SUPPLYAIR.,$,$,$,$,$,$,$,$,$,$,$,$,$,"
    ".BELTDRIVE.,$,$);",
    "#57=IFCAIRTERMINAL('2FinalTest000000000057',#5,$,$,$,$,$,$,.FLUIDFLOW.,.SUPPLYAIR.,$,$,.ANNODIZED.,$,$,$,$,$,$,"
    "$);",
    "#58=IFCCOSTQUANTITY($,$,$,2.5E+00,.ROUNDTUP.);",
    "#59=IFCCLASSIFICATION($,$,$,'Uniclass');",
    "#60=IFCCARTESIANPOINT((0.,0.));",
    "#61=IFCAXIS2PLACEMENT2D(#60,$);",
    "#62=IFCDIRECTION((0.,0.,1.));",
    "#63=IFCEXTRUDEDAREASOLID(#51,#16,#62,3000.);",
    "#64=IFCSHAPEREPRESENTATION(#17,'Body','SweptSolid',(#63));",
    "#65=IFCSURFACESTYLEPROPERTIES($);",
    "#66=IFCSURFACESTYLE('S',(#65));",
    "#67=IFCSURFACESTYLEUSAGE((#64),#66,.BOTH.);",
    "#68=IFCCOMPARTMENT('2FinalTest000000000068',#5,$,$,$,.U.,$,3);",
    "#69=IFCWORKORDER('2FinalTest000000000069',#5,$,$,$,'WO1',$,#54,#2,$,$,$,$,$,$,'Desc',$,$,$,$,$,$,$,$,$,$,"
    ".REQUESTED.,(.HAZARDS.,.INSURANCE.),(#1),$);",
    "#70=IFCASSET('2FinalTest000000000070',#5,$,$,$,#24,'A',(.HAZARD.),$,$,$,$,$,$,$,$,$,$,$,$,$,$);",
    "#71=IFCCOSTVALUE(1.25E+01,$,.EUR.,$,$,#54,$);",
    "#72=IFCACTOR('2FinalTest000000000072',#5,$,$,$,#2);",
    "#73=IFCRELASSIGNSTOACTOR('2FinalTest000000000073',#5,$,$,(#29),$,#72,$);",
    // Geometry: a trimmed circle, an oriented edge deriving its vertices.
    "#80=IFCCIRCLE(#61,5.);",
    "#81=IFCCARTESIANPOINT((5.,0.));",
    "#82=IFCTRIMMEDCURVE(#80,(IFCPARAMETERVALUE(0.)),(#81,IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);",
    "#83=IFCVERTEXPOINT(#15);",
    "#84=IFCVERTEXPOINT(#81);",
    "#85=IFCEDGE(#83,#84);",
    "#86=IFCORIENTEDEDGE(*,*,#85,.F.);",
    // A space bounded by a wall, a lift with its mass and count, a layer, a
    // table.
    "#90=IFCSPACE('2FinalTest000000000090',#5,$,$,$,$,$,$,.ELEMENT.,.INTERNAL.,$);",
    "#91=IFCRELSPACEBOUNDARY('2FinalTest000000000091',#5,$,$,#90,#29,$,.PHYSICAL.,.EXTERNAL.);",
    "#92=IFCTRANSPORTELEMENT('2FinalTest000000000092',#5,$,$,$,$,$,$,.ELEVATOR.,500.,3);",
    "#93=IFCMATERIAL('Brick');",
    "#94=IFCMATERIALLAYER(#93,200.,.F.);",
    "#95=IFCTABLEROW((IFCLENGTHMEASURE(2.5E+00)),.T.);",
    "#96=IFCTABLE('Tab',(#95));",
};

class FinalClasses : public SchemaRecordsTest {
protected:
    const char* Schema() const override { return "IFC2X_FINAL"; }
    const std::vector<std::string>& Records() const override { return kRecords; }
};

TEST_F(FinalClasses, RecordsReadCleanAndWriteBackAsRead) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    // The property whose value the file leaves out (#38) is said so, once.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"Record #38 in "), std::wstring::npos);
    EXPECT_NE(Messages()[0].find(L": the file gives no value (\"$\") where class IfcPropertySingleValue requires one"),
              std::wstring::npos);
    Messages().clear();
    ExpectRecordsWrittenBackAsRead(*model);
    EXPECT_NE(ReadAll(dir / "out.ifc").find("FILE_SCHEMA (('IFC2X_FINAL'))"), std::string::npos);
}

TEST_F(FinalClasses, LayoutOfThisSchemaHoldsWhatTheFileSays) {
    auto model = LoadAll();
    ASSERT_TRUE(model->IsParsed());
    EXPECT_EQ(At<IfcDerivedUnit>(*model, 12)->UnitType, 22);  // MOMENTORINERTIAUNIT
    EXPECT_EQ(At<IfcDoorStyle>(*model, 50)->OperationType, 5);
    EXPECT_EQ(std::wstring(At<IFC::IfcEntity>(*model, 51)->GetTypeName()), L"IfcIshapeProfileDef");
    EXPECT_EQ(std::wstring(At<IFC::IfcEntity>(*model, 52)->GetTypeName()), L"IfcAssessory");
    EXPECT_EQ(At<IfcFan>(*model, 56)->Attribute26.value, 1);            // BELTDRIVE
    EXPECT_EQ(At<IfcAirTerminal>(*model, 57)->Attribute13.value, 0);    // ANNODIZED
    EXPECT_EQ(At<IfcCostQuantity>(*model, 58)->Attribute5, 1);          // ROUNDTUP
    EXPECT_EQ(At<IfcSurfaceStyleUsage>(*model, 67)->Attribute3, 2);     // BOTH
    // Labels that are optional only here, and values that are required only
    // here.
    auto* classification = At<IfcClassification>(*model, 59);
    EXPECT_FALSE(classification->Source.has);
    EXPECT_FALSE(classification->Edition.has);
    EXPECT_EQ(At<IfcPropertySingleValue>(*model, 38)->NominalValue, nullptr);
    auto* quantities = At<IfcElementQuantity>(*model, 46);
    EXPECT_EQ(std::wstring(quantities->MethodOfMeasurement), L"Gross");
    // The owner history is required: a plain reference, collected as one
    // whose deletion takes the object along.
    auto* wall = At<IfcWall>(*model, 30);
    EXPECT_EQ(wall->OwnerHistory, At<IfcOwnerHistory>(*model, 5));
    IFC::ReferenceQueue refs;
    wall->CollectReferences(refs);
    ASSERT_FALSE(refs.empty());
    EXPECT_EQ(refs[0].entity, At<IFC::IfcEntity>(*model, 5));
    EXPECT_FALSE(refs[0].optional);
    // A quantity's unit is its own third attribute.
    EXPECT_EQ(At<IfcQuantityLength>(*model, 40)->Unit.value, At<IfcNamedUnit>(*model, 6));
    // Only the kinds of an assignment are filed as assignments.
    EXPECT_NE(dynamic_cast<IFC::VIfcRelAssigns*>(At<IFC::IfcEntity>(*model, 73)), nullptr);
    std::unique_ptr<IFC::IfcEntity> bare(CreateIfcRelAssigns(nullptr));
    EXPECT_EQ(dynamic_cast<IFC::VIfcRelAssigns*>(bare.get()), nullptr);
}

// A list of enumeration values keeps every member in file order; a value the
// enumeration does not list is reported and stays as its last value.
TEST_F(FinalClasses, EnumerationListsKeepTheirMembers) {
    struct Row {
        const char* given;
        const char* written;
        bool reported;
    };
    const Row rows[] = {
        {"(.STARTMILESTONE.,.FINISHMILESTONE.)", "(.STARTMILESTONE.,.FINISHMILESTONE.)", false},
        {"$", "$", false},
        {"()", "$", true},  // a list that needs a member: unset, and said so
        {"(.CONTRACTMILESTONE.)", "(.CONTRACTMILESTONE.)", false},
        {"(.LATEMILESTONE.,.NOTDEFINED.)", "(.NOTDEFINED.,.NOTDEFINED.)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        Messages().clear();
        auto model = LoadRecords("#1=IFCTASK('2FinalTest000000000001',$,'T',$,$,$,'T1',$,$,.STARTED.," +
                                 std::string(row.given) + ",$,$,$,$,.F.);\n");
        ASSERT_TRUE(model->IsParsed());
        // The owner history the record leaves out ("$") is said once as well.
        std::erase_if(Messages(), [](const std::wstring& m) { return m.find(L"where class IfcTask requires one") != std::wstring::npos; });
        EXPECT_EQ(!Messages().empty(), row.reported);
        if (row.reported && std::string(row.given) != "()") {
            EXPECT_NE(Messages()[0].find(L"Enumeration IfcTaskMilestoneEnum does not contain: \"LATEMILESTONE\""),
                      std::wstring::npos)
                << Messages()[0];
        }
        auto* task = At<IfcTask>(*model, 1);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->Attribute11.has, std::string(row.written) != "$");
        EXPECT_EQ(task->Attribute16, 1);  // the value after the list is read in its place
        EXPECT_NE(Written(*model).find(std::string(",.STARTED.,") + row.written + ",$,$,$,$,.F.);"),
                  std::string::npos);
    }
}

// A unit list keeps only what is a unit: a member that names something else
// is left out, not kept as a null written "*".
TEST_F(FinalClasses, UnitListHoldsUnitsOnly) {
    auto model = LoadRecords(
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
        "#2=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#3=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
        "#4=IFCUNITASSIGNMENT((#1,#2,#3));\n");
    ASSERT_TRUE(model->IsParsed());
    auto* units = At<IfcUnitAssignment>(*model, 4);
    ASSERT_EQ(units->Units.items.size(), 2u);
    for (auto* unit : units->Units.items) EXPECT_NE(unit, nullptr);
    EXPECT_NE(Written(*model).find("#4=IFCUNITASSIGNMENT((#1,#3));"), std::string::npos);
}

// A bare INTEGER is no reference, also where dimensional exponents stand: it
// is reported and no exponents are made of it.
TEST_F(FinalClasses, BareIntegerForExponentsIsReported) {
    auto model = LoadRecords(
        "#1=IFCCONTEXTDEPENDENTUNIT(0,.LENGTHUNIT.,'step');\n"
        "#2=IFCSIUNIT(7,.LENGTHUNIT.,$,.METRE.);\n");
    ASSERT_TRUE(model->IsParsed());
    int wrong = 0;
    for (const std::wstring& m : Messages())
        if (m.find(L"Expected: #, *, entity name, or number(real, integer). Got: ") != std::wstring::npos) ++wrong;
    EXPECT_EQ(wrong, 2);
    EXPECT_EQ(At<IfcNamedUnit>(*model, 1)->Dimensions, nullptr);
    EXPECT_EQ(At<IfcSIUnit>(*model, 2)->Dimensions, nullptr);
    EXPECT_EQ(At<IfcNamedUnit>(*model, 1)->UnitType, 15);
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#1=IFCCONTEXTDEPENDENTUNIT($,.LENGTHUNIT.,'step');"), std::string::npos) << out;
    // The class derives Dimensions: what cannot be read there is written "*".
    EXPECT_NE(out.find("#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"), std::string::npos) << out;
    // A bare REAL where a trimming value stands is a parameter value.
    Messages().clear();
    auto curve = LoadRecords(
        "#1=IFCCARTESIANPOINT((0.,0.));\n"
        "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
        "#3=IFCCIRCLE(#2,5.);\n"
        "#4=IFCTRIMMEDCURVE(#3,(0.),(90.),.T.,.PARAMETER.);\n");
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_NE(Written(*curve).find("#4=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.T.,"
                                   ".PARAMETER.);"),
              std::string::npos);
}

// A quantity's copy is a new instance of its own class with every value of
// its source, the measure included; a copied element quantity copies its
// quantities and takes a GlobalId of its own.
TEST_F(FinalClasses, QuantityCopiesKeepTheirClassAndValue) {
    auto model = LoadAll();
    for (uint32_t number : {40u, 41u, 42u, 43u, 44u}) {
        IFC::IfcEntity* source = At<IFC::IfcEntity>(*model, number);
        ASSERT_NE(source, nullptr) << number;
        std::unique_ptr<IFC::IfcEntity> copy(dynamic_cast<IFC::Prototype*>(source)->Clone());
        ASSERT_NE(copy, nullptr) << number;
        EXPECT_EQ(std::wstring(copy->GetTypeName()), source->GetTypeName());
        EXPECT_EQ(copy->marker, 0);
        EXPECT_EQ(Attributes(*copy), Attributes(*source)) << number;
    }
    auto* set = At<IfcElementQuantity>(*model, 46);
    // The member copies are entered into the model, which frees them.
    IFC::CreationScope scope(model->container);
    std::unique_ptr<IFC::IfcEntity> copy(set->Clone());
    auto* copied = dynamic_cast<IfcElementQuantity*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->Quantities.items.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        IFC::IfcEntity* mine = copied->Quantities.items[i];
        IFC::IfcEntity* theirs = set->Quantities.items[i];
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(Attributes(*mine), Attributes(*theirs));
    }
    EXPECT_STRNE(copied->GlobalId, set->GlobalId);
}

// The list editors add what fits and nothing else: no list ever holds a null.
TEST_F(FinalClasses, ListEditorsNeverStoreNulls) {
    auto model = LoadAll();
    auto* pset = At<IfcPropertySet>(*model, 35);
    auto* qto = At<IfcElementQuantity>(*model, 46);
    auto* relation = At<IfcRelDefinesByProperties>(*model, 36);
    auto* units = At<IfcUnitAssignment>(*model, 14);
    IFC::IfcEntity* wall = At<IFC::IfcEntity>(*model, 30);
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
        {"quantity: null", [&] { qto->AddQuantity(nullptr); }, [&] { return qto->Quantities.items.size(); }, 5},
        {"quantity: wall", [&] { qto->AddQuantity(wall); }, [&] { return qto->Quantities.items.size(); }, 5},
        {"object: null", [&] { relation->AddRelatedObject(nullptr); },
         [&] { return relation->RelatedObjects.items.size(); }, 1},
        {"object: fits", [&] { relation->AddRelatedObject(wall); },
         [&] { return relation->RelatedObjects.items.size(); }, 2},
        {"unit: null", [&] { units->AddUnit(nullptr); }, [&] { return units->Units.items.size(); }, 4},
    };
    for (const Row& row : rows) {
        row.edit();
        EXPECT_EQ(row.size(), row.expected) << row.what;
    }
    // The enumerated value gives no copy: the copied set holds the three
    // single values only.
    // The member copies are entered into the model, which frees them.
    IFC::CreationScope scope(model->container);
    std::unique_ptr<IFC::IfcEntity> copy(pset->Clone());
    auto* copied = dynamic_cast<IfcPropertySet*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->HasProperties.items.size(), 3u);
    for (auto* p : copied->HasProperties.items) EXPECT_NE(dynamic_cast<IfcPropertySingleValue*>(p), nullptr);
}

// A new instance writes a value for every attribute: the first listed value
// of a required enumeration, T for a required BOOLEAN or LOGICAL, "$" for
// every optional and every reference not set, no text for a label, empty
// lists.
TEST_F(FinalClasses, NewInstancesStartFullySet) {
    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(L"IFC2X_FINAL"));
    struct Row {
        const char* name;
        const char* attributes;
    };
    const Row rows[] = {
        {"IFCCOSTQUANTITY", "$,$,$,0.,.ROUNDTOCLOSEST.,"},
        {"IFCDERIVEDUNIT", "(),.ANGULARVELOCITYUNIT.,$,"},
        {"IFCMONETARYUNIT", ".AED.,"},
        {"IFCCOMPOSITECURVE", "(),.T.,"},
        {"IFCTABLEROW", "(),.T.,"},
        {"IFCPROFILEDEF", ".CURVE.,$,"},
        {"IFCCALENDARDATE", "0,0,0,"},
        {"IFCCARTESIANPOINT", "(),"},
        {"IFCDIRECTION", "(),"},
        {"IFCAXIS2PLACEMENT3D", "$,$,$,"},
        {"IFCLOCALPLACEMENT", "$,$,"},
        {"IFCSPACE", "'',$,$,$,$,$,$,$,.COMPLEX.,.INTERNAL.,$,"},
        {"IFCGRIDAXIS", "$,$,.T.,"},
        {"IFCLABEL", "'',"},
        {"IFCBOOLEAN", ".T.,"},
        {"IFCCOUNTMEASURE", "0,"},
        {"IFCNUMERICMEASURE", "0,"},
        {"IFCPOSITIVERATIOMEASURE", "0.,"},
        {"IFCCOMPOUNDPLANEANGLEMEASURE", "(),"},
    };
    for (const Row& row : rows) {
        auto found = parser.creatorMap.find(row.name);
        ASSERT_NE(found, parser.creatorMap.end()) << row.name;
        std::unique_ptr<IFC::IfcEntity> made(found->second(nullptr));
        EXPECT_EQ(Attributes(*made), row.attributes) << row.name;
    }
}

TEST_F(FinalClasses, TwoModelsMergeIntoAValidFile) {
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
