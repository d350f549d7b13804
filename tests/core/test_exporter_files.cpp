// Forms that real exporters write and that a reader must not lose without a
// word: typed values of a narrower measure, values a position cannot take,
// attributes beyond a class's count, reals without a decimal point and
// headers that leave a record out. Each small file is read and written back.
#include <memory>
#include <string>
#include <vector>

#include "IFC2X_FINAL/Entities.h"
#include "IFC4X3_ADD2/Entities.h"
#include "ifc/core/io/StepWriter.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

std::string Number(double value) { return StepWriter::FormatNumber(value); }

// The messages that name a record, each once.
size_t CountContaining(const std::wstring& text) {
    size_t count = 0;
    for (const std::wstring& m : Messages())
        if (m.find(text) != std::wstring::npos) ++count;
    return count;
}

class ExporterFiles : public SchemaModelTest {
protected:
    // Loads the records, expects them written back unchanged, and returns
    // the written DATA section.
    std::string RoundTrip(const char* schema, const std::vector<std::string>& records) {
        std::string data;
        for (const std::string& r : records) data += r + "\n";
        auto model = Load(data, schema);
        EXPECT_TRUE(model->IsParsed());
        const std::string out = Written(*model);
        for (const std::string& r : records) EXPECT_NE(out.find(r), std::string::npos) << schema << ": " << r << "\n" << out;
        return out;
    }
};

// A typed value of a defined type over the one a select lists stands where
// the wider type may: it is kept under its own name, and nothing is said.
TEST_F(ExporterFiles, NarrowerMeasuresStandWhereTheirMeasureMay) {
    struct Row {
        const char* schema;
        std::vector<std::string> records;
    };
    const Row rows[] = {
        {"IFC4X3_ADD2",
         {"#1=IFCCARTESIANPOINT((0.,0.));", "#2=IFCAXIS2PLACEMENT2D(#1,$);", "#3=IFCCLOTHOID(#2,100.);",
          "#4=IFCCURVESEGMENT(.CONTSAMEGRADIENTSAMECURVATURE.,#2,IFCNONNEGATIVELENGTHMEASURE(0.),IFCPARAMETERVALUE(" +
              Number(-0.0529) + "),#3);",
          "#5=IFCCURVESEGMENT(.CONTINUOUS.,#2,IFCLENGTHMEASURE(0.),IFCPOSITIVELENGTHMEASURE(100.),#3);"}},
        {"IFC4",
         {"#1=IFCTEXTSTYLEFONTMODEL('F',('Arial'),$,$,$,IFCNONNEGATIVELENGTHMEASURE(" + Number(2.5) + "));"}},
    };
    for (const Row& row : rows) {
        Messages().clear();
        RoundTrip(row.schema, row.records);
        EXPECT_TRUE(Messages().empty()) << row.schema << ": " << Messages()[0];
    }
    auto model = Load(rows[0].records[3] + "\n" + rows[0].records[0] + "\n" + rows[0].records[1] + "\n" +
                          rows[0].records[2] + "\n",
                      "IFC4X3_ADD2");
    auto* segment = At<IFC4X3_ADD2::IfcCurveSegment>(*model, 4);
    ASSERT_NE(segment, nullptr);
    auto* start = dynamic_cast<IFC4X3_ADD2::IfcNonNegativeLengthMeasure*>(segment->SegmentStart);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->value.value, 0.0);
}

// A value of a type its position cannot take is left out with one report
// naming the first record; the rest of the record is read.
TEST_F(ExporterFiles, ValueAPositionCannotTakeIsReportedOnce) {
    auto model = Load(
        "#1=IFCCARTESIANPOINT((0.,0.));\n#2=IFCAXIS2PLACEMENT2D(#1,$);\n#3=IFCCLOTHOID(#2,100.);\n"
        "#4=IFCCURVESEGMENT(.CONTINUOUS.,#2,IFCLABEL('x'),IFCLENGTHMEASURE(5.),#3);\n"
        "#5=IFCCURVESEGMENT(.CONTINUOUS.,#2,IFCLABEL('y'),IFCLENGTHMEASURE(6.),#3);\n",
        "IFC4X3_ADD2");
    ASSERT_TRUE(model->IsParsed());
    EXPECT_EQ(CountContaining(L"of type IfcLabel stands where"), 1u);
    EXPECT_EQ(CountContaining(L"Record #4 in \""), 1u);
    EXPECT_EQ(CountContaining(L"Left out in 2 places in all"), 1u);
    auto* segment = At<IFC4X3_ADD2::IfcCurveSegment>(*model, 5);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->SegmentStart, nullptr);
    EXPECT_EQ(segment->ParentCurve, At<IFC::IfcEntity>(*model, 3));
    EXPECT_NE(Written(*model).find("#5=IFCCURVESEGMENT(.CONTINUOUS.,#2,$,IFCLENGTHMEASURE(6.),#3);"), std::string::npos);
}

