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

#include "ifc/core/services/Utilities.h"

namespace {

std::wstring SystemError(int code) { return Utf8ToWide(std::strerror(code)); }

// A name no other run takes: the process id, a counter of this process and
// the clock, tried again with the next counter should one exist already.
std::string CandidateName(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.part", static_cast<long>(::getpid()), counter++,
                  ticks & 0xFFFFFFull);
    return folder + "." + name + suffix;
}

// Commits a file's content to disk: 0, or the system's error code.
int SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int failure = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return failure;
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

ReplacementFile::ReplacementFile(std::wstring path) : finalPath(std::move(path)) {
    std::string target = WideToUtf8(finalPath);
    // A link at the path stays a link: the file it leads to is replaced.
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code failed;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, failed);
        if (!failed) {
            target = resolved.string();
            finalPath = Utf8ToWide(target.c_str());
        }
    }
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = CandidateName(folder, name);
        // Created exclusively: the file is this run's from the start. The
        // mode follows the user's file creation mask, as for any new file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporaryPath = Utf8ToWide(candidate.c_str());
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

void ReplacementFile::Discard() {
    if (temporaryPath.empty()) return;
    ::unlink(WideToUtf8(temporaryPath).c_str());
    temporaryPath.clear();
}

bool ReplacementFile::Commit() {
    if (temporaryPath.empty()) return false;
    const std::string temporary = WideToUtf8(temporaryPath);
    const std::string target = WideToUtf8(finalPath);
    struct stat replaced {};
    if (::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::chmod(temporary.c_str(), replaced.st_mode & 07777);
    if (const int failure = SyncFile(temporary)) {
        error = SystemError(failure);
        Discard();
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = SystemError(errno);
        Discard();
        return false;
    }
    temporaryPath.clear();
    SyncFolder(FolderOf(target));
    return true;
}
