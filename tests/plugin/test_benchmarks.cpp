// The benchmark programs and the build-time script as a user runs them: what
// they leave when stopped or cut off, and how they take their command lines.
// Nothing here measures; the runs are the smallest that show each case.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/RemovedAtTheEnd.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/SmallModels.h"
#include "tests/support/ZipArchive.h"

using namespace plugintest;

namespace {

const std::string kTools = std::string(BREVANT_BIN_DIR) + "/../tools/";
const std::string kSite = std::string(BREVANT_EXAMPLES_DIR) + "/site.ifc";
const std::string kBuildTime = std::string(BREVANT_EXAMPLES_DIR) + "/../tools/build_time.sh";

struct Ran {
    int status = -1;  // the exit status, -1 when a signal ended the program
    std::string out, err;
};

// How a benchmark is started beyond its command line: the memory it may
// take (ulimit -v), and whether it sees no /proc (a mount namespace of its
// own, where /proc is taken away: root alone may make one).
struct Setting {
    rlim_t addressSpace = RLIM_INFINITY;
    bool withoutProc = false;
};

// A benchmark started as from a terminal (the stop signals at their
// defaults) with TMPDIR set to `temporary`, in `folder`, its output streams
// into files beside that folder, under a file size limit when one is given.
class Started {
public:
    Started(const std::vector<std::string>& args, const fs::path& folder, const fs::path& temporary,
            rlim_t fileSizeLimit = RLIM_INFINITY, const Setting& setting = {})
        : out(folder.parent_path() / (folder.filename().string() + "_out")),
          err(folder.parent_path() / (folder.filename().string() + "_err")) {
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            testsupport::EndWithThisProgram(parent);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("TMPDIR", temporary.c_str(), 1);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            const rlimit memory{setting.addressSpace, setting.addressSpace};
            if (setting.withoutProc && (::unshare(CLONE_NEWNS) != 0 ||
                                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                        ::umount2("/proc", MNT_DETACH) != 0))
                _exit(125);
            if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
                setrlimit(RLIMIT_AS, &memory) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
                !std::freopen(err.c_str(), "w", stderr))
                _exit(126);
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Started() {
        std::error_code error;
        fs::remove(out, error);
        fs::remove(err, error);
    }

    void Signal(int signal) const { kill(pid, signal); }
    pid_t Pid() const { return pid; }
    // With `seconds`, a program that has not ended by then is killed: a
    // run that would wait for ever fails its test instead of holding it.
    Ran Wait(int seconds = 0) const {
        int status = 0;
        for (int tries = 0; seconds > 0 && waitpid(pid, &status, WNOHANG) == 0; ++tries) {
            if (tries == seconds * 100) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (seconds == 0) waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    }

private:
    pid_t pid = -1;
    fs::path out, err;
};

Ran RunIn(const std::vector<std::string>& args, const fs::path& folder, const fs::path& temporary,
          rlim_t fileSizeLimit = RLIM_INFINITY, const Setting& setting = {}) {
    return Started(args, folder, temporary, fileSizeLimit, setting).Wait(120);
}

// Waits until a file whose name ends in `end` stands anywhere under folder
// (a minute at most).
bool AppearsUnder(const fs::path& folder, const std::string& end) {
    for (int tries = 0; tries < 6000; ++tries) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class BenchmarkTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        temporary = dir / "tmp";
        user = dir / "user";
        fs::create_directories(temporary);
        fs::create_directories(user);
    }
    // A model of 32 MiB, whose reading takes long enough to be stopped on.
    static void SetUpTestSuite() {
        large = fs::temp_directory_path() / ("brevant_bench_large_" + std::to_string(getpid()) + ".ifc");
        testsupport::RemoveWhenTheProgramEnds(large);
        const std::string command = kTools + "ifc_bench --make-large " + kSite + " " + large.string() + " 32 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove(large); }

    // What a run left: the names under the temporary folder and the user's.
    std::set<std::string> LeftOver() const {
        std::set<std::string> names;
        for (const fs::path& folder : {temporary, user})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                names.insert(fs::relative(entry.path(), dir).string());
        return names;
    }

    static fs::path large;
    fs::path temporary, user;
};

fs::path BenchmarkTest::large;

// Stopped by any signal the host heeds, while it reads or writes, or cut
// off by a reader that goes away, a benchmark leaves nothing in the
// temporary folder or beside the user's files, and ends as the signal
// would have ended it.
TEST_F(BenchmarkTest, AStoppedBenchmarkLeavesNothing) {
    fs::copy_file(large, user / "large.ifc");
    const std::string input = (user / "large.ifc").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* waitFor;  // the end of a file's name the run makes before the signal
        int signal;
        std::set<std::string> left;  // in the user's folder; the temporary one holds nothing
    } cases[] = {
        {"ifc_bench, SIGTERM while reading", {kTools + "ifc_bench", input}, "_TEMP.ifc", SIGTERM, {"user/large.ifc"}},
        {"ifc_bench, SIGINT while reading", {kTools + "ifc_bench", input}, "_TEMP.ifc", SIGINT, {"user/large.ifc"}},
        {"ifc_bench, SIGHUP while reading", {kTools + "ifc_bench", input}, "_TEMP.ifc", SIGHUP, {"user/large.ifc"}},
        {"ifc_bench, SIGQUIT while reading", {kTools + "ifc_bench", input}, "_TEMP.ifc", SIGQUIT, {"user/large.ifc"}},
        {"ifc_bench, SIGTERM while writing OUTPUT", {kTools + "ifc_bench", input, (user / "out.ifc").string()}, ".part",
         SIGTERM, {"user/large.ifc"}},
        {"keep_bench, SIGTERM while the host merges", {kTools + "keep_bench", "20000", "--shape", "moved-all", "--form", "none"},
         "host.log", SIGTERM, {"user/large.ifc"}},
        {"keep_bench --keep, SIGTERM while a model is written: nothing cut short is kept",
         {kTools + "keep_bench", "20000", "--shape", "moved-all", "--form", "none", "--keep", (user / "kept").string()},
         "moved-all_20000.ifc", SIGTERM, {"user/large.ifc", "user/kept"}},
        {"merge_bench --left-out, SIGINT while the copies are made",
         {kTools + "merge_bench", "--left-out", kSite, "IfcWall", "16", "--runs", "1"}, "large16_0.ifc", SIGINT, {"user/large.ifc"}},
        // The child, killed, cannot remove its own work folder: it goes with
        // the benchmark's.
        {"merge_bench, SIGTERM while its ifc_bench reads", {kTools + "merge_bench", kSite, "32", "--runs", "1"},
         "large_TEMP.ifc", SIGTERM, {"user/large.ifc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Started run(c.args, user, temporary);
        ASSERT_TRUE(AppearsUnder(dir, c.waitFor));
        run.Signal(c.signal);
        const Ran ran = run.Wait();
        EXPECT_EQ(ran.status, 128 + c.signal) << ran.err;
        EXPECT_EQ(LeftOver(), c.left);
        fs::remove_all(user / "kept");
    }
}

TEST_F(BenchmarkTest, ABenchmarkCutOffByItsReaderLeavesNothing) {
    fs::copy_file(large, user / "large.ifc");
    // Each with a reader that goes after its first line, or, where the run
    // says nothing before its end, after a second, while it works.
    const std::vector<std::string> commands = {
        kTools + "ifc_bench " + (user / "large.ifc").string() + " 2>&1 | head -1 >/dev/null",
        kTools + "keep_bench 20000 --shape moved-all --form none | head -1 >/dev/null",
        kTools + "merge_bench --left-out " + kSite + " IfcWall 16 --runs 1 | sleep 1",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const Ran ran = RunIn({"/bin/bash", "-c", command + "; exit ${PIPESTATUS[0]}"}, user, temporary);
        EXPECT_EQ(ran.status, 128 + SIGPIPE) << ran.err;
        EXPECT_EQ(LeftOver(), (std::set<std::string>{"user/large.ifc"}));
    }
}

// A temporary folder that is not there is said in one line, and the run
// fails, whichever benchmark it is.
TEST_F(BenchmarkTest, AMissingTemporaryFolderIsSaid) {
    const std::vector<std::vector<std::string>> runs = {
        {"ifc_bench", kSite}, {"model_bench", kSite}, {"merge_bench", kSite}, {"merge_bench", "--copies", kSite},
        {"merge_bench", "--left-out", kSite, "IfcWall"}, {"keep_bench", "10"}, {"pick_bench", "10"},
        {"group_bench", "10"}, {"pkz_bench", "10"},
    };
    for (std::vector<std::string> args : runs) {
        SCOPED_TRACE(args[0]);
        const std::string name = args[0];
        args[0] = kTools + name;
        const Ran ran = RunIn(args, user, dir / "missing");
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, name + ": cannot make a work folder in \"" + (dir / "missing").string() +
                               "\" (TMPDIR): No such file or directory\n");
        EXPECT_EQ(ran.out, "");
    }
}

// --help is the usage on the standard output; a size, limit or count that
// is no whole number in bounds is refused before anything runs, as is an
// option no benchmark has.
TEST_F(BenchmarkTest, TheCommandLines) {
    for (const char* name : {"ifc_bench", "model_bench", "tokenizer_bench", "merge_bench", "keep_bench", "pick_bench",
                             "group_bench", "pkz_bench"}) {
        SCOPED_TRACE(name);
        const Ran ran = RunIn({kTools + name, "--help"}, user, temporary);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out.rfind(std::string("usage: ") + name + " ", 0), 0u) << ran.out;
        EXPECT_EQ(ran.err, "");
    }
    const std::string out = (user / "out.ifc").string(), text = (user / "out.txt").string();
    struct Case {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"keep_bench", "1e5"}, "keep_bench: a size is a whole number from 1 to 100000000, not 1e5\n"},
        {{"keep_bench", "--limit", "1e10"}, "keep_bench: --limit needs a number of seconds above 0 and at most 604800\n"},
        {{"keep_bench", "--stop-after", "inf"}, "keep_bench: --stop-after needs a number of seconds above 0"},
        {{"keep_bench", "--runs", "0"}, "keep_bench: --runs needs a whole number from 1 to 1000\n"},
        {{"keep_bench", "--shape", "round"}, "keep_bench: --shape needs one of"},
        {{"keep_bench", "--guid", "old"}, "keep_bench: --guid needs keep or new\n"},
        // The shapes of walls in pairs make none of one.
        {{"keep_bench", "1", "--shape", "chain"}, "keep_bench: the chain shape makes no wall of N = 1: its smallest N is 2\n"},
        {{"keep_bench", "1", "--shape", "twins"}, "keep_bench: the twins shape makes no wall of N = 1: its smallest N is 2\n"},
        {{"keep_bench", "4", "1", "--shape", "own-groups"},
         "keep_bench: the own-groups shape makes no wall of N = 1: its smallest N is 2\n"},
        {{"keep_bench", "1"}, "keep_bench: the chain shape makes no wall of N = 1: its smallest N is 2\n"},
        {{"pick_bench", "99999999999"}, "pick_bench: a size is a whole number from 1 to 100000000, not 99999999999\n"},
        {{"group_bench", "--keep"}, "group_bench: --keep needs a folder\n"},
        {{"pkz_bench", "--runs", "2"}, "pkz_bench: unknown option --runs\n"},
        {{"merge_bench", kSite, "1e3"}, "merge_bench: MEGABYTES is a whole number from 1 to 1048576, not 1e3\n"},
        {{"ifc_bench", "--make-large", kSite, out, "1e2"},
         "ifc_bench: MEGABYTES is a whole number from 1 to 1048576, not 1e2\n"},
        {{"ifc_bench", "--make-zip64", kSite, out, "1e1"}, "ifc_bench: GIGABYTES is a number above 0 and at most 1024"},
        // A negative number is a number given wrongly, not an option.
        {{"model_bench", "--description-chain", "-3"},
         "model_bench: LENGTH is a whole number from 1 to 1000000000, not -3\n"},
        {{"ifc_bench", "--make-large", kSite, out, "-5"},
         "ifc_bench: MEGABYTES is a whole number from 1 to 1048576, not -5\n"},
        {{"merge_bench", kSite, "-5"}, "merge_bench: MEGABYTES is a whole number from 1 to 1048576, not -5\n"},
        // Where SOURCE would stand, it is an option nobody has.
        {{"merge_bench", "-5"}, "merge_bench: unknown option -5\n"},
        {{"pick_bench", "-5"}, "pick_bench: a size is a whole number from 1 to 100000000, not -5\n"},
        {{"keep_bench", "--runs", "2", "-0.5"}, "keep_bench: a size is a whole number from 1 to 100000000, not -0.5\n"},
        // A name beginning with "-" follows "--" in every form, as tarnwick
        // takes it: before it, it is an option.
        {{"ifc_bench", "--make-large", "-x.ifc", out, "1"}, "ifc_bench: unknown option -x.ifc\n"},
        {{"ifc_bench", kSite, "-o.ifc"}, "ifc_bench: unknown option -o.ifc\n"},
        {{"model_bench", "--make-fixture", "-o.ifc", "10"}, "model_bench: unknown option -o.ifc\n"},
        {{"tokenizer_bench", "-x.ifc"}, "tokenizer_bench: unknown option -x.ifc\n"},
        {{"merge_bench", "--copies", "-x.ifc"}, "merge_bench: unknown option -x.ifc\n"},
        {{"group_bench", "--", "--runs"}, "group_bench: a size is a whole number from 1 to 100000000, not --runs\n"},
        {{"tokenizer_bench", kSite, "3x"}, "tokenizer_bench: RUNS is a whole number from 1 to 1000, not 3x\n"},
        {{"ifc_bench", kSite, text}, "ifc_bench: OUTPUT is written as .ifc or .ifczip, and " + text + " ends in neither\n"},
        {{"model_bench", kSite, text}, "model_bench: OUTPUT is written as .ifc or .ifczip, and " + text + " ends in neither\n"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        c.args[0] = kTools + c.args[0];
        const Ran ran = RunIn(c.args, user, temporary);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err.rfind(c.told, 0), 0u) << ran.err;
        EXPECT_NE(ran.err.find("\nusage: "), std::string::npos) << ran.err;
        EXPECT_TRUE(LeftOver().empty());
    }
}

