// The one description of each relationship class the merge reads, one row
// per schema: which ends the schema bounds to one, as the reviewed list of
// the schema's classes held once says (tests/data/held_once/, kept apart
// from the class data the description is made from, so that a bound lost
// from that data fails here), and what the relationship policy says of it.
// Each schema's description is printed whole.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/SchemaClasses.h"
#include "tests/support/ModelFacts.h"

namespace {

struct Expected {
    const wchar_t* name;
    uint32_t flags;  // of the policy's, exactly these
};

struct DescriptionRow {
    const wchar_t* schema;
    std::vector<Expected> classes;
};

void PrintTo(const DescriptionRow& row, std::ostream* out) { *out << WideToUtf8(row.schema); }

constexpr uint32_t kOneByOne = IFC::kJoinsMembersOneByOne, kSets = IFC::kGivesSets, kNames = IFC::kNamesOnly,
                   kTypes = IFC::kTypesObjects, kDescribes = IFC::kDescribesOnly;
constexpr uint32_t kPolicy = kOneByOne | kSets | kNames | kTypes | kDescribes;

// What every schema that has the classes says alike: an assignment's
// subtypes join one by one; a containment only names; an association only
// describes.
const std::vector<Expected> kCommon = {
    {L"IfcRelAssignsToGroup", kOneByOne}, {L"IfcRelAssignsToProcess", kOneByOne},
    {L"IfcRelContainedInSpatialStructure", kNames}, {L"IfcRelAggregates", kNames},
    {L"IfcRelNests", kOneByOne | kNames}, {L"IfcRelDefinesByProperties", kSets | kNames},
    {L"IfcRelAssociatesMaterial", kOneByOne | kNames | kDescribes},
    {L"IfcRelAssociatesClassification", kOneByOne | kDescribes},
    {L"IfcRelConnectsElements", 0}, {L"IfcRelSpaceBoundary", 0}};

std::vector<Expected> With(std::vector<Expected> more) {
    more.insert(more.begin(), kCommon.begin(), kCommon.end());
    return more;
}

const DescriptionRow kRows[] = {
    {L"IFC2X_FINAL", With({{L"IfcRelOverridesProperties", 0}})},
    {L"IFC2X2_PLATFORM", With({})},
    {L"IFC2X2_FINAL", With({{L"IfcRelServicesBuildings", kOneByOne}})},
    // A typing is a kind of property relationship here, and gives no sets;
    // nor does an override of properties.
    {L"IFC2X3",
     With({{L"IfcRelDefinesByType", kTypes | kNames}, {L"IfcRelOverridesProperties", 0},
           {L"IfcRelServicesBuildings", kOneByOne}})},
    {L"IFC4",
     With({{L"IfcRelDefinesByType", kTypes | kNames}, {L"IfcRelDeclares", kOneByOne | kNames},
           {L"IfcRelDefinesByTemplate", kOneByOne}, {L"IfcRelReferencedInSpatialStructure", kOneByOne | kNames}})},
    {L"IFC4X1", With({{L"IfcRelDeclares", kOneByOne | kNames}})},
    {L"IFC4X2", With({{L"IfcRelDeclares", kOneByOne | kNames}})},
    {L"IFC4X3_ADD2",
     With({{L"IfcRelPositions", kOneByOne}, {L"IfcRelAdheresToElement", 0}, {L"IfcRelDeclares", kOneByOne | kNames}})},
    {L"IFC4X4", With({{L"IfcRelDeclares", kOneByOne | kNames}})},
};

constexpr uint32_t kHeldOnce =
    IFC::kHoldsMembersOnce | IFC::kHoldsRelatedOnce | IFC::kHoldsRelatingOnce | IFC::kHoldsFirstOnce;

// The reviewed list of the schema's classes held once: each class's
// held-once flags.
std::map<std::string, uint32_t> ReviewedHeldOnce(const std::string& schema) {
    static const std::map<std::string, uint32_t> kRoles = {{"members", IFC::kHoldsMembersOnce},
                                                           {"related", IFC::kHoldsRelatedOnce},
                                                           {"relating", IFC::kHoldsRelatingOnce},
                                                           {"first", IFC::kHoldsFirstOnce}};
    std::map<std::string, uint32_t> classes;
    std::ifstream in(std::string(BREVANT_TEST_DATA_DIR) + "/held_once/" + schema + ".txt");
    EXPECT_TRUE(in) << "no reviewed list of " << schema << "'s classes held once";
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string name, end;
        if (!(words >> name)) continue;
        uint32_t& flags = classes[name];
        while (words >> end) {
            const auto role = kRoles.find(end.substr(end.find('=') + 1));
            if (end == "inherited")
                flags |= IFC::kHoldsOnceAsSupertype;
            else if (end.find('=') != std::string::npos && role != kRoles.end())
                flags |= role->second;
            else
                ADD_FAILURE() << schema << ": " << name << ": no end of the list's form: " << end;
        }
    }
    return classes;
}

std::string Describe(const IFC::SchemaClass& cls) {
    static const std::pair<uint32_t, const char*> kSaid[] = {
        {IFC::kHoldsMembersOnce, "each member held once"},
        {IFC::kHoldsRelatedOnce, "related end held once"},
        {IFC::kHoldsRelatingOnce, "relating end held once"},
        {IFC::kHoldsFirstOnce, "first end held once"},
        {IFC::kHoldsOnceAsSupertype, "as its supertype"},
        {IFC::kJoinsMembersOneByOne, "joins one by one"},
        {IFC::kGivesSets, "gives sets"},
        {IFC::kNamesOnly, "names only"},
        {IFC::kTypesObjects, "types"},
        {IFC::kDescribesOnly, "describes only"}};
    std::string text = WideToUtf8(cls.name) + ":";
    for (const auto& [flag, said] : kSaid)
        if (cls.Is(static_cast<IFC::ClassKind>(flag))) text += std::string(" ") + said + ";";
    return text;
}

class RelationshipDescriptions : public ::testing::TestWithParam<DescriptionRow> {
protected:
    void SetUp() override {
        if (!StepParser::FindSchema(GetParam().schema)) GTEST_SKIP() << "the toolkit has no such schema";
        for (const IFC::SchemaClassTable* t : IFC::ClassTables())
            if (std::wstring(t->schema) == GetParam().schema) table = t;
        ASSERT_NE(table, nullptr);
    }
    const IFC::SchemaClassTable* table = nullptr;
};

TEST_P(RelationshipDescriptions, FollowTheInverseBoundsAndThePolicy) {
    const std::string schema = WideToUtf8(GetParam().schema);
    const auto options = testsupport::EntityOptionsOf(schema);
    std::map<std::string, uint32_t> reviewed = ReviewedHeldOnce(schema);
    std::cout << "The relationship classes of " << schema << ":\n";
    for (size_t i = 0; i < table->count; ++i) {
        const IFC::SchemaClass& cls = table->classes[i];
        const std::string name = WideToUtf8(cls.name);
        if (!cls.Is(IFC::kRelationshipClass)) {
            EXPECT_EQ(cls.kinds & (kHeldOnce | IFC::kHoldsOnceAsSupertype | kPolicy), 0u) << name;
            continue;
        }
        std::cout << "  " << Describe(cls) << "\n";
        const auto listed = reviewed.find(name);
        EXPECT_EQ(cls.kinds & (kHeldOnce | IFC::kHoldsOnceAsSupertype),
                  listed == reviewed.end() ? 0u : listed->second)
            << name << ": the ends it holds once, against the reviewed list";
        if (listed != reviewed.end()) reviewed.erase(listed);
        bool boundsOwnEnds = false;
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto found = options.find(upper);
        ASSERT_NE(found, options.end()) << name;
        for (const std::string& option : found->second) boundsOwnEnds = boundsOwnEnds || option.rfind("once=", 0) == 0;
        if (cls.Is(IFC::kHoldsOnceAsSupertype)) {
            // Nothing of its own: its supertype's bounds.
            EXPECT_FALSE(boundsOwnEnds) << name;
            ASSERT_NE(cls.supertype, nullptr) << name;
            EXPECT_EQ(cls.kinds & kHeldOnce, cls.supertype->kinds & kHeldOnce) << name;
            EXPECT_NE(cls.kinds & kHeldOnce, 0u) << name;
        } else if (!boundsOwnEnds) {
            // The data bounds none of its ends: none is held once.
            EXPECT_EQ(cls.kinds & kHeldOnce, 0u) << name;
        }
    }
    for (const auto& [name, flags] : reviewed) ADD_FAILURE() << name << " is listed, but is no relationship class of " << schema;
    for (const Expected& expected : GetParam().classes) {
        const IFC::SchemaClass* cls = IFC::FindSchemaClass(GetParam().schema, expected.name);
        if (!cls) continue;  // a class the schema lacks
        EXPECT_EQ(cls->kinds & kPolicy, expected.flags) << WideToUtf8(expected.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemas, RelationshipDescriptions, ::testing::ValuesIn(kRows));

}  // namespace
