// Preloaded into every test and the programs it starts: a commit of a
// regular file or a folder to the disk (fsync, fdatasync) returns at once,
// done. The files a test writes are read back through the page cache, which
// holds what was written whether or not it reached the disk; only a crash of
// the machine would tell the two apart, and no test makes one. On a disk
// that other work keeps busy a commit waits for that work too: the merge
// tests, which commit the log and the merged file on every run, spent most
// of their time waiting. A commit that fails is tested through the
// platform's stand-ins, and one of anything else (a pipe, a terminal, where
// the system refuses it) is still the system's, as it answers.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool FileOrFolder(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

using Commit = int (*)(int);

int Committed(int fd, const char* name) {
    if (FileOrFolder(fd)) return 0;
    const Commit system = reinterpret_cast<Commit>(::dlsym(RTLD_NEXT, name));
    return system ? system(fd) : -1;
}

}  // namespace

extern "C" int fsync(int fd) { return Committed(fd, "fsync"); }

extern "C" int fdatasync(int fd) { return Committed(fd, "fdatasync"); }
