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
    std::wstring message;         // said once, naming the first record; empty: nothing is said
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
        // A LIST or ARRAY whose member cannot be read is left out whole: no
        // member takes another's place. A SET or BAG loses only the member.
        {"dangling reference in a list", "IFC2X3",
         "#2=IFCCARTESIANPOINT((0.,0.));\n#3=IFCCARTESIANPOINT((1.,0.));\n#4=IFCPOLYLINE((#90,#2,#3));\n",
         {"#4=IFCPOLYLINE($);"}, L"a member of a LIST or ARRAY is \"$\" or cannot be read", L"Record #4 in "},
        {"dangling reference in a set", "IFC4",
         "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
         "#3=IFCUNITASSIGNMENT((#1,#90,#2));\n",
         {"#3=IFCUNITASSIGNMENT((#1,#2));"}, L"a reference to #90, an instance the file does not hold, is left out",
         L"Record #3 in "},
        // An optional SET that needs a member and has none left is unset:
        // "()" would break its schema.
        {"optional set of dangling members", "IFC4",
         "#1=IFCWALLTYPE('0WallType000000000000A',$,'T',$,$,(#90,#91),$,$,$,.STANDARD.);\n",
         {"#1=IFCWALLTYPE('0WallType000000000000A',$,'T',$,$,$,$,$,$,.STANDARD.);"},
         L"an optional aggregate that needs at least one member holds none; it is written \"$\"", L"Record #1 in "},
        {"optional set of dangling members", "IFC2X3",
         "#1=IFCWALLTYPE('0WallType000000000000A',$,'T',$,$,(#90,#91),$,$,$,.STANDARD.);\n",
         {"#1=IFCWALLTYPE('0WallType000000000000A',$,'T',$,$,$,$,$,$,.STANDARD.);"},
         L"an optional aggregate that needs at least one member holds none; it is written \"$\"", L"Record #1 in "},
        {"optional list given empty", "IFC2X3", "#1=IFCPERSON($,'Doe','Jane',$,('Ann'),(),$,$);\n",
         {"#1=IFCPERSON($,'Doe','Jane',$,('Ann'),$,$,$);"},
         L"an optional aggregate that needs at least one member holds none; it is written \"$\"", L"Record #1 in "},
        {"unset reference in a set", "IFC4X3_ADD2",
         "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
         "#3=IFCUNITASSIGNMENT((#1,$,#2));\n",
         {"#3=IFCUNITASSIGNMENT((#1,#2));"}, L"a member of a SET or BAG is \"$\"; only that member is left out",
         L"Record #3 in "},
        {"damaged member of a table value", "IFC4",
         "#1=IFCPROPERTYTABLEVALUE('t',$,(IFCREAL(1.),IFCREAL(2.x),IFCREAL(3.)),(IFCREAL(10.),IFCREAL(20.),"
         "IFCREAL(30.)),$,$,$,$);\n",
         {"#1=IFCPROPERTYTABLEVALUE('t',$,$,(IFCREAL(" + Real(10.) + "),IFCREAL(" + Real(20.) + "),IFCREAL(" +
          Real(30.) + ")),$,$,$,$);"},
         L"a member of a LIST or ARRAY is \"$\" or cannot be read", L"Record #1 in "},
        {"damaged member of a table row", "IFC2X3",
         "#1=IFCTABLEROW((IFCLABEL('a'),IFCLABEL($),IFCLABEL('c')),.F.);\n", {"#1=IFCTABLEROW($,.F.);"},
         L"a member of a LIST or ARRAY is \"$\" or cannot be read", L"Record #1 in "},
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
        // A typed value without its value is no value: "$" where one value
        // stands, no member of a list; never 0, '' or 0.
        {"typed integer without value", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER($),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,$,$);"}, L"the typed value IfcInteger gives no value", L"Record #1 in "},
        {"typed text without value", "IFC2X3", "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCLABEL($),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,$,$);"}, L"the typed value IfcLabel gives no value", L"Record #1 in "},
        {"typed real with nothing", "IFC4X3_ADD2", "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCREAL(),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,$,$);"}, L"the typed value IfcReal gives no value", L"Record #1 in "},
        {"typed value without value in a list", "IFC4",
         "#1=IFCPROPERTYLISTVALUE('l',$,(IFCLABEL('a'),IFCLABEL($),IFCLABEL('b')),$);\n",
         {"#1=IFCPROPERTYLISTVALUE('l',$,$,$);"}, L"the typed value IfcLabel gives no value", L"Record #1 in "},
        {"unset reference in a list", "IFC2X3",
         "#2=IFCCARTESIANPOINT((0.,0.));\n#3=IFCCARTESIANPOINT((1.,0.));\n#4=IFCPOLYLINE((#2,$,#3,#2));\n",
         {"#4=IFCPOLYLINE($);"}, L"a member of a LIST or ARRAY is \"$\" or cannot be read", L"Record #4 in "},
        {"unset number in a list", "IFC4", "#1=IFCCARTESIANPOINT((0.,$,5.));\n", {"#1=IFCCARTESIANPOINT($);"},
         L"a member of a LIST or ARRAY is \"$\" or cannot be read", L"Record #1 in "},
        {"empty position in a list", "IFC4", "#1=IFCCARTESIANPOINT((0.,,5.));\n", {"#1=IFCCARTESIANPOINT($);"},
         L"a member of a LIST or ARRAY is \"$\" or cannot be read", L"Record #1 in "},
        // Characters beyond the Basic Multilingual Plane are written in
        // \X4\, however the file gives them.
        {"raw UTF-8 beyond the plane", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('x\xF0\x9F\x98\x80y',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('x\\X4\\0001F600\\X0\\y',$,$,$);"}, L"", L""},
        {"X4 escape", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('x\\X4\\0001F600\\X0\\y',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('x\\X4\\0001F600\\X0\\y',$,$,$);"}, L"", L""},
        {"surrogate pair in one X2 escape", "IFC2X3", "#1=IFCPROPERTYSINGLEVALUE('\\X2\\00E9D83DDE00\\X0\\',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('\\X2\\00E9\\X0\\\\X4\\0001F600\\X0\\',$,$,$);"}, L"", L""},
        {"surrogate pair over two X2 escapes", "IFC4X3_ADD2",
         "#1=IFCPROPERTYSINGLEVALUE('x\\X2\\D83D\\X0\\\\X2\\DE00\\X0\\y',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('x\\X4\\0001F600\\X0\\y',$,$,$);"}, L"", L""},
        // A damaged escape makes no character: it is kept as its text (its
        // backslashes written doubled) and reported.
        {"X2 escape with three digits", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('a\\X2\\00E\\X0\\b',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('a\\\\X2\\\\00E\\\\X0\\\\b',$,$,$);"},
         L"keeps it as the text \"\\X2\\00E\\X0\\\".", L"Record #1 keeps"},
        {"X2 escape of no hex digits", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('\\X2\\ZZZZ\\X0\\',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('\\\\X2\\\\ZZZZ\\\\X0\\\\',$,$,$);"},
         L"keeps it as the text \"\\X2\\ZZZZ\\X0\\\".", L"Record #1 keeps"},
        {"X escape of no hex digits", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('\\X\\G1',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('\\\\X\\\\G1',$,$,$);"}, L"keeps it as the text \"\\X\\\".", L"Record #1 keeps"},
        {"X2 escape without its close", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('\\X2\\00E9',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('\\\\X2\\\\00E9',$,$,$);"}, L"keeps it as the text \"\\X2\\00E9\".", L"Record #1 keeps"},
        {"unknown X directive", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('\\X3\\E',$,$,$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('\\\\X3\\\\E',$,$,$);"}, L"keeps it as the text \"\\X\".", L"Record #1 keeps"},
        // Reals without a digit before the point are read as their numbers.
        {"point first", "IFC4", "#1=IFCCARTESIANPOINT((.5,-.5,0.));\n",
         {"#1=IFCCARTESIANPOINT((" + Real(0.5) + "," + Real(-0.5) + "," + Real(0.) + "));"},
         L"\".5\" has no digit before its point", L"Record #1 in "},
        // A BOOLEAN or LOGICAL the file leaves out keeps its rule, said.
        {"boolean left out", "IFC4",
         "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCVERTEXPOINT(#1);\n#4=IFCVERTEXLOOP(#2);\n#5=IFCFACEOUTERBOUND(#4,$);\n",
         {"#5=IFCFACEOUTERBOUND(#4,.F.);"}, L"requires a BOOLEAN or LOGICAL; it is read and written as F",
         L"Record #5 in "},
        {"boolean left out", "IFC2X3",
         "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCVERTEXPOINT(#1);\n#9=IFCPOLYLINE((#1,#1));\n"
         "#10=IFCEDGECURVE(#2,#2,#9,$);\n#11=IFCORIENTEDEDGE(*,*,#10,.T.);\n",
         {"#10=IFCEDGECURVE(#2,#2,#9,.F.);"}, L"requires a BOOLEAN or LOGICAL; it is read and written as F",
         L"Record #10 in "},
        {"logical left out", "IFC2X3",
         "#1=IFCCARTESIANPOINT((0.,0.));\n#2=IFCCARTESIANPOINT((1.,0.));\n"
         "#5=IFCBEZIERCURVE(1,(#1,#2),.UNSPECIFIED.,$,.F.);\n",
         {"#5=IFCBEZIERCURVE(1,(#1,#2),.UNSPECIFIED.,.U.,.F.);"},
         L"requires a BOOLEAN or LOGICAL; it is read and written as U", L"Record #5 in "},
        // An enumeration read by its text alone says the same of a "$".
        {"required enumeration read by its text left out", "IFC4",
         "#1=IFCCOLOURRGB($,5.E-01,5.E-01,5.E-01);\n#2=IFCSURFACESTYLERENDERING(#1,$,$,$,$,$,$,$,$);\n",
         {"#2=IFCSURFACESTYLERENDERING(#1,$,$,$,$,$,$,$,.NOTDEFINED.);"},
         L"requires an enumeration value. It is read as .NOTDEFINED., the value taken where none can be read.",
         L"Record #2 in "},
        // A number its type cannot hold is missing, never an invented 0.
        // An INTEGER holds 64 bits; the smallest int64 is the mark of a
        // missing one, so a file that gives it is told it is out of range.
        {"integer beyond 64 bits", "IFC4",
         "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(9223372036854775808),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,$,$);"}, L"Got: number out of range.", L"Error occurred in \""},
        {"integer at the missing mark", "IFC4X3_ADD2",
         "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-9223372036854775808),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,$,$);"}, L"Got: number out of range.", L"Error occurred in \""},
        {"plain integer beyond 64 bits", "IFC4", "#1=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,9223372036854775808);\n",
         {"#1=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,$);"}, L"Got: number out of range.", L"Error occurred in \""},
        {"integer list beyond 64 bits", "IFC4",
         "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.)));\n#2=IFCTRIANGULATEDFACESET(#1,$,$,((1,9223372036854775808,3)),$);\n",
         {"#2=IFCTRIANGULATEDFACESET(#1,$,$,$,$);"}, L"Got: number out of range.", L"Error occurred in \""},
        // Both ends of the 32 bits, and of the 64, are values like any other.
        {"integers at the ends of 32 bits", "IFC2X3",
         "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-2147483648),$);\n"
         "#2=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(2147483647),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-2147483648),$);",
          "#2=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(2147483647),$);"},
         L"", L""},
        {"integers beyond 32 bits", "IFC2X3",
         "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(2147483648),$);\n"
         "#2=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-2147483649),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(2147483648),$);",
          "#2=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-2147483649),$);"},
         L"", L""},
        {"integers at the ends of 64 bits", "IFC4X3_ADD2",
         "#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(9223372036854775807),$);\n"
         "#2=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-9223372036854775807),$);\n"
         "#3=IFCPROPERTYSINGLEVALUE('FingerPrint',$,IFCINTEGER(-1707830504341519123),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(9223372036854775807),$);",
          "#2=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(-9223372036854775807),$);",
          "#3=IFCPROPERTYSINGLEVALUE('FingerPrint',$,IFCINTEGER(-1707830504341519123),$);"},
         L"", L""},
        {"plain integers at the ends of 32 bits", "IFC4",
         "#1=IFCDIMENSIONALEXPONENTS(-2147483648,2147483647,0,0,0,0,0);\n",
         {"#1=IFCDIMENSIONALEXPONENTS(-2147483648,2147483647,0,0,0,0,0);"}, L"", L""},
        {"plain integers at the ends of 64 bits", "IFC4",
         "#1=IFCDIMENSIONALEXPONENTS(-9223372036854775807,9223372036854775807,0,0,0,0,3842255828581540907);\n",
         {"#1=IFCDIMENSIONALEXPONENTS(-9223372036854775807,9223372036854775807,0,0,0,0,3842255828581540907);"}, L"",
         L""},
        {"integer list at the ends of 32 bits", "IFC4",
         "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.)));\n#2=IFCTRIANGULATEDFACESET(#1,$,$,((1,-2147483648,2147483647)),$);\n",
         {"#2=IFCTRIANGULATEDFACESET(#1,$,$,((1,-2147483648,2147483647)),$);"}, L"", L""},
        {"integer list at the ends of 64 bits", "IFC4",
         "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.)));\n"
         "#2=IFCTRIANGULATEDFACESET(#1,$,$,((1,-9223372036854775807,9223372036854775807)),$);\n",
         {"#2=IFCTRIANGULATEDFACESET(#1,$,$,((1,-9223372036854775807,9223372036854775807)),$);"}, L"", L""},
        {"real beyond a double", "IFC4", "#1=IFCQUANTITYLENGTH('l',$,$,1E309,$);\n",
         {"#1=IFCQUANTITYLENGTH('l',$,$,$,$);"}, L"Got: number out of range.", L"Error occurred in \""},
        {"real beyond a double in a list", "IFC4", "#1=IFCCARTESIANPOINT((1E309,0.,2.));\n",
         {"#1=IFCCARTESIANPOINT($);"}, L"Got: number out of range.", L"Error occurred in \""},
        // Enumeration values the schema lacks are said; a required one takes
        // its fallback ("$" where the fallback is no value), an optional one
        // is left unset.
        {"unknown composition, required", "IFC2X3",
         kSiteHead + ".ELEMENTX.,$,$," + Real(12.5) + ",'LT',$);\n",
         {kSiteHead + "$,$,$," + Real(12.5) + ",'LT',$);"},
         L"Enumeration IfcElementCompositionEnum does not contain: \"ELEMENTX\". It is written \"$\".", L"Record #1 in "},
        {"lower-case composition, required", "IFC2X3",
         kSiteHead + ".element.,$,$," + Real(12.5) + ",'LT',$);\n",
         {kSiteHead + "$,$,$," + Real(12.5) + ",'LT',$);"},
         L"Enumeration IfcElementCompositionEnum does not contain: \"element\".", L"Record #1 in "},
        {"unknown composition, optional", "IFC4",
         kSiteHead + ".ELEMENTX.,$,$," + Real(12.5) + ",'LT',$);\n",
         {kSiteHead + "$,$,$," + Real(12.5) + ",'LT',$);"},
         L"Enumeration IfcElementCompositionEnum does not contain: \"ELEMENTX\". The value is left out", L"Record #1 in "},
        // A required enumeration the file leaves out takes its fallback, and
        // the report says so; a truth value in lower case is no value of
        // its type: an optional one is left out.
        {"required enumeration left out", "IFC4", "#1=IFCWALLTYPE('1vaBgQG2X528YKEx$0dkSV',$,'t',$,$,$,$,$,$,$);\n",
         {"#1=IFCWALLTYPE('1vaBgQG2X528YKEx$0dkSV',$,'t',$,$,$,$,$,$,.NOTDEFINED.);"},
         L"where the enumeration IfcWallTypeEnum is required. It is read as .NOTDEFINED.", L"Record #1 in "},
        {"lower-case truth value, optional", "IFC4", "#1=IFCPROPERTYSINGLEVALUE('b',$,IFCBOOLEAN(.t.),$);\n",
         {"#1=IFCPROPERTYSINGLEVALUE('b',$,$,$);"},
         L"does not contain: \"t\". The value is left out (written \"$\").", L"Record #1 in "},
        {"unknown unit name, required", "IFC4", "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METREX.);\n",
         {"#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.WEBER.);"},
         L"Enumeration IfcSIUnitName does not contain: \"METREX\". It is read as .WEBER.", L"Record #1 in "},
    };
    return cases;
}

