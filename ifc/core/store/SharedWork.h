// Passes over millions of instances that split into independent shares run
// them on several threads where the machine has the cores.
#pragma once

#include <cstddef>
#include <functional>

namespace IFC {

// Runs work(part) for every part from 0 to parts - 1 at once, part 0 on the
// calling thread, and returns when all have finished. Returns false, having
// run nothing, when the threads could not be started. `work` must not throw.
bool RunInParts(unsigned parts, const std::function<void(unsigned)>& work);

// The threads worth taking for a pass over this many instances: one below a
// few hundred thousand, where starting threads costs more than it saves, and
// one on a machine of fewer than `fewestCores` cores; otherwise one per core,
// eight at most.
unsigned ThreadsWorthFor(size_t instances, unsigned fewestCores = 1);

}  // namespace IFC
