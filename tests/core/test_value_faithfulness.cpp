// What a record's values become when the file gives one its position cannot
// take, refers to an instance it does not hold, leaves out a value the schema
// requires, or gives a real where an integer belongs: the other values of the
// record stay as they stand, nothing is invented in place of what the file
// gives, and each kind of case is said once with the first record's number.
#include <string>
#include <vector>

#include "ifc/core/io/StepWriter.h"
#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;

std::string Real(double value) { return StepWriter::FormatReal(value); }

size_t CountContaining(const std::wstring& text) {
    size_t count = 0;
    for (const std::wstring& m : Messages())
        if (m.find(text) != std::wstring::npos) ++count;
    return count;
}

std::wstring AllMessages() {
    std::wstring all;
    for (const std::wstring& m : Messages()) all += m + L"\n";
    return all;
}

struct Case {
    const char* name;
    const char* schema;
    std::string data;             // the DATA section read
    std::vector<std::string> written;  // statements the written file holds
    std::wstring message;         // said once, naming the first record
    std::wstring firstRecord;     // "Record #n in "
};

class ValueFaithfulness : public SchemaModelTest {};

const std::string kSiteHead = "#1=IFCSITE('1vaBgQG2X528YKEx$0dkSV',$,'s',$,$,$,$,$,";

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // A typed enumeration where the attribute takes a plain one: its value
        // is taken, and no later value moves.
        {"typed enumeration", "IFC4",
         kSiteHead + "IFCELEMENTCOMPOSITIONENUM(.ELEMENT.),$,$," + Real(12.5) + ",'LT',$);\n",
         {kSiteHead + ".ELEMENT.,$,$," + Real(12.5) + ",'LT',$);"},
         L"the value IFCELEMENTCOMPOSITIONENUM(...) stands where its attribute takes a plain value",
         L"Record #1 in "},
        {"typed enumeration", "IFC2X3",
         kSiteHead + "IFCELEMENTCOMPOSITIONENUM(.ELEMENT.),$,$," + Real(12.5) + ",'LT',$);\n",
         {kSiteHead + ".ELEMENT.,$,$," + Real(12.5) + ",'LT',$);"},
         L"the value IFCELEMENTCOMPOSITIONENUM(...) stands where its attribute takes a plain value",
         L"Record #1 in "},
        // A typed aggregate where a plain one belongs is left out whole.
        {"typed aggregate", "IFC4",
         kSiteHead + ".ELEMENT.,IFCCOMPOUNDPLANEANGLEMEASURE((52,3,1)),$," + Real(12.5) + ",'LT',$);\n",
         {kSiteHead + ".ELEMENT.,$,$," + Real(12.5) + ",'LT',$);"},
         L"a value typed IFCCOMPOUNDPLANEANGLEMEASURE stands where its attribute cannot take one", L"Record #1 in "},
        // A typed number in a plain real position: unwrapped, and said so.
        {"typed number", "IFC4", "#1=IFCQUANTITYLENGTH('l',$,$,IFCPOSITIVELENGTHMEASURE(5.),$);\n",
         {"#1=IFCQUANTITYLENGTH('l',$,$,5.,$);"},
         L"the value IFCPOSITIVELENGTHMEASURE(...) stands where its attribute takes a plain value",
         L"Record #1 in "},
        {"typed timestamp", "IFC2X3", "#1=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,IFCTIMESTAMP(1234567));\n",
         {"#1=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,1234567);"},
         L"the value IFCTIMESTAMP(...) stands where its attribute takes a plain value", L"Record #1 in "},
        // A typed value whose value the position cannot take is left out.
        {"typed text in a real position", "IFC4X3_ADD2", "#1=IFCQUANTITYLENGTH('l',$,$,IFCLABEL('x'),$);\n",
         {"#1=IFCQUANTITYLENGTH('l',$,$,$,$);"},
         L"a value typed IFCLABEL stands where its attribute cannot take one", L"Record #1 in "},
        // References to instances the file does not hold.
        {"dangling reference", "IFC4",
         "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCLOCALPLACEMENT(#92,#93);\n",
         {"#2=IFCLOCALPLACEMENT($,$);"},
         L"a reference to #92, an instance the file does not hold, is left out", L"Record #2 in "},
        {"dangling reference in a list", "IFC2X3",
         "#2=IFCCARTESIANPOINT((0.,0.));\n#3=IFCCARTESIANPOINT((1.,0.));\n#4=IFCPOLYLINE((#90,#2,#3));\n",
         {"#4=IFCPOLYLINE((#2,#3));"},
         L"a reference to #90, an instance the file does not hold, is left out", L"Record #4 in "},
        // Values the schema requires and the file leaves out stay "$".
        {"missing real", "IFC4", "#1=IFCQUANTITYLENGTH('l',$,$,$,$);\n", {"#1=IFCQUANTITYLENGTH('l',$,$,$,$);"},
         L"where class IfcQuantityLength requires one", L"Record #1 in "},
        {"missing real", "IFC2X3", "#1=IFCQUANTITYLENGTH('l',$,$,$);\n", {"#1=IFCQUANTITYLENGTH('l',$,$,$);"},
         L"where class IfcQuantityLength requires one", L"Record #1 in "},
        {"missing layer thickness", "IFC4", "#1=IFCMATERIALLAYER($,$,$,'m',$,$,$);\n",
         {"#1=IFCMATERIALLAYER($,$,$,'m',$,$,$);"}, L"where class IfcMaterialLayer requires one", L"Record #1 in "},
        {"missing integer and reference", "IFC2X3", "#1=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,$);\n",
         {"#1=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,$);"}, L"where class IfcOwnerHistory requires one",
         L"Record #1 in "},
        {"missing plain integer", "IFC4", "#1=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,$);\n",
         {"#1=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,$);"}, L"where class IfcDimensionalExponents requires one",
         L"Record #1 in "},
        {"missing GlobalId", "IFC4", "#1=IFCWALL($,$,'w',$,$,$,$,$,$);\n", {"#1=IFCWALL($,$,'w',$,$,$,$,$,$);"},
         L"where class IfcWall requires one", L"Record #1 in "},
        {"missing text", "IFC4X3_ADD2", "#1=IFCPROPERTYSINGLEVALUE($,$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE($,$,$,$);"}, L"where class IfcPropertySingleValue requires one",
         L"Record #1 in "},
        {"missing list", "IFC4", "#1=IFCCARTESIANPOINT($);\n", {"#1=IFCCARTESIANPOINT($);"},
         L"where class IfcCartesianPoint requires one", L"Record #1 in "},
        {"missing list", "IFC2X_FINAL", "#1=IFCCARTESIANPOINT($);\n", {"#1=IFCCARTESIANPOINT($);"},
         L"where class IfcCartesianPoint requires one", L"Record #1 in "},
        {"missing list of lists", "IFC4", "#1=IFCCARTESIANPOINTLIST3D($);\n", {"#1=IFCCARTESIANPOINTLIST3D($);"},
         L"where class IfcCartesianPointList3D requires one", L"Record #1 in "},
        // A real where an integer belongs is read as its whole part, said so.
        {"real in an integer", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(3.5),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(3),$);"},
         L"the real 3.5 stands where an integer belongs; it is read as 3", L"Record #1 in "},
        {"real in an integer", "IFC2X3", "#1=IFCDIMENSIONALEXPONENTS(1.,0,0,0,0,0,0);\n",
         {"#1=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);"}, L"stands where an integer belongs; it is read as 1",
         L"Record #1 in "},
    };
    return cases;
}

