// tarnwick short of what it needs: full disks and file size limits, too
// little memory, read-only folders, folders without locks, its log, and the
// data folder it keeps its choices in.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>

#include "tests/plugin/CliTest.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ValidityCheck.h"
#include "tests/support/ZipArchive.h"

using namespace plugintest;

namespace {

TEST_F(CliTest, AFailedWriteLeavesWhatStoodAtTheOutputPath) {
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
    // The file at the path is new (just copied), but not the merge's: the
    // run does not claim it.
    EXPECT_EQ(r.err.find("; the file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no merged file was written to " + files[0]), std::string::npos) << r.err;
    // The failed write is told once, with the file and the system's reason.
    EXPECT_EQ(Count(r.err, "Could not write to file"), 1u) << r.err;
    EXPECT_NE(r.err.find(".part (File too large)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
    for (const std::string& name : FolderNames()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;

    // A file size limit as a shell sets it (ulimit -f, its signal left to
    // end the program) is met as the full disk above: the write fails and
    // is told, and nothing of the run is left.
    std::ofstream(dir / "merged.ifc", std::ios::binary) << "an earlier merge";
    Limit limited = full;
    limited.ignoreFileSizeSignal = false;
    r = RunLimited({"--output", (dir / "merged.ifc").string(), "--guid", "new", files[0], files[1]}, limited);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadAll(dir / "merged.ifc"), "an earlier merge");
    EXPECT_EQ(Count(r.err, "Could not write to file"), 1u) << r.err;
    EXPECT_NE(r.err.find(".part (File too large)"), std::string::npos) << r.err;
    for (const std::string& name : FolderNames()) {
        EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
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
        std::ofstream(output, std::ios::binary) << "an earlier merge";
        fs::remove(dir / "site_IFC_LOG.txt");
        Limit memory;
        memory.resource = RLIMIT_AS;
        memory.value = megabytes << 20;
        const RunResult r = RunLimited({"--output", output, "--guid", "new", files[0], files[1]}, memory);
        // Ended with a message, never aborted (128 + SIGABRT).
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        if (r.status == 1) {
            EXPECT_EQ(ReadAll(output), "an earlier merge");
            // Nothing goes on with a model that did not load.
            EXPECT_EQ(r.err.find("Unable to create copy of file"), std::string::npos) << r.err;
            // Each message stands on its own line of the log.
            std::istringstream log(ReadAll(dir / "site_IFC_LOG.txt"));
            for (std::string line; std::getline(log, line);) {
                size_t starts = 0;
                for (const char* message : {"Not enough memory", "Unable to alloc", "Unable to create", "Reading file"})
                    starts += line.find(message) != std::string::npos;
                EXPECT_LE(starts, 1u) << line;
            }
            // Told as memory, in the reader's own words wherever it ran out.
            EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
            for (const char* generic : {"memmory", "64-bit", "Error occurred while reading"})
                EXPECT_EQ(r.err.find(generic), std::string::npos) << r.err;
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

// Memory that runs out as zlib inflates an entry is told as memory, naming
// the entry, never as damaged data; the run ends as it does when the
// reader runs out.
TEST_F(CliTest, MemoryThatRunsOutInflatingIsToldAsMemory) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc"));
    const fs::path container = dir / "models.pkz";
    ASSERT_TRUE(testsupport::WriteZip(container, {{"site.ifc", site}, {"structure.ifc", ReadAll(Example("structure.ifc"))}}));
    Environment environment({{"LD_PRELOAD", std::string(BREVANT_NO_MEMORY_TO_INFLATE_LIBRARY)}});
    const fs::path output = dir / "merged.ifc";
    const RunResult r = RunForked({"--output", output.string(), "--guid", "new", container.string()},
                                  [] { return true; }, environment.Get());
    EXPECT_EQ(r.status, 1) << r.err;
    // (zlib takes its window once it has inflated the first piece: here the whole entry.)
    const std::string sizes = std::to_string(site.size()) + " bytes of " + std::to_string(site.size()) + " bytes";
    EXPECT_NE(r.err.find("site.ifc (not read: not enough memory to inflate it after " + sizes + ")"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output));
}

// Memory that runs out as the reader takes a buffer (its own, a container
// entry's, its temporary copy's, or the one it reads that copy back
// through) is told once, as the reader tells memory run out anywhere else,
// naming the input as the user gave it, never the reader's own copy; the
// run ends as it does when the reader runs out.
TEST_F(CliTest, MemoryThatRunsOutForAReadersBufferNamesTheFile) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const fs::path container = dir / "models.pkz";
    ASSERT_TRUE(testsupport::WriteZip(container, {{"site.ifc", ReadAll(files[0])}, {"structure.ifc", ReadAll(files[1])}}));
    struct Case {
        const char* name;
        const char* refused;  // the ordinal of the first large buffer refused
        std::vector<std::string> inputs;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"the file's buffer", "1", {files[0], files[1]}, files[0]},
        {"an entry's buffers", "1", {container.string()}, container.string() + "|site.ifc"},
        {"the temporary copy's buffer", "2", {files[0], files[1]}, files[0]},
        // The file's first look and its reading take one buffer each (an
        // entry's two), the copy one, and reading the copy back the next.
        {"the temporary copy read back", "4", {files[0], files[1]}, files[0]},
        {"an entry's temporary copy read back", "6", {container.string()}, container.string() + "|site.ifc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment({{"LD_PRELOAD", std::string(BREVANT_NO_MEMORY_FOR_BUFFERS_LIBRARY)},
                                 {"BREVANT_REFUSED_BUFFER", std::string(c.refused)}});
        const fs::path output = dir / "merged.ifc";
        std::vector<std::string> args = {"--output", output.string(), "--guid", "new"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const RunResult r = RunForked(args, [] { return true; }, environment.Get());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(Count(r.err, "Not enough memory to read the file " + c.named + "\n"), 1u) << r.err;
        for (const char* generic : {"Unable to alloc", "64-bit", "Unable to create"})
            EXPECT_EQ(r.err.find(generic), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(output));
        for (const std::string& name : FolderNames()) EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
    }
}

// A container of a thousand small models merges under an address-space
// limit of 1 GiB: each model's store reserves in proportion to what it
// holds, not a fixed share of tens of MiB.
TEST_F(CliTest, AThousandSmallModelsMergeInOneGibibyteOfAddressSpace) {
    std::vector<std::pair<std::string, std::string>> models;
    for (int i = 1; i <= 1000; ++i) models.emplace_back("m" + std::to_string(i) + ".ifc", testsupport::SmallModel(i));
    const fs::path container = dir / "many.pkz";
    ASSERT_TRUE(testsupport::WriteZip(container, models));
    Limit space;
    space.resource = RLIMIT_AS;
    space.value = rlim_t{1} << 30;
    const fs::path output = dir / "merged.ifc";
    const RunResult r = RunLimited({"--output", output.string(), "--guid", "new", container.string()}, space);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("merged 1000 files into " + output.string() + " (2000 products)"), std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(CliTest, InputsInAReadOnlyFolderMerge) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The inputs lie in a folder the user can read but not write; the
    // output, the user's data and temporary folders are the user's.
    const fs::path inputs = dir / "in", outputs = dir / "out", home = dir / "home", temporary = dir / "tmp";
    for (const fs::path& folder : {inputs, outputs, home, temporary}) fs::create_directories(folder);
    for (const fs::path& folder : {outputs, home, temporary}) GiveToUnprivileged(folder);
    fs::copy_file(Example("site.ifc"), inputs / "site.ifc");
    fs::copy_file(Example("structure.ifc"), inputs / "structure.ifc");
    WriteWithARecordTwice(inputs / "twice.ifc");
    fs::permissions(inputs, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    struct Case {
        const char* what;
        const char* second;
        int status;
        bool logKept;
    } cases[] = {
        {"readable inputs", "structure.ifc", 0, false},
        {"an input whose reading reports something", "twice.ifc", 1, true},
    };
    for (const Case& c : cases) {
        const fs::path output = outputs / "merged.ifc";
        const RunResult r = RunUnprivileged({"--output", output.string(), "--guid", "new",
                                             (inputs / "site.ifc").string(), (inputs / c.second).string()},
                                            home, temporary);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(fs::exists(output)) << c.what;
        for (const char* wrong : {"Unable to create", "Could not create log file", "LogFile is closed"})
            EXPECT_EQ(r.err.find(wrong), std::string::npos) << c.what << "\n" << r.err;
        // Every log named exists: beside the output, the inputs' folder
        // being read-only.
        size_t named = 0;
        for (size_t at = r.err.find("The log file is: "); at != std::string::npos;
             at = r.err.find("The log file is: ", at + 1)) {
            const size_t start = at + std::strlen("The log file is: ");
            const fs::path log = r.err.substr(start, r.err.find('\n', start) - start);
            EXPECT_EQ(log, outputs / "site_IFC_LOG.txt") << c.what;
            EXPECT_TRUE(fs::exists(log)) << c.what << ": " << log;
            ++named;
        }
        EXPECT_EQ(named > 0, c.logKept) << c.what << "\n" << r.err;
        // The temporary copies are gone; the output's folder holds the
        // output and the log that was kept.
        std::set<std::string> left;
        for (const fs::path& folder : {inputs, outputs, temporary})
            for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
        std::set<std::string> expected = {"site.ifc", "structure.ifc", "twice.ifc", "merged.ifc"};
        if (c.logKept) expected.insert("site_IFC_LOG.txt");
        EXPECT_EQ(left, expected) << c.what;
        fs::remove(output);
        fs::remove(outputs / "site_IFC_LOG.txt");
    }
}

// The inputs lie on a full file system: a file can be made there, not
// written. The temporary copies and the log move on to the output's folder,
// else the temporary folder; only where none has room is the merge refused,
// naming the folders.
TEST_F(CliTest, InputsOnAFullFileSystemMerge) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const testsupport::SmallFileSystem full(dir / "full");
    if (!full.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    const fs::path inputs = full.where / "in";
    const fs::path roomyOut = dir / "out", fullOut = full.where / "out", fullTemp = full.where / "tmp",
                   home = dir / "home";
    for (const fs::path& folder : {inputs, roomyOut, fullOut, fullTemp, home}) {
        fs::create_directories(folder);
        GiveToUnprivileged(folder);
    }
    std::ofstream(inputs / "a.ifc", std::ios::binary) << testsupport::RecordsReversed(ReadAll(Example("site.ifc")));
    std::ofstream(inputs / "b.ifc", std::ios::binary) << testsupport::RecordsReversed(ReadAll(Example("structure.ifc")));
    full.Fill();

    const struct {
        const char* what;
        fs::path out, temp;
        int status;
    } cases[] = {
        {"the output's folder has room", roomyOut, fullTemp, 0},
        {"no folder has room", fullOut, fullTemp, 1},
    };
    for (const bool unprivileged : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unprivileged ? ", unprivileged" : ", as root"));
            const fs::path output = c.out / "m.ifc";
            const std::vector<std::string> args = {"--output", output.string(), "--guid", "new",
                                                   (inputs / "a.ifc").string(), (inputs / "b.ifc").string()};
            const RunResult r = unprivileged ? RunUnprivileged(args, home, c.temp)
                                             : RunForked(args, [] { return true; },
                                                         Environment({{"TMPDIR", c.temp.string()}}).Get());
            if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.status == 0) {
                const validity::Report report = validity::CheckFile(output.string());
                EXPECT_TRUE(report.Valid()) << report.Describe();
                EXPECT_EQ(r.err.find("No space left"), std::string::npos) << r.err;
            } else {
                // The copy's failed write names each folder it was tried in.
                EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
                for (const fs::path& folder : {inputs, fullOut, fullTemp})
                    EXPECT_NE(r.err.find(folder.string() + "/"), std::string::npos) << folder << "\n" << r.err;
                EXPECT_FALSE(fs::exists(output));
            }
            // Nothing of the run is left but what it keeps: no copy, no
            // empty log on the full file system.
            for (const fs::path& folder : {inputs, c.out, c.temp})
                for (const std::string& name : FolderNamesOf(folder)) {
                    EXPECT_EQ(name.find("_TEMP"), std::string::npos) << folder / name;
                    if (folder == inputs) {
                        EXPECT_EQ(name.find("_IFC_LOG"), std::string::npos) << folder / name;
                    }
                }
            fs::remove(output);
            for (const fs::path& folder : {roomyOut, fullOut, fullTemp}) fs::remove(folder / "a_IFC_LOG.txt");
        }
    }
}

