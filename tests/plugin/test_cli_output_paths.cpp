// Where tarnwick writes: output paths it refuses, paths through links,
// folders with the sticky bit or shared with other users, the temporary
// files of runs, and the path a script reads from its output.
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "tests/plugin/CliTest.h"
#include "tests/support/ValidityCheck.h"
#include "tests/support/ZipArchive.h"

using namespace plugintest;

namespace {

TEST_F(CliTest, BadOutputPathsAreRefusedBeforeAnythingIsRead) {
    // The inputs do not exist: a refusal that names the output, not them,
    // came before any reading.
    const std::string missing = (dir / "nothere.ifc").string();
    fs::create_directory(dir / "adir");
    fs::create_directory(dir / "theirs");
    std::ofstream(dir / "theirs" / "protected.ifc") << "a model its owner protected";
    fs::permissions(dir / "theirs" / "protected.ifc", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root writes whatever the permissions say, as a copy by root would:
    // the protected file is tried as another user, who owns the folder.
    uid_t user = 0;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody) {
            user = nobody->pw_uid;
            ASSERT_EQ(chown((dir / "theirs").c_str(), user, static_cast<gid_t>(-1)), 0);
        }
    }
    fs::create_directory(dir / "adir.ifc");
    // A folder the system opens, in which "merged.ifc" makes a path it
    // opens too, but neither the temporary file written first beside it
    // (.merged.ifc.<pid>.<n>.<hex>.part, up to 45 bytes) nor a longer name.
    const DeepFolder deep(dir, PATH_MAX - 1 - 25);
    const std::string pathMax = std::to_string(PATH_MAX - 1);
    const std::string notIfc = "the merged file is written as .ifc or .ifczip, not .txt";
    struct Case {
        std::string output;
        std::string reason;
    } cases[] = {
        {(dir / "nodir" / "out.ifc").string(),
         "its folder " + (dir / "nodir").string() + " cannot be used (No such file or directory)"},
        {(dir / "out.txt").string(), notIfc},
        {(dir / "nothere_IFC_LOG.txt").string(), notIfc},  // the first input's log
        {(dir / "adir").string(), "it is a folder, not a file"},
        {(dir / "adir.ifc").string(), "it is a folder, not a file"},
        {(dir / "adir").string() + "/", "it names a folder, not a file"},
        {"/", "it names a folder, not a file"},
        // Names that would become other files: "-.ifc" and ".ifc.ifc".
        {"-", "the merged file is written to a file, not to the standard output"},
        {".ifc", "it is an extension without a file name"},
        {(dir / ".IFCZIP").string(), "it is an extension without a file name"},
        {(dir / "theirs" / "protected.ifc").string(), "the file there cannot be written (Permission denied)"},
        {deep.path + "/" + std::string(36, 'm') + ".ifc",
         "its path is " + std::to_string(deep.path.size() + 41) + " bytes long, and the system opens paths of up to " +
             pathMax + " bytes"},
        {deep.path + "/merged.ifc",
         "its folder's path is " + std::to_string(deep.path.size()) +
             " bytes long: the temporary file the merged file is written as beside it would make a path of up to " +
             std::to_string(deep.path.size() + 46) + " bytes, and the system opens paths of up to " + pathMax +
             " bytes"},
    };
    const std::set<std::string> before = FolderNames();
    for (const Case& c : cases) {
        const std::vector<std::string> args{"--output", c.output, "--guid", "new", missing, missing};
        RunResult r;
        if (c.output.find("protected") != std::string::npos) {
            if (geteuid() == 0 && user == 0) continue;  // nobody to be refused as
            r = RunForked(args, [&] { return geteuid() != 0 || (setgid(user) == 0 && setuid(user) == 0); });
        } else {
            r = Run(args);
        }
        EXPECT_EQ(r.status, 1) << c.output << "\n" << r.err;
        // One line, naming the path and the reason; nothing else happened.
        EXPECT_EQ(r.err, "tarnwick: cannot write the merged file to " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FolderNames(), before) << c.output;
    }
    EXPECT_EQ(ReadAll(dir / "theirs" / "protected.ifc"), "a model its owner protected");

