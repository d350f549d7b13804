#include "ifc/core/io/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

ReplacementFile::ReplacementFile(std::wstring path) : finalPath(std::move(path)) {
    const std::string target = ReplacedPath(PathFromWide(finalPath));
    finalPath = PathToWide(target);
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = CandidateName(folder, name);
        // Created new: the file is this run's from the start, and nobody
        // else reads what it holds before it takes the path.
        descriptor = CreateOwnFile(candidate);
        if (descriptor >= 0) {
            temporaryPath = PathToWide(candidate);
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
    ::unlink(PathFromWide(temporaryPath).c_str());
    temporaryPath.clear();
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
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = SystemError(errno);
        Discard();
        return false;
    }
    temporaryPath.clear();
    SyncFolder(FolderOf(target));
    return true;
}
