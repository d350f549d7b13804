// The arena in which one file's strings are kept: every distinct text once,
// in blocks that grow with what the file holds, so that millions of
// instances cost no allocation per string and a small file little room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MemoryBlock {
public:
    // Throws std::bad_alloc when the storage cannot be allocated, so that
    // the reader and the merge tell it as memory run out, naming their file.
    explicit MemoryBlock(size_t size);
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    char* Storage() { return storage.get(); }
    size_t Size() const { return size; }

    std::unique_ptr<char[]> storage;
    size_t size = 0;
    size_t freeBytes = 0;
};

// The pooled texts by content: a flat table probed in place, as a file's
// load looks up hundreds of thousands of texts (every GlobalId among them)
// and a node per text would cost an allocation and a cache miss each.
template <class Char>
class InternTable {
public:
    // The pooled text equal to text, or null.
    const Char* Find(std::basic_string_view<Char> text, size_t hash) const;
    // Adds a pooled text that Find did not find.
    void Add(const Char* pooled, size_t length, size_t hash);

private:
    struct Slot {
        const Char* text = nullptr;
        uint32_t length = 0;
        uint32_t hash = 0;
    };
    void Grow();

    std::vector<Slot> slots;
    size_t used = 0;
};

class MemoryPool {
public:
    static constexpr size_t DefaultBlockSize = 10485760;
    static constexpr size_t FirstBlockSize = 4096;

    // The blocks start at FirstBlockSize (blockSize where that is smaller)
    // and double up to blockSize.
    explicit MemoryPool(size_t blockSize = DefaultBlockSize);
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Raw storage for n characters plus a terminator; not interned.
    char* AllocateNarrow(size_t n);
    wchar_t* AllocateWide(size_t n);

    // The pooled copy of a text: equal texts give one and the same pointer.
    const char* InternNarrow(std::string_view text);
    const wchar_t* InternWide(std::wstring_view text);
    // The same for a text handed over: one longer than a block is kept as
    // it is, without a copy, so that a long text costs the pool its length
    // once. The text is left empty.
    const wchar_t* AdoptWide(std::wstring&& text);

    // Shared empty texts that unset values point at.
    const char* EmptyNarrow() const { return emptyNarrow; }
    const wchar_t* EmptyWide() const { return emptyWide; }

    size_t BlockSize() const { return blockSize; }
    size_t BlockCount() const { return blocks.size(); }

private:
    char* Reserve(size_t bytes, size_t alignment);

    std::vector<std::unique_ptr<MemoryBlock>> blocks;
    MemoryBlock* current = nullptr;
    size_t position = 0;
    size_t blockSize;
    std::vector<std::unique_ptr<std::wstring>> adoptedTexts;
    InternTable<char> narrowTable;
    InternTable<wchar_t> wideTable;
    const char* emptyNarrow = nullptr;
    const wchar_t* emptyWide = nullptr;
};