// The inputs' file system fills while the log is written there: the log
// moves whole to the output's folder, and the run names it there once, after
// the messages that named it at its first place.
TEST_F(CliTest, ALogThatMovesOnIsNamedAtItsNewPlace) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const testsupport::SmallFileSystem small(dir / "small");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    const fs::path inputs = small.where / "in", outputs = dir / "out", home = dir / "home", temporary = dir / "tmp";
    for (const fs::path& folder : {inputs, outputs, home, temporary}) {
        fs::create_directories(folder);
        GiveToUnprivileged(folder);
    }
    // An error while the second input is read names the log at its first
    // place; the models after it log more than the one page left there.
    std::vector<std::string> args = {"--output", (outputs / "m.ifc").string(), "--guid", "new"};
    fs::copy_file(Example("site.ifc"), inputs / "a.ifc");
    WriteWithARecordTwice(inputs / "b.ifc");
    args.push_back((inputs / "a.ifc").string());
    args.push_back((inputs / "b.ifc").string());
    for (int k = 0; k < 12; ++k) {
        const fs::path copy = inputs / ("c" + std::to_string(k) + ".ifc");
        fs::copy_file(Example("structure.ifc"), copy);
        args.push_back(copy.string());
    }
    small.Fill(4096);

    const std::string first = "The log file is: " + (inputs / "a_IFC_LOG.txt").string() + "\n",
                      moved = "The log file is: " + (outputs / "a_IFC_LOG.txt").string() + "\n";
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "unprivileged" : "as root");
        const RunResult r = unprivileged ? RunUnprivileged(args, home, temporary) : Run(args);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(fs::exists(outputs / "m.ifc"));
        // The log left its first place, after an error had named it there.
        EXPECT_FALSE(fs::exists(inputs / "a_IFC_LOG.txt"));
        ASSERT_NE(r.err.find(first), std::string::npos) << r.err;
        const std::string log = ReadAll(outputs / "a_IFC_LOG.txt");
        EXPECT_NE(log.find("Entity duplicated"), std::string::npos) << log;
        // Named at its new place once, after the last naming of the old one.
        EXPECT_EQ(Count(r.err, moved), 1u) << r.err;
        EXPECT_GT(r.err.find(moved), r.err.rfind(first)) << r.err;
        fs::remove(outputs / "m.ifc");
        fs::remove(outputs / "a_IFC_LOG.txt");
    }
}

