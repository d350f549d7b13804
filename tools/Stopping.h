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

#include "ifc/core/io/ReplacementFile.h"

namespace bench {

// A benchmark stopped by Ctrl-C (SIGINT), SIGTERM, SIGHUP (its terminal
// closed) or SIGQUIT (Ctrl-\), or whose standard output or error is a pipe
// whose reader went away, leaves nothing behind: the child it runs is
// killed, its own work folder and a file it writes in place of another
// removed, and it exits with 128 and the signal
// (SIGPIPE for a closed output), as a program the signal ends does. The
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
                signalfd_siginfo info{};
                if (read(taken, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    Stop(static_cast<int>(info.ssi_signo));
            }
            for (int stream = 1; stream < 3; ++stream) {
                // A pipe whose reader has gone says POLLERR, a terminal hung
                // up POLLHUP; a stream that was never open is not watched.
                if (watched[stream].revents & (POLLERR | POLLHUP)) Stop(SIGPIPE);
                if (watched[stream].revents & POLLNVAL) watched[stream].fd = -1;
            }
        }
    }

    [[noreturn]] void Stop(int signal) {
        std::unique_lock<std::mutex> lock(mutex);
        stopping = true;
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
        _exit(128 + signal);
    }

    std::mutex mutex;
    std::condition_variable childEnded;
    std::filesystem::path removed;
    sigset_t signals{};  // those the thread takes
    sigset_t blocked{};  // those and SIGPIPE
    pid_t child = 0;
    int childHandle = -1;
    bool watching = false;
    bool stopping = false;
};

}  // namespace bench
