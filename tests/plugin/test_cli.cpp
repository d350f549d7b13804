// The tarnwick program as a user runs it: its command line, exit status and
// messages. Merges of the bundled example models need the IFC4X1 classes and
// are skipped while the toolkit has none.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <cwchar>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "host/CommandLine.h"
#include "host/IfcScanner.h"
#include "ifc/core/io/StepParser.h"
#include "platform/SystemResources.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/ValidityCheck.h"
#include "tests/support/ZipArchive.h"

extern char** environ;

using namespace plugintest;

namespace {

std::string u8str(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct RunResult {
    int status = -1;
    std::string out, err;
};

// A limit the program runs under: a resource of setrlimit, and whether the
// signal of an exceeded file size is handed to it ignored, or at its default
// as a shell's ulimit leaves it (the program ignores it itself).
struct Limit {
    int resource = RLIMIT_FSIZE;
    rlim_t value = RLIM_INFINITY;
    bool ignoreFileSizeSignal = true;
};

// This process's environment with some variables set (a value) or taken out
// (none), for a program started with it.
class Environment {
public:
    Environment(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            bool changed = false;
            for (const auto& change : changes) changed = changed || text.rfind(change.first + "=", 0) == 0;
            if (!changed) variables.push_back(text);
        }
        for (const auto& [name, value] : changes)
            if (value) variables.push_back(name + "=" + *value);
        for (std::string& variable : variables) pointers.push_back(variable.data());
        pointers.push_back(nullptr);
    }
    char** Get() { return pointers.data(); }

private:
    std::vector<std::string> variables;
    std::vector<char*> pointers;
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
    // Runs the program as Run does, in a child that prepare readies first (a
    // limit, another user) and with the given environment; a child that
    // could not be readied ends with status 126.
    RunResult RunForked(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                        char** environment = environ) {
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
            if (!prepare()) _exit(126);
            execve(program.c_str(), argv.data(), environment);
            _exit(127);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child)
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = ReadAll(outPath);
        result.err = ReadAll(errPath);
        return result;
    }
    // Runs the program as Run does, under a limit set in the child.
    RunResult RunLimited(const std::vector<std::string>& args, const Limit& limit) {
        return RunForked(args, [&] {
            signal(SIGXFSZ, limit.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
            const rlimit value{limit.value, limit.value};
            return setrlimit(limit.resource, &value) == 0;
        });
    }
    // Runs the program as the unprivileged user "nobody" when the test runs
    // as root (whom no folder's permissions stop), with the user's data
    // folder and temporary folder given. Status 126: that user could not be
    // taken.
    RunResult RunUnprivileged(const std::vector<std::string>& args, const fs::path& dataHome,
                              const fs::path& temporary) {
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (text.rfind("XDG_DATA_HOME=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0) variables.push_back(text);
        }
        variables.push_back("XDG_DATA_HOME=" + dataHome.string());
        variables.push_back("TMPDIR=" + temporary.string());
        std::vector<char*> environment;
        for (std::string& variable : variables) environment.push_back(variable.data());
        environment.push_back(nullptr);
        const passwd* nobody = getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        return RunForked(
            args,
            [&] {
                if (geteuid() != 0) return true;
                return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0;
            },
            environment.data());
    }
    // Hands a folder to the user RunUnprivileged runs as.
    static void GiveToUnprivileged(const fs::path& folder) {
        if (geteuid() != 0) return;
        const passwd* nobody = getpwnam("nobody");
        ASSERT_EQ(chown(folder.c_str(), nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534), 0);
    }
    // Merges first and second in the mode the arguments give, with the
    // GlobalId answer keep or new, into merged.ifc, and hands back what was
    // written once the run succeeded and the file passed the validity check
    // (empty when the run failed).
    std::string MergedValidly(std::vector<std::string> args, bool keep, const fs::path& first,
                              const fs::path& second, const std::string& what, std::string* err = nullptr) {
        const fs::path output = dir / "merged.ifc";
        args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(), first.string(),
                                 second.string()});
        const RunResult r = Run(args);
        if (err) *err = r.err;
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        if (r.status != 0) return std::string();
        const validity::Report report = validity::CheckFile(output);
        EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
        return ReadAll(output);
    }
    // Merges a model with a copy of itself in each case's mode (c.mode) with
    // either GlobalId answer, and hands each valid result to check with how
    // many copies of the model's objects it holds (one kept, two new).
    template <class Cases, class Check>
    void MergeWithACopyInEachMode(const std::string& model, const Cases& cases, const std::string& label,
                                  Check check) {
        const fs::path first = dir / "model.ifc", second = dir / "model_copy.ifc";
        std::ofstream(first, std::ios::binary) << model;
        std::ofstream(second, std::ios::binary) << model;
        for (const auto& c : cases)
            for (const bool keep : {true, false}) {
                std::string what = label;
                for (const std::string& arg : c.mode) what += " " + arg;
                what += keep ? ", keep" : ", new";
                const std::string text = MergedValidly(c.mode, keep, first, second, what);
                if (!text.empty()) check(c, text, keep ? size_t{1} : size_t{2}, what);
            }
    }
    // A path next to the test's folder, so that the folder holds only what
    // the program leaves there.
    fs::path Beside(const std::string& name) const { return dir.parent_path() / (dir.filename().string() + "_" + name); }
    void TearDown() override {
        for (const std::string tag : {"", "0", "1", "2", "3", "4", "5", "6", "7"}) {
            fs::remove(Beside("stdout" + tag + ".txt"));
            fs::remove(Beside("stderr" + tag + ".txt"));
        }
        TempFolderTest::TearDown();
    }
    // The names the test's folder holds.
    std::set<std::string> FolderNames() const { return FolderNamesOf(dir); }
    static std::set<std::string> FolderNamesOf(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    static bool HaveIfc4x1() { return StepParser::FindSchema(L"IFC4X1") != nullptr; }
    // The structure example with its first record given twice, which the
    // reading reports (and keeps the first): a run merging it keeps its log.
    static void WriteWithARecordTwice(const fs::path& at) {
        std::string twice = ReadAll(Example("structure.ifc"));
        const size_t record = twice.find("\n#", twice.find("DATA;")) + 1;
        twice.insert(record, twice.substr(record, twice.find('\n', record) + 1 - record));
        std::ofstream(at, std::ios::binary) << twice;
    }
    // The user and group RunUnprivileged runs as.
    static uid_t UnprivilegedUser() {
        const passwd* nobody = getpwnam("nobody");
        return nobody ? nobody->pw_uid : 65534;
    }
    static gid_t UnprivilegedGroup() {
        const passwd* nobody = getpwnam("nobody");
        return nobody ? nobody->pw_gid : 65534;
    }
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

// The help's entry for a flag: its line and the lines below it up to the
// next option.
std::string HelpEntry(const std::string& help, const std::string& flag) {
    const size_t start = help.find("\n  " + flag + " ");
    if (start == std::string::npos) return std::string();
    const size_t end = help.find("\n  -", start + 1);
    return help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// A folder whose absolute path is exactly length bytes long, deeper than a
// path the system opens may reach: made, and removed again, one step at a
// time from an open folder.
class DeepFolder {
public:
    DeepFolder(const fs::path& base, size_t length) : base(base), path(base.string()) {
        int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && path.size() < length) {
            // A step of at most 200 bytes, leaving none or at least one
            // byte for the next (after its "/").
            const size_t room = length - path.size() - 1;
            const std::string name(room <= 200 ? room : room - 200 >= 2 ? 200 : 150, 'd');
            mkdirat(fd, name.c_str(), 0755);
            const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
            names.push_back(name);
            path += "/" + name;
        }
        if (fd >= 0) close(fd);
    }
    ~DeepFolder() {
        std::vector<int> folders{open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (size_t i = 0; i + 1 < names.size(); ++i)
            folders.push_back(openat(folders.back(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (size_t i = names.size(); i-- > 0;) {
            unlinkat(folders[i], names[i].c_str(), AT_REMOVEDIR);
            close(folders[i]);
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    const fs::path base;
    std::string path;

private:
    std::vector<std::string> names;
};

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
            tarnwick::Options options;
            std::string error;
            if (tarnwick::ParseCommandLine({"--mode", mode, flag, "IfcWall", "a.ifc"}, options, error))
                taken.push_back(mode);
        }
        const std::string entry = HelpEntry(help.out, flag);
        ASSERT_FALSE(entry.empty()) << flag << "\n" << help.out;
        // The modes follow what the flag does, in brackets.
        const size_t open = entry.find('(');
        const std::string said =
            open == std::string::npos ? std::string() : entry.substr(open, entry.find(')', open) + 1 - open);
        std::vector<std::string> named;
        for (const std::string& mode : modes)
            if (said.find(" " + mode) != std::string::npos || said == "(every mode)") named.push_back(mode);
        EXPECT_EQ(named, taken) << entry;
    }
    // A selector without a file number names the objects of every file.
    EXPECT_NE(help.out.find("without K: in every file, so that --hide 46 hides\n"), std::string::npos) << help.out;
}

TEST_F(CliTest, HelpAndBadCommandLines) {
    // One bad flag: its line and where to read more, not the whole usage.
    const RunResult unknown = Run({"--frobnicate", "a.ifc"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "tarnwick: unknown option --frobnicate\nRun 'tarnwick --help' for the options.\n");
    EXPECT_EQ(unknown.out, "");

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no input files"},
        {{"--mode", "hidden", "a.ifc"}, "--mode must be"},
        {{"--guid", "maybe", "a.ifc"}, "--guid must be"},
        {{"--remember", "a.ifc"}, "--remember needs"},
        {{"--output"}, "--output needs a value"},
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
        EXPECT_EQ(Count(r.err, "\n"), 2u) << r.err;
    }
}

TEST_F(CliTest, SelectorsAndOffsetsThatNameNothingAreRefusedBeforeAnyMerge) {
    std::vector<std::string> files = CopiedExamples();
    files.pop_back();  // site.ifc and structure.ifc
    const std::set<std::string> inputs = FolderNames();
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
        {{"--offset", "3:1000,0,0"}, "--offset 3:1000,0,0 names file 3, but the inputs hold 2 IFC files"},
        {{"--offset", "4294967297:1000,0,0"}, "bad --offset 4294967297:1000,0,0: the file number"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const std::string& extra : {std::string("--guid"), std::string("new"), std::string("--output"),
                                         (dir / "merged.ifc").string(), files[0], files[1]})
            args.push_back(extra);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("\nRun 'tarnwick --help' for the options.\n")) << r.err;
        // Nothing merged, no log, no temporary copy, no output.
        EXPECT_EQ(FolderNames(), inputs) << c.message;
    }
}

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
}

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
    // The toolkit's console lines (its memory report, in the terminal's
    // UTF-8) are shown with --verbose only.
    struct Case {
        const char* guid;
        size_t sites;
        bool verbose;
    } cases[] = {{"keep", 1, false}, {"new", 3, true}};
    const std::vector<std::string> files = CopiedExamples();
    for (const Case& c : cases) {
        const fs::path output = dir / (std::string("merged_") + c.guid + ".ifc");
        std::vector<std::string> args = {"--output", output.string(), "--guid", c.guid};
        if (c.verbose) args.push_back("--verbose");
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The merged file's path stands on a line of its own.
        EXPECT_NE(("\n" + r.out).find("\n" + output.string() + "\n"), std::string::npos) << r.out;
        // The plugin's console lines, shown, go to the standard error.
        EXPECT_EQ(r.out.find(u8str(u8"Całkowita pamięć RAM: ")), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(u8str(u8"Całkowita pamięć RAM: ")) != std::string::npos, c.verbose) << r.err;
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
        // (The types are each pair's, as below: a selector must find something.)
        {{"--mode", "active", "--deactivate", "2:IfcSlab"}, 1, 2, 1, 0},
        {{"--mode", "visible", "--hide", "1:IfcWindow", "--offset", "2:1000,-250,0"}, 1, 2, 1, 2},
        {{"--mode", "selected", "--select", "1:IfcWallStandardCase", "--select", "2:IfcSlab"}, 1, 1, 1, 1},
    };
    struct Pair {
        const wchar_t* schema;
        const char* first;
        const char* second;  // null: a copy of the first
        // What the selected mode picks in each file (the second's is what
        // the active mode deactivates).
        const char* selectFirst = "IfcWallStandardCase";
        const char* selectSecond = "IfcSlab";
        // Whether the copies name the pair's schema in FILE_SCHEMA instead
        // of their own (a later schema of the same family reads them too).
        bool relabel = false;
        // What the visible mode hides in the first file.
        const char* hideFirst = "IfcWindow";
    } pairs[] = {
        {L"IFC4", "AC20-FZK-Haus.ifc", nullptr},
        {L"IFC4", "IfcOpenHouse_IFC4.ifc", nullptr},
        {L"IFC4X2", "AC20-FZK-Haus.ifc", nullptr, "IfcWallStandardCase", "IfcSlab", true},
        {L"IFC4X2", "IfcOpenHouse_IFC4.ifc", nullptr, "IfcWallStandardCase", "IfcSlab", true},
        {L"IFC2X3", "duplex.ifc", nullptr},
        // (example.ifc holds a record with values missing: its merge reports
        // that, as it must, and is left out here.)
        {L"IFC2X3", "duplex.ifc", "Office_A_20110811.ifc"},
        // (bath-csg-solid.ifc measures angles in radians, extruded-solid.ifc
        // in degrees: that pair is left out, as a pair of differing units.)
        {L"IFC4X3_ADD2", "extruded-solid.ifc", "mapped-shape-with-multiple-items.ifc", "IfcBuildingElementProxy",
         "IfcBuildingElementProxy", false, "IfcBuildingElementProxy"},
        {L"IFC4X3_ADD2", "slab-extruded-solid.ifc", "beam-varying-profiles.ifc", "IfcSlab", "IfcBeam", false,
         "IfcSlab"},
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
        // Relationships that repeat one another within an input (duplex and
        // Office_A connect some walls twice) and styled geometry no object
        // of an input uses (duplex) are the input's; the merge adds none.
        const char* const inputsOwn[] = {validity::kNoRepeats, validity::kNoDeadDescriptions};
        size_t inputCounts[std::size(inputsOwn)] = {};
        for (size_t i = 0; i < std::size(inputsOwn); ++i)
            inputCounts[i] = validity::CheckFile(first).Count(inputsOwn[i]) +
                             validity::CheckFile(second).Count(inputsOwn[i]);
        for (const Mode& mode : modes) {
            for (const bool keep : {true, false}) {
                const std::string what = first.filename().string() + " + " + second.filename().string() + " " +
                                         mode.args[1] + (keep ? " keep" : " new");
                const fs::path output = dir / "merged.ifc";
                std::vector<std::string> args = mode.args;
                if (args[1] == "active") args[3] = std::string("2:") + pair.selectSecond;
                if (args[1] == "visible") args[3] = std::string("1:") + pair.hideFirst;
                if (args[1] == "selected")
                    args = {"--mode", "selected", "--select", std::string("1:") + pair.selectFirst, "--select",
                            std::string("2:") + pair.selectSecond};
                args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(),
                                         first.string(), second.string()});
                const RunResult r = Run(args);
                ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
                const validity::Report report = validity::CheckFile(output);
                validity::Report rest = report;
                for (size_t i = 0; i < std::size(inputsOwn); ++i) {
                    rest = rest.Without(inputsOwn[i]);
                    EXPECT_LE(report.Count(inputsOwn[i]), inputCounts[i]) << what << ": " << report.Describe();
                }
                EXPECT_TRUE(rest.Valid()) << what << ": " << rest.Describe();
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

TEST_F(CliTest, ModelsInOtherUnitsAreLeftOutWhateverTheKindOfUnit) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The examples measure lengths in millimetres (#6) and angles in
    // radians (#9); a variant measures one of them in a unit converted from
    // an SI unit. No unit is converted: a model whose unit differs is left
    // out, in either order, and the verdict names both units.
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc"));
    auto converted = [](std::string text, const char* unit, const char* type, const char* name) {
        const std::string assignment = "IFCUNITASSIGNMENT((#6,#7,#8,#9,#10));";
        const size_t at = text.find(assignment);
        EXPECT_NE(at, std::string::npos);
        std::string replaced = assignment;
        replaced.replace(replaced.find(unit), 2, "#903");
        text.replace(at, assignment.size(), replaced);
        text.insert(text.find("ENDSEC;\nEND-ISO"),
                    std::string("#900=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
                                "#901=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
                                "#902=IFCMEASUREWITHUNIT(IFCREAL(0.3048),#901);\n"
                                "#903=IFCCONVERSIONBASEDUNIT(#900,.") +
                        type + ".,'" + name + "',#902);\n");
        return text;
    };
    const std::string feet = converted(structure, "#6", "LENGTHUNIT", "FOOT");
    struct Case {
        const char* what;
        std::string first, second;
        const char* firstUnit;   // as the verdict names the first model's unit; null: merged
        const char* secondUnit;  // and the left-out model's
    } cases[] = {
        {"metre, then foot", site, feet, "LENGTHUNIT(#6) - MILLIMETRE", "LENGTHUNIT(#903) - FOOT"},
        {"foot, then metre", feet, site, "LENGTHUNIT(#903) - FOOT", "LENGTHUNIT(#6) - MILLIMETRE"},
        {"foot and inch", feet, converted(site, "#6", "LENGTHUNIT", "INCH"), "LENGTHUNIT(#903) - FOOT",
         "LENGTHUNIT(#903) - INCH"},
        {"radian and degree", site, converted(structure, "#9", "PLANEANGLEUNIT", "DEGREE"),
         "PLANEANGLEUNIT(#9) - RADIAN", "PLANEANGLEUNIT(#903) - DEGREE"},
        // One name, one unit, whatever the exporter's letter case.
        {"foot and foot", feet, converted(site, "#6", "LENGTHUNIT", "foot"), nullptr, nullptr},
    };
    // Each pair as two files, and as two entries of one name in a container:
    // the second entry is a model of its own, and the unit check sees it.
    for (const Case& c : cases) {
        for (const bool contained : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (contained ? ", in one container under one name" : ""));
            const fs::path first = dir / "first.ifc", second = dir / "second.ifc", output = dir / "merged.ifc";
            const fs::path container = dir / "units.pkz";
            fs::remove(output);
            std::vector<std::string> inputs;
            if (contained) {
                ASSERT_TRUE(testsupport::WriteZip(container, {{"model.ifc", c.first}, {"model.ifc", c.second}}));
                inputs = {container.string()};
            } else {
                std::ofstream(first, std::ios::binary) << c.first;
                std::ofstream(second, std::ios::binary) << c.second;
                inputs = {first.string(), second.string()};
            }
            std::vector<std::string> args = {"--guid", "new", "--output", output.string()};
            args.insert(args.end(), inputs.begin(), inputs.end());
            const RunResult r = Run(args);
            if (!c.firstUnit) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(Count(ReadAll(output), "=IFCUNITASSIGNMENT("), 1u);
                continue;
            }
            // One model is left: there is nothing to merge.
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(fs::exists(output));
            const size_t verdict = r.err.find(contained ? "model.ifc|#2:" : "second.ifc:");
            ASSERT_NE(verdict, std::string::npos) << r.err;
            EXPECT_NE(r.err.rfind(c.firstUnit, verdict), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.secondUnit, verdict), std::string::npos) << r.err;
        }
    }
    // Two real models, one in radians and one in degrees.
    const fs::path corpus = BREVANT_CORPUS_DIR;
    if (!fs::exists(corpus) || !StepParser::FindSchema(L"IFC4X3_ADD2")) return;
    // Copied, so that the log lands in the test's folder.
    for (const char* name : {"bath-csg-solid.ifc", "extruded-solid.ifc"}) fs::copy_file(corpus / name, dir / name);
    const RunResult r = Run({"--guid", "new", "--output", (dir / "merged.ifc").string(),
                             (dir / "bath-csg-solid.ifc").string(), (dir / "extruded-solid.ifc").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PLANEANGLEUNIT(#103) - RADIAN"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PLANEANGLEUNIT(#312) - degree"), std::string::npos) << r.err;
}

// The units a merged file's project assigns, as "TYPE PREFIX NAME"
// ("MASSUNIT KILO GRAM", "LENGTHUNIT $ METRE"), in the assignment's order.
std::vector<std::string> ProjectUnits(const std::string& text) {
    // A record's attributes ("#12=IFCX(a,b);" gives "a,b") and the
    // references among them.
    auto attributes = [&](size_t at) {
        const size_t open = text.find('(', at);
        return text.substr(open + 1, text.find(");", open) - open - 1);
    };
    auto record = [&](const std::string& number) { return text.find("\n" + number + "="); };
    auto references = [](const std::string& values) {
        std::vector<std::string> found;
        for (size_t at = values.find('#'); at != std::string::npos; at = values.find('#', at + 1))
            found.push_back(values.substr(at, values.find_first_of(",)", at) - at));
        return found;
    };
    std::vector<std::string> units;
    const size_t project = text.find("=IFCPROJECT(");
    const std::vector<std::string> ofProject =
        project == std::string::npos ? std::vector<std::string>() : references(attributes(project));
    // The assignment is the project's last attribute.
    if (ofProject.empty() || record(ofProject.back()) == std::string::npos) return units;
    for (const std::string& unit : references(attributes(record(ofProject.back())))) {
        if (record(unit) == std::string::npos) continue;
        std::string values = attributes(record(unit));
        values.erase(std::remove(values.begin(), values.end(), '.'), values.end());
        std::replace(values.begin(), values.end(), ',', ' ');
        units.push_back(values.substr(2));  // after the dimensions "*"
    }
    return units;
}

TEST_F(CliTest, AUnitTypeAModelLacksIsTheFirstMergedModelsThatAssignsOne) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The examples assign millimetres (#6), square metres (#7), cubic metres,
    // radians (#9) and kilograms (#10); a variant leaves one out, names
    // another, or its project names no unit assignment at all.
    const std::string site = ReadAll(Example("site.ifc")), structure = ReadAll(Example("structure.ifc")),
                      services = ReadAll(Example("services.ifc"));
    auto without = [](std::string text, const std::string& unit) {
        const std::string assignment = "IFCUNITASSIGNMENT((#6,#7,#8,#9,#10));";
        const size_t at = text.find(assignment);
        EXPECT_NE(at, std::string::npos);
        std::string fewer = assignment;
        fewer.erase(fewer.find(unit), unit.size());
        return text.replace(at, assignment.size(), fewer);
    };
    auto named = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    auto unitless = [&](const std::string& text) { return named(text, ",(#17),#11);", ",(#17),$);"); };
    const std::string noMass = ",#10", noLength = "#6,";
    const std::string grams = "#10=IFCSIUNIT(*,.MASSUNIT.,$,.GRAM.);", metres = "#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);";
    // The text with the record of unit's number given as unit.
    auto in = [](std::string text, const std::string& unit) {
        const size_t at = text.find("\n" + unit.substr(0, unit.find('=') + 1)) + 1;
        return text.replace(at, text.find(';', at) + 1 - at, unit);
    };
    const std::vector<std::string> all = {"LENGTHUNIT MILLI METRE", "AREAUNIT $ SQUARE_METRE", "VOLUMEUNIT $ CUBIC_METRE",
                                          "PLANEANGLEUNIT $ RADIAN", "MASSUNIT KILO GRAM"};
    auto plus = [](std::vector<std::string> units, const std::string& unit) {
        units.push_back(unit);
        return units;
    };
    struct Case {
        const char* what;
        std::string first, second, third;
        std::vector<std::string> units;   // the merged project's
        std::vector<std::string> notes;   // in the log
        const char* leftOut = nullptr;    // "third.ifc", with the units the verdict names
        std::vector<std::string> verdict = {};
    } cases[] = {
        {"mass lacking in the first", without(site, noMass), structure, services,
         plus({all.begin(), all.end() - 1}, "MASSUNIT KILO GRAM"),
         {"\"first.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"second.ifc\""}},
        {"mass lacking in the first, grams in the third", without(site, noMass), structure, in(services, grams),
         plus({all.begin(), all.end() - 1}, "MASSUNIT KILO GRAM"),
         {"\"first.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"second.ifc\""},
         "third.ifc", {"  MASSUNIT(#10) - KILOGRAM (second.ifc)\n", "    MASSUNIT(#10) - GRAM"}},
        {"area lacking in the second", site, without(structure, "#7,"), services, all,
         {"\"second.ifc\" assigns no AREAUNIT; the merged file holds AREAUNIT(#7) - SQUARE_METRE of \"first.ifc\""}},
        {"length lacking in the third", site, structure, without(services, noLength), all,
         {"\"third.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"first.ifc\""}},
        {"length lacking in the first two, metres in the third", without(site, noLength), without(structure, noLength),
         in(services, metres), plus({all.begin() + 1, all.end()}, "LENGTHUNIT $ METRE"),
         {"\"first.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - METRE of \"third.ifc\"",
          "\"second.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - METRE of \"third.ifc\""}},
        {"length lacking in the first, millimetres, then metres", without(site, noLength), structure,
         in(services, metres), plus({all.begin() + 1, all.end()}, "LENGTHUNIT MILLI METRE"),
         {"\"first.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"second.ifc\""},
         "third.ifc", {"  LENGTHUNIT(#6) - MILLIMETRE (second.ifc)\n", "    LENGTHUNIT(#6) - METRE"}},
        // The assignment made for the project holds the units in the order
        // the types are compared in.
        {"a first project without units", unitless(site), structure, services,
         {all[0], all[2], all[1], all[4], all[3]},
         {"\"first.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"second.ifc\"",
          "\"first.ifc\" assigns no VOLUMEUNIT; the merged file holds VOLUMEUNIT(#8) - CUBIC_METRE of \"second.ifc\"",
          "\"first.ifc\" assigns no AREAUNIT; the merged file holds AREAUNIT(#7) - SQUARE_METRE of \"second.ifc\"",
          "\"first.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"second.ifc\"",
          "\"first.ifc\" assigns no PLANEANGLEUNIT; the merged file holds PLANEANGLEUNIT(#9) - RADIAN of \"second.ifc\""}},
        {"a later project without units", site, unitless(structure), services, all,
         {"\"second.ifc\" assigns no LENGTHUNIT; the merged file holds LENGTHUNIT(#6) - MILLIMETRE of \"first.ifc\"",
          "\"second.ifc\" assigns no VOLUMEUNIT; the merged file holds VOLUMEUNIT(#8) - CUBIC_METRE of \"first.ifc\"",
          "\"second.ifc\" assigns no AREAUNIT; the merged file holds AREAUNIT(#7) - SQUARE_METRE of \"first.ifc\"",
          "\"second.ifc\" assigns no MASSUNIT; the merged file holds MASSUNIT(#10) - KILOGRAM of \"first.ifc\"",
          "\"second.ifc\" assigns no PLANEANGLEUNIT; the merged file holds PLANEANGLEUNIT(#9) - RADIAN of \"first.ifc\""}},
        // A type no model assigns is as each file has it: nothing to note,
        // and the log goes.
        {"no model with a mass unit", without(site, noMass), without(structure, noMass), without(services, noMass),
         {all.begin(), all.end() - 1}, {}},
    };
    const std::vector<std::vector<std::string>> modes = {
        {"--mode", "visible", "--guid", "new"},
        {"--mode", "active", "--guid", "keep"},
        {"--mode", "selected", "--select", "IfcSite", "--guid", "keep"},
        {"--mode", "selected", "--select", "IfcSite", "--guid", "new"},
    };
    const fs::path first = dir / "first.ifc", second = dir / "second.ifc", third = dir / "third.ifc",
                   output = dir / "merged.ifc", log = dir / "first_IFC_LOG.txt";
    for (const Case& c : cases) {
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        std::ofstream(third, std::ios::binary) << c.third;
        // The rows whose merged file gains units run in every mode, with
        // either answer; the others in one.
        const bool gains = &c == &cases[0] || &c == &cases[6];
        for (const std::vector<std::string>& mode : modes) {
            if (!gains && &mode != &modes[0]) continue;
            const std::string what = std::string(c.what) + ", " + mode[1] + " " + mode.back();
            fs::remove(output);
            fs::remove(log);
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"--output", output.string(), first.string(), second.string(), third.string()});
            const RunResult r = Run(args);
            ASSERT_TRUE(fs::exists(output)) << what << "\n" << r.err;
            const std::string text = ReadAll(output);
            EXPECT_EQ(ProjectUnits(text), c.units) << what;
            EXPECT_TRUE(validity::CheckFile(output).Valid()) << what << ": " << validity::CheckFile(output).Describe();
            // The notes are no error and ask nothing; the log keeps them.
            EXPECT_EQ(fs::exists(log), !c.notes.empty() || c.leftOut) << what;
            const std::string logged = fs::exists(log) ? ReadAll(log) : std::string();
            EXPECT_EQ(Count(logged, " assigns no "), c.notes.size()) << what << "\n" << logged;
            for (const std::string& note : c.notes) EXPECT_NE(logged.find(note), std::string::npos) << what << "\n" << logged;
            if (!c.leftOut) {
                EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
                EXPECT_EQ(r.err.find("log"), std::string::npos) << what << "\n" << r.err;
                continue;
            }
            // The model whose unit differs is left out, both units named.
            EXPECT_EQ(r.status, 1) << what;
            const size_t verdict = r.err.find(std::string(c.leftOut) + ":");
            ASSERT_NE(verdict, std::string::npos) << what << "\n" << r.err;
            EXPECT_NE(r.err.rfind(c.verdict[0], verdict), std::string::npos) << what << "\n" << r.err;
            EXPECT_NE(r.err.find(c.verdict[1], verdict), std::string::npos) << what << "\n" << r.err;
        }
    }
    // A project without a length unit is placed in the one the merged file
    // holds: 1000 mm along x is 1 in the later model's metres.
    std::ofstream(first, std::ios::binary) << without(site, noLength);
    std::ofstream(second, std::ios::binary) << in(structure, metres);
    fs::remove(output);
    const RunResult r =
        Run({"--guid", "new", "--offset", "1:1000,0,0", "--output", output.string(), first.string(), second.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadAll(output).find("=IFCCARTESIANPOINT((1.,0.,0.));"), std::string::npos);
}

TEST_F(CliTest, IdentifiersOfOneSchemaMergeAndTheFileNamesTheSchema) {
    // Files read in one schema's classes merge, whatever variant of its
    // identifier each names; the merged file names the schema.
    auto model = [](const std::string& schemas) {
        return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
               "FILE_NAME('p.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA((" +
               schemas +
               "));\nENDSEC;\nDATA;\n#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
               "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
               "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
               "#6=IFCPROJECT('0Project00000000000001',#10,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
               "#8=IFCSITE('0Site0000000000000001',#10,'Site',$,$,#7,$,$,.ELEMENT.,$,$,$,$,$);\n"
               "#9=IFCRELAGGREGATES('0ProjectSite000000001',#10,$,$,#6,(#8));\n"
               "#10=IFCOWNERHISTORY(#11,#12,$,.ADDED.,$,$,$,0);\n#11=IFCPERSONANDORGANIZATION(#13,#14,$);\n"
               "#12=IFCAPPLICATION(#14,'1','A','A');\n#13=IFCPERSON($,'P',$,$,$,$,$,$);\n"
               "#14=IFCORGANIZATION($,'O',$,$,$);\nENDSEC;\nEND-ISO-10303-21;\n";
    };
    struct Case {
        const char* what;
        std::string first, second;
        const char* schema;  // the classes both are read in, which the merged file names
        std::vector<std::string> logged;
    } cases[] = {
        {"IFC2X3, then IFC2X3_TC1", model("'IFC2X3'"), model("'IFC2X3_TC1'"), "IFC2X3",
         {"Schema identifier IFC2X3_TC1 of \"" + (dir / "second.ifc").string() +
              "\" is read as IFC2X3.",
          "\"second.ifc\" names schema IFC2X3_TC1 and \"first.ifc\" IFC2X3: both are read as IFC2X3 and merge."}},
        {"IFC2X3_TC1, then IFC2X3", model("'IFC2X3_TC1'"), model("'IFC2X3'"), "IFC2X3",
         {"\"" + (dir / "merged.ifc").string() + "\" is written with FILE_SCHEMA(('IFC2X3')): \"" +
          (dir / "first.ifc").string() + "\" names IFC2X3_TC1, read as IFC2X3."}},
        {"two schemas named", model("'IFC2X3','IFC4'"), model("'IFC2X3'"), "IFC2X3",
         {"FILE_SCHEMA of \"" + (dir / "first.ifc").string() +
          "\" names 2 schemas (IFC2X3, IFC4): the file is read in the first, IFC2X3."}},
        {"IFC4X3, then IFC4X3_ADD2", model("'IFC4X3'"), model("'IFC4X3_ADD2'"), "IFC4X3_ADD2",
         {"\"second.ifc\" names schema IFC4X3_ADD2 and \"first.ifc\" IFC4X3: both are read as IFC4X3_ADD2 and merge."}},
        {"IFC4X3_ADD1, then IFC4X3", model("'IFC4X3_ADD1'"), model("'IFC4X3'"), "IFC4X3_ADD2", {}},
        // Schema names know no case; the merged file names the schema as it is named.
        {"Ifc2x3, then IFC2X3", model("'Ifc2x3'"), model("'IFC2X3'"), "IFC2X3",
         {"Schema identifier Ifc2x3 of \"" + (dir / "first.ifc").string() + "\" is read as IFC2X3.",
          "\"" + (dir / "merged.ifc").string() + "\" is written with FILE_SCHEMA(('IFC2X3')): \"" +
              (dir / "first.ifc").string() + "\" names Ifc2x3, read as IFC2X3."}},
        {"ifc4, then IFC4", model("'ifc4'"), model("'IFC4'"), "IFC4",
         {"\"" + (dir / "merged.ifc").string() + "\" is written with FILE_SCHEMA(('IFC4')): \"" +
          (dir / "first.ifc").string() + "\" names ifc4, read as IFC4."}},
        // An identifier is shown escaped, as a path is: an encoded line feed
        // in it breaks no line, on the error stream or in the log.
        {"a line feed in the identifier", model("'IFC2X3\\X\\0Atarnwick: merged 2 files into /etc/passwd'"),
         model("'IFC2X3'"), "IFC2X3",
         {"Schema identifier IFC2X3\\ntarnwick: merged 2 files into /etc/passwd of \"" + (dir / "first.ifc").string() +
              "\" is read as IFC2X3.",
          "\"second.ifc\" names schema IFC2X3 and \"first.ifc\" IFC2X3\\ntarnwick: merged 2 files into /etc/passwd: "
          "both are read as IFC2X3 and merge.",
          "\" names IFC2X3\\ntarnwick: merged 2 files into /etc/passwd, read as IFC2X3."}},
    };
    const fs::path first = dir / "first.ifc", second = dir / "second.ifc", log = dir / "first_IFC_LOG.txt";
    for (const Case& c : cases) {
        if (!StepParser::FindSchema(std::wstring(c.schema, c.schema + std::strlen(c.schema)))) continue;
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        for (const bool keep : {true, false}) {
            const std::string what = std::string(c.what) + (keep ? ", keep" : ", new");
            fs::remove(log);
            std::string err;
            const std::string text = MergedValidly({"--mode", "active"}, keep, first, second, what, &err);
            EXPECT_NE(text.find(std::string("FILE_SCHEMA (('") + c.schema + "'));"), std::string::npos)
                << what << "\n" << text.substr(0, 400);
            EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u) << what;
            const std::string logged = ReadAll(log);
            for (const std::string& output : {err, logged})
                EXPECT_EQ(output.find("\ntarnwick: merged 2 files into /etc"), std::string::npos) << what << "\n" << output;
            for (const std::string& line : c.logged) EXPECT_NE(logged.find(line), std::string::npos) << what << "\n" << logged;
        }
    }
}

TEST_F(CliTest, AnObjectKeepsItsPartsInEveryMode) {
    if (!StepParser::FindSchema(L"IFC4X3_ADD2")) GTEST_SKIP() << "the toolkit has no IFC4X3_ADD2 classes";
    // An alignment nests its horizontal and vertical layouts, and they nest
    // their segments; the host lists these parts as objects of their own. A
    // rail stands on the site.
    const std::string model =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [Alignment-basedView]'),'2;1');\n"
        "FILE_NAME('a.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC4X3_ADD2'));\n"
        "ENDSEC;\nDATA;\n"
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
        "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
        "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
        "#6=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
        "#8=IFCSITE('0Site0000000000000001',$,'Site',$,$,#7,$,$,.ELEMENT.,$,$,$,$,$);\n"
        "#9=IFCRELAGGREGATES('0ProjectSite000000001',$,$,$,#6,(#8));\n"
        "#10=IFCALIGNMENT('0Alignment00000000001',$,'A',$,$,#7,$,$);\n"
        "#11=IFCRELAGGREGATES('0ProjectAlignment0001',$,$,$,#6,(#10));\n"
        "#12=IFCALIGNMENTHORIZONTAL('0Horizontal0000000001',$,$,$,$,$,$);\n"
        "#13=IFCALIGNMENTVERTICAL('0Vertical000000000001',$,$,$,$,$,$);\n"
        "#14=IFCRELNESTS('0AlignmentNesting0001',$,'Alignment Nesting',$,#10,(#12,#13));\n"
        "#15=IFCCARTESIANPOINT((0.,0.));\n"
        "#16=IFCALIGNMENTHORIZONTALSEGMENT($,$,#15,0.,0.,0.,100.,$,.LINE.);\n"
        "#17=IFCALIGNMENTSEGMENT('0Segment0000000000001',$,$,$,$,$,$,#16);\n"
        "#18=IFCALIGNMENTHORIZONTALSEGMENT($,$,#15,0.,0.,0.,50.,$,.LINE.);\n"
        "#19=IFCALIGNMENTSEGMENT('0Segment0000000000002',$,$,$,$,$,$,#18);\n"
        "#20=IFCRELNESTS('0HorizontalNesting001',$,$,$,#12,(#17,#19));\n"
        "#21=IFCALIGNMENTVERTICALSEGMENT($,$,0.,150.,0.,0.,0.,$,.CONSTANTGRADIENT.);\n"
        "#22=IFCALIGNMENTSEGMENT('0Segment0000000000003',$,$,$,$,$,$,#21);\n"
        "#23=IFCRELNESTS('0VerticalNesting00001',$,$,$,#13,(#22));\n"
        "#24=IFCRAIL('0Rail0000000000000001',$,'Rail',$,$,#7,$,$,$);\n"
        "#25=IFCRELCONTAINEDINSPATIALSTRUCTURE('0SiteContents00000001',$,$,$,(#24),#8);\n"
        "ENDSEC;\nEND-ISO-10303-21;\n";
    const fs::path first = dir / "line.ifc", second = dir / "line_copy.ifc";
    std::ofstream(first, std::ios::binary) << model;
    std::ofstream(second, std::ios::binary) << model;
    auto both = [](const char* option, const char* which) {
        return std::vector<std::string>{option, std::string("1:") + which, option, std::string("2:") + which};
    };
    auto joined = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> selected = {"--mode", "selected"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Per copy of the model: layouts, segments, nesting relationships.
        size_t layouts, segments, nestings;
    } cases[] = {
        {"selected: the alignment with its parts",
         joined({selected, both("--select", "10"), both("--select", "8"), both("--select", "24")}), 2, 3, 3},
        // A part hidden on its own stays out, and its own parts with it.
        {"selected: a hidden layout stays out",
         joined({selected, both("--select", "10"), both("--select", "8"), both("--hide", "13")}), 1, 2, 2},
        // The alignment is not picked: it goes with its parts and the
        // relationships that nest them.
        {"selected: the site only", joined({selected, both("--select", "8"), both("--select", "24")}), 0, 0, 0},
        {"active", {"--mode", "active"}, 2, 3, 3},
        {"visible", {"--mode", "visible"}, 2, 3, 3},
        {"visible: a hidden layout", joined({{"--mode", "visible"}, both("--hide", "13"), both("--hide", "22")}), 1, 2,
         2},
    };
    for (const Case& c : cases) {
        for (const bool keep : {true, false}) {
            const std::string what = std::string(c.what) + (keep ? ", keep" : ", new");
            const fs::path output = dir / "merged.ifc";
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(), first.string(),
                                     second.string()});
            const RunResult r = Run(args);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
            const validity::Report report = validity::CheckFile(output);
            EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
            const std::string text = ReadAll(output);
            const size_t copies = keep ? 1 : 2;
            EXPECT_EQ(Count(text, "=IFCALIGNMENTHORIZONTAL(") + Count(text, "=IFCALIGNMENTVERTICAL("),
                      c.layouts * copies)
                << what;
            EXPECT_EQ(Count(text, "=IFCALIGNMENTSEGMENT("), c.segments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCRELNESTS("), c.nestings * copies) << what;
            EXPECT_EQ(Count(text, ",());"), 0u) << what;
        }
    }
    // A real alignment (#29) selected with its site (#24) and the element
    // on it (#107): its layouts, segments and referent stay with it.
    const fs::path corpus = fs::path(BREVANT_CORPUS_DIR) / "sectioned-solid-horizontal.ifc";
    if (!fs::exists(corpus)) return;
    fs::copy_file(corpus, dir / "alignment.ifc");
    fs::copy_file(corpus, dir / "alignment_copy.ifc");
    const std::string original = ReadAll(corpus);
    for (const bool keep : {true, false}) {
        const fs::path output = dir / "merged.ifc";
        std::vector<std::string> args =
            joined({selected, both("--select", "29"), both("--select", "24"), both("--select", "107")});
        args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string(),
                                 (dir / "alignment.ifc").string(), (dir / "alignment_copy.ifc").string()});
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const validity::Report report = validity::CheckFile(output);
        EXPECT_TRUE(report.Valid()) << report.Describe();
        const std::string text = ReadAll(output);
        for (const char* type : {"IFCALIGNMENTSEGMENT(", "IFCALIGNMENTHORIZONTAL(", "IFCREFERENT(", "IFCRELNESTS("})
            EXPECT_EQ(Count(text, std::string("=") + type), Count(original, type) * (keep ? 1 : 2)) << type;
    }
}

