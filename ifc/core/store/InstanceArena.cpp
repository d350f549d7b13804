#include "ifc/core/store/InstanceArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ifc/core/store/IfcEntity.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace IFC {

namespace {

// An arena's blocks start small and double up to 32 MiB, so that what it
// reserves stays in proportion to what it holds: a container may hold a
// thousand small models of a few KiB each, and each would otherwise keep a
// large block of address space to the end of the run.
constexpr unsigned kSlotShift = 16;  // blocks are whole 64 KiB slots, aligned to one
constexpr size_t kSlotSize = size_t{1} << kSlotShift;
constexpr size_t kFirstBlockSize = kSlotSize;
constexpr size_t kLargestBlockSize = size_t{32} << 20;
// A block of this size or more is aligned to it and takes huge pages: a huge
// page is filled whole at its first touch, so the small blocks of a small
// model hold only the small pages they use. The blocks below it add up to
// about as much as it, so a model that reaches it is a large one.
constexpr size_t kHugePageSize = size_t{2} << 20;

// Which slots of the 47-bit address space lie in a live arena's blocks: one
// bit per slot, in a leaf per GiB made at the first block there, so that
// the table costs little however the blocks are spread. Leaves stay.
constexpr unsigned kLeafShift = 30;
constexpr size_t kLeafCount = size_t{1} << (47 - kLeafShift);
constexpr size_t kLeafWords = (size_t{1} << (kLeafShift - kSlotShift)) / 64;
struct Leaf {
    std::atomic<uint64_t> words[kLeafWords];
};
std::atomic<Leaf*> leaves[kLeafCount];
std::mutex leafMaking;

Leaf* LeafOf(uintptr_t address, bool make) {
    std::atomic<Leaf*>& entry = leaves[address >> kLeafShift];
    Leaf* leaf = entry.load(std::memory_order_acquire);
    if (leaf || !make) return leaf;
    std::lock_guard<std::mutex> lock(leafMaking);
    leaf = entry.load(std::memory_order_relaxed);
    if (!leaf) {
        leaf = new Leaf();
        entry.store(leaf, std::memory_order_release);
    }
    return leaf;
}

// Marks the slots of a block as an arena's, or as no longer one's. False
// when the table has no room for the mark (no memory for a leaf).
bool MarkBlock(const char* block, size_t size, bool owned) {
    const auto from = reinterpret_cast<uintptr_t>(block);
    for (uintptr_t slot = from; slot < from + size; slot += kSlotSize) {
        Leaf* leaf = nullptr;
        try {
            leaf = LeafOf(slot, owned);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!leaf) continue;
        const size_t index = (slot >> kSlotShift) & ((size_t{1} << (kLeafShift - kSlotShift)) - 1);
        const uint64_t bit = uint64_t{1} << (index % 64);
        if (owned) leaf->words[index / 64].fetch_or(bit, std::memory_order_relaxed);
        else leaf->words[index / 64].fetch_and(~bit, std::memory_order_relaxed);
    }
    return true;
}

// A fresh block of `size` bytes aligned to `alignment`, or null when the
// system gives none (or one beyond the addresses the table covers).
char* MapBlock(size_t size, size_t alignment) {
    const size_t span = size + alignment - 4096;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(mapped);
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    char* block = raw + ((alignment - address % alignment) % alignment);
    // The parts before and after the aligned block go back at once.
    if (block > raw) munmap(raw, static_cast<size_t>(block - raw));
    char* after = block + size;
    if (after < raw + span) munmap(after, static_cast<size_t>(raw + span - after));
    if (((reinterpret_cast<uintptr_t>(block) + size - 1) >> kLeafShift) >= kLeafCount) {
        munmap(block, size);
        return nullptr;
    }
    return block;
}

void AdviseHugePages(char* from, size_t size) {
#ifdef MADV_HUGEPAGE
    madvise(from, size, MADV_HUGEPAGE);
#else
    (void)from;
    (void)size;
#endif
}

thread_local InstanceArena* currentArena = nullptr;

std::atomic<size_t> liveBlocks{0};

// The leak checker reads the heap and the program's own memory for live
// pointers, not blocks mapped apart: what the instances of a live arena hold
// (their lists, their referrers) is named from its blocks alone, and would
// be counted lost where a model is left to the end of the process.
void ShowToTheLeakChecker(const char* block, size_t size, bool live) {
#if defined(__SANITIZE_ADDRESS__)
    if (live) __lsan_register_root_region(block, size);
    else __lsan_unregister_root_region(block, size);
#else
    (void)block;
    (void)size;
    (void)live;
#endif
}

}  // namespace

InstanceArena::~InstanceArena() {
    for (const Block& block : blocks) {
        MarkBlock(block.start, block.size, false);
        ShowToTheLeakChecker(block.start, block.size, false);
        munmap(block.start, block.size);
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

void* InstanceArena::Allocate(size_t requested) {
    // Instances need the alignment of a pointer or a double, no more.
    const size_t size = (requested + 7) & ~size_t{7};
    if (size > kLargestBlockSize / 4) return ::operator new(requested);  // never for a real instance
    if (static_cast<size_t>(end - next) < size) {
        // The next block is twice the last, so that a large model takes few
        // blocks and a small one little room.
        size_t blockSize = blocks.empty() ? kFirstBlockSize : std::min(kLargestBlockSize, 2 * blocks.back().size);
        while (blockSize < size) blockSize *= 2;  // size is at most a quarter of the largest
        const bool huge = blockSize >= kHugePageSize;
        blocks.reserve(blocks.size() + 1);  // before the block: a throw here leaves nothing mapped
        char* block = MapBlock(blockSize, huge ? blockSize : kSlotSize);
        if (!block) return ::operator new(requested);
        if (!MarkBlock(block, blockSize, true)) {
            MarkBlock(block, blockSize, false);
            munmap(block, blockSize);
            return ::operator new(requested);
        }
        blocks.push_back({block, blockSize});
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
        ShowToTheLeakChecker(block, blockSize, true);
        if (huge) AdviseHugePages(block, blockSize);
        next = block;
        end = block + blockSize;
    }
    void* result = next;
    next += size;
    return result;
}

bool InstanceArena::Owns(const void* p) {
    const auto address = reinterpret_cast<uintptr_t>(p);
    if ((address >> kLeafShift) >= kLeafCount) return false;
    const Leaf* leaf = leaves[address >> kLeafShift].load(std::memory_order_acquire);
    if (!leaf) return false;
    const size_t index = (address >> kSlotShift) & ((size_t{1} << (kLeafShift - kSlotShift)) - 1);
    return (leaf->words[index / 64].load(std::memory_order_relaxed) >> (index % 64)) & 1;
}

size_t InstanceArena::LiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }

ArenaScope::ArenaScope(InstanceArena* arena) : previous(currentArena) { currentArena = arena; }

ArenaScope::~ArenaScope() { currentArena = previous; }

InstanceArena* ArenaScope::Current() { return currentArena; }

void CheckDestroyedClass(const IfcEntity* x, const std::type_info& as) {
    if (typeid(*x) == as) return;
    std::fprintf(stderr, "internal error: an instance of %s destroyed as %s\n", typeid(*x).name(), as.name());
    std::abort();
}

void* IfcEntity::operator new(std::size_t size) {
    if (InstanceArena* arena = ArenaScope::Current()) return arena->Allocate(size);
    return ::operator new(size);
}

void IfcEntity::operator delete(void* p, std::size_t size) noexcept {
    // Memory of an arena goes back with the arena.
    if (!p || InstanceArena::Owns(p)) return;
    ::operator delete(p, size);
}

}  // namespace IFC
