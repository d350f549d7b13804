#include "ifc/core/store/MemoryPool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

MemoryBlock::MemoryBlock(size_t blockSize) {
    storage.reset(new char[blockSize]);
    size = blockSize;
    freeBytes = blockSize;
}

MemoryPool::MemoryPool(size_t blockSize_) : blockSize(blockSize_ ? blockSize_ : DefaultBlockSize) {
    blocks.push_back(std::make_unique<MemoryBlock>(std::min(blockSize, FirstBlockSize)));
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
    // byte free afterwards; otherwise a new block is opened, twice the size
    // of the current one up to the block size, so that a small file's pool
    // stays small and a large one's takes few blocks. A request larger than
    // that gets a block of its own size so that nothing is ever written
    // beyond a block.
    if (bytes + padding >= current->freeBytes) {
        const size_t grown = std::min(blockSize, 2 * current->Size());
        const size_t size = bytes > grown ? bytes : grown;
        auto block = std::make_unique<MemoryBlock>(size);
        if (size == grown) {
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

// A text's place is found from the low 32 bits of its hash, the part a slot keeps.
template <class Char>
const Char* InternTable<Char>::Find(std::basic_string_view<Char> text, size_t hash) const {
    if (slots.empty()) return nullptr;
    const size_t mask = slots.size() - 1;
    const auto shortHash = static_cast<uint32_t>(hash);
    for (size_t i = shortHash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (!slot.text) return nullptr;
        if (slot.hash == shortHash && slot.length == text.size() &&
            std::char_traits<Char>::compare(slot.text, text.data(), text.size()) == 0)
            return slot.text;
    }
}

template <class Char>
void InternTable<Char>::Add(const Char* pooled, size_t length, size_t hash) {
    // At most half full, so that a probe ends soon at a free slot.
    if (2 * (used + 1) > slots.size()) Grow();
    const size_t mask = slots.size() - 1;
    const auto shortHash = static_cast<uint32_t>(hash);
    size_t i = shortHash & mask;
    while (slots[i].text) i = (i + 1) & mask;
    slots[i] = {pooled, static_cast<uint32_t>(length), shortHash};
    ++used;
}

template <class Char>
void InternTable<Char>::Grow() {
    std::vector<Slot> old(slots.empty() ? 1024 : slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.text) continue;
        size_t i = slot.hash & mask;
        while (slots[i].text) i = (i + 1) & mask;
        slots[i] = slot;
    }
}

namespace {

// The pooled text equal to text: one found, or the one `store` makes.
template <class Char, class Store>
const Char* Intern(InternTable<Char>& table, std::basic_string_view<Char> text, Store store) {
    const size_t hash = std::hash<std::basic_string_view<Char>>{}(text);
    if (const Char* found = table.Find(text, hash)) return found;
    const Char* pooled = store();
    table.Add(pooled, text.size(), hash);
    return pooled;
}

template <class Char>
Char* CopyInto(Char* copy, std::basic_string_view<Char> text) {
    std::char_traits<Char>::copy(copy, text.data(), text.size());
    copy[text.size()] = Char{};
    return copy;
}

}  // namespace

const char* MemoryPool::InternNarrow(std::string_view text) {
    return Intern(narrowTable, text, [&] { return CopyInto(AllocateNarrow(text.size()), text); });
}

const wchar_t* MemoryPool::InternWide(std::wstring_view text) {
    return Intern(wideTable, text, [&] { return CopyInto(AllocateWide(text.size()), text); });
}

const wchar_t* MemoryPool::AdoptWide(std::wstring&& text) {
    if (text.size() * sizeof(wchar_t) < blockSize) return InternWide(std::wstring_view(text));
    const wchar_t* pooled = Intern(wideTable, std::wstring_view(text), [&] {
        adoptedTexts.push_back(std::make_unique<std::wstring>(std::move(text)));
        return adoptedTexts.back()->c_str();
    });
    // An equal text was pooled already: this one's storage goes now, not
    // whenever its holder is used again.
    std::wstring().swap(text);
    return pooled;
}