// The first input and the output lie on a small file system, and TMPDIR
// takes no log (missing, or full): the log, which outgrows the room left
// there (a line for each record a model leaves out), cannot move on. Cut
// short, it would only take the room the merged file needs: it is removed,
// one warning says so, and the merged file is written.
TEST_F(CliTest, ALogWithNoRoomIsRemovedAndTheMergedFileWritten) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const testsupport::SmallFileSystem small(dir / "small"), fullTemporary(dir / "full");
    if (!small.mounted || !fullTemporary.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    fs::copy_file(Example("site.ifc"), small.where / "site.ifc");
    // 20,000 points no object uses: the merge leaves them out, and logs each.
    std::string unused = ReadAll(Example("structure.ifc"));
    std::string points;
    for (int k = 0; k < 20000; ++k)
        points += "#" + std::to_string(100000 + k) + "=IFCCARTESIANPOINT((" + std::to_string(k) + ".,1.,2.));\n";
    unused.insert(unused.rfind("ENDSEC;"), points);
    std::ofstream(dir / "unused.ifc", std::ios::binary) << unused;
    fullTemporary.Fill();
    small.Fill(64 * 1024);
    const fs::path output = small.where / "merged.ifc", log = small.where / "site_IFC_LOG.txt";
    const struct {
        const char* what;
        fs::path temporary;
    } cases[] = {
        {"TMPDIR missing", dir / "missing"},
        {"TMPDIR full", fullTemporary.where},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunForked({"--output", output.string(), "--guid", "new", (small.where / "site.ifc").string(),
                                       (dir / "unused.ifc").string()},
                                      [] { return true; }, Environment({{"TMPDIR", c.temporary.string()}}).Get());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Count(r.err, "The log " + log.string() + " had no room left: it is removed"), 1u) << r.err;
        EXPECT_FALSE(fs::exists(log));
        const validity::Report report = validity::CheckFile(output.string());
        EXPECT_TRUE(report.Valid()) << report.Describe();
        fs::remove(output);
    }
}

