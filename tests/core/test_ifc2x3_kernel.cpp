// The IFC2X3 kernel through the toolkit's interfaces: root attributes with
// their owner history, placement roots of products, property sets, property
// relations and their clones. The same model runs for IFC2X3 and for IFC4X1,
// whose classes the interfaces were first written against; the rows differ
// where IFC2X3 holds the owner history as a mandatory reference. Then, for
// IFC2X3 alone, statements of the kernel and middle-level classes written
// back, and what decides the deletion of an instance: its mandatory
// references and its defining aggregates.
#include <cctype>
#include <cstring>
#include <deque>
#include <vector>

#include "ifc/core/classes/InterfaceBodies.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

struct SchemaRow {
    const char* schema;
    // Whether the owner history is a mandatory reference (collected with the
    // optional flag clear, kept when a wrong instance is handed in).
    bool ownerHistoryMandatory;
};

std::ostream& operator<<(std::ostream& out, const SchemaRow& row) { return out << row.schema; }

const SchemaRow kRows[] = {
    {"IFC2X3", true},
    {"IFC4X1", false},
};

// Every statement reads the same in both schemas.
const char* kModel =
    "#1=IFCPERSON($,'Doe','John',$,$,$,$,$);\n"
    "#2=IFCORGANIZATION($,'Org',$,$,$);\n"
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n"
    "#4=IFCAPPLICATION(#2,'1','App','app');\n"
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);\n"
    "#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#7=IFCUNITASSIGNMENT((#6));\n"
    "#8=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
    "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#9,$);\n"
    "#11=IFCPROJECT('0Proj000000000000000AA',#5,'P',$,$,$,$,(#10),#7);\n"
    // A chain #14 -> #13 -> #12, a product without placement and one on a grid.
    "#12=IFCLOCALPLACEMENT($,#9);\n"
    "#13=IFCLOCALPLACEMENT(#12,#9);\n"
    "#14=IFCLOCALPLACEMENT(#13,#9);\n"
    "#15=IFCBUILDINGELEMENTPROXY('0Prox100000000000000AA',#5,'A',$,$,#14,$,$,$);\n"
    "#16=IFCBUILDINGELEMENTPROXY('0Prox200000000000000AA',#5,'B',$,$,$,$,$,$);\n"
    "#17=IFCGRIDPLACEMENT(#18,$);\n"
    "#18=IFCVIRTUALGRIDINTERSECTION((#19,#19),(0.,0.));\n"
    "#19=IFCGRIDAXIS($,#20,.T.);\n"
    "#20=IFCPOLYLINE((#8,#8));\n"
    "#21=IFCBUILDINGELEMENTPROXY('0Prox300000000000000AA',#5,'C',$,$,#17,$,$,$);\n"
    "#30=IFCPROPERTYSINGLEVALUE('A',$,IFCLABEL('x'),$);\n"
    "#31=IFCPROPERTYSINGLEVALUE('B',$,IFCREAL(2.5),#6);\n"
    "#32=IFCPROPERTYSINGLEVALUE('A',$,$,$);\n"
    "#33=IFCPROPERTYLISTVALUE('L',$,(IFCLABEL('a')),$);\n"
    "#34=IFCPROPERTYSET('0Pset000000000000000AA',#5,'Pset',$,(#30,#31,#32,#33));\n"
    "#35=IFCRELDEFINESBYPROPERTIES('0Rel0000000000000000AA',#5,$,$,(#15,#16,#15),#34);\n";

class KernelInterfaceTest : public SchemaModelTest, public ::testing::WithParamInterface<SchemaRow> {
protected:
    std::unique_ptr<IfcModel> LoadModel() { return Load(kModel, GetParam().schema); }
};