// FOLDER of --keep takes the models alone: the user's files there stay as
// they were, a model that could not be written whole (the disk full) is
// not kept, and the run that met it fails with a word of it.
TEST_F(BenchmarkTest, AKeptFolderHoldsTheUsersFilesAndWholeModelsAlone) {
    const fs::path kept = user / "kept";
    fs::create_directories(kept);
    for (const char* name : {"merged.ifc", "host.log"}) std::ofstream(kept / name) << "mine";
    const std::vector<std::string> args = {kTools + "keep_bench", "500", "--shape", "moved-all", "--form", "none",
                                           "--keep", kept.string()};
    const std::set<std::string> users = {"user/kept", "user/kept/merged.ifc", "user/kept/host.log"};

    Ran ran = RunIn(args, user, temporary, 64 * 1024);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("keep_bench: cannot write "), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("File too large"), std::string::npos) << ran.err;
    EXPECT_EQ(LeftOver(), users);

    ran = RunIn(args, user, temporary);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("moved-all   none"), std::string::npos) << ran.out;
    std::set<std::string> withModels = users;
    withModels.insert({"user/kept/moved-all_500.ifc", "user/kept/moved-all_500_version.ifc",
                       "user/kept/moved-all_500.ifc.stamp", "user/kept/moved-all_500_version.ifc.stamp"});
    EXPECT_EQ(LeftOver(), withModels);
    for (const char* name : {"merged.ifc", "host.log"}) EXPECT_EQ(ReadAll(kept / name), "mine") << name;
}

// Every benchmark that writes a file, run where its writes fail as on a
// full disk: OUTPUT in `outputs`, the temporary folder `temporary`, under
// a file size limit where one is given; run in `inputs`, where a model of
// its own is read from. Each says why, in the system's words (`reason`), exits 1, and
// leaves nothing there: no file cut short at OUTPUT, no file of its own.
void ExpectFailedWritesSaid(const fs::path& inputs, const fs::path& outputs, const fs::path& temporary,
                            rlim_t fileSizeLimit, const std::string& reason) {
    fs::create_directories(inputs);
    const std::string reversed = (inputs / "reversed.ifc").string();
    std::ofstream(reversed, std::ios::binary) << testsupport::RecordsReversed(ReadAll(kSite));
    const std::string out = (outputs / "out.ifc").string(), zipped = out + "zip";
    const std::string cannot = "cannot write " + out + ": " + reason + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string told;         // in the error stream, with `reason`
        const char* shown = "";   // in the standard output
    } cases[] = {
        {{"ifc_bench", "--make-empty-lists", out, "100000"}, "ifc_bench: " + cannot},
        {{"ifc_bench", "--make-long-text", out, "1"}, "ifc_bench: " + cannot},
        {{"ifc_bench", "--make-long-word", out, "text", "100000"}, "ifc_bench: " + cannot},
        {{"ifc_bench", "--make-large", kSite, out, "1"}, "ifc_bench: " + cannot},
        {{"ifc_bench", "--renumber", kSite, out, "5"}, "ifc_bench: " + cannot},
        {{"ifc_bench", "--make-zip64", kSite, zipped, "0.01"}, "ifc_bench: cannot write " + zipped + ": " + reason},
        {{"model_bench", "--make-fixture", out, "1000"}, "model_bench: " + cannot},
        {{"ifc_bench", kSite, out}, "ifc_bench: the model could not be written to " + out + "\n", " s  FAILED\n"},
        {{"model_bench", kSite, out}, "model_bench: the merged model could not be written"},
        // The reader's copy for its second pass has no room.
        {{"model_bench", reversed}, "model_bench: could not load " + reversed + ": "},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        c.args[0] = kTools + c.args[0];
        const Ran ran = RunIn(c.args, inputs, temporary, fileSizeLimit);
        EXPECT_EQ(ran.status, 1) << ran.err;
        EXPECT_NE(ran.err.find(c.told), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find(reason), std::string::npos) << ran.err;
        EXPECT_EQ(ran.out.find("wrote "), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find(c.shown), std::string::npos) << ran.out;
        for (const fs::path& folder : {outputs, temporary}) EXPECT_TRUE(fs::is_empty(folder)) << folder;
    }
}

// The first record of a model's DATA section, which the first copy of a
// large file made of it holds as it is.
std::string FirstRecordOf(const fs::path& model) {
    const std::string text = ReadAll(model);
    const size_t data = text.find("DATA;\n") + 6;
    return text.substr(data, text.find('\n', data) + 1 - data);
}

// merge_bench --keep FOLDER reuses the model kept there only where it made
// it of the same SOURCE, to as many MiB; a file of the user's at the
// model's name or its stamp's, or put over the model since, is left as it
// is and never read as the model, and the run says why it keeps no model.
TEST_F(BenchmarkTest, AKeptModelIsReusedOnlyWhereItWasMadeOfTheSameSource) {
    const fs::path kept = user / "kept", source = user / "model.ifc", large = kept / "large.ifc";
    const std::string structure = std::string(BREVANT_EXAMPLES_DIR) + "/structure.ifc";
    fs::create_directories(kept);
    const auto identity = [](const fs::path& file) {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0
                   ? std::to_string(status.st_ino) + " " + std::to_string(status.st_mtim.tv_nsec)
                   : std::string();
    };
    struct Case {
        const char* what;
        std::string model;     // copied to SOURCE before the run
        const char* megabytes;
        const char* mine;      // the name in FOLDER the user's own file is put at before the run
        bool reused;           // the kept model read as it was
    } cases[] = {
        {"a large.ifc of the user's", kSite, "1", "large.ifc", false},
        {"a file of the user's at the stamp's name", kSite, "1", "large.ifc.stamp", false},
        {"none kept", kSite, "1", nullptr, false},
        {"the same SOURCE", kSite, "1", nullptr, true},
        {"another model at SOURCE's path", structure, "1", nullptr, false},
        {"the same SOURCE to more MiB", structure, "2", nullptr, false},
        {"a file of the user's put over the model", structure, "2", "large.ifc", false},
    };
    const std::map<std::string, std::string> told = {
        {"large.ifc", " is no model this program made: left as it is"},
        {"large.ifc.stamp", " is no stamp this program wrote: left as it is, this run's model not kept"},
    };
    std::string copied;  // the model at SOURCE
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mine = c.mine ? kept / c.mine : fs::path();
        if (c.mine) std::ofstream(mine) << "mine";
        if (c.model != copied) fs::copy_file(c.model, source, fs::copy_options::overwrite_existing);
        copied = c.model;
        const std::string before = identity(large);
        const Ran ran = RunIn({kTools + "merge_bench", source.string(), c.megabytes, "--keep", kept.string(),
                               "--runs", "1"},
                              user, temporary);
        EXPECT_EQ(ran.status, 0) << ran.err;
        if (c.mine) {
            EXPECT_EQ(ReadAll(mine), "mine");
            EXPECT_NE(ran.err.find(mine.string() + told.at(c.mine)), std::string::npos) << ran.err;
            // The model read was made of SOURCE all the same, and none kept.
            EXPECT_NE(ran.out.find("ok  0 wrong arguments"), std::string::npos) << ran.out;
            if (mine != large) {
                EXPECT_FALSE(fs::exists(large));
            }
            fs::remove(mine);
            continue;
        }
        EXPECT_EQ(identity(large) == before, c.reused);
        EXPECT_NE(ReadAll(large).find(FirstRecordOf(c.model)), std::string::npos);
    }
}

