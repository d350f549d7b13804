// The tarnwick program as a user runs it: its command line, exit status and
// messages. Merges of the bundled example models need the IFC4X1 classes and
// are skipped while the toolkit has none.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cwchar>
#include <set>
#include <thread>

#include "CommandLine.h"
#include "IfcScanner.h"
#include "PluginTestSupport.h"
#include "StepParser.h"
#include "support/ValidityCheck.h"

extern char** environ;

using namespace plugintest;

namespace {

std::string u8str(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct RunResult {
    int status = -1;
    std::string out, err;
};

// A limit the program runs under: a resource of setrlimit, and whether the
// signal of an exceeded file size is ignored (so that the write fails as on
// a full disk) or left to end the program.
struct Limit {
    int resource = RLIMIT_FSIZE;
    rlim_t value = RLIM_INFINITY;
    bool ignoreFileSizeSignal = true;
};

class CliTest : public TempFolderTest {
protected:
    // Runs the program with stdin from /dev/null (no terminal to answer on);
    // its output goes to files named after `tag`, beside the test's folder.
    RunResult Run(const std::vector<std::string>& args, const std::string& tag = "") {
        const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
        const fs::path outPath = Beside("stdout" + tag + ".txt"), errPath = Beside("stderr" + tag + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        RunResult result;
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(child, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = ReadAll(outPath);
        result.err = ReadAll(errPath);
        return result;
    }
    // Runs the program as Run does, under a limit set in the child.
    RunResult RunLimited(const std::vector<std::string>& args, const Limit& limit) {
        const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
        const fs::path outPath = Beside("stdout.txt"), errPath = Beside("stderr.txt");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        RunResult result;
        const pid_t child = fork();
        if (child == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            signal(SIGXFSZ, limit.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
            const rlimit value{limit.value, limit.value};
            setrlimit(limit.resource, &value);
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child)
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = ReadAll(outPath);
        result.err = ReadAll(errPath);
        return result;
    }
    // A path next to the test's folder, so that the folder holds only what
    // the program leaves there.
    fs::path Beside(const std::string& name) const { return dir.parent_path() / (dir.filename().string() + "_" + name); }
    void TearDown() override {
        for (const char* name : {"stdout.txt", "stderr.txt", "stdout1.txt", "stderr1.txt", "stdout2.txt", "stderr2.txt"})
            fs::remove(Beside(name));
        TempFolderTest::TearDown();
    }
    // The names the test's folder holds.
    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    static bool HaveIfc4x1() { return StepParser::FindSchema(L"IFC4X1") != nullptr; }
    static std::string Example(const char* name) { return std::string(BREVANT_EXAMPLES_DIR) + "/" + name; }
    // The examples are copied so that their logs and default outputs land
    // in the test's folder.
    std::vector<std::string> CopiedExamples() {
        std::vector<std::string> files;
        for (const char* name : {"site.ifc", "structure.ifc", "services.ifc"}) {
            fs::copy_file(Example(name), dir / name);
            files.push_back((dir / name).string());
        }
        return files;
    }
};

TEST_F(CliTest, HelpAndBadCommandLines) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarnwick"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no input files"},
        {{"--mode", "hidden", "a.ifc"}, "--mode must be"},
        {{"--guid", "maybe", "a.ifc"}, "--guid must be"},
        {{"--remember", "a.ifc"}, "--remember needs"},
        {{"--output"}, "--output needs a value"},
        {{"--offset", "3:1,2,3", "a.ifc", "b.ifc"}, "--offset names file 3"},
        {{"--offset", "1:1,2", "a.ifc"}, "bad --offset"},
        {{"--offset", "2:inf,nan,0", "a.ifc", "b.ifc"}, "bad --offset"},
        {{"--offset", "1:1e999,0,0", "a.ifc"}, "bad --offset"},
        {{"--hide", "Ifc Wall", "a.ifc"}, "bad object"},
        {{"--frobnicate", "a.ifc"}, "unknown option"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, MissingInputFile) {
    const RunResult r = Run({(dir / "nothere.ifc").string(), (dir / "nor.ifc").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
}

TEST_F(CliTest, InputsThatAreNotRegularFilesAreRefusedWithTheReason) {
    ASSERT_EQ(mkfifo((dir / "pipe.ifc").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.ifc");
    fs::create_symlink(dir / "loop2.ifc", dir / "loop1.ifc");
    fs::create_symlink(dir / "loop1.ifc", dir / "loop2.ifc");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir / "pipe.ifc").string(), "is a FIFO"},
        {(dir / "folder.ifc").string(), "is a folder"},
        {"/dev/null", "is a device"},
        {(dir / "loop1.ifc").string(), "symbolic links"},
        {(dir / "nothere.ifc").string(), "No such file"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run({c.path, c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, AFailedOrKilledWriteLeavesWhatStoodAtTheOutputPath) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string site = ReadAll(files[0]);
    // The output is an input of the merge, and the disk is full after as
    // many bytes as that input holds.
    Limit full;
    full.value = site.size();
    RunResult r = RunLimited({"--output", files[0], "--guid", "new", files[0], files[1]}, full);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadAll(files[0]), site);
    for (const std::string& name : FolderNames()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;

    // A run killed while writing leaves no file under the output's name.
    std::ofstream(dir / "merged.ifc", std::ios::binary) << "an earlier merge";
    Limit killed = full;
    killed.ignoreFileSizeSignal = false;
    r = RunLimited({"--output", (dir / "merged.ifc").string(), "--guid", "new", files[0], files[1]}, killed);
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(ReadAll(dir / "merged.ifc"), "an earlier merge");
    for (const std::string& name : FolderNames())
        EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
}

TEST_F(CliTest, TooLittleMemoryEndsTheRunWithAMessageAndLeavesNothingBehind) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    // The site grown by 400,000 points (17 MB): under the limits below the
    // memory runs out in the host's scan, in the reader or in the merge.
    std::string site = ReadAll(files[0]);
    std::string points;
    for (int k = 0; k < 400000; ++k)
        points += "#" + std::to_string(100000 + k) + "=IFCCARTESIANPOINT((" + std::to_string(k) + ".,1.,2.));\n";
    site.insert(site.rfind("ENDSEC;"), points);
    std::ofstream(files[0], std::ios::binary) << site;
    const std::string output = (dir / "merged.ifc").string();
    bool ranOut = false;
    for (rlim_t megabytes = 100; megabytes <= 400; megabytes += 50) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        Limit memory;
        memory.resource = RLIMIT_AS;
        memory.value = megabytes << 20;
        const RunResult r = RunLimited({"--output", output, "--guid", "new", files[0], files[1]}, memory);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        if (r.status == 1) {
            // (The reader's arena spells it its own way.)
            EXPECT_TRUE(r.err.find("memory") != std::string::npos || r.err.find("memmory") != std::string::npos)
                << r.err;
            // The file being read or copied when it ran out.
            EXPECT_TRUE(r.err.find("site") != std::string::npos || r.err.find("structure") != std::string::npos)
                << r.err;
            ranOut = true;
        }
        for (const std::string& name : FolderNames()) {
            EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        }
    }
    EXPECT_TRUE(ranOut);
}

TEST_F(CliTest, TwoMergesWritingOnePathEachLeaveACompleteFile) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string output = (dir / "merged.ifc").string();
    RunResult first, second;
    std::thread other([&] { first = Run({"--output", output, "--guid", "new", files[0], files[1], files[2]}, "1"); });
    second = Run({"--output", output, "--guid", "keep", files[0], files[1], files[2]}, "2");
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const validity::Report report = validity::CheckFile(output);
    EXPECT_TRUE(report.Valid()) << report.Describe();
    for (const std::string& name : FolderNames()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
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

TEST_F(CliTest, ViewerScanInPartsFindsWhatTheWholeScanFinds) {
    // Texts whose lines can pass for the start of a statement where none
    // begins: a split there must not change the answer, whatever the number
    // of parts.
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
    } cases[] = {
        {"plain lines", head + walls + tail, 3},
        {"a text holding statement lines",
         head + "#7=IFCWALL('w2',$,'a;\n#50=IFCWALL(''x'');\n#51=IFCRELAGGREGATES(''r'',$,$,$,#1,(#4));\n',"
                "$,$,$,$,$,$);\n" + walls + tail, 3},
        {"a comment holding statement lines",
         head + "/* note;\n#52=IFCRELAGGREGATES('r',$,$,$,#2,(#53));\n#53=IFCWALL('x');\n*/\n" + walls + tail, 3},
        {"statements after the section", head + walls + "ENDSEC;\n#54=IFCRELAGGREGATES('r',$,$,$,#2,(#55));\n"
                                                    "#55=IFCWALL('x');\nEND-ISO-10303-21;\n", 3},
        {"no end of section", head + walls, 3},
        {"a cut last statement", head + walls + "#56=IFCRELAGGREGATES('r',$,$,$,#2,(#4", 3},
        {"no data section", "ISO-10303-21;\nHEADER;ENDSEC;\n#1=IFCWALL('w');\n", 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> whole = Lines(tarnwick::ScanProducts(c.text));
        EXPECT_EQ(whole.size(), c.products) << c.name;
        for (size_t parts = 2; parts <= 12; ++parts)
            EXPECT_EQ(Lines(tarnwick::ScanProducts(std::string_view(c.text), parts)), whole)
                << c.name << ", " << parts << " parts";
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

TEST_F(CliTest, MergesTheExampleModelsIntoAValidModel) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The three models share their site, building and storey: kept, they are
    // one spatial structure; given new GlobalIds, each model keeps its own.
    struct Case {
        const char* guid;
        size_t sites;
    } cases[] = {{"keep", 1}, {"new", 3}};
    const std::vector<std::string> files = CopiedExamples();
    for (const Case& c : cases) {
        const fs::path output = dir / (std::string("merged_") + c.guid + ".ifc");
        std::vector<std::string> args = {"--output", output.string(), "--guid", c.guid};
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The merged file's path stands on a line of its own (the toolkit's
        // memory report comes before it, in the terminal's UTF-8).
        EXPECT_NE(("\n" + r.out).find("\n" + output.string() + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(u8str(u8"Całkowita pamięć RAM: ")), std::string::npos) << r.out;
        const validity::Report report = validity::CheckFile(output);
        EXPECT_TRUE(report.Valid()) << c.guid << ": " << report.Describe();
        const std::string text = ReadAll(output);
        EXPECT_EQ(Count(text, "=IFCSITE("), c.sites) << c.guid;
        EXPECT_EQ(Count(text, "=IFCUNITASSIGNMENT("), 1u) << c.guid;
        EXPECT_EQ(Count(text, "=IFCWALL("), 4u);
        EXPECT_EQ(Count(text, "=IFCCOLUMN("), 4u);
        EXPECT_EQ(Count(text, "=IFCPIPESEGMENT("), 2u);
        EXPECT_EQ(Count(text, "=IFCDOOR("), 1u);
        EXPECT_TRUE(fs::exists(userFolder / "LastPath.txt"));
        EXPECT_FALSE(fs::exists(dir / "site_IFC_LOG.txt"));
    }
}

// A written file without its FILE_NAME line, which holds the time of writing.
std::string WithoutFileName(std::string text) {
    const size_t start = text.find("\nFILE_NAME(");
    if (start == std::string::npos) return text;
    const size_t end = text.find(";\n", start);
    return text.erase(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(CliTest, SampleModelsMergeIntoValidFiles) {
    // Each pair merged in every mode with either GlobalId answer gives a
    // valid model. A model merged with a copy of itself shares every
    // GlobalId: kept, the objects merged are those of one model; given new
    // GlobalIds, each copy's objects are there.
    const fs::path corpus = BREVANT_CORPUS_DIR;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no sample models at " << corpus;
    struct Mode {
        std::vector<std::string> args;
        // How many copies of the model's walls and slabs the merged file
        // holds, with "keep" and with "new" (0: not counted, a slab that
        // decomposes an active roof stays with it).
        size_t wallsKept, wallsNew, slabsKept, slabsNew;
    } modes[] = {
        {{"--mode", "active", "--deactivate", "2:IfcSlab"}, 1, 2, 1, 0},
        {{"--mode", "visible", "--hide", "1:IfcWindow", "--offset", "2:1000,-250,0"}, 1, 2, 1, 2},
        {{"--mode", "selected", "--select", "1:IfcWallStandardCase", "--select", "2:IfcSlab"}, 1, 1, 1, 1},
    };
    struct Pair {
        const wchar_t* schema;
        const char* first;
        const char* second;  // null: a copy of the first
        // What the selected mode picks in each file.
        const char* selectFirst = "IfcWallStandardCase";
        const char* selectSecond = "IfcSlab";
        // Whether the copies name the pair's schema in FILE_SCHEMA instead
        // of their own (a later schema of the same family reads them too).
        bool relabel = false;
    } pairs[] = {
        {L"IFC4", "AC20-FZK-Haus.ifc", nullptr},
        {L"IFC4", "IfcOpenHouse_IFC4.ifc", nullptr},
        {L"IFC4X2", "AC20-FZK-Haus.ifc", nullptr, "IfcWallStandardCase", "IfcSlab", true},
        {L"IFC4X2", "IfcOpenHouse_IFC4.ifc", nullptr, "IfcWallStandardCase", "IfcSlab", true},
        {L"IFC2X3", "duplex.ifc", nullptr},
        // (example.ifc holds a record with values missing: its merge reports
        // that, as it must, and is left out here.)
        {L"IFC2X3", "duplex.ifc", "Office_A_20110811.ifc"},
        {L"IFC4X3_ADD2", "bath-csg-solid.ifc", "extruded-solid.ifc", "IfcSanitaryTerminal", "IfcBuildingElementProxy"},
        {L"IFC4X3_ADD2", "slab-extruded-solid.ifc", "beam-varying-profiles.ifc", "IfcSlab", "IfcBeam"},
    };
    for (const Pair& pair : pairs) {
        if (!StepParser::FindSchema(pair.schema)) continue;
        const bool copy = pair.second == nullptr;
        const std::string original = ReadAll(corpus / pair.first);
        const size_t walls = Count(original, "IFCWALLSTANDARDCASE("), slabs = Count(original, "IFCSLAB(");
        const fs::path first = dir / pair.first;
        const fs::path second = dir / (std::string("second_") + (copy ? pair.first : pair.second));
        fs::copy_file(corpus / pair.first, first, fs::copy_options::overwrite_existing);
        fs::copy_file(corpus / (copy ? pair.first : pair.second), second, fs::copy_options::overwrite_existing);
        if (pair.relabel) {
            const std::string schema(pair.schema, pair.schema + std::wcslen(pair.schema));
            for (const fs::path& path : {first, second}) {
                std::string text = ReadAll(path);
                const size_t open = text.find("('", text.find("FILE_SCHEMA"));
                const size_t close = text.find("')", open);
                ASSERT_NE(close, std::string::npos) << path;
                text.replace(open + 2, close - open - 2, schema);
                std::ofstream(path, std::ios::binary) << text;
            }
        }
        for (const Mode& mode : modes) {
            for (const bool keep : {true, false}) {
                const std::string what = first.filename().string() + " + " + second.filename().string() + " " +
                                         mode.args[1] + (keep ? " keep" : " new");
                const fs::path output = dir / "merged.ifc";
                std::vector<std::string> args = mode.args;
                if (args[1] == "selected")
                    args = {"--mode", "selected", "--select", std::string("1:") + pair.selectFirst, "--select",
                            std::string("2:") + pair.selectSecond};
                args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(),
                                         first.string(), second.string()});
                const RunResult r = Run(args);
                ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
                const validity::Report report = validity::CheckFile(output);
                EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
                // Read and written again, the file comes out the same: a
                // reference to an instance of a class its attribute does not
                // take would be dropped on the way.
                {
                    IfcModel again(false);
                    ASSERT_TRUE(again.LoadFile(output.wstring(), 1)) << what;
                    const fs::path rewritten = dir / "rewritten.ifc";
                    ASSERT_EQ(again.WriteFile(rewritten.wstring()), 1) << what;
                    EXPECT_TRUE(WithoutFileName(ReadAll(output)) == WithoutFileName(ReadAll(rewritten)))
                        << what << ": the merged file writes differently once read";
                }
                if (!copy) continue;
                const std::string text = ReadAll(output);
                EXPECT_EQ(Count(text, "IFCWALLSTANDARDCASE("), walls * (keep ? mode.wallsKept : mode.wallsNew))
                    << what;
                if (const size_t copies = keep ? mode.slabsKept : mode.slabsNew) {
                    EXPECT_EQ(Count(text, "IFCSLAB("), slabs * copies) << what;
                }
            }
        }
    }
}

TEST_F(CliTest, WithoutATerminalTheGlobalIdQuestionIsRefused) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
    EXPECT_NE(r.err.find("--guid"), std::string::npos) << r.err;
}

TEST_F(CliTest, OnlyTheSelectedObjects) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    std::vector<std::string> args = {"--mode", "selected", "--select", "IfcWall", "--select", "2:IfcColumn",
                                     "--output", (dir / "walls.ifc").string(), "--guid", "keep"};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadAll(dir / "walls.ifc");
    EXPECT_EQ(Count(text, "=IFCWALL("), 4u);
    EXPECT_EQ(Count(text, "=IFCCOLUMN("), 4u);
    EXPECT_EQ(Count(text, "=IFCBEAM("), 0u);
    EXPECT_EQ(Count(text, "=IFCPIPESEGMENT("), 0u);
}

TEST_F(CliTest, NothingSelectedIsAFailure) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    std::vector<std::string> args = {"--mode", "selected", "--guid", "new"};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tarnwick:"), std::string::npos);
}

}  // namespace

namespace {

// The same command line run inside this program, over fixture files.
class CliInProcessTest : public HostedPluginTest {
protected:
    int Run(std::vector<std::string> args) {
        tarnwick::Options options;
        std::string error;
        EXPECT_TRUE(tarnwick::ParseCommandLine(args, options, error)) << error;
        options.pluginPath = std::string(BREVANT_BIN_DIR) + "/plugins/brevant.so";
        options.systemBoxes = boxes;
        return tarnwick::RunTarnwick(options);
    }
    std::vector<std::string> Files() {
        return {Write("a.ifc", Building('A')).string(), Write("a2.ifc", Building('A')).string()};
    }
};

TEST_F(CliInProcessTest, GuidAnswerAndOutputFromTheCommandLine) {
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--guid", "new", "--remember"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 0);
    const std::string text = ReadAll(dir / "m.ifc");
    EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u);
    EXPECT_EQ(Count(text, "=IFCWALL("), 6u);
    // The remembered answer went to config.txt with the run.
    EXPECT_EQ(ReadAll(userFolder / "config.txt").substr(0, 12), "true\r\ntrue\r\n");
}

TEST_F(CliInProcessTest, DefaultOutputBesideTheFirstFile) {
    std::vector<std::string> args = {"--guid", "keep"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 0);
    EXPECT_TRUE(fs::exists(dir / "a_merged.ifc"));
}

TEST_F(CliInProcessTest, UnansweredQuestionFailsTheRun) {
    frontEnd->whenExhausted = ui::OptionsOutcome::Refused;
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string()};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(fs::exists(dir / "m.ifc"));
}

TEST_F(CliInProcessTest, HiddenObjectsAndOffsets) {
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--hide", "1:13", "--hide", "2:IFCWALL",
                                     "--offset", "2:1000,0,-500", "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 0);
    const std::string text = ReadAll(dir / "m.ifc");
    EXPECT_EQ(Count(text, "=IFCWALL("), 2u);  // W2 and W3 of the first file
    EXPECT_EQ(Count(text, "IFCCARTESIANPOINT((1000.,0.,-500.))"), 1u);
}

TEST_F(CliInProcessTest, ALogThatCannotBeMadeLeavesTheStatusAlone) {
    std::vector<std::string> args = {"--output", (dir / "m.ifc").string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    // Where the log would go stands a folder with something in it.
    fs::create_directories(dir / "a_IFC_LOG.txt" / "inside");
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(Count(ReadAll(dir / "m.ifc"), "=IFCWALL("), 6u);
}

TEST_F(CliInProcessTest, UnwritableOutputFailsTheRun) {
    std::vector<std::string> args = {"--output", (dir / "missing" / "m.ifc").string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

}  // namespace
