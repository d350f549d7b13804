// Runs a benchmark's subject, the host, as a process of its own, in a work
// folder of the benchmark's, and takes the system's account of it.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/Arguments.h"
#include "tools/Stopping.h"
#include "tools/WorkFolder.h"

namespace bench {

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
    int signal = 0;  // the signal that ended the program, 0 when it exited
    // With a stop time given to RunChild: whether it came before the
    // program ended (SIGTERM was sent), the seconds from then to its exit,
    // and whether it outlasted the grace and was killed.
    bool stopped = false;
    double stopSeconds = 0;
    // The processor time it spent from the signal to its exit (-1 where it
    // could not be read as the signal went): what a stop that waits on work
    // still under way spends.
    double stopCpu = 0;
    bool killed = false;
};

// How long a program sent SIGTERM by RunChild may take to end before it is
// killed: a stop that is not answered must not hold the benchmark for ever.
inline constexpr double kStopGraceSeconds = 60;

// A figure of /proc/PID/status in MiB ("VmPeak:  123456 kB"), or -1.
inline long StatusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1) / 1024;
    return -1;
}

// The processor time (user and system, of all its threads) a running
// process has spent so far, from /proc/PID/stat; -1 where it cannot be read.
inline double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command's name, in parentheses, may hold spaces: the fields are
    // counted from its end. utime and stime are the 14th and 15th.
    const size_t name = text.rfind(')');
    if (name == std::string::npos) return -1;
    std::istringstream fields(text.substr(name + 1));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs a program with its output streams sent to `log`. The program is
// traced only so that it stops as it exits, while its memory is still
// there to be measured; every signal it gets is passed on. With `stopAfter`
// (seconds; 0: never) it is sent SIGTERM once that time has passed, as a user
// stops a merge, and SIGKILL should it not end within kStopGraceSeconds more.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::filesystem::path& log,
                         double stopAfter = 0) {
    using Clock = std::chrono::steady_clock;
    ChildRun run;
    // What is buffered would be written again by the child.
    StandardOutput::Flush();
    const auto start = Clock::now();
    const pid_t pid = Stopping::Get().Fork();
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
    std::mutex timerMutex;
    std::condition_variable timerWake;
    bool ended = false;
    Clock::time_point stopMoment;
    double cpuAtStop = -1;
    std::thread timer;
    if (pid > 0 && stopAfter > 0) {
        timer = std::thread([&] {
            std::unique_lock<std::mutex> lock(timerMutex);
            const auto seconds = [](double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
            if (timerWake.wait_until(lock, start + seconds(stopAfter), [&] { return ended; })) return;
            stopMoment = Clock::now();
            cpuAtStop = ProcessCpuSeconds(pid);
            run.stopped = true;
            Stopping::Get().SignalChild(SIGTERM);
            if (timerWake.wait_until(lock, stopMoment + seconds(kStopGraceSeconds), [&] { return ended; })) return;
            run.killed = true;
            Stopping::Get().SignalChild(SIGKILL);
        });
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
    const auto end = Clock::now();
    if (timer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(timerMutex);
            ended = true;
        }
        timerWake.notify_all();
        timer.join();
        if (run.stopped) run.stopSeconds = std::chrono::duration<double>(end - stopMoment).count();
    }
    Stopping::Get().ChildWaited();
    run.wall = std::chrono::duration<double>(end - start).count();
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (run.stopped) run.stopCpu = cpuAtStop < 0 ? -1 : std::max(0.0, run.cpu - cpuAtStop);
    run.peakMiB = usage.ru_maxrss / 1024;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

}  // namespace bench
