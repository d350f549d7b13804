#include "ifc/core/io/OwnFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Enough for every run that could work in one folder at once; past it the
// folder is taken as full of other files.
constexpr int kNamesPerFolder = 1000;

// Removes the file at path when it is a regular file of this user: a file
// another user put there, or a link, is left for the next name.
void RemoveOwnOlder(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        ::unlink(path.c_str());
}

}  // namespace

size_t FileNameLimit(const std::string& folder) {
    constexpr size_t kCommonLimit = 255;
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : kCommonLimit;
}

std::string CutName(const std::string& name, size_t bytes) {
    if (name.size() <= bytes) return name;
    size_t end = bytes;
    // Back to the first byte of a character: a continuation byte is 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

int CreateOwnFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

OwnFilePlace CreateOwnFileIn(const std::vector<std::string>& folders, const std::string& stem,
                             const std::string& mark, const std::string& extension, bool replaceOwnOlder) {
    OwnFilePlace place;
    // Room for the extension and the longest number a name is given.
    const size_t room = mark.size() + extension.size() + 1 + std::to_string(kNamesPerFolder).size();
    for (const std::string& folder : folders) {
        int refusal = 0;
        const size_t limit = FileNameLimit(folder);
        const std::string fitted = CutName(stem, limit > room ? limit - room : 0) + mark;
        for (int attempt = 0; attempt < kNamesPerFolder; ++attempt) {
            const std::string candidate =
                folder + fitted + (attempt == 0 ? std::string() : "_" + std::to_string(attempt)) + extension;
            if (attempt == 0 && replaceOwnOlder) RemoveOwnOlder(candidate);
            place.descriptor = CreateOwnFile(candidate);
            if (place.descriptor >= 0) {
                place.path = candidate;
                return place;
            }
            refusal = errno;
            // Anything standing at the name (a file, a folder, a link) asks
            // for the next name; any other refusal is the folder's.
            if (refusal != EEXIST) break;
        }
        place.refusals.push_back({folder, folder + fitted + extension, std::strerror(refusal)});
    }
    return place;
}

mode_t DefaultNewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned mask = 0;
        if (std::sscanf(line.c_str(), "Umask: %o", &mask) == 1) return 0666 & ~static_cast<mode_t>(mask);
    }
    return 0644;  // the usual mask, where the system does not tell it
}
