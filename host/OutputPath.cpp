#include "host/OutputPath.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ifc/core/io/OwnFiles.h"
#include "ifc/core/io/ReplacementFile.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/services/Utilities.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

const char* KindOf(mode_t mode) {
    return S_ISDIR(mode)    ? "a folder"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISLNK(mode)  ? "a symbolic link"
                            : "a device";
}

// Checked with the effective ids, as the write itself would be.
bool Writable(const std::string& path, int mode, std::string& reason) {
    if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

}  // namespace

std::string PathTooLong(const std::string& path, const std::string& typed) {
    // PATH_MAX counts the terminating NUL.
    constexpr size_t kLongest = PATH_MAX - 1;
    if (path.size() <= kLongest) return std::string();
    if (!typed.empty() && typed.front() != '/')
        return "its path, " + ShownPath(typed) + " in the current folder, is " + std::to_string(path.size()) +
               " bytes long, and the files of a run are opened by their whole paths, which the system opens of up "
               "to " +
               std::to_string(kLongest) + " bytes";
    return "its path is " + std::to_string(path.size()) + " bytes long, and the system opens paths of up to " +
           std::to_string(kLongest) + " bytes";
}

std::string ChosenOutputPath(const std::string& given, std::string& note, std::string& problem) {
    problem.clear();
    note.clear();
    std::error_code ignored;
    // Joined with the current folder as typed: ".." after a link is the
    // link's target's parent for the system, whatever the text says.
    fs::path path = fs::absolute(fs::path(given), ignored);
    // "dir/" and "/" name a folder, whatever stands there.
    if (!given.empty() && given.back() == '/') {
        problem = "cannot write the merged file to " + ShownPath(path.string()) + ": it names a folder, not a file";
        return std::string();
    }
    // The name as the user typed it, with the extension the file gets: the
    // one whose length is counted.
    std::string typed = given;
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        // A name without an extension is completed, as a save dialog does;
        // what the file is really called is said.
        const std::string completed = path.string() + ".ifc";
        // A folder at the name itself is what the user meant.
        struct stat status {};
        if (stat(path.string().c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            problem = "cannot write the merged file to " + ShownPath(path.string()) + ": it is " + KindOf(status.st_mode) +
                      ", not a file";
            return std::string();
        }
        note = "the output " + ShownPath(given) + " has no extension: the merged file is written as " + ShownPath(completed);
        path = completed;
        typed += ".ifc";
    }
    if (const std::string tooLong = PathTooLong(path.string(), typed); !tooLong.empty()) {
        problem = "cannot write the merged file to " + ShownPath(path.string()) + ": " + tooLong;
        return std::string();
    }
    problem = OutputPathProblem(path.string());
    return problem.empty() ? path.string() : std::string();
}

namespace {

// Why a file cannot be written to path in place of what stands there, each
// reason after prefix; the extension is unchecked where any is taken. Empty
// when it can be written.
std::string WhyNotWritten(const std::string& path, const std::string& prefix, bool anyExtension) {
    // "dir/" names a folder, whatever stands there, as ChosenOutputPath
    // says of the merged file.
    if (!path.empty() && path.back() == '/') return prefix + "it names a folder, not a file";
    if (const std::string tooLong = PathTooLong(path); !tooLong.empty()) return prefix + tooLong;
    struct stat status {};
    const bool exists = lstat(path.c_str(), &status) == 0;
    if (exists && S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0)
        return prefix + "it is a symbolic link that leads nowhere (" + std::strerror(errno) + ")";
    if (exists && !S_ISREG(status.st_mode)) return prefix + "it is " + KindOf(status.st_mode) + ", not a file";

    const std::wstring extension = StepWriter::GetExtension(PathToWide(fs::path(path).filename().string()));
    if (!anyExtension && extension != L".ifc" && extension != L".ifczip")
        return prefix + "the merged file is written as .ifc or .ifczip, not " +
               (extension.empty() ? std::string("a name without an extension") : ShownPath(PathFromWide(extension)));

    // The file replaced is the one a link at the path leads to: its folder
    // takes the new file.
    const std::string replaced = ReplacementFile::ReplacedPath(path);
    const std::string folder = fs::path(replaced).parent_path().string();
    struct stat folderStatus {};
    if (stat(folder.c_str(), &folderStatus) != 0)
        return prefix + "its folder " + ShownPath(folder) + " cannot be used (" + std::strerror(errno) + ")";
    if (!S_ISDIR(folderStatus.st_mode)) return prefix + ShownPath(folder) + " is not a folder";
    // The other files the run makes (the temporary one the output is
    // written as, the copies, the log) take names that fit: the output's
    // own name is the one that may not.
    const size_t nameBytes = fs::path(replaced).filename().string().size();
    if (const size_t limit = FileNameLimit(folder); nameBytes > limit)
        return prefix + "its name is " + std::to_string(nameBytes) + " bytes long, and its folder takes names of up to " +
               std::to_string(limit) + " bytes";
    // The file is written under a name of its own beside the path first:
    // that name, too, must make a path the system opens.
    const size_t longest =
        folder.size() + 1 + LongestReplacementName(fs::path(replaced).filename().string());
    if (longest >= PATH_MAX)
        return prefix + "its folder's path is " + std::to_string(folder.size()) +
               " bytes long: the temporary file the merged file is written as beside it would make a path of up to " +
               std::to_string(longest) + " bytes, and the system opens paths of up to " +
               std::to_string(PATH_MAX - 1) + " bytes";
    std::string reason;
    // The file is written beside the path and renamed onto it: the folder
    // must take a new file.
    if (!Writable(folder, W_OK | X_OK, reason)) return prefix + "its folder " + ShownPath(folder) + " cannot be written (" + reason + ")";
    // A file there that its owner protected from writing is refused, as a
    // copy onto it would be; the rename itself would not ask.
    if (exists && !Writable(path, W_OK, reason)) return prefix + "the file there cannot be written (" + reason + ")";
    // In a folder with the sticky bit (as /tmp), the rename replaces only a
    // file of the user's, or any file for the folder's owner or root.
    const uid_t user = ::geteuid();
    if (exists && (folderStatus.st_mode & S_ISVTX) && user != 0 && user != status.st_uid && user != folderStatus.st_uid)
        return prefix + "the file there is another user's, and its folder " + ShownPath(folder) +
               " lets only a file's owner replace it (" + std::strerror(EPERM) + ")";
    return std::string();
}

}  // namespace

std::string OutputPathProblem(const std::string& path, bool defaultName) {
    return WhyNotWritten(
        path, "cannot write the merged file to " + ShownPath(path) + (defaultName ? " (the default name): " : ": "),
        false);
}

std::string ReplacedFileProblem(const std::string& path, const std::string& shown) {
    return WhyNotWritten(path, "cannot write " + ShownPath(shown.empty() ? path : shown) + ": ", true);
}

}  // namespace tarnwick
