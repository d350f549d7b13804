// tarnwick's command line: the help, command lines it refuses, selectors
// and offsets, and the GlobalId answer given on it.
#include <cstring>
#include <set>

#include "host/CommandLine.h"
#include "tests/plugin/CliTest.h"

using namespace plugintest;

namespace {

// The help's entry for a flag: its line and the lines below it up to the
// next option.
std::string HelpEntry(const std::string& help, const std::string& flag) {
    // The newline and two spaces hold the match to the start of an option's line, so a mention of
    // the flag in running text is passed over. The space after it keeps a longer flag that begins
    // the same way from matching.
    const size_t start = help.find("\n  " + flag + " ");
    if (start == std::string::npos) return std::string();
    // The search starts one past this entry's own newline. From start itself it would find this
    // entry again, and end - start - 1 would wrap round to npos and take all the rest of the help.
    const size_t end = help.find("\n  -", start + 1);
    // Both newlines are left out: with start 10 and end 50, the 39 characters from 11 to 49. The
    // last option has no next one and runs to the end of the help.
    return help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The parser is the measure here: each mode is tried on it with each selector, and the help must
// name exactly the modes it accepts. A change to either one alone fails the test.
TEST_F(CliTest, TheHelpSaysWhichModesEachSelectorCountsIn) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarnwick"), std::string::npos);
    // Each selector's modes, as the command line takes them, and as its
    // help entry names them.
    const std::vector<std::string> modes = {"active", "visible", "selected"};
    for (const std::string flag : {"--hide", "--deactivate", "--select"}) {
        std::vector<std::string> taken;
        for (const std::string& mode : modes) {
            // Fresh for each mode, so that nothing a refused command line left behind reaches the
            // next try.
            tarnwick::Options options;
            std::string error;
            if (tarnwick::ParseCommandLine({"--mode", mode, flag, "IfcWall", "a.ifc"}, options, error))
                taken.push_back(mode);
        }
        const std::string entry = HelpEntry(help.out, flag);
        ASSERT_FALSE(entry.empty()) << flag << "\n" << help.out;
        // The modes follow what the flag does, in brackets.
        const size_t open = entry.find('(');
        // Both brackets are kept: with '(' at 10 and ')' at 30, the length is 30 + 1 - 10 = 21.
        // Only the first pair in the entry is read, so an entry must not put another bracket
        // before its modes.
        const std::string said =
            open == std::string::npos ? std::string() : entry.substr(open, entry.find(')', open) + 1 - open);
        std::vector<std::string> named;
        // A mode counts only with a space before it, so one written straight after the bracket is
        // not seen. The exact text "(every mode)" stands for all three.
        for (const std::string& mode : modes)
            if (said.find(" " + mode) != std::string::npos || said == "(every mode)") named.push_back(mode);
        // Both lists are filled in the order of modes, so they compare without sorting.
        EXPECT_EQ(named, taken) << entry;
    }
    // A selector without a file number names the objects of every file.
    EXPECT_NE(help.out.find("without K: in every file, so that --hide 46 hides\n"), std::string::npos) << help.out;
}

TEST_F(CliTest, HelpAndBadCommandLines) {
    // One bad flag: its line and where to read more, not the whole usage.
    const RunResult unknown = Run({"--frobnicate", "a.ifc"});
    // Status 2 is for a command line that is refused; the tests below expect 1 where the command
    // line is well formed but the run can't go on.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "tarnwick: unknown option --frobnicate\nRun 'tarnwick --help' for the options.\n");
    EXPECT_EQ(unknown.out, "");

    // The message is a part of the error output, not all of it. Some values are chosen for their
    // size: 4294967297 is 2^32 + 1, which would pass for file 1 if cut to 32 bits, and 1e999 is
    // beyond the range of a double.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no input files"},
        {{"--mode", "hidden", "a.ifc"}, "--mode must be"},
        {{"--guid", "maybe", "a.ifc"}, "--guid must be"},
        {{"--remember", "a.ifc"}, "--remember needs"},
        {{"--output"}, "--output needs a value"},
        {{"--output", "", "a.ifc"}, "tarnwick: --output is empty: it must name the merged file (.ifc or .ifczip)\n"},
        {{"--offset", "4294967297:1000,0,0", "a.ifc", "b.ifc"}, "bad --offset 4294967297:1000,0,0: the file number"},
        {{"--offset", "1:1,2", "a.ifc"}, "bad --offset"},
        {{"--offset", "2:inf,nan,0", "a.ifc", "b.ifc"}, "bad --offset"},
        {{"--offset", "1:1e999,0,0", "a.ifc"}, "bad --offset"},
        {{"--hide", "Ifc Wall", "a.ifc"}, "bad object"},
        {{"--frobnicate", "a.ifc"}, "unknown option"},
        {{"--options", "a.ifc"}, "take no input files"},
        {{"--options", "--open-last"}, "choose one"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Two line ends: the message and the pointer to --help. A message that breaks over lines,
        // or the whole usage printed after it, fails here.
        EXPECT_EQ(Count(r.err, "\n"), 2u) << r.err;
    }
}

TEST_F(CliTest, SelectorsAndOffsetsThatNameNothingAreRefusedBeforeAnyMerge) {
    std::vector<std::string> files = CopiedExamples();
    // Two inputs are left, which the cases naming file 3 rely on.
    files.pop_back();  // site.ifc and structure.ifc
    // Taken after the examples are copied and before the first run, so that any later difference
    // comes from a run.
    const std::set<std::string> inputs = FolderNames();
    // The message is a std::string here because several are put together from the paths in files.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--hide", "IfcWal"}, "--hide IfcWal: no object of the input files is of type IfcWal"},
        {{"--hide", "99999999"}, "--hide 99999999: no object of the input files has entity number 99999999"},
        {{"--hide", "3:IfcWall"}, "--hide 3:IfcWall names file 3, but the inputs hold 2 IFC files"},
        {{"--hide", "2:IfcWall"}, "--hide 2:IfcWall: no object of " + files[1] + " is of type IfcWall"},
        {{"--hide", "#abc"}, "bad object for --hide #abc: #abc is not an entity number"},
        {{"--hide", "4294967297:IfcWall"}, "bad object for --hide 4294967297:IfcWall: the file number"},
        {{"--hide", "#4294967297"}, "#4294967297 is not an entity number"},
        {{"--mode", "active", "--hide", "IfcDoor"}, "--hide IfcDoor has no effect with --mode active"},
        {{"--select", "IfcWall"}, "--select IfcWall has no effect with --mode visible"},
        {{"--mode", "selected", "--select", "IfcStair"}, "--select IfcStair: no object of the input files is of type IfcStair"},
        // An opening goes with the element it voids: naming it alone would do nothing.
        {{"--hide", "1:99"},
         "--hide 1:99: #99 of " + files[0] + " is an opening, which goes with the element it voids: name that "
         "element (#46) instead"},
        {{"--mode", "selected", "--select", "IfcOpeningElement"},
         "--select IfcOpeningElement: #99 of an input file is an opening"},
        {{"--mode", "active", "--deactivate", "99"}, "--deactivate 99: #99 of an input file is an opening"},
        // An instance the host does not list is named with its class, in
        // the first file in scope that holds it, whether the selector gives
        // its number or its class.
        {{"--hide", "1:107"},
         "--hide 1:107: #107 of " + files[0] + " is an IfcPropertySet, not an object the selectors act on"},
        {{"--mode", "selected", "--select", "#5"},
         "--select #5: #5 of " + files[0] + " is an IfcOwnerHistory, not an object the selectors act on"},
        {{"--hide", "2:19"}, "--hide 2:19: #19 of " + files[1] + " is an IfcProject, not an object"},
        {{"--hide", "1:IfcPropertySet"},
         "--hide 1:IfcPropertySet: #107 of " + files[0] + " is an IfcPropertySet, not an object the selectors act on"},
        {{"--mode", "selected", "--select", "ifcmaterial"},
         "--select ifcmaterial: #109 of " + files[0] + " is an IfcMaterial, not an object the selectors act on"},
        {{"--hide", "2:IfcMaterial"}, "--hide 2:IfcMaterial: #111 of " + files[1] + " is an IfcMaterial, not an object"},
        {{"--offset", "3:1000,0,0"}, "--offset 3:1000,0,0 names file 3, but the inputs hold 2 IFC files"},
        {{"--offset", "4294967297:1000,0,0"}, "bad --offset 4294967297:1000,0,0: the file number"},
    };
    for (const Case& c : cases) {
        // The selector or offset comes first, then what an ordinary merge needs. With --guid and
        // --output given, neither the GlobalId question nor a lacking output can be what stops the
        // run.
        std::vector<std::string> args = c.args;
        for (const std::string& extra : {std::string("--guid"), std::string("new"), std::string("--output"),
                                         (dir / "merged.ifc").string(), files[0], files[1]})
            args.push_back(extra);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The pointer to --help must be the last thing written, so nothing may be reported after
        // the refusal.
        EXPECT_TRUE(r.err.ends_with("\nRun 'tarnwick --help' for the options.\n")) << r.err;
        // Nothing merged, no log, no temporary copy, no output.
        EXPECT_EQ(FolderNames(), inputs) << c.message;
    }
}

