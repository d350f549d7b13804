#include "ifc/core/io/ReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "ifc/core/io/OwnFiles.h"
#include "ifc/core/services/Utilities.h"
#include "platform/SystemResources.h"

namespace {

std::wstring SystemError(int code) { return Utf8ToWide(std::strerror(code)); }

// The bytes of the final name a temporary name begins with.
constexpr size_t kNameStart = 32;
// After them: ".<pid>.<counter>.<6 hex digits>.part", of at most 10 digits
// a number.
constexpr size_t kLongestSuffix = 1 + 10 + 1 + 10 + 1 + 6 + 5;

// The commits of the process by path (see CommitsTo): a few paths at most.
std::mutex commitsMutex;
std::map<std::wstring, uint64_t> commits;
// The temporary files of the process not yet committed or discarded (see
// RemoveUnfinished), under commitsMutex.
std::set<std::string> unfinished;
// Set by RemoveUnfinished: the process is ending on a stop, and no file of
// its is made or put in place any more (under commitsMutex).
bool ending = false;

}  // namespace

size_t LongestReplacementName(const std::string& name) { return 1 + CutName(name, kNameStart).size() + kLongestSuffix; }

namespace {

// A name no other run takes: the process id, a counter of this process and
// the clock, tried again with the next counter should one exist already.
// Only the start of the final name is in it, so that it stays short
// whatever the length of the name it replaces (which may be the longest
// the file system takes).
std::string CandidateName(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.part", static_cast<long>(::getpid()), counter++,
                  ticks & 0xFFFFFFull);
    return folder + "." + CutName(name, kNameStart) + suffix;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename survives a crash; without it only the data does
    ::close(fd);
}

// The process id in a temporary name of the form CandidateName makes,
// ".<name>.<pid>.<counter>.<hex>.part"; 0 for any other name.
pid_t ProcessOfTemporaryName(const std::string& name) {
    static constexpr std::string_view kEnd = ".part";
    if (name.size() < 1 + kEnd.size() || name[0] != '.' || !std::string_view(name).ends_with(kEnd)) return 0;
    std::string_view rest(name.data(), name.size() - kEnd.size());
    // The three fields after the name, last first.
    std::string_view fields[3];
    for (std::string_view& field : fields) {
        const size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos || dot == 0) return 0;
        field = rest.substr(dot + 1);
        rest = rest.substr(0, dot);
    }
    const std::string_view hex = fields[0], counter = fields[1], pid = fields[2];
    auto all = [](std::string_view text, const char* digits, size_t longest) {
        return !text.empty() && text.size() <= longest && text.find_first_not_of(digits) == std::string_view::npos;
    };
    if (!all(hex, "0123456789abcdef", 6) || !all(counter, "0123456789", 10) || !all(pid, "0123456789", 10)) return 0;
    const unsigned long long value = std::stoull(std::string(pid));
    return value > 0 && value <= static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())
               ? static_cast<pid_t>(value)
               : 0;
}

// A run killed while it wrote (SIGKILL, the out-of-memory killer, a power
// cut) leaves its temporary file, as large as the merged file: the next one
// made in the folder removes those whose process is gone. Only the user's
// own regular files of that name form are looked at, and one stays while
// its process lives or while any process holds it (a run of another pid
// namespace, another machine on a shared folder): a live run's file is
// never touched.
void RemoveLeftOverTemporaries(const std::string& folder) {
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR* listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const pid_t owner = ProcessOfTemporaryName(name);
        if (owner == 0 || owner == self) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(listing);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string ReplacementFile::ReplacedPath(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::error_code failed;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failed);
    return failed ? path : resolved.string();
}

ReplacementFile::ReplacementFile(std::wstring path) : givenPath(std::move(path)) {
    const std::string target = ReplacedPath(PathFromWide(givenPath));
    finalPath = PathToWide(target);
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(folder.size());
    RemoveLeftOverTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = CandidateName(folder, name);
        // Made and listed under the lock a stop removes the unfinished
        // files under: a stop that ends the process once it has them never
        // leaves a file made but not yet listed.
        const std::lock_guard<std::mutex> held(commitsMutex);
        if (ending) {
            error = SystemError(EINTR);
            return;
        }
        // Created new: the file is this run's from the start, and nobody
        // else reads what it holds before it takes the path.
        descriptor = CreateOwnFile(candidate);
        if (descriptor >= 0) {
            // Held while the file is written: another run that finds it
            // knows it in use, whatever process id it sees in its name.
            ::flock(descriptor, LOCK_EX | LOCK_NB);
            temporaryPath = PathToWide(candidate);
            unfinished.insert(candidate);
            return;
        }
        if (errno != EEXIST) {
            error = SystemError(errno);
            return;
        }
    }
    error = SystemError(EEXIST);
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::CloseDescriptor() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

void ReplacementFile::Discard() {
    CloseDescriptor();
    if (temporaryPath.empty()) return;
    const std::string temporary = PathFromWide(temporaryPath);
    ::unlink(temporary.c_str());
    temporaryPath.clear();
    const std::lock_guard<std::mutex> held(commitsMutex);
    unfinished.erase(temporary);
}

void ReplacementFile::TakeOverAttributes() {
    struct stat replaced {};
    if (::stat(PathFromWide(finalPath).c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) {
        ::fchmod(descriptor, DefaultNewFileMode());
        return;
    }
    // Owner and group as a copy keeps them: both where the process may set
    // them, else the group alone where the user belongs to it, else neither.
    // A set-id bit is kept only with the owner or group it gives.
    mode_t mode = replaced.st_mode & 07777;
    if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID);
        if (::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
    }
    ::fchmod(descriptor, mode);
}

bool ReplacementFile::Commit() {
    if (temporaryPath.empty() || descriptor < 0) return false;
    TakeOverAttributes();
    // Closed whatever the commit gave: a descriptor kept open would hold the
    // removed file's disk blocks for as long as the process runs.
    const int syncFailure = platform::Resources().SyncToDisk(descriptor);
    const int closeFailure = ::close(descriptor) != 0 ? errno : 0;
    descriptor = -1;
    if (const int failure = syncFailure != 0 ? syncFailure : closeFailure; failure != 0) {
        error = SystemError(failure);
        Discard();
        return false;
    }
    const std::string temporary = PathFromWide(temporaryPath);
    const std::string target = PathFromWide(finalPath);
    int renameFailure = 0;
    {
        // Renamed under the lock a stop removes the unfinished files under:
        // once the stop has them, the path keeps what stands there, and a
        // file put in place before is there for the stop to see.
        const std::lock_guard<std::mutex> held(commitsMutex);
        if (ending)
            renameFailure = EINTR;
        else if (::rename(temporary.c_str(), target.c_str()) != 0)
            renameFailure = errno;
        if (renameFailure == 0) {
            ++commits[givenPath];
            unfinished.erase(temporary);
        }
    }
    if (renameFailure != 0) {
        error = SystemError(renameFailure);
        Discard();
        return false;
    }
    temporaryPath.clear();
    SyncFolder(FolderOf(target));
    return true;
}

uint64_t ReplacementFile::CommitsTo(const std::wstring& path) {
    const std::lock_guard<std::mutex> held(commitsMutex);
    const auto found = commits.find(path);
    return found == commits.end() ? 0 : found->second;
}

void ReplacementFile::RemoveUnfinished() {
    const std::lock_guard<std::mutex> held(commitsMutex);
    ending = true;
    for (const std::string& temporary : unfinished) ::unlink(temporary.c_str());
    unfinished.clear();
}
