// The arena in which one file's strings are kept: every distinct text once,
// in large blocks, so that millions of instances cost no allocation per string.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class MemoryBlock {
public:
    // Throws std::runtime_error when the storage cannot be allocated.
    explicit MemoryBlock(size_t size);
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    char* Storage() { return storage.get(); }
    size_t Size() const { return size; }

    std::unique_ptr<char[]> storage;
    size_t size = 0;
    size_t freeBytes = 0;
};

class MemoryPool {
public:
    static constexpr size_t DefaultBlockSize = 10485760;

    explicit MemoryPool(size_t blockSize = DefaultBlockSize);
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Raw storage for n characters plus a terminator; not interned.
    char* AllocateNarrow(size_t n);
    wchar_t* AllocateWide(size_t n);

    // The pooled copy of a text: equal texts give one and the same pointer.
    const char* InternNarrow(std::string_view text);
    const wchar_t* InternWide(std::wstring_view text);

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
    std::unordered_map<std::string_view, const char*> narrowTable;
    std::unordered_map<std::wstring_view, const wchar_t*> wideTable;
    const char* emptyNarrow = nullptr;
    const wchar_t* emptyWide = nullptr;
};