TEST_F(CliTest, WithoutATerminalTheGlobalIdQuestionIsRefused) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    // The command line is well formed, with only the answer lacking, hence 1 and not 2. The error
    // must name --guid, the way to give that answer.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
    EXPECT_NE(r.err.find("--guid"), std::string::npos) << r.err;
}

TEST_F(CliTest, TheGuidGivenHoldsForTheRunAndIsKeptOnlyWithRemember) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // Kept, the three models share one site; given new GlobalIds, each keeps
    // its own. The options file's first two lines are the answer and
    // whether it is remembered.
    const std::vector<std::string> files = CopiedExamples();
    // The cases run in order on one options file, and each starts from what the one before left.
    // The second stores keep as "false", so the fourth, given no answer, merges to one site; the
    // fifth stores new as "true", and the sixth's keep leaves that in place.
    struct Case {
        std::vector<std::string> given;
        size_t sites;
        const char* kept;
    } cases[] = {
        {{"--guid", "keep"}, 1, "true\r\nfalse\r\n"},  // nothing remembered, nothing changed
        {{"--guid", "keep", "--remember"}, 1, "false\r\ntrue\r\n"},
        {{"--guid", "new"}, 3, "false\r\ntrue\r\n"},  // over the remembered answer, which stays
        {{}, 1, "false\r\ntrue\r\n"},                 // the remembered answer, unasked
        {{"--guid", "new", "--remember"}, 3, "true\r\ntrue\r\n"},
        {{"--guid", "keep"}, 1, "true\r\ntrue\r\n"},
    };
    for (const Case& c : cases) {
        const std::string what = c.given.empty() ? "no --guid" : c.given[0] + " " + c.given[1] + (c.given.size() > 2 ? " --remember" : "");
        // Every case names the same output, so a run has to replace the file of the one before:
        // the one site left by the second case would fail the third, which expects 3.
        std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
        args.insert(args.end(), c.given.begin(), c.given.end());
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = Run(args);
        // A failed run ends the test, as the later cases depend on the options it should have
        // stored.
        ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
        // With the equals sign and the bracket, only the records of the class itself are counted,
        // not classes whose names merely begin with it.
        EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), c.sites) << what;
        // Only the start of the file is compared, so whatever follows the two lines is free to
        // change.
        EXPECT_EQ(ReadAll(userFolder / "config.txt").substr(0, std::strlen(c.kept)), c.kept) << what;
    }
}

TEST_F(CliTest, OnlyTheSelectedObjects) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The two selectors add up: IfcWall has no file number and takes the walls of every file,
    // while 2:IfcColumn takes columns from the second file only.
    std::vector<std::string> args = {"--mode", "selected", "--select", "IfcWall", "--select", "2:IfcColumn",
                                     "--output", (dir / "walls.ifc").string(), "--guid", "keep"};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadAll(dir / "walls.ifc");
    EXPECT_EQ(Count(text, "=IFCWALL("), 4u);
    EXPECT_EQ(Count(text, "=IFCCOLUMN("), 4u);
    // Classes that no selector names must be absent altogether.
    EXPECT_EQ(Count(text, "=IFCBEAM("), 0u);
    EXPECT_EQ(Count(text, "=IFCPIPESEGMENT("), 0u);
}

TEST_F(CliTest, NothingSelectedIsAFailure) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // Selected mode with no --select is accepted as a command line, so the failure comes later and
    // has status 1. The GlobalId answer is given so that its question isn't the cause.
    std::vector<std::string> args = {"--mode", "selected", "--guid", "new"};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tarnwick:"), std::string::npos);
}

}  // namespace