// A wrong SI prefix is left out in every schema: never the first prefix
// (an attometre for a millimetre) nor any other.
std::vector<Case> PrefixCases() {
    std::vector<Case> cases;
    for (const char* schema : {"IFC2X_FINAL", "IFC2X2_PLATFORM", "IFC2X2_FINAL", "IFC2X3", "IFC4", "IFC4X1", "IFC4X2",
                               "IFC4X3_ADD2", "IFC4X4"}) {
        cases.push_back({"wrong SI prefix", schema, "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILL.,.METRE.);\n",
                         {"#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"},
                         L"Enumeration IfcSIPrefix does not contain: \"MILL\". The value is left out", L"Record #1 in "});
    }
    return cases;
}

// Each case read from a small file of its schema: the record is written with
// the values the file gives, the misfit as described, and the message comes
// once, naming the record; nothing says the record has attributes too many.
TEST_F(ValueFaithfulness, EachMisfitIsWrittenAsTheFileGivesItAndSaidOnce) {
    std::vector<Case> cases = Cases();
    for (const Case& c : PrefixCases()) cases.push_back(c);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.schema);
        Messages().clear();
        auto model = Load(c.data, c.schema);
        ASSERT_TRUE(model->IsParsed());
        const std::string out = Written(*model);
        for (const std::string& statement : c.written) EXPECT_NE(out.find(statement), std::string::npos) << out;
        if (c.message.empty()) EXPECT_TRUE(Messages().empty()) << AllMessages();
        else EXPECT_EQ(CountContaining(c.message), 1u) << AllMessages();
        for (const std::wstring& m : Messages()) {
            if (m.find(c.message) != std::wstring::npos) {
                EXPECT_NE(m.find(c.firstRecord), std::wstring::npos) << m;
            }
        }
        EXPECT_EQ(CountContaining(L"more attributes than class"), 0u) << AllMessages();
        // What is written reads back as the same values: a second write is
        // the first one, byte for byte.
        auto again = Load(out, c.schema);
        ASSERT_TRUE(again->IsParsed());
        EXPECT_EQ(Written(*again, "again.ifc"), out);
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

// A record read again for a forward reference counts each of its values
// once: two missing values are two, not three.
TEST_F(ValueFaithfulness, ARecordReadAgainCountsItsValuesOnce) {
    const std::string data = "#1=IFCQUANTITYLENGTH('l',$,#5,$,$);\n#2=IFCQUANTITYLENGTH('l',$,$,$,$);\n"
                             "#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";
    auto model = Load(data, "IFC4");
    ASSERT_TRUE(model->IsParsed());
    EXPECT_EQ(CountContaining(L"where class IfcQuantityLength requires one"), 1u) << AllMessages();
    EXPECT_EQ(CountContaining(L"Left out in 2 places in all in \""), 1u) << AllMessages();
    EXPECT_EQ(CountContaining(L"Left out in 3 places"), 0u) << AllMessages();
}

}  // namespace
