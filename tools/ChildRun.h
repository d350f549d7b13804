// Runs a benchmark's subject, the host, as a process of its own, in a work
// folder of the benchmark's, and takes the system's account of it.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A benchmark stopped by Ctrl-C (SIGINT), SIGTERM, SIGHUP (its terminal
// closed) or SIGQUIT (Ctrl-\) leaves nothing behind: the child it runs is
// killed, its temporary work folder (never one given with --keep) removed,
// and it exits with 128 and the signal, as a program the signal ends does.
// The signals are taken by a thread of their own, which may do what a
// signal handler may not (remove a folder): every other thread blocks them,
// and each child takes them again before it runs its program.
class Stopping {
public:
    // The one of the process; never destroyed, as its thread may still run
    // while the process exits.
    static Stopping& Get() {
        static Stopping& stopping = *new Stopping;
        return stopping;
    }

    // Takes the signals from now on; `folder` is removed when one comes
    // (empty: none).
    void Watch(const std::filesystem::path& folder) {
        std::lock_guard<std::mutex> lock(mutex);
        removed = folder;
        if (watching) return;
        watching = true;
        sigemptyset(&signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            // One the benchmark was started with ignored (SIGINT and
            // SIGQUIT of a shell's background job, SIGHUP under nohup)
            // stays ignored, as whoever started it meant.
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) sigaddset(&signals, signal);
        }
        if (sigisemptyset(&signals)) return;
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread([this] {
            int signal = 0;
            while (sigwait(&signals, &signal) != 0) {
            }
            Stop(signal);
        }).detach();
        // A signal that comes as the benchmark returns ends it all the same.
        std::atexit([] {
            Stopping& stopping = Get();
            std::unique_lock<std::mutex> lock(stopping.mutex);
            stopping.HoldWhileStopping(lock);
        });
    }

    // fork(), the child registered so that a stop kills it; once a stop is
    // under way, no child starts (the caller is held until the process ends).
    pid_t Fork() {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
        const pid_t pid = fork();
        if (pid == 0) {
            sigprocmask(SIG_UNBLOCK, &signals, nullptr);
            return pid;
        }
        if (pid > 0) {
            child = pid;
            // Killed through a handle on the process itself, a child cannot
            // be confused with another process that took its number after it.
#ifdef SYS_pidfd_open
            childHandle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
        }
        return pid;
    }

    // The child of Fork has been waited for. Once a stop is under way, the
    // caller is held until the process ends.
    void ChildWaited() {
        std::unique_lock<std::mutex> lock(mutex);
        if (childHandle >= 0) close(childHandle);
        childHandle = -1;
        child = 0;
        childEnded.notify_all();
        HoldWhileStopping(lock);
    }

    // Sends `signal` to the child of Fork, unless none runs. Through the
    // handle, a child already waited for is not confused with another
    // process that took its number.
    void SignalChild(int signal) {
        std::lock_guard<std::mutex> lock(mutex);
        if (child <= 0) return;
#ifdef SYS_pidfd_send_signal
        if (childHandle >= 0) {
            syscall(SYS_pidfd_send_signal, childHandle, signal, nullptr, 0);
            return;
        }
#endif
        kill(child, signal);
    }

private:
    Stopping() = default;

    void HoldWhileStopping(std::unique_lock<std::mutex>& lock) {
        childEnded.wait(lock, [this] { return !stopping; });
    }

    [[noreturn]] void Stop(int signal) {
        std::unique_lock<std::mutex> lock(mutex);
        stopping = true;
        if (child > 0) {
#ifdef SYS_pidfd_send_signal
            if (childHandle >= 0) {
                syscall(SYS_pidfd_send_signal, childHandle, SIGKILL, nullptr, 0);
            } else {
                kill(child, SIGKILL);
            }
#else
            kill(child, SIGKILL);
#endif
            // Its files are closed only once it has ended.
            childEnded.wait(lock, [this] { return child == 0; });
        }
        const std::filesystem::path folder = removed;
        lock.unlock();
        // The benchmark itself may be writing a file there still: one it
        // makes while the folder goes is taken on the next try.
        std::error_code error;
        for (int attempt = 0; attempt < 10 && !folder.empty() && std::filesystem::exists(folder, error); ++attempt)
            std::filesystem::remove_all(folder, error);
        _exit(128 + signal);
    }

    std::mutex mutex;
    std::condition_variable childEnded;
    std::filesystem::path removed;
    sigset_t signals{};
    pid_t child = 0;
    int childHandle = -1;
    bool watching = false;
    bool stopping = false;
};

// The folder a benchmark works in: the one given with --keep, else a new one
// named after the benchmark in the temporary folder, which a stop by a
// signal removes too (see Stopping). The plugin's options are kept in it
// too, so that an answer remembered on this machine cannot change the run.
inline std::filesystem::path WorkFolder(const std::string& keep, const std::string& benchmark) {
    namespace fs = std::filesystem;
    const fs::path folder =
        keep.empty() ? fs::temp_directory_path() / (benchmark + "_" + std::to_string(getpid())) : fs::path(keep);
    std::error_code error;
    fs::create_directories(folder, error);
    Stopping::Get().Watch(keep.empty() ? folder : fs::path());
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
    int signal = 0;  // the signal that ended the program, 0 when it exited
    // With a stop time given to RunChild: whether it came before the
    // program ended (SIGTERM was sent), the seconds from then to its exit,
    // and whether it outlasted the grace and was killed.
    bool stopped = false;
    double stopSeconds = 0;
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
    std::fflush(stdout);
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
    std::thread timer;
    if (pid > 0 && stopAfter > 0) {
        timer = std::thread([&] {
            std::unique_lock<std::mutex> lock(timerMutex);
            const auto seconds = [](double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
            if (timerWake.wait_until(lock, start + seconds(stopAfter), [&] { return ended; })) return;
            stopMoment = Clock::now();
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
    run.peakMiB = usage.ru_maxrss / 1024;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
