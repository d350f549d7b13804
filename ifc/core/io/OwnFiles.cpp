#include "ifc/core/io/OwnFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

// Enough for every run that could work in one folder at once; past it the
// folder is taken as full of other files.
constexpr int kNamesPerFolder = 1000;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the file at path when it is a regular file of this user that no
// running process holds and that earlierRuns tells a run made (an earlier
// run's, or one a run that crashed left): a file another user put there,
// the user's own file of that name, a link, or the file a run still works
// with is left for the next name. The lock taken to tell is held while the
// file is removed, so that no run takes the file up meanwhile.
void RemoveOwnOlder(const std::string& path, EarlierRunsFile earlierRuns) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named) &&
        earlierRuns(fd))
        ::unlink(path.c_str());
    ::close(fd);
}

// What became of the lock on a file just made.
enum class Hold { Held, TakenUp, Unsupported };

// Holds the file just created at path for the run. TakenUp (the descriptor
// closed): another run took it up to remove it, or removed it before the
// lock was taken, and the name should be tried again. Unsupported (the file
// removed and the descriptor closed): the folder's file system takes no
// locks (NFS without its lock service answers ENOLCK), so the file could
// not be told from an old one by the next run.
Hold Held(int fd, const std::string& path) {
    auto stillTheFileMade = [fd, &path]() {
        struct stat opened {}, named {};
        return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int refusal = errno;
        if (refusal == EWOULDBLOCK || refusal == EINTR) {
            ::close(fd);
            return Hold::TakenUp;
        }
        // Nobody else can have taken it up without a lock: it is still
        // the file made, removed so that the run leaves nothing of it.
        if (stillTheFileMade()) ::unlink(path.c_str());
        ::close(fd);
        errno = refusal;
        return Hold::Unsupported;
    }
    if (stillTheFileMade()) return Hold::Held;
    ::close(fd);
    return Hold::TakenUp;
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
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

OwnFilePlace CreateOwnFileIn(const std::vector<std::string>& folders, const std::string& stem,
                             const std::string& mark, const std::string& extension, EarlierRunsFile earlierRuns) {
    OwnFilePlace place;
    // Room for the extension and the longest number a name is given.
    const size_t room = mark.size() + extension.size() + 1 + std::to_string(kNamesPerFolder).size();
    for (const std::string& folder : folders) {
        place.folderIndex = static_cast<size_t>(&folder - folders.data());
        int refusal = 0;
        const size_t limit = FileNameLimit(folder);
        const std::string fitted = CutName(stem, limit > room ? limit - room : 0) + mark;
        int retries = 0;
        for (int attempt = 0; attempt < kNamesPerFolder; ++attempt) {
            const std::string candidate =
                folder + fitted + (attempt == 0 ? std::string() : "_" + std::to_string(attempt)) + extension;
            // Every name is tried for an old log, the numbered ones too: a
            // run that had to take one while another held the first name
            // leaves it behind, and a later run that passes it by for a new
            // number would leave one more at each run.
            if (earlierRuns) RemoveOwnOlder(candidate, earlierRuns);
            place.descriptor = CreateOwnFile(candidate);
            bool unlockable = false;
            if (place.descriptor >= 0 && earlierRuns) {
                const Hold hold = Held(place.descriptor, candidate);
                unlockable = hold == Hold::Unsupported;
                if (hold != Hold::Held) place.descriptor = -1;
                // Another run removed the new file as an old one between its
                // making and its lock: the same name is made again.
                if (hold == Hold::TakenUp && ++retries < kNamesPerFolder) {
                    --attempt;
                    continue;
                }
            }
            if (place.descriptor >= 0) {
                place.path = candidate;
                place.firstName =
                    attempt == 0 && &folder == &folders.front() && fitted.size() == stem.size() + mark.size();
                return place;
            }
            refusal = errno;
            // A folder whose files cannot be locked would leave a file the
            // next run cannot tell from an old one at every name tried: it
            // is the folder's refusal, and the next folder is asked.
            if (unlockable) {
                place.refusals.push_back(
                    {folder, candidate, std::string("its files cannot be locked: ") + std::strerror(refusal)});
                refusal = 0;
                break;
            }
            // Anything standing at the name (a file, a folder, a link) asks
            // for the next name; any other refusal is the folder's.
            if (refusal != EEXIST) break;
        }
        if (refusal != 0) place.refusals.push_back({folder, folder + fitted + extension, std::strerror(refusal)});
    }
    return place;
}

OwnFileMover::OwnFileMover(const std::vector<std::string>& folders, const OwnFilePlace& made, std::string stem,
                           std::string mark, std::string extension, EarlierRunsFile earlierRuns,
                           std::function<void(const OwnFilePlace&)> moved)
    : stem(std::move(stem)),
      mark(std::move(mark)),
      extension(std::move(extension)),
      earlierRuns(earlierRuns),
      moved(std::move(moved)) {
    if (made.descriptor >= 0 && made.folderIndex + 1 < folders.size())
        later.assign(folders.begin() + static_cast<std::ptrdiff_t>(made.folderIndex) + 1, folders.end());
}

OwnFilePlace OwnFileMover::Next() {
    OwnFilePlace place = CreateOwnFileIn(later, stem, mark, extension, earlierRuns);
    // The folder that took the file, and those that could not, are used up.
    const size_t used = place.descriptor >= 0 ? place.folderIndex + 1 : later.size();
    later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(used));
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