    // A short name typed in a current folder deeper than the system opens
    // by its whole path: the limit said is the run's, which opens each file
    // by its whole path, not the name's; a name without an extension is
    // quoted with the one it gets, whose length is counted.
    const DeepFolder deeper(dir, PATH_MAX + 200);
    std::vector<std::string> steps;
    for (const fs::path& step : fs::path(deeper.path.substr(dir.string().size() + 1))) steps.push_back(step.string());
    for (const std::string typed : {"m.ifc", "m"}) {
        SCOPED_TRACE(typed);
        const RunResult r = RunForked({"--output", typed, "--guid", "new", missing, missing}, [&] {
            if (chdir(dir.c_str()) != 0) return false;
            for (const std::string& step : steps)
                if (chdir(step.c_str()) != 0) return false;
            return true;
        });
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "tarnwick: cannot write the merged file to " + deeper.path + "/m.ifc: its path, m.ifc in the "
                         "current folder, is " + std::to_string(deeper.path.size() + 6) + " bytes long, and the files "
                         "of a run are opened by their whole paths, which the system opens of up to " + pathMax +
                         " bytes\n");
    }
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

// Without --output the merged file takes the first input's name with
// "_merged", beside it; for a container's entry, the entry's last component
// beside the container, whatever folders the archive gives it (zip -r of
// folders, "../", an absolute name, a NUL). Where another input, or a
// container given, is at that path, the run is refused and names it, and the
// input stays as it was. Inputs are known as given: a "|" in a folder's or a
// file's name is part of the name. Typed with --output, the path is the
// user's word.
TEST_F(CliTest, TheDefaultOutputGoesBesideTheFirstInputAndIsNoInput) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc"));
    auto shell = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    const bool haveZip = shell("command -v zip"), havePython = shell("python3 -c 'import zipfile'");
    // Each writer's archive of the two examples under these entry names;
    // false where the writer is not on this machine.
    auto zipped = [&](const fs::path& archive, const std::string& first, const std::string& second) {
        return testsupport::WriteZip(archive, {{first, site}, {second, structure}});
    };
    auto pythonZipped = [&](const fs::path& archive, const std::string& first, const std::string& second) {
        return havePython &&
               shell("python3 -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                     "    for name, file in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                     "        z.writestr(name, open(file, \"rb\").read())' '" +
                     archive.string() + "' '" + first + "' '" + Example("site.ifc") + "' '" + second + "' '" +
                     Example("structure.ifc") + "'");
    };
    // zip -r of two folders, which stay beside the archive when unpacked.
    auto folders = [&](const fs::path& here, bool unpacked) {
        fs::create_directories(here / "Architecture");
        fs::create_directories(here / "Structure");
        fs::copy_file(Example("site.ifc"), here / "Architecture" / "site.ifc");
        fs::copy_file(Example("structure.ifc"), here / "Structure" / "structure.ifc");
        if (!haveZip || !shell("cd '" + here.string() + "' && zip -qr folders.pkz Architecture Structure"))
            return false;
        if (!unpacked) {
            fs::remove_all(here / "Architecture");
            fs::remove_all(here / "Structure");
        }
        return true;
    };
    auto copies = [](std::vector<std::pair<const char*, std::string>> files) {
        return [files](const fs::path& here) {
            for (const auto& [name, example] : files) fs::copy_file(Example(example.c_str()), here / name);
            return true;
        };
    };
    // A container whose first entry is "a|b.ifc", beside another input at
    // that entry's default name.
    auto barBesideItsDefault = [&](const fs::path& here) {
        fs::copy_file(Example("services.ifc"), here / "a|b_merged.ifc");
        return zipped(here / "bar.pkz", "a|b.ifc", "structure.ifc");
    };
    // The first example as the first input, a link "lx" to real/x ("lx/.."
    // is real, wherever the text puts it), and these examples at these
    // names.
    auto linked = [](std::vector<std::pair<const char*, const char*>> files) {
        return [files](const fs::path& here) {
            fs::copy_file(Example("site.ifc"), here / "site.ifc");
            fs::create_directories(here / "real" / "x");
            fs::create_directory_symlink(here / "real" / "x", here / "lx");
            for (const auto& [name, example] : files) fs::copy_file(Example(example), here / name);
            return true;
        };
    };
    // Besides, other spellings of the second example at the default name:
    // a link to it and a hard link.
    auto spellings = [&](const fs::path& here) {
        linked({{"site_merged.ifc", "structure.ifc"}})(here);
        fs::create_symlink("site_merged.ifc", here / "link.ifc");
        fs::create_hard_link(here / "site_merged.ifc", here / "hard.ifc");
        return true;
    };
    struct Case {
        const char* what;
        const char* folder;  // where the inputs are, in the case's own folder
        std::function<bool(const fs::path& here)> make;
        std::vector<std::string> inputs;
        std::string output;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"another input at the default name", "a/b",
         copies({{"site.ifc", "site.ifc"}, {"site_merged.ifc", "structure.ifc"}}), {"site.ifc", "site_merged.ifc"},
         "site_merged.ifc", true},
        {"zip -r of two folders", "a/b", [&](const fs::path& here) { return folders(here, false); }, {"folders.pkz"},
         "site_merged.ifc", false},
        {"zip -r of two folders, unpacked beside", "a/b", [&](const fs::path& here) { return folders(here, true); },
         {"folders.pkz"}, "site_merged.ifc", false},
        {"python's zipfile, an entry two folders up", "a/b",
         [&](const fs::path& here) { return pythonZipped(here / "up.pkz", "../../up.ifc", "structure.ifc"); },
         {"up.pkz"}, "up_merged.ifc", false},
        {"python's zipfile, an entry of '../' up to the root and an absolute name", "a/b",
         [&](const fs::path& here) {
             const fs::path elsewhere = here.parent_path().parent_path() / "elsewhere";
             fs::create_directories(elsewhere);
             std::string up;
             for (const auto& part : here.relative_path()) up += part.empty() ? "" : "../";
             return pythonZipped(here / "abs.pkz", up + (elsewhere / "abs.ifc").string(), "structure.ifc");
         },
         {"abs.pkz"}, "abs_merged.ifc", false},
        {"an .ifczip of two models, an entry a folder up", "a/b",
         [&](const fs::path& here) { return zipped(here / "two.ifczip", "../up.ifc", "structure.ifc"); },
         {"two.ifczip"}, "up_merged.ifczip", false},
        {"an entry whose name holds a NUL after a file's name beside", "a/b",
         [&](const fs::path& here) {
             // "site.ifc\0.ifc": cut at its NUL, the name would be the
             // user's site.ifc there.
             std::ofstream(here / "site.ifc") << "the user's own file";
             if (!zipped(here / "nul.pkz", "site.ifc#.ifc", "structure.ifc")) return false;
             std::string bytes = testsupport::ReadBytes(here / "nul.pkz");
             testsupport::SetNameByte(bytes, 0, 8, '\0');
             testsupport::WriteBytes(here / "nul.pkz", bytes);
             return true;
         },
         {"nul.pkz"}, "site.ifc__merged.ifc", false},
        {"a folder named with a |", "proj|2024",
         copies({{"site.ifc", "site.ifc"}, {"site_merged.ifc", "structure.ifc"}}), {"site.ifc", "site_merged.ifc"},
         "site_merged.ifc", true},
        {"a container in a folder named with a |", "proj|2024",
         [&](const fs::path& here) {
             return testsupport::WriteZip(here / "site.ifczip", {{"site.ifc", site}}) &&
                    zipped(here / "site_merged.ifczip", "site.ifc", "structure.ifc");
         },
         {"site.ifczip", "site_merged.ifczip"}, "site_merged.ifczip", true},
        {"a file named with a |", "a/b", copies({{"a|b.ifc", "site.ifc"}, {"a|b_merged.ifc", "structure.ifc"}}),
         {"a|b.ifc", "a|b_merged.ifc"}, "a|b_merged.ifc", true},
        {"a | after the default name in an input's name", "a/b",
         copies({{"site.ifc", "site.ifc"}, {"site_merged.ifc|v1.ifc", "structure.ifc"}}),
         {"site.ifc", "site_merged.ifc|v1.ifc"}, "site_merged.ifc", false},
        {"a container's entry named with a |", "a/b", barBesideItsDefault, {"bar.pkz", "a|b_merged.ifc"},
         "a|b_merged.ifc", true},
        {"that entry named as an input", "a/b", barBesideItsDefault, {"bar.pkz|a|b.ifc", "a|b_merged.ifc"},
         "a|b_merged.ifc", true},
        // Paths are compared as the system resolves them, never by their text.
        {"an input of the default name through a link's '..'", "a/b",
         linked({{"real/site_merged.ifc", "services.ifc"}}), {"site.ifc", "lx/../site_merged.ifc"}, "site_merged.ifc",
         false},
        {"the first input through a link's '..'", "a/b",
         linked({{"real/site.ifc", "site.ifc"}, {"site_merged.ifc", "structure.ifc"}}),
         {"lx/../site.ifc", "site_merged.ifc"}, "lx/../site_merged.ifc", false},
        {"an input of the default name spelled with './'", "a/b", spellings, {"site.ifc", "./site_merged.ifc"},
         "site_merged.ifc", true},
        {"an input of the default name through a link's '..' back", "a/b", spellings,
         {"site.ifc", "lx/../../site_merged.ifc"}, "site_merged.ifc", true},
        {"an input of the default name by a link to it", "a/b", spellings, {"site.ifc", "link.ifc"},
         "site_merged.ifc", true},
        {"an input of the default name by a hard link", "a/b", spellings, {"site.ifc", "hard.ifc"}, "site_merged.ifc",
         true},
    };
    // Every file of the case's folder, with its bytes.
    auto files = [](const fs::path& root) {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) found[fs::relative(entry.path(), root).string()] = ReadAll(entry.path());
        return found;
    };
    std::vector<std::string> skipped;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const fs::path root = dir / ("case" + std::to_string(k)), here = root / c.folder;
        fs::create_directories(here);
        if (!c.make(here)) {
            skipped.push_back(c.what);
            continue;
        }
        const std::map<std::string, std::string> before = files(root);
        std::vector<std::string> args = {"--guid", "keep"};
        for (const std::string& input : c.inputs) args.push_back((here / input).string());
        const RunResult r = Run(args, "case" + std::to_string(k));
        const std::string output = (here / c.output).string();
        std::map<std::string, std::string> after = files(root);
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("cannot write the merged file to " + output +
                                 " (the default name): it is one of the inputs"),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.substr(0, r.out.find('\n')), output);
            const std::string written = fs::relative(output, root).string();
            const std::string start = written.ends_with(".ifczip") ? std::string("PK\3\4", 4) : "ISO-10303-21;";
            EXPECT_EQ(after[written].rfind(start, 0), 0u) << written;
            after.erase(written);
        }
        // Nothing else was written, in the folder or anywhere about it.
        EXPECT_EQ(after, before);
    }
    const fs::path first = dir / "case0/a/b/site.ifc", second = dir / "case0/a/b/site_merged.ifc";
    const std::string before = ReadAll(second);
    const RunResult typed = Run({"--guid", "keep", "--output", second.string(), first.string(), second.string()});
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_NE(ReadAll(second), before);
    if (!skipped.empty()) GTEST_SKIP() << "no writer on this machine for: " << skipped.front() << " (and "
                                       << skipped.size() - 1 << " more)";
}

