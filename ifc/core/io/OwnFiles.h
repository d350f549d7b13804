// The files a run makes for itself: the temporary copies of the inputs, the
// log, and a replacement while it is written. Each is created where nothing
// stands (never through a link, never into a file that is there already)
// and is readable by the user alone, also in a folder others may write to.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Creates path as a new file for writing, mode 0600: the descriptor (open
// for reading too, so that what was written can be carried to another file),
// or -1 with errno set (EEXIST when anything, a dangling link included,
// stands there).
int CreateOwnFile(const std::string& path);

// Where CreateOwnFileIn put its file, or why no folder could take one.
struct OwnFilePlace {
    int descriptor = -1;
    std::string path;
    // path is the first name tried, in the first folder, and its stem is
    // whole (not cut to fit the folder): where a user looks for the file
    // without being told.
    bool firstName = false;
    // The place of path's folder among the folders given.
    size_t folderIndex = 0;
    // Each folder that could not take a file, the first name tried there and
    // the system's reason.
    struct Refusal {
        std::string folder;
        std::string name;
        std::string reason;
    };
    std::vector<Refusal> refusals;
};

// The longest name the temporary file written in place of a file named
// name takes beside it, in bytes (".<start of name>.<pid>.<n>.<hex>.part"):
// its folder's path and this must make a path the system opens.
size_t LongestReplacementName(const std::string& name);

// The longest file name the folder's file system takes (255 bytes on most).
size_t FileNameLimit(const std::string& folder);
// name cut to at most bytes, between two UTF-8 characters.
std::string CutName(const std::string& name, size_t bytes);

// Tells, from a descriptor open for reading on a file at a name tried,
// whether an earlier run made it: a file the user keeps there under that
// name is no earlier run's.
using EarlierRunsFile = bool (*)(int descriptor);

// Creates a new file named stem + mark + extension in the first of folders (each
// ending with a separator, or empty for the working folder) that can take a
// file. A name that something stands at already is never touched: the next
// is tried ("<stem><mark>_1<extension>" and so on). With earlierRuns, a
// regular file of this user at a name tried that it tells an earlier run
// made is removed
// instead, unless a running process holds it (an exclusive flock): the first
// name is kept from one run to the next, and a run that finds it held takes
// the first numbered name no running process holds, so that numbered files
// do not pile up. The file made is held that way through the descriptor
// returned, for as long as it, or a duplicate of it, is open. A
// folder whose file system takes no locks cannot take such a file: the one
// made there is removed, and the next folder is tried. A stem too long for
// the folder's file system (named after an input of 250 bytes) is cut so
// that every name tried fits; the mark, which says what the file is, stays.
OwnFilePlace CreateOwnFileIn(const std::vector<std::string>& folders, const std::string& stem,
                             const std::string& mark, const std::string& extension,
                             EarlierRunsFile earlierRuns = nullptr);

// Where a file made by CreateOwnFileIn goes on when its file system fills up
// while it is written: the folders after the one it was made in, in their
// order, each used once.
class OwnFileMover {
public:
    // moved hears of each place the file moved to, once the stream writes
    // there (the file it left being removed).
    OwnFileMover(const std::vector<std::string>& folders, const OwnFilePlace& made, std::string stem, std::string mark,
                 std::string extension, EarlierRunsFile earlierRuns, std::function<void(const OwnFilePlace&)> moved);
    // A new file in the next folder that can take one; a descriptor of -1
    // (with the refusals) when none is left.
    OwnFilePlace Next();
    void Moved(const OwnFilePlace& place) {
        if (moved) moved(place);
    }

private:
    std::vector<std::string> later;
    std::string stem, mark, extension;
    EarlierRunsFile earlierRuns;
    std::function<void(const OwnFilePlace&)> moved;
};

// The mode a new file gets from the user's file creation mask (0666 without
// its bits), read without changing the mask.
mode_t DefaultNewFileMode();