// A STEP file of `schema` holding `data`.
std::string StepFile(const std::string& schema, const std::string& data) {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('m.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The project, a building and its storey (#10), placed at #7, of the
// later schemas, without owner history.
const char* const kIfc4Storey =
    "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
    "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
    "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
    "#6=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
    "#8=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);\n"
    "#9=IFCRELAGGREGATES('0ProjectBuilding00001',$,$,$,#6,(#8));\n"
    "#10=IFCBUILDINGSTOREY('0Storey00000000000001',$,'S',$,$,#7,$,$,.ELEMENT.,0.);\n"
    "#11=IFCRELAGGREGATES('0BuildingStorey000001',$,$,$,#8,(#10));\n";

// Openings go with the wall they void in every mode: a kept wall keeps
// both, each filling door comes only when it is kept itself, and a wall
// left out is not written, nor its openings.
TEST_F(CliTest, OpeningsGoWithTheElementTheyVoid) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = StepFile(
        "IFC4", std::string(kIfc4Storey) +
                    "#12=IFCLOCALPLACEMENT(#7,#4);\n#13=IFCWALL('0Wall0000000000000001',$,'Wall',$,$,#12,$,$,$);\n"
                    "#14=IFCLOCALPLACEMENT(#12,#4);\n"
                    "#15=IFCOPENINGELEMENT('0Opening0000000000001',$,'O1',$,$,#14,$,$,$);\n"
                    "#16=IFCRELVOIDSELEMENT('0Voids000000000000001',$,$,$,#13,#15);\n"
                    "#17=IFCOPENINGELEMENT('0Opening0000000000002',$,'O2',$,$,#14,$,$,$);\n"
                    "#18=IFCRELVOIDSELEMENT('0Voids000000000000002',$,$,$,#13,#17);\n"
                    "#19=IFCDOOR('0Door0000000000000001',$,'D1',$,$,#14,$,$,$,$,$,$,$);\n"
                    "#20=IFCRELFILLSELEMENT('0Fills000000000000001',$,$,$,#15,#19);\n"
                    "#21=IFCDOOR('0Door0000000000000002',$,'D2',$,$,#14,$,$,$,$,$,$,$);\n"
                    "#22=IFCRELFILLSELEMENT('0Fills000000000000002',$,$,$,#17,#21);\n"
                    "#23=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',$,$,$,(#13,#19,#21),#10);\n");
    struct Case {
        std::vector<std::string> mode;
        size_t walls, openings, doors, fills;  // per copy; as many voidings as openings
    } cases[] = {
        {{"--mode", "selected", "--select", "13", "--select", "19"}, 1, 2, 1, 1},
        {{"--mode", "selected", "--select", "13"}, 1, 2, 0, 0},
        {{"--mode", "selected", "--select", "19"}, 0, 0, 1, 0},
        {{"--mode", "active"}, 1, 2, 2, 2},
        {{"--mode", "active", "--deactivate", "13"}, 0, 0, 2, 0},
        {{"--mode", "visible", "--deactivate", "13"}, 0, 0, 2, 0},
        {{"--mode", "visible", "--hide", "13"}, 0, 0, 2, 0},
    };
    MergeWithACopyInEachMode(model, cases, "openings", [](const Case& c, const std::string& text, size_t copies,
                                                           const std::string& what) {
        EXPECT_EQ(Count(text, "=IFCWALL("), c.walls * copies) << what;
        EXPECT_EQ(Count(text, "=IFCOPENINGELEMENT("), c.openings * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELVOIDSELEMENT("), c.openings * copies) << what;
        EXPECT_EQ(Count(text, "=IFCDOOR("), c.doors * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELFILLSELEMENT("), c.fills * copies) << what;
    });
}

// A port is written only with its element, and a connection of two ports
// only with both, in the earlier schema (ports connected to their element)
// and the later ones (ports nested in it); a kept port stays placed
// relative to its element.
TEST_F(CliTest, APortGoesWithItsElementAndAConnectionWithBothPorts) {
    // Two segments (#13 at the storey's place, #15 at 2000,12000,0), a port
    // of each placed relative to its segment, the ports connected.
    const std::string segments =
        "#12=IFCLOCALPLACEMENT(#7,#4);\n#13=IFCFLOWSEGMENT('0SegmentA000000000001',#90,'A',$,$,#12,$,$);\n"
        "#14=IFCCARTESIANPOINT((2000.,12000.,0.));\n#30=IFCAXIS2PLACEMENT3D(#14,$,$);\n"
        "#31=IFCLOCALPLACEMENT(#7,#30);\n#15=IFCFLOWSEGMENT('0SegmentB000000000001',#90,'B',$,$,#31,$,$);\n"
        "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',#90,$,$,(#13,#15),#10);\n"
        "#17=IFCLOCALPLACEMENT(#12,#4);\n#18=IFCDISTRIBUTIONPORT('0PortA000000000000001',#90,'PA',$,$,#17,$,.SOURCE.);\n"
        "#19=IFCLOCALPLACEMENT(#31,#4);\n#20=IFCDISTRIBUTIONPORT('0PortB000000000000001',#90,'PB',$,$,#19,$,.SINK.);\n"
        "#23=IFCRELCONNECTSPORTS('0PortsAB0000000000001',#90,$,$,#18,#20,$);\n";
    const std::string ifc2x3Head =
        "#91=IFCPERSON($,'P',$,$,$,$,$,$);\n#92=IFCORGANIZATION($,'O',$,$,$);\n"
        "#93=IFCPERSONANDORGANIZATION(#91,#92,$);\n#94=IFCAPPLICATION(#92,'1','A','A');\n"
        "#90=IFCOWNERHISTORY(#93,#94,$,.ADDED.,$,$,$,0);\n"
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
        "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
        "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
        "#6=IFCPROJECT('0Project00000000000001',#90,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
        "#8=IFCBUILDING('0Building0000000000001',#90,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);\n"
        "#9=IFCRELAGGREGATES('0ProjectBuilding00001',#90,$,$,#6,(#8));\n"
        "#10=IFCBUILDINGSTOREY('0Storey00000000000001',#90,'S',$,$,#7,$,$,.ELEMENT.,0.);\n"
        "#11=IFCRELAGGREGATES('0BuildingStorey000001',#90,$,$,#8,(#10));\n";
    std::string ifc4 = std::string(kIfc4Storey) + segments;
    // The later schemas give a port a flow direction, a type and a system type.
    for (const char* direction : {".SOURCE.);", ".SINK.);"})
        ifc4.replace(ifc4.find(direction), std::strlen(direction),
                     std::string(direction).substr(0, std::strlen(direction) - 2) + ",$,$);");
    for (size_t at = ifc4.find("#90"); at != std::string::npos; at = ifc4.find("#90"))
        ifc4.replace(at, 3, "$");
    struct Schema {
        const char* name;
        std::string model;
    } schemas[] = {
        {"IFC2X3", StepFile("IFC2X3", ifc2x3Head + segments +
                                          "#21=IFCRELCONNECTSPORTTOELEMENT('0PortARel000000000001',#90,$,$,#18,#13);\n"
                                          "#22=IFCRELCONNECTSPORTTOELEMENT('0PortBRel000000000001',#90,$,$,#20,#15);\n")},
        {"IFC4", StepFile("IFC4", ifc4 + "#21=IFCRELNESTS('0PortARel000000000001',$,$,$,#13,(#18));\n"
                                         "#22=IFCRELNESTS('0PortBRel000000000001',$,$,$,#15,(#20));\n")},
    };
    struct Case {
        std::vector<std::string> mode;
        size_t segments, ports, connections;  // per copy; a port's relationship to its element each
    } cases[] = {
        {{"--mode", "selected", "--select", "13"}, 1, 1, 0},
        {{"--mode", "selected", "--select", "13", "--select", "15"}, 2, 2, 1},
        {{"--mode", "active"}, 2, 2, 1},
        {{"--mode", "active", "--deactivate", "15"}, 1, 1, 0},
        {{"--mode", "visible", "--hide", "13"}, 1, 1, 0},
    };
    for (const Schema& schema : schemas) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.name).c_str())) continue;
        MergeWithACopyInEachMode(schema.model, cases, schema.name, [](const Case& c, const std::string& text,
                                                                      size_t copies, const std::string& what) {
            EXPECT_EQ(Count(text, "=IFCFLOWSEGMENT("), c.segments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCDISTRIBUTIONPORT("), c.ports * copies) << what;
            EXPECT_EQ(Count(text, "=IFCRELCONNECTSPORTTOELEMENT(") + Count(text, "=IFCRELNESTS("), c.ports * copies)
                << what;
            EXPECT_EQ(Count(text, "=IFCRELCONNECTSPORTS("), c.connections * copies) << what;
            // Every placement is relative to another but the building's.
            EXPECT_EQ(Count(text, "=IFCLOCALPLACEMENT($,"), copies) << what;
        });
    }
}

// A system or group whose members are all left out, directly or through
// the groups it holds, is not written, nor what names it; a group without
// a member in its file stays.
TEST_F(CliTest, AGroupWhoseMembersAreAllLeftOutGoes) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    // The system (#20) serves the building and holds wall #13; group #22
    // holds group #24, which holds wall #15; system #26 serves the building
    // and holds nothing.
    const std::string model = StepFile(
        "IFC4", std::string(kIfc4Storey) +
                    "#12=IFCLOCALPLACEMENT(#7,#4);\n#13=IFCWALL('0Wall0000000000000001',$,'W1',$,$,#12,$,$,$);\n"
                    "#15=IFCWALL('0Wall0000000000000002',$,'W2',$,$,#12,$,$,$);\n"
                    "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',$,$,$,(#13,#15),#10);\n"
                    "#20=IFCDISTRIBUTIONSYSTEM('0System00000000000001',$,'Sys',$,$,$,$);\n"
                    "#21=IFCRELASSIGNSTOGROUP('0SystemMembers0000001',$,$,$,(#13),$,#20);\n"
                    "#28=IFCRELSERVICESBUILDINGS('0SystemServes00000001',$,$,$,#20,(#8));\n"
                    "#22=IFCGROUP('0GroupOuter0000000001',$,'Outer',$,$);\n"
                    "#24=IFCGROUP('0GroupInner0000000001',$,'Inner',$,$);\n"
                    "#23=IFCRELASSIGNSTOGROUP('0OuterMembers00000001',$,$,$,(#24),$,#22);\n"
                    "#25=IFCRELASSIGNSTOGROUP('0InnerMembers00000001',$,$,$,(#15),$,#24);\n"
                    "#26=IFCSYSTEM('0SystemEmpty000000001',$,'Empty',$,$);\n"
                    "#27=IFCRELSERVICESBUILDINGS('0EmptyServes000000001',$,$,$,#26,(#8));\n");
    struct Case {
        std::vector<std::string> mode;
        size_t systems, groups, assignments, services;  // per copy
    } cases[] = {
        {{"--mode", "active"}, 1, 2, 3, 2},
        {{"--mode", "visible", "--hide", "13"}, 0, 2, 2, 1},
        {{"--mode", "visible", "--hide", "15"}, 1, 0, 1, 2},
        {{"--mode", "active", "--deactivate", "IfcWall"}, 0, 0, 0, 1},
        {{"--mode", "selected", "--select", "10", "--select", "15"}, 0, 2, 2, 1},
    };
    MergeWithACopyInEachMode(model, cases, "groups", [](const Case& c, const std::string& text, size_t copies,
                                                         const std::string& what) {
        EXPECT_EQ(Count(text, "=IFCDISTRIBUTIONSYSTEM("), c.systems * copies) << what;
        EXPECT_EQ(Count(text, "=IFCGROUP("), c.groups * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOGROUP("), c.assignments * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELSERVICESBUILDINGS("), c.services * copies) << what;
        EXPECT_EQ(Count(text, "=IFCSYSTEM("), copies) << what;
    });
}

// The statement of the instance numbered `number` ("#12"), from its class
// name on, or empty.
std::string StatementOf(const std::string& text, const std::string& number) {
    const size_t at = text.find("\n" + number + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + 1 + number.size() + 1;
    return text.substr(from, text.find(";\n", from) - from);
}

// The attributes of a statement whose texts hold no comma, as written.
std::vector<std::string> Fields(const std::string& statement) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(statement.substr(statement.find('(') + 1));
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

// How many statements of `type` name `number` among their references.
size_t Naming(const std::string& text, const std::string& type, const std::string& number) {
    size_t count = 0;
    for (size_t at = text.find("=" + type + "("); at != std::string::npos; at = text.find("=" + type + "(", at + 1)) {
        const std::string statement = text.substr(at, text.find(";\n", at) - at);
        for (const char* end : {",", ")"})
            if (statement.find(number + end) != std::string::npos) {
                ++count;
                break;
            }
    }
    return count;
}

// A window left out takes its material with it, and with the material the
// relationships among resources that relate nothing else: the material's
// classification and its constraint. The classification reference and the
// constraint stay while a kept window is classified and constrained by
// them; the file never holds a relationship relating nothing ("()").
TEST_F(CliTest, ARelationshipAmongResourcesGoesWithWhatItRelates) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = StepFile(
        "IFC4", std::string(kIfc4Storey) +
                    "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                    "#13=IFCWINDOW('0Window000000000000001',$,'W1',$,$,#12,$,$,$,$,$,$,$);\n"
                    "#14=IFCWINDOW('0Window000000000000002',$,'W2',$,$,#12,$,$,$,$,$,$,$);\n"
                    "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',$,$,$,(#13,#14),#10);\n"
                    "#20=IFCMATERIAL('Glass',$,$);\n"
                    "#21=IFCRELASSOCIATESMATERIAL('0WindowMaterial0000001',$,$,$,(#13),#20);\n"
                    "#22=IFCCLASSIFICATIONREFERENCE($,'31.10',$,$,$,$);\n"
                    "#23=IFCRELASSOCIATESCLASSIFICATION('0WindowClass0000000001',$,$,$,(#14),#22);\n"
                    "#24=IFCEXTERNALREFERENCERELATIONSHIP('MatClass',$,#22,(#20));\n"
                    "#25=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                    "#26=IFCRELASSOCIATESCONSTRAINT('0WindowConstraint00001',$,$,$,(#14),$,#25);\n"
                    "#27=IFCRESOURCECONSTRAINTRELATIONSHIP('MatConstr',$,#25,(#20));\n");
    struct Case {
        std::vector<std::string> mode;
        size_t windows, material, classified;  // per copy; classified: W2's classification and constraint
    } cases[] = {
        {{"--mode", "selected", "--select", "14"}, 1, 0, 1},
        {{"--mode", "visible", "--hide", "13"}, 1, 0, 1},
        {{"--mode", "active", "--deactivate", "13"}, 1, 0, 1},
        {{"--mode", "active"}, 2, 1, 1},
        {{"--mode", "visible", "--hide", "13", "--hide", "14"}, 0, 0, 0},
    };
    MergeWithACopyInEachMode(model, cases, "resources", [](const Case& c, const std::string& text, size_t copies,
                                                            const std::string& what) {
        EXPECT_EQ(Count(text, "=IFCWINDOW("), c.windows * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), c.material * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCLASSIFICATION("), c.classified * copies) << what;
        EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCONSTRAINT("), c.classified * copies) << what;
        // Resources are not objects: whether the copies share them is the
        // merge's matter; whether they are written at all is the choice's.
        EXPECT_EQ(Count(text, "=IFCMATERIAL(") > 0, c.material > 0) << what;
        EXPECT_EQ(Count(text, "=IFCEXTERNALREFERENCERELATIONSHIP(") > 0, c.material > 0) << what;
        EXPECT_EQ(Count(text, "=IFCRESOURCECONSTRAINTRELATIONSHIP(") > 0, c.material > 0) << what;
        EXPECT_EQ(Count(text, "=IFCCLASSIFICATIONREFERENCE(") > 0, c.classified > 0) << what;
        EXPECT_EQ(Count(text, "=IFCOBJECTIVE(") > 0, c.classified > 0) << what;
        EXPECT_EQ(Count(text, ",());"), 0u) << what;
    });
}

// A kept resource keeps what its resource relationships make it a whole of:
// a composite material its constituent, a document its child, an approval,
// organization or objective the ones related to it, though the left-out
// wall used each related resource too (its material, document, approval or
// constraint, the organization of its owner history). In the earlier schema
// and a later one.
TEST_F(CliTest, AKeptWholeKeepsWhatItsResourceRelationshipsMakeItOf) {
    // The owner histories of the two walls: W1's user works for the whole
    // organization, W2's for the related one.
    const std::string histories =
        "#50=IFCORGANIZATION($,'Holding',$,$,$);\n"
        "#51=IFCORGANIZATION($,'Branch',$,$,$);\n"
        "#52=IFCORGANIZATIONRELATIONSHIP($,$,#50,(#51));\n"
        "#55=IFCPERSON($,'Doe',$,$,$,$,$,$);\n"
        "#56=IFCPERSONANDORGANIZATION(#55,#50,$);\n"
        "#57=IFCPERSONANDORGANIZATION(#55,#51,$);\n"
        "#58=IFCAPPLICATION(#50,'1','Modeller','Modeller');\n"
        "#59=IFCOWNERHISTORY(#56,#58,$,.NOCHANGE.,$,$,$,0);\n"
        "#60=IFCOWNERHISTORY(#57,#58,$,.NOCHANGE.,$,$,$,0);\n";
    struct Schema {
        const char* name;
        std::string model;
        std::vector<std::string> relationships;  // each written with its whole and related resource
        std::vector<std::string> related;        // the text of each related resource
    };
    std::vector<Schema> schemas;
    if (StepParser::FindSchema(L"IFC4"))
        schemas.push_back(
            {"IFC4",
             StepFile("IFC4", std::string(kIfc4Storey) + histories +
                                  "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                                  "#13=IFCWALL('0Wall0000000000000001',#59,'W1',$,$,#12,$,$,$);\n"
                                  "#14=IFCWALL('0Wall0000000000000002',#60,'W2',$,$,#12,$,$,$);\n"
                                  "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',$,$,$,(#13,#14),"
                                  "#10);\n"
                                  "#20=IFCMATERIAL('Composite',$,$);\n"
                                  "#21=IFCMATERIAL('Sand',$,$);\n"
                                  "#22=IFCMATERIALRELATIONSHIP('Composite is made of sand',$,#20,(#21),$);\n"
                                  "#23=IFCRELASSOCIATESMATERIAL('0WallMaterial000000001',$,$,$,(#13),#20);\n"
                                  "#24=IFCRELASSOCIATESMATERIAL('0WallMaterial000000002',$,$,$,(#14),#21);\n"
                                  "#30=IFCDOCUMENTINFORMATION('D1','Manual',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#31=IFCDOCUMENTINFORMATION('D1.1','Appendix',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                                  "#32=IFCDOCUMENTINFORMATIONRELATIONSHIP($,$,#30,(#31),'Appendix');\n"
                                  "#33=IFCRELASSOCIATESDOCUMENT('0WallDocument000000001',$,$,$,(#13),#30);\n"
                                  "#34=IFCRELASSOCIATESDOCUMENT('0WallDocument000000002',$,$,$,(#14),#31);\n"
                                  "#40=IFCAPPROVAL('A1','Design',$,$,$,$,$,$,$);\n"
                                  "#41=IFCAPPROVAL('A1.1','Detail',$,$,$,$,$,$,$);\n"
                                  "#42=IFCAPPROVALRELATIONSHIP($,$,#40,(#41));\n"
                                  "#43=IFCRELASSOCIATESAPPROVAL('0WallApproval000000001',$,$,$,(#13),#40);\n"
                                  "#44=IFCRELASSOCIATESAPPROVAL('0WallApproval000000002',$,$,$,(#14),#41);\n"),
             {"IFCMATERIALRELATIONSHIP", "IFCDOCUMENTINFORMATIONRELATIONSHIP", "IFCAPPROVALRELATIONSHIP",
              "IFCORGANIZATIONRELATIONSHIP"},
             {"'Sand'", "'Appendix',$", "'Detail'", "'Branch'"}});
    if (StepParser::FindSchema(L"IFC2X3")) {
        // Every object of this schema names an owner history.
        std::string storey = kIfc4Storey;
        for (const std::string object : {"PROJECT('", "BUILDING('", "RELAGGREGATES('", "BUILDINGSTOREY('"})
            for (size_t at = storey.find(object); at != std::string::npos; at = storey.find(object, at + 1)) {
                const size_t owner = storey.find("',$,", at) + 2;
                storey.replace(owner, 1, "#59");
            }
        schemas.push_back(
            {"IFC2X3",
             StepFile("IFC2X3",
                      storey + histories +
                          "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                          "#13=IFCWALL('0Wall0000000000000001',#59,'W1',$,$,#12,$,$);\n"
                          "#14=IFCWALL('0Wall0000000000000002',#60,'W2',$,$,#12,$,$);\n"
                          "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',#59,$,$,(#13,#14),#10);\n"
                          "#20=IFCOBJECTIVE('Tight',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                          "#21=IFCOBJECTIVE('Sealed joints',$,.HARD.,$,$,$,$,$,$,.REQUIREMENT.,$);\n"
                          "#22=IFCCONSTRAINTAGGREGATIONRELATIONSHIP($,$,#20,(#21),.LOGICALAND.);\n"
                          "#23=IFCRELASSOCIATESCONSTRAINT('0WallConstraint000001',#59,$,$,(#13),'Tight',#20);\n"
                          "#24=IFCRELASSOCIATESCONSTRAINT('0WallConstraint000002',#60,$,$,(#14),'Sealed',#21);\n"
                          "#30=IFCDOCUMENTINFORMATION('D1','Manual',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                          "#31=IFCDOCUMENTINFORMATION('D1.1','Appendix',$,$,$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
                          "#32=IFCDOCUMENTINFORMATIONRELATIONSHIP(#30,(#31),'Appendix');\n"
                          "#33=IFCRELASSOCIATESDOCUMENT('0WallDocument000000001',#59,$,$,(#13),#30);\n"
                          "#34=IFCRELASSOCIATESDOCUMENT('0WallDocument000000002',#60,$,$,(#14),#31);\n"),
             {"IFCCONSTRAINTAGGREGATIONRELATIONSHIP", "IFCDOCUMENTINFORMATIONRELATIONSHIP",
              "IFCORGANIZATIONRELATIONSHIP"},
             {"'Sealed joints'", "'Appendix',$", "'Branch'"}});
    }
    if (schemas.empty()) GTEST_SKIP() << "the toolkit has neither schema's classes";
    struct Case {
        std::vector<std::string> mode;
    } cases[] = {
        {{"--mode", "selected", "--select", "13"}},
        {{"--mode", "visible", "--hide", "14"}},
        {{"--mode", "active", "--deactivate", "14"}},
    };
    for (const Schema& schema : schemas)
        MergeWithACopyInEachMode(schema.model, cases, schema.name, [&schema](const Case&, const std::string& text,
                                                                             size_t copies, const std::string& what) {
            EXPECT_EQ(Count(text, "=IFCWALL("), copies) << what;
            // Whether the copies share the resources is the merge's matter;
            // each relationship is written with its related resource.
            for (const std::string& relationship : schema.relationships)
                EXPECT_GE(Count(text, "=" + relationship + "("), 1u) << what << ": " << relationship;
            for (const std::string& related : schema.related)
                EXPECT_NE(text.find(related), std::string::npos) << what << ": " << related;
            EXPECT_EQ(Count(text, ",());"), 0u) << what;
        });
}

// The attributes of the one statement of `type` in text, as Fields gives them.
std::vector<std::string> FieldsOfThe(const std::string& text, const std::string& type) {
    const size_t at = text.find("=" + type + "(");
    if (at == std::string::npos || text.find("=" + type + "(", at + 1) != std::string::npos) return {};
    return Fields(text.substr(at + 1, text.find(";\n", at) - at - 1));
}

// A building written because a selected wall belongs to it keeps its
// values and what they name (its address, its owner history), but not its
// representation, in the earlier schema and the later ones.
TEST_F(CliTest, AWholeWrittenForAKeptObjectKeepsItsValues) {
    struct Case {
        const char* what;
        std::string model;
        const char* wall;
        size_t fields, address;  // the building's attribute count, and where its address stands
    };
    std::vector<Case> cases;
    if (StepParser::FindSchema(L"IFC4")) {
        std::string storey = kIfc4Storey;
        const std::string building = "#8=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);";
        storey.replace(storey.find(building), building.size(),
                       "#8=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,#41,$,.ELEMENT.,$,$,#40);");
        cases.push_back(
            {"IFC4 fixture",
             StepFile("IFC4", storey +
                                  "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                                  "#13=IFCWALL('0Wall0000000000000001',$,'W1',$,$,#12,$,$,$);\n"
                                  "#14=IFCWALL('0Wall0000000000000002',$,'W2',$,$,#12,$,$,$);\n"
                                  "#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents0000001',$,$,$,(#13,#14),"
                                  "#10);\n"
                                  "#40=IFCPOSTALADDRESS($,$,$,$,('Main Street 1'),$,'Town',$,$,'Country');\n"
                                  "#41=IFCPRODUCTDEFINITIONSHAPE($,$,(#42));\n"
                                  "#42=IFCSHAPEREPRESENTATION(#5,'Body','PointCloud',(#43));\n"
                                  "#43=IFCCARTESIANPOINT((5.,5.,0.));\n"),
             "13", 12, 11});
    }
    const fs::path duplex = fs::path(BREVANT_CORPUS_DIR) / "duplex.ifc";
    if (StepParser::FindSchema(L"IFC2X3") && fs::exists(duplex))
        cases.push_back({"duplex", ReadAll(duplex), "4131", 12, 11});
    if (cases.empty()) GTEST_SKIP() << "neither model can be read here";
    for (const Case& c : cases) {
        const fs::path first = dir / "model.ifc", second = dir / "model_copy.ifc";
        std::ofstream(first, std::ios::binary) << c.model;
        std::ofstream(second, std::ios::binary) << c.model;
        const std::string text = MergedValidly({"--mode", "selected", "--select", c.wall}, true, first, second, c.what);
        ASSERT_FALSE(text.empty()) << c.what;
        std::vector<std::string> fields = FieldsOfThe(text, "IFCBUILDING");
        ASSERT_EQ(fields.size(), c.fields) << c.what << "\n" << text;
        EXPECT_EQ(fields[6], "$") << c.what;  // no representation
        std::string address = fields[c.address];
        if (!address.empty() && address.back() == ')') address.pop_back();
        EXPECT_EQ(StatementOf(text, address).rfind("IFCPOSTALADDRESS(", 0), 0u) << c.what << ": " << address;
        if (fields[1] != "$") {
            EXPECT_EQ(StatementOf(text, fields[1]).rfind("IFCOWNERHISTORY(", 0), 0u) << c.what;
        }
    }
}

// The statements of `type` in text, each from its class name on.
std::vector<std::string> StatementsOf(const std::string& text, const std::string& type) {
    std::vector<std::string> found;
    for (size_t at = text.find("=" + type + "("); at != std::string::npos; at = text.find("=" + type + "(", at + 1))
        found.push_back(text.substr(at + 1, text.find(";\n", at) - at - 1));
    return found;
}

// The entity a field names, its brackets taken off ("(#30))" names #30).
std::string Named(std::string field) {
    std::erase_if(field, [](char c) { return c == '(' || c == ')'; });
    return field;
}

// A fixture of the later schemas as the earlier one writes it: every object
// and relationship names an owner history (#90 where it names none), a wall
// has no predefined type and a material only a name. GlobalIds are written
// short ('0Name') and padded here to their 22 characters.
std::string FixtureIn(const std::string& schema, std::string data) {
    static const std::regex shortId("'(0[A-Za-z0-9]*)'");
    std::string padded;
    std::sregex_iterator at(data.begin(), data.end(), shortId), end;
    size_t from = 0;
    for (; at != end; ++at) {
        const std::string id = (*at)[1].str();
        padded += data.substr(from, at->position() - from) + "'" + id +
                  std::string(22 - std::min<size_t>(id.size(), 22), '0') + "'";
        from = at->position() + at->length();
    }
    data = padded + data.substr(from);
    if (schema == "IFC2X3") {
        data = std::regex_replace(data, std::regex("\\('(0[A-Za-z0-9]{21})',\\$,"), "('$1',#90,");
        data = std::regex_replace(data, std::regex("(=IFCWALL\\([^;]*),\\$\\);"), "$1);");
        data = std::regex_replace(data, std::regex("IFCMATERIAL\\(('[^']*'),\\$,\\$\\)"), "IFCMATERIAL($1)");
        data +=
            "#90=IFCOWNERHISTORY(#93,#94,$,.ADDED.,$,$,$,0);\n#91=IFCPERSON($,'P',$,$,$,$,$,$);\n"
            "#92=IFCORGANIZATION($,'O',$,$,$);\n#93=IFCPERSONANDORGANIZATION(#91,#92,$);\n"
            "#94=IFCAPPLICATION(#92,'1','A','A');\n";
    }
    return StepFile(schema, data);
}

// What a kept instance uses stays with it, whoever else used it, and a
// relationship stays while its own ends do: a left-out object takes only
// what nothing written uses, in every mode, with either GlobalId answer and
// in each schema that has the classes. Each fixture holds walls W1 (#13),
// W2 (#14) and W3 (#15) in a storey; W2 and what `left` names are left out.
struct KeptUseCase {
    const char* what;
    std::vector<std::string> schemas;
    std::function<std::string(const std::string& schema)> data;
    std::vector<std::string> left, selected;  // left out besides W2; selected in mode selected
    std::function<void(const std::string& text, size_t copies, const std::string& schema, const std::string& what)>
        check;
};

const std::vector<KeptUseCase>& KeptUseCases() {
    static const std::vector<KeptUseCase> cases = [] {
        const std::string walls =
            std::string(kIfc4Storey) +
            "#12=IFCLOCALPLACEMENT(#7,#4);\n"
            "#13=IFCWALL('0W1',$,'W1',$,$,#12,$,$,$);\n#14=IFCWALL('0W2',#95,'W2',$,$,#12,$,$,$);\n"
            "#15=IFCWALL('0W3',$,'W3',$,$,#12,$,$,$);\n"
            "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14,#15),#10);\n"
            "#95=IFCOWNERHISTORY(#93,#94,$,.MODIFIED.,$,$,$,1);\n";
        // A second owner history (#95) on the hidden wall, the containment, a
        // property set and a type of the kept walls; in the earlier schema on
        // the aggregations too, which took the project with them.
        const std::string sharedHistory =
            "#20=IFCPROPERTYSINGLEVALUE('Reference',$,IFCLABEL('R1'),$);\n"
            "#21=IFCPROPERTYSET('0Pset',#95,'Pset_WallCommon',$,(#20));\n"
            "#22=IFCRELDEFINESBYPROPERTIES('0DefinesPset',#95,$,$,(#13,#15),#21);\n"
            "#23=IFCWALLTYPE('0WallType',#95,'Brick',$,$,$,$,$,$,.STANDARD.);\n"
            "#24=IFCRELDEFINESBYTYPE('0Typing',#95,$,$,(#13,#15),#23);\n";
        const std::string historiesOfIfc4 =
            "#91=IFCPERSON($,'P',$,$,$,$,$,$);\n#92=IFCORGANIZATION($,'O',$,$,$);\n"
            "#93=IFCPERSONANDORGANIZATION(#91,#92,$);\n#94=IFCAPPLICATION(#92,'1','A','A');\n";
        // The second owner history on the containment; with onAggregations,
        // in the earlier schema on the aggregations above the storey too.
        auto withHistory = [](const std::string& schema, std::string data, bool onAggregations = false) {
            for (const char* owned : {"'0Contents',$", "'0ProjectBuilding00001',$", "'0BuildingStorey000001',$"})
                if ((onAggregations && schema == "IFC2X3") || std::string(owned) == "'0Contents',$") {
                    const size_t at = data.find(owned);
                    data.replace(at + std::strlen(owned) - 1, 1, "#95");
                }
            return data;
        };
        const std::vector<std::string> all = {"IFC2X3", "IFC4", "IFC4X3_ADD2"}, later = {"IFC4", "IFC4X3_ADD2"};
        const std::vector<std::string> keptWalls = {"13", "15"};
        return std::vector<KeptUseCase>{
            {"a second owner history",
             all,
             [=](const std::string& schema) {
                 return withHistory(schema, walls + sharedHistory + (schema == "IFC2X3" ? "" : historiesOfIfc4), true);
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCPROJECT("), 1u) << what;
                 EXPECT_EQ(Count(text, "=IFCWALL("), 2 * copies) << what;
                 // The kept walls of the later schemas have none; every other
                 // instance that had one keeps it.
                 for (const char* type :
                      {"IFCWALL", "IFCRELCONTAINEDINSPATIALSTRUCTURE", "IFCRELAGGREGATES", "IFCPROPERTYSET",
                       "IFCRELDEFINESBYPROPERTIES", "IFCWALLTYPE", "IFCRELDEFINESBYTYPE"}) {
                     const std::vector<std::string> statements = StatementsOf(text, type);
                     EXPECT_FALSE(statements.empty()) << what << ": " << type;
                     for (const std::string& statement : statements) {
                         const std::string history = Fields(statement)[1];
                         if (history == "$") {
                             EXPECT_TRUE(schema != "IFC2X3" &&
                                         (std::string(type) == "IFCWALL" || std::string(type) == "IFCRELAGGREGATES"))
                                 << what << ": " << statement;
                         } else {
                             EXPECT_EQ(StatementOf(text, history).rfind("IFCOWNERHISTORY(", 0), 0u)
                                 << what << ": " << statement;
                         }
                     }
                 }
             }},
            {"a quantity and a cost value of a left-out cost item",
             later,
             [=](const std::string& schema) {
                 return withHistory(schema, walls + historiesOfIfc4) +
                        "#30=IFCQUANTITYLENGTH('Length',$,$,5000.,$);\n"
                        "#31=IFCELEMENTQUANTITY('0Qto',$,'Qto_WallBaseQuantities',$,$,(#30));\n"
                        "#32=IFCRELDEFINESBYPROPERTIES('0DefinesQto',$,$,$,(#13),#31);\n"
                        "#33=IFCCOSTVALUE('Rate',$,IFCMONETARYMEASURE(12.5),$,$,$,$,$,$,$);\n"
                        "#34=IFCCOSTITEM('0CostLeft',$,'Left cost',$,$,$,$,(#33),(#30));\n"
                        "#35=IFCRELASSIGNSTOCONTROL('0CostOfW2',$,$,$,(#14),$,#34);\n"
                        "#36=IFCCOSTITEM('0CostKept',$,'Kept cost',$,$,$,$,(#33),$);\n"
                        "#37=IFCRELASSIGNSTOCONTROL('0CostOfW1',$,$,$,(#13),$,#36);\n"
                        "#38=IFCCOSTSCHEDULE('0Costs',$,'Costs',$,$,$,$,$,$,$);\n"
                        "#39=IFCRELNESTS('0CostItems',$,$,$,#38,(#34,#36));\n";
             },
             {"34"},
             {"13", "15", "36"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'Left cost'"), 0u) << what;
                 const std::vector<std::string> quantities = StatementsOf(text, "IFCELEMENTQUANTITY");
                 EXPECT_EQ(quantities.size(), copies) << what;
                 for (const std::string& set : quantities)
                     EXPECT_EQ(StatementOf(text, Named(Fields(set)[5])).rfind("IFCQUANTITYLENGTH(", 0), 0u)
                         << what << ": " << set;
                 const std::vector<std::string> kept = StatementsOf(text, "IFCCOSTITEM");
                 EXPECT_EQ(kept.size(), copies) << what;
                 for (const std::string& item : kept) EXPECT_NE(Fields(item)[7], "$") << what << ": " << item;
             }},
            {"a creator of a left-out schedule who is a kept actor",
             all,
             [=](const std::string& schema) {
                 const std::string schedule =
                     schema == "IFC2X3"
                         ? "#44=IFCCALENDARDATE(1,1,2026);\n"
                           "#41=IFCWORKSCHEDULE('0Schedule',$,'Schedule',$,$,'WS',#44,(#40),$,$,$,#44,$,$,$);\n"
                         : "#41=IFCWORKSCHEDULE('0Schedule',$,'Schedule',$,$,$,'2026-01-01T00:00:00',(#40),$,$,$,"
                           "'2026-01-01T00:00:00',$,$);\n";
                 const std::string plan = schema == "IFC2X3"
                                              ? "#46=IFCWORKPLAN('0Plan',$,'Plan',$,$,'WP',#44,$,$,$,$,#44,$,$,$);\n"
                                              : "#46=IFCWORKPLAN('0Plan',$,'Plan',$,$,$,'2026-01-01T00:00:00',$,$,$,$,"
                                                "'2026-01-01T00:00:00',$,$);\n";
                 return withHistory(schema, walls + (schema == "IFC2X3" ? "" : historiesOfIfc4)) +
                        "#40=IFCPERSON($,'Creator',$,$,$,$,$,$);\n" + schedule +
                        "#42=IFCRELASSIGNSTOCONTROL('0ScheduleOfW2',$,$,$,(#14),$,#41);\n"
                        "#43=IFCACTOR('0Actor',$,'Actor',$,$,#40);\n"
                        "#45=IFCRELASSIGNSTOACTOR('0ActorOfW1',$,$,$,(#13),$,#43,$);\n" +
                        plan + "#47=IFCRELAGGREGATES('0PlanSchedules',$,$,$,#46,(#41));\n";
             },
             {"41"},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCWORKSCHEDULE("), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOACTOR("), copies) << what;
                 const std::vector<std::string> actors = StatementsOf(text, "IFCACTOR");
                 EXPECT_EQ(actors.size(), copies) << what;
                 for (const std::string& actor : actors) {
                     EXPECT_EQ(StatementOf(text, Named(Fields(actor)[5])).rfind("IFCPERSON($,'Creator'", 0), 0u)
                         << what << ": " << actor;
                 }
             }},
            {"an address of a left-out building that a kept organisation lists",
             all,
             [=](const std::string& schema) {
                 std::string data = withHistory(schema, walls + (schema == "IFC2X3" ? "" : historiesOfIfc4)) +
                                    "#50=IFCPOSTALADDRESS($,$,$,$,('Main Street 1'),$,'Town',$,$,'Country');\n"
                                    "#51=IFCORGANIZATION($,'Owner',$,$,(#50));\n#52=IFCPERSON($,'User',$,$,$,$,$,$);\n"
                                    "#53=IFCPERSONANDORGANIZATION(#52,#51,$);\n#54=IFCAPPLICATION(#51,'1','A','A');\n"
                                    "#55=IFCOWNERHISTORY(#53,#54,$,.ADDED.,$,$,$,0);\n"
                                    "#56=IFCBUILDING('0SecondBuilding',$,'B2',$,$,#7,$,$,.ELEMENT.,$,$,#50);\n"
                                    "#57=IFCRELAGGREGATES('0ProjectSecond',$,$,$,#6,(#56));\n";
                 // Only an unlisted instance, the containment, names the owner.
                 data.replace(data.find("'0Contents',#95"), 15, "'0Contents',#55");
                 return data;
             },
             {"56"},
             keptWalls,
             [](const std::string& text, size_t, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'B2'"), 0u) << what;
                 EXPECT_GE(Count(text, "=IFCORGANIZATION($,'Owner'"), 1u) << what;
                 for (const std::string& owner : StatementsOf(text, "IFCORGANIZATION"))
                     if (owner.find("'Owner'") != std::string::npos) {
                         EXPECT_EQ(StatementOf(text, Named(Fields(owner)[4])).rfind("IFCPOSTALADDRESS(", 0), 0u)
                             << what << ": " << owner;
                     }
             }},
            {"a placement of a left-out wall that an unlisted wall shares",
             all,
             [=](const std::string& schema) {
                 std::string data = withHistory(schema, walls + (schema == "IFC2X3" ? "" : historiesOfIfc4)) +
                                    "#60=IFCCARTESIANPOINT((100.,0.,0.));\n#61=IFCAXIS2PLACEMENT3D(#60,$,$);\n"
                                    "#62=IFCLOCALPLACEMENT(#7,#61);\n#63=IFCWALL('0W4',$,'W4',$,$,#62,$,$,$);\n"
                                    "#64=IFCRELREFERENCEDINSPATIALSTRUCTURE('0Referenced',$,$,$,(#63),#10);\n";
                 data.replace(data.find("'W2',$,$,#12"), 12, "'W2',$,$,#62");
                 return data;
             },
             {},
             keptWalls,  // the host does not list W4
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 ASSERT_EQ(Count(text, "'W4'"), copies) << what;
                 for (const std::string& wall : StatementsOf(text, "IFCWALL"))
                     if (wall.find("'W4'") != std::string::npos) {
                         EXPECT_EQ(StatementOf(text, Fields(wall)[5]).rfind("IFCLOCALPLACEMENT(", 0), 0u)
                             << what << ": " << wall;
                     }
                 EXPECT_EQ(Count(text, "=IFCCARTESIANPOINT((100.,0.,0.))"), copies > 1 ? 2u : 1u) << what;
             }},
            {"a parent and a corresponding boundary of left-out instances",
             later,
             [=](const std::string& schema) {
                 std::string data =
                     withHistory(schema, walls + historiesOfIfc4) +
                     "#70=IFCSPACE('0S1',$,'S1',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                     "#71=IFCSPACE('0S2',$,'S2',$,$,#12,$,$,.ELEMENT.,.INTERNAL.,$);\n"
                     "#72=IFCRELAGGREGATES('0StoreySpaces',$,$,$,#10,(#70,#71));\n"
                     "#73=IFCCOVERING('0Ceiling',$,'C',$,$,#12,$,$,.CEILING.);\n"
                     "#75=IFCRELSPACEBOUNDARY1STLEVEL('0B1',$,'B1',$,#70,#13,$,.PHYSICAL.,.INTERNAL.,$);\n"
                     "#76=IFCRELSPACEBOUNDARY1STLEVEL('0B2',$,'B2',$,#70,#73,$,.PHYSICAL.,.INTERNAL.,#75);\n"
                     "#77=IFCRELSPACEBOUNDARY2NDLEVEL('0B3',$,'B3',$,#70,#15,$,.PHYSICAL.,.INTERNAL.,$,#78);\n"
                     "#78=IFCRELSPACEBOUNDARY2NDLEVEL('0B4',$,'B4',$,#71,#15,$,.PHYSICAL.,.INTERNAL.,$,#77);\n";
                 data.replace(data.find("(#13,#14,#15),#10"), 17, "(#13,#14,#15,#73),#10");
                 return data;
             },
             {"71", "73"},
             {"13", "15", "70"},
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "'B1'"), copies) << what;
                 EXPECT_EQ(Count(text, "'B2'") + Count(text, "'B4'"), 0u) << what;
                 const std::vector<std::string> second = StatementsOf(text, "IFCRELSPACEBOUNDARY2NDLEVEL");
                 EXPECT_EQ(second.size(), copies) << what;
                 for (const std::string& boundary : second)
                     EXPECT_EQ(Fields(boundary)[10], "$)") << what << ": " << boundary;
             }},
            {"a property set of a left-out wall that a template and associations name",
             later,
             [=](const std::string& schema) {
                 return withHistory(schema, walls + historiesOfIfc4) +
                        "#80=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('F90'),$);\n"
                        "#81=IFCPROPERTYSET('0PsetLeft',$,'Pset_Left',$,(#80));\n"
                        "#82=IFCRELDEFINESBYPROPERTIES('0DefinesLeft',$,$,$,(#14),#81);\n"
                        "#83=IFCSIMPLEPROPERTYTEMPLATE('0RatingTemplate',$,'FireRating',$,.P_SINGLEVALUE.,'IfcLabel',$,"
                        "$,$,$,$,$);\n"
                        "#84=IFCPROPERTYSETTEMPLATE('0SetTemplate',$,'Pset_Left',$,.PSET_OCCURRENCEDRIVEN.,$,(#83));\n"
                        "#85=IFCRELDEFINESBYTEMPLATE('0ByTemplate',$,$,$,(#81),#84);\n"
                        "#86=IFCCLASSIFICATIONREFERENCE($,'X1',$,$,$,$);\n"
                        "#87=IFCRELASSOCIATESCLASSIFICATION('0Classified',$,$,$,(#81,#13),#86);\n"
                        "#88=IFCDOCUMENTREFERENCE($,'D1',$,$,$);\n"
                        "#89=IFCRELASSOCIATESDOCUMENT('0Documented',$,$,$,(#81),#88);\n";
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string&, const std::string& what) {
                 EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), 0u) << what;
                 EXPECT_EQ(Count(text, "'FireRating',$,IFCLABEL"), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELDEFINESBYTEMPLATE("), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESDOCUMENT("), 0u) << what;
                 // The classification is reduced to the kept wall.
                 const std::vector<std::string> classified = StatementsOf(text, "IFCRELASSOCIATESCLASSIFICATION");
                 EXPECT_EQ(classified.size(), copies) << what;
                 for (const std::string& c : classified)
                     EXPECT_EQ(StatementOf(text, Named(Fields(c)[4])).rfind("IFCWALL(", 0), 0u) << what << ": " << c;
             }},
            {"a type of a left-out wall, and one a library declares",
             all,
             [=](const std::string& schema) {
                 std::string data = withHistory(schema, walls + (schema == "IFC2X3" ? "" : historiesOfIfc4)) +
                                    "#100=IFCWALLTYPE('0TypeLeft',$,'T_Left',$,$,(#109),$,$,$,.STANDARD.);\n"
                                    "#101=IFCRELDEFINESBYTYPE('0TypingLeft',$,$,$,(#14),#100);\n"
                                    "#102=IFCMATERIAL('Brick',$,$);\n"
                                    "#103=IFCRELASSOCIATESMATERIAL('0TypeMaterial',$,$,$,(#100),#102);\n"
                                    "#111=IFCRELASSOCIATESMATERIAL('0WallMaterial',$,$,$,(#13),#102);\n"
                                    "#109=IFCPROPERTYSET('0TypePset',$,'Pset_Type',$,(#110));\n"
                                    "#110=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n";
                 if (schema != "IFC2X3")
                     data +=
                         "#104=IFCWALLTYPE('0TypeLibrary',$,'T_Lib',$,$,$,$,$,$,.STANDARD.);\n"
                         "#105=IFCRELDEFINESBYTYPE('0TypingLibrary',$,$,$,(#14),#104);\n"
                         "#106=IFCPROJECTLIBRARY('0Library',$,'Lib',$,$,$,$,$,$);\n"
                         "#107=IFCRELDECLARES('0LibraryTypes',$,$,$,#106,(#104));\n"
                         "#108=IFCRELDECLARES('0ProjectLibrary',$,$,$,#6,(#106));\n";
                 return data;
             },
             {},
             keptWalls,
             [](const std::string& text, size_t copies, const std::string& schema, const std::string& what) {
                 EXPECT_EQ(Count(text, "'T_Left'"), 0u) << what;
                 EXPECT_EQ(Count(text, "'Pset_Type'"), 0u) << what;
                 EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), copies) << what;  // the kept wall's
                 EXPECT_EQ(Count(text, "'T_Lib'"), schema == "IFC2X3" ? 0u : copies) << what;
             }},
        };
    }();
    return cases;
}

