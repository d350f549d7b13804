#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool taken = false;
sigset_t defaultAtStart;
sigset_t maskAtStart;

// 0, 1 and 2 in turn: a closed one is the lowest free number when it is
// opened, so /dev/null takes exactly its place.
void OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Without /dev/null (a bare chroot) the stream stays closed: nothing
        // else could stand in its place.
        if (opened >= 0 && opened != fd) close(opened);
    }
}

}  // namespace

void TakeProcessStart() {
    OpenClosedStandardStreams();
    sigemptyset(&defaultAtStart);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0) continue;
        if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL) sigaddset(&defaultAtStart, signal);
    }
    sigprocmask(SIG_BLOCK, nullptr, &maskAtStart);
    taken = true;
}

void StartedSignals(sigset_t& toDefault, sigset_t& mask) {
    if (taken) {
        toDefault = defaultAtStart;
        mask = maskAtStart;
        return;
    }
    sigemptyset(&toDefault);
    sigprocmask(SIG_BLOCK, nullptr, &mask);
}

}  // namespace platform
