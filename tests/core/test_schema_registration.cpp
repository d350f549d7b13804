// The creator tables of the generated schemas, one row per schema: selecting
// the schema enters every entity and defined type under its upper-case name
// and nothing else, each name once, in the schema's fixed order.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IFC2X2_FINAL/Entities.h"
#include "IFC2X2_PLATFORM/Entities.h"
#include "IFC2X3/Entities.h"
#include "IFC2X_FINAL/Entities.h"
#include "IFC4/Entities.h"
#include "IFC4X1/Entities.h"
#include "IFC4X2/Entities.h"
#include "IFC4X3_ADD2/Entities.h"
#include "IFC4X4/Entities.h"
#include "ifc/core/io/StepParser.h"
#include "tests/core/test_ifc4x1_support.h"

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
    std::vector<const char*> absent = {};                  // names the schema does not enter
};

void PrintTo(const RegistrationRow& row, std::ostream* out) {
    for (const wchar_t* c = row.identifier; *c; ++c) *out << static_cast<char>(*c);
}

const RegistrationRow kRows[] = {
    {L"IFC4X1", 915, 801, TableNames<IFC4X1::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"}, {212, "IFCACTIONREQUEST"}, {914, "IFCZONE"}}},
    // IFC4: as IFC4X1, but the shape aspect is no resource object here, so it
    // comes with the other entities and the resource objects end earlier.
    {L"IFC4", 890, 776, TableNames<IFC4::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {1, "IFCPERSON"},
      {2, "IFCPERSONANDORGANIZATION"},
      {135, "IFCPARAMETERVALUE"},
      {170, "IFCPROPERTYABSTRACTION"},
      {171, "IFCRESOURCE"},
      {210, "IFCNAMEDUNIT"},
      {211, "IFCACTIONREQUEST"},
      {359, "IFCDIMENSIONALEXPONENTS"},
      {716, "IFCSIUNIT"},
      {728, "IFCSHAPEASPECT"},
      {889, "IFCZONE"}},
     {"IFCALIGNMENT", "IFCOFFSETCURVE", "IFCTRIANGULATEDIRREGULARNETWORK"}},
    {L"IFC4X2", 930, 816, TableNames<IFC4X2::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {1, "IFCPERSON"},
      {2, "IFCPERSONANDORGANIZATION"},
      {6, "IFCAXIS2PLACEMENT3D"},
      {111, "IFCDIRECTION"},
      {135, "IFCPARAMETERVALUE"},
      {194, "IFCSPECULARROUGHNESS"},
      {208, "IFCCARTESIANPOINT"},
      {209, "IFCDERIVEDUNIT"},
      {211, "IFCNAMEDUNIT"},
      {212, "IFCACTIONREQUEST"},
      {252, "IFCBSPLINESURFACEWITHKNOTS"},
      {253, "IFCBEAM"},
      {380, "IFCDIMENSIONALEXPONENTS"},
      {542, "IFCLOCALPLACEMENT"},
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
    // IFC2X_FINAL enters its names in the order of its schema's sections,
    // the defined types among them (IfcLogical after IfcLabel, as its simple
    // value lists them); two class names keep their spelling.
    {L"IFC2X_FINAL", 449, 370, TableNames<IFC2X_FINAL::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {59, "IFCPARAMETERVALUE"},
      {102, "IFCVOLUMEMEASURE"},
      {179, "IFCLINEARMOMENTMEASURE"},
      {185, "IFCDIMENSIONALEXPONENTS"},
      {197, "IFCISHAPEPROFILEDEF"},
      {241, "IFCPRODUCT"},
      {275, "IFCPROJECT"},
      {422, "IFCASSESSORY"},
      {424, "IFCCMDOCPACKAGE"},
      {448, "IFCDAMPER"}},
     {"IFCWALLTYPE", "IFCOBJECTDEFINITION", "IFCPHYSICALSIMPLEQUANTITY"}},
    // IFC2X2_FINAL, in written order too; its externally defined surface
    // style is spelt "SUFACE", as its files name it.
    {L"IFC2X2_FINAL", 729, 629, TableNames<IFC2X2_FINAL::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {3, "IFCRATIOMEASURE"},
      {5, "IFCMONETARYMEASURE"},
      {11, "IFCLENGTHMEASURE"},
      {126, "IFCPARAMETERVALUE"},
      {129, "IFCPOSITIVELENGTHMEASURE"},
      {164, "IFCEXTERNALLYDEFINEDSUFACESTYLE"},
      {170, "IFCDERIVEDUNIT"},
      {174, "IFCVECTOR"},
      {175, "IFC2DCOMPOSITECURVE"},
      {202, "IFCBSPLINECURVE"},
      {203, "IFCBEAM"},
      {296, "IFCDIMENSIONALEXPONENTS"},
      {478, "IFCPOLYLOOP"},
      {479, "IFCPOLYGONALBOUNDEDHALFSPACE"},
      {728, "IFCZONE"}},
     {"IFCEXTERNALLYDEFINEDSURFACESTYLE", "IFCINDEXEDPOLYCURVE", "IFCTEXTSTYLEFORDEFINEDFONT"}},
    // IFC2X2_PLATFORM, in written order: the selects' members as they bring
    // them in, the unit classes under IfcUnit, then the other entities with
    // capitals sorting before small letters.
    {L"IFC2X2_PLATFORM", 397, 300, TableNames<IFC2X2_PLATFORM::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {13, "IFCVOLUMETRICFLOWRATEMEASURE"},
      {38, "IFCMONETARYMEASURE"},
      {101, "IFCPARAMETERVALUE"},
      {115, "IFCEXTERNALREFERENCE"},
      {126, "IFCCARTESIANPOINT"},
      {127, "IFCDERIVEDUNIT"},
      {129, "IFCMONETARYUNIT"},
      {131, "IFCVECTOR"},
      {132, "IFC2DCOMPOSITECURVE"},
      {142, "IFCBSPLINECURVE"},
      {144, "IFCBEAMANDCOLUMNTYPE"},
      {196, "IFCDIMENSIONALEXPONENTS"},
      {217, "IFCEXTRUDEDAREASOLID"},
      {218, "IFCFACE"},
      {336, "IFCRELVOIDSELEMENT"},
      {337, "IFCRELATIONSHIP"},
      {347, "IFCSIUNIT"},
      {348, "IFCSECTIONEDSPINE"},
      {395, "IFCZSHAPEPROFILEDEF"},
      {396, "IFCZONE"}},
     {"IFCPHYSICALSIMPLEQUANTITY", "IFCMEMBER"}},
    // IFC4X4: as IFC4X3_ADD2, the selects' members in name order and the
    // other entities in byte order of their mixed-case names; the dataset
    // select brings its two members in, the URI reference is gone.
    {L"IFC4X4", 1018, 905, TableNames<IFC4X4::kRegisteredCreators>,
     {{0, "IFCORGANIZATION"},
      {7, "IFCLENGTHMEASURE"},
      {24, "IFCPARAMETERVALUE"},
      {32, "IFCDATASETINFORMATION"},
      {33, "IFCDATASETREFERENCE"},
      {189, "IFCTIMESTAMP"},
      {205, "IFCCARTESIANPOINT"},
      {206, "IFCDERIVEDUNIT"},
      {208, "IFCNAMEDUNIT"},
      {209, "IFCACTIONREQUEST"},
      {246, "IFCBSPLINECURVE"},
      {250, "IFCBEAM"},
      {384, "IFCDIMENSIONALEXPONENTS"},
      {813, "IFCSIUNIT"},
      {814, "IFCSANITARYTERMINAL"},
      {1016, "IFCZSHAPEPROFILEDEF"},
      {1017, "IFCZONE"}},
     {"IFCURIREFERENCE", "IFCQUANTITYNUMBER", "IFCREINFORCEDSOIL"}},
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
    for (const char* key : row.absent) EXPECT_EQ(parser.creatorMap.count(key), 0u) << key;
    // A second registration leaves the same entries.
    StepParser::FindSchema(row.identifier)(&parser, nullptr);
    EXPECT_EQ(parser.creatorMap.size(), row.registered);
}

INSTANTIATE_TEST_SUITE_P(Schemas, SchemaRegistration, ::testing::ValuesIn(kRows));

}  // namespace
