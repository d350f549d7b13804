// Gathers the members of one aggregate while it is read, so that the
// aggregate is made once, at its final size, instead of growing member by
// member.
//
// The members gather on a stack that every aggregate of the same member kind
// shares: an aggregate read inside a member takes the part above and gives it
// back. A long aggregate moves its members off the stack in blocks of a fixed
// size, which never grow and are freed one by one while the aggregate takes
// their members, so that reading it holds little more than the aggregate
// itself: no grown copy of the members beside the final one. Blocks are large
// enough for the allocator to give each back to the system when it is freed.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace IFC {

template <class Item, size_t BlockBytes = (size_t{32} << 20)>
class MemberGather {
public:
    MemberGather() : first(Stack().size()) {}
    ~MemberGather() { GiveBack(); }
    MemberGather(const MemberGather&) = delete;
    MemberGather& operator=(const MemberGather&) = delete;

    void Add(Item item) {
        std::vector<Item>& stack = Stack();
        stack.push_back(std::move(item));
        if (stack.size() - first == kBlockItems) MoveToBlock();
    }

    size_t Size() const { return blocks.size() * kBlockItems + (Stack().size() - first); }

    // The members gathered, in the order added; the gather is empty after.
    std::vector<Item> Take() {
        return Take<Item>([](Item&& item) -> Item&& { return std::move(item); });
    }
    // The same, each member passed through `convert`.
    template <class Out, class Convert>
    std::vector<Out> Take(Convert convert) {
        std::vector<Out> members;
        members.reserve(Size());
        for (std::vector<Item>& block : blocks) {
            for (Item& item : block) members.push_back(convert(std::move(item)));
            std::vector<Item>().swap(block);
        }
        blocks.clear();
        std::vector<Item>& stack = Stack();
        for (auto at = stack.begin() + static_cast<std::ptrdiff_t>(first); at != stack.end(); ++at)
            members.push_back(convert(std::move(*at)));
        GiveBack();
        return members;
    }

private:
    static constexpr size_t kBlockItems = BlockBytes / sizeof(Item);
    static_assert(kBlockItems > 0);
    // A stack grown past this by a long aggregate is freed when no aggregate
    // is being read, rather than kept for the rest of the run.
    static constexpr size_t kKeptStackItems = (size_t{1} << 20) / sizeof(Item);

    static std::vector<Item>& Stack() {
        static std::vector<Item> stack;
        return stack;
    }

    void MoveToBlock() {
        std::vector<Item>& stack = Stack();
        const auto part = stack.begin() + static_cast<std::ptrdiff_t>(first);
        std::vector<Item> block;
        block.reserve(kBlockItems);
        block.assign(std::make_move_iterator(part), std::make_move_iterator(stack.end()));
        stack.erase(part, stack.end());
        blocks.push_back(std::move(block));
    }

    void GiveBack() {
        std::vector<Item>& stack = Stack();
        stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
        if (first == 0 && stack.capacity() > kKeptStackItems) std::vector<Item>().swap(stack);
    }

    size_t first;
    std::vector<std::vector<Item>> blocks;
};

}  // namespace IFC