// The output's folder lies on a small file system: a long model (one that
// reaches record #500000, where the reading checks the room left) is
// refused, and the refusal names that folder with its free space, in the
// messages and in the log.
TEST_F(CliTest, TheFreeSpaceRefusalNamesTheFolderItMeasured) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const testsupport::SmallFileSystem small(dir / "small");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    const fs::path inputs = dir / "in", outputs = small.where / "out", home = dir / "home", temporary = dir / "tmp";
    std::error_code error;
    if (fs::space(dir, error).free < (uint64_t(5) << 30))
        GTEST_SKIP() << "the inputs' folder has less than 5 GB free itself";
    for (const fs::path& folder : {inputs, outputs, home, temporary}) {
        fs::create_directories(folder);
        GiveToUnprivileged(folder);
    }
    fs::copy_file(Example("site.ifc"), inputs / "a.ifc");
    std::string longModel = ReadAll(Example("structure.ifc"));
    longModel.insert(longModel.rfind("ENDSEC;"), "#500000=IFCCARTESIANPOINT((0.,0.,0.));\n");
    std::ofstream(inputs / "b.ifc", std::ios::binary) << longModel;
    const std::vector<std::string> args = {"--output", (outputs / "m.ifc").string(), "--guid", "new",
                                           (inputs / "a.ifc").string(), (inputs / "b.ifc").string()};
    const std::string refusal = "Free less then 5 GB in " + outputs.string() + "/ (0 MB free).";
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "unprivileged" : "as root");
        const RunResult r = unprivileged ? RunUnprivileged(args, home, temporary) : Run(args);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(fs::exists(outputs / "m.ifc"));
        EXPECT_EQ(Count(r.err, "Out of disk space. \n" + refusal), 1u) << r.err;
        EXPECT_EQ(Count(ReadAll(inputs / "a_IFC_LOG.txt"), refusal), 1u);
        fs::remove(inputs / "a_IFC_LOG.txt");
    }
}