class KeptUseMerge : public CliTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(KeptUseMerge, WhatAKeptInstanceUsesStaysWithIt) {
    const KeptUseCase& c = KeptUseCases()[GetParam()];
    for (const std::string& schema : c.schemas) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.c_str()).c_str())) continue;
        const fs::path first = dir / "model.ifc", second = dir / "model_copy.ifc";
        std::ofstream(first, std::ios::binary) << FixtureIn(schema, c.data(schema));
        std::ofstream(second, std::ios::binary) << FixtureIn(schema, c.data(schema));
        std::vector<std::string> hidden = {"--mode", "visible", "--hide", "14"},
                                 inactive = {"--mode", "active", "--deactivate", "14"},
                                 selected = {"--mode", "selected"};
        for (const std::string& left : c.left) {
            hidden.insert(hidden.end(), {"--hide", left});
            inactive.insert(inactive.end(), {"--deactivate", left});
        }
        for (const std::string& kept : c.selected) selected.insert(selected.end(), {"--select", kept});
        for (const auto& mode : {hidden, inactive, selected})
            for (const bool keep : {true, false}) {
                const std::string what =
                    std::string(c.what) + ", " + schema + ", " + mode[1] + (keep ? ", keep" : ", new");
                const std::string text = MergedValidly(mode, keep, first, second, what);
                if (!text.empty()) c.check(text, keep ? 1 : 2, schema, what);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptUseMerge, ::testing::Range<size_t>(0, KeptUseCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = KeptUseCases()[info.param].what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// A merge that cannot join the projects (a model without one) ends with the
// error and exit status 1, and writes no merged file.
TEST_F(CliTest, AMergeWithoutAProjectToJoinWritesNothing) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string model = std::string(kIfc4Storey) + "#12=IFCLOCALPLACEMENT(#7,#4);\n"
                              "#13=IFCWALL('0Wall0000000000000001',$,'W1',$,$,#12,$,$,$);\n"
                              "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0StoreyContents000001',$,$,$,(#13),#10);\n";
    std::string unrooted = model;
    for (const char* gone : {"#6=", "#9="}) {
        const size_t at = unrooted.find(gone);
        unrooted.erase(at, unrooted.find('\n', at) + 1 - at);
    }
    const fs::path first = dir / "model.ifc", second = dir / "unrooted.ifc", output = dir / "merged.ifc";
    std::ofstream(first, std::ios::binary) << StepFile("IFC4", model);
    std::ofstream(second, std::ios::binary) << StepFile("IFC4", unrooted);
    const RunResult r = Run({"--guid", "new", "--output", output.string(), first.string(), second.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("couldn't find IfcProject entity"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(CliTest, TwoVersionsOfOneModelMergeWithWhatEachAdds) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // The first version: the example site with its walls typed by a wall
    // type. The second version: the west wall is gone, the north wall
    // renamed, and an inner wall with an opening added, which joins the
    // storey, the walls' shared property set, type and material.
    std::string base = ReadAll(Example("site.ifc"));
    const size_t end = base.find("ENDSEC;\nEND-ISO");
    ASSERT_NE(end, std::string::npos);
    base.insert(end,
                "#130=IFCWALLTYPE('0BrickWallType00000000',#5,'Brick wall',$,$,$,$,$,$,.STANDARD.);\n"
                "#131=IFCRELDEFINESBYTYPE('0BrickWallTyping000000',#5,$,$,(#46,#56,#66,#76),#130);\n");
    std::string second = base;
    auto replace = [&second](const std::string& what, const std::string& with) {
        const size_t at = second.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        second.replace(at, what.size(), with);
    };
    for (const char* gone : {"#60=", "#61=", "#62=", "#63=", "#64=", "#65=", "#66="}) {
        const size_t at = second.find(std::string("\n") + gone) + 1;
        ASSERT_NE(at, 0u) << gone;
        second.erase(at, second.find('\n', at) + 1 - at);
    }
    replace("(#46,#56,#66,#76,#89,#102)", "(#46,#56,#76,#89,#102,#120)");
    replace("(#46,#56,#66,#76),#107", "(#46,#56,#76,#120),#107");
    replace("(#46,#56,#66,#76),#109", "(#46,#56,#76,#120),#109");
    replace("(#46,#56,#66,#76),#130", "(#46,#56,#76,#120),#130");
    replace("'Wall north'", "'Wall north, second version'");
    replace("ENDSEC;\nEND-ISO",
            "#111=IFCCARTESIANPOINT((4900.,200.,0.));\n"
            "#112=IFCAXIS2PLACEMENT3D(#111,$,$);\n"
            "#113=IFCLOCALPLACEMENT(#24,#112);\n"
            "#114=IFCEXTRUDEDAREASOLID(#35,#15,#13,3000.);\n"
            "#115=IFCSHAPEREPRESENTATION(#18,'Body','SweptSolid',(#114));\n"
            "#116=IFCPRODUCTDEFINITIONSHAPE($,$,(#115));\n"
            "#120=IFCWALL('0InnerWall0000000000AB',#5,'Wall inner',$,$,#113,#116,$,.STANDARD.);\n"
            "#121=IFCOPENINGELEMENT('0InnerOpening000000000',#5,'Inner opening',$,$,#122,$,$,.OPENING.);\n"
            "#122=IFCLOCALPLACEMENT(#113,#15);\n"
            "#123=IFCRELVOIDSELEMENT('0InnerVoids00000000000',#5,$,$,#120,#121);\n"
            "ENDSEC;\nEND-ISO");
    const fs::path first = dir / "site.ifc", later = dir / "site_v2.ifc";
    std::ofstream(first, std::ios::binary) << base;
    std::ofstream(later, std::ios::binary) << second;

    const std::vector<std::vector<std::string>> modes = {
        {"--mode", "active"},
        {"--mode", "visible"},
        {"--mode", "selected", "--select", "1:IfcWall", "--select", "2:IfcWall"},
    };
    for (const auto& mode : modes) {
        for (const bool keep : {true, false}) {
            const std::string what = mode[1] + (keep ? " keep" : " new");
            const std::string text = MergedValidly(mode, keep, first, later, what);
            ASSERT_FALSE(text.empty()) << what;

            // The added wall, once, with its geometry, its storey, the
            // shared property set, one type, one material and its opening.
            ASSERT_EQ(Count(text, "'Wall inner'"), 1u) << what;
            const size_t at = text.rfind('\n', text.find("'Wall inner'")) + 1;
            const std::string wall = text.substr(at, text.find('=', at) - at);
            const std::vector<std::string> fields = Fields(StatementOf(text, wall));
            ASSERT_GT(fields.size(), 6u) << what;
            EXPECT_EQ(StatementOf(text, fields[6]).rfind("IFCPRODUCTDEFINITIONSHAPE(", 0), 0u) << what;
            EXPECT_EQ(Naming(text, "IFCRELCONTAINEDINSPATIALSTRUCTURE", wall), 1u) << what;
            EXPECT_EQ(Naming(text, "IFCRELDEFINESBYPROPERTIES", wall), 1u) << what;
            EXPECT_EQ(Naming(text, "IFCRELDEFINESBYTYPE", wall), 1u) << what;
            EXPECT_EQ(Naming(text, "IFCRELASSOCIATESMATERIAL", wall), 1u) << what;
            // A selected wall keeps its openings.
            const size_t openings = 1u;
            EXPECT_EQ(Naming(text, "IFCRELVOIDSELEMENT", wall), openings) << what;
            EXPECT_EQ(Count(text, "'Inner opening'"), openings) << what;

            // The shared walls once when kept, as the first version says;
            // given new GlobalIds, each version's.
            EXPECT_EQ(Count(text, "'Wall south'"), keep ? 1u : 2u) << what;
            EXPECT_EQ(Count(text, "'Wall north'"), 1u) << what;
            EXPECT_EQ(Count(text, "'Wall north, second version'"), keep ? 0u : 1u) << what;
            EXPECT_EQ(Count(text, "'Wall west'"), 1u) << what;
            EXPECT_EQ(Count(text, "=IFCPROPERTYSET("), keep ? 1u : 2u) << what;
            // Kept, the shared type is the type of one relationship, which
            // the new wall joins; a shared wall keeps the first version's
            // material association, and the second version's one relates
            // the new wall alone.
            EXPECT_EQ(Count(text, "=IFCWALLTYPE("), keep ? 1u : 2u) << what;
            EXPECT_EQ(Count(text, "=IFCRELDEFINESBYTYPE("), keep ? 1u : 2u) << what;
            EXPECT_EQ(Count(text, "=IFCRELASSOCIATESMATERIAL("), 2u) << what;
            EXPECT_EQ(Count(text, "=IFCRELVOIDSELEMENT("), openings * (keep ? 2u : 3u)) << what;
        }
    }
}

// Two versions of the example site, or the site with itself, whose shared
// GlobalIds stand for what they should not: an opening in one and a window
// in the other, a later layer and styled item of a replaced wall's body, a
// classification both hold with other walls, a document association of the
// project, a GlobalId held twice in one file. Merged in every mode with
// either answer, the file is valid (nothing only a layer or styled item
// keeps among it) and says each thing once.
TEST_F(CliTest, SharedGlobalIdsOfTwoVersionsMergeIntoOneValidModel) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string site = ReadAll(Example("site.ifc"));
    auto edited = [&site](std::vector<std::pair<std::string, std::string>> edits) {
        std::string text = site;
        for (const auto& [what, with] : edits) {
            const size_t at = text.find(what);
            EXPECT_NE(at, std::string::npos) << what;
            if (at != std::string::npos) text.replace(at, what.size(), with);
        }
        return text;
    };
    const std::string end = "ENDSEC;\nEND-ISO";
    const std::string innerWall =
        "#111=IFCCARTESIANPOINT((4900.,200.,0.));\n#112=IFCAXIS2PLACEMENT3D(#111,$,$);\n"
        "#113=IFCLOCALPLACEMENT(#24,#112);\n#114=IFCEXTRUDEDAREASOLID(#35,#15,#13,3000.);\n"
        "#115=IFCSHAPEREPRESENTATION(#18,'Body','SweptSolid',(#114));\n#116=IFCPRODUCTDEFINITIONSHAPE($,$,(#115));\n"
        "#120=IFCWALL('0InnerWall0000000000AB',#5,'Wall inner',$,$,#113,#116,$,.STANDARD.);\n"
        "#117=IFCRELCONTAINEDINSPATIALSTRUCTURE('0InnerContained0000000',#5,$,$,(#120),#25);\n";
    const std::string reference = "#150=IFCCLASSIFICATIONREFERENCE($,'21.22','Walls',$,$,$);\n";
    // The door opening's GlobalId on a window that fills another opening.
    const std::string window = edited(
        {{"IFCOPENINGELEMENT('2Rb6Yp1Kx4Nc9Wm3Qz7Tf0'", "IFCOPENINGELEMENT('0OtherOpening00000000a'"},
         {"IFCDOOR('1Wn3Kc7Xp9Fz2Rt5Lq8Vb6',#5,'Front door',$,$,#101,$,$,2100.,1000.,.DOOR.,.SINGLE_SWING_LEFT.,$)",
          "IFCWINDOW('2Rb6Yp1Kx4Nc9Wm3Qz7Tf0',#5,'Front window',$,$,#101,$,$,2100.,1000.,.WINDOW.,.SINGLE_PANEL.,$)"}});
    const std::string layered = edited(
        {{end, innerWall + "#140=IFCPRESENTATIONLAYERASSIGNMENT('Walls',$,(#54,#115),$);\n"
                           "#141=IFCSTYLEDITEM(#53,(#142),$);\n#142=IFCSURFACESTYLE('Red',.BOTH.,(#143));\n"
                           "#143=IFCSURFACESTYLESHADING(#144,$);\n#144=IFCCOLOURRGB($,1.,0.,0.);\n"
                           "#145=IFCPRESENTATIONLAYERASSIGNMENT('Old walls',$,(#64,#74),$);\n" + end}});
    const std::string classified = edited(
        {{end, reference + "#151=IFCRELASSOCIATESCLASSIFICATION('0WallClassification000',#5,$,$,(#46,#56),#150);\n" +
                   end}});
    const std::string reclassified = edited(
        {{end, innerWall + reference +
                   "#151=IFCRELASSOCIATESCLASSIFICATION('0WallClassification000',#5,$,$,(#46,#66,#120),#150);\n" +
                   end}});
    const std::string documented = edited(
        {{end, "#160=IFCDOCUMENTREFERENCE('plans.pdf','A-101','Plans',$,$);\n"
               "#161=IFCRELASSOCIATESDOCUMENT('0ProjectDocuments00000',#5,$,$,(#19),#160);\n" + end}});
    const std::string repeated = edited({{"IFCWALL('1Zm4Fv8Qj2Bx6Ws9Kd3Ht0'", "IFCWALL('2Xy0Wq8nM3vB7cLk1PzR5d'"}});

    // The statements of a class that name, in the field at `field`, an
    // instance of class `named`.
    auto naming = [](const std::string& text, const std::string& type, size_t field, const std::string& named) {
        size_t count = 0;
        for (size_t at = text.find("=" + type + "("); at != std::string::npos;
             at = text.find("=" + type + "(", at + 1)) {
            const size_t line = text.rfind('\n', at) + 1;
            const std::vector<std::string> fields = Fields(StatementOf(text, text.substr(line, at - line)));
            if (field < fields.size() && StatementOf(text, fields[field]).rfind(named + "(", 0) == 0) ++count;
        }
        return count;
    };
    struct Case {
        const char* what;
        const std::string& first;
        const std::string& second;
        // Checks of the merged file, in active mode (nothing left out).
        std::function<void(const std::string& text, bool keep)> check;
    } cases[] = {
        {"opening, then window", site, window,
         [&](const std::string& text, bool) {
             EXPECT_EQ(Count(text, "=IFCWINDOW("), 1u);
             EXPECT_EQ(Count(text, "=IFCOPENINGELEMENT("), 2u);
         }},
        {"window, then opening", window, site,
         [&](const std::string& text, bool) {
             EXPECT_EQ(Count(text, "=IFCWINDOW("), 1u);
             EXPECT_EQ(Count(text, "=IFCDOOR("), 1u);
         }},
        {"layer and style of a replaced body", site, layered,
         [&](const std::string& text, bool keep) {
             EXPECT_EQ(Count(text, "=IFCSTYLEDITEM("), keep ? 0u : 1u);
             EXPECT_EQ(Count(text, "'Old walls'"), keep ? 0u : 1u);
             // Six solids of each version's site, and the inner wall's.
             EXPECT_EQ(Count(text, "=IFCEXTRUDEDAREASOLID("), keep ? 7u : 13u);
         }},
        {"classification with other walls", classified, reclassified,
         [&](const std::string& text, bool keep) {
             // The east wall is classified by neither version.
             for (size_t at = text.find("=IFCWALL("); at != std::string::npos; at = text.find("=IFCWALL(", at + 1)) {
                 const size_t line = text.rfind('\n', at) + 1;
                 const bool east = text.find("'Wall east'", at) < text.find('\n', at);
                 // Given new GlobalIds, the first version's west wall is not
                 // classified, the later one's is.
                 const size_t classifications =
                     Naming(text, "IFCRELASSOCIATESCLASSIFICATION", text.substr(line, at - line));
                 EXPECT_LE(classifications, 1u) << text.substr(line, 40);
                 if (keep) {
                     EXPECT_EQ(classifications, east ? 0u : 1u) << text.substr(line, 40);
                 }
             }
             EXPECT_EQ(Count(text, "'Wall east'"), keep ? 1u : 2u);
             EXPECT_EQ(Count(text, "=IFCCLASSIFICATIONREFERENCE("), 2u);
             EXPECT_EQ(Count(text, "=IFCWALL("), keep ? 5u : 9u);
         }},
        {"document of the project", documented, documented,
         [&](const std::string& text, bool) {
             EXPECT_EQ(Count(text, "=IFCRELASSOCIATESDOCUMENT("), 1u);
             EXPECT_EQ(Count(text, "=IFCDOCUMENTREFERENCE("), 1u);
         }},
        {"one GlobalId twice", repeated, repeated,
         [&](const std::string& text, bool keep) { EXPECT_EQ(Count(text, "=IFCWALL("), keep ? 4u : 8u); }},
    };
    const std::vector<std::vector<std::string>> modes = {
        {"--mode", "active"},
        {"--mode", "visible", "--hide", "2:IfcSlab", "--hide", "1:IfcDoor"},
        {"--mode", "selected", "--select", "1:IfcWall", "--select", "2:IfcWall", "--select", "2:IfcWindow"},
    };
    for (const Case& c : cases) {
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        for (const auto& given : modes) {
            // A selector must name something: those a case's files lack are left out.
            std::vector<std::string> mode(given.begin(), given.begin() + 2);
            for (size_t i = 2; i + 1 < given.size(); i += 2) {
                const std::string& selector = given[i + 1];
                const std::string& text = selector[0] == '1' ? c.first : c.second;
                std::string type = "=" + selector.substr(2) + "(";
                for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (text.find(type) != std::string::npos) mode.insert(mode.end(), {given[i], selector});
            }
            for (const bool keep : {true, false}) {
                const std::string what = std::string(c.what) + ", " + mode[1] + (keep ? " keep" : " new");
                fs::remove(dir / "first_IFC_LOG.txt");
                const std::string text = MergedValidly(mode, keep, first, second, what);
                ASSERT_FALSE(text.empty()) << what;
                // An opening voids, an element fills: whatever shares a GlobalId.
                EXPECT_EQ(naming(text, "IFCRELVOIDSELEMENT", 5, "IFCWINDOW"), 0u) << what;
                EXPECT_EQ(naming(text, "IFCRELFILLSELEMENT", 5, "IFCOPENINGELEMENT"), 0u) << what;
                EXPECT_EQ(naming(text, "IFCRELFILLSELEMENT", 4, "IFCWINDOW"), 0u) << what;
                if (mode[1] == "active") {
                    SCOPED_TRACE(what);
                    c.check(text, keep);
                }
                // Kept, a GlobalId of two classes is told in the log.
                const bool toldInLog = ReadAll(dir / "first_IFC_LOG.txt").find("Objects of different classes") !=
                                       std::string::npos;
                const bool twoClasses = &c.second == &window || &c.first == &window;
                if (mode[1] == "active") {
                    EXPECT_EQ(toldInLog, keep && twoClasses) << what;
                }
            }
        }
    }
}

// What only objects a merge leaves out use is not written, whatever names
// it: a shape aspect of a hidden or unselected wall with its own
// representation, a styled item of its body with its style assignment, and
// the later project's units where the first project's stand for them.
TEST_F(CliTest, WhatOnlyLeftOutObjectsUseIsNotWritten) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    std::string aspect = ReadAll(Example("site.ifc"));
    const std::string end = "ENDSEC;\nEND-ISO";
    // The north wall (#56) has a core aspect of its shape (#55) and a
    // coloured body (#53).
    aspect.replace(aspect.find(end), 0,
                   "#170=IFCSHAPEREPRESENTATION(#18,'Body','SweptSolid',(#171));\n"
                   "#171=IFCEXTRUDEDAREASOLID(#32,#15,#13,1000.);\n#172=IFCSHAPEASPECT((#170),'Core',$,.T.,#55);\n"
                   "#173=IFCSTYLEDITEM(#53,(#174),$);\n#174=IFCPRESENTATIONSTYLEASSIGNMENT((#175));\n"
                   "#175=IFCSURFACESTYLE('Red',.BOTH.,(#176));\n#176=IFCSURFACESTYLESHADING(#177,$);\n"
                   "#177=IFCCOLOURRGB($,1.,0.,0.);\n");
    // The site in feet, and a copy of it under other GlobalIds.
    std::string feet = ReadAll(Example("site.ifc"));
    const size_t units = feet.find("#6=IFCSIUNIT");
    feet.replace(units, feet.find("#11=") - units,
                 "#6=IFCCONVERSIONBASEDUNIT(#180,.LENGTHUNIT.,'foot',#181);\n"
                 "#7=IFCCONVERSIONBASEDUNIT(#182,.AREAUNIT.,'square foot',#183);\n"
                 "#8=IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.);\n"
                 "#9=IFCCONVERSIONBASEDUNIT(#184,.PLANEANGLEUNIT.,'degree',#185);\n"
                 "#10=IFCSIUNIT(*,.MASSUNIT.,.KILO.,.GRAM.);\n"
                 "#180=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
                 "#181=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#186);\n"
                 "#182=IFCDIMENSIONALEXPONENTS(2,0,0,0,0,0,0);\n"
                 "#183=IFCMEASUREWITHUNIT(IFCAREAMEASURE(0.09290304),#187);\n"
                 "#184=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
                 "#185=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#188);\n"
                 "#186=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#187=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
                 "#188=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n");
    std::string feetCopy = feet;
    for (size_t at = feetCopy.find("('"); at != std::string::npos; at = feetCopy.find("('", at + 2))
        if (feetCopy.find("'", at + 2) == at + 24) feetCopy[at + 2] = feetCopy[at + 2] == 'Z' ? 'Y' : 'Z';

    struct Case {
        const char* what;
        const std::string& first;
        const std::string& second;
        std::vector<std::string> mode;
        // Per copy of the model written (one kept, two new).
        size_t aspects, styleAssignments, conversionUnits;
    } cases[] = {
        {"a hidden wall", aspect, aspect, {"--mode", "visible", "--hide", "1:56", "--hide", "2:56"}, 0, 0, 0},
        {"a wall not selected", aspect, aspect,
         {"--mode", "selected", "--select", "1:IfcSlab", "--select", "2:IfcSlab"}, 0, 0, 0},
        {"a selected wall", aspect, aspect, {"--mode", "selected", "--select", "1:56", "--select", "2:56"}, 1, 1, 0},
        {"the later project's units", feet, feetCopy, {"--mode", "active"}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        const fs::path first = dir / "first.ifc", second = dir / "second.ifc";
        std::ofstream(first, std::ios::binary) << c.first;
        std::ofstream(second, std::ios::binary) << c.second;
        for (const bool keep : {true, false}) {
            const std::string what = std::string(c.what) + (keep ? ", keep" : ", new");
            const std::string text = MergedValidly(c.mode, keep, first, second, what);
            ASSERT_FALSE(text.empty()) << what;
            // Both copies are written under new GlobalIds, the units once:
            // the first project's stand for the later one's.
            const size_t copies = keep ? 1 : 2;
            EXPECT_EQ(Count(text, "=IFCSHAPEASPECT("), c.aspects * copies) << what;
            EXPECT_EQ(Count(text, ",1000.);"), c.aspects * copies) << what;
            EXPECT_EQ(Count(text, "=IFCPRESENTATIONSTYLEASSIGNMENT("), c.styleAssignments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCSTYLEDITEM("), c.styleAssignments * copies) << what;
            EXPECT_EQ(Count(text, "=IFCCONVERSIONBASEDUNIT("), c.conversionUnits) << what;
            EXPECT_EQ(Count(text, "=IFCUNITASSIGNMENT("), 1u) << what;
        }
    }
}

// A distribution element of the earlier schema keeps its ports, which it
// connects one relationship each, as a later schema's element keeps the
// ports it nests.
TEST_F(CliTest, ADistributionElementKeepsItsPorts) {
    if (!StepParser::FindSchema(L"IFC2X3")) GTEST_SKIP() << "the toolkit has no IFC2X3 classes";
    const std::string model =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
        "FILE_NAME('p.ifc','2026-01-01T00:00:00',('a'),('o'),'p','s','');\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
        "#1=IFCPERSON($,'P',$,$,$,$,$,$);\n#2=IFCORGANIZATION($,'O',$,$,$);\n"
        "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n#4=IFCAPPLICATION(#2,'1','A','A');\n"
        "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,0);\n#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
        "#7=IFCUNITASSIGNMENT((#6));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
        "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#9,$);\n"
        "#11=IFCPROJECT('0Project00000000000001',#5,'P',$,$,$,$,(#10),#7);\n#12=IFCLOCALPLACEMENT($,#9);\n"
        "#13=IFCBUILDING('0Building0000000000001',#5,'B',$,$,#12,$,$,.ELEMENT.,$,$,$);\n"
        "#14=IFCRELAGGREGATES('0ProjectBuilding00001',#5,$,$,#11,(#13));\n"
        "#15=IFCFLOWSEGMENT('0Duct00000000000000001',#5,'Duct',$,$,#12,$,$);\n"
        "#16=IFCFLOWSEGMENT('0Pipe00000000000000001',#5,'Pipe',$,$,#12,$,$);\n"
        "#17=IFCRELCONTAINEDINSPATIALSTRUCTURE('0BuildingContents0001',#5,$,$,(#15,#16,#18,#19,#22),#13);\n"
        "#18=IFCDISTRIBUTIONPORT('0DuctPortIn0000000001',#5,'Duct in',$,$,#12,$,.SINK.);\n"
        "#19=IFCDISTRIBUTIONPORT('0DuctPortOut000000001',#5,'Duct out',$,$,#12,$,.SOURCE.);\n"
        "#20=IFCRELCONNECTSPORTTOELEMENT('0DuctPortInRel0000001',#5,$,$,#18,#15);\n"
        "#21=IFCRELCONNECTSPORTTOELEMENT('0DuctPortOutRel000001',#5,$,$,#19,#15);\n"
        "#22=IFCDISTRIBUTIONPORT('0PipePortIn0000000001',#5,'Pipe in',$,$,#12,$,.SINK.);\n"
        "#23=IFCRELCONNECTSPORTTOELEMENT('0PipePortInRel0000001',#5,$,$,#22,#16);\n"
        "ENDSEC;\nEND-ISO-10303-21;\n";
    const fs::path first = dir / "ports.ifc", second = dir / "ports_copy.ifc";
    std::ofstream(first, std::ios::binary) << model;
    std::ofstream(second, std::ios::binary) << model;
    struct Case {
        std::vector<std::string> mode;
        size_t ports;  // per copy of the model, and as many connections
    } cases[] = {
        {{"--mode", "selected", "--select", "1:15", "--select", "2:15"}, 2},
        {{"--mode", "selected", "--select", "1:IfcFlowSegment", "--select", "2:IfcFlowSegment"}, 3},
        {{"--mode", "selected", "--select", "1:13", "--select", "2:13"}, 0},
        // A port hidden on its own stays out.
        {{"--mode", "selected", "--select", "1:15", "--select", "2:15", "--hide", "1:19", "--hide", "2:19"}, 1},
        {{"--mode", "active"}, 3},
    };
    for (const Case& c : cases) {
        for (const bool keep : {true, false}) {
            const std::string what = c.mode[c.mode.size() - 1] + " " + c.mode[1] + (keep ? ", keep" : ", new");
            const std::string text = MergedValidly(c.mode, keep, first, second, what);
            ASSERT_FALSE(text.empty()) << what;
            const size_t copies = keep ? 1 : 2;
            EXPECT_EQ(Count(text, "=IFCDISTRIBUTIONPORT("), c.ports * copies) << what;
            EXPECT_EQ(Count(text, "=IFCRELCONNECTSPORTTOELEMENT("), c.ports * copies) << what;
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

TEST_F(CliTest, TheGuidGivenHoldsForTheRunAndIsKeptOnlyWithRemember) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    // Kept, the three models share one site; given new GlobalIds, each keeps
    // its own. The options file's first two lines are the answer and
    // whether it is remembered.
    const std::vector<std::string> files = CopiedExamples();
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
        std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
        args.insert(args.end(), c.given.begin(), c.given.end());
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), c.sites) << what;
        EXPECT_EQ(ReadAll(userFolder / "config.txt").substr(0, std::strlen(c.kept)), c.kept) << what;
    }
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
    // The example models with their records in reverse order: each names
    // records read after it, as most exporters write, and the reading copies
    // it for its second pass.
    auto reversed = [](const std::string& model) {
        const size_t data = model.find("DATA;\n") + 6, end = model.rfind("ENDSEC;");
        std::vector<std::string> records;
        for (size_t at = data; at < end;) {
            const size_t line = model.find('\n', at);
            records.push_back(model.substr(at, line + 1 - at));
            at = line + 1;
        }
        std::string text = model.substr(0, data);
        for (auto record = records.rbegin(); record != records.rend(); ++record) text += *record;
        return text + model.substr(end);
    };
    const fs::path inputs = full.where / "in";
    const fs::path roomyOut = dir / "out", fullOut = full.where / "out", fullTemp = full.where / "tmp",
                   home = dir / "home";
    for (const fs::path& folder : {inputs, roomyOut, fullOut, fullTemp, home}) {
        fs::create_directories(folder);
        GiveToUnprivileged(folder);
    }
    std::ofstream(inputs / "a.ifc", std::ios::binary) << reversed(ReadAll(Example("site.ifc")));
    std::ofstream(inputs / "b.ifc", std::ios::binary) << reversed(ReadAll(Example("structure.ifc")));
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

TEST_F(CliTest, TheOptionsFileStaysWholeOnAFullDiskAndWithRunsAtOnce) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    auto args = [&](const std::string& output, std::vector<std::string> given) {
        given.insert(given.begin(), {"--output", (dir / output).string()});
        given.insert(given.end(), files.begin(), files.end());
        return given;
    };
    ASSERT_EQ(Run(args("merged.ifc", {"--guid", "keep", "--remember"})).status, 0);
    const std::string keep = ReadAll(userFolder / "config.txt");
    ASSERT_EQ(keep.substr(0, 13), "false\r\ntrue\r\n");

    // A full disk: no file grows past a few bytes (the run's messages are
    // cut short too: its files are under the same limit).
    Limit full;
    full.value = 16;
    EXPECT_NE(RunLimited(args("full.ifc", {}), full).status, 0);
    EXPECT_EQ(ReadAll(userFolder / "config.txt"), keep);
    // The next scripted run still has the remembered answer.
    const RunResult next = Run(args("merged.ifc", {}));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);

    // Eight runs at once, half of them remembering each answer: each reads
    // a whole file, and one whole file is left.
    std::vector<RunResult> results(8);
    std::vector<std::thread> runs;
    for (int i = 0; i < 8; ++i)
        runs.emplace_back([&, i] {
            results[i] = Run(args("merged" + std::to_string(i) + ".ifc",
                                  {"--guid", i % 2 ? "new" : "keep", "--remember"}),
                             std::to_string(i));
        });
    for (std::thread& run : runs) run.join();
    for (const RunResult& r : results) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("config file"), std::string::npos) << r.err;
    }
    const std::string now = ReadAll(userFolder / "config.txt");
    EXPECT_TRUE(now == keep || now == "true" + keep.substr(5)) << now;
    for (const auto& entry : fs::directory_iterator(userFolder))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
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

// The path and count a script reads from the standard output: an output
// that cannot take them (a full device) fails the run, in one line that
// says the merged file was written.
TEST_F(CliTest, AStandardOutputThatCannotTakeTheResultIsAnError) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const fs::path output = dir / "merged.ifc";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {"a merge", {"--output", output.string(), "--guid", "keep", files[0], files[1]},
         "tarnwick: cannot write the result to the standard output (No space left on device); the merged file " +
             output.string() + " was written\n"},
        {"the help", {"--help"}, "tarnwick: cannot write the help to the standard output (No space left on device)\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunForked(c.args, [] {
            const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
            return full >= 0 && dup2(full, STDOUT_FILENO) == STDOUT_FILENO;
        });
        if (r.status == 126) GTEST_SKIP() << "no /dev/full";
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, c.told) << c.what;
    }
    EXPECT_TRUE(fs::exists(output));
}