TEST_P(KernelInterfaceTest, RootAttributesAndProjectName) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    auto* root = At<IFC::VirtualIfcRoot>(*model, 11);
    ASSERT_NE(root, nullptr);
    IFC::ReferenceQueue refs;
    Entity(*model, 11)->CollectReferences(refs);
    ASSERT_FALSE(refs.empty());
    EXPECT_EQ(refs[0].entity, Entity(*model, 5));
    EXPECT_EQ(refs[0].optional, !GetParam().ownerHistoryMandatory);

    // Null arguments change nothing; a name alone leaves the rest.
    root->SetRootAttributes(nullptr, nullptr, nullptr);
    EXPECT_STREQ(root->GetGlobalId(), "0Proj000000000000000AA");
    EXPECT_STREQ(root->GetName(), L"P");
    std::string id = "1Proj000000000000000AA";
    std::wstring name = L"Merged";
    root->SetRootAttributes(nullptr, nullptr, name.c_str());
    // A person is no owner history: a mandatory one stays, an optional one
    // is cleared.
    root->SetRootAttributes(id.c_str(), Entity(*model, 1), nullptr);
    id.assign("garbage");
    name.assign(L"garbage");
    EXPECT_STREQ(root->GetGlobalId(), "1Proj000000000000000AA");
    EXPECT_STREQ(root->GetName(), L"Merged");

    // The project's name is the root's Name, not its LongName.
    std::wstring projectName = L"Final";
    At<IFC::IfcProjectVirtual>(*model, 11)->SetName(projectName.c_str());
    projectName.assign(L"xxxxx");
    EXPECT_STREQ(root->GetName(), L"Final");
    At<IFC::VirtualIfcRoot>(*model, 15)->SetGlobalId("2Prox100000000000000AA");

    const std::string owner = GetParam().ownerHistoryMandatory ? "#5" : "$";
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#11=IFCPROJECT('1Proj000000000000000AA'," + owner + ",'Final',$,$,$,$,(#10),#7);"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#15=IFCBUILDINGELEMENTPROXY('2Prox100000000000000AA',#5,'A',$,$,#14,$,$,$);"),
              std::string::npos)
        << out;
}

TEST_P(KernelInterfaceTest, PlacementRootsOfProducts) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    EXPECT_EQ(At<IFC::VirtualIfcProduct>(*model, 15)->GetPlacementRoot(), At<IFC::VirtualLocalPlacement>(*model, 12));
    // A grid placement has no local root; the product keeps it.
    EXPECT_EQ(At<IFC::VirtualIfcProduct>(*model, 21)->GetPlacementRoot(), nullptr);

    // An unplaced product gets a placement, once, marked as made by the query
    // and reported as its optional reference.
    auto* bare = At<IFC::VirtualIfcProduct>(*model, 16);
    IFC::VirtualLocalPlacement* made = bare->GetPlacementRoot();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->marker, IFC::MarkerCreatedPlacement);
    EXPECT_EQ(bare->GetPlacementRoot(), made);
    IFC::ReferenceQueue refs;
    Entity(*model, 16)->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].entity, static_cast<IFC::IfcEntity*>(made));
    EXPECT_TRUE(refs[1].optional);
    model->container->AddEntity(made);  // the caller's step

    const std::string out = Written(*model);
    EXPECT_NE(out.find("#21=IFCBUILDINGELEMENTPROXY('0Prox300000000000000AA',#5,'C',$,$,#17,$,$,$);"),
              std::string::npos)
        << out;
    EXPECT_EQ(Target(out, "#16=IFCBUILDINGELEMENTPROXY('0Prox200000000000000AA',#5,'B',$,$,#").rfind("IFCLOCALPLACEMENT($,", 0),
              0u)
        << out;
}

