// The inputs tarnwick reads: files that are missing or not regular,
// archives, .ifczip files and their entries, names of any bytes, byte-order
// marks, damaged and cut-short models, floods of reports, and the viewer's
// scan of what it reads.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "host/IfcScanner.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ZipArchive.h"

using namespace plugintest;

namespace {

TEST_F(CliTest, MissingInputFile) {
    const RunResult r = Run({(dir / "nothere.ifc").string(), (dir / "nor.ifc").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
}

TEST_F(CliTest, InputsThatAreNotRegularFilesAreRefusedWithTheReason) {
    ASSERT_EQ(mkfifo((dir / "pipe.ifc").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pi\tpe\r.ifc").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.ifc");
    fs::create_symlink(dir / "loop2.ifc", dir / "loop1.ifc");
    fs::create_symlink(dir / "loop1.ifc", dir / "loop2.ifc");
    // A file the system cannot open by its path, refused as an output
    // there is.
    const DeepFolder deep(dir, PATH_MAX - 1 - 5);
    const std::string tooLong = deep.path + "/deep.ifc";
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(dir / "pipe.ifc").string(), "is a FIFO"},
        {(dir / "folder.ifc").string(), "is a folder"},
        {"/dev/null", "is a device"},
        {(dir / "loop1.ifc").string(), "symbolic links"},
        {(dir / "nothere.ifc").string(), "No such file"},
        // Every control character of a name is escaped, where it is named
        // and where the reason names it again.
        {(dir / "new\nline\x1b[2J.ifc").string(), "new\\nline\\x1b[2J.ifc: No such file"},
        {(dir / "pi\tpe\r.ifc").string(), "pi\\tpe\\r.ifc: is a FIFO"},
        {tooLong, "cannot load " + tooLong + ": its path is " + std::to_string(tooLong.size()) +
                      " bytes long, and the system opens paths of up to " + std::to_string(PATH_MAX - 1) + " bytes"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run({c.path, c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // One line, which nothing in it can break or use to drive the terminal.
        EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(r.err.find_first_of("\t\r\x1b"), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, ExampleModelsAreWellFormedForTheViewer) {
    // Every example lists its products in the spatial structure.
    struct Case {
        const char* file;
        size_t products;
    } cases[] = {{"site.ifc", 10}, {"structure.ifc", 10}, {"services.ifc", 7}};
    for (const Case& c : cases) {
        std::string bytes;
        std::wstring error;
        ASSERT_TRUE(tarnwick::ReadStepFile(fs::path(Example(c.file)).wstring(), bytes, error));
        EXPECT_EQ(tarnwick::ScanProducts(bytes).size(), c.products) << c.file;
        EXPECT_NE(bytes.find("FILE_SCHEMA(('IFC4X1'));"), std::string::npos);
    }
}

// A scan's products as comparable lines.
std::vector<std::string> Lines(const std::vector<tarnwick::ScannedProduct>& products) {
    std::vector<std::string> lines;
    for (const tarnwick::ScannedProduct& p : products)
        lines.push_back(std::to_string(p.number) + " " + p.type + " " + std::to_string(p.parent) +
                        (p.isOpening ? " opening" : ""));
    return lines;
}

TEST_F(CliTest, ViewerScanFindsEachProductsParent) {
    // Strings and comments holding ";", a typed value among the attributes,
    // a complex instance, a relation naming a missing instance, an opening
    // whose element outranks its spatial parent.
    const std::string text =
        "ISO-10303-21;\nHEADER;FILE_DESCRIPTION(('a;b'),'2;1');FILE_NAME('x','y',(''),(''),'','','');"
        "FILE_SCHEMA(('IFC4'));ENDSEC;\nDATA;\n/* #9=IFCWALL(); */\n"
        "#1=IFCPROJECT('p',$,'pro;ject',$,$,$,$,$,$);\n#2= IfcSite ('s',$,'Site',$,$,$,$,$,$,$,$,$,$,$);\n"
        "#3=IFCBUILDING('b',$,'It''s;',$,$,$,$,$,$,$,$,$);\n#4=(IFCA() IFCB());\n"
        "#5=IFCRELAGGREGATES('r',$,$,$,#1,(#2));\n#6=ifcrelaggregates('r2',$,'a;b',$,#2,(#3,#4,#99));\n"
        "#7=IFCWALL('w',$,$,$,$,$,$,$,$);\n#8=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(#7,#9),#3);\n"
        "#9=IFCOPENINGELEMENT('o',$,$,$,$,$,$,$,$);\n#10=IFCRELVOIDSELEMENT('v',$,$,$,#7,#9);\n"
        "#11=IFCRELNESTS('n',$,IFCLABEL('x'),$,#7,(#12));\n#12=IFCDOOR('d',$,$,$,$,$,$,$,$,$,$,$,$);\n"
        "#13=IFCRELAGGREGATES('r3',$,$,$,#3);\nENDSEC;\nEND-ISO-10303-21;\n";
    const std::vector<std::string> found = Lines(tarnwick::ScanProducts(text));
    EXPECT_EQ(found, (std::vector<std::string>{"2 IFCSITE 1", "3 IFCBUILDING 2", "7 IFCWALL 3",
                                               "9 IFCOPENINGELEMENT 7 opening", "12 IFCDOOR 7"}));
    // A plain file is mapped and scanned, with the same result.
    const fs::path path = dir / "scan.ifc";
    std::ofstream(path, std::ios::binary) << text;
    std::vector<tarnwick::ScannedProduct> products;
    std::wstring error;
    ASSERT_TRUE(tarnwick::ScanFile(path.wstring(), products, error));
    EXPECT_EQ(products.size(), found.size());
    EXPECT_FALSE(tarnwick::ScanFile((dir / "absent.ifc").wstring(), products, error));
    EXPECT_NE(error.find(L"cannot open"), std::wstring::npos);
}

// Archive entries are named with the length the archive gives, however
// long, and read whole when their sizes and offsets stand in zip64 fields,
// behind a self-extracting stub too: through the viewer's scan and through
// a merge.
TEST_F(CliTest, ArchiveEntriesOfAnyNameLengthAndZip64AreRead) {
    const std::string site = ReadAll(Example("site.ifc"));
    const std::string structure = ReadAll(Example("structure.ifc"));
    const size_t products = tarnwick::ScanProducts(site).size();
    struct Layout {
        const char* what;
        testsupport::ZipFormat format;
        std::string stub;
    };
    const std::vector<Layout> layouts = {
        {"plain", testsupport::ZipFormat::Plain, ""},
        {"zip64 sizes", testsupport::ZipFormat::Zip64, ""},
        {"zip64 sizes and offsets behind a stub", testsupport::ZipFormat::Zip64All, std::string(700, '\x7f')},
        {"zip64 end record behind a stub, counted from the archive's start", testsupport::ZipFormat::Zip64EndRecord,
         std::string(700, '\x7f')},
    };
    for (const size_t length : {1024u, 4000u}) {
        for (const auto& [what, format, stub] : layouts) {
            SCOPED_TRACE(std::to_string(length) + " " + what);
            const std::string first = std::string(length - 4, 's') + ".ifc";
            const std::string second = std::string(length - 4, 't') + ".IFC";
            const fs::path container = dir / "project.pkz";
            ASSERT_TRUE(testsupport::WriteZip(container, {{first, site}, {"notes.txt", "x"}, {second, structure}},
                                              format, stub));
            std::vector<std::string> entries;
            std::wstring listError;
            ASSERT_TRUE(tarnwick::ContainerIfcEntries(container.string(), entries, listError)) << WideToUtf8(listError);
            EXPECT_EQ(entries, (std::vector<std::string>{first, second}));
            const fs::path model = dir / "model.ifczip";
            ASSERT_TRUE(testsupport::WriteZip(model, {{"notes.txt", "x"}, {first, site}}, format, stub));
            for (const std::string& name : {container.string() + "|" + first, model.string()}) {
                std::vector<tarnwick::ScannedProduct> scanned;
                std::wstring error;
                ASSERT_TRUE(tarnwick::ScanFile(fs::path(name).wstring(), scanned, error)) << WideToUtf8(error);
                EXPECT_EQ(scanned.size(), products);
                std::string bytes;
                ASSERT_TRUE(tarnwick::ReadStepFile(fs::path(name).wstring(), bytes, error)) << WideToUtf8(error);
                EXPECT_EQ(bytes, site);
            }
            if (!HaveIfc4x1() || length != 4000 || format == testsupport::ZipFormat::Plain) continue;
            const fs::path output = dir / "merged.ifc";
            const RunResult r = Run({"--output", output.string(), "--guid", "keep", container.string()});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        }
    }
}

TEST_F(CliTest, ViewerScanInPartsFindsWhatTheWholeScanFinds) {
    // Texts whose lines can pass for the start of a statement where none
    // begins: a split there must not change the answer, whatever the number
    // of parts. Nor whether the text is whole, read to its end marker: a
    // selector that names nothing in a text cut short is left to the reader,
    // which refuses the text.
    const std::string head =
        "ISO-10303-21;\nHEADER;FILE_DESCRIPTION(('a'),'2;1');FILE_NAME('x','y',(''),(''),'','','');"
        "FILE_SCHEMA(('IFC4'));ENDSEC;\nDATA;\n#1=IFCPROJECT('p',$,$,$,$,$,$,$,$);\n"
        "#2=IFCSITE('s',$,'Site',$,$,$,$,$,$,$,$,$,$,$);\n#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));\n";
    const std::string walls =
        "#4=IFCWALL('w',$,$,$,$,$,$,$,$);\n#5=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(#4,#6),#2);\n"
        "#6=IFCDOOR('d',$,$,$,$,$,$,$,$,$,$,$,$);\n";
    const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
    struct Case {
        const char* name;
        std::string text;
        size_t products;
        bool whole = true;
    } cases[] = {
        {"plain lines", head + walls + tail, 3},
        {"a text holding statement lines",
         head + "#7=IFCWALL('w2',$,'a;\n#50=IFCWALL(''x'');\n#51=IFCRELAGGREGATES(''r'',$,$,$,#1,(#4));\n',"
                "$,$,$,$,$,$);\n" + walls + tail, 3},
        {"a comment holding statement lines",
         head + "/* note;\n#52=IFCRELAGGREGATES('r',$,$,$,#2,(#53));\n#53=IFCWALL('x');\n*/\n" + walls + tail, 3},
        {"statements after the section", head + walls + "ENDSEC;\n#54=IFCRELAGGREGATES('r',$,$,$,#2,(#55));\n"
                                                    "#55=IFCWALL('x');\nEND-ISO-10303-21;\n", 3},
        {"no end of section", head + walls, 3, false},
        {"the end marker without ENDSEC", head + walls + "END-ISO-10303-21;\n", 3},
        {"another end marker", head + walls + "ENDSEC;\nEND-ISO;\n", 3, false},
        {"an end marker cut before its \";\"", head + walls + "ENDSEC;\nEND-ISO-10303-21", 3, false},
        {"cut at a statement's number", head + walls + "#7\n", 3, false},
        // A file of several sections: each DATA names itself, and a
        // REFERENCE section before them holds no instance.
        {"DATA with parameters", head.substr(0, head.find("DATA;")) + "DATA('d1',('IFC4'));" +
                                     head.substr(head.find("DATA;") + 5) + walls + tail, 3},
        {"two DATA sections", head + "ENDSEC;\nDATA('d2',('IFC4'));\n" + walls + tail, 3},
        {"a REFERENCE section", head.substr(0, head.find("DATA;")) +
                                    "REFERENCE;\n#9000=<other.ifc#4>;\n#9001=<other.ifc#6>;\nENDSEC;\n" +
                                    head.substr(head.find("DATA;")) + walls + tail, 3},
        // An address is read to its ">": what it holds begins nothing.
        {"addresses holding a quote, a comment and ENDSEC;",
         head.substr(0, head.find("DATA;")) +
             "ANCHOR;\n<it's>=#4;\n<b>=<http://x/*y#6>{role:'a'};\nENDSEC;\n"
             "REFERENCE;\n#9000=<ENDSEC;DATA;\n#60=IFCRELAGGREGATES('r',$,$,$,#1,(#61));#61=IFCWALL('x');#4>;\nENDSEC;\n" +
             head.substr(head.find("DATA;")) + walls + tail,
         3},
        {"a cut last statement", head + walls + "#56=IFCRELAGGREGATES('r',$,$,$,#2,(#4", 3, false},
        {"no data section", "ISO-10303-21;\nHEADER;ENDSEC;\n#1=IFCWALL('w');\n", 0, false},
        {"cut in the header", head.substr(0, head.find("FILE_SCHEMA")), 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> whole = Lines(tarnwick::ScanProducts(c.text));
        EXPECT_EQ(whole.size(), c.products) << c.name;
        for (size_t parts = 1; parts <= 12; ++parts) {
            bool ended = !c.whole;
            EXPECT_EQ(Lines(tarnwick::ScanProducts(std::string_view(c.text), parts, &ended)), whole)
                << c.name << ", " << parts << " parts";
            EXPECT_EQ(ended, c.whole) << c.name << ", " << parts << " parts";
        }
    }
    // A real model split at its statements.
    const fs::path model = fs::path(BREVANT_CORPUS_DIR) / "Office_A_20110811.ifc";
    if (fs::exists(model)) {
        const std::string bytes = ReadAll(model);
        const std::vector<std::string> whole = Lines(tarnwick::ScanProducts(bytes));
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(Lines(tarnwick::ScanProducts(std::string_view(bytes), 8)), whole);
    }
}

// A model cut short is no model: the merge ends with an error naming the
// file and where it is cut, whatever the answers and the selectors, and
// writes nothing. A selector that names nothing the scan found in the cut
// file is no fault of the command line: the file's errors are the same as
// without it, and the exit status too.
TEST_F(CliTest, AModelCutShortEndsTheMergeWithAnError) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string text = ReadAll(files[1]);
    const size_t lastStatement = text.rfind("\n#", text.find("ENDSEC;", text.find("DATA;")));
    // The first column stands before the relationship that contains it: cut
    // there, the scan finds no column.
    const size_t column = text.find("=IFCCOLUMN");
    ASSERT_NE(column, std::string::npos);
    const size_t start = text.rfind("\n#", column) + 1;
    const std::string number = text.substr(start, text.find('=', start) - start);
    const std::string line = std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(start), '\n') + 1);
    const std::string notWhole = "The file \"" + files[1] + "\" is not whole: ";
    const std::string cutBeforeValues = notWhole + "it ends inside the statement of record " + number + " (line " +
                                        line + "), before its values.";
    struct Cut {
        const char* name;
        std::string text;
        std::string said;
    };
    const std::vector<Cut> cuts = {
        {"after a statement", text.substr(0, lastStatement), notWhole + "it ends before its \"END-ISO-10303-21;\""},
        {"inside the first column", text.substr(0, start + number.size() + 12),
         "Record " + number + " in \"" + files[1] + "\" (line " + line + ") ends at the end of the file"},
        {"at the first column's number", text.substr(0, start) + number + "\n", cutBeforeValues},
        {"after its \"=\"", text.substr(0, start) + number + "=\n", cutBeforeValues},
        {"after its \"#\"", text.substr(0, start) + "#\n",
         notWhole + "it ends inside the statement on line " + line + ", after the \"#\" of its instance name."},
    };
    const std::vector<std::vector<std::string>> selectors = {
        {"--guid", "keep"},
        {"--guid", "new"},
        {"--guid", "keep", "--hide", "2:IfcColumn"},
        {"--guid", "keep", "--hide", "IfcColumn"},
        {"--guid", "keep", "--mode", "selected", "--select", "1:IfcWall", "--select", "2:" + number},
    };
    // What the reader said, in the order it said it.
    auto errors = [](const std::string& err) {
        std::string said;
        for (size_t at = err.find("[error]"); at != std::string::npos; at = err.find("[error]", at + 1))
            said += err.substr(at, err.find('\n', at) - at) + "\n";
        return said;
    };
    for (const Cut& cut : cuts) {
        std::ofstream(files[1], std::ios::binary | std::ios::trunc) << cut.text;
        std::string withoutSelectors;
        for (const std::vector<std::string>& given : selectors) {
            SCOPED_TRACE(std::string(cut.name) + ", " + given.back());
            const fs::path output = dir / "merged.ifc";
            std::vector<std::string> args = given;
            for (const std::string& extra : {std::string("--output"), output.string(), files[0], files[1], files[2]})
                args.push_back(extra);
            const RunResult r = Run(args);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(Count(r.err, notWhole), 1u) << r.err;
            EXPECT_EQ(Count(r.err, cut.said), 1u) << r.err;
            EXPECT_EQ(r.err.find("no object of"), std::string::npos) << r.err;
            // One error where the cut comes before any record's values; one
            // more for a record the cut leaves open.
            EXPECT_EQ(Count(errors(r.err), "\n"), cut.said.starts_with("Record") ? 2u : 1u) << r.err;
            if (withoutSelectors.empty()) withoutSelectors = errors(r.err);
            EXPECT_EQ(errors(r.err), withoutSelectors);
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

// An input that cannot be a whole model, given among two sound ones, stops
// the merge with an error naming it; a whole one without objects is left
// out with a warning naming it, and the others merge.
TEST_F(CliTest, EachInputIsMergedOrNamedWithTheReason) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string site = ReadAll(files[0]);
    const size_t data = site.find("DATA;");
    const std::string objectless = site.substr(0, data) +
                                   "DATA;\n#1=IFCPROJECT('0Project000000000000AA',$,'P',$,$,$,$,$,$);\n"
                                   "ENDSEC;\nEND-ISO-10303-21;\n";
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string said;  // after the quoted path
    };
    const std::vector<Case> cases = {
        {"empty", "", 1, "\" is not whole: it is empty."},
        {"junk", "hello\n", 1, "\" does not open as a STEP file does: it begins with \"hello\\x0A\" where"},
        {"header-cut", site.substr(0, site.find("FILE_NAME") + 20), 1, "\" is not whole: it ends before its DATA"},
        {"no-records", site.substr(0, data + 6), 1, "\" is not whole: it ends before its \"END-ISO-10303-21;\""},
        // The name is shown escaped, as every name is.
        {"cut\rshort", "", 1, "\" is not whole: it is empty."},
        {"objectless", objectless, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = (dir / (std::string(c.name) + ".ifc")).string();
        std::ofstream(input, std::ios::binary) << c.text;
        const fs::path output = dir / "merged.ifc";
        const RunResult r = Run({"--output", output.string(), "--guid", "keep", files[0], input, files[1]}, c.name);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err.find_first_of("\r\x1b"), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("[error] Brevant - Error: The file \"" + ShownPath(input) + c.said), std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        EXPECT_NE(r.err.find("[warning] Brevant: This file holds no object to merge and is left out of the merge: " +
                             input),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(output));
        fs::remove(output);
        // With one other model there is nothing to merge, and the file is named.
        const RunResult alone = Run({"--output", output.string(), "--guid", "keep", files[0], input}, "alone");
        EXPECT_EQ(alone.status, 1);
        EXPECT_NE(alone.err.find("left out of the merge: " + input), std::string::npos) << alone.err;
        EXPECT_NE(alone.err.find("At least two projects with objects to merge are needed. Files read:\n  " + files[0] +
                                 "\n  " + input + "\n"),
                  std::string::npos)
            << alone.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// A model whose file holds several sections, header records beyond the
// three, or a header record with a damaged end merges as the plain model
// does. What the reading passes over is said in a warning with its line, on
// the standard error and in the log, and the run ends with status 0; the
// merged file has the first model's header with its further records as
// read, and says which records of a later model's header it leaves out.
TEST_F(CliTest, SectionAndHeaderVariantsMergeAsThePlainModel) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string site = ReadAll(files[0]);
    const fs::path plainOutput = dir / "plain.ifc";
    ASSERT_EQ(Run({"--output", plainOutput.string(), "--guid", "keep", files[0], files[1]}, "plain").status, 0);
    const std::string plain = ReadAll(plainOutput);
    const std::string plainHeader = plain.substr(0, plain.find("ENDSEC;"));
    auto replaced = [&site](const std::string& from, const std::string& to) {
        std::string text = site;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string description = "'2;1');\n", name = "'Brevant example models','');\n";
    const std::string schema = "FILE_SCHEMA(('IFC4X1'));\n";
    const size_t half = site.find("\n#20=") + 1;
    struct Case {
        const char* name;
        std::string text;
        std::string said;          // in the log, after the quoted path; empty: nothing is said
        std::string added;         // the merged file's header beyond the plain one's, where the model is first
        std::string leftOut = "";  // said where it is the second model
    };
    const std::vector<Case> cases = {
        {"data-parameters", replaced("DATA;\n", "DATA('d1',('IFC4X1'));\n"), "", ""},
        {"two-data", replaced("DATA;\n", "DATA('d1',('IFC4X1'));\n").insert(half + 17, "ENDSEC;\nDATA('d2',('IFC4X1'));\n"),
         "", ""},
        {"reference", replaced("DATA;\n", "REFERENCE;\n#9000=<other.ifc#12>;\nENDSEC;\nDATA;\n"),
         " holds a REFERENCE section (line 7), whose entries name instances of other files: the section is passed over",
         ""},
        {"reference-addresses", replaced("DATA;\n", "REFERENCE;\n#9000=<it's.ifc#12>;\n#9001=<http://x/*y#3>;\n"
                                                    "#9002=<ENDSEC;.ifc#4>;\nENDSEC;\nDATA;\n"),
         " holds a REFERENCE section (line 7), whose entries name instances of other files: the section is passed over",
         ""},
        {"anchor", replaced("DATA;\n", "ANCHOR;\n<site's>=#20;\n<b>=<http://x/*y#3>{role:'ENDSEC;'};\nENDSEC;\nDATA;\n"),
         " holds an ANCHOR section (line 7), whose entries name its instances for other files to refer to: the section "
         "is passed over and not written, and the instances it names are read as any others.",
         ""},
        {"signature", site + "SIGNATURE\nTUlJQ2Fq/ENDSEC+0=\nENDSEC;\n",
         " holds a SIGNATURE section (line " + std::to_string(Count(site, "\n") + 1) +
             "), which signs the file as it stands: the section is passed over and not written, since no written file "
             "is the file signed.",
         ""},
        {"own-records", replaced(schema, schema + "MY_RECORD('keep me',(1,2));\nFILE_POPULATION('IFC4X1','',());\n"),
         "", "MY_RECORD ('keep me',(1,2));\nFILE_POPULATION ('IFC4X1','',());\n",
         ": the header records MY_RECORD (line 6), FILE_POPULATION (line 7) are not written: the merged file has the "
         "header of \"" + files[1] + "\"."},
        {"second-schema", replaced(schema, schema + "FILE_SCHEMA(('IFC2X3'));\n"),
         ": the header record FILE_SCHEMA (line 6): it is a second FILE_SCHEMA record, which differs from the first, on "
         "line 5; the first is read and written",
         ""},
        {"too-many-before-name", replaced(description, "'2;1'))\n"),
         ": the header record FILE_DESCRIPTION (line 3): it has a closing bracket too many after its values and no "
         "\";\" before the next record FILE_NAME on line 4;",
         ""},
        {"too-few-before-name", replaced(description, "'2;1'\n"),
         ": the header record FILE_DESCRIPTION (line 3): it has no closing bracket before the next record FILE_NAME",
         ""},
        {"stray-before-name", replaced(description, "'2;1') x\n"),
         ": the header record FILE_DESCRIPTION (line 3): it has a stray word \"x\" after its closing bracket", ""},
        {"too-many-before-schema", replaced(name, "'Brevant example models',''))\n"),
         ": the header record FILE_NAME (line 4): it has a closing bracket too many after its values and no \";\" "
         "before the next record FILE_SCHEMA on line 5;",
         ""},
        {"too-few-before-schema", replaced(name, "'Brevant example models',''\n"),
         ": the header record FILE_NAME (line 4): it has no closing bracket before the next record FILE_SCHEMA", ""},
        {"stray-before-schema", replaced(name, "'Brevant example models','') x\n"),
         ": the header record FILE_NAME (line 4): it has a stray word \"x\" after its closing bracket", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = MergeWrittenWith(c.name, c.text, files[1]);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        const fs::path input = dir / (std::string(c.name) + ".ifc"), output = dir / (std::string(c.name) + "_merged.ifc");
        const std::string merged = ReadAll(output);
        EXPECT_EQ(merged.substr(0, merged.find("ENDSEC;")), plainHeader + c.added);
        EXPECT_EQ(merged.substr(merged.find("ENDSEC;")), plain.substr(plain.find("ENDSEC;")));
        const fs::path log = dir / (std::string(c.name) + "_IFC_LOG.txt");
        if (c.said.empty()) {
            EXPECT_FALSE(fs::exists(log)) << ReadAll(log);
        } else {
            const std::string text = ReadAll(log);
            const std::string quoted = c.said[0] == ':' ? "In \"" : "The file \"";
            EXPECT_EQ(Count(text, quoted + input.string() + "\"" + c.said), 1u) << text;
            EXPECT_EQ(Count(r.err, "[warning] Brevant: " + quoted + input.string() + "\"" + c.said), 1u) << r.err;
        }
        if (c.leftOut.empty()) continue;
        // Second, its further records are not written, and said so.
        const RunResult second = Run({"--output", output.string(), "--guid", "keep", files[1], input.string()}, "2");
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(ReadAll(output).find("MY_RECORD"), std::string::npos);
        const std::string text = ReadAll(fs::path(files[1]).replace_extension().string() + "_IFC_LOG.txt");
        EXPECT_EQ(Count(text, "In \"" + input.string() + "\"" + c.leftOut), 1u) << text;
        EXPECT_EQ(Count(second.err, "[warning] Brevant: In \"" + input.string() + "\"" + c.leftOut), 1u) << second.err;
    }
}

// A UTF-8 byte-order mark before a model's opening line, in a file or in an
// .ifczip entry, is passed over with a warning naming the input, on the
// standard error and in the log, and the models merge as they do without it.
TEST_F(CliTest, ModelsBehindAByteOrderMarkMerge) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string mark = "\xEF\xBB\xBF";
    const fs::path marked = dir / "marked.ifc", archive = dir / "marked.ifczip";
    std::ofstream(marked, std::ios::binary) << mark + ReadAll(files[0]);
    ASSERT_TRUE(testsupport::WriteZip(archive, {{"structure.ifc", mark + ReadAll(files[1])}}));

    const RunResult plain = Run({"--output", (dir / "plain.ifc").string(), "--guid", "keep", files[0], files[1]}, "0");
    const RunResult withMark =
        Run({"--output", (dir / "marked_out.ifc").string(), "--guid", "keep", marked.string(), archive.string()}, "1");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(withMark.status, 0) << withMark.err;
    EXPECT_NE(withMark.out.find("merged 2 files"), std::string::npos) << withMark.out;
    const std::string merged = ReadAll(dir / "marked_out.ifc");
    EXPECT_EQ(merged.rfind("ISO-10303-21;", 0), 0u) << merged.substr(0, 40);
    EXPECT_EQ(Count(merged, "=IFCCOLUMN("), Count(ReadAll(dir / "plain.ifc"), "=IFCCOLUMN("));
    const std::string log = ReadAll(dir / "marked_IFC_LOG.txt");
    EXPECT_EQ(Count(log, "begins with a UTF-8 byte-order mark before its opening line; the mark is passed over"), 2u)
        << log;
    EXPECT_NE(log.find("The file \"" + marked.string() + "\" begins with a UTF-8 byte-order mark"), std::string::npos)
        << log;
    for (const std::string& input : {marked.string(), archive.string()})
        EXPECT_EQ(Count(withMark.err, "[warning] Brevant: The file \"" + input + "\" begins with a UTF-8 byte-order mark"),
                  1u)
            << withMark.err;
}

// What the header lacks or names more than once is a warning naming the
// file, shown on the standard error as every warning is and kept in the
// log; the model merges and the run ends with status 0.
TEST_F(CliTest, HeaderWarningsNameTheFileOnTheStandardError) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string site = ReadAll(files[0]);
    auto replaced = [&site](const std::string& from, const std::string& to) {
        std::string text = site;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string description = "FILE_DESCRIPTION(('ViewDefinition [ReferenceView_V1.2]'),'2;1');\n";
    const std::string name = site.substr(site.find("FILE_NAME("), site.find("FILE_SCHEMA(") - site.find("FILE_NAME("));
    const std::string readAs = ". The file is read as schema IFC4X1 says; the file written gets a whole header.";
    struct Case {
        const char* name;
        std::string text;
        std::string before, after;  // the warning, around the quoted path
    };
    const std::vector<Case> cases = {
        {"no-name", replaced(name, ""), "The header of the file \"", "\" has no FILE_NAME" + readAs},
        {"no-description", replaced(description, ""), "The header of the file \"",
         "\" has no FILE_DESCRIPTION" + readAs},
        {"neither", replaced(description + name, ""), "The header of the file \"",
         "\" has no FILE_DESCRIPTION, FILE_NAME" + readAs},
        {"two-schemas", replaced("FILE_SCHEMA(('IFC4X1'))", "FILE_SCHEMA(('IFC4X1','IFC4'))"), "FILE_SCHEMA of \"",
         "\" names 2 schemas (IFC4X1, IFC4): the file is read in the first, IFC4X1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = MergeWrittenWith(c.name, c.text, files[1]);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        const fs::path input = dir / (std::string(c.name) + ".ifc");
        const std::string warning = c.before + input.string() + c.after + "\n";
        EXPECT_EQ(Count(r.err, "[warning] Brevant: " + warning), 1u) << r.err;
        const std::string log = ReadAll(dir / (std::string(c.name) + "_IFC_LOG.txt"));
        EXPECT_EQ(Count(log, warning), 1u) << log;
    }
}

// An .ifczip holding two models gives a project of each, as a container
// does; so do two entries of one name, each reached by its place.
TEST_F(CliTest, AnIfcZipOfTwoModelsMergesBoth) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const RunResult plain = Run({"--output", (dir / "plain.ifc").string(), "--guid", "keep", files[0], files[1]});
    ASSERT_EQ(plain.status, 0) << plain.err;
    struct Case {
        const char* archive;
        const char* firstName;
        const char* secondName;
    };
    const std::vector<Case> cases = {
        {"two.ifczip", "site.ifc", "structure.ifc"},
        {"same.ifczip", "model.ifc", "model.ifc"},
        {"same.pkz", "model.ifc", "model.ifc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = dir / c.archive;
        ASSERT_TRUE(testsupport::WriteZip(archive, {{c.firstName, ReadAll(files[0])}, {c.secondName, ReadAll(files[1])}}));
        const fs::path output = dir / "zipped.ifc";
        fs::remove(output);
        const RunResult zipped = Run({"--output", output.string(), "--guid", "keep", archive.string()}, c.archive);
        ASSERT_EQ(zipped.status, 0) << zipped.err;
        EXPECT_NE(zipped.out.find("merged 2 files"), std::string::npos) << zipped.out;
        const std::string products = plain.out.substr(plain.out.rfind(" ("));
        EXPECT_EQ(zipped.out.substr(zipped.out.rfind(" (")), products);
        EXPECT_EQ(Count(ReadAll(output), "=IFCCOLUMN("), Count(ReadAll(dir / "plain.ifc"), "=IFCCOLUMN("));
        EXPECT_EQ(Count(ReadAll(output), "=IFCSLAB("), Count(ReadAll(dir / "plain.ifc"), "=IFCSLAB("));
    }
}

// An archive the host cannot open is named as such, with the reader's
// reason, before anything is merged.
TEST_F(CliTest, AnArchiveThatCannotBeOpenedIsNamedWithTheReason) {
    const fs::path sound = dir / "sound.zip";
    ASSERT_TRUE(testsupport::WriteZip(sound, {{"m.ifc", ReadAll(Example("site.ifc"))}}));
    const std::string bytes = ReadAll(sound);
    const size_t end = bytes.rfind(std::string("PK\5\6", 4));
    ASSERT_NE(end, std::string::npos);
    std::string far = bytes;
    far.replace(end + 16, 4, std::string("\0\0\0\x10", 4));
    // The directory placed at offset 0, where the entry's local header is.
    std::string atZero = bytes;
    atZero.replace(end + 16, 4, std::string(4, '\0'));
    const std::string noEnd = "it has no end record: it is cut short, or no zip archive";
    const std::string pastTheEnd = "its end record places the central directory (";
    // A container of three models whose directory is damaged after its
    // second entry: none of it is merged, the first two neither.
    const fs::path three = dir / "three.pkz";
    ASSERT_TRUE(testsupport::WriteZip(three, {{"site.ifc", ReadAll(Example("site.ifc"))},
                                              {"structure.ifc", ReadAll(Example("structure.ifc"))},
                                              {"services.ifc", ReadAll(Example("services.ifc"))}}));
    const std::string sound3 = ReadAll(three);
    auto damaged = [&sound3](testsupport::DirectoryDamage damage) {
        return testsupport::WithDamagedDirectory(sound3, damage);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"cut.pkz", bytes.substr(0, bytes.size() / 2), noEnd},
        {"end.pkz", bytes.substr(end), pastTheEnd},
        // Sound, its end record alone giving no entry: it holds none.
        {"empty.ifczip", std::string("PK\5\6", 4) + std::string(18, '\0'), "it holds no entry"},
        {"far.pkz", far, pastTheEnd},
        {"far.ifczip", far, pastTheEnd},
        {"lastcut.pkz", damaged(testsupport::DirectoryDamage::CutInLastRecord),
         "its central directory is cut inside the record of its entry 3 of the 3 its end record gives"},
        {"signature.pkz", damaged(testsupport::DirectoryDamage::BrokenSignature),
         "the central record of its entry 3 of the 3 its end record gives cannot be read"},
        {"fewer.pkz", damaged(testsupport::DirectoryDamage::CountsFewer),
         "its central directory of " + std::to_string(testsupport::LayoutOf(sound3).endRecord -
                                                      testsupport::LayoutOf(sound3).records[0]) +
             " bytes holds more than the records of the 2 entries its end record gives"},
        {"overlapping.pkz", damaged(testsupport::DirectoryDamage::Overlapping),
         "its entries \"site.ifc\" and \"dite.ifc\" overlap"},
        {"intodirectory.pkz", damaged(testsupport::DirectoryDamage::RunsIntoDirectory),
         "its end record places the central directory (" +
             std::to_string(testsupport::LayoutOf(sound3).endRecord - testsupport::LayoutOf(sound3).records[0]) +
             " bytes at offset " + std::to_string(testsupport::LayoutOf(sound3).records[0]) +
             ") over the data of its entry \"services.ifc\": they share bytes of the archive"},
        {"zero.ifczip", atZero,
         "its end record places the central directory (" +
             std::to_string(end - testsupport::LayoutOf(bytes).records.at(0)) +
             " bytes at offset 0) over the data of its entry \"m.ifc\": they share bytes of the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir / c.name;
        std::ofstream(archive, std::ios::binary) << c.bytes;
        const RunResult r = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", archive.string(),
                                 Example("structure.ifc")},
                                c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tarnwick: cannot load " + archive.string() + ": cannot open the archive " +
                             archive.string() + ": " + c.reason),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("no IFC file found"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
    }
}

// Names a path cannot simply carry reach their own models: an input file and
// a folder named with a "|", an entry named with one, and an entry whose name
// holds a NUL beside the entry its name is cut to.
TEST_F(CliTest, NamesWithABarOrANulReachTheirOwnModels) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc"));
    const RunResult plain = Run({"--output", (dir / "plain.ifc").string(), "--guid", "keep", Example("site.ifc"),
                                 Example("structure.ifc")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string products = plain.out.substr(plain.out.rfind(" ("));
    fs::create_directories(dir / "a|b");
    std::ofstream(dir / "site|v2.ifc", std::ios::binary) << site;
    std::ofstream(dir / "a|b" / "structure.ifc", std::ios::binary) << structure;
    ASSERT_TRUE(testsupport::WriteZip(dir / "bar.pkz", {{"a|b.ifc", site}, {"structure.ifc", structure}}));
    // The first entry is named "structure.ifc\0.ifc", the second "structure.ifc".
    ASSERT_TRUE(testsupport::WriteZip(dir / "nul.pkz", {{"structure.ifc#.ifc", site}, {"structure.ifc", structure}}));
    std::string bytes = testsupport::ReadBytes(dir / "nul.pkz");
    testsupport::SetNameByte(bytes, 0, 13, '\0');
    testsupport::WriteBytes(dir / "nul.pkz", bytes);
    // A container's entry is handed to the plugin as "container|entry" and
    // read as such, though a file of that whole name stands beside the
    // container, or a file named as the part before an earlier "|"; given
    // as an input as well, that file makes the one path name two models,
    // and the run is refused, naming the file to rename.
    const std::string services = ReadAll(Example("services.ifc"));
    ASSERT_TRUE(testsupport::WriteZip(dir / "p.pkz", {{"site.ifc", site}, {"structure.ifc", structure}}));
    std::ofstream(dir / "p.pkz|site.ifc", std::ios::binary) << services;
    ASSERT_TRUE(testsupport::WriteZip(dir / "a.pkz|b.pkz", {{"site.ifc", site}, {"structure.ifc", structure}}));
    ASSERT_TRUE(testsupport::WriteZip(dir / "a.pkz", {{"b.pkz|site.ifc", services}, {"b.pkz|structure.ifc", services}}));
    struct Case {
        std::vector<std::string> inputs;
        std::string renamed;  // the file the refusal asks to rename; empty: merged
    };
    const std::string pFile = (dir / "p.pkz|site.ifc").string(), abContainer = (dir / "a.pkz|b.pkz").string();
    const std::vector<Case> cases = {
        {{(dir / "site|v2.ifc").string(), (dir / "a|b" / "structure.ifc").string()}, ""},
        {{(dir / "bar.pkz").string()}, ""},
        {{(dir / "nul.pkz").string()}, ""},
        {{(dir / "p.pkz").string()}, ""},
        {{abContainer}, ""},
        {{(dir / "p.pkz").string(), pFile}, pFile},
        {{pFile, (dir / "p.pkz").string()}, pFile},
        {{abContainer, (dir / "a.pkz").string()}, abContainer},
    };
    for (const auto& [inputs, renamed] : cases) {
        SCOPED_TRACE(inputs[0] + (inputs.size() > 1 ? " " + inputs[1] : ""));
        const fs::path output = dir / "merged.ifc";
        std::vector<std::string> args = {"--output", output.string(), "--guid", "keep"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult r = Run(args);
        if (!renamed.empty()) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("tarnwick: cannot load " + inputs[1] + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(", which the plugin could not tell apart: rename or move " + renamed + "\n"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.rfind(" (")), products);
        EXPECT_EQ(Count(ReadAll(output), "=IFCCOLUMN("), Count(ReadAll(dir / "plain.ifc"), "=IFCCOLUMN("));
        fs::remove(output);
    }
    // No temporary copy is left, none was named with a "|".
    for (const std::string& name : FolderNames()) EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;

    // An entry whose name holds a NUL is shown escaped once, and the path
    // shown reaches it.
    const size_t data = site.find("DATA;");
    ASSERT_TRUE(testsupport::WriteZip(
        dir / "nul.pkz", {{"site.ifc", site},
                          {"obj#less.ifc", site.substr(0, data) + "DATA;\n#1=IFCPROJECT('0Project000000000000AA',$,'P',"
                                                                   "$,$,$,$,$,$);\nENDSEC;\nEND-ISO-10303-21;\n"},
                          {"structure.ifc", structure}}));
    bytes = testsupport::ReadBytes(dir / "nul.pkz");
    testsupport::SetNameByte(bytes, 1, 3, '\0');
    testsupport::WriteBytes(dir / "nul.pkz", bytes);
    const std::string shown = (dir / "nul.pkz").string() + "|obj\\x00less.ifc|#2";
    const std::string leftOut = "This file holds no object to merge and is left out of the merge: " + shown + "\n";
    const RunResult whole = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", (dir / "nul.pkz").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(Count(whole.err, leftOut), 1u) << whole.err;
    const RunResult reached = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", shown,
                                   Example("site.ifc"), Example("structure.ifc")});
    ASSERT_EQ(reached.status, 0) << reached.err;
    EXPECT_EQ(Count(reached.err, leftOut), 1u) << reached.err;
    EXPECT_NE(reached.out.find("merged 2 files"), std::string::npos) << reached.out;
}

// An entry whose data or record lies is refused with one message, its own,
// after reading at most about its recorded size, and nothing is written; an
// entry whose recorded size no folder has room for is refused before its
// copy. An archive inside a container is named in a warning.
TEST_F(CliTest, AnEntryThatLiesIsRefusedOnceAndANestedArchiveIsNamed) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc"));
    const size_t ending = structure.rfind("ENDSEC;");
    ASSERT_NE(ending, std::string::npos);
    // Blanks before its end: it inflates past the reader's first buffer.
    const std::string padded = structure.substr(0, ending) + std::string(size_t{12} << 20, ' ') + structure.substr(ending);
    auto patch = [](std::string& bytes, size_t at, uint64_t value, size_t count) {
        for (size_t i = 0; i < count; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
    };
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> write;  // the archive's bytes
        std::string said;                                    // in the one error
    };
    const std::vector<Case> cases = {
        {"a size that lies by a lot",
         [&](const fs::path& path) {
             EXPECT_TRUE(testsupport::WriteZip(path, {{"site.ifc", site}, {"structure.ifc", padded}}));
             std::string bytes = testsupport::ReadBytes(path);
             const size_t record = testsupport::LayoutOf(bytes).records.at(1);
             patch(bytes, record + 24, structure.size(), 4);
             return bytes;
         },
         "structure.ifc (it holds more than the " + std::to_string(structure.size()) +
             " bytes the archive gives: " + std::to_string(structure.size() + 1) + " bytes inflated from "},
        {"a size no disk has room for",
         [&](const fs::path& path) {
             EXPECT_TRUE(testsupport::WriteZip(path, {{"site.ifc", site}, {"structure.ifc", padded}},
                                               testsupport::ZipFormat::Zip64));
             std::string bytes = testsupport::ReadBytes(path);
             const size_t record = testsupport::LayoutOf(bytes).records.at(1);
             const size_t zip64 = bytes.find(std::string("\x01\x00\x10\x00", 4), record + 46);
             patch(bytes, zip64 + 4, uint64_t{1} << 50, 8);
             return bytes;
         },
         "Unable to create a temporary copy of file: \""},
        {"a stored entry with two sizes",
         [&](const fs::path& path) {
             EXPECT_TRUE(testsupport::WriteStoredZip(path, {{"site.ifc", site}, {"structure.ifc", structure}}));
             std::string bytes = testsupport::ReadBytes(path);
             const size_t record = testsupport::LayoutOf(bytes).records.at(1);
             // Fewer bytes than it holds: more would run into the directory.
             patch(bytes, record + 20, structure.size() - 400, 4);
             return bytes;
         },
         "structure.ifc (it is stored, yet the archive gives it " + std::to_string(structure.size() - 400) +
             " bytes as stored and " + std::to_string(structure.size()) + " bytes as its size)"},
        {"a wrong checksum",
         [&](const fs::path& path) {
             EXPECT_TRUE(testsupport::WriteZip(path, {{"site.ifc", site}, {"structure.ifc", structure}}));
             std::string bytes = testsupport::ReadBytes(path);
             patch(bytes, testsupport::LayoutOf(bytes).records.at(1) + 16, 0, 4);
             return bytes;
         },
         "structure.ifc (its checksum is wrong ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir / "lies.pkz";
        testsupport::WriteBytes(archive, c.write(archive));
        const fs::path output = dir / "merged.ifc";
        const RunResult r = Run({"--output", output.string(), "--guid", "keep", archive.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Count(r.err, "[error]"), 1u) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (std::string(c.name) == "a size no disk has room for") {
            EXPECT_NE(r.err.find("fewer than the 1125899906842624 bytes the archive gives the entry"),
                      std::string::npos)
                << r.err;
        }
        EXPECT_FALSE(fs::exists(output));
        for (const std::string& name : FolderNames()) EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
    }

    // An archive inside a container, or inside an .ifczip beside its one
    // model or its several, is named alike.
    const fs::path inner = dir / "inner.ifczip";
    ASSERT_TRUE(testsupport::WriteZip(inner, {{"services.ifc", ReadAll(Example("services.ifc"))}}));
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> others;  // further inputs
    } nestings[] = {
        {"nested.pkz", {{"site.ifc", site}, {"more/inner.ifczip", ReadAll(inner)}, {"structure.ifc", structure}}, {}},
        {"nested.ifczip",
         {{"site.ifc", site}, {"more/inner.ifczip", ReadAll(inner)}, {"structure.ifc", structure}},
         {}},
        {"one.ifczip", {{"more/inner.ifczip", ReadAll(inner)}, {"site.ifc", site}}, {Example("structure.ifc")}},
    };
    for (const auto& nesting : nestings) {
        SCOPED_TRACE(nesting.name);
        const fs::path nested = dir / nesting.name;
        ASSERT_TRUE(testsupport::WriteZip(nested, nesting.entries));
        std::vector<std::string> args = {"--output", (dir / "merged.ifc").string(), "--guid", "keep", nested.string()};
        args.insert(args.end(), nesting.others.begin(), nesting.others.end());
        const RunResult r = Run(args, nesting.name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        EXPECT_EQ(Count(r.err, "tarnwick: warning: " + nested.string() +
                                   " holds the archive more/inner.ifczip, which is not read (only the IFC files a "
                                   "container holds are)\n"),
                  1u)
            << r.err;
    }
}

// Archives that unzip reads merge as their plain models do: a comment of
// any length the format allows after the end record, and an .ifczip of one
// entry whatever its name (a streaming writer names it "-"), which the host
// finds as the reader does.
TEST_F(CliTest, ArchivesUnzipReadsMerge) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc"));
    const RunResult plain = Run({"--output", (dir / "plain.ifc").string(), "--guid", "keep", Example("site.ifc"),
                                 Example("structure.ifc")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string products = plain.out.substr(plain.out.rfind(" ("));
    auto commented = [&](size_t length) {
        return [&site, length](const fs::path& path) {
            EXPECT_TRUE(testsupport::WriteZip(path, {{"site.ifc", site}}));
            std::string bytes = testsupport::ReadBytes(path);
            const size_t end = testsupport::LayoutOf(bytes).endRecord;
            bytes[end + 20] = static_cast<char>(length & 0xFF);
            bytes[end + 21] = static_cast<char>(length >> 8);
            testsupport::WriteBytes(path, bytes + std::string(length, 'c'));
        };
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
    } cases[] = {
        {"comment65513.ifczip", commented(65513)},
        {"comment65535.ifczip", commented(65535)},
        {"streamed.ifczip", [&site](const fs::path& path) { EXPECT_TRUE(testsupport::WriteZip(path, {{"-", site}})); }},
    };
    const bool haveUnzip = std::system("command -v unzip >/dev/null 2>&1") == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir / c.name;
        c.write(archive);
        if (haveUnzip) {
            EXPECT_EQ(std::system(("unzip -tqq '" + archive.string() + "' >/dev/null 2>&1").c_str()), 0);
        }
        const fs::path output = dir / "merged.ifc";
        fs::remove(output);
        const RunResult r =
            Run({"--output", output.string(), "--guid", "keep", archive.string(), Example("structure.ifc")}, c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.rfind(" (")), products);
    }
}

// Inputs none of which can be read (their entries encrypted, or compressed
// by a method that is not read) are each named with the reason, as one of
// them is beside a readable input.
TEST_F(CliTest, EveryInputThatCannotBeReadGivesItsReason) {
    auto unreadable = [this](const char* name, const char* model, uint16_t flags, uint16_t method) {
        const fs::path path = dir / name;
        EXPECT_TRUE(testsupport::WriteZip(path, {{"m.ifc", ReadAll(Example(model))}}));
        std::string bytes = testsupport::ReadBytes(path);
        const size_t record = testsupport::LayoutOf(bytes).records.at(0);
        for (const size_t at : {record + 8, size_t{6}}) {  // central record, local header
            bytes[at] = static_cast<char>(bytes[at] | flags);
            if (method) {
                bytes[at + 2] = static_cast<char>(method);
                bytes[at + 3] = 0;
            }
        }
        testsupport::WriteBytes(path, bytes);
        return path.string();
    };
    const std::string encrypted = "(not read: it is encrypted)";
    const struct {
        std::string first, second;
        std::string firstReason, secondReason;
    } cases[] = {
        {unreadable("a.ifczip", "site.ifc", 1, 0), unreadable("b.ifczip", "structure.ifc", 1, 0), encrypted, encrypted},
        {unreadable("c.ifczip", "site.ifc", 0, 12), unreadable("d.ifczip", "structure.ifc", 0, 14),
         "(not read: it is compressed by method 12, which is not read)",
         "(not read: it is compressed by method 14, which is not read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const RunResult r = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", c.first, c.second});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tarnwick: the merge button is disabled: no input file holds an object to merge:\n  " +
                             c.first + " " + c.firstReason + "\n  " + c.second + " " + c.secondReason + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
    }
    // Beside a readable input the reader gives the reason.
    const RunResult beside =
        Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", cases[0].first, Example("structure.ifc")});
    EXPECT_EQ(beside.status, 1);
    EXPECT_NE(beside.err.find("Could not read file in zip archive: " + cases[0].first + " (it is encrypted)"),
              std::string::npos)
        << beside.err;
}

// A flood of one kind of report through the host: the first three of each
// kind are shown, the rest counted in one line, and the cancel question is
// asked once per file for each of them, not once per record.
TEST_F(CliTest, AFloodOfReportsAsksOncePerKindAndCountsTheRest) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    std::string text = ReadAll(files[0]);
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += "#" + std::to_string(700000 + i) + "=IFCSIUNIT(*,.LENGTHUNIT.,$,.METREX.);\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string record = "#" + std::to_string(800000 + i) + "=IFCCARTESIANPOINT((0.,0.,0.));\n";
        flood += record + record;
    }
    text.insert(text.rfind("ENDSEC;"), flood);
    std::ofstream(files[0], std::ios::binary | std::ios::trunc) << text;

    const RunResult r = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", files[0], files[1]});
    const std::string log = ReadAll(dir / "site_IFC_LOG.txt");
    EXPECT_EQ(Count(r.err, "Are you sure you want to cancel?"), 2u) << r.err;
    EXPECT_EQ(Count(log, "Enumeration IfcSIUnitName does not contain: \"METREX\""), 3u) << log;
    EXPECT_EQ(Count(log, "Enumeration IfcSIUnitName does not contain: 2000 records in all in \"" + files[0] + "\""), 1u)
        << log;
    EXPECT_EQ(Count(log, ": Entity duplicated: #8000"), 3u) << log;
    EXPECT_EQ(Count(log, "Entity duplicated: 1000 records in all in \"" + files[0] + "\""), 1u) << log;
    EXPECT_TRUE(fs::exists(dir / "merged.ifc")) << r.out << r.err;
}

// Many kinds of one report: unknown values of 13 enumerations and 10 wrong
// arguments of different kinds each show their first record, and the file
// asks the cancel question once for the enumerations and once for the wrong
// arguments, not once per kind.
TEST_F(CliTest, ManyKindsOfOneReportAskOncePerFile) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    std::string text = ReadAll(files[0]);
    std::string added;
    int number = 900000;
    const char* elements[] = {"WALL",   "BEAM",   "COLUMN", "SLAB",     "MEMBER",  "PLATE",      "RAILING",
                              "RAMP",   "ROOF",   "STAIR",  "COVERING", "FOOTING", "CURTAINWALL"};
    for (const char* element : elements)
        added += "#" + std::to_string(++number) + "=IFC" + element + "($,$,$,$,$,$,$,$,.NOSUCHVALUE.);\n";
    const char* wrong[] = {"IFCCARTESIANPOINT('x')",   "IFCCARTESIANPOINT(.X.)",       "IFCCARTESIANPOINT(#1)",
                           "IFCCARTESIANPOINT(3)",     "IFCCARTESIANPOINT((1.,'a'))",  "IFCCARTESIANPOINT((1.,.A.))",
                           "IFCCARTESIANPOINT((1.,#1))", "IFCWALL($,$,$,$,$,$,$,$,'x')", "IFCWALL($,$,$,$,$,$,$,$,3)",
                           "IFCWALL($,$,$,$,$,$,$,$,#1)"};
    for (const char* record : wrong) added += "#" + std::to_string(++number) + "=" + record + ";\n";
    text.insert(text.rfind("ENDSEC;"), added);
    std::ofstream(files[0], std::ios::binary | std::ios::trunc) << text;

    const RunResult r = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", files[0], files[1]});
    const std::string log = ReadAll(dir / "site_IFC_LOG.txt");
    EXPECT_EQ(Count(r.err, "Are you sure you want to cancel?"), 2u) << r.err;
    EXPECT_EQ(Count(log, "does not contain: \"NOSUCHVALUE\""), 13u) << log;
    EXPECT_EQ(Count(log, "Wrong argument("), 10u) << log;
    EXPECT_TRUE(fs::exists(dir / "merged.ifc")) << r.out << r.err;
}

// Statement-level damage the viewer's scan meets as the reader does: a
// HEADER word repeated without end recurses nowhere, and junk bytes before
// a statement leave the statement in place.
TEST_F(CliTest, ViewerScanReadsDamagedStatementsAsTheReaderDoes) {
    std::string repeated;
    for (int i = 0; i < 30000; ++i) repeated += "HEADER;\n";
    const std::string data =
        "DATA;\n#1=IFCPROJECT('p',$,$,$,$,$,$,$,$);\n@@\x01 #2=IFCSITE('s',$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
        "#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));\nENDSEC;\nEND-ISO-10303-21;\n";
    const std::string head = "FILE_DESCRIPTION((''),'2;1');FILE_NAME('x','y',(''),(''),'','','');"
                             "FILE_SCHEMA(('IFC4'));ENDSEC;\n";
    for (const std::string& text : {"ISO-10303-21;\nHEADER;\n" + repeated + head + data,
                                    "ISO-10303-21;\nHEADER;\n" + head + repeated + data}) {
        EXPECT_EQ(Lines(tarnwick::ScanProducts(text)), std::vector<std::string>{"2 IFCSITE 1"});
    }
    // Damaged pieces of a relation are one value each, as the reader takes
    // them: the relating and related attributes keep their places, and a
    // damaged statement leaves the others read.
    const std::string start = "ISO-10303-21;\nHEADER;\n" + head + "DATA;\n#1=IFCPROJECT('p',$,$,$,$,$,$,$,$);\n"
                              "#2=IFCSITE('s',$,$,$,$,$,$,$,$,$,$,$,$,$);\n";
    for (const std::string relation : {"#3=IFCRELAGGREGATES('r',,$,$,#1,(#2));",
                                       "#3=IFCRELAGGREGATES('r',$,3-,.X,#1,(#2));",
                                       "#3=IFCRELAGGREGATES('r',$,$,# 4,#1,(#2));",
                                       "#-5=IFCSITE('x');\n#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));",
                                       "#99999999999=IFCSITE('x');\n#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));"}) {
        const std::string text = start + relation + "\nENDSEC;\nEND-ISO-10303-21;\n";
        EXPECT_EQ(Lines(tarnwick::ScanProducts(text)), std::vector<std::string>{"2 IFCSITE 1"}) << relation;
    }
}

// A name is the bytes the user gave, whatever their encoding and length: the
// files are read and written under exactly those names, shown escaped, and
// a name the file system cannot take is refused before anything is read.
TEST_F(CliTest, FileNamesAreTheBytesGiven) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string longest = std::string(246, 'a') + ".ifc";
    struct Case {
        const char* what;
        std::string input, output;
        int status;
        std::string shownOutput;  // the first line of a merge, after the folder; else part of the error
    } cases[] = {
        {"Latin-1 input and output", "caf\xe9.ifc", "out\xe9.ifc", 0, "out\\xe9.ifc"},
        {"a 250-byte output", "structure.ifc", longest, 0, longest},
        {"a 250-byte input, named in its copy and log", std::string(246, 'b') + ".ifc", "merged.ifc", 0,
         "merged.ifc"},
        {"a newline and an escape in the output", "structure.ifc", "a\nb\x1b[31m.ifc", 0, "a\\nb\\x1b[31m.ifc"},
        // Shown apart from the line feed above.
        {"a backslash and an n in the output", "structure.ifc", "a\\nb.ifc", 0, "a\\\\nb.ifc"},
        {"an output name longer than its folder takes", "structure.ifc", std::string(252, 'a') + ".ifc", 1,
         "its name is 256 bytes long, and its folder takes names of up to 255 bytes"},
        // No --output: the name made from the input's is said to be that.
        {"a default name longer than its folder takes", std::string(245, 'c') + ".ifc", "", 1,
         std::string(245, 'c') + "_merged.ifc (the default name): its name is 256 bytes long, and its folder takes "
                                 "names of up to 255 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(Example("site.ifc"), dir / "site.ifc");
        fs::copy_file(Example("structure.ifc"), dir / c.input);
        const std::set<std::string> before = FolderNames();
        const std::string output = dir.string() + "/" + c.output;
        // The input first: the log is named after it.
        std::vector<std::string> args = {"--guid", "new", "--output", output, dir.string() + "/" + c.input,
                                         (dir / "site.ifc").string()};
        if (c.output.empty()) args.erase(args.begin() + 2, args.begin() + 4);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        std::set<std::string> made;
        for (const std::string& name : FolderNames())
            if (!before.count(name) && name.find("_IFC_LOG") == std::string::npos && name != xdg.filename())
                made.insert(name);
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.shownOutput), std::string::npos) << r.err;
            EXPECT_EQ(made, std::set<std::string>()) << "nothing is made, nothing read";
            continue;
        }
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), dir.string() + "/" + c.shownOutput);
        // The output under its own name and nothing else: no copy, no part.
        EXPECT_EQ(made, std::set<std::string>{c.output});
        EXPECT_EQ(Count(ReadAll(output), "=IFCSITE("), 2u);
    }
}

// A model among the inputs whose type cannot be merged is named once, and
// the others merge.
TEST_F(CliTest, AnInputOfAnotherTypeIsNamedOnce) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const fs::path text = dir / "model.txt";
    fs::copy_file(files[0], text);
    for (const char* mode : {"visible", "active"}) {
        SCOPED_TRACE(mode);
        const RunResult r = Run({"--mode", mode, "--guid", "new", "--output", (dir / "merged.ifc").string(), files[0],
                                 text.string(), files[1]});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(Count(r.err, "Files of this type cannot be merged"), 1u) << r.err;
        EXPECT_EQ(Count(r.err, text.string()), 1u) << r.err;
        EXPECT_TRUE(fs::exists(dir / "merged.ifc"));
        fs::remove(dir / "merged.ifc");
    }
}

}  // namespace
