// tarnwick stopped while it runs: signals, Ctrl-C on a terminal, a stop
// while many models merge, and standard streams closed or unable to take
// what it writes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/plugin/CliTest.h"
#include "tests/support/ZipArchive.h"

using namespace plugintest;

namespace {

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

// The merge is over and its file written when the last question, about the
// log, is shown: an output whose reader has gone by then (the question's
// stream, the result's, or one pipe for both) ends the run with the status
// SIGPIPE gives, exited, not ended by the signal, and the merged file stays.
TEST_F(CliTest, AnOutputClosedAfterTheMergeEndsTheRunAsSigpipeDoes) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    // An identifier read as another schema is said in the log alone: the
    // merge shows nothing before its last question.
    std::string site = ReadAll(files[0]);
    site.replace(site.find("FILE_SCHEMA(('IFC4X1'))"), 23, "FILE_SCHEMA(('ifc4x1'))");
    std::ofstream(files[0], std::ios::binary) << site;
    const fs::path output = dir / "merged.ifc";
    struct Case {
        const char* closed;
        std::vector<int> streams;
        std::string told;  // on the standard error, where it is a file
    } cases[] = {
        {"the standard output and error, one pipe", {STDOUT_FILENO, STDERR_FILENO}, ""},
        {"the standard output", {STDOUT_FILENO},
         "tarnwick: cannot write the result to the standard output (Broken pipe); the merged file " + output.string() +
             " was written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        fs::remove(output);
        const RunResult r = RunForked({"--output", output.string(), "--guid", "keep", files[0], files[1]}, [&c] {
            int ends[2];
            if (pipe(ends) != 0) return false;
            close(ends[0]);
            for (const int stream : c.streams)
                if (dup2(ends[1], stream) != stream) return false;
            return true;
        });
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
        if (!c.told.empty()) {
            EXPECT_NE(r.err.find("Do you want to open the log file?"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fs::exists(output));
        for (const std::string& name : FolderNames()) EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
    }
}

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
        bool placed = false;       // signalled once the merged file is in place: it stays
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
        // Nothing is left to stop, and no file to remove: the run says so.
        {"Ctrl-C once the merged file is in place", SIGINT, true, "merged.ifc", 130,
         " products); the stop (Ctrl-C) came after the merged file was in place\n", false, false, true},
        {"SIGTERM once the merged file is in place", SIGTERM, true, "merged.ifc", 143,
         " products); the stop (terminated) came after the merged file was in place\n", false, false, true},
    };
    WriteWithARecordTwice(inputs / "twice.ifc");
    for (const Case& c : cases) {
        int status = -1;
        std::string output;
        // On a machine too busy to signal in time the merge may have written
        // its file before the signal came, and found nothing to stop: that
        // run is tried again. So is one signalled once the merged file is in
        // place that had ended its merge already: the signal ended it as it
        // ends any program, with its status but no word.
        auto again = [&] {
            return status != c.status || (c.placed && output.find("tarnwick: merged") == std::string::npos);
        };
        for (int attempt = 0; attempt < 3 && again(); ++attempt) {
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
            ASSERT_TRUE(created.WaitFor(c.part, c.placed)) << c.when;
            host.Signal(c.signal);
            status = host.Finish();
            output = host.output;
        }
        EXPECT_EQ(status, c.status) << c.when << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.when << "\n" << output;
        EXPECT_EQ(LeftOver(), c.status == 0 || c.placed ? std::vector<std::string>{"merged.ifc"}
                                                        : std::vector<std::string>())
            << c.when;
    }
}

// The reader of the output goes away while the merge writes to it
// (`tarnwick --verbose ... 2>&1 | head -c 1`): the run ends as on SIGPIPE,
// exited with its status rather than ended by the signal, though the stop
// is said on the same closed stream.
TEST_F(StopTest, AClosedStandardOutputStopsTheMergeAndLeavesNoFile) {
    std::vector<std::string> args = MergeArgs();
    args.insert(args.begin(), "--verbose");
    const std::string program = std::string(BREVANT_BIN_DIR) + "/tarnwick";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    struct Case {
        const char* closed;
        bool outputToo;  // else the standard output goes to /dev/null
    } cases[] = {{"the standard output and error, one pipe", true}, {"the standard error", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (c.outputToo) posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
        }
        EXPECT_EQ(LeftOver(), std::vector<std::string>());
    }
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

// A tarnwick a test started ends with the test program, however that ends
// (a stop signal to it, as a user's Ctrl-C or a CI's timeout gives): no run
// goes on writing in the case's folder once the program has gone.
TEST_F(CliTest, ARunTheTestStartedEndsWithTheTestProgram) {
    if (!HaveIfc4x1()) GTEST_SKIP() << "the toolkit has no IFC4X1 classes yet";
    const std::vector<std::string> files = CopiedExamples();
    const fs::path started = dir / "started.txt";
    // A test program in small: it starts a run, which waits on the terminal
    // for the GlobalId answer as long as no one gives it, and is stopped.
    const pid_t program = fork();
    if (program == 0) {
        RunningHost host({"--output", (dir / "merged.ifc").string(), files[0], files[1]}, true);
        if (!host.Started() || !host.WaitForOutput("Choice [")) _exit(1);
        // Its terminal stays open after the program (a shell's would): no
        // hangup ends the run, only the program's end does.
        const pid_t terminalHolder = fork();
        if (terminalHolder == 0) {
            for (int open = 0; open < 1024; ++open)
                if (open != host.Output()) close(open);
            sleep(30);
            _exit(0);
        }
        std::ofstream(started) << host.Pid() << " " << terminalHolder;
        signal(SIGTERM, SIG_DFL);
        raise(SIGTERM);
        _exit(2);
    }
    ASSERT_GT(program, 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    pid_t run = 0, terminalHolder = 0;
    std::ifstream(started) >> run >> terminalHolder;
    ASSERT_GT(run, 0);
    // Gone, or ended and not yet reaped by whoever took it over.
    auto ended = [run] {
        std::ifstream stat("/proc/" + std::to_string(run) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const size_t state = line.rfind(')');
        return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
    };
    for (int waited = 0; waited < 100 && !ended(); ++waited) usleep(50000);
    EXPECT_TRUE(ended()) << "tarnwick " << run << " still runs after the test program ended";
    if (!ended()) kill(run, SIGKILL);
    if (terminalHolder > 0) kill(terminalHolder, SIGKILL);
}

}  // namespace
