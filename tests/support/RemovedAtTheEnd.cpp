#include "tests/support/RemovedAtTheEnd.h"

#include <sys/prctl.h>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

extern char** environ;

namespace testsupport {

namespace {

// The helper: it reads the paths, each ended by a NUL (which no path
// holds, where a line end may be one of its characters), until the
// program's end of the socket closes (the program gone, however it went),
// then removes them all at once; never before, as the program may still be
// using them: sort writes nothing until it has read its input to the end.
// The stop signals that end the program are ignored, and the helper stands
// in a process group of its own, so that a Ctrl-C to the program's group
// does not end it too.
constexpr const char* kHelperScript =
    "trap '' HUP INT QUIT TERM PIPE\n"
    "LC_ALL=C sort -z | xargs -0r rm -rf --\n";

std::mutex helperLock;
bool helperTried = false;
// Read without the lock in a forked child, which copies it as it stands.
std::atomic<int> toTheHelper{-1};
std::set<std::string> told;

// The program's end of a socket to a helper just started, or -1. A socket,
// not a pipe: a write after the helper went away fails, where a pipe's
// would end the program by SIGPIPE.
int StartHelper() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char shell[] = "/bin/sh", option[] = "-c";
    std::string script = kHelperScript;
    char* argv[] = {shell, option, script.data(), nullptr};
    pid_t helper = 0;
    const bool started = posix_spawn(&helper, shell, &actions, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (started) return ends[0];
    close(ends[0]);
    return -1;
}

}  // namespace

void RemoveWhenTheProgramEnds(const std::filesystem::path& path) {
    const std::string text = std::filesystem::absolute(path).string();
    if (text.empty()) return;
    const std::lock_guard<std::mutex> lock(helperLock);
    if (!helperTried) {
        helperTried = true;
        toTheHelper = StartHelper();
    }
    if (toTheHelper < 0 || !told.insert(text).second) return;
    const std::string entry = text + '\0';
    for (size_t sent = 0; sent < entry.size();) {
        const ssize_t wrote = send(toTheHelper, entry.data() + sent, entry.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        sent += static_cast<size_t>(wrote);
    }
}

void RemoveOnlyOnceThisChildHasEndedToo() {
    // The helper waits for the end of input, which comes once every process
    // holding the program's end of the socket has closed it: the program
    // exec'd here keeps this copy, no longer closed at its exec.
    const int end = toTheHelper.load();
    if (end >= 0) ::fcntl(end, F_SETFD, 0);
}

void EndWithThisProgram(pid_t program) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Gone already before the line above: no signal would come.
    if (::getppid() != program) ::_exit(128 + SIGTERM);
    RemoveOnlyOnceThisChildHasEndedToo();
}

}  // namespace testsupport
