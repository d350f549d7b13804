// The creator tables of the generated schemas, one row per schema: selecting
// the schema enters every entity and defined type under its upper-case name
// and nothing else, each name once, in the schema's fixed order.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IFC2X3/Entities.h"
#include "IFC4/Entities.h"
#include "IFC4X1/Entities.h"
#include "IFC4X2/Entities.h"
#include "IFC4X3_ADD2/Entities.h"
#include "StepParser.h"
#include "test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

// The names of a schema's registration table, in its order.
template <const auto& Table>
std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const auto& entry : Table) names.push_back(entry.name);
    return names;
}

struct RegistrationRow {
    const wchar_t* identifier;
    size_t registered;  // entities and defined types
    size_t entities;
    std::vector<std::string> (*names)();
    std::vector<std::pair<size_t, const char*>> positions;  // index in the order -> name
};

void PrintTo(const RegistrationRow& row, std::ostream* out) {
    for (const wchar_t* c = row.identifier; *c; ++c) *out << static_cast<char>(*c);
}

const RegistrationRow kRows[] = {
    {L"IFC4X1", 915, 801, TableNames<IFC4X1::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"}, {212, "IFCACTIONREQUEST"}, {914, "IFCZONE"}}},
    {L"IFC4", 890, 776, TableNames<IFC4::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"}, {1, "IFCPERSON"}, {2, "IFCPERSONANDORGANIZATION"}, {889, "IFCZONE"}}},
    {L"IFC4X2", 930, 816, TableNames<IFC4X2::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {1, "IFCPERSON"},
      {2, "IFCPERSONANDORGANIZATION"},
      {135, "IFCPARAMETERVALUE"},
      {209, "IFCDERIVEDUNIT"},
      {211, "IFCNAMEDUNIT"},
      {212, "IFCACTIONREQUEST"},
      {380, "IFCDIMENSIONALEXPONENTS"},
      {929, "IFCZONE"}}},
    // IFC4X3_ADD2: the selects' members in name order (the defined types among
    // them), the unit classes under IfcUnit, then the other entities.
    {L"IFC4X3_ADD2", 990, 876, TableNames<IFC4X3_ADD2::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {7, "IFCLENGTHMEASURE"},
      {23, "IFCPARAMETERVALUE"},
      {188, "IFCURIREFERENCE"},
      {191, "IFCGROUP"},
      {193, "IFCSPECULARROUGHNESS"},
      {204, "IFCCARTESIANPOINT"},
      {205, "IFCDERIVEDUNIT"},
      {207, "IFCNAMEDUNIT"},
      {208, "IFCACTIONREQUEST"},
      {245, "IFCBSPLINECURVE"},
      {249, "IFCBEAM"},
      {382, "IFCDIMENSIONALEXPONENTS"},
      {988, "IFCZSHAPEPROFILEDEF"},
      {989, "IFCZONE"}}},
    // IFC2X3 keeps the members of each select in the order its data lists
    // them, which is not name order: a type, an entity, a type under
    // IfcAppliedValueSelect; the unit classes under IfcUnit.
    {L"IFC2X3", 753, 653, TableNames<IFC2X3::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {3, "IFCRATIOMEASURE"},
      {4, "IFCMEASUREWITHUNIT"},
      {5, "IFCMONETARYMEASURE"},
      {8, "IFCSOLIDMODEL"},
      {30, "IFCVOLUMETRICFLOWRATEMEASURE"},
      {31, "IFCTIMESTAMP"},
      {96, "IFCIONCONCENTRATIONMEASURE"},
      {106, "IFCPOINT"},
      {129, "IFCPARAMETERVALUE"},
      {141, "IFCTABLE"},
      {142, "IFCTEXT"},
      {149, "IFCNULLSTYLE"},
      {178, "IFCDERIVEDUNIT"},
      {179, "IFCNAMEDUNIT"},
      {180, "IFCMONETARYUNIT"},
      {181, "IFCVECTOR"},
      {182, "IFC2DCOMPOSITECURVE"},
      {210, "IFCBSPLINECURVE"},
      {211, "IFCBEAM"},
      {310, "IFCDIMENSIONALEXPONENTS"},
      {603, "IFCRELVOIDSELEMENT"},
      {604, "IFCRELATIONSHIP"},
      {751, "IFCZSHAPEPROFILEDEF"},
      {752, "IFCZONE"}}},
};

class SchemaRegistration : public ::testing::TestWithParam<RegistrationRow> {};

TEST_P(SchemaRegistration, EntersEveryEntityAndDefinedTypeOnceInItsOrder) {
    const RegistrationRow& row = GetParam();
    EXPECT_EQ(CheckCreatorMap(row.identifier, row.registered), row.entities);
    const std::vector<std::string> names = row.names();
    ASSERT_EQ(names.size(), row.registered);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (const auto& [index, name] : row.positions) EXPECT_EQ(names[index], name) << "at " << index;

    StepParser parser(false);
    ASSERT_TRUE(parser.SelectSchema(row.identifier));
    // The names the parser and the model ask for by themselves.
    for (const char* key : {"IFCROOT", "IFCPRODUCT", "IFCLABEL", "IFCPARAMETERVALUE", "IFCDIMENSIONALEXPONENTS",
                            "IFCCARTESIANPOINT", "IFCDIRECTION", "IFCAXIS2PLACEMENT3D", "IFCLOCALPLACEMENT"})
        EXPECT_EQ(parser.creatorMap.count(key), 1u) << key;
    // Selects, interfaces and names in another case have no entry.
    for (const char* key : {"IFCVALUE", "IFCACTORSELECT", "IFCUNIT", "IFCMEASUREVALUE", "IfcWall", "IFCWALL "})
        EXPECT_EQ(parser.creatorMap.count(key), 0u) << key;
    // A second registration leaves the same entries.
    StepParser::FindSchema(row.identifier)(&parser, nullptr);
    EXPECT_EQ(parser.creatorMap.size(), row.registered);
}

INSTANTIATE_TEST_SUITE_P(Schemas, SchemaRegistration, ::testing::ValuesIn(kRows));

}  // namespace