// Every program that writes OUTPUT, against what stands there, as the host
// takes what stands at its output: OUTPUT that is the input, in any
// spelling, is refused before any work and the input stays as it was; a
// device or a FIFO is refused in one line and stays; a link is written
// through (the link stays, the file it leads to is replaced) and a replaced
// file keeps its owner and mode. Nothing else is left, in the temporary
// folder or beside OUTPUT.
TEST_F(BenchmarkTest, EveryToolTakesWhatStandsAtOutputAsTheHostDoes) {
    const fs::path input = user / "in.ifc", elsewhere = dir / "elsewhere", target = elsewhere / "target.ifc";
    fs::copy_file(kSite, input);
    fs::create_symlink("in.ifc", user / "link.ifc");
    fs::create_hard_link(input, user / "hard.ifc");
    fs::create_directories(elsewhere);
    const std::string site = ReadAll(kSite);
    // As LeftOver names them: a link by the file it leads to.
    const std::set<std::string> inputs = {"user/in.ifc", "user/hard.ifc"};
    const bool root = ::geteuid() == 0;
    // The forms that write OUTPUT; "<" stands for the input, "@" for OUTPUT.
    const std::vector<std::vector<std::string>> tools = {
        {"ifc_bench", "<", "@"},
        {"model_bench", "<", "@"},
        {"ifc_bench", "--make-large", "<", "@", "1"},
        {"ifc_bench", "--renumber", "<", "@", "10"},
        {"ifc_bench", "--make-zip64", "<", "@", "0.0001"},
        {"ifc_bench", "--make-empty-lists", "@", "10"},
        {"ifc_bench", "--make-long-text", "@", "1"},
        {"ifc_bench", "--make-long-word", "@", "text", "100"},
        {"model_bench", "--make-fixture", "@", "100"},
    };
    enum class Stands { Input, Device, Fifo, Link, OthersFile };
    struct Output {
        const char* what;
        Stands stands;
        std::string path;  // as given, run in the user's folder
    };
    const std::vector<Output> outputs = {
        {"the input", Stands::Input, "in.ifc"},
        {"the input, ./", Stands::Input, "./in.ifc"},
        {"the input through a link", Stands::Input, "link.ifc"},
        {"the input's hard link", Stands::Input, "hard.ifc"},
        {"a device", Stands::Device, (elsewhere / "out.ifc").string()},
        {"a FIFO", Stands::Fifo, (elsewhere / "out.ifc").string()},
        {"a FIFO, named as a relative path", Stands::Fifo, "../elsewhere/out.ifc"},
        {"a link", Stands::Link, (user / "out.ifc").string()},
        {"a file of another owner and mode", Stands::OthersFile, (user / "out.ifc").string()},
    };
    // Every form against every kind of thing at OUTPUT; the input's
    // spellings where the form reads one. --make-zip64 writes an archive,
    // under a name of one (the input's, a .ifc, is refused as such).
    std::vector<std::pair<const std::vector<std::string>*, Output>> rows;
    for (const std::vector<std::string>& tool : tools) {
        const bool zip = tool[1] == "--make-zip64";
        for (Output output : outputs) {
            if (output.stands == Stands::Input && (zip || std::find(tool.begin(), tool.end(), "<") == tool.end()))
                continue;
            if (zip) output.path += "zip";
            rows.emplace_back(&tool, output);
        }
    }
    for (const auto& [form, row] : rows) {
        {
            const std::vector<std::string>& tool = *form;
            const Output& output = row;
            std::string command;
            for (const std::string& arg : tool) command += (command.empty() ? "" : " ") + arg;
            SCOPED_TRACE(command + ", OUTPUT " + output.what);
            const fs::path out = user / output.path;  // run in the user's folder
            // A reader held on the FIFO, so that a write into it would not
            // wait for one.
            int fifoReader = -1;
            std::set<std::string> left = inputs;
            switch (output.stands) {
            case Stands::Input:
                break;
            case Stands::Device:
                // The null device's numbers, made where nothing reads it.
                // Only root may make one: the row is skipped otherwise.
                if (::mknod(out.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) continue;
                break;
            case Stands::Fifo:
                ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
                fifoReader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
                break;
            case Stands::Link:
                std::ofstream(target) << "mine";
                fs::permissions(target, fs::perms(0640));
                fs::create_symlink(target, out);
                left.insert("elsewhere/target.ifc");
                break;
            case Stands::OthersFile:
                std::ofstream(out) << "mine";
                fs::permissions(out, fs::perms(0604));
                if (root) {
                    ASSERT_EQ(::chown(out.c_str(), 1234, 2345), 0);
                }
                left.insert(fs::relative(out, dir).string());
                break;
            }
            struct stat before {};
            ::lstat(out.c_str(), &before);
            std::vector<std::string> args = tool;
            args[0] = kTools + args[0];
            for (std::string& arg : args) arg = arg == "<" ? input.string() : arg == "@" ? output.path : arg;
            const Ran ran = RunIn(args, user, temporary);
            if (fifoReader >= 0) ::close(fifoReader);
            const std::string name = tool[0] + ": ";
            struct stat after {};
            ::lstat(out.c_str(), &after);
            switch (output.stands) {
            case Stands::Input:
                EXPECT_EQ(ran.status, 1);
                EXPECT_EQ(ran.err.rfind(name + "cannot write " + out.string() + ": it is the input " + input.string(), 0),
                          0u)
                    << ran.err;
                EXPECT_EQ(ran.out, "");
                EXPECT_EQ(ReadAll(input), site);
                EXPECT_TRUE(fs::is_symlink(user / "link.ifc"));
                break;
            case Stands::Device:
            case Stands::Fifo:
                EXPECT_EQ(ran.status, 1);
                EXPECT_EQ(ran.err, name + "cannot write " + out.string() + ": it is " +
                                       (output.stands == Stands::Fifo ? "a FIFO" : "a device") + ", not a file\n");
                EXPECT_EQ(ran.out, "");
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_rdev, before.st_rdev);
                break;
            case Stands::Link:
            case Stands::OthersFile: {
                EXPECT_EQ(ran.status, 0) << ran.err;
                const fs::path written = output.stands == Stands::Link ? target : out;
                EXPECT_EQ(after.st_mode, before.st_mode);  // a link stays a link
                struct stat file {};
                ::stat(written.c_str(), &file);
                EXPECT_TRUE(S_ISREG(file.st_mode));
                EXPECT_EQ(file.st_mode & 07777, output.stands == Stands::Link ? 0640u : 0604u);
                if (output.stands == Stands::OthersFile && root) {
                    EXPECT_EQ(file.st_uid, 1234u);
                    EXPECT_EQ(file.st_gid, 2345u);
                }
                const std::string text = ReadAll(written);
                EXPECT_TRUE(text.rfind("ISO-10303-21;", 0) == 0 || text.rfind("PK", 0) == 0) << text.substr(0, 20);
                break;
            }
            }
            EXPECT_EQ(LeftOver(), left);
            for (const fs::path& made : {out, target}) {
                std::error_code error;
                if (output.stands != Stands::Input) fs::remove(made, error);
            }
            EXPECT_TRUE(fs::is_empty(elsewhere));
        }
    }
}

// A benchmark whose write fails under a file size limit, as on a full
// disk: the limit lets the reader copy the site model (5.7 KiB), not the
// reversed one, whose every record the copy holds, nor any file written.
TEST_F(BenchmarkTest, AFailedWriteIsSaid) {
    ExpectFailedWritesSaid(dir / "in", user, temporary, 4 * 1024, "File too large");
}

// The same on a full file system, OUTPUT and the temporary folder on it.
TEST_F(BenchmarkTest, AFullDiskIsSaid) {
    const testsupport::SmallFileSystem small(dir / "small");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    const fs::path outputs = small.where / "out", full = small.where / "tmp";
    fs::create_directories(outputs);
    fs::create_directories(full);
    small.Fill();
    ExpectFailedWritesSaid(dir / "in", outputs, full, RLIM_INFINITY, "No space left on device");
}

// A stand-in cmake first on the PATH while it stands: it configures by
// doing nothing, and builds (cmake --build FOLDER) by `build`.
class FakeCmake {
public:
    FakeCmake(const fs::path& bin, const std::string& build) : before(std::getenv("PATH") ? std::getenv("PATH") : "") {
        fs::create_directories(bin);
        std::ofstream(bin / "cmake") << "#!/bin/bash\n[ \"$1\" = --build ] || exit 0\n" << build;
        fs::permissions(bin / "cmake", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + before).c_str(), 1);
    }
    ~FakeCmake() { setenv("PATH", before.c_str(), 1); }
    FakeCmake(const FakeCmake&) = delete;
    FakeCmake& operator=(const FakeCmake&) = delete;

private:
    std::string before;
};

