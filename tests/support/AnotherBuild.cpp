#include "tests/support/AnotherBuild.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "tests/support/RemovedAtTheEnd.h"

namespace testsupport {

namespace {

// Why path names no program this user may start, or nothing.
std::string NotRunnable(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return "no regular file";
    if (::access(path.c_str(), X_OK) != 0) return std::strerror(errno);
    return "";
}

void WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

}  // namespace

AnotherBuild::AnotherBuild(const char* settingName) : setting(settingName) {
    const char* value = std::getenv(settingName);
    if (!value || !*value) return;
    named = value;
    if (named.find('/') != std::string::npos) {
        if (const std::string why = NotRunnable(named); !why.empty())
            problem = setting + "=" + named + ": cannot be run (" + why + ")";
        else
            path = named;
        return;
    }
    // As a shell looks a command up: each folder of PATH in turn, an empty
    // one the current folder.
    const char* search = std::getenv("PATH");
    const std::string folders = search ? search : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0;;) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + named;
        if (NotRunnable(candidate).empty()) {
            path = candidate;
            return;
        }
        if (end == folders.size()) break;
        start = end + 1;
    }
    problem = setting + "=" + named + ": no program of that name in PATH (" + folders + ")";
}

int AnotherBuild::Run(const std::vector<std::string>& args, const std::string& out, const std::string& err) const {
    const std::string notStarted = "tarnwick of another build could not be started: " +
                                   (path.empty() ? problem : path) + "\n";
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = path.empty() ? -1 : ::fork();
    if (child == 0) {
        // The run goes with this program, however it ends; what it writes
        // on its way out goes with the case's folder.
        EndWithThisProgram(parent);
        const int in = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = err == out ? outFd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || outFd < 0 || errFd < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(126);
        ::execv(path.c_str(), argv.data());
        WriteAll(2, notStarted);
        ::_exit(127);
    }
    if (child < 0) {
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errFd >= 0) {
            WriteAll(errFd, path.empty() ? notStarted : "tarnwick of another build: no process to run it in\n");
            ::close(errFd);
        }
        return path.empty() ? 127 : 126;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status) - 128;
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        if (signal == stop) {
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport
