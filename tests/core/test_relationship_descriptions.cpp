// The one description of each relationship class the merge reads, one row
// per schema: which ends the schema bounds to one, as the reviewed list of
// the schema's classes held once says (tests/data/held_once/, kept apart
// from the class data the description is made from, so that a bound lost
// from that data fails here), and what the relationship policy says of it
// (generator/relationships.txt, the file the generator reads, read here as
// it is written). Each schema's description is printed whole.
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

constexpr uint32_t kPolicy = IFC::kJoinsMembersOneByOne | IFC::kGivesSets | IFC::kNamesOnly | IFC::kTypesObjects |
                            IFC::kDescribesOnly;

// A line of the relationship policy: a class, a flag, and whether the flag
// is for the class alone (`=what`) or for its subtypes too.
struct PolicyRule {
    std::string name;
    uint32_t flag;
    bool alone;
};

// The policy the generator gives each schema's classes from
// (generator/relationships.txt), read here as that file states it, so that
// what the classes hold is checked against the file, not against a copy.
const std::vector<PolicyRule>& Policy() {
    static const std::vector<PolicyRule> rules = [] {
        static const std::map<std::string, uint32_t> kWords = {{"joins-one-by-one", IFC::kJoinsMembersOneByOne},
                                                               {"gives-sets", IFC::kGivesSets},
                                                               {"names-only", IFC::kNamesOnly},
                                                               {"types", IFC::kTypesObjects},
                                                               {"describes-only", IFC::kDescribesOnly}};
        std::vector<PolicyRule> read;
        std::ifstream in(BREVANT_RELATIONSHIP_POLICY);
        EXPECT_TRUE(in) << "no relationship policy at " << BREVANT_RELATIONSHIP_POLICY;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line.substr(0, line.find('#')));
            std::string name, word;
            if (!(words >> name)) continue;
            while (words >> word) {
                const bool alone = word[0] == '=';
                const auto flag = kWords.find(alone ? word.substr(1) : word);
                if (flag == kWords.end())
                    ADD_FAILURE() << name << ": no property of the policy's form: " << word;
                else
                    read.push_back({name, flag->second, alone});
            }
        }
        EXPECT_FALSE(read.empty()) << "the relationship policy names no class";
        return read;
    }();
    return rules;
}

// The flags the policy gives cls: those for its own class, and those for a
// supertype that are not for that class alone.
uint32_t PolicyFlagsOf(const IFC::SchemaClass& cls) {
    uint32_t flags = 0;
    for (const PolicyRule& rule : Policy())
        for (const IFC::SchemaClass* c = &cls; c; c = rule.alone ? nullptr : c->supertype)
            if (WideToUtf8(c->name) == rule.name) flags |= rule.flag;
    return flags;
}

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

class RelationshipDescriptions : public ::testing::TestWithParam<const wchar_t*> {
protected:
    void SetUp() override {
        if (!StepParser::FindSchema(GetParam())) GTEST_SKIP() << "the toolkit has no such schema";
        for (const IFC::SchemaClassTable* t : IFC::ClassTables())
            if (std::wstring(t->schema) == GetParam()) table = t;
        ASSERT_NE(table, nullptr);
    }
    const IFC::SchemaClassTable* table = nullptr;
};

TEST_P(RelationshipDescriptions, FollowTheInverseBoundsAndThePolicy) {
    const std::string schema = WideToUtf8(GetParam());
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
        EXPECT_EQ(cls.kinds & kPolicy, PolicyFlagsOf(cls)) << name << ": what it is, against the policy";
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
}

INSTANTIATE_TEST_SUITE_P(Schemas, RelationshipDescriptions,
                         ::testing::Values(L"IFC2X_FINAL", L"IFC2X2_PLATFORM", L"IFC2X2_FINAL", L"IFC2X3", L"IFC4",
                                           L"IFC4X1", L"IFC4X2", L"IFC4X3_ADD2", L"IFC4X4"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) { return WideToUtf8(info.param); });

// Each class the policy names is a relationship class of some schema: a
// name no schema has (a misspelt one) would give nothing its flags.
TEST(RelationshipPolicy, NamesRelationshipClassesOfTheSchemas) {
    for (const PolicyRule& rule : Policy()) {
        bool found = false;
        for (const IFC::SchemaClassTable* t : IFC::ClassTables()) {
            const IFC::SchemaClass* cls = IFC::FindSchemaClass(t->schema, Utf8ToWide(rule.name.c_str()).c_str());
            if (!cls) continue;
            found = true;
            EXPECT_TRUE(cls->Is(IFC::kRelationshipClass)) << rule.name << " in " << WideToUtf8(t->schema);
        }
        EXPECT_TRUE(found) << rule.name << " is a class of no schema";
    }
}

}  // namespace