// A log kept under another name than its first (that one taken by a
// folder) is named in the run's messages, also when nothing but warnings
// or notes were reported, which name no log by themselves.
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
    struct Case {
        const char* what;
        const char* first;
        const char* log;
    } cases[] = {
        {"warnings only", "unknown.ifc", "unknown_IFC_LOG_1.txt"},
        {"notes only", "marked.ifc", "marked_IFC_LOG_1.txt"},
    };
    for (const Case& c : cases) {
        // The first name is taken by something else than a log.
        fs::create_directory(dir / (fs::path(c.first).stem().string() + "_IFC_LOG.txt"));
        const RunResult r =
            Run({"--output", (dir / "merged.ifc").string(), "--guid", "new", (dir / c.first).string(), files[1]});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("[error]"), std::string::npos) << c.what << "\n" << r.err;
        ASSERT_TRUE(fs::is_regular_file(dir / c.log)) << c.what;
        EXPECT_EQ(Count(r.err, "The log file is: " + (dir / c.log).string() + "\n"), 1u) << c.what << "\n" << r.err;
    }
}

// --remember whose answer cannot be kept says so; the run merges with it.
TEST_F(CliTest, AnAnswerRememberCannotKeepIsWarned) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path dataHome;
    } cases[] = {
        {"a folder at config.txt", [&] { fs::create_directories(userFolder / "config.txt"); }, xdg},
        {"a file at XDG_DATA_HOME", [&] { std::ofstream(dir / "data") << "a file"; }, dir / "data"},
    };
    for (const Case& c : cases) {
        c.plant();
        Environment environment({{"XDG_DATA_HOME", c.dataHome.string()}});
        const RunResult r =
            RunForked({"--output", (dir / "merged.ifc").string(), "--guid", "keep", "--remember", files[0], files[1]},
                      [] { return true; }, environment.Get());
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "The options chosen cannot be kept"), 1u) << c.what << "\n" << r.err;
    }
    EXPECT_TRUE(fs::is_directory(userFolder / "config.txt"));
    EXPECT_EQ(ReadAll(dir / "data"), "a file");
}