// The names under `folder`, however deep.
std::set<std::string> NamesUnder(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// The build-time script empties only a folder it built in: a folder of the
// user's is refused before anything is built, and so is one of a project's
// sources, however it is named (through a link, as the script's own
// sources reached through a link to the checkout, which holds a
// CMakeCache.txt), and one that holds a CMakeCache.txt alone; an option it
// does not know never reaches another program. The checkout is a stand-in
// of a few files, with the script in it.
TEST_F(BenchmarkTest, TheBuildTimeScriptRefusesAFolderOfTheUsers) {
    std::ofstream(user / "notes.txt") << "mine";
    const fs::path checkout = dir / "checkout", linked = dir / "linked";
    fs::create_directories(checkout / ".git");
    fs::create_directories(checkout / "tools");
    std::ofstream(checkout / "CMakeLists.txt") << "project(p)\n";
    std::ofstream(checkout / "CMakeCache.txt") << "";
    fs::copy_file(kBuildTime, checkout / "tools" / "build_time.sh");
    fs::create_symlink(checkout, linked);
    // A link to the script itself, as one in ~/bin: the sources are the
    // script's checkout, not the link's folder's parent.
    const fs::path scriptLink = dir / "own-bin" / "bt";
    fs::create_directories(scriptLink.parent_path());
    fs::create_symlink(checkout / "tools" / "build_time.sh", scriptLink);
    const fs::path cache = dir / "cache", project = dir / "project";
    fs::create_directories(cache);
    std::ofstream(cache / "CMakeCache.txt") << "";
    // A project's folder that holds the stamp as well: its sources decide.
    fs::create_directories(project);
    std::ofstream(project / "CMakeLists.txt") << "project(p)\n";
    std::ofstream(project / "build_time.stamp")
        << "A build of tools/build_time.sh, which empties this folder before it builds here again.\n";
    const std::set<std::string> checkoutNames = NamesUnder(checkout), cacheNames = NamesUnder(cache),
                                projectNames = NamesUnder(project);
    const FakeCmake cmake(dir / "bin", "exit 0\n");
    const std::string notOurs = " is not empty and holds no stamp of a build of this script (build_time.stamp): "
                                "left as it is; give a new or empty folder, or one this script built in\n";
    const std::string real = fs::canonical(checkout).string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string told;  // the start of the error stream ("": nothing there)
        const char* out;   // the start of the standard output
        fs::path script = kBuildTime;
        fs::path folder = {};  // where it is run (the user's folder without one)
    } cases[] = {
        {{"-j", "1", user.string()}, 1, "build_time.sh: " + user.string() + notOurs, ""},
        {{"."}, 1, "build_time.sh: " + user.string() + notOurs, ""},
        {{cache.string()}, 1, "build_time.sh: " + cache.string() + notOurs, ""},
        {{"."}, 1, "build_time.sh: " + real + " holds the sources; give a build folder\n", "",
         linked / "tools" / "build_time.sh", linked},
        {{"."}, 1, "build_time.sh: " + real + " holds the sources; give a build folder\n", "", scriptLink, linked},
        {{linked.string()}, 1, "build_time.sh: " + real + " holds a .git: a project's sources, left as it is;", ""},
        {{project.string()}, 1, "build_time.sh: " + project.string() + " holds a CMakeLists.txt: a project's sources,",
         ""},
        {{"--help"}, 0, "", "usage: tools/build_time.sh [-j N] [--target TARGET] [BUILD_DIR]\n"},
        {{"--version"}, 2, "build_time.sh: unknown option --version\nusage: ", ""},
        {{"-j", "many", "build"}, 2, "build_time.sh: -j needs a whole number of jobs from 1 to 9999, not 'many'\n", ""},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.script.string() + " " + c.args[0]);
        c.args.insert(c.args.begin(), {"/bin/bash", c.script.string()});
        const Ran ran = RunIn(c.args, c.folder.empty() ? user : c.folder, temporary);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.err.rfind(c.told, 0), 0u) << ran.err;
        if (c.told.empty()) {
            EXPECT_EQ(ran.err, "");
        }
        EXPECT_EQ(ran.out.rfind(c.out, 0), 0u) << ran.out;
        EXPECT_EQ(LeftOver(), (std::set<std::string>{"user/notes.txt"}));
        EXPECT_EQ(ReadAll(user / "notes.txt"), "mine");
        EXPECT_EQ(NamesUnder(checkout), checkoutNames);
        EXPECT_EQ(NamesUnder(cache), cacheNames);
        EXPECT_EQ(NamesUnder(project), projectNames);
    }
}

// A folder the build-time script built in holds its stamp, by which a later
// run knows it as its own and empties it before it builds there again. The
// stand-in build writes a unit and the script's account of it.
TEST_F(BenchmarkTest, TheBuildTimeScriptEmptiesAFolderItBuiltIn) {
    const FakeCmake cmake(dir / "bin", "touch \"$2/unit.o\" \"$2/unit-times.txt\"\n");
    const fs::path builds = user / "builds";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Ran ran = RunIn({"/bin/bash", kBuildTime, "-j", "1", builds.string()}, user, temporary);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out.rfind("Clean build with -j1: ", 0), 0u) << ran.out;
        EXPECT_EQ(NamesUnder(builds),
                  (std::set<std::string>{"build_time.stamp", "time-unit.sh", "unit-times.txt", "unit.o"}));
        // What a build leaves there goes with the next one.
        std::ofstream(builds / "old.o") << "";
    }
}

// The benchmarks' large models repeat a model's records with GlobalIds of
// each copy's own: no GlobalId is held twice, also where the model's
// GlobalIds differ only in their last characters.
TEST_F(BenchmarkTest, ALargeModelsCopiesHoldGlobalIdsOfTheirOwn) {
    const std::string prefix = "2Wall0000000000000";  // 18 characters
    const fs::path model = user / "walls.ifc", made = user / "large.ifc";
    std::ofstream(model) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                            "FILE_NAME('w.ifc','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\n"
                            "ENDSEC;\nDATA;\n#1=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,$,$);\n"
                            "#2=IFCWALL('" + prefix + "0000',$,'W1',$,$,$,$,$,$);\n"
                            "#3=IFCWALL('" + prefix + "0001',$,'W2',$,$,$,$,$,$);\n"
                            "#4=IFCWALL('" + prefix + "0002',$,'W3',$,$,$,$,$,$);\nENDSEC;\nEND-ISO-10303-21;\n";
    const Ran ran = RunIn({kTools + "ifc_bench", "--make-large", model.string(), made.string(), "1"}, user, temporary);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::map<std::string, int> held;
    std::istringstream lines(ReadAll(made));
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find("=IFCWALL('"); at != std::string::npos) ++held[line.substr(at + 10, 22)];
    EXPECT_GT(held.size(), 1000u);
    for (const auto& [id, times] : held) EXPECT_EQ(times, 1) << id;
}

// A comment is the file's text, not its data: an apostrophe in it opens no
// string and a "#n" in it is no reference, so the renumbered copy and the
// large model move every statement and reference after it, and leave the
// comment as it stands.
TEST_F(BenchmarkTest, ACommentWithAnApostropheIsCopiedAsItStands) {
    const std::string comment = "/* the architect's note on #2 */";
    const fs::path model = user / "noted.ifc";
    std::ofstream(model) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                            "FILE_NAME('n.ifc','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\n"
                            "ENDSEC;\nDATA;\n#1=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,$,$);\n"
                         << comment << "\n#2=IFCWALL('2Wall00000000000000001',$,'W1',$,$,$,$,$,$);\n"
                            "#3=IFCRELAGGREGATES('2Rel000000000000000001',$,$,$,#1,(#2));\nENDSEC;\nEND-ISO-10303-21;\n";
    const fs::path renumbered = user / "renumbered.ifc";
    Ran ran = RunIn({kTools + "ifc_bench", "--renumber", model.string(), renumbered.string(), "100"}, user, temporary);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string text = ReadAll(renumbered);
    EXPECT_NE(text.find(comment + "\n#101=IFCWALL("), std::string::npos) << text;
    EXPECT_NE(text.find("#102=IFCRELAGGREGATES('2Rel000000000000000001',$,$,$,#100,(#101));"), std::string::npos)
        << text;

    const fs::path large = user / "large.ifc";
    ran = RunIn({kTools + "ifc_bench", "--make-large", model.string(), large.string(), "1"}, user, temporary);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Each copy's aggregation relates the wall just before it.
    int aggregations = 0;
    std::istringstream lines(ReadAll(large));
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("=IFCRELAGGREGATES(");
        if (line.empty() || line[0] != '#' || at == std::string::npos) continue;
        ++aggregations;
        const long number = std::stol(line.substr(1, at - 1));
        EXPECT_NE(line.find(",(#" + std::to_string(number - 1) + "));"), std::string::npos) << line;
    }
    EXPECT_GT(aggregations, 1000);
}

// The fields of a process's stat line after its name (which may hold
// spaces and parentheses), its state first; none where it is gone.
std::vector<std::string> StatFields(const fs::path& stat) {
    std::ifstream file(stat);
    std::string line;
    if (!std::getline(file, line) || line.rfind(')') == std::string::npos) return {};
    std::istringstream text(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string field; text >> field;) fields.push_back(field);
    return fields;
}

// A process as /proc shows it, known by its number and the clock tick it
// started at: a busy machine hands a number on within seconds, and a later
// process of the number is not this one.
class Seen {
public:
    explicit Seen(pid_t pid) : pid(pid), started(Read().started) {}

    // Its state ('T' stopped, 'Z' ended but not yet reaped), or 0 when it
    // is gone.
    char State() const {
        const Stat stat = Read();
        return stat.started == started ? stat.state : 0;
    }
    // Whether it still runs. A compiler whose parent ended first is reaped
    // by the system's first process, which in a container may do so only
    // seconds later: until then it is a zombie, which has ended.
    bool Runs() const {
        const char state = State();
        return state != 0 && state != 'Z' && state != 'X';
    }
private:
    struct Stat {
        char state = 0;
        unsigned long long started = 0;
    };
    // The third and the twenty-second fields of its stat line.
    Stat Read() const {
        const std::vector<std::string> fields = StatFields("/proc/" + std::to_string(pid) + "/stat");
        if (fields.size() < 20 || fields[0].empty()) return {};
        return {fields[0][0], std::stoull(fields[19])};
    }

    pid_t pid;
    unsigned long long started;
};

