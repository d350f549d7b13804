// Passes over millions of instances that split into independent shares run
// them on several threads where the machine has the cores.
#pragma once

#include <functional>

namespace IFC {

// Runs work(part) for every part from 0 to parts - 1 at once, part 0 on the
// calling thread, and returns when all have finished. Returns false, having
// run nothing, when the threads could not be started. `work` must not throw.
bool RunInParts(unsigned parts, const std::function<void(unsigned)>& work);

// The cores of this machine (at least 1).
unsigned MachineCores();

}  // namespace IFC