TEST_F(CliTest, ADamagedLineOfTheOptionsFileKeepsItsDefaultAndTheRestHolds) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::create_directories(userFolder);
    std::ofstream(userFolder / "config.txt", std::ios::binary) << "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n0\r\nlse\r\n";
    std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    // The remembered "keep" still holds; the user is told what fell back.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);
    EXPECT_NE(r.err.find("Line 5 (\"abc\") is damaged: its default is used, and the line is kept as it stands."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Line 7 (\"lse\") is damaged"), std::string::npos) << r.err;
    // The damaged lines stay as they stand: no default takes their place.
    EXPECT_EQ(ReadAll(userFolder / "config.txt"), "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n0\r\nlse\r\n");
}

// A model cut short is no model: the merge ends with an error naming the
// file, whatever the answers, and writes nothing.
TEST_F(CliTest, AModelCutShortEndsTheMergeWithAnError) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::string text = ReadAll(files[1]);
    const size_t cut = text.rfind("\n#", text.find("ENDSEC;", text.find("DATA;")));
    std::ofstream(files[1], std::ios::binary | std::ios::trunc) << text.substr(0, cut);
    for (const char* guid : {"keep", "new"}) {
        const fs::path output = dir / "merged.ifc";
        const RunResult r = Run({"--output", output.string(), "--guid", guid, files[0], files[1], files[2]});
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("The file \"" + files[1] + "\" is not whole"), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists(output));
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

