/*
 * Runs the tarnwick program for tests as a child process and gathers what it prints and how it
 * ends. Runs that go to completion pass through one fork-and-exec routine, which sends output to
 * files in the test's folder and reads them back after the wait. A host that a test must talk to
 * or signal while it works is instead read through a pipe or a terminal, its output growing in a
 * buffer that waits search in order. The rest prepares the surroundings: changed environments,
 * lowered rights, very deep folders, a watch for new files, and small IFC models written as text.
 */
#include "tests/plugin/CliTest.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>

#include "ifc/core/io/StepParser.h"
#include "tests/support/RemovedAtTheEnd.h"
#include "tests/support/ValidityCheck.h"

namespace plugintest {

// Copies the current environment without the names in changes, then adds those that have a value,
// so a name with no value ends up unset.
Environment::Environment(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        bool changed = false;
        // The "=" belongs to the comparison: a change to TMP must not drop TMPDIR=/x.
        for (const auto& change : changes) changed = changed || text.rfind(change.first + "=", 0) == 0;
        if (!changed) variables.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) variables.push_back(name + "=" + *value);
    // Pointers are taken only once the list is complete, since a later push_back could move the
    // strings and leave earlier pointers dangling.
    for (std::string& variable : variables) pointers.push_back(variable.data());
    pointers.push_back(nullptr);
}

// The tag keeps the output files of runs apart and is remembered so that TearDown can remove them.
// The lock covers only this set, so runs with different tags can go on at the same time.
RunResult CliTest::Run(const std::vector<std::string>& args, const std::string& tag) {
    {
        const std::lock_guard<std::mutex> lock(runTagsLock);
        runTags.insert(tag);
    }
    return Started(args, [] { return true; }, environ, Beside("stdout" + tag + ".txt"), Beside("stderr" + tag + ".txt"));
}

// prepare runs in the child, between fork and exec, so what it changes there leaves the test
// process as it was. The output names are fixed, so two such runs in one folder must not overlap.
RunResult CliTest::RunForked(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                             char** environment) {
    return Started(args, prepare, environment, Beside("stdout.txt"), Beside("stderr.txt"));
}