// Where the log's folder takes no locks (NFS without its lock service), the
// file made there is removed at once: the log goes to the next folder, or,
// where none takes locks, the run keeps none and says so once. The run
// leaves no file but its merged file and the log it keeps.
TEST_F(CliTest, WhereLocksFailTheLogFileMadeIsRemoved) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const fs::path inputs = dir / "in", outputs = dir / "out", temporary = dir / "tmp";
    for (const fs::path& folder : {inputs, outputs, temporary}) fs::create_directories(folder);
    fs::copy_file(Example("site.ifc"), inputs / "site.ifc");
    WriteWithARecordTwice(inputs / "twice.ifc");  // reported: the log is kept
    struct Case {
        const char* what;
        std::optional<std::string> noLocksUnder;  // none: no folder takes locks
        const char* log;                          // where the log is kept; null: nowhere
    } cases[] = {
        {"no folder takes locks", std::nullopt, nullptr},
        {"the inputs' folder takes none", inputs.string() + "/", "out/site_IFC_LOG.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment environment({{"LD_PRELOAD", BREVANT_NO_LOCKS_LIBRARY},
                                 {"BREVANT_NO_LOCKS_UNDER", c.noLocksUnder},
                                 {"TMPDIR", temporary.string()}});
        const RunResult r = RunForked({"--output", (outputs / "merged.ifc").string(), "--guid", "new",
                                       (inputs / "site.ifc").string(), (inputs / "twice.ifc").string()},
                                      [] { return true; }, environment.Get());
        EXPECT_EQ(r.status, 1) << r.err;  // the record given twice is an error
        EXPECT_EQ(Count(r.err, "Could not create log file"), c.log ? 0u : 1u) << r.err;
        if (!c.log) {
            EXPECT_NE(r.err.find((inputs / "site_IFC_LOG.txt").string() +
                                 " (its files cannot be locked: No locks available)"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("The log file is"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("The log file is: " + (dir / c.log).string() + "\n"), std::string::npos) << r.err;
            EXPECT_NE(ReadAll(dir / c.log).find("Entity duplicated"), std::string::npos);
        }
        std::set<std::string> left;
        for (const fs::path& folder : {inputs, outputs, temporary})
            for (const auto& entry : fs::directory_iterator(folder))
                left.insert(fs::relative(entry.path(), dir).string());
        std::set<std::string> expected = {"in/site.ifc", "in/twice.ifc", "out/merged.ifc"};
        if (c.log) expected.insert(c.log);
        EXPECT_EQ(left, expected);
        fs::remove(outputs / "merged.ifc");
        if (c.log) fs::remove(dir / c.log);
    }
}