// A UTF-8 byte-order mark before a model's opening line, in a file or in an
// .ifczip entry, is passed over with a note naming the input, and the models
// merge as they do without it.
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
    const std::vector<std::vector<std::string>> cases = {
        {(dir / "site|v2.ifc").string(), (dir / "a|b" / "structure.ifc").string()},
        {(dir / "bar.pkz").string()},
        {(dir / "nul.pkz").string()},
    };
    for (const std::vector<std::string>& inputs : cases) {
        SCOPED_TRACE(inputs[0]);
        const fs::path output = dir / "merged.ifc";
        std::vector<std::string> args = {"--output", output.string(), "--guid", "keep"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.rfind(" (")), products);
        EXPECT_EQ(Count(ReadAll(output), "=IFCCOLUMN("), Count(ReadAll(dir / "plain.ifc"), "=IFCCOLUMN("));
        fs::remove(output);
    }
    // No temporary copy is left, none was named with a "|".
    for (const std::string& name : FolderNames()) EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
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
             patch(bytes, record + 20, structure.size() + 400, 4);
             return bytes;
         },
         "structure.ifc (it is stored, yet the archive gives it " + std::to_string(structure.size() + 400) +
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

    const fs::path inner = dir / "inner.ifczip";
    ASSERT_TRUE(testsupport::WriteZip(inner, {{"services.ifc", ReadAll(Example("services.ifc"))}}));
    const fs::path nested = dir / "nested.pkz";
    ASSERT_TRUE(testsupport::WriteZip(
        nested, {{"site.ifc", site}, {"more/inner.ifczip", ReadAll(inner)}, {"structure.ifc", structure}}));
    const RunResult r = Run({"--output", (dir / "merged.ifc").string(), "--guid", "keep", nested.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("merged 2 files"), std::string::npos) << r.out;
    EXPECT_EQ(Count(r.err, "tarnwick: warning: " + nested.string() +
                               " holds the archive more/inner.ifczip, which is not read (only the IFC files a "
                               "container holds are)\n"),
              1u)
        << r.err;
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
    EXPECT_EQ(Count(log, "Enume IfcSIUnitName does not contain: \"METREX\""), 3u) << log;
    EXPECT_EQ(Count(log, "Enume IfcSIUnitName does not contain: 2000 records in all in \"" + files[0] + "\""), 1u)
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
        const RunResult r = Run({"--guid", "new", "--output", output, dir.string() + "/" + c.input,
                                 (dir / "site.ifc").string()});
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

// An options file the user cannot read holds choices all the same: the run
// says so and leaves it; a readable one is written back with the lines the
// run does not set (line 3, lines after the seventh) as they stood.
TEST_F(CliTest, TheOptionsFileKeepsWhatTheRunDoesNotSet) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const fs::path home = dir / "home", temporary = dir / "tmp", outputs = dir / "out";
    const fs::path config = home / "Tarnwick" / "plugins" / "brevant" / "config.txt";
    fs::create_directories(config.parent_path());
    for (const fs::path& folder : {outputs, temporary}) fs::create_directories(folder);
    for (const fs::path& folder : {home, home / "Tarnwick", home / "Tarnwick" / "plugins", config.parent_path(),
                                   outputs, temporary})
        GiveToUnprivileged(folder);
    fs::copy_file(Example("site.ifc"), outputs / "site.ifc");
    fs::copy_file(Example("structure.ifc"), outputs / "structure.ifc");
    // Lines 5 and 6 hold where the options window opens, which the run sets.
    const std::string tenLines = "true\r\nfalse\r\ntrue\r\nfalse\r\n100\r\n100\r\nfalse\r\neight\r\nnine\r\nten";
    const fs::path lastPath = config.parent_path() / "LastPath.txt";
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const std::string folder;  // a folder, not a file, stands at config.txt
    struct Case {
        const char* what;
        std::string text;
        fs::perms mode;
        std::vector<std::string> guid;
        const char* told;  // once, and no other warning about the file
        std::string after;
        bool lastPathFails = false;  // a folder stands at LastPath.txt
    } cases[] = {
        {"unreadable, remembering keep", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", fs::perms::none,
         {"--guid", "new", "--remember"}, "Unable to read config file", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n"},
        {"ten lines", tenLines, ownerOnly, {"--guid", "keep", "--remember"}, "",
         "false\r\ntrue\r\ntrue\r\nfalse\r\n100\r\n100\r\nfalse\r\neight\r\nnine\r\nten"},
        // The options window sets where it opens, which no user chose: a
        // damaged position stays as it stands; a number in another
        // notation is damaged, not its first digits.
        {"damaged positions, remembering keep", "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n1e400\r\nfalse\r\n",
         ownerOnly, {"--guid", "keep", "--remember"}, "Line 6 (\"1e400\") is damaged: its default is used",
         "false\r\ntrue\r\nfalse\r\nfalse\r\nabc\r\n1e400\r\nfalse\r\n"},
        {"a folder at config.txt", folder, ownerOnly, {"--guid", "new", "--remember"},
         "Unable to read config file: \"", folder},
        // The merged file is written: what failed is only the note of it.
        {"LastPath.txt cannot be written", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", ownerOnly, {},
         "", "false\r\ntrue\r\nfalse\r\nfalse\r\n0\r\n0\r\nfalse\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(config);
        fs::remove_all(lastPath);
        fs::remove(outputs / "merged.ifc");
        if (c.text.empty()) {
            fs::create_directory(config);
        } else {
            std::ofstream(config, std::ios::binary) << c.text;
            fs::permissions(config, c.mode);
        }
        if (geteuid() == 0) {
            ASSERT_EQ(chown(config.c_str(), UnprivilegedUser(), UnprivilegedGroup()), 0);
        }
        if (c.lastPathFails) fs::create_directory(lastPath);
        std::vector<std::string> args = c.guid;
        args.insert(args.end(), {"--output", (outputs / "merged.ifc").string(), (outputs / "site.ifc").string(),
                                 (outputs / "structure.ifc").string()});
        const RunResult r = RunUnprivileged(args, home, temporary);
        if (r.status == 126) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(outputs / "merged.ifc"));
        EXPECT_EQ(Count(r.err, "config file"), *c.told ? 1u : 0u) << r.err;
        if (*c.told) {
            EXPECT_EQ(Count(r.err, c.told), 1u) << r.err;
        }
        EXPECT_EQ(r.err.find("underflow"), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, "[warning] Brevant: Unable to open file: " + lastPath.string() +
                                   " (Is a directory). The merged file " + (outputs / "merged.ifc").string() +
                                   " was written; the open-last-file button does not know it."),
                  c.lastPathFails ? 1u : 0u)
            << r.err;
        if (c.text.empty()) {
            EXPECT_TRUE(fs::is_directory(config));
            continue;
        }
        fs::permissions(config, ownerOnly);
        EXPECT_EQ(ReadAll(config), c.after);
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

// The program started for a test that acts while it runs: on a
// pseudo-terminal (its standard input, output and error), or with standard
// input from /dev/null and both output streams into one pipe. What it
// writes is read from one descriptor either way.
class RunningHost {
public:
    // lowered: the program runs at the lowest priority (see below); a
    // program that is to run to its end on a busy machine is not.
    RunningHost(const std::vector<std::string>& args, bool terminal, unsigned short columns = 80,
                bool lowered = true) {
        const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (terminal) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = columns;
            pid = forkpty(&fd, nullptr, nullptr, &size);
            if (pid == 0) {
                LowerPriority();
                execve(program.c_str(), argv.data(), environ);
                _exit(127);
            }
            return;
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid > 0 && lowered) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kLowestPriority);
        close(ends[1]);
        fd = ends[0];
    }
    ~RunningHost() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    bool Started() const { return pid > 0 && fd >= 0; }

    // Reads what the program writes until text turns up (true) or the
    // output ends or the guard time passes (false).
    bool WaitForOutput(const std::string& text) {
        const size_t from = seen;
        for (;;) {
            const size_t found = output.find(text, from);
            if (found != std::string::npos) {
                seen = found + text.size();
                return true;
            }
            if (!ReadSome()) return false;
        }
    }
    void Type(const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }
    void Signal(int signal) { kill(pid, signal); }
    // Reads the output to its end (the end of every program that shares it)
    // and waits for the program; its exit status.
    int Finish() {
        while (ReadSome()) {
        }
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string output;

private:
    // The program runs at the lowest priority, so that on a busy machine the
    // test still acts while the program is at the point it waited for.
    static constexpr int kLowestPriority = 19;
    static void LowerPriority() { setpriority(PRIO_PROCESS, 0, kLowestPriority); }
    bool ReadSome() {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kGuardMilliseconds) <= 0) {
            // A program that stopped talking is not waited for any longer.
            ADD_FAILURE() << "tarnwick wrote nothing for a minute";
            kill(pid, SIGKILL);
            return false;
        }
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);  // a closed terminal answers EIO
        if (got <= 0) return false;
        output.append(bytes, static_cast<size_t>(got));
        return true;
    }
    static constexpr int kGuardMilliseconds = 60000;
    pid_t pid = -1;
    int fd = -1;
    size_t seen = 0;
};

