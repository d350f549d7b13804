// Preloaded into the program under test: a file system that takes no locks,
// as NFS without its lock service answers every flock. With
// BREVANT_NO_LOCKS_UNDER set, only files under that folder are refused, so
// that a test can give the program one folder without locks and others with.
#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Refused(int fd) {
    const char* under = std::getenv("BREVANT_NO_LOCKS_UNDER");
    if (!under || !*under) return true;
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length < 0) return true;
    path[length] = '\0';
    return std::strncmp(path, under, std::strlen(under)) == 0;
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    if (Refused(fd)) {
        errno = ENOLCK;
        return -1;
    }
    // Everywhere else the lock is the system's.
    using Flock = int (*)(int, int);
    static const Flock system = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return system ? system(fd, operation) : -1;
}
