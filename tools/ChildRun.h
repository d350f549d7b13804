// Runs a benchmark's subject, the host, as a process of its own, in a work
// folder of the benchmark's, and takes the system's account of it.
#pragma once

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// The folder a benchmark works in: the one given with --keep, else a new one
// named after the benchmark in the temporary folder. The plugin's options
// are kept in it too, so that an answer remembered on this machine cannot
// change the run.
inline std::filesystem::path WorkFolder(const std::string& keep, const std::string& benchmark) {
    namespace fs = std::filesystem;
    const fs::path folder =
        keep.empty() ? fs::temp_directory_path() / (benchmark + "_" + std::to_string(getpid())) : fs::path(keep);
    std::error_code error;
    fs::create_directories(folder, error);
    setenv("XDG_DATA_HOME", (folder / "user").c_str(), 1);
    return folder;
}

// The host built beside a benchmark (build/bin/tarnwick for build/tools/X).
inline std::string HostBeside(const std::filesystem::path& benchmark) {
    return (benchmark.parent_path() / ".." / "bin" / "tarnwick").lexically_normal().string();
}

struct ChildRun {
    double wall = 0;
    double cpu = 0;  // user and system time: on a busy machine, steadier than the wall time
    long peakMiB = 0;
    // The peak address space the program reserved (VmPeak), read as it
    // exits; -1 where the system let it not be read.
    long peakAddressMiB = -1;
    int status = -1;
};

// A figure of /proc/PID/status in MiB ("VmPeak:  123456 kB"), or -1.
inline long StatusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1) / 1024;
    return -1;
}

// Runs a program with its output streams sent to `log`. The program is
// traced only so that it stops as it exits, while its memory is still
// there to be measured; every signal it gets is passed on.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::filesystem::path& log) {
    ChildRun run;
    // What is buffered would be written again by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen(log.c_str(), "w", stdout) && std::freopen(log.c_str(), "a", stderr)) {
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            // Untraced where the system refuses it: the run goes on unmeasured.
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    bool traced = false;
    while (wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
        int pass = 0;
        if (!traced && WSTOPSIG(status) == SIGTRAP) {
            // Stopped at its exec: from here on, stop it at its exit too.
            traced = ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.peakAddressMiB = StatusMiB(pid, "VmPeak");
        } else {
            pass = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass)));
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMiB = usage.ru_maxrss / 1024;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The command line the benchmarks that run the host at several sizes share:
// sizes as plain numbers, --keep FOLDER and, where a benchmark takes it,
// --runs R. Returns false, having said the usage, on anything else.
struct SizedRunArgs {
    std::vector<int> counts;
    std::string keep;
    int runs = 1;
};

inline bool ParseSizedRunArgs(int argc, char** argv, const char* usage, bool takesRuns, SizedRunArgs& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep" && i + 1 < argc) {
            args.keep = argv[++i];
        } else if (takesRuns && arg == "--runs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            args.runs = std::atoi(argv[++i]);
        } else if (std::atoi(arg.c_str()) > 0) {
            args.counts.push_back(std::atoi(arg.c_str()));
        } else {
            std::fprintf(stderr, "usage: %s\n", usage);
            return false;
        }
    }
    return true;
}

}  // namespace bench
