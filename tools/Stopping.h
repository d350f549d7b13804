// How a benchmark ends when it is stopped before its end: by a signal, or by
// the reader of its output going away (`bench | head -1`).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>

#include "host/StopWords.h"
#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/services/Utilities.h"
#include "tools/Arguments.h"

namespace bench {

// A benchmark stopped by Ctrl-C (SIGINT), SIGTERM, SIGHUP (its terminal
// closed) or SIGQUIT (Ctrl-\\), or whose standard output or error is a pipe
// whose reader went away, leaves nothing behind: the child it runs is
// killed, its own work folder and a file it writes in place of another
// removed, and it exits with 128 and the signal
// (SIGPIPE for a closed output), as a program the signal ends does. A stop
// that comes once the file the run writes is in place (or once the run is
// over) removes nothing: it is said, and the run exits with the signal's
// status all the same. The
// signals are taken by a thread of their own, which may do what a signal
// handler may not (remove a folder): every other thread blocks them, and
// each child takes them again before it runs its program. SIGPIPE is
// blocked too, so that a line written to a closed output fails instead of
// ending the benchmark where it stands; the thread sees the output closed
// whether or not anything is written to it.
class Stopping {
public:
    // The one of the process; never destroyed, as its thread may still run
    // while the process exits.
    static Stopping& Get() {
        static Stopping& stopping = *new Stopping;
        return stopping;
    }