TEST_P(KernelInterfaceTest, PropertySetsAndTheirRelation) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    auto* pset = At<IFC::VirtualIfcPropertySet>(*model, 34);
    ASSERT_NE(pset, nullptr);
    pset->AddProperty(Entity(*model, 15));  // a product is no property
    pset->AddProperty(nullptr);
    EXPECT_EQ(pset->RemovePropertyByName(L"a"), nullptr);  // case counts
    EXPECT_EQ(pset->RemovePropertyByName(L"A"), Entity(*model, 30));
    EXPECT_EQ(pset->RemovePropertyByName(L"A"), Entity(*model, 32));
    EXPECT_EQ(pset->RemovePropertyByName(L"A"), nullptr);

    auto* relation = At<IFC::VirtualPropertyRelation>(*model, 35);
    ASSERT_NE(relation, nullptr);
    std::deque<IFC::IfcEntity*> related;
    EXPECT_EQ(relation->CollectRelatedObjects(related), 3);
    EXPECT_EQ(related, (std::deque<IFC::IfcEntity*>{Entity(*model, 15), Entity(*model, 16), Entity(*model, 15)}));
    relation->AddRelatedObject(Entity(*model, 6));  // a unit is no object
    EXPECT_FALSE(relation->RemoveRelatedObjectByGlobalId("0Prox1"));  // a prefix is no match
    EXPECT_TRUE(relation->RemoveRelatedObjectByGlobalId("0Prox100000000000000AA"));  // the first only

    std::string out = Written(*model);
    EXPECT_NE(out.find("#34=IFCPROPERTYSET('0Pset000000000000000AA',#5,'Pset',$,(#31,#33));"), std::string::npos)
        << out;
    EXPECT_NE(out.find("#35=IFCRELDEFINESBYPROPERTIES('0Rel0000000000000000AA',#5,$,$,(#16,#15),#34);"),
              std::string::npos)
        << out;

    // A set whose members are all deleted is empty and written empty; so is
    // one cleared.
    IFC::IfcEntity* set = Entity(*model, 34);
    EXPECT_FALSE(set->IsEmptyAggregate());
    const int32_t kept = Entity(*model, 31)->marker;
    Entity(*model, 31)->marker = IFC::MarkerDeleted;
    EXPECT_FALSE(set->IsEmptyAggregate());
    Entity(*model, 33)->marker = IFC::MarkerDeleted;
    EXPECT_TRUE(set->IsEmptyAggregate());
    out = Written(*model);
    EXPECT_NE(out.find("#34=IFCPROPERTYSET('0Pset000000000000000AA',#5,'Pset',$,());"), std::string::npos) << out;
    Entity(*model, 31)->marker = kept;
    pset->ClearProperties();
    EXPECT_TRUE(set->IsEmptyAggregate());
}

TEST_P(KernelInterfaceTest, PropertySetClone) {
    auto model = LoadModel();
    ASSERT_FALSE(AnyWrongArgument()) << Messages()[0];
    IFC::IfcEntity* copy = nullptr;
    {
        IFC::CreationScope scope(model->container);
        copy = At<IFC::Prototype>(*model, 34)->Clone();
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetTypeName(), L"IfcPropertySet");
    auto* root = dynamic_cast<IFC::VirtualIfcRoot*>(copy);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->GetGlobalId(), nullptr);
    EXPECT_EQ(std::strlen(root->GetGlobalId()), 22u);
    EXPECT_STRNE(root->GetGlobalId(), "0Pset000000000000000AA");
    EXPECT_STREQ(root->GetName(), L"Pset");

    // The owner history is shared; the single values are new copies, the
    // list value makes none and is left out.
    IFC::ReferenceQueue refs;
    copy->CollectReferences(refs);
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[0].entity, Entity(*model, 5));
    for (size_t i = 1; i < refs.size(); ++i) {
        EXPECT_STREQ(refs[i].entity->GetTypeName(), L"IfcPropertySingleValue");
        EXPECT_GT(refs[i].entity->marker, 35);
    }
    EXPECT_EQ(At<IFC::VIfcProperty>(*model, 33)->Clone(), nullptr);

    model->container->AddEntity(copy);
    const std::string out = Written(*model);
    EXPECT_NE(out.find("=IFCPROPERTYSET('" + std::string(root->GetGlobalId()) + "',#5,'Pset',$,(#"), std::string::npos)
        << out;
    EXPECT_NE(out.find("#34=IFCPROPERTYSET('0Pset000000000000000AA',#5,'Pset',$,(#30,#31,#32,#33));"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("#0"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Schemas, KernelInterfaceTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SchemaRow>& info) { return std::string(info.param.schema); });

// ---- IFC2X3 alone ----

class Ifc2x3KernelTest : public SchemaModelTest {};

// The instances the statements below refer to.
const char* kSupport =
    "#1=IFCPERSON($,'Doe','John',$,$,$,$,$);\n"
    "#2=IFCORGANIZATION($,'Org',$,$,$);\n"
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n"
    "#4=IFCAPPLICATION(#2,'1','App','app');\n"
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1500000000);\n"
    "#6=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#7=IFCAXIS2PLACEMENT3D(#6,$,$);\n"
    "#8=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#7,$);\n"
    "#9=IFCTASK('0Task100000000000000AA',#5,$,$,$,'T1',$,$,.T.,$);\n"
    "#10=IFCCOLOURRGB($,1.,0.5,0.);\n"
    "#11=IFCCARTESIANPOINT((1.,0.));\n"
    "#12=IFCCARTESIANPOINT((0.,1.));\n"
    "#13=IFCAXIS2PLACEMENT2D(#11,$);\n"
    "#14=IFCMATERIAL('Water');\n";