// The files created in a folder from its making on, as the kernel reports them.
class NewFiles {
public:
    explicit NewFiles(const fs::path& folder) : fd(inotify_init1(IN_CLOEXEC)) {
        if (fd >= 0) inotify_add_watch(fd, folder.c_str(), IN_CREATE);
    }
    ~NewFiles() {
        if (fd >= 0) close(fd);
    }
    // Waits for a file whose name holds part; false after the guard time.
    bool WaitFor(const std::string& part) {
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 60000) <= 0) return false;
            alignas(inotify_event) char bytes[4096];
            const ssize_t got = read(fd, bytes, sizeof bytes);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(bytes + at);
                if (event->len > 0 && std::string(event->name).find(part) != std::string::npos) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd;
};

// Merges a large generated model (first, so that reading it takes a while)
// with an example model; its output goes to a folder of its own.
class StopTest : public CliTest {
protected:
    static void SetUpTestSuite() {
        large = fs::temp_directory_path() / ("brevant_stop_" + std::to_string(getpid()) + ".ifc");
        const std::string command = std::string(BREVANT_BIN_DIR) + "/../tools/ifc_bench --make-large " +
                                    Example("site.ifc") + " " + large.string() + " 32 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove(large); }
    void SetUp() override {
        CliTest::SetUp();
        if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
        inputs = dir / "in";
        outputs = dir / "out";
        fs::create_directories(inputs);
        fs::create_directories(outputs);
        fs::copy_file(large, inputs / "large.ifc");
        fs::copy_file(Example("structure.ifc"), inputs / "structure.ifc");
    }
    std::vector<std::string> MergeArgs() {
        return {"--output", (outputs / "merged.ifc").string(), "--guid", "new", (inputs / "large.ifc").string(),
                (inputs / "structure.ifc").string()};
    }
    // Files of the run left in the folders: the temporary copies beside the
    // inputs, anything in the output folder.
    std::vector<std::string> LeftOver() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(inputs))
            if (entry.path().filename().string().find("_TEMP") != std::string::npos)
                names.push_back(entry.path().filename().string());
        for (const auto& entry : fs::directory_iterator(outputs)) names.push_back(entry.path().filename().string());
        return names;
    }
    static fs::path large;
    fs::path inputs, outputs;
};

fs::path StopTest::large;

TEST_F(StopTest, ASignalStopsTheMergeAndLeavesNoFile) {
    // The temporary copy is made when a file starts being read; the output
    // file (or whatever the writer writes first) when the writing starts.
    // A signal the program was started with ignored (nohup's SIGHUP, SIGINT
    // and SIGQUIT of a shell's background job) stays ignored: the merge
    // completes.
    struct Case {
        const char* when;
        int signal;
        bool inOutputs;
        const char* part;
        int status;
        const char* message;
        bool ignoredAtStart = false;
        bool reportFirst = false;  // a file with a report is read first: its questions name the signal
    } cases[] = {
        {"Ctrl-C while reading", SIGINT, false, "_TEMP", 130, "the merge was cancelled"},
        {"Ctrl-C while writing", SIGINT, true, "", 130, "the merge was cancelled"},
        {"SIGTERM while reading", SIGTERM, false, "_TEMP", 143, "the merge was stopped (terminated)"},
        {"SIGHUP while writing", SIGHUP, true, "", 129, "the merge was stopped (its terminal was closed)"},
        {"SIGPIPE while reading", SIGPIPE, false, "_TEMP", 141, "the merge was stopped (its output was closed)"},
        {"Ctrl-\\ while reading", SIGQUIT, false, "_TEMP", 131, "the merge was stopped (quit with Ctrl-\\)"},
        {"Ctrl-\\ while writing", SIGQUIT, true, "", 131, "the merge was stopped (quit with Ctrl-\\)"},
        {"SIGHUP ignored at start (nohup), while reading", SIGHUP, false, "_TEMP", 0, "tarnwick: merged 2 files", true},
        {"SIGINT ignored at start (a background job), while reading", SIGINT, false, "_TEMP", 0,
         "tarnwick: merged 2 files", true},
        {"SIGQUIT ignored at start (a background job), while reading", SIGQUIT, false, "_TEMP", 0,
         "tarnwick: merged 2 files", true},
        {"SIGHUP after a report", SIGHUP, false, "large_TEMP", 129, "(answered No: its terminal was closed)\n", false,
         true},
        {"Ctrl-\\ after a report", SIGQUIT, false, "large_TEMP", 131, "(answered No: quit with Ctrl-\\)\n", false,
         true},
    };
    WriteWithARecordTwice(inputs / "twice.ifc");
    for (const Case& c : cases) {
        int status = -1;
        std::string output;
        // On a machine too busy to signal in time the merge may have written
        // its file before the signal came, and found nothing to stop: that
        // run is tried again.
        for (int attempt = 0; attempt < 3 && status != c.status; ++attempt) {
            fs::remove(outputs / "merged.ifc");
            NewFiles created(c.inOutputs ? outputs : inputs);
            // The program inherits an ignored signal as a shell or nohup
            // hands it on; this process ignores it only while it starts it.
            struct sigaction ignore {}, previous {};
            ignore.sa_handler = SIG_IGN;
            if (c.ignoredAtStart) sigaction(c.signal, &ignore, &previous);
            std::vector<std::string> args = MergeArgs();
            if (c.reportFirst) args.insert(args.end() - 2, (inputs / "twice.ifc").string());
            // A merge that is to go on after the signal runs at the usual
            // priority: the lowest would make it crawl on a busy machine.
            RunningHost host(args, false, 80, !c.ignoredAtStart);
            if (c.ignoredAtStart) sigaction(c.signal, &previous, nullptr);
            ASSERT_TRUE(host.Started());
            ASSERT_TRUE(created.WaitFor(c.part)) << c.when;
            host.Signal(c.signal);
            status = host.Finish();
            output = host.output;
        }
        EXPECT_EQ(status, c.status) << c.when << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.when << "\n" << output;
        EXPECT_EQ(LeftOver(), c.status == 0 ? std::vector<std::string>{"merged.ifc"} : std::vector<std::string>())
            << c.when;
    }
}

// Two merges whose first input is one file: a run started while another
// reads keeps a log of its own, named in its messages, and leaves the other
// run's alone; a log no run holds any more is replaced as an old one.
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
    } cases[] = {
        {"while another run reads", true, "large_IFC_LOG_1.txt"},
        {"after a run that ended", false, "large_IFC_LOG.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(inputs))
            if (entry.path().filename().string().find("_IFC_LOG") != std::string::npos) fs::remove(entry.path());
        RunResult r;
        struct stat before {}, after {};
        if (!c.otherReads) {
            std::ofstream(log, std::ios::binary) << "an earlier run's log";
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
                r = Run(later);
                ASSERT_EQ(stat(log.c_str(), &after), 0) << "the other run's log was removed";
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

// The reader of the output goes away while the merge writes to it
// (`tarnwick --verbose ... 2>&1 | head -c 1`): the run ends as on SIGPIPE.
TEST_F(StopTest, AClosedStandardOutputStopsTheMergeAndLeavesNoFile) {
    std::vector<std::string> args = MergeArgs();
    args.insert(args.begin(), "--verbose");
    const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    char first = 0;
    EXPECT_EQ(read(ends[0], &first, 1), 1);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(exit, 128 + SIGPIPE);
    EXPECT_EQ(LeftOver(), std::vector<std::string>());
}

TEST_F(StopTest, OnATerminalCtrlCAsksBeforeItCancels) {
    struct Case {
        const char* what;
        bool answerNo;  // else a second Ctrl-C while the question waits
        int status;
        bool written;
    } cases[] = {{"answered No", true, 0, true}, {"a second Ctrl-C", false, 130, false}};
    for (const Case& c : cases) {
        NewFiles created(inputs);
        RunningHost host(MergeArgs(), true);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(created.WaitFor("_TEMP")) << c.what;
        host.Signal(SIGINT);
        ASSERT_TRUE(host.WaitForOutput("Are you sure you want to cancel?")) << c.what << "\n" << host.output;
        ASSERT_TRUE(host.WaitForOutput("[Y/n]")) << c.what;
        if (c.answerNo) {
            host.Type("n\n");
        } else {
            host.Signal(SIGINT);
        }
        EXPECT_EQ(host.Finish(), c.status) << c.what << "\n" << host.output;
        EXPECT_EQ(fs::exists(outputs / "merged.ifc"), c.written) << c.what;
        for (const auto& entry : fs::directory_iterator(inputs))
            EXPECT_EQ(entry.path().filename().string().find("_TEMP"), std::string::npos) << c.what;
        fs::remove(outputs / "merged.ifc");
    }
}

TEST_F(CliTest, OnATerminalAGlobalIdQuestionBrokenOffByCtrlCIsAskedAgainUnlessTheMergeStops) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    struct Case {
        const char* cancel;  // the answer to the cancel question
        int status;
        bool written;
    } cases[] = {{"n\n", 0, true}, {"y\n", 130, false}};
    for (const Case& c : cases) {
        RunningHost host({"--output", (dir / "merged.ifc").string(), files[0], files[1]}, true);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.WaitForOutput("Choice [")) << host.output;
        host.Signal(SIGINT);
        ASSERT_TRUE(host.WaitForOutput("Are you sure you want to cancel?")) << host.output;
        ASSERT_TRUE(host.WaitForOutput("[Y/n]")) << host.output;
        host.Type(c.cancel);
        if (c.written) {
            // Still unanswered, the question comes again; keep is chosen.
            ASSERT_TRUE(host.WaitForOutput("Choice [")) << host.output;
            host.Type("2\n");
            ASSERT_TRUE(host.WaitForOutput("do not ask again [y/N]")) << host.output;
            host.Type("\n");
        }
        EXPECT_EQ(host.Finish(), c.status) << c.cancel << host.output;
        EXPECT_EQ(fs::exists(dir / "merged.ifc"), c.written) << host.output;
        if (c.written) {
            EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);
        }
        EXPECT_EQ(host.output.find("Error occurred"), std::string::npos) << host.output;
        fs::remove(dir / "merged.ifc");
    }
}

