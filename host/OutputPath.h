// The output path of a merge, checked before anything is read: a merge of
// large models that fails at its last step for a path it could have refused
// at once costs the user all its time.
#pragma once

#include <string>

namespace tarnwick {

// The path the merged file is written to, as the command line gave it: made
// absolute, and with ".ifc" added to a name without an extension (note says
// so). Empty with problem set when it cannot be written there.
std::string ChosenOutputPath(const std::string& given, std::string& note, std::string& problem);

// Why the system cannot open path (absolute) by its name: it is as long as
// PATH_MAX or longer. Empty when it can. Such a path is refused before
// anything is read, an input's as an output's: every file of a run is
// opened by its whole path, and one the system refuses at the end would
// cost the user the whole merge. A name typed relative to the current
// folder (typed) is one the system would open as it stands: the reason
// says that the limit is of the whole path the run opens it by.
std::string PathTooLong(const std::string& path, const std::string& typed = std::string());

// Why the merged file cannot be written to path (absolute, with its
// extension), naming the path and the system's reason; empty when it can:
// a folder or another thing that is not a file stands there, the extension
// is not one the writer writes, the folder is missing or cannot be written,
// a file there cannot be written (refused as a copy would refuse it), the
// path or the temporary file beside it is too long for the system, or
// the folder lets only a file's owner replace it (the sticky bit, as on
// /tmp) and the file there is another user's. A path the program made
// from the first input's name (defaultName) is said to be that.
std::string OutputPathProblem(const std::string& path, bool defaultName = false);

// The same for a file of any extension (the files the benchmarks make),
// said as "cannot write SHOWN: REASON", SHOWN the path as the user typed it
// (path itself when not given): every program of the project writes a file
// in place of what stands at a path by these rules.
std::string ReplacedFileProblem(const std::string& path, const std::string& shown = std::string());

}  // namespace tarnwick
