// Damaged statements: whatever is wrong inside one statement stays inside
// it. The reader reports it once, keeps what the statement's other values
// say and goes on at the next statement; a file cut short is no model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/core/test_ifc4x1_support.h"

using namespace ifc4x1test;

namespace {

const std::string kHead =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
    "FILE_NAME('t.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC4X1'));\nENDSEC;\n";
const std::string kTail = "ENDSEC;\nEND-ISO-10303-21;\n";

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The text with each line ended by a lone CR.
std::string CrLines(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

size_t Containing(const std::wstring& text) {
    size_t count = 0;
    for (const std::wstring& m : Messages())
        if (m.find(text) != std::wstring::npos) ++count;
    return count;
}

std::string AllMessages() {
    std::string out;
    for (const std::wstring& m : Messages()) out += std::string(m.begin(), m.end()) + "\n";
    return out;
}

}  // namespace

class DamagedStatements : public Ifc4x1Test {
protected:
    // The whole text read as a file; null when the reading failed.
    std::unique_ptr<IfcModel> Read(const std::string& text) {
        const fs::path path = dir / "in.ifc";
        std::ofstream(path, std::ios::binary) << text;
        auto model = std::make_unique<IfcModel>(false);
        model->messageCallback = Capture;
        model->parser->messageCallback = Capture;
        if (!model->LoadFile(path.wstring(), 1)) return nullptr;
        return model;
    }
    // A folder of the test's own for thousands of small files, removed with
    // the object. The writer syncs every file it writes to the disk: they
    // are kept in memory where the system has a folder there.
    struct ScratchFolder {
        fs::path path;
        explicit ScratchFolder(fs::path where) : path(std::move(where)) { fs::create_directories(path); }
        ~ScratchFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    ScratchFolder InMemoryFolder(const std::string& name) const {
        return ScratchFolder(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / name : dir);
    }
};

// A row per damage: the file, what the written DATA section holds (a text
// after "!" must not be written), the message given (with the file's name)
// and how many wrong-argument reports are shown in all.
TEST_F(DamagedStatements, EachDamageStaysInItsStatement) {
    const std::string point2 = "#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCAXIS2PLACEMENT3D(#1,#2,$);\n";
    const std::string placed = "#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + point2;
    const std::string storey = "#6=IFCBUILDINGSTOREY('0eA6m4fELI9QBIhP3wiLAp',$,";
    // A record whose keyword, as written, no schema has, before a sound one.
    const auto keyworded = [](const std::string& keyword) {
        return kHead + "DATA;\n#1=" + keyword + "((1.,2.,3.));\n#5=IFCCARTESIANPOINT((4.,5.,6.));\n" + kTail;
    };
    const auto keywordSaid = [](const std::string& keyword) {
        const std::wstring wide(keyword.begin(), keyword.end());
        return L"Entity named: " + wide + L" not found. Record #1 is of type " + wide +
               L", which schema IFC4X1 does not have;";
    };
    const std::vector<std::string> keywordWritten = {"#5=IFCCARTESIANPOINT((4.,5.,6.));", "!(1.,2.,3.)"};
    const struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> written;
        std::wstring message;  // empty: no message at all
        size_t wrongArguments;
    } cases[] = {
        {"signed reals",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((+5.,0.,+1.5E+1));\n" + kTail,
         {"#1=IFCCARTESIANPOINT((5.,0.,15.));"},
         L"",
         0},
        {"empty position among attributes",
         kHead + "DATA;\n" + placed + "#4=IFCBLOCK(#3,,2.,3.);\n" + kTail,
         {"#4=IFCBLOCK(#3,$,2.,3.);"},
         L"Got: an empty position",
         1},
        {"empty position before enumerations",
         kHead + "DATA;\n#5=IFCSIUNIT(*,,.MILLI.,.METRE.);\n" + kTail,
         {".MILLI.,.METRE.);"},
         L"Got: an empty position",
         1},
        // "*", the mark of a derived value, is the value of an attribute the
        // class derives; where the class derives nothing it gives no value.
        {"'*' for optional attributes that are not derived",
         kHead + "DATA;\n#5=IFCSIUNIT(*,.LENGTHUNIT.,*,.METRE.);\n"
                 "#40=IFCPROPERTYSINGLEVALUE('FireRating',*,*,*);\n" + kTail,
         {"#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);", "#40=IFCPROPERTYSINGLEVALUE('FireRating',$,$,$);"},
         L"Record #5 in \"" + (dir / "in.ifc").wstring() +
             L"\" (line 8): the file gives \"*\", the mark of a derived value, for an optional attribute of class IfcSIUnit "
             L"that the class does not derive; the attribute is unset and written \"$\".",
         0},
        {"'*' for a derived attribute",
         kHead + "DATA;\n#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n" + kTail,
         {"#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"},
         L"",
         0},
        {"'*' for a required attribute",
         kHead + "DATA;\n#40=IFCPROPERTYSINGLEVALUE(*,$,$,$);\n" + kTail,
         {"#40=IFCPROPERTYSINGLEVALUE($,$,$,$);"},
         L"the file gives no value (\"$\") where class IfcPropertySingleValue requires one; it is written \"$\"",
         0},
        {"values without a comma",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((1. 2.,3.));\n" + point2 + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"Expected: a comma between two values.",
         1},
        {"enumeration without its closing dot",
         kHead + "DATA;\n" + storey + "'S',$,$,$,$,$,.ELEMENT,3.5);\n" + kTail,
         {storey + "'S',$,$,$,$,$,$,3.5E+00);"},
         L"Got: one without its closing dot",
         1},
        {"NUL in a string",
         kHead + "DATA;\n" + storey + "'W" + std::string(1, '\0') + "all',$,$,$,$,$,.ELEMENT.,3.5);\n" + kTail,
         {storey + "'Wall',$,$,$,$,$,.ELEMENT.,3.5E+00);"},
         L"NUL character",
         1},
        {"damaged reference",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCDIRECTION((0.,0.,1.));\n"
                 "#3=IFCAXIS2PLACEMENT3D(#1,# 2,$);\n#4=IFCAXIS2PLACEMENT3D(#1,#2,#);\n" + kTail,
         {"#3=IFCAXIS2PLACEMENT3D(#1,$,$);", "#4=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"Line: 10.\nExpected: an instance name. Got: a damaged one, read as unset (\"$\").\nIt is written \"# 2\".",
         2},
        {"damaged instance names of statements",
         kHead + "DATA;\n#-5=IFCDIRECTION((1.,0.,0.));\n#99999999999=IFCDIRECTION((0.,1.,0.));\n" + placed + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!(1.,0.,0.)", "!(0.,1.,0.)"},
         L"The statement on line 8 has the damaged instance name \"#-5\"",
         0},
        {"a record after the end",
         kHead + "DATA;\n" + placed + kTail + "#9=IFCCARTESIANPOINT((9.,9.,9.));\n",
         {"#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!#9="},
         L"holds more after its \"END-ISO-10303-21;\" (from line 13)",
         0},
        {"comments and blanks after the end",
         kHead + "DATA;\n" + placed + kTail + "/* note */\n\n",
         {"#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"",
         0},
        {"stray bracket",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT(((1.,2.,3.));\n" + point2 + kTail,
         {"#2=IFCDIRECTION((0.,0.,1.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"Line: 8.",
         1},
        {"lines ended by a lone CR",
         CrLines(kHead + "DATA;\n/* one\ntwo */\n#1=IFCCARTESIANPOINT(((1.,2.,3.));\n" + point2 + kTail),
         {"#2=IFCDIRECTION((0.,0.,1.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"Line: 10.",
         1},
        {"comment lines before an error count",
         kHead + "DATA;\n/* one\ntwo\nthree */\n#1=IFCCARTESIANPOINT(('x',1.,2.));\n" + point2 + kTail,
         {"#2=IFCDIRECTION((0.,0.,1.));"},
         L"Line: 11.",
         1},
        // An attribute's place counts no reference or nested value before it.
        {"the place of an attribute after a reference",
         kHead + "DATA;\n" + placed + "#4=IFCAXIS2PLACEMENT3D(#1,'x',$);\n" + kTail,
         {"#4=IFCAXIS2PLACEMENT3D(#1,$,$);"},
         L"Wrong argument(2). Line: 11.",
         1},
        {"the place of an attribute after a list",
         kHead + "DATA;\n" + placed + "#4=IFCMATERIALLAYERSET((#1,#1),'n',3);\n" + kTail,
         {},
         L"Wrong argument(3). Line: 11.",
         1},
        {"the place of a member of a list",
         kHead + "DATA;\n" + placed + "#4=IFCPOLYLINE((#1,#1,'x'));\n" + kTail,
         {"#4=IFCPOLYLINE($);"},
         L"Wrong argument(1). Line: 11.",
         1},
        {"a forward reference does not repeat the record's report",
         kHead + "DATA;\n#3=IFCAXIS2PLACEMENT3D(#1,#2,'x');\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n"
                 "#2=IFCDIRECTION((0.,0.,1.));\n" + kTail,
         {"#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"Line: 8.",
         1},
        {"repeated HEADER",
         kHead.substr(0, 14) + Repeated("HEADER;\n", 30000) + kHead.substr(14) + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n" +
             point2 + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"",
         0},
        {"list of lists cut by its ';'",
         kHead + "DATA;\n#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),;\n#2=IFCCARTESIANPOINTLIST3D(((1.,1.,1.)));\n" + kTail,
         {"#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.)),$);", "#2=IFCCARTESIANPOINTLIST3D(((1.,1.,1.)),$);"},
         L"Record #1 in \"",
         0},
        {"real cut by its ';'",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.;\n" + point2 + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.));", "#2=IFCDIRECTION((0.,0.,1.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"ends at its \";\" before its closing bracket",
         0},
        {"unclosed reference list",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCPOLYLINE((#1,#1;\n"
                 "#3=IFCCARTESIANPOINT((4.,5.,6.));\n" + kTail,
         {"#2=IFCPOLYLINE((#1,#1));", "#3=IFCCARTESIANPOINT((4.,5.,6.));"},
         L"Record #2 in \"",
         0},
        {"damaged binary literal",
         kHead + "DATA;\n#1=IFCPIXELTEXTURE(.T.,.T.,$,$,$,1,1,1,(\"0FF(#2),'x));\n"
                 "#2=IFCPIXELTEXTURE(.T.,.T.,$,$,$,1,1,1,(\"0FF\"));\n" + kTail,
         {"#2=IFCPIXELTEXTURE(.T.,.T.,$,$,$,1,1,1,(\"0FF\"));"},
         L"Got: damaged binary literal.",
         1},
        {"enumeration cut by its ';'",
         kHead + "DATA;\n#1=IFCSURFACESTYLE($,.BOTH;\n#2=IFCCARTESIANPOINT((1.,2.,3.));\n" + kTail,
         {"#2=IFCCARTESIANPOINT((1.,2.,3.));"},
         L"Record #1 in \"",
         0},
        {"missing DATA",
         kHead + "#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + point2 + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"",
         0},
        {"second HEADER",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + kHead.substr(14) + point2 + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"A second HEADER section in \"",
         0},
        // A file of several sections names each DATA section and its schema.
        {"DATA with parameters",
         kHead + "DATA('d1',('IFC4X1'));\n" + placed + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"",
         0},
        {"two DATA sections",
         kHead + "DATA('d1',('IFC4X1'));\n#1=IFCCARTESIANPOINT((1.,2.,3.));\nENDSEC;\nDATA('d2',('IFC4X1'));\n" +
             point2 + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"",
         0},
        {"REFERENCE section",
         kHead + "REFERENCE;\n#9000=<other.ifc#12>;\n#9001 = <http://example.org/b.ifc#3>;\nENDSEC;\nDATA;\n" + placed +
             kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!#9000", "!other.ifc"},
         L"\" holds a REFERENCE section (line 7), whose entries name instances of other files: the section is passed "
         L"over",
         0},
        // An address is read to its ">", whatever it holds.
        {"REFERENCE addresses holding a quote, a comment and ENDSEC;",
         kHead + "REFERENCE;\n#9000=<it's.ifc#12>;\n#9001=<http://x/*y#3>;\n#9002=<ENDSEC;.ifc#4>;\nENDSEC;\nDATA;\n" +
             placed + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!#9002", "!.ifc"},
         L"\" holds a REFERENCE section (line 7), whose entries name instances of other files: the section is passed "
         L"over",
         0},
        {"ANCHOR section",
         kHead + "ANCHOR;\n<origin's>=#1;\n<axis>=<http://x/*y#3>{role:'ENDSEC;'};\nENDSEC;\nDATA;\n" + placed + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!ANCHOR", "!origin", "!role"},
         L"\" holds an ANCHOR section (line 7), whose entries name its instances for other files to refer to: the "
         L"section is passed over and not written, and the instances it names are read as any others.",
         0},
        {"ANCHOR section without its ENDSEC",
         kHead + "ANCHOR;\n<origin>=#1;\nDATA;\n" + placed + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!origin"},
         L"\" holds an ANCHOR section (line 7)",
         0},
        // A keyword is read as written: one no schema has is named so.
        {"a keyword with a leading \"_\"", keyworded("_IFCCARTESIANPOINT"), keywordWritten,
         keywordSaid("_IFCCARTESIANPOINT"), 0},
        {"a keyword with a trailing \"_\"", keyworded("IFCCARTESIANPOINT_"), keywordWritten,
         keywordSaid("IFCCARTESIANPOINT_"), 0},
        {"a keyword with a doubled \"_\"", keyworded("IFCCARTESIAN__POINT"), keywordWritten,
         keywordSaid("IFCCARTESIAN__POINT"), 0},
        {"a user-defined keyword", keyworded("!IFCCARTESIANPOINT"), keywordWritten, keywordSaid("!IFCCARTESIANPOINT"),
         0},
        // A type name or enumeration value longer than any schema has is
        // said by its first 64 characters and "...", however long it is.
        {"unknown type name of 5000 characters",
         kHead + "DATA;\n#7=IFC" + std::string(5000, 'A') + "('x',(1,2));\n" + placed + kTail,
         {"#1=IFCCARTESIANPOINT((1.,2.,3.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);", "!AAAA"},
         L"Entity named: IFC" + std::wstring(61, L'A') + L"... not found. Record #7 is of type IFC" +
             std::wstring(61, L'A') + L"..., which schema IFC4X1 does not have;",
         0},
        {"typed value of an unknown name of 5000 characters",
         kHead + "DATA;\n#40=IFCPROPERTYSINGLEVALUE('FireRating',$,IFC" + std::string(5000, 'B') + "('REI90'),$);\n" +
             placed + kTail,
         {"#40=IFCPROPERTYSINGLEVALUE('FireRating',$,$,$);", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"IFC" + std::wstring(61, L'B') + L"... (record #40 in \"",
         0},
        {"unknown enumeration value of 5000 characters",
         kHead + "DATA;\n" + storey + "'S',$,$,$,$,$,." + std::string(5000, 'E') + ".,3.5);\n" + placed + kTail,
         {storey + "'S',$,$,$,$,$,$,3.5E+00);", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"(line 8): Enumeration IfcElementCompositionEnum does not contain: \"" + std::wstring(64, L'E') + L"...\".",
         0},
        // What a class derives is written "*", whatever the file gave
        // there; a bare number makes no instance for it.
        {"a reference to nothing where the class derives the value",
         kHead + "DATA;\n#1=IFCSIUNIT(#0,.LENGTHUNIT.,$,.METRE.);\n" + kTail,
         {"#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"},
         L"(line 8): a reference to #0, an instance the file does not hold, is left out.",
         0},
        {"a bare integer where the class derives the value",
         kHead + "DATA;\n#1=IFCSIUNIT(1,.LENGTHUNIT.,$,.METRE.);\n" + kTail,
         {"#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);", "!IFCDIMENSIONALEXPONENTS"},
         L"",
         0},
        // Elsewhere the instance made for it is a record of its own, which
        // every reader reads.
        {"a bare integer where exponents belong",
         kHead + "DATA;\n#1=IFCCONTEXTDEPENDENTUNIT(1,.LENGTHUNIT.,'step');\n#5=IFCCARTESIANPOINT((1.,2.,3.));\n" +
             kTail,
         {"#1=IFCCONTEXTDEPENDENTUNIT(#", "=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);", "!(IFCDIMENSIONALEXPONENTS",
          "#5=IFCCARTESIANPOINT((1.,2.,3.));"},
         L"(line 8): a bare number stands where an instance of IfcDimensionalExponents belongs; it is read as "
         L"IfcDimensionalExponents with every value 0, written as a record of its own.",
         0},
        {"a real beyond a double in a select",
         kHead + "DATA;\n#1=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n#2=IFCMEASUREWITHUNIT(1.E400,#1);\n" + kTail,
         {"#2=IFCMEASUREWITHUNIT($,#1);", "!IFCPARAMETERVALUE"},
         L"Got: number out of range.",
         1},
        {"junk bytes before a statement",
         kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n@@ \x01#2=IFCDIRECTION((0.,0.,1.));\n"
                 "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);\n" + kTail,
         {"#2=IFCDIRECTION((0.,0.,1.));", "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);"},
         L"Unrecognised bytes passed over in \"",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        auto model = Read(c.file);
        ASSERT_NE(model, nullptr) << AllMessages();
        const std::string out = Written(*model);
        for (const std::string& w : c.written) {
            if (w[0] == '!')
                EXPECT_EQ(out.find(w.substr(1)), std::string::npos) << w << "\n" << out;
            else
                EXPECT_NE(out.find(w), std::string::npos) << w << "\n" << out;
        }
        if (c.message.empty()) {
            EXPECT_TRUE(Messages().empty()) << AllMessages();
        } else {
            EXPECT_EQ(Containing(c.message), 1u) << AllMessages();
            // Every message names the file it is about, and quotes no more
            // of the file than a few dozen characters.
            for (const std::wstring& m : Messages()) {
                EXPECT_NE(m.find((dir / "in.ifc").wstring()), std::wstring::npos) << AllMessages();
                EXPECT_LT(m.size(), 400 + (dir / "in.ifc").wstring().size()) << AllMessages();
            }
        }
        EXPECT_EQ(Containing(L"Wrong argument"), c.wrongArguments) << AllMessages();
    }
}

// What follows the end is told once, from the line it starts on, whatever
// it is: bytes that begin no token (NULs a writer padded the file with) are
// not counted as passed over too. The SIGNATURE sections that stand there,
// as the format places them, are each said as such.
TEST_F(DamagedStatements, WhatFollowsTheEndIsToldOnce) {
    const std::string whole = kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + kTail;
    // Base64 holds no ";": a word ENDSEC inside it ends nothing.
    const std::string signature = "SIGNATURE\nTUlJQ2Fq/ENDSEC+0=\nQ0NBZE9n\nENDSEC;\n";
    const std::wstring file = L"The file \"" + (dir / "in.ifc").wstring() + L"\" holds ";
    const auto more = [&file](int line) {
        return file + L"more after its \"END-ISO-10303-21;\" (from line " + std::to_wstring(line) +
               L"); what follows the end is not read.";
    };
    const auto signed_ = [&file](int line) {
        return file + L"a SIGNATURE section (line " + std::to_wstring(line) +
               L"), which signs the file as it stands: the section is passed over and not written, since no written "
               L"file is the file signed.";
    };
    const struct Case {
        const char* name;
        std::string after;
        std::vector<std::wstring> said;
    } cases[] = {
        {"NUL bytes", std::string(4, '\0'), {more(11)}},
        {"NUL bytes on a line of their own", "\n" + std::string(4096, '\0'), {more(12)}},
        {"NUL bytes, then a record", std::string(3, '\0') + "\n#9=IFCCARTESIANPOINT((9.,9.,9.));\n", {more(11)}},
        {"two SIGNATURE sections", signature + "/* c */ SIGNATURE ABCD\nENDSEC ;", {signed_(11), signed_(15)}},
        {"a SIGNATURE section, then a record", signature + "#9=IFCCARTESIANPOINT((9.,9.,9.));\n",
         {signed_(11), more(15)}},
        {"a SIGNATURE section without its ENDSEC", "SIGNATURE\nTUlJ\n", {more(11)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        auto model = Read(whole + c.after);
        ASSERT_NE(model, nullptr) << AllMessages();
        ASSERT_EQ(Messages().size(), c.said.size()) << AllMessages();
        for (const std::wstring& said : c.said) EXPECT_EQ(Containing(said), 1u) << AllMessages();
        EXPECT_EQ(model->container->FindByOriginalNumber(9), nullptr);
    }
}

// A file that ends before its end is no model, whatever it held so far. A
// record the end cuts gets one report of its own besides the file's (one
// cut before its values began gets none: the file's names it), and a
// reference the end cuts ("#13" cut to "#1", or "#" alone) is no reference:
// read as one, it would name an instance the file never referred to.
TEST_F(DamagedStatements, AFileCutShortIsNotRead) {
    const std::string whole = kHead + "DATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCDIRECTION((0.,0.,1.));\n" + kTail;
    const std::string records = whole.substr(0, whole.find("ENDSEC;\nEND"));
    const std::wstring recordCut = L"Record #12 in \"" + (dir / "in.ifc").wstring() +
                                   L"\" (line 10) ends at the end of the file before its closing bracket";
    struct Case {
        std::string name;
        std::string file;
        std::wstring reason;
        std::wstring recordReport;  // empty: none
    };
    std::vector<Case> cases = {
        {"no ENDSEC, no END-ISO-10303-21", records, L"ends before its", L""},
        {"no END-ISO-10303-21", whole.substr(0, whole.find("END-ISO")), L"ends before its", L""},
        {"last record cut", whole.substr(0, whole.find("0.,1.))")), L"ends inside a statement",
         L"Record #2 in \"" + (dir / "in.ifc").wstring() + L"\" (line 9) ends at the end of the file"},
        // Cut before the record's values: no record began, so the file's
        // report alone names where.
        {"cut in a type name", whole.substr(0, whole.find("DIRECTION")),
         L"it ends inside the statement of record #2 (line 9), before its values", L""},
        {"cut after a record's number", records + "#12", L"it ends inside the statement of record #12 (line 10)", L""},
        {"cut after a record's \"=\"", records + "#12 =", L"it ends inside the statement of record #12 (line 10)",
         L""},
        {"cut before a record's bracket", records + "#12=IFCDIRECTION",
         L"it ends inside the statement of record #12 (line 10)", L""},
        {"cut after a record's \"#\"", records + "#", L"it ends inside the statement on line 10, after the \"#\"", L""},
        {"cut in a type name no schema has", records + "#12=IFCNOSUCHTY",
         L"it ends inside the statement of record #12 (line 10)", L""},
        {"cut inside a comment", whole.substr(0, whole.find("#2=")) + "/* a", L"ends before its", L""},
        {"END-ISO;", whole.substr(0, whole.find("END-ISO")) + "END-ISO;\n", L"it ends with \"END-ISO;\"", L""},
        {"END-ISO-10303-2;", whole.substr(0, whole.find("END-ISO")) + "END-ISO-10303-2;\n",
         L"it ends with \"END-ISO-10303-2;\"", L""},
        // A point where the axis belongs: taken as a reference, the cut
        // "#1" would be reported as the wrong type.
        {"cut inside a reference's digits", records + "#12=IFCAXIS2PLACEMENT3D(#1,#1", L"ends inside a statement",
         recordCut},
        {"cut after a reference's \"#\"", records + "#12=IFCAXIS2PLACEMENT3D(#1,#", L"ends inside a statement",
         recordCut},
        // The same for an enumeration value, a type name or a number the
        // end cuts: read as they stand, ".LENGTHU" would be reported as a
        // value the enumeration lacks, "IFCBOO" as a type no schema has and
        // "3.5E" as a damaged number.
        {"cut inside an enumeration value", records + "#12=IFCSIUNIT(*,.LENGTHU", L"ends inside a statement",
         recordCut},
        {"cut inside an enumeration value after a blank", records + "#12=IFCSIUNIT(*,. LENGTH",
         L"ends inside a statement", recordCut},
        {"cut before a required enumeration value", records + "#12=IFCSIUNIT(*,.LENGTHUNIT.,$,",
         L"ends inside a statement", recordCut},
        {"cut inside an enumeration value read by its text",
         records + "#3=IFCCOLOURRGB($,1.,1.,1.);#12=IFCSURFACESTYLERENDERING(#3,$,$,$,$,$,$,$,.FLA",
         L"ends inside a statement", recordCut},
        {"cut inside a typed value's type name", records + "#12=IFCPROPERTYSINGLEVALUE('a',$,IFCBOO",
         L"ends inside a statement", recordCut},
        {"cut inside a number", records + "#12=IFCCARTESIANPOINT((1.,2.,3.5E", L"ends inside a statement",
         recordCut},
    };
    // A line end or blanks after the cut (an editor or a copy that ends the
    // last line) leave the value before them cut all the same.
    const size_t cutRecords = cases.size();
    for (size_t i = 0; i < cutRecords; ++i) {
        if (cases[i].recordReport.empty() && cases[i].reason.find(L"record #") == std::wstring::npos) continue;
        for (const auto& [end, shown] : {std::pair{"\n", " and LF"}, {"\r\n", " and CR LF"}, {"  \n", " and blanks"}}) {
            Case ended = cases[i];
            ended.name += shown;
            ended.file += end;
            cases.push_back(ended);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        EXPECT_EQ(Read(c.file), nullptr);
        EXPECT_EQ(Containing(L"The file \"" + (dir / "in.ifc").wstring() + L"\" is not whole: "), 1u) << AllMessages();
        EXPECT_EQ(Containing(c.reason), 1u) << AllMessages();
        if (!c.recordReport.empty()) {
            EXPECT_EQ(Containing(c.recordReport), 1u) << AllMessages();
        }
        EXPECT_EQ(Containing(L"Record #"), c.recordReport.empty() ? 0u : 1u) << AllMessages();
        EXPECT_EQ(Messages().size(), c.recordReport.empty() ? 1u : 2u) << AllMessages();
        EXPECT_EQ(Containing(L"Wrong argument"), 0u) << AllMessages();
        EXPECT_FALSE(fs::exists(dir / "in_TEMP.ifc"));
    }
    Messages().clear();
    EXPECT_NE(Read(whole), nullptr) << AllMessages();
}

// However many records are damaged, each gives one report and each kind is
// shown a few times; the rest are counted in one line.
TEST_F(DamagedStatements, ManyDamagedRecordsAreCountedNotShown) {
    std::string data;
    for (int i = 1; i <= 50; ++i) data += "#" + std::to_string(i) + "=IFCCARTESIANPOINT((((((1.,2.,3.));\n";
    data += "#51=IFCCARTESIANPOINT((" + Repeated("(", 100000) + "1.));\n";
    data += "#52=IFCCARTESIANPOINT((4.,5.,6.));\n";
    auto model = Read(kHead + "DATA;\n" + data + kTail);
    ASSERT_NE(model, nullptr) << AllMessages();
    EXPECT_EQ(Containing(L". Wrong argument("), 3u) << AllMessages();
    EXPECT_EQ(Containing(L" in 51 records in all, the first 3 shown: Expected: "), 1u) << AllMessages();
    EXPECT_NE(Written(*model).find("#52=IFCCARTESIANPOINT((4.,5.,6.));"), std::string::npos);
}

// Records that close before their class's attributes end lose nothing:
// the first is shown with its line, the rest counted as written with their
// missing attributes unset (none of it "left out"), and each is written
// whole, the attributes it lacks "$".
TEST_F(DamagedStatements, ShortRecordsAreWrittenWithTheirMissingAttributesUnset) {
    std::string data = "#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCDIRECTION((0.,0.,1.));\n";
    for (int i = 3; i <= 6; ++i) data += "#" + std::to_string(i) + "=IFCAXIS2PLACEMENT3D(#1);\n";
    auto model = Read(kHead + "DATA;\n" + data + kTail);
    ASSERT_NE(model, nullptr) << AllMessages();
    ASSERT_EQ(Messages().size(), 2u) << AllMessages();
    EXPECT_EQ(Containing(L"Record #3 in \"" + (dir / "in.ifc").wstring() +
                         L"\" (line 10): the record closes before the attributes of class IfcAxis2Placement3D end"),
              1u)
        << AllMessages();
    EXPECT_EQ(Containing(L"Written with their missing attributes unset in \"" + (dir / "in.ifc").wstring() +
                         L"\": 4 records of class IfcAxis2Placement3D that close before its attributes end."),
              1u)
        << AllMessages();
    EXPECT_EQ(Containing(L"Left out"), 0u) << AllMessages();
    EXPECT_NE(Written(*model).find("#6=IFCAXIS2PLACEMENT3D(#1,$,$);"), std::string::npos) << Written(*model);
}

// A token that is no number of the format is one unset value, reported
// with what it says; the values after it stay in their places.
TEST_F(DamagedStatements, ADamagedNumberIsUnsetInItsPlace) {
    const std::string placed = "#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCDIRECTION((0.,0.,1.));\n"
                               "#3=IFCAXIS2PLACEMENT3D(#1,#2,$);\n";
    for (const char* number : {"3-", "1..5", "1.-2.", "1.5.2", "1E", "1E+", "-", "+", "2.5x"}) {
        SCOPED_TRACE(number);
        Messages().clear();
        auto model = Read(kHead + "DATA;\n" + placed + "#4=IFCBLOCK(#3," + number + ",2.,3.);\n" + kTail);
        ASSERT_NE(model, nullptr) << AllMessages();
        EXPECT_NE(Written(*model).find("#4=IFCBLOCK(#3,$,2.,3.);"), std::string::npos) << Written(*model);
        EXPECT_EQ(Containing(L"Got: a damaged number"), 1u) << AllMessages();
        EXPECT_EQ(Containing(L"It is written \"" + std::wstring(number, number + std::strlen(number)) + L"\"."), 1u)
            << AllMessages();
    }
}

// Statements with damaged instance names are each passed over; the first
// few are shown, the rest counted in one line.
TEST_F(DamagedStatements, ManyDamagedInstanceNamesAreCountedNotShown) {
    std::string data;
    for (int i = 1; i <= 20; ++i) data += "#-" + std::to_string(i) + "=IFCCARTESIANPOINT((1.,2.,3.));\n";
    data += "#1=IFCCARTESIANPOINT((4.,5.,6.));\n";
    auto model = Read(kHead + "DATA;\n" + data + kTail);
    ASSERT_NE(model, nullptr) << AllMessages();
    EXPECT_EQ(Containing(L"has the damaged instance name"), 3u) << AllMessages();
    EXPECT_EQ(Containing(L" in 20 records in all, the first 3 shown: Expected: an instance name."), 1u) << AllMessages();
    EXPECT_NE(Written(*model).find("#1=IFCCARTESIANPOINT((4.,5.,6.));"), std::string::npos);
}

// The structure of statements, in each of three schemas: a statement passed
// over in part costs no other wherever a buffer ends in it, a missing ";"
// ends a statement at the next one's head, a ")" closing a statement before
// values that follow is passed over, and a blank inside an enumeration's
// dots damages that value alone. A row per case: the DATA section, what is
// written (a text after "!" must not be), the messages given (each once),
// whether the record reads as having more attributes than its class, and
// how many wrong arguments are shown.
TEST_F(DamagedStatements, StatementStructureInEachSchema) {
    constexpr uint64_t kBuffer = 512;
    const std::string storey = "#50=IFCBUILDINGSTOREY('0eA6m4fELI9QBIhP3wiLAp',$,'S',$,$,$,$,$,";
    const std::string pset = "#30=IFCPROPERTYSET('1eA6m4fELI9QBIhP3wiLAp',$,'Pset',$,(#40)";
    const std::string related = "#31=IFCRELDEFINESBYPROPERTIES('2eA6m4fELI9QBIhP3wiLAp',$,$,$,(#50),#30);\n";
    const std::string property = "#40=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('REI90'),$);\n";
    // The property set, with a long text it does not have, before the
    // statements it refers to, so that its record is read a second time.
    const std::string longText = "'" + std::string(5000, 'x') + "'";
    // The text follows a value the record's reader looks at, so that it is
    // passed over as bytes.
    const std::string skippedSet = pset + ",$," + longText + ");\n" + related + property + storey + ".ELEMENT.,3.5);\n";
    const struct Case {
        const char* name;
        std::string data;
        int textEndOffset;  // >= 0: the buffer offset at which the long text's closing quote stands
        std::vector<std::string> written;
        std::vector<std::wstring> messages;
        bool moreAttributes;
        size_t wrongArguments;
    } cases[] = {
        {"long text passed over, ending at buffer offset 0", skippedSet, 0,
         {pset + ");", related, property}, {}, true, 0},
        {"long text passed over, ending at buffer offset 1", skippedSet, 1,
         {pset + ");", related, property}, {}, true, 0},
        {"long text passed over, ending at buffer offset 2", skippedSet, 2,
         {pset + ");", related, property}, {}, true, 0},
        {"missing ';' after the closing bracket",
         pset + ")\n" + related + property + storey + ".ELEMENT.,3.5);\n", -1,
         {pset + ");", related, property},
         {L"(line 8) has no \";\" before the next statement \"#31=\" on line 9; the statement "
                               L"ends there and the next one is read."},
         false, 0},
        {"missing ';' before ENDSEC", "#40=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('REI90'),$)\n", -1,
         {property},
         {L"(line 8) has no \";\" before the next statement \"ENDSEC\" on line 9"},
         false, 0},
        {"missing ')' and ';'",
         pset + "\n" + related + property + storey + ".ELEMENT.,3.5);\n", -1,
         {pset + ");", related, property},
         {L"has no \";\" before the next statement \"#31=\"", L"ends at its \";\" before its closing bracket"},
         false, 0},
        {"a ')' closing a property early",
         "#40=IFCPROPERTYSINGLEVALUE('FireRating'),$,IFCLABEL('REI90'),$);\n", -1,
         {property},
         {L"Got: a closing bracket before more values; the bracket is passed over and the values after it are read "
          L"in their places."},
         false, 1},
        {"a ')' closing a property early, its values on the next lines",
         "#40=IFCPROPERTYSINGLEVALUE('FireRating')\r\n\n  ,$,IFCLABEL('REI90'),$);\n", -1,
         {property},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"a ')' closing a storey early", storey.substr(0, storey.size() - 1) + "),.ELEMENT.,3.5);\n", -1,
         {storey + ".ELEMENT.,3.5E+00);"},
         {L"Got: a closing bracket before more values"},
         false, 1},
        // Two or three in a row, on a line or over lines, are passed over
        // alike: what the parser tells is that they close the record before
        // a comma, however many they are.
        {"two ')' closing a storey early", storey.substr(0, storey.size() - 1) + ")),.ELEMENT.,3.5);\n", -1,
         {storey + ".ELEMENT.,3.5E+00);"},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"three ')' closing a storey early", storey.substr(0, storey.size() - 1) + "))),.ELEMENT.,3.5);\n", -1,
         {storey + ".ELEMENT.,3.5E+00);"},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"three ')' closing a storey early, over lines",
         storey.substr(0, storey.size() - 1) + ")\n)\r\n  )\n,.ELEMENT.,\n3.5);\n", -1,
         {storey + ".ELEMENT.,3.5E+00);"},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"two ')' closing a property early",
         "#40=IFCPROPERTYSINGLEVALUE('FireRating')),$,IFCLABEL('REI90'),$);\n", -1,
         {property},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"two ')' closing a property early, its values on the next lines",
         "#40=IFCPROPERTYSINGLEVALUE('FireRating')\n)\n,$,\nIFCLABEL('REI90'),$);\n", -1,
         {property},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"two ')' after a typed value closing a property early",
         "#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#41=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(0.2))),#6);\n",
         -1,
         {"#41=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(2.E-01),#6);"},
         {L"Got: a closing bracket before more values"},
         false, 1},
        {"three ')' after a typed value closing a property early, over lines",
         "#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#41=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(0.2))\n)\n)\n,#6);\n",
         -1,
         {"#41=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(2.E-01),#6);"},
         {L"Got: a closing bracket before more values"},
         false, 1},
        // Each record with brackets too many is reported, whatever the one
        // before it held.
        {"a record with one ')' before one with two",
         "#40=IFCPROPERTYSINGLEVALUE('FireRating'),$,IFCLABEL('REI90'),$);\n" + storey.substr(0, storey.size() - 1) +
             ")),.ELEMENT.,3.5);\n",
         -1,
         {property, storey + ".ELEMENT.,3.5E+00);"},
         {L"Line: 8.\nExpected: a comma or the end of the record. Got: a closing bracket before more values",
          L"Line: 9.\nExpected: a comma or the end of the record. Got: a closing bracket before more values"},
         false, 2},
        // Brackets too many at the record's end hold nothing back: the
        // record is read whole, as before.
        {"two ')' ending a property", "#40=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('REI90'),$));\n", -1,
         {property},
         {},
         false, 0},
        // A value of another kind where CompositionType belongs, which
        // takes a missing value quietly (IFC2X3 requires it).
        {"a text where CompositionType belongs", storey + "'x',3.5);\n", -1,
         {storey + "$,3.5E+00);"},
         {L"Expected: enumeration value. Got: WStringToken."},
         false, 1},
        {"a number where CompositionType belongs", storey + "3,3.5);\n", -1,
         {storey + "$,3.5E+00);"},
         {L"Expected: enumeration value. Got: IntegerDataTypeToken."},
         false, 1},
        {"a blank after the first dot of an enumeration", storey + ". ELEMENT.,3.5);\n", -1,
         {",3.5E+00);", "!ELEMENT"},
         {L"Got: one with a blank inside its dots, read as unset (\"$\").\nIt is written \". ELEMENT.\"."},
         false, 1},
        {"a blank inside an enumeration", storey + ".ELE MENT.,3.5);\n", -1,
         {",3.5E+00);", "!MENT"},
         {L"It is written \".ELE MENT.\"."},
         false, 1},
    };
    for (const char* schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
        std::string head = kHead;
        head.replace(head.find("IFC4X1"), 6, schema);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(schema) + ": " + c.name);
            std::string file = head + "DATA;\n" + c.data + kTail;
            if (c.textEndOffset >= 0) {
                // Blanks before the statement move the text's end to the offset.
                const size_t end = file.find(longText) + longText.size() - 1;
                const size_t pad = (c.textEndOffset + kBuffer - end % kBuffer) % kBuffer;
                file.insert(file.find("#30="), std::string(pad, ' '));
                ASSERT_EQ((file.find(longText) + longText.size() - 1) % kBuffer, static_cast<size_t>(c.textEndOffset));
            }
            Messages().clear();
            const fs::path path = dir / "in.ifc";
            std::ofstream(path, std::ios::binary) << file;
            auto model = std::make_unique<IfcModel>(false);
            model->messageCallback = Capture;
            model->parser->messageCallback = Capture;
            model->parser->bufferSize = kBuffer;
            ASSERT_TRUE(model->LoadFile(path.wstring(), 1)) << AllMessages();
            const std::string out = Written(*model);
            for (const std::string& w : c.written) {
                if (w[0] == '!')
                    EXPECT_EQ(out.find(w.substr(1)), std::string::npos) << w << "\n" << out;
                else
                    EXPECT_NE(out.find(w.substr(0, w.find_last_not_of('\n') + 1)), std::string::npos) << w << "\n" << out;
            }
            for (const std::wstring& m : c.messages) EXPECT_EQ(Containing(m), 1u) << AllMessages();
            EXPECT_EQ(Containing(L"more attributes than class"), c.moreAttributes ? 1u : 0u) << AllMessages();
            EXPECT_EQ(Containing(L"Wrong argument"), c.wrongArguments) << AllMessages();
        }
    }
}

// Damage to a text of the header is said once, naming the file: a damaged
// escape kept as its text, a text longer than the reader takes left empty,
// never silently. In the records, every kind of value longer than the
// reader takes is said naming its record and written "$" in its place; a
// type name or enumeration value that long is none the schema has; the file
// goes on.
TEST_F(DamagedStatements, OverlongValuesAndDamagedHeaderTextsAreSaid) {
    const std::string longText = "'" + std::string(40, 'y') + "'";
    const std::string head =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('a \\X2\\00E\\X0\\ b'),'2;1');\n"
        "FILE_NAME('t.ifc','2026-01-01T00:00:00',(" + longText + "),('o'),'p','s','');\n"
        "FILE_SCHEMA(('IFC4X1'));\nENDSEC;\n";
    const std::string storey = "#5=IFCBUILDINGSTOREY('0eA6m4fELI9QBIhP3wiLAp',$,'S',$,$,$,$,$,";
    const std::string data =
        "DATA;\n#1=IFCPROPERTYSINGLEVALUE(" + longText + ",$,$,$);\n"
        "#2=IFCPROPERTYSINGLEVALUE('kept',$,$,$);\n"
        "#3=IFCPROPERTYSINGLEVALUE('n',$,IFCINTEGER(" + std::string(40, '7') + "),$);\n"
        "#4=IFCPROPERTYSINGLEVALUE('b',$,IFCBINARY(\"0" + std::string(40, 'F') + "\"),$);\n" +
        storey + "." + std::string(40, 'E') + ".,3.5);\n" +
        "#6=" + std::string(40, 'A') + "('x');\n#7=IFCPROPERTYSINGLEVALUE('after',$,$,$);\n";
    const fs::path path = dir / "in.ifc";
    std::ofstream(path, std::ios::binary) << head + data + kTail;
    Messages().clear();
    auto model = std::make_unique<IfcModel>(false);
    model->messageCallback = Capture;
    model->parser->messageCallback = Capture;
    model->parser->longestText = 30;
    ASSERT_TRUE(model->LoadFile(path.wstring(), 1)) << AllMessages();
    EXPECT_EQ(Containing(L"In \"" + path.wstring() + L"\": a text in the header holds a damaged string escape"), 1u)
        << AllMessages();
    EXPECT_EQ(Containing(L"a text in the header holds more than 30 characters"), 1u) << AllMessages();
    EXPECT_EQ(Containing(L"Record #1 holds a text of more than 30 characters."), 1u) << AllMessages();
    for (const wchar_t* record : {L"Record #3 holds a value", L"Record #4 holds a value"})
        EXPECT_EQ(Containing(record), 1u) << AllMessages();
    // A name and an enumeration value that long are ones no schema has, said
    // by their first characters.
    EXPECT_EQ(Containing(L"does not contain: \"" + std::wstring(30, L'E') + L"...\"."), 1u) << AllMessages();
    EXPECT_GE(Containing(L"Entity named: " + std::wstring(30, L'A') + L"... not found."), 1u) << AllMessages();
    const std::string out = Written(*model);
    EXPECT_EQ(out.find("yyyy"), std::string::npos) << out;
    for (const std::string& written :
         {std::string("#2=IFCPROPERTYSINGLEVALUE('kept',$,$,$);"), std::string("#3=IFCPROPERTYSINGLEVALUE('n',$,$,$);"),
          std::string("#4=IFCPROPERTYSINGLEVALUE('b',$,$,$);"), storey + "$,3.5E+00);",
          std::string("#7=IFCPROPERTYSINGLEVALUE('after',$,$,$);")})
        EXPECT_NE(out.find(written), std::string::npos) << written << "\n" << out;
    EXPECT_EQ(out.find("#6="), std::string::npos) << out;
}

namespace {

// A small sound model: a project with its units, a storey, a wall with an
// axis polyline and a property set. IFC2X3 requires the owner history of
// every object; its wall has no predefined type.
std::vector<std::string> SoundRecords(const std::string& schema) {
    const bool ifc2x3 = schema == "IFC2X3";
    const std::string owner = ifc2x3 ? "#5" : "$";
    std::vector<std::string> records;
    if (ifc2x3) {
        records = {
            "#1=IFCPERSON($,'Doe','John',$,$,$,$,$);",
            "#2=IFCORGANIZATION($,'Org',$,$,$);",
            "#3=IFCPERSONANDORGANIZATION(#1,#2,$);",
            "#4=IFCAPPLICATION(#2,'1.0','App','App');",
            "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,1700000000);",
        };
    }
    for (const char* record : {
             "#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
             "#7=IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.);",
             "#8=IFCUNITASSIGNMENT((#6,#7));",
             "#9=IFCCARTESIANPOINT((0.,0.,0.));",
             "#10=IFCDIRECTION((0.,0.,1.));",
             "#11=IFCAXIS2PLACEMENT3D(#9,#10,$);",
             "#12=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);",
             "#13=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',OWNER,'P',$,$,$,$,(#12),#8);",
             "#14=IFCLOCALPLACEMENT($,#11);",
             "#15=IFCBUILDINGSTOREY('0eA6m4fELI9QBIhP3wiLAp',OWNER,'S',$,$,#14,$,$,.ELEMENT.,3.5);",
             "#16=IFCCARTESIANPOINT((0.,0.));",
             "#17=IFCCARTESIANPOINT((5.,0.));",
             "#18=IFCPOLYLINE((#16,#17));",
             "#19=IFCSHAPEREPRESENTATION(#12,'Axis','Curve2D',(#18));",
             "#20=IFCPRODUCTDEFINITIONSHAPE($,$,(#19));",
             "#21=IFCWALL('1eA6m4fELI9QBIhP3wiLAp',OWNER,'W',$,$,#14,#20,$WALLEND",
             "#22=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('REI90'),$);",
             "#23=IFCPROPERTYSET('2eA6m4fELI9QBIhP3wiLAp',OWNER,'Pset_WallCommon',$,(#22));",
             "#24=IFCRELDEFINESBYPROPERTIES('3eA6m4fELI9QBIhP3wiLAp',OWNER,$,$,(#21),#23);",
         }) {
        std::string filled = record;
        if (const size_t at = filled.find("OWNER"); at != std::string::npos) filled.replace(at, 5, owner);
        if (const size_t at = filled.find("WALLEND"); at != std::string::npos)
            filled.replace(at, 7, ifc2x3 ? ");" : ",.STANDARD.);");
        records.push_back(filled);
    }
    return records;
}

// The written file's lines, each DATA record under its number and each
// header record under its name.
std::map<std::string, std::string> WrittenRecords(const std::string& file) {
    std::map<std::string, std::string> records;
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        const size_t end = line.find_first_of("=( ");
        if (end != std::string::npos && end > 0) records[line.substr(0, end)] = line;
    }
    return records;
}

// The names a record refers to ("#5").
std::set<std::string> ReferencesOf(const std::string& record) {
    std::set<std::string> names;
    for (size_t at = record.find('#', 1); at != std::string::npos; at = record.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < record.size() && isdigit(static_cast<unsigned char>(record[end]))) ++end;
        names.insert(record.substr(at, end - at));
    }
    return names;
}

// The places of a record's commas that stand outside its texts.
std::vector<size_t> CommasOf(const std::string& record) {
    std::vector<size_t> commas;
    bool inText = false;
    for (size_t i = 0; i < record.size(); ++i) {
        if (record[i] == '\'') inText = !inText;
        if (record[i] == ',' && !inText) commas.push_back(i);
    }
    return commas;
}

}  // namespace

// Every record of a small sound model, in the header and in the data, is
// damaged in turn at each of its commas by each edit of a table. Whatever
// the damage, the file written is the sound model's, or a report names the
// damaged record's line; the records that neither are nor refer to the
// damaged one are written as in the sound model.
TEST_F(DamagedStatements, EveryDamageAtEveryCommaIsReadOrReported) {
    const struct Edit {
        const char* name;
        // The record with the comma at `at` edited.
        std::string (*apply)(const std::string& record, size_t at);
    } edits[] = {
        {"a stray ')' before the comma", [](const std::string& r, size_t at) { return r.substr(0, at) + ")" + r.substr(at); }},
        {"a ')' then a comment", [](const std::string& r, size_t at) { return r.substr(0, at) + ")/* c */" + r.substr(at); }},
        {"a ')', a line end and a comment",
         [](const std::string& r, size_t at) { return r.substr(0, at) + ")\n/* c */\n" + r.substr(at); }},
        {"two ')' then a comment", [](const std::string& r, size_t at) { return r.substr(0, at) + "))/* c */" + r.substr(at); }},
        {"a ')' and a blank in place of the comma",
         [](const std::string& r, size_t at) { return r.substr(0, at) + ") " + r.substr(at + 1); }},
        {"the comma lost", [](const std::string& r, size_t at) { return r.substr(0, at) + r.substr(at + 1); }},
        {"the comma doubled", [](const std::string& r, size_t at) { return r.substr(0, at) + "," + r.substr(at); }},
        {"the next ')' removed",
         [](const std::string& r, size_t at) {
             std::string out = r;
             out.erase(out.find(')', at), 1);
             return out;
         }},
        {"a comment inserted", [](const std::string& r, size_t at) { return r.substr(0, at) + "/* c */" + r.substr(at); }},
    };
    const ScratchFolder scratch = InMemoryFolder(dir.filename().string());
    const fs::path& folder = scratch.path;
    const fs::path path = folder / "in.ifc";
    // The file of the given header and data records, and the line each
    // record starts on.
    auto fileOf = [](const std::vector<std::string>& records, std::vector<int>& lines) {
        std::string file = "ISO-10303-21;\nHEADER;\n";
        int line = 3;
        lines.clear();
        for (size_t i = 0; i < records.size(); ++i) {
            if (i == 3) {
                file += "ENDSEC;\nDATA;\n";
                line += 2;
            }
            lines.push_back(line);
            file += records[i] + "\n";
            line += 1 + static_cast<int>(std::count(records[i].begin(), records[i].end(), '\n'));
        }
        return file + kTail;
    };
    auto readAndWrite = [&](const std::string& file, bool& read) {
        std::ofstream(path, std::ios::binary) << file;
        Messages().clear();
        auto model = std::make_unique<IfcModel>(false);
        model->messageCallback = Capture;
        model->parser->messageCallback = Capture;
        // A small model needs no large buffers; thousands of readings then
        // take a few seconds.
        model->parser->bufferSize = 4096;
        read = model->LoadFile(path.wstring(), 1);
        if (!read) return std::string();
        const fs::path out = folder / "out.ifc";
        EXPECT_EQ(model->WriteFile(out.wstring()), 1);
        return ReadAll(out);
    };
    size_t variants = 0;
    for (const std::string schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
        std::vector<std::string> records = {
            "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');",
            "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
            "FILE_SCHEMA(('" + schema + "'));",
        };
        for (const std::string& record : SoundRecords(schema)) records.push_back(record);
        std::vector<int> lines;
        bool read = false;
        const std::string sound = readAndWrite(fileOf(records, lines), read);
        ASSERT_TRUE(read) << schema << "\n" << AllMessages();
        ASSERT_TRUE(Messages().empty()) << schema << "\n" << AllMessages();
        const auto soundRecords = WrittenRecords(sound);
        for (size_t damaged = 0; damaged < records.size(); ++damaged) {
            const std::string& original = records[damaged];
            const std::string name = original.substr(0, original.find_first_of("=("));
            for (const size_t at : CommasOf(original)) {
                for (const Edit& edit : edits) {
                    ++variants;
                    std::vector<std::string> variant = records;
                    variant[damaged] = edit.apply(original, at);
                    SCOPED_TRACE(schema + ": " + edit.name + " in " + variant[damaged]);
                    const std::string written = readAndWrite(fileOf(variant, lines), read);
                    if (!read || written != sound) {
                        // A report names a line of the damaged record.
                        const int first = lines[damaged];
                        const int last = first + static_cast<int>(std::count(variant[damaged].begin(),
                                                                             variant[damaged].end(), '\n'));
                        bool named = false;
                        for (const std::wstring& m : Messages())
                            for (int line = first; line <= last; ++line)
                                named = named || m.find(L"Line: " + std::to_wstring(line) + L".") != std::wstring::npos ||
                                        m.find(L"(line " + std::to_wstring(line) + L")") != std::wstring::npos;
                        std::string changed;
                        for (const auto& [key, line] : WrittenRecords(written))
                            if (!soundRecords.count(key) || soundRecords.at(key) != line) changed += line + "\n";
                        EXPECT_TRUE(named) << "written otherwise:\n" << changed << "messages:\n" << AllMessages();
                    }
                    if (!read) continue;
                    // The other records, but those referring to the damaged
                    // one, are written as in the sound model.
                    const auto writtenRecords = WrittenRecords(written);
                    for (size_t other = 0; other < records.size(); ++other) {
                        const std::string& record = records[other];
                        const std::string otherName = record.substr(0, record.find_first_of("=("));
                        if (other == damaged || ReferencesOf(record).count(name)) continue;
                        const auto found = writtenRecords.find(otherName);
                        const std::string got = found == writtenRecords.end() ? std::string() : found->second;
                        EXPECT_EQ(got, soundRecords.at(otherName)) << otherName;
                    }
                }
            }
        }
    }
    EXPECT_GT(variants, 2000u);
}

// A damaged header record is said once, naming the file, the record and its
// line; each value stays in the field of its place, and a field that cannot
// be read is written empty, said so.
TEST_F(DamagedStatements, DamagedHeaderRecordsKeepEachValueInItsField) {
    const std::string description = "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n";
    const std::string name = "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');\n";
    const std::string data = "ENDSEC;\nDATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + kTail;
    auto file = [&](const std::string& first, const std::string& second) {
        return "ISO-10303-21;\nHEADER;\n" + first + second + "FILE_SCHEMA(('IFC4X1'));\n" + data;
    };
    const struct Case {
        const char* name;
        std::string file;
        std::string written;  // a line of the written header
        std::wstring message;
    } cases[] = {
        {"brackets too many before a comma",
         file(description, "FILE_NAME('a.ifc')),'2025-02-02T10:00:00',('me'),('org'),'gen','gen','');\n"),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"the header record FILE_NAME (line 4): it has a closing bracket before more values; the bracket is passed "
         L"over and the values after it are read in their places."},
        {"a bracket then a value without its comma",
         file(description, "FILE_NAME('a.ifc') /* c */ '2025-02-02T10:00:00',('me'),('org'),'gen','gen','');\n"),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"FILE_NAME (line 4): it has a closing bracket before a value without its comma"},
        {"a value of another kind",
         file(description, "FILE_NAME('a.ifc',5,('me'),('org'),'gen','gen','');\n"),
         "FILE_NAME ('a.ifc','',('me'),('org'),'gen','gen','');",
         L"FILE_NAME (line 4): it holds a value of another kind where a text belongs; it is not kept. Written empty: "
         L"time_stamp."},
        {"a list's closing bracket missing",
         file("FILE_DESCRIPTION(('ViewDefinition [CoordinationView]','2;1');\n", name),
         "FILE_DESCRIPTION (('ViewDefinition [CoordinationView]','2;1'),'');",
         L"FILE_DESCRIPTION (line 3): it ends before its closing bracket. Written empty: implementation_level."},
        {"a comma doubled",
         file(description, "FILE_NAME('a.ifc',,'2025-02-02T10:00:00',('me'),('org'),'gen','gen','');\n"),
         "FILE_NAME ('a.ifc','',('2025-02-02T10:00:00'),('me'),'','gen','gen');",
         L"FILE_NAME (line 4): it has an empty position where a value belongs. Written empty: time_stamp, "
         L"preprocessor_version."},
        // A record without its ";" ends at its bracket when the next
        // record's name follows: both are read whole.
        {"no \";\" before FILE_NAME",
         file("FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1')\n", name),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"FILE_DESCRIPTION (line 3): it has no \";\" before the next record FILE_NAME on line 4; the record ends "
         L"at its closing bracket and the next one is read."},
        {"no \";\" before FILE_SCHEMA",
         file(description, "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','') /* c */\n"),
         "FILE_SCHEMA (('IFC4X1'));",
         L"FILE_NAME (line 4): it has no \";\" before the next record FILE_SCHEMA on line 5;"},
        {"no \";\" before FILE_DESCRIPTION",
         file(name.substr(0, name.size() - 2) + "\n", description),
         "FILE_DESCRIPTION (('ViewDefinition [CoordinationView]'),'2;1');",
         L"FILE_NAME (line 3): it has no \";\" before the next record FILE_DESCRIPTION on line 4;"},
        {"no \";\" after a record of another name",
         file(description + "FILE_POPULATION('a',('b'))\n", name),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"FILE_POPULATION (line 4): it has no \";\" before the next record FILE_NAME on line 5;"},
        {"no \";\" before ENDSEC",
         "ISO-10303-21;\nHEADER;\n" + description + name + "FILE_SCHEMA(('IFC4X1'))\n" + data,
         "FILE_SCHEMA (('IFC4X1'));",
         L"FILE_SCHEMA (line 5): it has no \";\" before ENDSEC on line 6; the record ends at its closing bracket."},
        // Without its ";" and with a bracket too many or too few, or a word
        // after it, a record still ends where the next record's name stands.
        {"a bracket too many and no \";\" before FILE_NAME",
         file("FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1'))\n", name),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"FILE_DESCRIPTION (line 3): it has a closing bracket too many after its values and no \";\" before the next "
         L"record FILE_NAME on line 4; the bracket is passed over, the record ends at its closing bracket and the "
         L"next one is read."},
        {"a bracket too few before FILE_NAME",
         file("FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1'\n", name),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"FILE_DESCRIPTION (line 3): it has no closing bracket before the next record FILE_NAME on line 4; the "
         L"record ends there and the next one is read."},
        {"a stray word before FILE_NAME",
         file("FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1') x\n", name),
         "FILE_NAME ('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
         L"FILE_DESCRIPTION (line 3): it has a stray word \"x\" after its closing bracket (line 3) and no \";\" before "
         L"the next record FILE_NAME on line 4; the word is passed over,"},
        {"a bracket too many and no \";\" before FILE_SCHEMA",
         file(description, "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen',''))\n"),
         "FILE_SCHEMA (('IFC4X1'));",
         L"FILE_NAME (line 4): it has a closing bracket too many after its values and no \";\" before the next "
         L"record FILE_SCHEMA on line 5;"},
        {"a bracket too few before FILE_SCHEMA",
         file(description, "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen',''\n"),
         "FILE_SCHEMA (('IFC4X1'));",
         L"FILE_NAME (line 4): it has no closing bracket before the next record FILE_SCHEMA on line 5;"},
        {"a list's bracket too few before FILE_SCHEMA",
         file(description, "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org','gen','gen','')\n"),
         "FILE_SCHEMA (('IFC4X1'));",
         L"FILE_NAME (line 4): it has no closing bracket before the next record FILE_SCHEMA on line 5;"},
        {"a stray word before FILE_SCHEMA",
         file(description, "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','') x;\n"),
         "FILE_SCHEMA (('IFC4X1'));",
         L"FILE_NAME (line 4): it has a stray word \"x\" after its closing bracket (line 4); the word is passed over."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        auto model = Read(c.file);
        ASSERT_NE(model, nullptr) << AllMessages();
        const fs::path out = dir / "out.ifc";
        ASSERT_EQ(model->WriteFile(out.wstring()), 1);
        EXPECT_NE(ReadAll(out).find(c.written), std::string::npos) << ReadAll(out);
        EXPECT_EQ(Containing(L"In \"" + (dir / "in.ifc").wstring() + L"\": " + L"the header record "), 1u)
            << AllMessages();
        EXPECT_EQ(Containing(c.message), 1u) << AllMessages();
    }
}

// "$" and "*" in a header field are that field empty, as exporters write a
// field they have nothing for: read without a word, written empty, and
// every other field as given.
TEST_F(DamagedStatements, UnsetHeaderFieldsAreEmptyWithoutAWord) {
    const std::vector<std::string> description = {"('ViewDefinition [CoordinationView]')", "'2;1'"};
    const std::vector<std::string> name = {"'a.ifc'", "'2025-02-02T10:00:00'", "('me')", "('org')",
                                           "'gen'",   "'gen'",                 "'x'"};
    // The record's text with field `unset` given as `mark`, and as written
    // with that field empty.
    auto record = [](const char* head, std::vector<std::string> fields, size_t unset, const std::string& mark,
                     bool written) {
        if (unset < fields.size()) fields[unset] = written ? (fields[unset][0] == '(' ? "()" : "''") : mark;
        std::string text = std::string(head) + (written ? " (" : "(");
        for (size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
        return text + ");";
    };
    for (const std::string mark : {"$", "*"}) {
        for (size_t field = 0; field < description.size() + name.size(); ++field) {
            const size_t inName = field - description.size();  // wraps past the end for a description field
            const std::string file = "ISO-10303-21;\nHEADER;\n" +
                                     record("FILE_DESCRIPTION", description, field, mark, false) + "\n" +
                                     record("FILE_NAME", name, inName, mark, false) +
                                     "\nFILE_SCHEMA(('IFC4X1'));\nENDSEC;\nDATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n" +
                                     kTail;
            SCOPED_TRACE(mark + " in field " + std::to_string(field));
            Messages().clear();
            auto model = Read(file);
            ASSERT_NE(model, nullptr) << AllMessages();
            EXPECT_TRUE(Messages().empty()) << AllMessages();
            const fs::path out = dir / "out.ifc";
            ASSERT_EQ(model->WriteFile(out.wstring()), 1);
            const std::string written = ReadAll(out);
            EXPECT_NE(written.find(record("FILE_DESCRIPTION", description, field, mark, true)), std::string::npos)
                << written;
            EXPECT_NE(written.find(record("FILE_NAME", name, inName, mark, true)), std::string::npos) << written;
        }
    }
}

// A header record beyond the three is written back after them as read
// (under its name as written, each value in its place), and a second record
// of one of the three that differs from the first is said, naming both
// lines: the first stands. Written and read again, the file is written the
// same.
TEST_F(DamagedStatements, OtherHeaderRecordsAreWrittenAsReadAndSecondOnesSaid) {
    const std::string head =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
        "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');\nFILE_SCHEMA(('IFC4X1'));\n";
    const std::string data = "ENDSEC;\nDATA;\n#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + kTail;
    const struct Case {
        const char* name;
        std::string records;               // after FILE_SCHEMA, from line 6 on
        std::vector<std::string> written;  // lines of the written header; "!" a text it must not hold
        std::wstring message;              // empty: nothing is said
    } cases[] = {
        {"the records a file may add, and one of its own",
         "MY_RECORD('keep me',(1,2));\nFILE_POPULATION('IFC4X1','',());\nSECTION_LANGUAGE('en');\n"
         "SECTION_CONTEXT(('ctx'));\n",
         {"FILE_SCHEMA (('IFC4X1'));\nMY_RECORD ('keep me',(1,2));\nFILE_POPULATION ('IFC4X1','',());\n"
          "SECTION_LANGUAGE ('en');\nSECTION_CONTEXT (('ctx'));\nENDSEC;"},
         L""},
        {"values of every kind, over lines and with a comment",
         "MY_RECORD(LABEL('x'),.T.,-7,2.,$,*,\n(('a\\X2\\00E9\\X0\\'),())/* c */,#5,\"0F\");\n",
         {"MY_RECORD (LABEL('x'),.T.,-7,2.,$,*,(('a\\X2\\00E9\\X0\\'),()),#5,\"0F\");"},
         L""},
        {"a second FILE_SCHEMA that differs",
         "FILE_SCHEMA(('IFC2X3'));\n",
         {"FILE_SCHEMA (('IFC4X1'));\nENDSEC;", "!IFC2X3"},
         L"FILE_SCHEMA (line 6): it is a second FILE_SCHEMA record, which differs from the first, on line 5; the "
         L"first is read and written, this one is passed over."},
        {"a second FILE_DESCRIPTION that differs",
         "FILE_DESCRIPTION(('other'),'2;1');\n",
         {"FILE_DESCRIPTION (('ViewDefinition [CoordinationView]'),'2;1');", "!other"},
         L"FILE_DESCRIPTION (line 6): it is a second FILE_DESCRIPTION record, which differs from the first, on line "
         L"3;"},
        {"a second FILE_NAME that says the same",
         "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');\n",
         {"FILE_SCHEMA (('IFC4X1'));\nENDSEC;"},
         L""},
        {"a word without values",
         "JUNK;\n",
         {"FILE_SCHEMA (('IFC4X1'));\nENDSEC;"},
         L"JUNK (line 6): it has no bracket of values; it is passed over."},
        // What would not read back as written is not written so.
        {"a word that is no value",
         "MY_RECORD(1,T,'x');\n",
         {"MY_RECORD (1,$,'x');"},
         L"MY_RECORD (line 6): it holds a word that is no value, or a type name longer than any schema has; it is "
         L"written \"$\"."},
        // A name is kept as written, whatever "_" or "!" it holds.
        {"names with a leading, trailing or doubled \"_\", and a user-defined one",
         "_LEAD('a');\nTRAIL_('b');\nDOUBLE__D('c');\n!MY_REC('d');\nFILE__NAME('e');\n",
         {"FILE_SCHEMA (('IFC4X1'));\n_LEAD ('a');\nTRAIL_ ('b');\nDOUBLE__D ('c');\n!MY_REC ('d');\nFILE__NAME ('e');\n"
          "ENDSEC;"},
         L""},
        // A number is written in the form of its kind: one a real or 64 bits
        // cannot hold would come out otherwise than it stands.
        {"a real beyond a double",
         "MY_RECORD(1,1.E400);\n",
         {"MY_RECORD (1,$);"},
         L"MY_RECORD (line 6): it holds the number 1.E400, beyond the range of a real; it is written \"$\"."},
        {"a real nearer to 0 than a double holds",
         "MY_RECORD((-1.5E-400));\n",
         {"MY_RECORD ((0.));"},
         L"MY_RECORD (line 6): it holds the number -1.5E-400, nearer to 0 than a real holds; it is written 0."},
        {"an integer beyond 64 bits",
         "MY_RECORD(\n12345678901234567890);\n",
         {"MY_RECORD (1.23456789012346E+19);"},
         L"MY_RECORD (line 6): it holds the integer 12345678901234567890, beyond the 64 bits an integer is read in; it "
         L"is written as the nearest real."},
        {"a name longer than any record's",
         std::string(70, 'R') + "('y');\n",
         {"FILE_SCHEMA (('IFC4X1'));\nENDSEC;", "!RRRR"},
         std::wstring(64, L'R') + L"... (line 6): its name is longer than any record's; it is passed over."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        auto model = Read(head + c.records + data);
        ASSERT_NE(model, nullptr) << AllMessages();
        EXPECT_EQ(model->GetSchemaName(), L"IFC4X1");
        if (c.message.empty()) {
            EXPECT_TRUE(Messages().empty()) << AllMessages();
        } else {
            EXPECT_EQ(Messages().size(), 1u) << AllMessages();
            EXPECT_EQ(Containing(L"In \"" + (dir / "in.ifc").wstring() + L"\": the header record " + c.message), 1u)
                << AllMessages();
        }
        const fs::path out = dir / "out.ifc";
        ASSERT_EQ(model->WriteFile(out.wstring()), 1);
        const std::string written = ReadAll(out);
        for (const std::string& w : c.written) {
            if (w[0] == '!')
                EXPECT_EQ(written.find(w.substr(1)), std::string::npos) << written;
            else
                EXPECT_NE(written.find(w), std::string::npos) << w << "\n" << written;
        }
        Messages().clear();
        auto again = Read(written);
        ASSERT_NE(again, nullptr) << AllMessages();
        EXPECT_TRUE(Messages().empty()) << AllMessages();
        ASSERT_EQ(again->WriteFile(out.wstring()), 1);
        EXPECT_EQ(ReadAll(out), written);
    }
}

// A record without its ";" before the next statement is said once, however
// the read buffers cut the bytes after its closing bracket: the "#" of the
// next head at the end of one buffer, or its "=" in the next.
TEST_F(DamagedStatements, AMissingSemicolonIsSaidOnceWhereverTheBufferEnds) {
    constexpr size_t kBuffer = 4096;
    const std::string head = kHead + "DATA;\n";
    const std::string cut = "#2=IFCCARTESIANPOINT((1.,2.,3.))\n";
    for (size_t at = kBuffer - 4; at <= kBuffer + 2; ++at) {
        // A comment fills the bytes up to the next head's "#" at `at`.
        const size_t fill = at - head.size() - cut.size() - 5;
        const std::string file =
            head + "/*" + std::string(fill, 'x') + "*/\n" + cut + "#3 = IFCCARTESIANPOINT((4.,5.,6.));\n" + kTail;
        ASSERT_EQ(file.find("#3 ="), at);
        SCOPED_TRACE(at);
        const fs::path path = dir / "in.ifc";
        std::ofstream(path, std::ios::binary) << file;
        Messages().clear();
        auto model = std::make_unique<IfcModel>(false);
        model->messageCallback = Capture;
        model->parser->messageCallback = Capture;
        model->parser->bufferSize = kBuffer;
        ASSERT_TRUE(model->LoadFile(path.wstring(), 1)) << AllMessages();
        ASSERT_EQ(Messages().size(), 1u) << AllMessages();
        EXPECT_EQ(Containing(L"Record #2 in \"" + path.wstring() +
                             L"\" (line 9) has no \";\" before the next statement \"#3=\" on line 10;"),
                  1u)
            << AllMessages();
        const fs::path out = dir / "out.ifc";
        ASSERT_EQ(model->WriteFile(out.wstring()), 1);
        const std::string written = ReadAll(out);
        EXPECT_NE(written.find("#2=IFCCARTESIANPOINT((1.,2.,3.));"), std::string::npos) << written;
        EXPECT_NE(written.find("#3=IFCCARTESIANPOINT((4.,5.,6.));"), std::string::npos) << written;
    }
}

// Each value of a small sound model, in the header and in the data, is
// replaced in turn by each of a set of damaged or misplaced values, in each
// of three schemas. Whatever the reader makes of it, the file it writes
// reads back as the same model: written again, it is the same file.
TEST_F(DamagedStatements, ASecondWriteOfAnyDamagedModelIsTheFirst) {
    const char* const damages[] = {"$",  "*",           "#0",   "7",             "2.5",             "1.E400",
                                   "()", ".NOTAVALUE.", "#\n9", "IFCLABEL('x')", "$ IFCLABEL('x')", "'t'"};
    const ScratchFolder scratch = InMemoryFolder(dir.filename().string() + "_again");
    const fs::path& folder = scratch.path;
    const fs::path in = folder / "in.ifc";
    const fs::path out = folder / "out.ifc";
    // The file read from `in` and written to `out`; empty when it is not read.
    auto readAndWrite = [&](const std::string& file) {
        std::ofstream(in, std::ios::binary) << file;
        auto model = std::make_unique<IfcModel>(false);
        model->messageCallback = Capture;
        model->parser->messageCallback = Capture;
        model->parser->bufferSize = 4096;
        if (!model->LoadFile(in.wstring(), 1)) return std::string();
        EXPECT_EQ(model->WriteFile(out.wstring()), 1);
        return ReadAll(out);
    };
    size_t variants = 0;
    // Many damages give the same first write: each is read again once.
    std::set<std::string> readAgain;
    for (const std::string schema : {"IFC2X3", "IFC4", "IFC4X3_ADD2"}) {
        std::vector<std::string> records = {
            "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');",
            "FILE_NAME('a.ifc','2025-02-02T10:00:00',('me'),('org'),'gen','gen','');",
        };
        std::vector<std::string> data = SoundRecords(schema);
        data.push_back("#30=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);");
        data.push_back("#31=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#30);");
        data.push_back("#32=IFCCONVERSIONBASEDUNIT(#33,.PLANEANGLEUNIT.,'DEGREE',#31);");
        data.push_back("#33=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);");
        records.insert(records.end(), data.begin(), data.end());
        auto fileOf = [&](const std::vector<std::string>& variant) {
            std::string file = "ISO-10303-21;\nHEADER;\n" + variant[0] + "\n" + variant[1] + "\nFILE_SCHEMA(('" +
                               schema + "'));\nENDSEC;\nDATA;\n";
            for (size_t i = 2; i < variant.size(); ++i) file += variant[i] + "\n";
            return file + kTail;
        };
        for (size_t damaged = 0; damaged < records.size(); ++damaged) {
            const std::string& record = records[damaged];
            // Each value: a run between "(" or "," and "," or ")", outside
            // texts, that is no type name before its bracket.
            std::vector<std::pair<size_t, size_t>> values;
            bool inText = false;
            size_t start = std::string::npos;
            for (size_t i = 0; i < record.size(); ++i) {
                const char c = record[i];
                if (c == '\'') inText = !inText;
                if (inText) continue;
                if (c == '(' || c == ',' || c == ')') {
                    if (start != std::string::npos && i > start && c != '(') values.emplace_back(start, i);
                    start = c == ')' ? std::string::npos : i + 1;
                }
            }
            for (const auto& [from, to] : values) {
                for (const char* damage : damages) {
                    ++variants;
                    std::vector<std::string> variant = records;
                    variant[damaged] = record.substr(0, from) + damage + record.substr(to);
                    SCOPED_TRACE(schema + ": " + variant[damaged]);
                    Messages().clear();
                    const std::string first = readAndWrite(fileOf(variant));
                    if (first.empty() || !readAgain.insert(first).second) continue;
                    const std::string second = readAndWrite(first);
                    ASSERT_FALSE(second.empty()) << first << AllMessages();
                    EXPECT_EQ(second, first);
                }
            }
        }
    }
    EXPECT_GT(variants, 4000u);
}
