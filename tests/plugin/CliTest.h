// The tarnwick program started by a test as a user starts it: the fixture
// that runs it and reads its exit status and messages, and the helpers the
// command-line tests share.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin/PluginTestSupport.h"

extern char** environ;

namespace plugintest {

inline std::string u8str(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct RunResult {
    int status = -1;
    // The signal that ended the program (RunForked), 0 when it exited: its
    // status alone does not tell an exit status of 141 from SIGPIPE.
    int signal = 0;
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
    Environment(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);
    char** Get() { return pointers.data(); }

private:
    std::vector<std::string> variables;
    std::vector<char*> pointers;
};

class CliTest : public TempFolderTest {
protected:
    // Runs the program with stdin from /dev/null (no terminal to answer on);
    // its output goes to files named after `tag`, beside the test's folder.
    RunResult Run(const std::vector<std::string>& args, const std::string& tag = "");
    // Runs the program as Run does, in a child that prepare readies first (a
    // limit, another user) and with the given environment; a child that
    // could not be readied ends with status 126.
    RunResult RunForked(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                        char** environment = environ);
    // Writes `text` as <name>.ifc in the test's folder and merges it,
    // answered keep, with `second` into <name>_merged.ifc there.
    RunResult MergeWrittenWith(const std::string& name, const std::string& text, const std::string& second);
    // Starts the program in a child that ends with this program, readied
    // by `prepare`, its streams into the two files, and waits for it.
    RunResult Started(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                      char** environment, const fs::path& outPath, const fs::path& errPath);
    // Runs the program as Run does, under a limit set in the child.
    RunResult RunLimited(const std::vector<std::string>& args, const Limit& limit);
    // Runs the program as the unprivileged user "nobody" when the test runs
    // as root (whom no folder's permissions stop), with the user's data
    // folder and temporary folder given. Status 126: that user could not be
    // taken.
    RunResult RunUnprivileged(const std::vector<std::string>& args, const fs::path& dataHome,
                              const fs::path& temporary);
    // Hands a folder to the user RunUnprivileged runs as.
    static void GiveToUnprivileged(const fs::path& folder);
    // Merges first and second in the mode the arguments give, with the
    // GlobalId answer keep or new, into merged.ifc, and hands back what was
    // written once the run succeeded and the file passed the validity check
    // (empty when the run failed).
    std::string MergedValidly(std::vector<std::string> args, bool keep, const fs::path& first,
                              const fs::path& second, const std::string& what, std::string* err = nullptr);
    // The same of any number of files, merged in their order.
    std::string MergedValidly(std::vector<std::string> args, bool keep, const std::vector<fs::path>& files,
                              const std::string& what, std::string* err = nullptr);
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
    fs::path Beside(const std::string& name) const {
        fs::path path = dir.parent_path() / (dir.filename().string() + "_" + name);
        testsupport::RemoveWhenTheProgramEnds(path);
        return path;
    }
    void TearDown() override;
    // The tags of the runs whose output files stand beside the folder; a
    // test may run several at once.
    std::set<std::string> runTags{""};
    std::mutex runTagsLock;
    // The names the test's folder holds.
    std::set<std::string> FolderNames() const { return FolderNamesOf(dir); }
    static std::set<std::string> FolderNamesOf(const fs::path& folder);
    static bool HaveIfc4x1();
    // The structure example with its first record given twice, which the
    // reading reports (and keeps the first): a run merging it keeps its log.
    static void WriteWithARecordTwice(const fs::path& at);
    // The user and group RunUnprivileged runs as.
    static uid_t UnprivilegedUser();
    static gid_t UnprivilegedGroup();
    static std::string Example(const char* name) { return std::string(BREVANT_EXAMPLES_DIR) + "/" + name; }
    // The examples are copied so that their logs and default outputs land
    // in the test's folder.
    std::vector<std::string> CopiedExamples();
};

// A folder whose absolute path is exactly length bytes long, deeper than a
// path the system opens may reach: made, and removed again, one step at a
// time from an open folder.
class DeepFolder {
public:
    DeepFolder(const fs::path& base, size_t length);
    ~DeepFolder();
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    const fs::path base;
    std::string path;

private:
    std::vector<std::string> names;
};

// The program started for a test that acts while it runs: on a
// pseudo-terminal (its standard input, output and error), or with standard
// input from /dev/null and both output streams into one pipe. What it
// writes is read from one descriptor either way.
class RunningHost {
public:
    // lowered: the program runs at the lowest priority (see below); a
    // program that is to run to its end on a busy machine is not.
    RunningHost(const std::vector<std::string>& args, bool terminal, unsigned short columns = 80,
                bool lowered = true);
    ~RunningHost();
    bool Started() const { return pid > 0 && fd >= 0; }
    pid_t Pid() const { return pid; }
    // This program's end of the terminal or pipe the program writes to.
    int Output() const { return fd; }

    // Reads what the program writes until text turns up (true) or the
    // output ends or the guard time passes (false).
    bool WaitForOutput(const std::string& text);
    void Type(const std::string& text);
    void Signal(int signal);
    // Reads the output to its end (the end of every program that shares it)
    // and waits for the program; its exit status.
    int Finish();

    std::string output;

private:
    // The program runs at the lowest priority, so that on a busy machine the
    // test still acts while the program is at the point it waited for.
    static constexpr int kLowestPriority = 19;
    static void LowerPriority();
    bool ReadSome();
    static constexpr int kGuardMilliseconds = 60000;
    pid_t pid = -1;
    int fd = -1;
    size_t seen = 0;
};

// The files created in a folder from its making on, as the kernel reports them.
class NewFiles {
public:
    explicit NewFiles(const fs::path& folder);
    ~NewFiles();
    // Waits for a file whose name holds part; false after the guard time.
    // Exactly: the file of that very name, made or moved there.
    bool WaitFor(const std::string& part, bool exactly = false);

private:
    int fd;
};

// Merges a large generated model (first, so that reading it takes a while)
// with an example model; its output goes to a folder of its own.
class StopTest : public CliTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() { fs::remove(large); }
    void SetUp() override;
    std::vector<std::string> MergeArgs() {
        return {"--output", (outputs / "merged.ifc").string(), "--guid", "new", (inputs / "large.ifc").string(),
                (inputs / "structure.ifc").string()};
    }
    // Files of the run left in the folders: the temporary copies beside the
    // inputs, anything in the output folder.
    std::vector<std::string> LeftOver();
    static fs::path large;
    fs::path inputs, outputs;
};

// The project, a building and its storey (#10), placed at #7, of the
// later schemas, without owner history.
extern const char* const kIfc4Storey;

// Walls W1 (#13), W2 (#14) and W3 (#15) in kIfc4Storey's storey, each
// under a GlobalId of its own, placed at #12.
std::string ThreeWallsInTheStorey();

// A fixture of the later schemas as the earlier ones write it: every object
// and relationship names an owner history (#90 where it names none), a wall
// has no predefined type and a material only a name. GlobalIds are written
// short ('0Name') and padded here to their 22 characters.
std::string FixtureIn(const std::string& schema, std::string data);

}  // namespace plugintest
