// The class tables of the generated schemas, one row per schema: every
// entity an instance can be of is found under its own name, and the table
// answers the model operations' class questions as the schema's data says.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/SchemaClasses.h"

namespace {

using Instance = std::unique_ptr<IFC::IfcEntity>;
using Pair = std::pair<const char*, const char*>;

struct ClassRow {
    const wchar_t* schema;
    std::vector<Pair> oneKind;   // instances that can be one object: a class and one of its supertypes
    std::vector<Pair> twoKinds;  // and that cannot
    std::vector<const char*> styles, notStyles;
    std::vector<const char*> items, notItems;  // representation items
    // A class and the resource class its schema requires to list each of
    // its instances (an inverse bounded from one), and classes it does not.
    std::vector<Pair> listed;
    std::vector<const char*> unlisted;
    // A complex property's properties are a SET (IFC2X has them as a LIST).
    bool complexPropertiesUnordered = true;
};

void PrintTo(const ClassRow& row, std::ostream* out) { *out << WideToUtf8(row.schema); }

// Whatever the schema: a wall is no opening, a relationship and a product
// are not items, the placement and the point are.
const std::vector<Pair> kNeverOne = {{"IFCWALL", "IFCOPENINGELEMENT"}, {"IFCRELAGGREGATES", "IFCWALL"}};
const std::vector<const char*> kItems = {"IFCCARTESIANPOINT", "IFCAXIS2PLACEMENT3D", "IFCEXTRUDEDAREASOLID"};
const std::vector<const char*> kNotItems = {"IFCWALL", "IFCRELAGGREGATES", "IFCLOCALPLACEMENT"};
// What every schema before IFC4 requires a list of; IFC2X3 adds a texture
// coordinate's annotation surface, IFC4 drops the table row's.
const std::vector<Pair> kListedBefore4 = {{"IFCCOMPOSITECURVESEGMENT", "IFCCOMPOSITECURVE"},
                                          {"IFCMATERIALLAYER", "IFCMATERIALLAYERSET"},
                                          {"IFCTABLEROW", "IFCTABLE"}};
const std::vector<Pair> kListedIn4 = {{"IFCCOMPOSITECURVESEGMENT", "IFCCOMPOSITECURVE"},
                                      {"IFCMATERIALLAYER", "IFCMATERIALLAYERSET"},
                                      {"IFCMATERIALPROFILE", "IFCMATERIALPROFILESET"},
                                      {"IFCMATERIALCONSTITUENT", "IFCMATERIALCONSTITUENTSET"},
                                      {"IFCINDEXEDPOLYGONALFACEWITHVOIDS", "IFCPOLYGONALFACESET"}};
const std::vector<Pair> kListedIn4x1 = [] {
    std::vector<Pair> listed = kListedIn4;
    listed.insert(listed.end(), {{"IFCALIGNMENT2DHORIZONTAL", "IFCALIGNMENTCURVE"},
                                 {"IFCALIGNMENT2DVERSEGLINE", "IFCALIGNMENT2DVERTICAL"}});
    return listed;
}();
const std::vector<Pair> kListedIn4x3 = {{"IFCCURVESEGMENT", "IFCCOMPOSITECURVE"},
                                        {"IFCCOMPOSITECURVESEGMENT", "IFCCOMPOSITECURVE"},
                                        {"IFCMATERIALLAYER", "IFCMATERIALLAYERSET"},
                                        {"IFCMATERIALPROFILE", "IFCMATERIALPROFILESET"},
                                        {"IFCMATERIALCONSTITUENT", "IFCMATERIALCONSTITUENTSET"},
                                        {"IFCINDEXEDPOLYGONALFACEWITHVOIDS", "IFCPOLYGONALFACESET"}};

const ClassRow kRows[] = {
    // The oldest schemas have no common supertype of their styles: IFC2X
    // has one style, IFC2X2 a select of them; the platform subset none.
    {L"IFC2X_FINAL", {{"IFCWALLSTANDARDCASE", "IFCWALL"}}, kNeverOne, {"IFCSURFACESTYLE"},
     {"IFCSURFACESTYLEUSAGE", "IFCSURFACESTYLEPROPERTIES", "IFCWINDOWSTYLE"}, kItems, kNotItems, kListedBefore4,
     {"IFCMATERIAL", "IFCCARTESIANPOINT"}, false},
    {L"IFC2X2_PLATFORM", {{"IFCWALLSTANDARDCASE", "IFCBUILDINGELEMENT"}}, kNeverOne, {}, {"IFCWINDOWSTYLE"},
     kItems, kNotItems, kListedBefore4, {"IFCMATERIAL"}},
    {L"IFC2X2_FINAL",
     {{"IFCWALLSTANDARDCASE", "IFCWALL"}},
     kNeverOne,
     {"IFCSURFACESTYLE", "IFCCURVESTYLE", "IFCPRESENTATIONSTYLEASSIGNMENT"},
     {"IFCSTYLEDITEM", "IFCSURFACESTYLESHADING", "IFCDOORSTYLE"},
     {"IFCSTYLEDITEM", "IFCCARTESIANPOINT"},
     kNotItems,
     kListedBefore4,
     {"IFCTEXTUREMAP", "IFCMATERIAL"}},
    {L"IFC2X3",
     {{"IFCWALLSTANDARDCASE", "IFCWALL"}, {"IFCWALLSTANDARDCASE", "IFCELEMENT"}, {"IFCRELAGGREGATES", "IFCRELDECOMPOSES"}},
     {{"IFCWALL", "IFCOPENINGELEMENT"}, {"IFCRELAGGREGATES", "IFCRELNESTS"}},
     {"IFCSURFACESTYLE", "IFCTEXTSTYLE", "IFCPRESENTATIONSTYLEASSIGNMENT"},
     {"IFCSTYLEDITEM", "IFCSTYLEDREPRESENTATION", "IFCSURFACESTYLERENDERING", "IFCWINDOWSTYLE"},
     {"IFCSTYLEDITEM", "IFCMAPPEDITEM", "IFCEXTRUDEDAREASOLID"},
     {"IFCSHAPEREPRESENTATION", "IFCSHAPEASPECT", "IFCWALL"},
     [] {
         std::vector<Pair> listed = kListedBefore4;
         listed.insert(listed.end(), {{"IFCTEXTUREMAP", "IFCANNOTATIONSURFACE"},
                                      {"IFCTEXTURECOORDINATEGENERATOR", "IFCANNOTATIONSURFACE"}});
         return listed;
     }(),
     {"IFCMATERIAL", "IFCANNOTATIONSURFACE"}},
    {L"IFC4",
     {{"IFCOPENINGSTANDARDCASE", "IFCOPENINGELEMENT"}, {"IFCWALLSTANDARDCASE", "IFCWALL"}},
     kNeverOne,
     {"IFCSURFACESTYLE", "IFCFILLAREASTYLE", "IFCPRESENTATIONSTYLEASSIGNMENT"},
     {"IFCSTYLEDITEM", "IFCSURFACESTYLESHADING", "IFCCURVESTYLEFONT"},
     {"IFCSTYLEDITEM", "IFCFILLAREASTYLEHATCHING", "IFCTRIANGULATEDFACESET"},
     {"IFCSURFACESTYLESHADING", "IFCSHAPEREPRESENTATION", "IFCWALL"},
     kListedIn4,
     {"IFCTABLEROW", "IFCTEXTUREMAP", "IFCMATERIAL"}},
    {L"IFC4X1", {{"IFCOPENINGSTANDARDCASE", "IFCOPENINGELEMENT"}}, kNeverOne, {"IFCSURFACESTYLE"},
     {"IFCSTYLEDITEM"}, kItems, kNotItems, kListedIn4x1, {"IFCTABLEROW"}},
    {L"IFC4X2", {{"IFCWALLSTANDARDCASE", "IFCWALL"}}, kNeverOne, {"IFCTEXTSTYLE"}, {"IFCSTYLEDITEM"}, kItems,
     kNotItems, kListedIn4x1, {"IFCTABLEROW"}},
    {L"IFC4X3_ADD2",
     {{"IFCWALLSTANDARDCASE", "IFCWALL"}, {"IFCALIGNMENTSEGMENT", "IFCPRODUCT"}},
     kNeverOne,
     {"IFCSURFACESTYLE", "IFCCURVESTYLE"},
     {"IFCSTYLEDITEM", "IFCSURFACESTYLERENDERING"},
     {"IFCSTYLEDITEM", "IFCCURVESEGMENT"},
     {"IFCALIGNMENTHORIZONTALSEGMENT", "IFCWALL"},
     [] {
         std::vector<Pair> listed = kListedIn4x3;
         listed.push_back({"IFCTEXTURECOORDINATEINDICES", "IFCINDEXEDPOLYGONALTEXTUREMAP"});
         return listed;
     }(),
     {"IFCTABLEROW", "IFCALIGNMENTSEGMENT"}},
    {L"IFC4X4", {{"IFCWALLSTANDARDCASE", "IFCWALL"}}, kNeverOne, {"IFCSURFACESTYLE"}, {"IFCSTYLEDITEM"}, kItems,
     kNotItems, kListedIn4x3, {"IFCTABLEROW"}},
};

class SchemaClasses : public ::testing::TestWithParam<ClassRow> {
protected:
    void SetUp() override {
        if (!StepParser::FindSchema(GetParam().schema)) GTEST_SKIP() << "the toolkit has no such schema";
        ASSERT_TRUE(parser.SelectSchema(GetParam().schema));
    }
    // A new instance of the class a name enters.
    Instance Make(const char* name) {
        auto found = parser.creatorMap.find(name);
        EXPECT_NE(found, parser.creatorMap.end()) << name;
        return Instance(found == parser.creatorMap.end() ? nullptr : found->second(nullptr));
    }
    bool OfOneKind(const Pair& pair) {
        const Instance a = Make(pair.first), b = Make(pair.second);
        return a && b && IFC::OfOneKind(a.get(), b.get()) && IFC::OfOneKind(b.get(), a.get());
    }
    bool IsOfKind(const char* name, IFC::ClassKind kind) {
        const Instance x = Make(name);
        return x && IFC::IsOfKind(x.get(), kind);
    }