// Waits until the process's state is `wanted` (stopped: 'T') or, with
// `wanted` 0, any other (a few seconds at most).
bool Reaches(const Seen& process, char wanted) {
    for (int tries = 0; tries < 500; ++tries) {
        const char state = process.State();
        if (wanted ? state == wanted : state != 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A signal to the build-time script reaches its build, which it waits for
// before it removes its temporary folder: nothing is left compiling, a
// compiler that outlives its build's first process is let clean up, and
// nothing of the run is left in TMPDIR. Ctrl-Z (TSTP) stops the build and
// then the script; CONT continues both. TERM followed at once by CONT, as
// timeout sends them, ends the build as TERM alone does (case 0). A
// stand-in cmake on the PATH plays a build that writes into its folder
// until it is stopped (half a minute at most, so that a signal not passed
// on fails the test).
TEST_F(BenchmarkTest, TheBuildTimeScriptStoppedStopsItsBuildFirst) {
    const fs::path compilers = dir / "compilers";
    fs::create_directories(compilers);
    const FakeCmake cmake(dir / "bin",
                          "# a compiler: writes into the build folder while it runs, and takes a\n"
                          "# moment to clean up once told to end\n"
                          "( trap 'sleep 0.3; touch " + (compilers / "cleaned-up").string() + "; exit 0' TERM INT HUP QUIT\n"
                          "  for i in $(seq 600); do echo x >> \"$2/unit.o\"; sleep 0.05; done ) &\n"
                          "echo $! > " + (compilers / "compiler").string() + "\n"
                          "wait\n");
    for (const int signal : {SIGTERM, SIGINT, SIGQUIT, SIGTSTP, 0}) {
        SCOPED_TRACE(signal ? strsignal(signal) : "TERM, then CONT at once");
        fs::remove(compilers / "compiler");
        fs::remove(compilers / "cleaned-up");
        const Started run({"/bin/bash", kBuildTime, "-j", "1"}, user, temporary);
        ASSERT_TRUE(AppearsUnder(temporary, "unit.o"));
        ASSERT_TRUE(AppearsUnder(compilers, "compiler"));
        // The shell makes the file before it writes the number in it.
        std::string pidText;
        for (int tries = 0; tries < 500 && (pidText = ReadAll(compilers / "compiler")).find('\n') == std::string::npos;
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(pidText.find('\n'), std::string::npos) << "the stand-in compiler gave no process number";
        const Seen compiler(static_cast<pid_t>(std::stol(pidText)));
        int ended = signal ? signal : SIGTERM;
        if (signal == SIGTSTP) {
            run.Signal(SIGTSTP);
            EXPECT_TRUE(Reaches(compiler, 'T')) << "the compiler was not stopped";
            EXPECT_TRUE(Reaches(Seen(run.Pid()), 'T')) << "the script was not stopped";
            run.Signal(SIGCONT);
            EXPECT_TRUE(Reaches(compiler, 0)) << "the compiler was not continued";
            EXPECT_TRUE(Reaches(Seen(run.Pid()), 0)) << "the script was not continued";
            ended = SIGTERM;
        }
        run.Signal(ended);
        if (signal == 0) run.Signal(SIGCONT);
        const Ran ran = run.Wait();
        EXPECT_EQ(ran.status, 128 + ended) << ran.err;
        EXPECT_FALSE(compiler.Runs()) << "the compiler still runs";
        EXPECT_TRUE(fs::exists(compilers / "cleaned-up")) << "the compiler was not let clean up";
        EXPECT_EQ(LeftOver(), std::set<std::string>{});
    }
}

// An interactive shell on a terminal of its own, typed into as a user
// types: the keys a terminal turns into signals (Ctrl-C, Ctrl-\, Ctrl-Z)
// reach its foreground job, and it has job control (kill %1, fg). Its
// prompt is "ready> ". `made` is false where no terminal can be made.
class Terminal {
public:
    Terminal(const fs::path& folder, const fs::path& temporary) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || !::ptsname(master)) return;
        const std::string name = ::ptsname(master);
        shell = fork();
        if (shell == 0) {
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
                std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // A session of its own, whose controlling terminal is this one.
            if (setsid() < 0) _exit(126);
            const int terminal = ::open(name.c_str(), O_RDWR);
            if (terminal < 0 || dup2(terminal, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0 ||
                chdir(folder.c_str()) != 0)
                _exit(126);
            setenv("TMPDIR", temporary.c_str(), 1);
            setenv("PS1", "ready> ", 1);
            setenv("TERM", "dumb", 1);
            setenv("HISTFILE", "/dev/null", 1);
            unsetenv("PROMPT_COMMAND");
            execl("/bin/bash", "bash", "--norc", "--noprofile", "--noediting", "-i", static_cast<char*>(nullptr));
            _exit(127);
        }
        made = shell > 0 && Shows("ready> ");
    }
    // Every process of the terminal's session goes with it, the jobs a
    // failed row left stopped or running included: none outlives the test
    // holding the files the test's runner waits on.
    ~Terminal() {
        if (shell > 0) {
            for (const pid_t member : SessionMembers(shell)) kill(member, SIGKILL);
            kill(shell, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Type(const std::string& keys) const {
        if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "typing";
    }
    // Waits until the terminal has shown `text` `times` times in all (half
    // a minute at most).
    bool Shows(const std::string& text, size_t times = 1) {
        for (int tries = 0; tries < 300; ++tries) {
            if (Count(shown, text) >= times) return true;
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char bytes[4096];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            if (got <= 0) return false;
            shown.append(bytes, static_cast<size_t>(got));
        }
        return Count(shown, text) >= times;
    }

    bool made = false;
    std::string shown;  // all it has shown

private:
    // The processes whose session is `leader`'s, as /proc lists them.
    static std::vector<pid_t> SessionMembers(pid_t leader) {
        std::vector<pid_t> members;
        std::error_code error;
        for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::end(it); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            // State, parent, group, session.
            const std::vector<std::string> fields = StatFields(it->path() / "stat");
            if (fields.size() > 3 && fields[3] == std::to_string(leader))
                members.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return members;
    }

    int master = -1;
    pid_t shell = -1;
};

// In a terminal, the keys a user types reach the build-time script alone
// (its build is a process group of its own): the script hands each on to
// its build so that the compilers clean up. A compiler removes its
// temporary files on INT, TERM and HUP and dies by QUIT leaving them, so
// Ctrl-\ reaches the build as INT; a build stopped by Ctrl-Z is continued
// once it is told to end (`kill %1`), or it would wait for that signal
// stopped until it is killed. Each ends with the signal's status, and
// leaves nothing in TMPDIR. The stand-in build plays such a compiler.
TEST_F(BenchmarkTest, TheBuildTimeScriptInATerminalLetsItsCompilersCleanUp) {
    const fs::path compilers = dir / "compilers";
    fs::create_directories(compilers);
    const FakeCmake cmake(dir / "bin",
                          "echo $$ > " + (compilers / "compiler").string() + ".part\n"
                          "mv " + (compilers / "compiler").string() + ".part " + (compilers / "compiler").string() + "\n"
                          "scratch=$(mktemp \"$TMPDIR/ccXXXXXX.s\")\n"
                          "trap 'rm -f \"$scratch\"; exit 1' INT TERM HUP\n"
                          "for i in $(seq 600); do echo x >> \"$2/unit.o\"; sleep 0.05; done\n"
                          "rm -f \"$scratch\"\n");
    const struct {
        const char* what;
        std::vector<std::string> keys;  // typed one after another, each once the shell is ready again
        int status;
    } cases[] = {
        {"Ctrl-Z, fg, then Ctrl-C", {"\x1a", "fg\n", "\x03"}, 130},
        {"Ctrl-\\", {"\x1c"}, 131},
        {"Ctrl-C", {"\x03"}, 130},
        // The job is waited for until it ends (-f: not only until it is
        // continued), at once: a command run in between lets the shell
        // report a job that ended and drop it from its list.
        {"Ctrl-Z, then kill %1", {"\x1a", "kill %1; wait -f %1\n"}, 143},
    };
    Terminal terminal(user, temporary);
    if (!terminal.made) GTEST_SKIP() << "no terminal can be made here";
    size_t prompts = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(compilers / "compiler");
        const size_t shownBefore = terminal.shown.size();
        terminal.Type("/bin/bash " + kBuildTime + " -j 1\n");
        ASSERT_TRUE(AppearsUnder(compilers, "compiler")) << terminal.shown;
        ASSERT_TRUE(AppearsUnder(temporary, "unit.o")) << terminal.shown;
        const Seen compiler(static_cast<pid_t>(std::stol(ReadAll(compilers / "compiler"))));
        for (const std::string& keys : c.keys) {
            terminal.Type(keys);
            if (keys == "fg\n") {
                // The job is in the foreground again: no prompt until it ends.
                ASSERT_TRUE(Reaches(compiler, 0)) << "the compiler was not continued";
                continue;
            }
            ASSERT_TRUE(terminal.Shows("ready> ", ++prompts)) << terminal.shown;
            if (keys == "\x1a") {
                ASSERT_TRUE(Reaches(compiler, 'T')) << "the compiler was not stopped\n" << terminal.shown;
            }
        }
        terminal.Type("echo \"ended $?\"\n");
        ASSERT_TRUE(terminal.Shows("ready> ", ++prompts)) << terminal.shown;
        const std::string shown = terminal.shown.substr(shownBefore);
        EXPECT_NE(shown.find("ended " + std::to_string(c.status) + "\r\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Killed"), std::string::npos) << shown;
        EXPECT_FALSE(compiler.Runs()) << "the compiler still runs";
        EXPECT_EQ(LeftOver(), std::set<std::string>{});
    }
}

// On a TMPDIR with no room, the build-time script says so in its last
// line, status 1 (2 is a refused command line's), and leaves nothing
// there: whether the room runs out as it writes its launcher or as the
// build writes (the stand-in build fills the disk, as the schema
// generator does, and ends as make does).
TEST_F(BenchmarkTest, TheBuildTimeScriptSaysThatATemporaryFolderHasNoRoom) {
    const testsupport::SmallFileSystem small(dir / "small");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    const fs::path full = small.where / "tmp";
    fs::create_directories(full);
    const FakeCmake cmake(dir / "bin",
                          "cat /dev/zero > \"$2/generated.h\" 2>/dev/null\n"
                          "echo 'OSError: [Errno 28] No space left on device' >&2\nexit 2\n");
    for (const std::uintmax_t room : {0, 64 * 1024}) {
        SCOPED_TRACE(room);
        small.Fill(room);
        const Ran ran = RunIn({"/bin/bash", kBuildTime}, user, full);
        EXPECT_EQ(ran.status, 1) << ran.err;
        const std::string last = ran.err.substr(ran.err.rfind('\n', ran.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("build_time.sh: no room for the build in " + full.string() + "/brevant-build-time.", 0),
                  0u)
            << ran.err;
        EXPECT_NE(last.find(": its file system has 0 MiB free; set TMPDIR to a folder with room"), std::string::npos)
            << ran.err;
        EXPECT_TRUE(fs::is_empty(full));
        fs::remove(small.where / "filler");
    }
}

// The makers, as a table: their command lines with "@" for OUTPUT, and
// whether they read SOURCE (the site model).
const std::vector<std::vector<std::string>>& Makers() {
    static const std::vector<std::vector<std::string>> makers = {
        {"ifc_bench", "--make-large", kSite, "@", "1"},
        {"ifc_bench", "--renumber", kSite, "@", "10"},
        {"ifc_bench", "--make-zip64", kSite, "@", "0.0001"},
        {"ifc_bench", "--make-empty-lists", "@", "10"},
        {"ifc_bench", "--make-long-text", "@", "1"},
        {"ifc_bench", "--make-long-word", "@", "text", "100"},
        {"model_bench", "--make-fixture", "@", "100"},
    };
    return makers;
}

std::vector<std::string> WithOutput(std::vector<std::string> args, const std::string& output) {
    args[0] = kTools + args[0];
    for (std::string& arg : args)
        if (arg == "@") arg = output;
    return args;
}

// The general-purpose flag bit 11 ("the name is UTF-8") of an archive's
// first entry, in its local header and in its central record, and the
// entry's name as written.
struct EntryNameMark {
    bool local = false, central = false;
    std::string name;
};
EntryNameMark MarkOfFirstEntry(const std::string& archive) {
    const auto little = [&archive](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(archive[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(archive[at + 1])) << 8;
    };
    EntryNameMark mark;
    const size_t central = archive.find(std::string("PK\x01\x02", 4));
    if (archive.size() < 30 || central == std::string::npos || central + 10 > archive.size()) return mark;
    mark.local = (little(6) & 0x800) != 0;
    mark.central = (little(central + 8) & 0x800) != 0;
    mark.name = archive.substr(30, little(26));
    return mark;
}

// Any name a user can type, as FILE, SOURCE, OUTPUT or a folder, is read and
// written as the bytes given, as tarnwick takes it, whatever the locale
// (none is set here), by every tool: beyond ASCII, of 255 bytes, of bytes
// that are no UTF-8, and after "--" one that begins with "-". A reader's
// message names FILE as the user typed it, never the link the tool reads it
// through in its own folder; a run that fails leaves nothing in TMPDIR. An
// archive's entry, named after OUTPUT, is marked UTF-8 where its name is
// UTF-8 beyond ASCII, and only there.
TEST_F(BenchmarkTest, ANameBeyondAsciiIsReadAndWrittenAsGiven) {
    // 255 bytes, the most a name may hold here.
    std::string longest;
    for (int i = 0; i < 125; ++i) longest += "\xc3\xa9";
    longest += "a.ifc";
    const std::vector<std::string> inputs = {"é.ifc", longest, "\xfe\xff.ifc", "-s.ifc"};
    for (const std::string& input : inputs) fs::copy_file(kSite, user / input);
    // Cut short: the reader says why, naming the file.
    std::ofstream(user / "ü.ifc") << ReadAll(kSite).substr(0, 2000);
    // Beside the user's folder: merge_bench keeps its models there.
    const fs::path kept = dir / "K\xff";
    struct Case {
        std::vector<std::string> args;  // run in the user's folder; "@keep" for `kept`
        int status;
        const char* written;  // OUTPUT, made by the run ("": none)
        const char* told;     // in the error stream
    } cases[] = {
        {{"ifc_bench", "é.ifc"}, 0, "", ""},
        {{"model_bench", "é.ifc"}, 0, "", ""},
        {{"tokenizer_bench", "é.ifc", "1"}, 0, "", ""},
        {{"tokenizer_bench", longest, "1"}, 0, "", ""},
        {{"tokenizer_bench", "\xfe\xff.ifc", "1"}, 0, "", ""},
        {{"model_bench", "\xfe\xff.ifc"}, 0, "", ""},
        {{"ifc_bench", "--", "-s.ifc"}, 0, "", ""},
        {{"model_bench", "--", "-s.ifc"}, 0, "", ""},
        {{"tokenizer_bench", "--", "-s.ifc", "1"}, 0, "", ""},
        {{"ifc_bench", "é.ifc", "建物.ifc"}, 0, "建物.ifc", ""},
        {{"model_bench", "é.ifc", "建物.ifczip"}, 0, "建物.ifczip", ""},
        {{"ifc_bench", "--make-large", "é.ifc", "\xfeL.ifczip", "1"}, 0, "\xfeL.ifczip", ""},
        {{"ifc_bench", "--make-long-text", "L.ifczip", "1"}, 0, "L.ifczip", ""},
        {{"ifc_bench", "--make-long-text", "建物.ifc", "1"}, 0, "建物.ifc", ""},
        {{"ifc_bench", "--renumber", "é.ifc", "建物.ifc", "5"}, 0, "建物.ifc", ""},
        {{"ifc_bench", "--make-large", "--", "-s.ifc", "建物.ifc", "1"}, 0, "建物.ifc", ""},
        {{"ifc_bench", "--renumber", "é.ifc", "--", "-o.ifc", "5"}, 0, "-o.ifc", ""},
        // The host it runs in its own process is handed the folder's bytes.
        {{"merge_bench", "--runs", "1", "--keep", "@keep", "--", "-s.ifc", "1"}, 0, "", ""},
        {{"ifc_bench", "ü.ifc"}, 1, "", "\"ü.ifc\" is not whole"},
        {{"model_bench", "ü.ifc"}, 1, "", "model_bench: The file \"ü.ifc\" is not whole"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        c.args[0] = kTools + c.args[0];
        for (std::string& arg : c.args)
            if (arg == "@keep") arg = kept.string();
        const Ran ran = RunIn(c.args, user, temporary);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_NE(ran.err.find(c.told), std::string::npos) << ran.err;
        EXPECT_EQ(ran.err.find("_XXXXXX"), std::string::npos);
        EXPECT_EQ(ran.err.find(temporary.string()), std::string::npos) << ran.err;
        std::set<std::string> left = {"user/ü.ifc"};
        for (const std::string& input : inputs) left.insert("user/" + input);
        if (*c.written) {
            left.insert(std::string("user/") + c.written);
            const std::string text = ReadAll(user / c.written);
            EXPECT_TRUE(text.rfind("ISO-10303-21;", 0) == 0 || text.rfind("PK", 0) == 0);
            if (text.rfind("PK", 0) == 0) {
                const EntryNameMark mark = MarkOfFirstEntry(text);
                const std::string name = fs::path(c.written).stem().string() + ".ifc";
                const bool utf8 = name == "建物.ifc";
                EXPECT_EQ(mark.name, name);
                EXPECT_EQ(mark.local, utf8);
                EXPECT_EQ(mark.central, utf8);
            }
        }
        EXPECT_EQ(LeftOver(), left);
        if (*c.written) fs::remove(user / c.written);
        if (fs::exists(kept)) {
            EXPECT_TRUE(fs::exists(kept / "large.ifc"));
            fs::remove_all(kept);
        }
    }
}

// Whatever stands at a kept model's stamp's name is read only where it is
// a regular file, and no further than a stamp's size: a FIFO there holds no
// run, a device (endless zeros) or a large file of the user's costs it no
// memory; each is left as it is and said, and the run goes on, keeping no
// model. For every benchmark that keeps models; the device where this user
// may make one.
TEST_F(BenchmarkTest, WhatStandsAtAStampsNameIsLeftAlone) {
    const fs::path kept = user / "kept";
    struct Benchmark {
        std::vector<std::string> args;
        const char* model;  // one model it keeps
    } benchmarks[] = {
        {{"merge_bench", kSite, "1", "--runs", "1"}, "large.ifc"},
        {{"pick_bench", "10"}, "walls_10.ifc"},
        {{"group_bench", "10"}, "groups_10.ifc"},
        {{"pkz_bench", "10"}, "objects_10.pkz"},
        {{"keep_bench", "10", "--shape", "moved-all", "--form", "none"}, "moved-all_10.ifc"},
    };
    enum class Stands { Fifo, Device, LargeFile };
    for (const Benchmark& b : benchmarks) {
        for (const Stands stands : {Stands::Fifo, Stands::Device, Stands::LargeFile}) {
            SCOPED_TRACE(b.args[0] + (stands == Stands::Fifo ? ", a FIFO" : stands == Stands::Device ? ", a device" : ", a large file"));
            fs::create_directories(kept);
            const fs::path stamp = kept / (std::string(b.model) + ".stamp");
            if (stands == Stands::Fifo) {
                ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0);
            } else if (stands == Stands::Device) {
                // The zero device's numbers: it never ends.
                if (::mknod(stamp.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) continue;
            } else {
                std::ofstream(stamp) << "a model a benchmark of this project made and keeps\nfile ";
                fs::resize_file(stamp, 1ull << 30);  // sparse: no disk taken
            }
            struct stat before {};
            ::lstat(stamp.c_str(), &before);
            std::vector<std::string> args = b.args;
            args[0] = kTools + args[0];
            args.insert(args.end(), {"--keep", kept.string()});
            // A gigabyte read whole (twice over, as a stream grows) or an
            // endless device would fail the run under this limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            const Setting limited{rlim_t(2) << 30};
#else
            const Setting limited{};
#endif
            const Ran ran = Started(args, user, temporary, RLIM_INFINITY, limited).Wait(60);
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_NE(ran.err.find(stamp.string() + " is no stamp this program wrote: left as it is"), std::string::npos)
                << ran.err;
            struct stat after {};
            ::lstat(stamp.c_str(), &after);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            fs::remove_all(kept);
        }
    }
}

// A SOURCE larger than the memory the run may take, or one that is no
// regular file (a FIFO would hold the run for ever, a device never end), is
// refused in one line naming the tool, with a status of failure: no abort,
// nothing written at OUTPUT, nothing left in TMPDIR. merge_bench reads its
// SOURCE before it makes anything, in every form.
TEST_F(BenchmarkTest, ASourceTooLargeForMemoryOrNoFileIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes no address-space limit";
#endif
    const fs::path huge = user / "huge.ifc", fifo = user / "fifo.ifc", folder = user / "folder.ifc";
    const fs::path zippedFifo = user / "f.ifczip", zippedFolder = user / "d.ifczip";
    std::ofstream(huge) << "ISO-10303-21;\nHEADER;\n";
    fs::resize_file(huge, 3ull << 30);  // sparse
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(zippedFifo.c_str(), 0600), 0);
    fs::create_directories(folder);
    fs::create_directories(zippedFolder);
    const Setting limited{rlim_t(1) << 30};
    const std::string out = (user / "out.ifc").string(), zipped = out + "zip";
    const std::string tooLarge = ": its 3072 MiB are more than the memory this run may take\n";
    const std::string isFifo = "cannot read " + fifo.string() + ": it is a FIFO, not a regular file\n";
    struct Case {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"ifc_bench", "--make-large", huge.string(), out, "1"}, "ifc_bench: cannot read " + huge.string() + tooLarge},
        {{"ifc_bench", "--renumber", huge.string(), out, "5"}, "ifc_bench: cannot read " + huge.string() + tooLarge},
        {{"ifc_bench", "--make-zip64", huge.string(), zipped, "1"},
         "ifc_bench: cannot read the DATA section of " + huge.string() + tooLarge},
        {{"ifc_bench", "--make-large", "/dev/zero", out, "1"},
         "ifc_bench: cannot read /dev/zero: it is a device, not a regular file\n"},
        {{"ifc_bench", "--renumber", fifo.string(), out, "5"}, "ifc_bench: " + isFifo},
        {{"ifc_bench", fifo.string(), out}, "ifc_bench: " + isFifo},
        {{"model_bench", fifo.string()}, "model_bench: " + isFifo},
        {{"tokenizer_bench", fifo.string()}, "tokenizer_bench: " + isFifo},
        {{"merge_bench", huge.string(), "1", "--runs", "1"}, "merge_bench: cannot read " + huge.string() + tooLarge},
        {{"merge_bench", "--left-out", fifo.string(), "IfcWall"}, "merge_bench: " + isFifo},
        {{"merge_bench", "--copies", folder.string()},
         "merge_bench: cannot read " + folder.string() + ": it is a folder, not a file\n"},
        // An archive's name says the same, once: the reader's own words
        // would name the file again.
        {{"merge_bench", zippedFifo.string(), "1"},
         "merge_bench: cannot read " + zippedFifo.string() + ": it is a FIFO, not a regular file\n"},
        {{"merge_bench", zippedFolder.string(), "1"},
         "merge_bench: cannot read " + zippedFolder.string() + ": it is a folder, not a file\n"},
        {{"ifc_bench", "--make-large", zippedFifo.string(), out, "1"},
         "ifc_bench: cannot read " + zippedFifo.string() + ": it is a FIFO, not a regular file\n"},
        {{"ifc_bench", "--make-large", zippedFolder.string(), out, "1"},
         "ifc_bench: cannot read " + zippedFolder.string() + ": it is a folder, not a file\n"},
    };
    for (Case c : cases) {
        std::string command;
        for (const std::string& arg : c.args) command += arg + " ";
        SCOPED_TRACE(command);
        c.args[0] = kTools + c.args[0];
        const Ran ran = Started(c.args, user, temporary, RLIM_INFINITY, limited).Wait(60);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, c.told);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(LeftOver(), (std::set<std::string>{"user/huge.ifc", "user/fifo.ifc", "user/folder.ifc", "user/f.ifczip",
                                                     "user/d.ifczip"}));
    }
}

// OUTPUT's extension decides what every maker writes, as tarnwick and the
// readers decide: .ifczip in any letter case a zip archive, anything else
// plain text, each read back whole by ifc_bench. --make-zip64, whose file
// is an archive, refuses another name before it reads anything.
TEST_F(BenchmarkTest, EveryMakerWritesWhatOutputsExtensionNames) {
    for (const std::vector<std::string>& maker : Makers()) {
        for (const char* extension : {".ifc", ".ifczip", ".IFCZIP"}) {
            SCOPED_TRACE(maker[1] + std::string(" ") + extension);
            const fs::path out = user / (std::string("made") + extension);
            const bool zip = std::string(extension) != ".ifc";
            const Ran ran = RunIn(WithOutput(maker, out.string()), user, temporary);
            if (maker[1] == "--make-zip64" && !zip) {
                EXPECT_EQ(ran.status, 2);
                EXPECT_EQ(ran.err.rfind("ifc_bench: --make-zip64 writes a zip archive, and OUTPUT " + out.string() +
                                            " does not end in .ifczip\nusage: ",
                                        0),
                          0u)
                    << ran.err;
                EXPECT_TRUE(LeftOver().empty());
                continue;
            }
            ASSERT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(ReadAll(out).substr(0, 2), zip ? "PK" : "IS");
            // Read by the program that made it (the fixture's schema is
            // model_bench's alone).
            const Ran read = RunIn({kTools + maker[0], out.string()}, user, temporary);
            EXPECT_EQ(read.status, 0) << read.err;
            fs::remove(out);
        }
    }
}

// Every line says what is so: --make-zip64 the bytes its model holds, as
// the reader reads them back (SOURCE whole where GIGABYTES are fewer), and
// no tool names its run's folder, which goes when the run ends: the host's
// lines and ifc_bench's that merge_bench and pkz_bench quote name the
// run's files by their names.
TEST_F(BenchmarkTest, EveryLineSaysWhatIsSo) {
    // Fewer GiB than SOURCE holds, and more.
    for (const std::string gigabytes : {"0.000000000000001", "0.00001"}) {
        SCOPED_TRACE(gigabytes);
        const Ran made = RunIn({kTools + "ifc_bench", "--make-zip64", kSite, "z.ifczip", gigabytes}, user, temporary);
        ASSERT_EQ(made.status, 0) << made.err;
        const Ran read = RunIn({kTools + "tokenizer_bench", "z.ifczip", "1"}, user, temporary);
        ASSERT_EQ(read.status, 0) << read.err;
        const std::string bytes = read.out.substr(7, read.out.find(" bytes") - 7);  // after "run 1: "
        EXPECT_EQ(made.out, "wrote " + (user / "z.ifczip").string() + ": one model of " + bytes + " bytes\n");
        EXPECT_EQ(bytes, gigabytes == "0.00001" ? "10737" : std::to_string(fs::file_size(kSite)));
        fs::remove(user / "z.ifczip");
    }
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;  // in what the run printed, both streams
    } runs[] = {
        {{"merge_bench", "--left-out", kSite, "IfcNothing", "1", "--runs", "1"}, 1,
         "  tarnwick: --hide 2:IfcNothing: no object of large1_1.ifc is of type IfcNothing\n"},
        {{"merge_bench", kSite, "1", "--runs", "1"}, 0, "\nfile        large.ifc (1.0 MiB"},
        {{"pkz_bench", "10"}, 0, "  tarnwick: merged 10 files into merged.ifc (20 products)\n"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> args = run.args;
        SCOPED_TRACE(args[0] + " " + args[1]);
        args[0] = kTools + args[0];
        const Ran ran = RunIn(args, user, temporary);
        EXPECT_EQ(ran.status, run.status) << ran.err;
        EXPECT_NE((ran.out + ran.err).find(run.said), std::string::npos) << ran.out << ran.err;
        EXPECT_EQ((ran.out + ran.err).find(temporary.string()), std::string::npos) << ran.out << ran.err;
        EXPECT_EQ(ran.out.find("wrote "), std::string::npos) << ran.out;
        EXPECT_TRUE(LeftOver().empty());
    }
}

// What cannot reach the standard output (a full device, a closed one)
// fails the run, which says what it could not say (its figures, its usage,
// the file a maker wrote) and why, one wording for each: the system's
// reason where the device is full, however early the first write failed
// (the benchmarks that run the host write out what they said before each
// run), and "it is closed" for a closed one; every tool that prints.
TEST_F(BenchmarkTest, AFullStandardOutputFailsTheRun) {
    const std::string figures = "cannot write the figures to the standard output";
    const struct {
        std::vector<std::string> args;
        std::string told;  // after the tool's name, before the reason
    } runs[] = {
        {{"ifc_bench", kSite}, figures},
        {{"model_bench", kSite}, figures},
        {{"tokenizer_bench", kSite, "1"}, figures},
        {{"ifc_bench", "--make-long-text", "out.ifc", "1"},
         "wrote " + (user / "out.ifc").string() + ", but cannot say so on the standard output"},
        // Flushed a row at a time: the reason of the first flush is said.
        {{"keep_bench", "10", "--shape", "moved-all", "--form", "none"}, figures},
        {{"pkz_bench", "10"}, figures},
        {{"merge_bench", "--help"}, "cannot write the usage to the standard output"},
    };
    for (const auto& run : runs) {
        const std::vector<std::string>& args = run.args;
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::string command = "exec " + kTools + args[0];
        for (size_t i = 1; i < args.size(); ++i) command += " '" + args[i] + "'";
        for (const char* output : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(output);
            const Ran ran = RunIn({"/bin/bash", "-c", command + " " + output}, user, temporary);
            EXPECT_EQ(ran.status, 1);
            const std::string reason = output[1] == '/' ? "No space left on device" : "it is closed";
            EXPECT_EQ(ran.err, args[0] + ": " + run.told + " (" + reason + ")\n");
            fs::remove(user / "out.ifc");
            EXPECT_TRUE(LeftOver().empty());
        }
    }
}

// With its standard streams closed, every tool ends with status 1 (its
// figures cannot be written), every time: the files, pipes and process
// handles the run opens never take the closed streams' numbers, so that
// neither the figures go into one of them nor a handle's end is taken for
// the reader of the output gone (141). The runs of each tool go at once.
TEST_F(BenchmarkTest, ClosedStandardStreamsGiveOneStatus) {
    const std::vector<std::vector<std::string>> tools = {
        {"ifc_bench", kSite},
        {"model_bench", kSite},
        {"tokenizer_bench", kSite, "1"},
        {"merge_bench", "--copies", kSite, "--runs", "1"},
        {"keep_bench", "10", "--shape", "moved-all", "--form", "none"},
        {"pick_bench", "10"},
        {"group_bench", "1000", "--runs", "1"},
        {"pkz_bench", "10"},
    };
    constexpr int kRuns = 3;
    std::vector<std::unique_ptr<Started>> started;
    for (const std::vector<std::string>& args : tools) {
        std::string command = "exec " + kTools + args[0];
        for (size_t i = 1; i < args.size(); ++i) command += " '" + args[i] + "'";
        for (int run = 0; run < kRuns; ++run) {
            const fs::path folder = user / (args[0] + std::to_string(run));
            fs::create_directories(folder);
            started.push_back(std::make_unique<Started>(
                std::vector<std::string>{"/bin/bash", "-c", command + " <&- >&- 2>&-"}, folder, temporary));
        }
    }
    for (size_t at = 0; at < started.size(); ++at) {
        SCOPED_TRACE(tools[at / kRuns][0] + ", run " + std::to_string(at % kRuns + 1));
        EXPECT_EQ(started[at]->Wait(120).status, 1);
    }
    EXPECT_TRUE(fs::is_empty(temporary));
}

// The tools that read a model take an archive as the host's reader takes
// it, in the reader's words: an entry whose data is damaged (its directory
// sound) is refused, never measured as a file of no tokens; a .pkz named
// alone is refused with the path of its first model, which each of them
// reads; an archive of no entry is said to hold none. Each refusal is one
// line that names the tool, never followed by one in the code's words;
// merge_bench reads its SOURCE so too.
TEST_F(BenchmarkTest, EveryReaderTakesAnArchiveAsTheHostsReaderDoes) {
    const std::string site = ReadAll(kSite);
    ASSERT_TRUE(testsupport::WriteZip(user / "s.pkz", {{"site.ifc", site}}));
    ASSERT_TRUE(testsupport::WriteZip(user / "bad.ifczip", {{"site.ifc", site}}));
    std::string bad = testsupport::ReadBytes(user / "bad.ifczip");
    // Bytes inside the deflated data, past the local header and its name.
    for (size_t at = 200; at < 260; ++at) bad[at] = static_cast<char>(bad[at] ^ 0x55);
    testsupport::WriteBytes(user / "bad.ifczip", bad);
    testsupport::WriteBytes(user / "empty.ifczip", std::string("PK\5\6", 4) + std::string(18, '\0'));
    const struct {
        std::string file;
        std::string told;  // the reader's words ("": it is read)
    } files[] = {
        {"bad.ifczip", "Could not read file in zip archive: bad.ifczip (its data is damaged after "},
        {"s.pkz", "Could not read zip archive as one model: s.pkz (a .pkz is read by its entries: name one, as "
                  "\"s.pkz|site.ifc\")"},
        {"s.pkz|site.ifc", ""},
        {"empty.ifczip", "Could not open zip archive: empty.ifczip (it holds no entry)"},
        // No archive, but refused alike: no bytes are no model.
        {"empty.ifc", "The file \"empty.ifc\" is not whole: it is empty. It is cut short or damaged and is not read."},
    };
    std::ofstream(user / "empty.ifc") << "";
    // merge_bench reads SOURCE's text, as the others read the model: an
    // empty one it says holds no DATA section.
    for (const char* tool : {"tokenizer_bench", "ifc_bench", "model_bench", "merge_bench"}) {
        for (const auto& file : files) {
            const bool merge = std::string(tool) == "merge_bench";
            if (merge && file.file == "empty.ifc") continue;
            SCOPED_TRACE(std::string(tool) + " " + file.file);
            std::vector<std::string> args = {kTools + tool, file.file};
            if (merge) args.insert(args.end(), {"1", "--runs", "1"});
            const Ran ran = RunIn(args, user, temporary);
            EXPECT_EQ(ran.status, file.told.empty() ? 0 : 1) << ran.err;
            if (!file.told.empty()) {
                // One line naming the tool, then the reader's reason, which
                // names the file itself: the file is named once.
                EXPECT_EQ(ran.err.rfind(std::string(tool) + ": " + file.told, 0), 0u) << ran.err;
                EXPECT_EQ(Count(ran.err, "\n"), 1u) << ran.err;
                EXPECT_EQ(ran.out.find("tokens"), std::string::npos) << ran.out;
            }
            EXPECT_EQ(LeftOver(), (std::set<std::string>{"user/s.pkz", "user/bad.ifczip", "user/empty.ifczip",
                                                         "user/empty.ifc"}));
        }
    }
}

// A model of a schema no reader knows is refused in one line that says so,
// by every tool that reads one: before anything is made, where merge_bench
// would hand copies of it to the host.
TEST_F(BenchmarkTest, AModelOfAnUnknownSchemaIsRefusedSayingSo) {
    std::string text = ReadAll(kSite);
    const size_t schema = text.find("FILE_SCHEMA(('") + 14;
    text.replace(schema, text.find('\'', schema) - schema, "IFC9X9");
    std::ofstream(user / "schema9.ifc", std::ios::binary) << text;
    const std::string unknown = "schema9.ifc: its schema IFC9X9 is unknown\n";
    const struct {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"ifc_bench", "schema9.ifc"}, "ifc_bench: could not load " + unknown},
        {{"model_bench", "schema9.ifc"}, "model_bench: could not load " + unknown},
        {{"merge_bench", "schema9.ifc", "1", "--runs", "1"}, "merge_bench: cannot merge " + unknown},
        {{"merge_bench", "--copies", "schema9.ifc", "--runs", "1"}, "merge_bench: cannot merge " + unknown},
        {{"merge_bench", "--left-out", "schema9.ifc", "IfcWall", "--runs", "1"}, "merge_bench: cannot merge " + unknown},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        c.args[0] = kTools + c.args[0];
        const Ran ran = RunIn(c.args, user, temporary);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, c.told);
        EXPECT_EQ(LeftOver(), (std::set<std::string>{"user/schema9.ifc"}));
    }
}

// A model in a file of a type the reader does not take is refused naming
// the file and why, whatever the file is called: a name that is a word of
// the reason ("read") is no naming of the file by the reader.
TEST_F(BenchmarkTest, AFileOfATypeNotReadIsRefusedNamingIt) {
    const std::string why = ": files of this type cannot be read (use .ifc, .ifczip or .pkz)\n";
    for (const char* name : {"site.txt", "read"}) {
        fs::copy_file(kSite, user / name);
        for (const char* tool : {"ifc_bench", "model_bench", "tokenizer_bench"}) {
            SCOPED_TRACE(std::string(tool) + " " + name);
            const Ran ran = RunIn({kTools + tool, name}, user, temporary);
            EXPECT_EQ(ran.status, 1);
            const std::string failure = std::string(tool) == "tokenizer_bench" ? ": cannot read " : ": could not load ";
            EXPECT_EQ(ran.err, tool + failure + name + why);
        }
    }
}

// An OUTPUT ending in '/' names a folder, whatever stands there: one
// wording for every form that writes OUTPUT, naming it by its absolute
// path as tarnwick does, said before any work.
TEST_F(BenchmarkTest, AnOutputEndingInASlashIsSaidInOneWording) {
    fs::create_directories(user / "folder");
    std::vector<std::vector<std::string>> forms = Makers();
    forms.push_back({"ifc_bench", kSite, "@"});
    forms.push_back({"model_bench", kSite, "@"});
    for (const std::vector<std::string>& form : forms) {
        for (const char* given : {"folder/", "missing/"}) {
            SCOPED_TRACE(form[1] + " " + given);
            const Ran ran = RunIn(WithOutput(form, given), user, temporary);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.err, form[0] + ": cannot write " + (user / given).string() + ": it names a folder, not a file\n");
            EXPECT_EQ(LeftOver(), (std::set<std::string>{"user/folder"}));
        }
    }
}

