// Records whose type no record may have, one row per schema: a defined type
// (IFCLABEL('x')), an abstract entity of the schema, a name the schema does
// not have. Each is reported with its number and left out, the records
// around it are read, and a reference to it is reported as one to an
// instance the file does not hold.
#include <ostream>
#include <string>
#include <vector>

#include "ifc/core/services/Utilities.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

struct RecordTypeRow {
    const char* schema;
    // Abstract entities of the schema, each written as a record: roots and
    // deep ones, those of the schema's own and those it shares (at most four,
    // numbered #9993 to #9996).
    std::vector<std::string> abstractEntities;
};

void PrintTo(const RecordTypeRow& row, std::ostream* out) { *out << row.schema; }

const RecordTypeRow kRows[] = {
    {"IFC2X_FINAL", {"IFCPRODUCT", "IFCREPRESENTATIONITEM", "IFCNAMEDUNIT", "IFCWORKCONTROL"}},
    {"IFC2X2_PLATFORM", {"IFCPRODUCT", "IFCBUILDINGELEMENT", "IFCBEAMANDCOLUMNTYPE", "IFCPARAMETERIZEDPROFILEDEF"}},
    {"IFC2X2_FINAL", {"IFCPRODUCT", "IFCFLOWSEGMENTTYPE", "IFCPREDEFINEDTEXTFONT", "IFCBUILDINGELEMENTCOMPONENTTYPE"}},
    // As a real exporter wrote it.
    {"IFC2X3", {"IFCPRODUCT", "IFCFLOWSEGMENTTYPE", "IFCPREDEFINEDSYMBOL", "IFCWORKCONTROL"}},
    {"IFC4", {"IFCPRODUCT", "IFCFLOWSEGMENTTYPE", "IFCRELASSOCIATES", "IFCTESSELLATEDFACESET"}},
    {"IFC4X1", {"IFCPRODUCT", "IFCGEOMETRICREPRESENTATIONITEM", "IFCLINEARPOSITIONINGELEMENT", "IFCREPRESENTATION"}},
    {"IFC4X2", {"IFCPRODUCT", "IFCPOINT", "IFCALIGNMENT2DVERTICALSEGMENT", "IFCPRODUCTREPRESENTATION"}},
    {"IFC4X3_ADD2", {"IFCPRODUCT", "IFCFLOWSEGMENTTYPE", "IFCSPIRAL", "IFCFACILITYPART"}},
    {"IFC4X4", {"IFCPRODUCT", "IFCELEMENT", "IFCVOXELDATA", "IFCBSPLINESURFACE"}},
};

class RecordTypes : public Ifc4x1Test, public ::testing::WithParamInterface<RecordTypeRow> {};

TEST_P(RecordTypes, RecordsOfNoEntityAreReportedAndLeftOut) {
    const RecordTypeRow& row = GetParam();
    if (!StepParser::FindSchema(Utf8ToWide(row.schema))) GTEST_SKIP() << "schema not built";
    struct LeftOut {
        int number;
        std::string type, said;
    };
    std::vector<LeftOut> leftOut = {
        {9999, "IFCLABEL", "a defined type of schema " + std::string(row.schema) + ", not an entity"},
        {9998, "IFCBOOLEAN", "a defined type"},
        {9997, "IFCNOSUCHTYPE", "which schema " + std::string(row.schema) + " does not have"},
    };
    for (const std::string& name : row.abstractEntities)
        leftOut.push_back({9990 + static_cast<int>(leftOut.size()), name,
                           "an abstract entity of schema " + std::string(row.schema) + ", which no record may instantiate"});
    std::string data = "#1=IFCCARTESIANPOINT((0.,0.,0.));\n";
    for (const LeftOut& record : leftOut)
        data += "#" + std::to_string(record.number) + "=" + record.type + "('x',$,.T.,(#1));\n";
    // A point list naming a left-out record, and a record after them all.
    data += "#2=IFCPOLYLINE((#1,#9997,#3));\n#3=IFCCARTESIANPOINT((1.,0.,0.));\n";
    const fs::path path = dir / "records.ifc";
    std::ofstream(path, std::ios::binary) << StepFile(data, row.schema);

    IfcModel model(false);
    model.messageCallback = Capture;
    model.parser->messageCallback = Capture;
    Messages().clear();
    ASSERT_TRUE(model.LoadFile(path.wstring(), 1));
    for (const int kept : {1, 2, 3}) EXPECT_NE(model.container->FindByOriginalNumber(kept), nullptr) << kept;
    for (const LeftOut& record : leftOut) {
        EXPECT_EQ(model.container->FindByOriginalNumber(record.number), nullptr) << record.type;
        const std::wstring said = L"Record #" + std::to_wstring(record.number) + L" is of type " + Utf8ToWide(record.type.c_str()) +
                                  L", " + Utf8ToWide(record.said.c_str());
        bool reported = false;
        for (const std::wstring& m : Messages()) reported = reported || m.find(said) != std::wstring::npos;
        EXPECT_TRUE(reported) << record.type;
    }
    bool dangling = false;
    for (const std::wstring& m : Messages())
        dangling = dangling || m.find(L"a reference to #9997, an instance the file does not hold") != std::wstring::npos;
    EXPECT_TRUE(dangling);
    // Written back without them; the polyline's points are a list, where a
    // member that names nothing costs the whole list rather than shift it.
    const fs::path out = dir / "written.ifc";
    ASSERT_EQ(model.WriteFile(out.wstring()), 1);
    const std::string written = DataSection(ReadAll(out));
    for (const LeftOut& record : leftOut) EXPECT_EQ(written.find(record.type + "("), std::string::npos) << record.type;
    EXPECT_NE(written.find("IFCPOLYLINE($)"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(Schemas, RecordTypes, ::testing::ValuesIn(kRows));

}  // namespace