// A folder all may write to with the sticky bit, as /tmp: the rename that
// puts the merged file in place may replace only a file of the user's. The
// check before reading asks the same.
TEST_F(CliTest, InAFolderWithTheStickyBitOnlyAFileOfTheUsersIsReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const fs::path inputs = dir / "in", shared = dir / "shared", home = dir / "home", temporary = dir / "tmp";
    for (const fs::path& folder : {inputs, shared, home, temporary}) fs::create_directories(folder);
    for (const fs::path& folder : {home, temporary}) GiveToUnprivileged(folder);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::copy_file(Example("site.ifc"), inputs / "site.ifc");
    fs::copy_file(Example("structure.ifc"), inputs / "structure.ifc");
    const fs::path output = shared / "merged.ifc";

    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        int status;
    } cases[] = {
        {"another user's file anyone may write", 0, 0, 1},
        // Its group cannot be kept by the user, who is not in it: the file
        // is replaced all the same, as a copy onto it would be.
        {"the user's own file of another group", UnprivilegedUser(), 0, 0},
    };
    for (const Case& c : cases) {
        std::ofstream(output) << "the old model";
        ASSERT_EQ(chown(output.c_str(), c.owner, c.group), 0);
        fs::permissions(output, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
        const RunResult r = RunUnprivileged({"--output", output.string(), "--guid", "new",
                                             (inputs / "site.ifc").string(), (inputs / "structure.ifc").string()},
                                            home, temporary);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        struct stat status {};
        ASSERT_EQ(stat(output.c_str(), &status), 0);
        if (c.status != 0) {
            // Refused at once, in one line, before anything was read.
            EXPECT_EQ(r.err, "tarnwick: cannot write the merged file to " + output.string() +
                                 ": the file there is another user's, and its folder " + shared.string() +
                                 " lets only a file's owner replace it (Operation not permitted)\n");
            EXPECT_EQ(ReadAll(output), "the old model");
        } else {
            EXPECT_EQ(ReadAll(output).rfind("ISO-10303-21;", 0), 0u) << c.what;
            EXPECT_EQ(status.st_uid, UnprivilegedUser());
            EXPECT_EQ(status.st_gid, UnprivilegedGroup());
        }
        EXPECT_EQ(status.st_mode & 07777, 0666u) << c.what;
        // No copy, log or half-written file is left in the shared folder.
        EXPECT_EQ(FolderNamesOf(shared), std::set<std::string>{"merged.ifc"}) << c.what;
    }
}