// Without /proc every maker writes its file all the same, through the
// temporary file's own descriptor; --make-zip64, whose archive writer opens
// a path, says why it cannot.
TEST_F(BenchmarkTest, WithoutProcEveryMakerWritesOrSaysWhy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime reads /proc itself";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "only root may take /proc away in a namespace of its own";
    for (const std::vector<std::string>& maker : Makers()) {
        SCOPED_TRACE(maker[1]);
        const bool zip = maker[1] == "--make-zip64";
        const fs::path out = user / (zip ? "out.ifczip" : "out.ifc");
        const Ran ran = RunIn(WithOutput(maker, out.string()), user, temporary, RLIM_INFINITY, {RLIM_INFINITY, true});
        ASSERT_NE(ran.status, 125) << "no namespace without /proc could be made";
        if (zip) {
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.err, "ifc_bench: cannot write " + out.string() +
                                   ": --make-zip64 writes its archive through /proc/self/fd, and /proc is not mounted here\n");
            EXPECT_TRUE(LeftOver().empty());
            continue;
        }
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ReadAll(out).rfind("ISO-10303-21;", 0), 0u);
        fs::remove(out);
    }
}

// merge_bench refuses a SOURCE that is a model it keeps in its own --keep
// FOLDER: the run would put the model it makes in its place.
TEST_F(BenchmarkTest, MergeBenchRefusesItsOwnKeptModelAsSource) {
    const fs::path kept = user / "kept";
    Ran ran = RunIn({kTools + "merge_bench", kSite, "1", "--keep", kept.string(), "--runs", "1"}, user, temporary);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string model = ReadAll(kept / "large.ifc");
    for (const char* source : {"kept/large.ifc", "kept/small.ifc"}) {
        SCOPED_TRACE(source);
        ran = RunIn({kTools + "merge_bench", source, "1", "--keep", "kept", "--runs", "1"}, user, temporary);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, std::string("merge_bench: SOURCE ") + source +
                               " is a model this program keeps in kept, which a run replaces: copy it out of that "
                               "folder, or keep this run's models in another\n");
        EXPECT_EQ(ReadAll(kept / "large.ifc"), model);
    }
}