// Read as given, written back the same (or as `written` says): the sub-context
// keeps its derived attributes "*", optional values given as "$" stay unset,
// a "*" where nothing is derived is unset and reported (its one message),
// measures are written as REALs, counts as numbers.
TEST_F(Ifc2x3KernelTest, StatementsComeBackAsWritten) {
    struct Case {
        const char* read;
        const char* written;  // null: as read
    };
    const Case cases[] = {
        {"#20=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#8,$,.MODEL_VIEW.,$);", nullptr},
        {"#21=IFCTASK('0Task200000000000000AA',#5,'Dig',$,$,'T2','Open',$,.F.,3);", nullptr},
        {"#22=IFCRELSEQUENCE('0Seq0000000000000000AA',#5,$,$,#9,#21,2,.START_START.);",
         "#22=IFCRELSEQUENCE('0Seq0000000000000000AA',#5,$,$,#9,#21,2.,.START_START.);"},
        {"#23=IFCRELASSIGNSTOPROCESS('0Asn0000000000000000AA',#5,$,$,(#21),$,#9,$);", nullptr},
        {"#24=IFCRELASSIGNSTOPROCESS('0Asn1000000000000000AA',#5,$,$,(#21),.PROCESS.,#9,$);", nullptr},
        {"#25=IFCBUILDINGELEMENTPROXY('0Prox100000000000000AA',#5,$,$,$,*,$,$,$);",
         "#25=IFCBUILDINGELEMENTPROXY('0Prox100000000000000AA',#5,$,$,$,$,$,$,$);"},
        {"#26=IFCFURNITURETYPE('0Furn000000000000000AA',#5,$,$,$,$,$,$,$,$);", nullptr},
        {"#27=IFCWINDOWSTYLE('0Wind000000000000000AA',#5,$,$,$,$,$,$,.WOOD.,.SINGLE_PANEL.,.T.,.F.);", nullptr},
        {"#28=IFCTEXTSTYLEFONTMODEL('Arial',$,$,$,'bold',IFCLENGTHMEASURE(12.));", nullptr},
        {"#30=IFCSURFACESTYLERENDERING(#10,5.E-01,$,$,$,$,$,$,.PHONG.);", nullptr},
        {"#31=IFCSTRUCTURALLOADSINGLEFORCE($,$,$,-10.,$,$,$);", nullptr},
        {"#32=IFCWATERPROPERTIES(#14,.T.,$,$,$,$,7,$);", "#32=IFCWATERPROPERTIES(#14,.T.,$,$,$,$,7.,$);"},
        {"#33=IFCREINFORCEMENTBARPROPERTIES(150.,'B500',$,$,$,12.);",
         "#33=IFCREINFORCEMENTBARPROPERTIES(150.,'B500',$,$,$,12);"},
        {"#34=IFCLSHAPEPROFILEDEF(.AREA.,$,#13,100.,$,10.,$,$,$,$,$);", nullptr},
        {"#35=IFCSTRUCTURALSTEELPROFILEPROPERTIES($,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);",
         nullptr},
        {"#36=IFCTRIMMEDCURVE(#37,(IFCPARAMETERVALUE(0.)),(#11),.T.,.PARAMETER.);", nullptr},
        {"#37=IFCRATIONALBEZIERCURVE(2,(#11,#12,#11),.UNSPECIFIED.,.F.,.U.,(1.,5.E-01,1.));", nullptr},
        {"#38=IFCSHAPEASPECT((),'Aspect',$,.U.,#39);", nullptr},
        {"#39=IFCPRODUCTDEFINITIONSHAPE($,$,());", nullptr},
        {"#40=IFCPERSON($,'Roe',$,$,$,('Jr'),$,$);", nullptr},
        {"#41=IFCDOCUMENTINFORMATION('D1','Plan',$,$,$,$,$,$,#1,(#1,#2),$,$,$,$,$,$,.FINAL.);", nullptr},
        {"#42=IFCRELASSOCIATESMATERIAL('0Mat0000000000000000AA',#5,$,$,(#21),#14);", nullptr},
    };
    std::string data = kSupport;
    for (const Case& c : cases) data += std::string(c.read) + "\n";
    auto model = Load(data, "IFC2X3");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(L"Record #25 in "), std::wstring::npos) << Messages()[0];
    EXPECT_NE(Messages()[0].find(L"optional attribute of class IfcBuildingElementProxy that the class does not derive"),
              std::wstring::npos)
        << Messages()[0];
    const std::string out = Written(*model);
    for (const Case& c : cases) {
        const char* expected = c.written ? c.written : c.read;
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
}

