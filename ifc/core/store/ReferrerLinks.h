// The referrer lists (IfcEntity::parents) of a container's instances: every
// registered instance is added to the list of each instance it references.
#pragma once

#include "ifc/core/store/MainContainer.h"

namespace IFC {

// Links every instance of the map to what it references, in map order (the
// referrer lists come out the same whatever the thread count), and notes in
// `census` what it saw on the way; the empty-aggregate question is asked
// only when `emptiness` is set. With more than one thread the instances are
// shared out in turn: the threads list the references of their share, then
// each appends to the lists of its own part of the referenced instances.
// False when `stops` (null: none) answered stop on the way: some lists are
// filled then, and others not.
bool LinkReferrers(const NumberMap& map, unsigned threads, bool emptiness, MainContainer::MarkerCensus& census,
                   StopPolls* stops = nullptr);

// The thread count worth taking for a map of this many instances on this
// machine: one below a few hundred thousand instances, where starting
// threads costs more than it saves, and one on fewer than four cores.
unsigned LinkingThreadsFor(size_t instances);

}  // namespace IFC