    StepParser parser{false};
};

TEST_P(SchemaClasses, EveryEntityIsFoundUnderItsOwnName) {
    for (const auto& [name, create] : parser.creatorMap) {
        const Instance x(create(nullptr));
        const IFC::SchemaClass* cls = IFC::SchemaClassOf(x.get());
        if (!x->IsComplexType()) {
            EXPECT_EQ(cls, nullptr) << name << " is a defined type";
            continue;
        }
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_STREQ(cls->name, x->GetTypeName());
        EXPECT_EQ(IFC::FindSchemaClass(GetParam().schema, cls->name), cls);
        // A class is its supertype's kind of class.
        if (cls->supertype) {
            EXPECT_TRUE(cls->IsA(*cls->supertype)) << name;
        }
    }
}

TEST_P(SchemaClasses, AnswerTheQuestionsAsTheSchemaSays) {
    const ClassRow& row = GetParam();
    for (const Pair& pair : row.oneKind) EXPECT_TRUE(OfOneKind(pair)) << pair.first << " " << pair.second;
    for (const Pair& pair : row.twoKinds) EXPECT_FALSE(OfOneKind(pair)) << pair.first << " " << pair.second;
    for (const char* name : row.styles) EXPECT_TRUE(IsOfKind(name, IFC::kStyleClass)) << name;
    for (const char* name : row.notStyles) EXPECT_FALSE(IsOfKind(name, IFC::kStyleClass)) << name;
    for (const char* name : row.items) EXPECT_TRUE(IsOfKind(name, IFC::kRepresentationItemClass)) << name;
    for (const char* name : row.notItems) EXPECT_FALSE(IsOfKind(name, IFC::kRepresentationItemClass)) << name;
    EXPECT_TRUE(IsOfKind("IFCRELAGGREGATES", IFC::kRelationshipClass));
    EXPECT_FALSE(IsOfKind("IFCWALL", IFC::kRelationshipClass));

    // Asked by name: the class itself, or with its subtypes.
    using Match = IFC::NamedClasses::Match;
    IFC::NamedClasses walls({L"IfcWindow", L"IfcWall"}, Match::OrSubtype);
    IFC::NamedClasses onlyWalls({L"IfcWall"}, Match::Exactly);
    const Instance wall = Make("IFCWALL"), standardCase = Make("IFCWALLSTANDARDCASE"), window = Make("IFCWINDOW");
    EXPECT_EQ(walls.IndexOf(standardCase.get()), 1);
    EXPECT_EQ(walls.IndexOf(window.get()), 0);
    EXPECT_TRUE(onlyWalls.Contains(wall.get()));
    EXPECT_FALSE(onlyWalls.Contains(standardCase.get()));
}

// Which lists the schema requires to hold an instance of each class: a
// kept one is written in one of them.
TEST_P(SchemaClasses, SayWhichListsTheirInstancesNeed) {
    for (const auto& [member, list] : GetParam().listed) {
        const Instance x = Make(member), of = Make(list);
        const IFC::SchemaClass* cls = x ? IFC::SchemaClassOf(x.get()) : nullptr;
        ASSERT_TRUE(cls && of) << member;
        EXPECT_EQ(cls->listedBy, IFC::SchemaClassOf(of.get())) << member << " " << list;
    }
    for (const char* name : GetParam().unlisted) {
        const Instance x = Make(name);
        const IFC::SchemaClass* cls = x ? IFC::SchemaClassOf(x.get()) : nullptr;
        ASSERT_TRUE(cls) << name;
        EXPECT_EQ(cls->listedBy, nullptr) << name;
    }
}

// The written positions whose members have no order, inherited ones first.
TEST_P(SchemaClasses, SayWhichAttributesHoldSets) {
    auto unordered = [&](const char* name) {
        const Instance x = Make(name);
        return x ? x->UnorderedAttributes() : ~uint64_t{0};
    };
    // After the four attributes every root starts with.
    EXPECT_EQ(unordered("IFCPROPERTYSET"), uint64_t{1} << 4);
    EXPECT_EQ(unordered("IFCCOMPLEXPROPERTY"), GetParam().complexPropertiesUnordered ? uint64_t{1} << 3 : 0u);
    EXPECT_EQ(unordered("IFCTRIMMEDCURVE"), uint64_t{0b110});
    EXPECT_EQ(unordered("IFCCLOSEDSHELL"), uint64_t{1});  // its faces, inherited
    EXPECT_EQ(unordered("IFCPOLYLINE"), 0u);               // a list
    EXPECT_EQ(unordered("IFCLABEL"), 0u);                  // a defined type
}

INSTANTIATE_TEST_SUITE_P(Schemas, SchemaClasses, ::testing::ValuesIn(kRows));

// The relationships among resources of a schema, every class of the kind,
// some of what does and does not say something of the others in one, and
// every class whose relating resource the schema bounds to one whole.
struct ResourceRelationshipRow {
    const wchar_t* schema;
    std::vector<std::wstring> relationships;
    std::vector<const wchar_t*> saying, saidOf;
    std::set<std::wstring> wholeOfOne;
};

void PrintTo(const ResourceRelationshipRow& row, std::ostream* out) { *out << WideToUtf8(row.schema); }

// The later schemas' common supertype and its subtypes, and the material's
// classification, which is none of them.
const std::vector<std::wstring> kResourceRelationshipsFrom4 = {
    L"IfcResourceLevelRelationship", L"IfcApprovalRelationship", L"IfcCurrencyRelationship",
    L"IfcDocumentInformationRelationship", L"IfcExternalReferenceRelationship",
    L"IfcMaterialClassificationRelationship", L"IfcMaterialRelationship", L"IfcOrganizationRelationship",
    L"IfcPropertyDependencyRelationship", L"IfcResourceApprovalRelationship", L"IfcResourceConstraintRelationship"};
const std::vector<const wchar_t*> kSayingFrom4 = {L"IfcClassificationReference", L"IfcClassification",
                                                  L"IfcDocumentReference", L"IfcApproval", L"IfcObjective"};
const std::vector<const wchar_t*> kSaidOfFrom4 = {L"IfcMaterial", L"IfcPropertySingleValue",
                                                  L"IfcDocumentInformation", L"IfcRegularTimeSeries"};
// What IFC2X2 and IFC2X3 share: IFC2X3 adds a dimension pair.
const std::vector<std::wstring> kResourceRelationshipsOf2x2 = {
    L"IfcAppliedValueRelationship", L"IfcApprovalActorRelationship", L"IfcApprovalPropertyRelationship",
    L"IfcApprovalRelationship", L"IfcClassificationItemRelationship", L"IfcConstraintAggregationRelationship",
    L"IfcConstraintClassificationRelationship", L"IfcConstraintRelationship", L"IfcCurrencyRelationship",
    L"IfcDimensionCalloutRelationship", L"IfcDocumentInformationRelationship", L"IfcDraughtingCalloutRelationship",
    L"IfcMaterialClassificationRelationship", L"IfcOrganizationRelationship", L"IfcPropertyConstraintRelationship",
    L"IfcPropertyDependencyRelationship", L"IfcReferencesValueDocument", L"IfcTimeSeriesReferenceRelationship"};
// A time series' documents, a callout's related callout, a cost value's
// components say nothing of others: what documents, relates or makes them
// up does (a document reference), or nothing in the relationship does.
const std::vector<const wchar_t*> kSayingOf2x2 = {L"IfcClassificationReference", L"IfcClassificationNotation",
                                                  L"IfcClassification", L"IfcDocumentReference", L"IfcApproval",
                                                  L"IfcObjective"};
const std::vector<const wchar_t*> kSaidOfOf2x2 = {L"IfcRegularTimeSeries", L"IfcDocumentInformation",
                                                  L"IfcLinearDimension", L"IfcDimensionCurveDirectedCallout",
                                                  L"IfcCostValue", L"IfcMaterial", L"IfcPropertySingleValue"};

// A document points to one set of others; so does a classification item
// before IFC4, and a material is made of others in one relationship from
// IFC4 on. An organization or an approval relates to any number.
const std::set<std::wstring> kWholeOfOneBefore4 = {L"IfcClassificationItemRelationship",
                                                   L"IfcDocumentInformationRelationship"};
const std::set<std::wstring> kWholeOfOneFrom4 = {L"IfcDocumentInformationRelationship", L"IfcMaterialRelationship"};

const ResourceRelationshipRow kResourceRelationshipRows[] = {
    {L"IFC2X_FINAL",
     {L"IfcClassificationItemRelationship", L"IfcConstraintAggregationRelationship", L"IfcCostValueRelationship",
      L"IfcDocumentInformationRelationship", L"IfcMaterialClassificationRelationship", L"IfcOrganizationRelationship",
      L"IfcReferencesCostDocument"},
     {L"IfcClassificationReference", L"IfcClassificationNotation", L"IfcDocumentReference", L"IfcApproval",
      L"IfcObjective"},
     {L"IfcCostValue", L"IfcCostModifier", L"IfcDocumentInformation", L"IfcMaterial"},
     kWholeOfOneBefore4},
    {L"IFC2X2_PLATFORM",
     {L"IfcClassificationItemRelationship", L"IfcDocumentInformationRelationship",
      L"IfcMaterialClassificationRelationship", L"IfcOrganizationRelationship", L"IfcPropertyDependencyRelationship"},
     {L"IfcClassificationReference", L"IfcClassificationNotation", L"IfcDocumentReference"},
     {L"IfcMaterial", L"IfcDocumentInformation", L"IfcPropertySingleValue"},
     kWholeOfOneBefore4},
    {L"IFC2X2_FINAL", kResourceRelationshipsOf2x2, kSayingOf2x2, kSaidOfOf2x2, kWholeOfOneBefore4},
    {L"IFC2X3",
     [] {
         std::vector<std::wstring> classes = kResourceRelationshipsOf2x2;
         classes.push_back(L"IfcDimensionPair");
         return classes;
     }(),
     kSayingOf2x2, kSaidOfOf2x2, kWholeOfOneBefore4},
    {L"IFC4", kResourceRelationshipsFrom4, kSayingFrom4, kSaidOfFrom4, kWholeOfOneFrom4},
    {L"IFC4X1", kResourceRelationshipsFrom4, kSayingFrom4, kSaidOfFrom4, kWholeOfOneFrom4},
    {L"IFC4X2", kResourceRelationshipsFrom4, kSayingFrom4, kSaidOfFrom4, kWholeOfOneFrom4},
    {L"IFC4X3_ADD2", kResourceRelationshipsFrom4, kSayingFrom4, kSaidOfFrom4, kWholeOfOneFrom4},
    {L"IFC4X4", kResourceRelationshipsFrom4, kSayingFrom4, kSaidOfFrom4, kWholeOfOneFrom4},
};

class ResourceRelationshipKinds : public ::testing::TestWithParam<ResourceRelationshipRow> {
protected:
    void SetUp() override {
        for (const IFC::SchemaClassTable* t : IFC::ClassTables())
            if (std::wstring(t->schema) == GetParam().schema) table = t;
        if (!table) GTEST_SKIP() << "the toolkit has no such schema";
    }
    bool Is(const wchar_t* name, IFC::ClassKind kind) {
        const IFC::SchemaClass* cls = IFC::FindSchemaClass(GetParam().schema, name);
        EXPECT_NE(cls, nullptr) << WideToUtf8(name);
        return cls && cls->Is(kind);
    }
    const IFC::SchemaClassTable* table = nullptr;
};

// The classes of the kind are exactly the row's, and every class the
// schema names ...Relationship that is no objectified relationship, or
// IfcReferences... (a document's reference of values), is of it: a class
// the kinds leave out fails here whether or not a row lists it.
TEST_P(ResourceRelationshipKinds, EveryRelationshipAmongResourcesIsOfTheKind) {
    std::set<std::wstring> ofTheKind, wholeOfOne;
    for (size_t i = 0; i < table->count; ++i) {
        const IFC::SchemaClass& cls = table->classes[i];
        const std::wstring name = cls.name;
        if (cls.Is(IFC::kWholeOfOneClass)) wholeOfOne.insert(name);
        if (cls.Is(IFC::kResourceRelationshipClass)) {
            ofTheKind.insert(name);
            EXPECT_FALSE(cls.Is(IFC::kRelationshipClass)) << WideToUtf8(cls.name);
        }
        const bool named = (name.size() > 12 && name.compare(name.size() - 12, 12, L"Relationship") == 0) ||
                           name.rfind(L"IfcReferences", 0) == 0;
        if (named && !cls.Is(IFC::kRelationshipClass)) {
            EXPECT_TRUE(cls.Is(IFC::kResourceRelationshipClass)) << WideToUtf8(cls.name);
        }
    }
    const ResourceRelationshipRow& row = GetParam();
    EXPECT_EQ(ofTheKind, std::set<std::wstring>(row.relationships.begin(), row.relationships.end()));
    for (const wchar_t* name : row.saying) EXPECT_TRUE(Is(name, IFC::kSaysOfOthersClass)) << WideToUtf8(name);
    for (const wchar_t* name : row.saidOf) EXPECT_FALSE(Is(name, IFC::kSaysOfOthersClass)) << WideToUtf8(name);
    EXPECT_EQ(wholeOfOne, row.wholeOfOne);
}

INSTANTIATE_TEST_SUITE_P(Schemas, ResourceRelationshipKinds, ::testing::ValuesIn(kResourceRelationshipRows));

}  // namespace