// Where the log and the temporary copies go, another user may have put a
// link or a file first: the run writes through none of them and makes its
// files new, under the next free name, readable by the user alone.
TEST_F(CliTest, FilesTheRunMakesInASharedFolderAreNewAndTheUsersAlone) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const fs::path shared = dir / "shared", victim = dir / "victim.txt";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::copy_file(Example("site.ifc"), shared / "site.ifc");
    WriteWithARecordTwice(shared / "twice.ifc");
    std::ofstream(victim) << "not the run's";
    fs::create_symlink(victim, shared / "site_IFC_LOG.txt");
    fs::create_symlink(dir / "created.ifc", shared / "site_TEMP.ifc");
    std::ofstream(shared / "twice_TEMP.ifc") << "theirs";
    if (geteuid() == 0) {
        ASSERT_EQ(chown((shared / "twice_TEMP.ifc").c_str(), UnprivilegedUser(), UnprivilegedGroup()), 0);
    }
    fs::permissions(shared / "twice_TEMP.ifc", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));

    const RunResult r = Run({"--output", (shared / "merged.ifc").string(), "--guid", "new",
                             (shared / "site.ifc").string(), (shared / "twice.ifc").string()});
    EXPECT_EQ(r.status, 1) << r.err;  // the record given twice is reported
    EXPECT_TRUE(fs::exists(shared / "merged.ifc"));
    EXPECT_EQ(ReadAll(victim), "not the run's");
    EXPECT_FALSE(fs::exists(dir / "created.ifc"));
    EXPECT_EQ(ReadAll(shared / "twice_TEMP.ifc"), "theirs");
    EXPECT_EQ(fs::read_symlink(shared / "site_IFC_LOG.txt"), victim);
    EXPECT_EQ(fs::read_symlink(shared / "site_TEMP.ifc"), dir / "created.ifc");

    const fs::path log = shared / "site_IFC_LOG_1.txt";
    EXPECT_NE(r.err.find("The log file is: " + log.string() + "\n"), std::string::npos) << r.err;
    struct stat status {};
    ASSERT_EQ(lstat(log.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
    // The copies are gone; what others put there stays.
    EXPECT_EQ(FolderNamesOf(shared),
              (std::set<std::string>{"site.ifc", "twice.ifc", "merged.ifc", "site_IFC_LOG.txt", "site_TEMP.ifc",
                                     "twice_TEMP.ifc", "site_IFC_LOG_1.txt"}));
}

// Root merging onto a user's file leaves it the user's, as a copy onto it
// would: the user can still read what the merge wrote.
TEST_F(CliTest, RootMergingOntoAUsersFileLeavesItTheUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can write another user's file";
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const fs::path output = dir / "theirs.ifc";
    std::ofstream(output) << "the user's old model";
    ASSERT_EQ(chown(output.c_str(), UnprivilegedUser(), UnprivilegedGroup()), 0);
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const RunResult r = Run({"--output", output.string(), "--guid", "new", files[0], files[1]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(output).rfind("ISO-10303-21;", 0), 0u);
    struct stat status {};
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, UnprivilegedUser());
    EXPECT_EQ(status.st_gid, UnprivilegedGroup());
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A path is the file the system finds there: with "models" a link into
// another folder, "models/.." is that folder's parent, for an input as for
// the output; the paths shown are the current folder joined with the ones
// typed.
TEST_F(CliTest, APathThroughALinkNamesTheFileTheSystemFinds) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::create_directories(dir / "elsewhere" / "models");
    fs::create_directory_symlink(dir / "elsewhere" / "models", dir / "models");
    fs::copy_file(Example("site.ifc"), dir / "site.ifc");
    fs::copy_file(Example("structure.ifc"), dir / "elsewhere" / "partner.ifc");
    fs::copy_file(Example("services.ifc"), dir / "partner.ifc");
    std::ofstream(dir / "report.ifc") << "the user's report";
    const RunResult r = RunForked({"--guid", "new", "--output", "models/../report.ifc", "site.ifc",
                                   "models/../partner.ifc"},
                                  [&] { return chdir(dir.c_str()) == 0; });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), (dir / "models/../report.ifc").string());
    EXPECT_EQ(ReadAll(dir / "report.ifc"), "the user's report");
    // The structure's beams and columns came from the partner beside the
    // link's target.
    EXPECT_GT(Count(ReadAll(dir / "elsewhere" / "report.ifc"), "=IFCBEAM("), 0u);
}

