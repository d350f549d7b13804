// What a test program makes in the temporary folders (a case's folder, the
// files beside it, a suite's large model) goes with the program however it
// ends: its own tear-down removes it, and so does a helper process once the
// program is gone without one (a stop signal, a crash, a death test's child
// ended by its signal), where a case's folders in memory would otherwise
// stay until the machine restarts.
#pragma once

#include <filesystem>

namespace testsupport {

// Removes path, a file or a folder with all it holds, once this program has
// ended, if it is there then. The first call starts the helper, which this
// program tells each path as it comes and which removes them all once the
// program is gone, whatever its name holds.
void RemoveWhenTheProgramEnds(const std::filesystem::path& path);

}  // namespace testsupport