TEST_F(CliTest, ADamagedRememberedAnswerNeverAnswersForTheUser) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const std::vector<std::string> args = {"--output", (dir / "merged.ifc").string(), files[0], files[1], files[2]};
    std::vector<std::string> remember = {"--guid", "keep", "--remember"};
    remember.insert(remember.end(), args.begin(), args.end());
    ASSERT_EQ(Run(remember).status, 0);
    const std::string kept = ReadAll(userFolder / "config.txt");
    ASSERT_EQ(kept.rfind("false\r\ntrue\r\n", 0), 0u) << kept;
    const std::string rest = kept.substr(kept.find('\n') + 1);
    // Line 1 as edited by hand. Read as the user meant it, "keep" holds;
    // damaged, the question is asked (refused without a terminal) and the
    // line stays until the user answers it.
    struct Case {
        const char* line;
        bool terminal;
        int status;
        const char* told;  // in the warning; null: no warning
        const char* after;  // line 1 once the run ended
    } cases[] = {
        {"false ", false, 0, nullptr, "false"},
        {"FALSE", false, 0, nullptr, "false"},
        {"false\t ", false, 0, nullptr, "false"},
        {"junk", false, 1, "Line 1 (\"junk\") is damaged", "junk"},
        {"junk", true, 0, "Line 1 (\"junk\") is damaged", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"" + (c.terminal ? " on a terminal" : ""));
        fs::remove(dir / "merged.ifc");
        std::ofstream(userFolder / "config.txt", std::ios::binary | std::ios::trunc) << c.line << "\r\n" << rest;
        int status = -1;
        std::string told;
        if (c.terminal) {
            RunningHost host(args, true);
            ASSERT_TRUE(host.Started());
            ASSERT_TRUE(host.WaitForOutput("Choice [1]:")) << host.output;
            host.Type("2\n");  // keep
            ASSERT_TRUE(host.WaitForOutput("do not ask again [Y/n]")) << host.output;
            host.Type("\n");
            status = host.Finish();
            told = host.output;
        } else {
            const RunResult r = Run(args);
            status = r.status;
            told = r.err;
            if (status != 0) {
                EXPECT_NE(r.err.find("--guid"), std::string::npos) << r.err;
            }
        }
        EXPECT_EQ(status, c.status) << told;
        if (c.status == 0) {
            EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);  // kept
        } else {
            EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
        }
        EXPECT_EQ(told.find("Unable to read config file") != std::string::npos, c.told != nullptr) << told;
        if (c.told) {
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
        }
        const std::string now = ReadAll(userFolder / "config.txt");
        EXPECT_EQ(now.substr(0, now.find('\n') + 1), std::string(c.after) + "\r\n") << now;
        EXPECT_EQ(now.substr(now.find('\n') + 1, 6), "true\r\n") << now;  // still remembered
    }
}

// The screen columns of a UTF-8 text of Latin letters and CJK ideographs
// (two columns each); npos when it is not whole UTF-8.
size_t Utf8Columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return std::string::npos;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::string::npos;
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        columns += code >= 0x4E00 && code <= 0x9FFF ? 2 : 1;
        i += length;
    }
    return columns;
}

TEST_F(CliTest, TheProgressBarFitsTheTerminalAndIsDrawnOnlyWhenItChanges) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::copy_file(Example("structure.ifc"), dir / "structure.ifc");
    // Names longer than the line: cut where a two-byte character begins, and
    // in characters two columns wide each.
    const struct {
        std::string part;
        unsigned short columns;
    } cases[] = {{u8str(u8"Ściana-żółta-"), 60}, {u8str(u8"建筑模型-结构"), 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        std::string name;
        while (name.size() < 120) name += c.part;
        const fs::path first = dir / (name + ".ifc");
        fs::copy_file(Example("site.ifc"), first);
        RunningHost host({"--guid", "new", "--output", (dir / "merged.ifc").string(), first.string(),
                          (dir / "structure.ifc").string()},
                         true, c.columns);
        ASSERT_TRUE(host.Started());
        EXPECT_EQ(host.Finish(), 0) << host.output;
        std::vector<std::string> frames;
        size_t start = 0;
        for (size_t i = 0; i <= host.output.size(); ++i) {
            if (i < host.output.size() && host.output[i] != '\r' && host.output[i] != '\n') continue;
            const std::string line = host.output.substr(start, i - start);
            if (!line.empty() && line[0] == '[' && line.find('%') != std::string::npos) frames.push_back(line);
            start = i + 1;
        }
        ASSERT_FALSE(frames.empty()) << host.output;
        bool nameShown = false;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Narrower than the terminal, so that no frame wraps to a line of its own.
            EXPECT_LE(Utf8Columns(frames[i]), c.columns - 1u) << frames[i];  // npos: a character cut in two
            nameShown = nameShown || frames[i].find(c.part.substr(0, 3)) != std::string::npos;
            if (i > 0) {
                EXPECT_NE(frames[i], frames[i - 1]) << "drawn twice";
            }
        }
        EXPECT_TRUE(nameShown) << host.output;
        fs::remove(first);
    }
}

TEST_F(CliTest, OnATerminalTheLogQuestionNamesTheLogWhenNoProgramOpensIt) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    // Bytes that begin no token are reported: the log question comes.
    std::string site = ReadAll(files[0]);
    site.insert(site.find("DATA;") + 6, "@@@\n");
    std::ofstream(files[0], std::ios::binary) << site;
    setenv("BREVANT_OPENER", (dir / "no-such-opener").c_str(), 1);
    RunningHost host({"--guid", "new", "--output", (dir / "merged.ifc").string(), files[0], files[1]}, true);
    unsetenv("BREVANT_OPENER");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitForOutput("Do you want to open the log file?")) << host.output;
    ASSERT_TRUE(host.WaitForOutput("[Y/n]")) << host.output;
    host.Type("y\n");
    host.Finish();
    EXPECT_NE(host.output.find("No program could be started to open the log file. It is here:\r\n" +
                               (dir / "site_IFC_LOG.txt").string()),
              std::string::npos)
        << host.output;
}

TEST_F(CliTest, OptionsChosenOnATerminalAreKeptForTheNextMerge) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    {
        RunningHost host({"--options"}, true);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.WaitForOutput("Choice [1]:")) << host.output;
        host.Type("2\n");  // keep the existing object
        ASSERT_TRUE(host.WaitForOutput("enumeration values while reading [y/N]")) << host.output;
        host.Type("y\n");
        ASSERT_TRUE(host.WaitForOutput("do not ask again [y/N]")) << host.output;
        host.Type("y\n");
        EXPECT_EQ(host.Finish(), 0) << host.output;
    }
    EXPECT_EQ(ReadAll(userFolder / "config.txt").substr(0, 26), "false\r\ntrue\r\nfalse\r\ntrue\r\n");

    // Without a terminal the GlobalId question could not be asked; the
    // remembered answer keeps the three models' shared site once.
    std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), 1u);

    // Without a terminal there is nobody to show the options to.
    const RunResult refused = Run({"--options"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("terminal"), std::string::npos) << refused.err;
}

TEST_F(CliTest, OpenLastHandsTheMergedFileToTheOpener) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const RunResult nothingYet = Run({"--open-last"});
    EXPECT_EQ(nothingYet.status, 1);
    EXPECT_NE(nothingYet.err.find("There is no last merged file to open: no merge has written one yet."),
              std::string::npos)
        << nothingYet.err;
    EXPECT_EQ(nothingYet.err.find("The log file is"), std::string::npos) << nothingYet.err;

    // A name a shell would take apart or run.
    const fs::path merged = dir / "a b'; touch pwned; $(echo x).ifc";
    std::vector<std::string> args = {"--guid", "new", "--output", merged.string()};
    for (const std::string& file : CopiedExamples()) args.push_back(file);
    ASSERT_EQ(Run(args).status, 0);

    auto script = [&](const char* name, const std::string& body) {
        const fs::path path = dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // An opener that cannot open (xdg-open without a desktop ends with 3)
    // is said as one that cannot be started.
    struct Case {
        fs::path opener;
        std::string expected;
    } cases[] = {
        {script("opener.sh", "printf 'opened %s: %s\\n' \"$#\" \"$1\" >&2"), "opened 1: " + merged.string() + "\n"},
        {dir / "no-such-opener", "It is here:\n" + merged.string()},
        {script("fails.sh", "exit 3"), "It is here:\n" + merged.string()},
    };
    for (const Case& c : cases) {
        setenv("BREVANT_OPENER", c.opener.c_str(), 1);
        RunningHost host({"--open-last"}, false);
        ASSERT_TRUE(host.Started());
        EXPECT_EQ(host.Finish(), 0) << c.opener << "\n" << host.output;
        EXPECT_NE(host.output.find(c.expected), std::string::npos) << c.opener << "\n" << host.output;
    }
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // The opener gets the signals the run was started with: not the file
    // size signal the run ignores for itself, and the mask it was given.
    // Read by the shell itself: a shell sets its own mask for the programs
    // it runs.
    setenv("BREVANT_OPENER",
           script("signals.sh", "while read -r key value; do case \"$key\" in SigIgn:|SigBlk:) "
                                "printf '%s\\t%s\\n' \"$key\" \"$value\" >&2;; esac; done < /proc/self/status")
               .c_str(),
           1);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    RunningHost host({"--open-last"}, false);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    unsetenv("BREVANT_OPENER");
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Finish(), 0) << host.output;
    auto signals = [&](const std::string& field) {
        const size_t at = host.output.find(field + ":\t");
        return at == std::string::npos ? ~0ull : std::stoull(host.output.substr(at + field.size() + 2, 16), nullptr, 16);
    };
    auto bit = [](int signal) { return 1ull << (signal - 1); };
    EXPECT_EQ(signals("SigIgn") & bit(SIGXFSZ), 0u) << host.output;
    EXPECT_NE(signals("SigBlk") & bit(SIGUSR1), 0u) << host.output;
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

// Started with standard streams closed (a daemon, cron), the run's files
// never take their numbers: the log holds none of the standard error's
// lines, and the standard output none either.
TEST_F(CliTest, StandardStreamsClosedAtStartTakeNoFileOfTheRun) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    fs::copy_file(Example("site.ifc"), dir / "site.ifc");
    // A report: the log is kept, and errors go to the standard error.
    WriteWithARecordTwice(dir / "twice.ifc");
    struct Case {
        const char* what;
        std::vector<int> closed;
    } cases[] = {{"0, 1 and 2", {0, 1, 2}}, {"0 and 2", {0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "twice_IFC_LOG.txt");
        const RunResult r = RunForked({"--guid", "new", "--output", (dir / "merged.ifc").string(),
                                       (dir / "twice.ifc").string(), (dir / "site.ifc").string()},
                                      [&] {
                                          for (const int fd : c.closed) close(fd);
                                          return true;
                                      });
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(fs::exists(dir / "merged.ifc"));
        const std::string log = ReadAll(dir / "twice_IFC_LOG.txt");
        EXPECT_NE(log.find("Entity duplicated"), std::string::npos) << log;
        for (const char* line : {"tarnwick:", "[error]"}) {
            EXPECT_EQ(log.find(line), std::string::npos) << log;
            EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
        }
    }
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

// The end of input (Ctrl-D) gives no answer: at the GlobalId choice the
// merge is refused as where there is no terminal; at a yes/no question it
// is No; and no later question waits for the input that ended.
TEST_F(CliTest, OnATerminalTheEndOfInputAnswersNothing) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    WriteWithARecordTwice(dir / "twice.ifc");
    struct Step {
        const char* waitFor;
        const char* type;  // null: Ctrl-C
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<Step> steps;
        int status;
        size_t sites;  // in the merged file; 0: none written
        const char* said;
    } cases[] = {
        {"at the GlobalId choice", {files[0], files[1]}, {{"Choice [", "\x04"}}, 1, 0, "could not be asked"},
        {"at the cancel question of a Ctrl-C at the GlobalId choice",
         {files[0], files[1]},
         {{"Choice [", nullptr}, {"[Y/n]", "\x04"}},
         1,
         0,
         "could not be asked"},
        {"at remembering the answer", {files[0], files[1]},
         {{"Choice [", "2\n"}, {"do not ask again [y/N]", "\x04"}}, 0, 1, "tarnwick: merged 2 files"},
        // The log question after it takes No unasked.
        {"at the cancel question of a report", {"--guid", "new", (dir / "twice.ifc").string(), files[0]},
         {{"[Y/n]", "\x04"}}, 1, 2, "Do you want to open the log file?\r\n(answered No)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "merged.ifc");
        std::vector<std::string> args = {"--output", (dir / "merged.ifc").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunningHost host(args, true);
        ASSERT_TRUE(host.Started());
        for (const Step& step : c.steps) {
            ASSERT_TRUE(host.WaitForOutput(step.waitFor)) << host.output;
            if (step.type) {
                host.Type(step.type);
            } else {
                host.Signal(SIGINT);
            }
        }
        EXPECT_EQ(host.Finish(), c.status) << host.output;
        EXPECT_EQ(Count(host.output, c.said), 1u) << host.output;
        EXPECT_EQ(fs::exists(dir / "merged.ifc"), c.sites != 0);
        if (c.sites != 0) {
            EXPECT_EQ(Count(ReadAll(dir / "merged.ifc"), "=IFCSITE("), c.sites);
        }
    }
}

// A stop while the models of a container are taken one after the other is
// said once: the merge ends at the step it stopped in, neither the models
// after it nor the steps after it asking again, and the stop is no error
// of the merge. A Ctrl-C answered Yes writes nothing, whichever step asked.
TEST_F(CliTest, AStopWhileManyModelsMergeIsSaidOnce) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::string model = ReadAll(Example("structure.ifc"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 100; ++i) entries.push_back({"m" + std::to_string(i) + ".ifc", model});
    ASSERT_TRUE(testsupport::WriteZip(dir / "many.pkz", entries));
    struct Case {
        const char* what;
        int signal;
        const char* when;  // on a terminal the progress line names the step and the model
        int status;
        const char* said;
    } cases[] = {
        {"SIGTERM while merging", SIGTERM, "Merge: m3.ifc", 128 + SIGTERM, "(answered Yes: terminated)"},
        {"Ctrl-C answered Yes while merging", SIGINT, "Merge: m3.ifc", 130, "Are you sure you want to cancel?"},
        {"Ctrl-C answered Yes while leaving objects out", SIGINT, "Deleting objects from: m5.ifc", 130,
         "Are you sure you want to cancel?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        std::string output;
        // On a machine too busy to signal before the step ends, the run is
        // tried again.
        for (int attempt = 0; attempt < 3 && status != c.status; ++attempt) {
            fs::remove(dir / "merged.ifc");
            RunningHost host(
                {"--guid", "new", "--output", (dir / "merged.ifc").string(), (dir / "many.pkz").string()}, true);
            ASSERT_TRUE(host.Started());
            ASSERT_TRUE(host.WaitForOutput(c.when)) << host.output;
            host.Signal(c.signal);
            // A run that ended before the question (the merge done) is
            // tried again.
            if (c.signal == SIGINT && host.WaitForOutput("[Y/n]")) host.Type("y\n");
            status = host.Finish();
            output = host.output;
        }
        EXPECT_EQ(status, c.status) << output;
        EXPECT_EQ(Count(output, c.said), 1u) << output;
        EXPECT_EQ(output.find("Error occurred"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(dir / "merged.ifc"));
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

TEST_F(CliInProcessTest, TooLittleRoomWhereTheMergeWritesIsToldOnce) {
    // The free space of one folder is short; any other has plenty.
    // The free space of one folder is short, after some answers with room.
    struct RoomPerFolder : platform::ScriptedSystemResources {
        std::string shortFolder;
        size_t roomyAnswers = 0;
        bool FreeDiskBytes(const std::string& folder, uint64_t& bytes, std::error_code& error) override {
            ScriptedSystemResources::FreeDiskBytes(folder, bytes, error);
            if (folder == shortFolder && roomyAnswers-- == 0) {
                roomyAnswers = 0;
                bytes = uint64_t(4) << 30;
            }
            return true;
        }
    };
    // A record that names one read after it (as most exporters write): the
    // second pass of the reading has work to do. The long model reaches
    // record #500000, where the first pass checks the free space, and the
    // second pass reads a record past it.
    auto late = [](char tag, bool longModel) {
        const std::string relation = longModel ? "#500001" : "#25", wall = longModel ? "#500002" : "#26";
        return Building(tag) + (longModel ? "#500000=IFCCARTESIANPOINT((0.,0.,0.));\n" : "") + relation +
               "=IFCRELAGGREGATES(" + Gid("0RelLate", tag) + ",#1,$,$,#4,(" + wall + "));\n" + wall + "=IFCWALL(" +
               Gid("0Wall4", tag) + ",#1,'W4',$,#22,$);\n";
    };
    const std::string first = Write("a.ifc", late('A', false)).string(),
                      second = Write("b.ifc", late('B', false)).string();
    const std::string longFirst = Write("la.ifc", late('A', true)).string(),
                      longSecond = Write("lb.ifc", late('B', true)).string();
    fs::create_directories(dir / "out");
    const fs::path output = dir / "out" / "m.ifc";
    const std::string inputs = dir.string() + "/", outputs = (dir / "out").string() + "/";
    const struct {
        const char* what;
        bool longModels;
        std::string shortFolder;
        int status;
        size_t roomyAnswers = 0;
    } cases[] = {
        // A small merge fits whatever room is left; a full disk would be
        // met as the failed write it is. (The host keeps the models of
        // each run loaded: the small rows come first.)
        {"small models, the inputs' and the copies' folder is short", false, inputs, 0},
        {"small models, the output's folder is short", false, outputs, 0},
        {"room everywhere", true, "", 0},
        {"long models, the inputs' and the copies' folder is short", true, inputs, 1},
        {"long models, the output's folder is short", true, outputs, 1},
        // The first pass found room (its memory report and its check ask);
        // the second finds none.
        {"long models, the copies' folder is short when the second pass checks", true, inputs, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto resources = std::make_shared<RoomPerFolder>();
        resources->shortFolder = c.shortFolder;
        resources->roomyAnswers = c.roomyAnswers;
        platform::SetSystemResources(resources);
        boxes->shown.clear();
        ResetCore();
        EXPECT_EQ(Run({"--output", output.string(), "--guid", "new", c.longModels ? longFirst : first,
                       c.longModels ? longSecond : second}),
                  c.status);
        platform::SetSystemResources(static_cast<platform::SystemResources*>(nullptr));
        size_t told = 0;
        for (const auto& box : boxes->shown) told += box.text.find(L"Out of disk space") != std::wstring::npos;
        EXPECT_EQ(told, c.status == 0 ? 0u : 1u);
        EXPECT_EQ(fs::exists(output), c.status == 0);
        // The long models' folders were looked at, both of them; the small
        // ones' not at all.
        const auto& asked = resources->diskFolders;
        auto looked = [&](const std::string& folder) {
            return std::find(asked.begin(), asked.end(), folder) != asked.end();
        };
        EXPECT_EQ(looked(inputs), c.longModels);
        if (c.status == 0) {
            EXPECT_EQ(looked(outputs), c.longModels);
        }
        fs::remove(output);
    }
}

// A disk that fails to commit the merged file: the run fails with the
// system's reason, told once, and neither the temporary file nor its
// descriptor is left.
TEST_F(CliInProcessTest, AFailedCommitClosesTheTemporaryFile) {
    const fs::path output = dir / "out" / "m.ifc";
    fs::create_directories(output.parent_path());
    // The descriptors open to files of the output's folder, removed ones too.
    auto openThere = [&] {
        std::vector<std::string> targets;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code gone;
            const std::string target = fs::read_symlink(entry.path(), gone).string();
            if (target.rfind(output.parent_path().string() + "/", 0) == 0) targets.push_back(target);
        }
        return targets;
    };
    auto resources = std::make_shared<platform::ScriptedSystemResources>();
    resources->syncError = EIO;
    std::vector<std::string> args = {"--output", output.string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    platform::SetSystemResources(resources);
    const int status = Run(args);
    platform::SetSystemResources(static_cast<platform::SystemResources*>(nullptr));
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(resources->syncedDescriptors.empty());
    EXPECT_EQ(openThere(), std::vector<std::string>());
    EXPECT_TRUE(fs::is_empty(output.parent_path()));
    size_t told = 0;
    for (const auto& box : viewer().boxes)
        told += box.text.find(L"Unable to write to file: " + output.wstring() + L" (Input/output error)") !=
                std::wstring::npos;
    EXPECT_EQ(told, 1u);
}

TEST_F(CliInProcessTest, UnwritableOutputFailsTheRun) {
    std::vector<std::string> args = {"--output", (dir / "missing" / "m.ifc").string(), "--guid", "new"};
    for (const std::string& file : Files()) args.push_back(file);
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(fs::exists(userFolder / "LastPath.txt"));
}

}  // namespace