    // Takes the signals from now on, for `benchmark` (the name it says a
    // stop with); `folder` is removed when one comes (empty: none).
    void Watch(const std::string& benchmark, const std::filesystem::path& folder) {
        std::lock_guard<std::mutex> lock(mutex);
        program = benchmark;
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
        blocked = signals;
        sigaddset(&blocked, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        // A file size limit fails the write, as a full disk does, instead
        // of ending the benchmark without its clean-up.
        std::signal(SIGXFSZ, SIG_IGN);
        const int taken = sigisemptyset(&signals) ? -1 : signalfd(-1, &signals, SFD_CLOEXEC);
        // Without a descriptor to take them by, the signals end the
        // benchmark as they did, rather than not at all.
        if (taken < 0) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        std::thread([this, taken] { Wait(taken); }).detach();
    }

    // Ends the process with `status`, its output streams flushed, unless a
    // stop is under way (whose status it ends with then). Once watching, a
    // benchmark ends here, never by returning from main: the exit's
    // destructors (of what ReplacementFile holds unfinished, among others)
    // would take down what a stop that comes meanwhile works on, and a
    // stop said as the process exits would end it with the status of the
    // run all the same. Without a watch it returns.
    int Exit(int status) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!watching) return status;
        // The thread takes a signal under the lock and stops on it before it
        // lets go: one it took is under way here.
        HoldWhileStopping(lock);
        std::fflush(stdout);
        std::fflush(stderr);
        // From here to the end a signal is taken on this thread, by a
        // handler that says it came after the run's work and ends with its
        // status: one pending is taken as it is unblocked, and one that
        // comes before the process has ended is taken too, where a look at
        // the pending signals followed by the exit would miss one that came
        // between the two. The thread takes none: it waits for the lock.
        struct sigaction late {};
        late.sa_handler = SayLateAndEnd;
        sigfillset(&late.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(&signals, signal) != 1) continue;
            lateWords[signal] = LateWords(signal);
            sigaction(signal, &late, nullptr);
        }
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        _exit(status);
    }

    // Makes, by `make`, the folder a stop removes (`make` names it; false:
    // none made), unless a stop is under way (the caller is held until the
    // process ends): no stop comes between the folder's making and its
    // being known to the stop, which would leave it.
    bool MakeRemoved(const std::function<bool(std::filesystem::path&)>& make) {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
        return make(removed);
    }

    // OUTPUT (`shown` as messages name it, by its absolute path, at `path`) is about to be
    // written by other code of the process in place of what stands there
    // (the model's writer): a stop that finds another file there than now
    // came after it was in place.
    void Writes(const std::string& shown, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        output = shown;
        outputPath = path;
        outputBefore = IdentityOf(path);
    }

    // Puts the run's file in place by `commit`, unless a stop is under way
    // (the caller is held until the process ends): a stop comes before
    // the file is in place, and removes it, or after, and leaves it.
    bool Commit(const std::string& shown, const std::function<bool()>& commit) {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
        if (!commit()) return false;
        output = shown;
        placed = true;
        return true;
    }

    // Runs `start` (the making of a file a stop removes) unless a stop is
    // under way (the caller is held until the process ends): a stop never
    // misses a file made as it cleans up.
    void Start(const std::function<void()>& start) {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
        start();
    }

    // The file written by other code (Writes) is in place; held until the
    // process ends when a stop is under way.
    void Placed() {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
        placed = true;
    }

    // Held until the process ends when a stop is under way: what the caller
    // would say (a write that failed because the stop took its file) is
    // the stop's to say.
    void Settle() {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
    }

    // fork(), the child registered so that a stop kills it; once a stop is
    // under way, no child starts (the caller is held until the process ends).
    pid_t Fork() {
        std::unique_lock<std::mutex> lock(mutex);
        HoldWhileStopping(lock);
        const pid_t pid = fork();
        if (pid == 0) {
            sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
            std::signal(SIGXFSZ, SIG_DFL);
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
        SignalChildLocked(signal);
    }

private:
    Stopping() = default;

    // The run's file is in place (under the lock): put there by Commit, or
    // another file than before stands at OUTPUT written by other code.
    bool InPlace() const {
        return placed || (!outputPath.empty() && IdentityOf(outputPath).exists &&
                          !IdentityOf(outputPath).SameFile(outputBefore));
    }

    // A stop that found nothing left to stop, said after what the run said.
    std::string LateWords(int signal) const {
        const std::string after = InPlace() ? ShownPath(output) + " was in place" : "the run's end";
        return program + ": the stop (" + tarnwick::StopWords(signal) + ") came after " + after + "\n";
    }
    void SayLate(int signal) const { std::fputs(LateWords(signal).c_str(), stderr); }

    // The handler of Exit: the words made ready for the signal, then its
    // status (nothing here may take memory or a lock).
    static void SayLateAndEnd(int signal) {
        const std::string& words = lateWords[signal];
        if (::write(STDERR_FILENO, words.data(), words.size()) < 0) {
            // Nowhere to say it: the status says it.
        }
        _exit(128 + signal);
    }

    void HoldWhileStopping(std::unique_lock<std::mutex>& lock) {
        childEnded.wait(lock, [this] { return !stopping; });
    }

    void SignalChildLocked(int signal) {
        if (child <= 0) return;
#ifdef SYS_pidfd_send_signal
        if (childHandle >= 0) {
            syscall(SYS_pidfd_send_signal, childHandle, signal, nullptr, 0);
            return;
        }
#endif
        kill(child, signal);
    }

    // Waits for a signal on `taken` (a signalfd; -1: none is taken) and for
    // the standard output or error to be closed by its reader, and stops.
    [[noreturn]] void Wait(int taken) {
        pollfd watched[3] = {{taken, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
        for (;;) {
            if (poll(watched, 3, -1) < 0) continue;
            if (watched[0].revents & POLLIN) {
                // Taken under the lock, and stopped on before it is let go:
                // Exit, which ends the run under it, never misses a signal
                // taken but not yet stopped on.
                std::unique_lock<std::mutex> lock(mutex);
                signalfd_siginfo info{};
                if (read(taken, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    Stop(static_cast<int>(info.ssi_signo), lock);
            }
            for (int stream = 1; stream < 3; ++stream) {
                // A pipe whose reader has gone says POLLERR, a terminal hung
                // up POLLHUP; a stream that was never open is not watched.
                if (watched[stream].revents & (POLLERR | POLLHUP)) {
                    std::unique_lock<std::mutex> lock(mutex);
                    Stop(SIGPIPE, lock);
                }
                if (watched[stream].revents & POLLNVAL) watched[stream].fd = -1;
            }
        }
    }

    // Stops on `signal`, `lock` (of the mutex) held.
    [[noreturn]] void Stop(int signal, std::unique_lock<std::mutex>& lock) {
        stopping = true;
        // Once OUTPUT is in place, nothing of the run's is left to stop
        // but its own folder: the file stays.
        bool late = InPlace();
        if (child > 0) {
            SignalChildLocked(SIGKILL);
            // Its files are closed only once it has ended.
            childEnded.wait(lock, [this] { return child == 0; });
        }
        const std::filesystem::path folder = removed;
        lock.unlock();
        // A file being written in place of OUTPUT, beside it.
        ReplacementFile::RemoveUnfinished();
        // The benchmark itself may be writing a file there still: one it
        // makes while the folder goes is taken on the next try.
        std::error_code error;
        for (int attempt = 0; attempt < 10 && !folder.empty() && std::filesystem::exists(folder, error); ++attempt)
            std::filesystem::remove_all(folder, error);
        // Written by other code (the model's writer), the file beside
        // OUTPUT may have been made meanwhile: it is taken again. That
        // writer may also have put its file in place meanwhile, which it can
        // no longer do once this returns: what stands there now stays.
        ReplacementFile::RemoveUnfinished();
        lock.lock();
        late = late || InPlace();
        lock.unlock();
        if (late) {
            // What was said stays said (the buffered figures written out),
            // and the stop is said after it.
            std::fflush(stdout);
            SayLate(signal);
        }
        _exit(128 + signal);
    }

    std::mutex mutex;
    std::condition_variable childEnded;
    std::filesystem::path removed;
    std::string program;
    std::string output, outputPath;  // OUTPUT as the user named it, and where it is written
    FileIdentity outputBefore;       // what stood at outputPath before the write
    bool placed = false;             // the run's file is in place
    sigset_t signals{};  // those the thread takes
    sigset_t blocked{};  // those and SIGPIPE
    pid_t child = 0;
    int childHandle = -1;
    bool watching = false;
    bool stopping = false;
    static inline std::string lateWords[NSIG];  // what SayLateAndEnd says of each signal
};

// Runs a benchmark's `run` and ends it as every benchmark ends, with its
// status (Stopping::Exit): memory that runs out (ulimit -v) or another
// failure that raises is said in one line and fails the run, its work
// folder removed as the stack unwinds (an abort would leave it in TMPDIR);
// figures that cannot reach the standard output (a full device, a closed
// one) fail it too, with the reason (StandardOutput).
inline int RunBenchmark(const char* benchmark, const std::function<int()>& run) {
    HoldClosedStandardStreams();
    ProgramName() = benchmark;
    int status = 1;
    try {
        status = run();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory to go on: the memory this run may take is used up\n", benchmark);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", benchmark, error.what());
    }
    // A write that failed earlier leaves the stream's error set, whatever
    // is still to be flushed.
    if (const std::string problem = StandardOutput::Problem(); !problem.empty()) {
        Say(problem);
        if (status == 0) status = 1;
    }
    return Stopping::Get().Exit(status);
}

}  // namespace bench