// The data folder is $XDG_DATA_HOME when that is absolute, else the home's
// .local/share, the home from HOME when that is absolute, else from the
// password database. Without any, nothing is kept, said once; a relative
// path never makes the current folder the data folder, and an options file
// planted there (remembering "keep" and deleting every opening) is not read.
TEST_F(CliTest, TheDataFolderIsNeverTheCurrentFolder) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // A user the password database does not know: no home to fall back on.
    constexpr uid_t kUnknownUser = 54321;
    const fs::path inputs = dir / "in", outputs = dir / "out", work = dir / "work", home = dir / "home";
    for (const fs::path& folder : {inputs, outputs, work, home}) fs::create_directories(folder);
    fs::copy_file(Example("site.ifc"), inputs / "site.ifc");
    fs::copy_file(Example("structure.ifc"), inputs / "structure.ifc");
    const std::string planted = "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\ntrue\r\n";
    for (const char* root : {".local/share", "rel/.local/share", "rel"}) {
        const fs::path folder = work / root / "Tarnwick" / "plugins" / "brevant";
        fs::create_directories(folder);
        std::ofstream(folder / "config.txt", std::ios::binary) << planted;
    }
    // Anyone may write where the run works: a file it made there would show.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
    for (const fs::path& folder : {dir, inputs, outputs, work, home}) fs::permissions(folder, fs::perms::all);
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work)) names.insert(entry.path().string());
        return names;
    };
    const std::set<std::string> before = listing();
    const fs::path kept = home / ".local/share/Tarnwick/plugins/brevant";

    struct Case {
        const char* what;
        std::optional<std::string> xdg, homeVariable;
        bool unknownUser;  // run as a user without a password entry
        bool keptAtHome;   // else nothing is kept, said once
    } cases[] = {
        {"XDG_DATA_HOME relative", "rel", home.string(), false, true},
        {"HOME unset", std::nullopt, std::nullopt, true, false},
        {"HOME relative", std::nullopt, "rel", true, false},
        {"XDG_DATA_HOME and HOME relative", "rel", "rel", true, false},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unknownUser && (geteuid() != 0 || getpwuid(kUnknownUser))) {
            ++skipped;
            continue;
        }
        fs::remove_all(home / ".local");
        Environment environment({{"XDG_DATA_HOME", c.xdg}, {"HOME", c.homeVariable}, {"TMPDIR", std::nullopt}});
        auto run = [&](std::vector<std::string> given) {
            given.insert(given.end(), {"--output", (outputs / "merged.ifc").string(), (inputs / "site.ifc").string(),
                                       (inputs / "structure.ifc").string()});
            return RunForked(
                given,
                [&] {
                    if (chdir(work.c_str()) != 0) return false;
                    if (!c.unknownUser) return true;
                    return setgroups(0, nullptr) == 0 && setgid(kUnknownUser) == 0 && setuid(kUnknownUser) == 0;
                },
                environment.Get());
        };
        // No answer is remembered where the run keeps its data: nobody
        // answers the GlobalId question.
        RunResult r = run({});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(fs::exists(outputs / "merged.ifc"));
        // An answer to remember is kept at home, or, without a home, not
        // kept, and that is said once.
        r = run({"--guid", "keep", "--remember"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Count(r.err, "No folder to keep the options in"), c.keptAtHome ? 0u : 1u) << r.err;
        EXPECT_EQ(Count(r.err, "warning"), c.keptAtHome ? 0u : 1u) << r.err;
        EXPECT_EQ(ReadAll(kept / "config.txt").substr(0, 13), c.keptAtHome ? "false\r\ntrue\r\n" : "") << r.err;
        EXPECT_EQ(fs::exists(kept / "LastPath.txt"), c.keptAtHome);
        // Nothing made in or changed in the current folder.
        EXPECT_EQ(listing(), before);
        for (const char* root : {".local/share", "rel/.local/share", "rel"})
            EXPECT_EQ(ReadAll(work / root / "Tarnwick/plugins/brevant/config.txt"), planted) << root;
        fs::remove(outputs / "merged.ifc");
        for (const auto& entry : fs::directory_iterator(inputs))
            if (entry.path().filename().string().find("_IFC_LOG") != std::string::npos) fs::remove(entry.path());
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need root, to run as a user the password database does not know";
}

