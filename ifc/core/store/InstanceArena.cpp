#include "ifc/core/store/InstanceArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

namespace {

// Blocks are 32 MiB, aligned to their size, so that the block of an address
// is its upper bits; a bit per possible block of the 47-bit address space
// tells whether an arena holds it.
constexpr unsigned kBlockShift = 25;
constexpr size_t kBlockSize = size_t{1} << kBlockShift;
constexpr uintptr_t kBlockSlots = uintptr_t{1} << (47 - kBlockShift);
// An arena's first block is handed out in small pages up to here: a huge page
// is filled whole at its first touch, so a small model (a container may hold
// a thousand) would hold 2 MiB for a few KiB of instances. Past it, the
// arena holds a large model and its blocks take huge pages.
constexpr size_t kSmallPagesPart = size_t{2} << 20;
std::atomic<uint64_t> ownedBlocks[kBlockSlots / 64];

void MarkBlock(const char* block, bool owned) {
    const uintptr_t slot = reinterpret_cast<uintptr_t>(block) >> kBlockShift;
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (owned) {
        ownedBlocks[slot / 64].fetch_or(bit, std::memory_order_relaxed);
    } else {
        ownedBlocks[slot / 64].fetch_and(~bit, std::memory_order_relaxed);
    }
}

// A fresh aligned block, or null when the system gives none (or one beyond
// the addresses the bitmap covers).
char* MapBlock() {
    void* mapped = mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(mapped);
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    char* block = raw + ((kBlockSize - address % kBlockSize) % kBlockSize);
    // The parts before and after the aligned block go back at once.
    if (block > raw) munmap(raw, static_cast<size_t>(block - raw));
    char* after = block + kBlockSize;
    if (after < raw + 2 * kBlockSize) munmap(after, static_cast<size_t>(raw + 2 * kBlockSize - after));
    if ((reinterpret_cast<uintptr_t>(block) >> kBlockShift) >= kBlockSlots) {
        munmap(block, kBlockSize);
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

}  // namespace

InstanceArena::~InstanceArena() {
    for (char* block : blocks) {
        MarkBlock(block, false);
        munmap(block, kBlockSize);
    }
}

void* InstanceArena::Allocate(size_t requested) {
    // Instances need the alignment of a pointer or a double, no more.
    const size_t size = (requested + 7) & ~size_t{7};
    if (size > kBlockSize / 4) return ::operator new(requested);  // never for a real instance
    if (static_cast<size_t>(end - next) < size && blocks.size() == 1 && end != blocks.front() + kBlockSize) {
        // The first block's small-pages part is used up: the rest of the
        // block follows on in huge pages.
        AdviseHugePages(end, static_cast<size_t>(blocks.front() + kBlockSize - end));
        end = blocks.front() + kBlockSize;
    }
    if (static_cast<size_t>(end - next) < size) {
        char* block = MapBlock();
        if (!block) return ::operator new(requested);
        const bool first = blocks.empty();
        blocks.push_back(block);
        MarkBlock(block, true);
        next = block;
        end = block + (first ? kSmallPagesPart : kBlockSize);
        if (!first) AdviseHugePages(block, kBlockSize);
    }
    void* result = next;
    next += size;
    return result;
}

bool InstanceArena::Owns(const void* p) {
    const uintptr_t slot = reinterpret_cast<uintptr_t>(p) >> kBlockShift;
    if (slot >= kBlockSlots) return false;
    return (ownedBlocks[slot / 64].load(std::memory_order_relaxed) >> (slot % 64)) & 1;
}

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
