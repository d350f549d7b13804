// Memory for the instances a parser reads into one container: handed out in
// order from blocks and given back all at once when the container goes, so
// that millions of instances cost no allocation and no free each. The blocks
// grow from small to large, so that an arena reserves in proportion to what
// it holds; once an arena outgrows a small model, its blocks ask the system
// for large pages, which spares most of the page faults of a large model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace IFC {

class InstanceArena {
public:
    InstanceArena() = default;
    ~InstanceArena();
    InstanceArena(const InstanceArena&) = delete;
    InstanceArena& operator=(const InstanceArena&) = delete;

    // Room for an object of `size` bytes, aligned for any instance; throws
    // std::bad_alloc when the system has no memory left. Should the system
    // give no block, the room comes from the heap, which Owns tells apart.
    void* Allocate(size_t size);
    // True when p lies in a block of a live arena.
    static bool Owns(const void* p);
    // How many blocks the live arenas of this process hold: what the models
    // still held keep (a test sees by it that what a merge held is freed).
    static size_t LiveBlocks();
    size_t BlockCount() const { return blocks.size(); }

private:
    struct Block {
        char* start;
        size_t size;
    };
    std::vector<Block> blocks;
    char* next = nullptr;
    char* end = nullptr;
};

// While a scope is open on this thread, every instance made with new lands
// in its arena (the reader of a file opens one around the reading).
class ArenaScope {
public:
    explicit ArenaScope(InstanceArena* arena);
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

    // The arena of the innermost open scope of this thread, or null.
    static InstanceArena* Current();

private:
    InstanceArena* previous;
};

}  // namespace IFC