// A run killed while it wrote (SIGKILL, a power cut) leaves its temporary
// file beside the output; a later run writing to that folder removes every
// such file whose process is gone, and leaves a live run's, another user's
// and any other file.
TEST_F(CliTest, ATemporaryFileOfARunThatIsGoneIsRemoved) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), live = std::to_string(getpid());
    const fs::path inputs = dir / "in", outputs = dir / "out", home = dir / "home", temporary = dir / "tmp";
    for (const fs::path& folder : {inputs, outputs, home, temporary}) fs::create_directories(folder);
    fs::copy_file(Example("site.ifc"), inputs / "site.ifc");
    fs::copy_file(Example("structure.ifc"), inputs / "structure.ifc");
    const std::set<std::string> removed = {".merged.ifc." + dead + ".0.1a2b3c.part",
                                           ".other.ifc." + dead + ".12.ff.part"};
    const std::set<std::string> kept = {".merged.ifc." + live + ".1.abc.part", ".merged.ifc." + dead + ".x.ff.part",
                                        ".merged.ifc." + dead + ".0.1a2b3c.tmp", "site_TEMP.ifc"};
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "an unprivileged user" : "the test's user");
        for (const auto& entry : fs::directory_iterator(outputs)) fs::remove(entry.path());
        for (const std::string& name : removed) std::ofstream(outputs / name) << "left by a killed run";
        for (const std::string& name : kept) std::ofstream(outputs / name) << "not the run's to remove";
        // Another user's, of a process that is gone too: root's run as the
        // unprivileged user may not remove it, and the run as root leaves it.
        const std::string others = ".merged.ifc." + dead + ".2.abc.part";
        std::ofstream(outputs / others) << "another user's";
        const bool asAnother = geteuid() == 0;
        if (asAnother) {
            const uid_t owner = unprivileged ? 0 : UnprivilegedUser();
            ASSERT_EQ(chown((outputs / others).c_str(), owner, owner), 0);
            if (unprivileged) {
                for (const fs::path& folder : {outputs, home, temporary}) GiveToUnprivileged(folder);
                for (const std::set<std::string>& names : {removed, kept})
                    for (const std::string& name : names)
                        ASSERT_EQ(chown((outputs / name).c_str(), UnprivilegedUser(), UnprivilegedGroup()), 0);
            }
        }
        const std::vector<std::string> args = {"--guid", "new", "--output", (outputs / "merged.ifc").string(),
                                               (inputs / "site.ifc").string(), (inputs / "structure.ifc").string()};
        const RunResult r = unprivileged ? RunUnprivileged(args, home, temporary) : Run(args);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected = kept;
        expected.insert("merged.ifc");
        if (asAnother) expected.insert(others);
        EXPECT_EQ(FolderNamesOf(outputs), expected);
        if (!unprivileged && geteuid() != 0) break;
    }
}

TEST_F(CliTest, AScriptReadsTheOutputPathAsTheFirstLine) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The plugin's console lines (shown with --verbose) and the note on the
    // added extension go to the standard error.
    std::vector<std::string> args = {"--verbose", "--guid", "new", "--output", (dir / "merged").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = (dir / "merged.ifc").string();
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), written) << r.out;
    EXPECT_NE(r.err.find("note: the output " + (dir / "merged").string() + " has no extension: the merged file is "
                         "written as " + written),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("RAM"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(written));
}

}  // namespace