// Attributes beyond the class's count are reported once per class and left
// out; a reference among them is no start of a record, also when the record
// is read again for a forward reference.
TEST_F(ExporterFiles, AttributesBeyondTheClassAreReported) {
    auto model = Load(
        "#1=IFCMAPCONVERSION(#9,#9,1.,2.,3.,$,$,$,4.,5.);\n"
        "#2=IFCMAPCONVERSION(#9,#9,1.,2.,3.,$,$,$,4.,5.);\n"
        "#3=IFCORGANIZATION($,'O',$,(#8),$,#7);\n"
        "#7=IFCACTORROLE(.ARCHITECT.,$,$);\n"
        "#8=IFCACTORROLE(.ENGINEER.,$,$);\n"
        "#9=IFCPROJECTEDCRS('EPSG:1',$,$,$,$,$,$);\n",
        "IFC4X3_ADD2");
    ASSERT_TRUE(model->IsParsed());
    EXPECT_EQ(CountContaining(L"more attributes than class IfcMapConversion has"), 1u);
    EXPECT_EQ(CountContaining(L"more attributes than class IfcOrganization has"), 1u);
    EXPECT_EQ(CountContaining(L"Record #1 in \""), 1u);
    EXPECT_EQ(CountContaining(L"Record #3 in \""), 1u);
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#2=IFCMAPCONVERSION(#9,#9,1.,2.,3.,$,$,$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#3=IFCORGANIZATION($,'O',$,(#8),$);"), std::string::npos) << out;
    EXPECT_NE(out.find("#7=IFCACTORROLE(.ARCHITECT.,$,$);"), std::string::npos) << out;
}

// A real written with an exponent and no decimal point is the real it
// means, in a list and in a typed value; it is written in the standard form.
TEST_F(ExporterFiles, RealsWithoutDecimalPoint) {
    auto model = Load(
        "#1=IFCCARTESIANPOINT((5E-04,1E3,-3E+02));\n"
        "#2=IFCPROPERTYSINGLEVALUE('R',$,IFCREAL(7e-1),$);\n"
        "#3=IFCCARTESIANPOINT((2,-4));\n",
        "IFC4");
    ASSERT_TRUE(model->IsParsed());
    EXPECT_FALSE(AnyWrongArgument()) << Messages()[0];
    const std::string out = Written(*model);
    EXPECT_NE(out.find("#1=IFCCARTESIANPOINT((5.E-04,1000.,-300.));"), std::string::npos) << out;
    EXPECT_NE(out.find("IFCREAL(7.E-01)"), std::string::npos) << out;
    EXPECT_NE(out.find("#3=IFCCARTESIANPOINT((2.,-4.));"), std::string::npos) << out;
}

// A header that leaves out FILE_NAME or FILE_DESCRIPTION is read by its
// FILE_SCHEMA with a warning that names what is missing; the file written
// has a whole header.
TEST_F(ExporterFiles, HeaderWithoutARecordIsReadByItsSchema) {
    const std::string description = "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n";
    const std::string name = "FILE_NAME('t.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\n";
    const std::string schema = "FILE_SCHEMA(('IFC2X3'));\n";
    struct Row {
        std::string header;
        std::vector<std::wstring> missing;
    };
    const Row rows[] = {
        {description + schema, {L"FILE_NAME"}},
        {name + schema, {L"FILE_DESCRIPTION"}},
        {schema, {L"FILE_DESCRIPTION", L"FILE_NAME"}},
        // Another record between them, and the schema first.
        {schema + "FILE_POPULATION('IFC2X3','x',$);\n" + name, {L"FILE_DESCRIPTION"}},
    };
    for (const Row& row : rows) {
        Messages().clear();
        const fs::path path = dir / "header.ifc";
        std::ofstream(path, std::ios::binary)
            << "ISO-10303-21;\nHEADER;\n" + row.header +
                   "ENDSEC;\nDATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\nENDSEC;\nEND-ISO-10303-21;\n";
        auto model = LoadPath(path);
        ASSERT_TRUE(model->IsParsed()) << row.header;
        EXPECT_EQ(model->GetSchemaIdentifier(), L"IFC2X3");
        ASSERT_EQ(Messages().size(), 1u) << row.header;
        for (const std::wstring& record : row.missing) EXPECT_NE(Messages()[0].find(record), std::wstring::npos) << Messages()[0];
        const fs::path out = dir / "header_out.ifc";
        ASSERT_EQ(model->WriteFile(out.wstring()), 1);
        const std::string written = ReadAll(out);
        for (const char* record : {"FILE_DESCRIPTION (", "FILE_NAME (", "FILE_SCHEMA (('IFC2X3'))"})
            EXPECT_NE(written.find(record), std::string::npos) << record << "\n" << written;
        EXPECT_NE(DataSection(written).find("#1=IFCCARTESIANPOINT((1.,2.,3.));"), std::string::npos);
    }
}

// The oldest schema: a rendering's derived ambient colour stays "*", and a
// LOGICAL value is a simple value.
TEST_F(ExporterFiles, Ifc2xRenderingAndLogicalValues) {
    const std::string rendering = "#1=IFCSURFACERENDERINGPROPERTIES($,*," + Number(0.2) + ",(" + Number(0.5) + "," +
                                  Number(0.5) + "," + Number(0.5) + "),0.,$,$,$);";
    const std::string logical = "#2=IFCPROPERTYSINGLEVALUE('L',$,IFCLOGICAL(.U.),$);";
    RoundTrip("IFC2X_FINAL", {rendering, logical});
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

}  // namespace