// Each case read from a small file of its schema: the record is written with
// the values the file gives, the misfit as described, and the message comes
// once, naming the record; nothing says the record has attributes too many.
TEST_F(ValueFaithfulness, EachMisfitIsWrittenAsTheFileGivesItAndSaidOnce) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.schema);
        Messages().clear();
        auto model = Load(c.data, c.schema);
        ASSERT_TRUE(model->IsParsed());
        const std::string out = Written(*model);
        for (const std::string& statement : c.written) EXPECT_NE(out.find(statement), std::string::npos) << out;
        EXPECT_EQ(CountContaining(c.message), 1u) << AllMessages();
        for (const std::wstring& m : Messages()) {
            if (m.find(c.message) != std::wstring::npos) EXPECT_NE(m.find(c.firstRecord), std::wstring::npos) << m;
        }
        EXPECT_EQ(CountContaining(L"more attributes than class"), 0u) << AllMessages();
    }
}

// Many records with the same misfit give one message and one count, and the
// value read back from the written file is still missing, not invented.
TEST_F(ValueFaithfulness, RepeatedMisfitsAreCountedAndSurviveASecondRound) {
    std::string data;
    for (int i = 1; i <= 5; ++i) data += "#" + std::to_string(i) + "=IFCQUANTITYLENGTH('l',$,$,$,$);\n";
    data += "#6=IFCPOLYLINE((#90,#91));\n";
    auto model = Load(data, "IFC4");
    ASSERT_TRUE(model->IsParsed());
    EXPECT_EQ(CountContaining(L"where class IfcQuantityLength requires one"), 1u) << AllMessages();
    EXPECT_EQ(CountContaining(L"\": values that class IfcQuantityLength requires"), 1u) << AllMessages();
    EXPECT_EQ(CountContaining(L"Left out in 5 places in all in \""), 1u) << AllMessages();
    EXPECT_EQ(CountContaining(L"\": references to instances the file does not hold"), 1u) << AllMessages();
    EXPECT_EQ(CountContaining(L"Left out in 2 places in all in \""), 1u) << AllMessages();
    const std::string first = Written(*model, "first.ifc");
    EXPECT_NE(first.find("#5=IFCQUANTITYLENGTH('l',$,$,$,$);"), std::string::npos) << first;

    auto again = Load(first, "IFC4");
    ASSERT_TRUE(again->IsParsed());
    EXPECT_EQ(Written(*again, "second.ifc"), first);
}

}  // namespace