// What makes the deletion take an instance along: a mandatory reference to a
// deleted instance (collected with the optional flag clear), or a defining
// aggregate without a live member (IsEmptyAggregate). Optional references and
// the members of other aggregates never do.
TEST_F(Ifc2x3KernelTest, MandatoryReferencesAndDefiningAggregatesDecideDeletion) {
    const char* data =
        "#20=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
        "#21=IFCUNITASSIGNMENT((#20));\n"
        "#22=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Plan',2,$,#7,$);\n"
        "#23=IFCPROJECT('0Proj000000000000000AA',#5,'P',$,$,$,$,(#8,#22),#21);\n"
        "#24=IFCLOCALPLACEMENT($,#7);\n"
        "#25=IFCBUILDINGELEMENTPROXY('0Prox100000000000000AA',#5,$,$,$,#24,$,$,$);\n"
        "#26=IFCBUILDINGELEMENTPROXY('0Prox200000000000000AA',#5,$,$,$,$,$,$,$);\n"
        "#27=IFCPROPERTYSINGLEVALUE('A',$,IFCLABEL('x'),$);\n"
        "#28=IFCPROPERTYSET('0Pset000000000000000AA',#5,$,$,(#27));\n"
        "#29=IFCRELOVERRIDESPROPERTIES('0Ovr0000000000000000AA',#5,$,$,(#25,#26),#28,(#27));\n"
        "#30=IFCSPACE('0Spce000000000000000AA',#5,$,$,$,$,$,$,.ELEMENT.,.INTERNAL.,$);\n"
        "#31=IFCRELSPACEBOUNDARY('0Bnd0000000000000000AA',#5,$,$,#30,#25,$,.PHYSICAL.,.INTERNAL.);\n"
        "#32=IFCRELASSOCIATESMATERIAL('0Mat0000000000000000AA',#5,$,$,(#25,#26),#14);\n"
        "#33=IFCSTRUCTURALLOADSINGLEFORCE($,$,$,-10.,$,$,$);\n"
        "#34=IFCSTRUCTURALPOINTREACTION('0Rct0000000000000000AA',#5,$,$,$,$,$,#33,.GLOBAL_COORDS.);\n"
        "#35=IFCWATERPROPERTIES(#14,$,$,$,$,$,$,$);\n"
        "#36=IFCSOUNDVALUE('0Snd1000000000000000AA',#5,$,$,$,63.,$);\n"
        "#37=IFCSOUNDPROPERTIES('0Snd2000000000000000AA',#5,$,$,.T.,$,(#36));\n"
        "#38=IFCRECTANGLEPROFILEDEF(.AREA.,$,#13,1.,1.);\n"
        "#39=IFCCIRCLEPROFILEDEF(.AREA.,$,#13,1.);\n"
        "#40=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#38,#39),$);\n"
        "#41=IFCLINE(#11,#42);\n"
        "#42=IFCVECTOR(#43,1.);\n"
        "#43=IFCDIRECTION((1.,0.));\n"
        "#44=IFCTRIMMEDCURVE(#41,(#11),(#12),.T.,.CARTESIAN.);\n"
        "#45=IFCCURVESTYLE($,$,$,#10);\n"
        "#46=IFCPRESENTATIONSTYLEASSIGNMENT((#45));\n"
        "#47=IFCANNOTATIONCURVEOCCURRENCE($,(#46),$);\n"
        "#48=IFCTERMINATORSYMBOL($,(#46),$,#47);\n"
        "#49=IFCCOSTVALUE($,$,$,$,$,$,'Labour',$);\n"
        "#50=IFCREFERENCESVALUEDOCUMENT(#51,(#49),$,$);\n"
        "#51=IFCDOCUMENTREFERENCE($,'D1',$);\n"
        "#52=IFCRELDEFINESBYTYPE('0Typ0000000000000000AA',#5,$,$,(#25),#53);\n"
        "#53=IFCFURNITURETYPE('0Furn000000000000000AA',#5,$,$,$,$,$,$,$,.SITE.);\n";
    auto model = Load(std::string(kSupport) + data, "IFC2X3");
    ASSERT_TRUE(Messages().empty()) << Messages()[0];

    struct Case {
        uint32_t instance;
        std::vector<uint32_t> deleted;
        bool empty;      // IsEmptyAggregate
        bool mandatory;  // a reference with the optional flag clear reaches a deleted instance
    };
    const Case cases[] = {
        {23, {8}, false, false},         // one of two contexts left
        {23, {8, 22}, true, false},      // no context left
        {23, {21}, false, true},         // the units
        {25, {5}, false, true},          // the owner history is mandatory in IFC2X3
        {25, {24}, false, false},        // the placement is optional
        {29, {27}, true, false},         // no overriding property left
        {29, {25, 26}, true, false},     // no related object left
        {29, {25}, false, false},
        {29, {28}, false, true},         // the property set it overrides
        {31, {25}, false, false},        // the bounding element is optional
        {31, {30}, false, true},         // the space is not
        {32, {25}, false, false},
        {32, {14}, false, true},         // the material
        {34, {33}, false, true},         // the applied load
        {35, {14}, false, true},         // the material of material properties
        {37, {36}, true, false},         // sound values, one needed
        {40, {38}, true, false},         // a composite profile needs two profiles
        {38, {13}, false, true},         // the position of a profile
        {44, {12}, true, false},         // Trim2 without a live member
        {44, {41}, false, true},
        {47, {46}, true, false},         // styled items need a live style
        {48, {47}, false, true},         // the annotated curve
        {50, {49}, true, false},
        {50, {51}, false, true},
        {52, {25}, true, false},         // typing of no object left
        {52, {53}, false, true},
    };
    for (const Case& c : cases) {
        IFC::IfcEntity* x = Entity(*model, c.instance);
        ASSERT_NE(x, nullptr) << c.instance;
        std::vector<int32_t> saved;
        for (uint32_t n : c.deleted) {
            saved.push_back(Entity(*model, n)->marker);
            Entity(*model, n)->marker = IFC::MarkerDeleted;
        }
        IFC::ReferenceQueue refs;
        x->CollectReferences(refs);
        bool mandatory = false;
        for (const auto& r : refs)
            if (!r.optional && r.entity && r.entity->marker == IFC::MarkerDeleted) mandatory = true;
        EXPECT_EQ(x->IsEmptyAggregate(), c.empty) << "#" << c.instance << " " << x->GetTypeName();
        EXPECT_EQ(mandatory, c.mandatory) << "#" << c.instance << " " << x->GetTypeName();
        for (size_t i = 0; i < c.deleted.size(); ++i) Entity(*model, c.deleted[i])->marker = saved[i];
    }

    // Deleted members leave no trace in what is written; a deleted optional
    // reference is written unset.
    for (uint32_t n : {8u, 22u, 24u, 25u}) Entity(*model, n)->marker = IFC::MarkerDeleted;
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#23=IFCPROJECT('0Proj000000000000000AA',#5,'P',$,$,$,$,(),#21);"), std::string::npos) << out;
    EXPECT_NE(out.find("#29=IFCRELOVERRIDESPROPERTIES('0Ovr0000000000000000AA',#5,$,$,(#26),#28,(#27));"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#31=IFCRELSPACEBOUNDARY('0Bnd0000000000000000AA',#5,$,$,#30,$,$,.PHYSICAL.,.INTERNAL.);"),
              std::string::npos)
        << out;
}

}  // namespace