// A log kept under another name than its first (that one taken by a
// folder, or by a file of the user's that is no log) is named in the run's
// messages, also when nothing but warnings or notes were reported, which
// name no log by themselves. What stands at the first name is left as it
// was, by a clean run too, which keeps no log.
TEST_F(CliTest, ALogKeptUnderTheNextNameIsNamedWhateverWasReported) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    // Unknown enumeration values ignored while reading: each is a warning.
    fs::create_directories(userFolder);
    std::ofstream(userFolder / "config.txt", std::ios::binary) << "true\r\nfalse\r\nfalse\r\ntrue\r\n0\r\n0\r\nfalse\r\n";
    std::string unknown = ReadAll(files[0]);
    const size_t wall = unknown.find(".STANDARD.");
    ASSERT_NE(wall, std::string::npos);
    unknown.replace(wall, std::strlen(".STANDARD."), ".STANDARDX.");
    std::ofstream(dir / "unknown.ifc", std::ios::binary) << unknown;
    std::ofstream(dir / "marked.ifc", std::ios::binary) << "\xEF\xBB\xBF" + ReadAll(files[0]);
    // A first input of 255 bytes: "<name>_IFC_LOG.txt" is too long for its
    // folder, and the log takes a name cut to fit.
    const std::string longest = std::string(251, 'u') + ".ifc";
    fs::copy_file(dir / "unknown.ifc", dir / longest);
    struct Case {
        const char* what;
        std::string first;
        bool usersFile;   // the user's own file at the first name, else a folder
        std::string log;  // empty: none is kept
        bool nameTooLong = false;  // nothing can stand at the first name
    } cases[] = {
        {"warnings only", "unknown.ifc", false, "unknown_IFC_LOG_1.txt"},
        {"notes only", "marked.ifc", false, "marked_IFC_LOG_1.txt"},
        {"warnings only, the user's own file there", "unknown.ifc", true, "unknown_IFC_LOG_1.txt"},
        {"a clean run, the user's own file there", "site.ifc", true, ""},
        {"warnings only, a first input of 255 bytes", longest, false, std::string(238, 'u') + "_IFC_LOG.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path firstName = dir / (fs::path(c.first).stem().string() + "_IFC_LOG.txt");
        if (!c.nameTooLong) fs::remove_all(firstName);
        if (!c.log.empty()) fs::remove(dir / c.log);
        if (c.usersFile)
            std::ofstream(firstName) << "notes\n";
        else if (!c.nameTooLong)
            fs::create_directory(firstName);
        const RunResult r =
            Run({"--output", (dir / "merged.ifc").string(), "--guid", "new", (dir / c.first).string(), files[1]});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("[error]"), std::string::npos) << r.err;
        if (c.usersFile) {
            EXPECT_EQ(ReadAll(firstName), "notes\n");
        }
        if (c.log.empty()) {
            EXPECT_EQ(r.err.find("The log file is"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir / (fs::path(c.first).stem().string() + "_IFC_LOG_1.txt")));
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(dir / c.log));
        EXPECT_EQ(Count(r.err, "The log file is: " + (dir / c.log).string() + "\n"), 1u) << r.err;
    }
}