// A stop at any moment near a run's end, over and over: each run either
// ends as the stop ends it before OUTPUT is in place (OUTPUT as it was,
// nothing said), or says that the stop came after OUTPUT was in place, with
// the stop's status, or ends whole before the stop came. None replaces
// OUTPUT silently, says a write failed, leaves a file of its own, or ends
// with status 0 when the stop reached it alive (also where it came as the
// run ended: what is said and the status are decided where no signal can
// come between the two). For a maker, a maker writing through a link, and
// a model's load and write (of a model of 2 MiB: the stops fall over the
// run as a share of its length, whatever that is).
TEST_F(BenchmarkTest, AStopAtTheEndOfARunIsSaidOnce) {
    const fs::path target = user / "target.ifc", link = user / "link.ifc", out = user / "out.ifc";
    fs::create_symlink("target.ifc", link);
    fs::copy_file(kSite, user / "site.ifc");
    const fs::path model = dir / "model.ifc";
    ASSERT_EQ(RunIn({kTools + "ifc_bench", "--make-large", kSite, model.string(), "2"}, user, temporary).status, 0);
    const std::vector<std::vector<std::string>> forms = {
        {kTools + "ifc_bench", "--make-empty-lists", out.string(), "2000000"},
        {kTools + "ifc_bench", "--make-empty-lists", link.string(), "2000000"},
        {kTools + "ifc_bench", model.string(), out.string()},
    };
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(form[1] + " " + form[2]);
        const fs::path written = form[2] == link.string() ? target : out;
        // How long a whole run takes here, the fastest of three: the stops
        // fall from its first part to past its end, and a run slowed by
        // other work meanwhile is stopped earlier in it, never only past it.
        double whole = 0;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            std::ofstream(written) << "mine";
            ASSERT_EQ(RunIn(form, user, temporary).status, 0);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            whole = run == 0 ? took : std::min(whole, took);
        }
        std::map<std::string, int> seen;
        for (int run = 0; run < 25; ++run) {
            std::ofstream(written) << "mine";
            const Started started(form, user, temporary);
            std::this_thread::sleep_for(std::chrono::duration<double>(whole * (0.2 + run / 25.0)));
            // Held still first, so that what is read of it is still so when
            // the stop comes: alive is stopped there, neither a zombie nor in
            // the system's exit already (its flags' PF_EXITING), where no
            // signal reaches it. Read and signalled without the hold, a run
            // could end between the two on a loaded machine.
            started.Signal(SIGSTOP);
            bool alive = false;
            for (const auto held = std::chrono::steady_clock::now();
                 std::chrono::steady_clock::now() - held < std::chrono::seconds(10);
                 std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
                std::ifstream stat("/proc/" + std::to_string(started.Pid()) + "/stat");
                std::string line;
                if (!std::getline(stat, line)) break;
                std::istringstream fields(line.substr(line.rfind(')') + 2));
                char state = 'Z';
                long skipped = 0;
                unsigned long flags = 0;
                fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
                if (state == 'Z' || (flags & 0x4)) break;
                if (state == 'T') {
                    alive = true;
                    break;
                }
            }
            if (alive) started.Signal(SIGTERM);
            started.Signal(SIGCONT);
            const Ran ran = started.Wait(60);
            const bool mine = ReadAll(written) == "mine";
            const bool saidAfter = ran.err.find(": the stop (terminated) came after " + form[2] + " was in place\n") !=
                                   std::string::npos;
            SCOPED_TRACE("status " + std::to_string(ran.status) + ", said: " + ran.err);
            EXPECT_EQ(ran.err.find("cannot write"), std::string::npos);
            if (ran.status == -1) {
                // Ended by the signal itself, before the run took stops.
                EXPECT_TRUE(mine);
                ++seen["before"];
            } else if (ran.status == 128 + SIGTERM) {
                EXPECT_EQ(mine, !saidAfter) << "a stop's status with OUTPUT " << (mine ? "as it was" : "replaced");
                ++seen[mine ? "before" : "after"];
            } else {
                EXPECT_EQ(ran.status, 0);
                EXPECT_FALSE(mine);
                EXPECT_FALSE(alive) << "status 0 after a stop that reached the run";
                ++seen["ended"];
            }
            EXPECT_TRUE(fs::is_empty(temporary));
            for (const auto& entry : fs::directory_iterator(user))
                EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
        }
        EXPECT_GT(seen["before"], 0) << seen["after"] << " after, " << seen["ended"] << " ended";
    }
}

}  // namespace