RunResult CliTest::Started(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                           char** environment, const fs::path& outPath, const fs::path& errPath) {
    const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
    // execve wants non-const pointers but does not write through them. They point into program and
    // args, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    RunResult result;
    // Taken before the fork, because getpid() in the child would return the child's own number.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The run goes with this program, however it ends.
        testsupport::EndWithThisProgram(parent);
        const int in = open("/dev/null", O_RDONLY);
        // Opened before prepare(), so that lowered rights or limits set there do not hinder making
        // the output files.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // 126 means that the preparation failed and 127 that the program could not be started.
        // _exit leaves without running the exit handlers and stream flushes copied from the test
        // process.
        if (!prepare()) _exit(126);
        execve(program.c_str(), argv.data(), environment);
        _exit(127);
    }
    int status = 0;
    if (child > 0) {
        pid_t ended = -1;
        // A signal to the test can interrupt the wait; without the retry the child would be left
        // unreaped and its status unknown.
        while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended == child) {
            // Follows the shell's convention: an exit with 3 gives status 3 and signal 0, a death
            // by SIGKILL (9) gives status 137 and signal 9.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

RunResult CliTest::RunLimited(const std::vector<std::string>& args, const Limit& limit) {
    return RunForked(args, [&] {
        // An ignored signal stays ignored across execve. With SIG_DFL, going over a file size
        // limit kills the program; with SIG_IGN, the write fails with EFBIG instead.
        signal(SIGXFSZ, limit.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        // Soft and hard limit are the same, so an unprivileged program cannot raise its limit
        // again.
        const rlimit value{limit.value, limit.value};
        return setrlimit(limit.resource, &value) == 0;
    });
}

// Runs as the user nobody if the tests run as root, else as the current user, with its own data
// and temporary folders. Both must be open to that user; see GiveToUnprivileged.
RunResult CliTest::RunUnprivileged(const std::vector<std::string>& args, const fs::path& dataHome,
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
    // Looked up before the fork, and only the numbers are handed on, so the child needs no user
    // database.
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    return RunForked(
        args,
        [&] {
            if (geteuid() != 0) return true;
            // The order matters: groups go first, since after setuid the process has no right to
            // change them. The last check makes the run fail with 126 rather than go on as root.
            return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0;
        },
        environment.data());
}

// Changes the owner of the folder itself, not of what is already in it. Without root there is
// nothing to do, as RunUnprivileged then keeps the current user.
void CliTest::GiveToUnprivileged(const fs::path& folder) {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    ASSERT_EQ(chown(folder.c_str(), nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534), 0);
}

RunResult CliTest::MergeWrittenWith(const std::string& name, const std::string& text, const std::string& second) {
    const fs::path input = dir / (name + ".ifc");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the run starts.
    std::ofstream(input, std::ios::binary) << text;
    const fs::path output = dir / (name + "_merged.ifc");
    return Run({"--output", output.string(), "--guid", "keep", input.string(), second}, name);
}

std::string CliTest::MergedValidly(std::vector<std::string> args, bool keep, const fs::path& first,
                                   const fs::path& second, const std::string& what, std::string* err) {
    return MergedValidly(std::move(args), keep, std::vector<fs::path>{first, second}, what, err);
}

// Merges files in the given order and returns the merged text, or an empty string if the run
// failed. Each call writes the same merged.ifc, so a caller that needs an earlier result must keep
// the returned text.
std::string CliTest::MergedValidly(std::vector<std::string> args, bool keep, const std::vector<fs::path>& files,
                                   const std::string& what, std::string* err) {
    const fs::path output = dir / "merged.ifc";
    args.insert(args.end(), {"--guid", keep ? "keep" : "new", "--output", output.string()});
    for (const fs::path& file : files) args.push_back(file.string());
    const RunResult r = Run(args);
    if (err) *err = r.err;
    // EXPECT and not ASSERT, because ASSERT can only return from a void function; the early return
    // below takes its place.
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    if (r.status != 0) return std::string();
    const validity::Report report = validity::CheckFile(output);
    EXPECT_TRUE(report.Valid()) << what << ": " << report.Describe();
    return ReadAll(output);
}

// The base class comes last, after the output files of the recorded tags are gone. Removing a file
// that does not exist is no error here.
void CliTest::TearDown() {
    for (const std::string& tag : runTags) {
        fs::remove(Beside("stdout" + tag + ".txt"));
        fs::remove(Beside("stderr" + tag + ".txt"));
    }
    TempFolderTest::TearDown();
}

std::set<std::string> CliTest::FolderNamesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool CliTest::HaveIfc4x1() { return StepParser::FindSchema(L"IFC4X1") != nullptr; }

// Doubles the first record of the data section, so that two records carry the same number.
void CliTest::WriteWithARecordTwice(const fs::path& at) {
    std::string twice = ReadAll(Example("structure.ifc"));
    // The + 1 steps over the line break to the "#". In "DATA;\n#1=A;\n#2=B;" record is 6, the next
    // line break is at 11, and the 6 characters "#1=A;\n" are inserted again.
    const size_t record = twice.find("\n#", twice.find("DATA;")) + 1;
    twice.insert(record, twice.substr(record, twice.find('\n', record) + 1 - record));
    std::ofstream(at, std::ios::binary) << twice;
}

// Must use the same lookup and fallback as RunUnprivileged, or comparisons of owners would fail.
uid_t CliTest::UnprivilegedUser() {
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t CliTest::UnprivilegedGroup() {
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

// copy_file throws if the target exists, so this can be called once per test folder.
std::vector<std::string> CliTest::CopiedExamples() {
    std::vector<std::string> files;
    for (const char* name : {"site.ifc", "structure.ifc", "services.ifc"}) {
        fs::copy_file(Example(name), dir / name);
        files.push_back((dir / name).string());
    }
    return files;
}

// Makes nested folders until the path is length bytes long. Each step works relative to the open
// parent, because the system refuses a whole path beyond PATH_MAX.
DeepFolder::DeepFolder(const fs::path& base, size_t length) : base(base), path(base.string()) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && path.size() < length) {
        // A step of at most 200 bytes, leaving none or at least one
        // byte for the next (after its "/").
        const size_t room = length - path.size() - 1;
        // With 400 bytes of room the steps are 200 and 199, plus a "/" between them. With 201, a
        // step of 200 would leave room for a "/" but no name, so 150 is taken and 50 remain.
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

DeepFolder::~DeepFolder() {
    std::vector<int> folders{open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // folders[i] is the folder that holds names[i], so the deepest one need not be opened.
    for (size_t i = 0; i + 1 < names.size(); ++i)
        folders.push_back(openat(folders.back(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Goes from the deepest up, since only an empty folder can be removed.
    for (size_t i = names.size(); i-- > 0;) {
        unlinkat(folders[i], names[i].c_str(), AT_REMOVEDIR);
        close(folders[i]);
    }
}

// Starts the program and returns at once. With terminal, it gets a terminal of the given width for
// input and output; otherwise its input is empty and both outputs share one pipe.
RunningHost::RunningHost(const std::vector<std::string>& args, bool terminal, unsigned short columns,
                         bool lowered) {
    const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        const pid_t parent = getpid();
        pid = forkpty(&fd, nullptr, nullptr, &size);
        if (pid == 0) {
            testsupport::EndWithThisProgram(parent);
            LowerPriority();
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        return;
    }
    int ends[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program. The copies dup2 makes at
    // 1 and 2 do not inherit the flag and stay open.
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        testsupport::EndWithThisProgram(parent);
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(ends[1], 1) < 0 || dup2(ends[1], 2) < 0) _exit(126);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    if (pid > 0 && lowered) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kLowestPriority);
    // While the test held this end open, reading would never come to an end of file.
    close(ends[1]);
    fd = ends[0];
}

RunningHost::~RunningHost() {
    // Finish sets pid to -1, so a process already waited for is not signalled under a number the
    // system may have given away again.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
}

// Finds text only after the previous match, so waiting twice for the same words needs them printed
// twice. Returns false if the output ends first, leaving the position unchanged.
bool RunningHost::WaitForOutput(const std::string& text) {
    const size_t from = seen;
    for (;;) {
        // Searches again from the old position after each read, because the text may arrive in
        // pieces, such as "Do" and then "ne".
        const size_t found = output.find(text, from);
        if (found != std::string::npos) {
            seen = found + text.size();
            return true;
        }
        if (!ReadSome()) return false;
    }
}

// Needs a host started with a terminal: the descriptor is otherwise the reading end of a pipe.
void RunningHost::Type(const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }

void RunningHost::Signal(int signal) { kill(pid, signal); }

int RunningHost::Finish() {
    // Output is drained before the wait. A program blocked on a full pipe would never exit, and
    // waitpid would never return.
    while (ReadSome()) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void RunningHost::LowerPriority() { setpriority(PRIO_PROCESS, 0, kLowestPriority); }

bool RunningHost::ReadSome() {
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

// The system queues events from here on, so the object must exist before the action that makes the
// file. IN_MOVED_TO also catches files renamed into the folder.
NewFiles::NewFiles(const fs::path& folder) : fd(inotify_init1(IN_CLOEXEC)) {
    if (fd >= 0) inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
}

NewFiles::~NewFiles() {
    if (fd >= 0) close(fd);
}

// Returns once a name equals part, or contains it if exactly is false. The file may still be empty
// then. The minute starts anew with each batch of events, so it limits silence, not the whole
// wait.
bool NewFiles::WaitFor(const std::string& part, bool exactly) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) return false;
        alignas(inotify_event) char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(bytes + at);
            const std::string name = event->len > 0 ? event->name : "";
            if (event->len > 0 && (exactly ? name == part : name.find(part) != std::string::npos)) return true;
            // Records differ in length: the name is padded with zeros, and len counts the padding.
            // For "a.ifc", len is 16, so the next record starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

fs::path StopTest::large;

void StopTest::SetUpTestSuite() {
    large = fs::temp_directory_path() / ("brevant_stop_" + std::to_string(getpid()) + ".ifc");
    // Registered before the file is made, so that a partly written one is removed too.
    testsupport::RemoveWhenTheProgramEnds(large);
    const std::string command = std::string(BREVANT_BIN_DIR) + "/../tools/ifc_bench --make-large " +
                                Example("site.ifc") + " " + large.string() + " 32 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

void StopTest::SetUp() {
    CliTest::SetUp();
    // GTEST_SKIP returns from here and the test body does not run, so the folders below may stay
    // unset.
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    inputs = dir / "in";
    outputs = dir / "out";
    fs::create_directories(inputs);
    fs::create_directories(outputs);
    fs::copy_file(large, inputs / "large.ifc");
    fs::copy_file(Example("structure.ifc"), inputs / "structure.ifc");
}

// In the inputs only names with _TEMP count, as the inputs themselves belong there; in the outputs
// every entry does. An empty list means that nothing was left.
std::vector<std::string> StopTest::LeftOver() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(inputs))
        if (entry.path().filename().string().find("_TEMP") != std::string::npos)
            names.push_back(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(outputs)) names.push_back(entry.path().filename().string());
    return names;
}

// Later records build on these numbers: #4 is the axis placement, #7 the local placement and #10
// the storey. Additions start at #12.
const char* const kIfc4Storey =
    "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n"
    "#3=IFCCARTESIANPOINT((0.,0.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
    "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
    "#6=IFCPROJECT('0Project00000000000001',$,'P',$,$,$,$,(#5),#2);\n#7=IFCLOCALPLACEMENT($,#4);\n"
    "#8=IFCBUILDING('0Building0000000000001',$,'B',$,$,#7,$,$,.ELEMENT.,$,$,$);\n"
    "#9=IFCRELAGGREGATES('0ProjectBuilding00001',$,$,$,#6,(#8));\n"
    "#10=IFCBUILDINGSTOREY('0Storey00000000000001',$,'S',$,$,#7,$,$,.ELEMENT.,0.);\n"
    "#11=IFCRELAGGREGATES('0BuildingStorey000001',$,$,$,#8,(#10));\n";

std::string ThreeWallsInTheStorey() {
    return std::string(kIfc4Storey) +
           "#12=IFCLOCALPLACEMENT(#7,#4);\n"
           "#13=IFCWALL('0W1',$,'W1',$,$,#12,$,$,$);\n#14=IFCWALL('0W2',$,'W2',$,$,#12,$,$,$);\n"
           "#15=IFCWALL('0W3',$,'W3',$,$,#12,$,$,$);\n"
           "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14,#15),#10);\n";
}

// Turns short fixture records into a file of the given schema. Identifiers are filled up to 22
// characters, and for IFC2X schemas the records are changed to that older form. The data must
// leave #90 to #94 free.
std::string FixtureIn(const std::string& schema, std::string data) {
    static const std::regex shortId("'(0[A-Za-z0-9]*)'");
    std::string padded;
    std::sregex_iterator at(data.begin(), data.end(), shortId), end;
    size_t from = 0;
    for (; at != end; ++at) {
        const std::string id = (*at)[1].str();
        // '0W1' gets 19 zeros. The min keeps the subtraction from wrapping around for an id longer
        // than 22, which stays as it is.
        padded += data.substr(from, at->position() - from) + "'" + id +
                  std::string(22 - std::min<size_t>(id.size(), 22), '0') + "'";
        from = at->position() + at->length();
    }
    data = padded + data.substr(from);
    if (schema.rfind("IFC2X", 0) == 0) {
        // Relies on the padding above, as it matches ids of exactly 22 characters. IFC2X3 demands
        // an owner history where IFC4 allows $, so each such record is pointed to #90.
        data = std::regex_replace(data, std::regex("\\('(0[A-Za-z0-9]{21})',\\$,"), "('$1',#90,");
        // IFC4 added a last attribute to walls, which is cut here. [^;]* cannot run past the end
        // of one record into the next.
        data = std::regex_replace(data, std::regex("(=IFCWALL\\([^;]*),\\$\\);"), "$1);");
        data = std::regex_replace(data, std::regex("IFCMATERIAL\\(('[^']*'),\\$,\\$\\)"), "IFCMATERIAL($1)");
        data +=
            "#90=IFCOWNERHISTORY(#93,#94,$,.ADDED.,$,$,$,0);\n#91=IFCPERSON($,'P',$,$,$,$,$,$);\n"
            "#92=IFCORGANIZATION($,'O',$,$,$);\n#93=IFCPERSONANDORGANIZATION(#91,#92,$);\n"
            "#94=IFCAPPLICATION(#92,'1','A','A');\n";
    }
    return StepFile(schema, data);
}

}  // namespace plugintest
