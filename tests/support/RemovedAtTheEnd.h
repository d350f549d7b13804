// What a test program makes in the temporary folders (a case's folder, the
// files beside it, a suite's large model) goes with the program however it
// ends: its own tear-down removes it, and so does a helper process once the
// program is gone without one (a stop signal, a crash, a death test's child
// ended by its signal), where a case's folders in memory would otherwise
// stay until the machine restarts.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace testsupport {

// Removes path, a file or a folder with all it holds, once this program has
// ended, if it is there then. The first call starts the helper, which this
// program tells each path as it comes and which removes them all once the
// program is gone, whatever its name holds.
void RemoveWhenTheProgramEnds(const std::filesystem::path& path);

// In a child forked to start another program that may outlive this one
// (another build's tarnwick, which this program's end only asks to stop):
// the program started holds the helper waiting as this program does, so
// that nothing is removed before it has ended too, as it may still write
// in its case's folder on its way out. Safe between fork and exec.
void RemoveOnlyOnceThisChildHasEndedToo();

// In a child forked by `program`, this test program, to start a program
// of the test (a tarnwick, a benchmark): the program started ends with this
// one, however this one ends (a stop signal, a crash), and holds the helper
// waiting until it has ended, so that it writes nothing in its case's
// folder once that is gone. Safe between fork and exec.
void EndWithThisProgram(pid_t program);

}  // namespace testsupport
