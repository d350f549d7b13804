#include "MemoryPool.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

MemoryBlock::MemoryBlock(size_t blockSize) {
    try {
        storage.reset(new char[blockSize]);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("MemoryBlock error. Unable to allocate memmory: ") + e.what());
    }
    if (!storage) throw std::runtime_error("MemoryBlock error. Unable to allocate memmory");
    size = blockSize;
    freeBytes = blockSize;
}

MemoryPool::MemoryPool(size_t blockSize_) : blockSize(blockSize_ ? blockSize_ : DefaultBlockSize) {
    blocks.push_back(std::make_unique<MemoryBlock>(blockSize));
    current = blocks.back().get();
    position = 0;
    char* narrow = AllocateNarrow(0);
    narrow[0] = '\0';
    emptyNarrow = narrow;
    wchar_t* wide = AllocateWide(0);
    wide[0] = L'\0';
    emptyWide = wide;
}

char* MemoryPool::Reserve(size_t bytes, size_t alignment) {
    size_t padding = (alignment - (position % alignment)) % alignment;
    // The current block serves the request only when it keeps at least one
    // byte free afterwards; otherwise a new block is opened. A request larger
    // than the block size gets a block of its own size so that nothing is
    // ever written beyond a block.
    if (bytes + padding >= current->freeBytes) {
        size_t size = bytes > blockSize ? bytes : blockSize;
        auto block = std::make_unique<MemoryBlock>(size);
        if (size == blockSize) {
            blocks.push_back(std::move(block));
            current = blocks.back().get();
            position = 0;
        } else {
            // An oversized text lives alone; the current block stays current.
            char* storage = block->Storage();
            block->freeBytes = 0;
            blocks.insert(blocks.end() - 1, std::move(block));
            return storage;
        }
        padding = 0;
    }
    char* result = current->Storage() + position + padding;
    position += padding + bytes;
    current->freeBytes -= padding + bytes;
    return result;
}

char* MemoryPool::AllocateNarrow(size_t n) { return Reserve(n + 1, 1); }

wchar_t* MemoryPool::AllocateWide(size_t n) {
    return reinterpret_cast<wchar_t*>(Reserve((n + 1) * sizeof(wchar_t), alignof(wchar_t)));
}

const char* MemoryPool::InternNarrow(std::string_view text) {
    auto found = narrowTable.find(text);
    if (found != narrowTable.end()) return found->second;
    char* copy = AllocateNarrow(text.size());
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    narrowTable.emplace(std::string_view(copy, text.size()), copy);
    return copy;
}

const wchar_t* MemoryPool::InternWide(std::wstring_view text) {
    auto found = wideTable.find(text);
    if (found != wideTable.end()) return found->second;
    wchar_t* copy = AllocateWide(text.size());
    std::wmemcpy(copy, text.data(), text.size());
    copy[text.size()] = L'\0';
    wideTable.emplace(std::wstring_view(copy, text.size()), copy);
    return copy;
}