// Two merges whose first input is one file: a run started while another
// reads keeps a log of its own, named in its messages, and leaves the other
// run's alone; a log no run holds any more is replaced as an old one, also
// under the numbered name a run took while another held the first, so that
// runs one after the other beside a long one do not leave a log apiece.
TEST_F(StopTest, TwoRunsWithOneFirstInputEachKeepTheirOwnLog) {
    // The later run reads an empty input first (it holds no object), and
    // stops on it with an error that names its log.
    std::ofstream(inputs / "empty.ifc", std::ios::binary) << "";
    const fs::path log = inputs / "large_IFC_LOG.txt";
    const std::vector<std::string> later = {"--output", (outputs / "later.ifc").string(), "--guid", "new",
                                            (inputs / "large.ifc").string(), (inputs / "empty.ifc").string()};
    struct Case {
        const char* what;
        bool otherReads;
        const char* named;
        int laterRuns = 1;  // one after the other, each keeping its log
    } cases[] = {
        {"while another run reads", true, "large_IFC_LOG_1.txt"},
        {"again and again while another run reads", true, "large_IFC_LOG_1.txt", 3},
        {"after a run that ended", false, "large_IFC_LOG.txt"},
    };
    auto logs = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(inputs))
            if (entry.path().filename().string().find("_IFC_LOG") != std::string::npos)
                names.insert(entry.path().filename().string());
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(inputs))
            if (entry.path().filename().string().find("_IFC_LOG") != std::string::npos) fs::remove(entry.path());
        RunResult r;
        struct stat before {}, after {};
        if (!c.otherReads) {
            // An earlier run's log starts with the time it was opened.
            std::ofstream(log, std::ios::binary) << "[29-12-2026    08:36:05]\r\nan earlier run's log\r\n";
            r = Run(later);
        } else {
            // On a machine too busy for the later run to start while the
            // other reads, the other may have ended first: tried again.
            int otherStatus = 0;
            for (int attempt = 0; attempt < 3 && otherStatus != 128 + SIGTERM; ++attempt) {
                fs::remove(outputs / "merged.ifc");
                NewFiles created(inputs);
                RunningHost other(MergeArgs(), false);
                ASSERT_TRUE(other.Started());
                ASSERT_TRUE(created.WaitFor("_TEMP"));
                ASSERT_EQ(stat(log.c_str(), &before), 0);
                for (int run = 0; run < c.laterRuns; ++run) r = Run(later);
                ASSERT_EQ(stat(log.c_str(), &after), 0) << "the other run's log was removed";
                // The other run's log and the one the later runs took turns at.
                EXPECT_EQ(logs(), (std::set<std::string>{"large_IFC_LOG.txt", c.named}));
                other.Signal(SIGTERM);
                otherStatus = other.Finish();
            }
            ASSERT_EQ(otherStatus, 128 + SIGTERM) << "the other run ended before the later one";
            // The other run's log is the one it made.
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("is not whole"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find((inputs / c.named).string()), std::string::npos) << r.err;
        EXPECT_NE(ReadAll(inputs / c.named).find("is not whole"), std::string::npos);
    }
}

}  // namespace
