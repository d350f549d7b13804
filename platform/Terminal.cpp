#include "platform/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <iterator>

namespace platform {

namespace {

// Touched by the signal handler: lock-free atomics only.
std::atomic<int> interrupts{0};
std::atomic<int> terminated{0};  // the termination signal, 0 before one
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Ctrl-C asks; the others end the run, as SIGTERM does. Ctrl-\ (SIGQUIT)
// would otherwise end the process where it stands, leaving the run's
// temporary files behind: it is a termination request like the rest.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
struct sigaction previousActions[std::size(kStopSignals)];
// The signals the watch caught: only those that did what they do by
// default when it began. One the program was started with ignored stays
// ignored (nohup's SIGHUP; SIGINT and SIGQUIT of a shell's background job),
// as whoever started it meant, and another handler is not taken over.
bool watched[std::size(kStopSignals)];
int watchDepth = 0;

// Bytes read past the end of the last line handed out.
std::string pendingInput;
// The input ended once (Ctrl-D): no later question waits for an answer.
bool inputEnded = false;

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    if (signal == SIGINT) {
        interrupts.fetch_add(1);
    } else {
        int none = 0;
        terminated.compare_exchange_strong(none, signal);
    }
    const int fd = wakeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(fd, &byte, 1);  // a full pipe wakes the reader as well
        (void)ignored;
    }
    errno = savedErrno;
}

void OpenWakePipe() {
    if (wakeRead.load() >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeWrite.store(fds[1]);
    wakeRead.store(fds[0]);
}

void DrainWakePipe(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

bool TakeLine(std::string& line) {
    const size_t end = pendingInput.find('\n');
    if (end == std::string::npos) return false;
    line = pendingInput.substr(0, end);
    pendingInput.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

StopSignalWatch::StopSignalWatch() {
    if (watchDepth++ > 0) return;
    OpenWakePipe();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Other blocking calls go on where they were; a waiting reader is woken
    // through the pipe instead.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        watched[i] = sigaction(kStopSignals[i], nullptr, &previousActions[i]) == 0 &&
                     !(previousActions[i].sa_flags & SA_SIGINFO) && previousActions[i].sa_handler == SIG_DFL;
        if (watched[i]) watched[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopSignalWatch::~StopSignalWatch() {
    if (--watchDepth > 0) return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        if (watched[i]) sigaction(kStopSignals[i], &previousActions[i], nullptr);
}

int InterruptCount() { return interrupts.load(); }

bool TerminationRequested() { return terminated.load() != 0; }

int TerminationSignal() { return terminated.load(); }

StopRequestMark::StopRequestMark()
    : interrupts(platform::interrupts.load()), terminated(platform::terminated.load() != 0) {}

bool StopRequestMark::Passed() const {
    return platform::interrupts.load() != interrupts || (platform::terminated.load() != 0 && !terminated);
}

LineRead ReadTerminalLine(std::string& line, const StopRequestMark& since) {
    line.clear();
    for (;;) {
        if (TakeLine(line)) return LineRead::Line;
        if (since.Passed()) return LineRead::Interrupted;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead.load(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return LineRead::EndOfInput;
        }
        if (count == 2 && fds[1].revents != 0) DrainWakePipe(fds[1].fd);
        if (fds[0].revents == 0) continue;
        char bytes[256];
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            // The last line may lack its line end.
            if (pendingInput.empty()) {
                inputEnded = true;
                return LineRead::EndOfInput;
            }
            line.swap(pendingInput);
            pendingInput.clear();
            return LineRead::Line;
        }
        pendingInput.append(bytes, static_cast<size_t>(got));
    }
}

bool InputEnded() { return inputEnded; }

int ScreenColumns(wchar_t character) {
    // The widths of the C library's UTF-8 tables, looked up in a locale of
    // this thread's own: what is drawn is UTF-8 whatever the user's locale,
    // and the process's locale stays as it is for everything else.
    static const locale_t utf8 = [] {
        const locale_t own = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return own ? own : newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    }();
    const auto code = static_cast<uint32_t>(character);
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return -1;
    if (code < 0x7F) return 1;
    if (!utf8) return 1;
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(character);
    uselocale(previous);
    // A character the tables do not know (unassigned) takes a column on
    // most terminals.
    return width < 0 ? 1 : width;
}

}  // namespace platform
