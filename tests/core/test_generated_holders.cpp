// The value holders that every generated attribute lives in.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "IFC4X1/DefinedTypes.h"
#include "ifc/core/classes/MemberGather.h"
#include "ifc/core/classes/ValueHolders.h"

namespace {

// A bound of -1 is what a list gets when none is given; the constructor that takes bounds keeps
// them, here 1 and 5, even with no members.
TEST(ValueHolders, NewHoldersAreUnsetAndEmpty) {
    IFC::OptionalHolder<int> enumeration;
    EXPECT_FALSE(enumeration.has);
    EXPECT_EQ(enumeration.value, 0);
    IFC::OptionalRefHolder<const wchar_t*> text;
    EXPECT_FALSE(text.has);
    EXPECT_EQ(text.value, nullptr);
    IFC::OptionalListHolder<double> list;
    EXPECT_FALSE(list.has);
    EXPECT_TRUE(list.list.items.empty());
    EXPECT_EQ(list.list.lower, -1);
    EXPECT_EQ(list.list.upper, -1);
    IFC::ListHolder<int> bounded({}, 1, 5);
    EXPECT_EQ(bounded.lower, 1);
    EXPECT_EQ(bounded.upper, 5);
}

TEST(ValueHolders, MoveTakesTheMembersAndTheBounds) {
    IFC::ListHolder<int> source({1, 2, 3}, 2, -1);
    // The target starts with a member and bounds of its own, so the checks below show that all
    // three are replaced, not merged: 9, 1 and 5 become {1, 2, 3}, 2 and -1.
    IFC::ListHolder<int> target({9}, 1, 5);
    target = std::move(source);
    EXPECT_EQ(target.items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(target.lower, 2);
    EXPECT_EQ(target.upper, -1);
    EXPECT_TRUE(source.items.empty());

    // Moved into itself, a holder keeps what it has.
    IFC::ListHolder<int>& same = target;
    // The standard library promises only a valid vector after a move into itself, not its old
    // members, so keeping 1, 2, 3 is a promise the holder itself makes.
    target = std::move(same);
    EXPECT_EQ(target.items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(target.lower, 2);

    IFC::OptionalListHolder<int> optional;
    optional.has = true;
    optional.list.items = {4};
    IFC::OptionalListHolder<int> taken;
    taken = std::move(optional);
    EXPECT_TRUE(taken.has);
    EXPECT_EQ(taken.list.items, (std::vector<int>{4}));
    EXPECT_TRUE(optional.list.items.empty());
}

TEST(ValueHolders, CopiesShareReferencedInstancesAndCopyValues) {
    // This instance lives on the stack, so neither list may delete what its pointers refer to.
    IFC4X1::IfcLabel referenced;
    IFC::ListHolder<IFC::IfcEntity*> references({&referenced}, -1, -1);
    IFC::ListHolder<IFC::IfcEntity*> copy = references;
    EXPECT_EQ(copy.items[0], &referenced);

    IFC::ListHolder<IFC4X1::IfcLengthMeasure> lengths;
    lengths.items.resize(2);
    lengths.items[1].value = 2.5;
    IFC::ListHolder<IFC4X1::IfcLengthMeasure> lengthCopy = lengths;
    lengthCopy.items[1].value = 7.0;
    EXPECT_EQ(lengths.items[1].value, 2.5);

    IFC::OptionalHolder<IFC4X1::IfcLabel> label;
    label.has = true;
    label.value.value = L"x";
    IFC::OptionalHolder<IFC4X1::IfcLabel> labelCopy;
    labelCopy = label;
    EXPECT_TRUE(labelCopy.has);
    EXPECT_STREQ(labelCopy.value.value, L"x");
}

// Blocks of four members, so that a few members show what a long aggregate does.
using SmallBlockGather = IFC::MemberGather<IFC::ListHolder<int>, 4 * sizeof(IFC::ListHolder<int>)>;

// Shows each list by its first item, with -1 for an empty list, so order and lost members can be
// checked in one comparison.
std::vector<int> Firsts(const std::vector<IFC::ListHolder<int>>& lists) {
    std::vector<int> firsts;
    for (const auto& list : lists) firsts.push_back(list.items.empty() ? -1 : list.items[0]);
    return firsts;
}

TEST(MemberGather, KeepsOrderAcrossBlocksWithAnAggregateReadInside) {
    SmallBlockGather outer;
    // Six members fill one block of four and put two in the next, so the inner gather begins while
    // the outer one stands in a partly used block.
    for (int i = 0; i < 6; ++i) outer.Add(IFC::ListHolder<int>({i}));
    {
        // Read inside a member: its own members go on the same stack, above.
        SmallBlockGather inner;
        for (int i = 100; i < 109; ++i) inner.Add(IFC::ListHolder<int>({i}));
        inner.Add(IFC::ListHolder<int>());
        EXPECT_EQ(Firsts(inner.Take()), (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, -1}));
    }
    {
        // One left by an error gives its part back unread.
        SmallBlockGather abandoned;
        // Five members cross a block boundary, and no Take follows: the end of the scope has to
        // release them before the outer gather adds again.
        for (int i = 200; i < 205; ++i) abandoned.Add(IFC::ListHolder<int>({i}));
    }
    for (int i = 6; i < 9; ++i) outer.Add(IFC::ListHolder<int>({i}));
    EXPECT_EQ(outer.Size(), 9u);
    const std::vector<IFC::ListHolder<int>> taken = outer.Take();
    EXPECT_EQ(Firsts(taken), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The vector has no spare capacity left from growing, which matters for lists that stay in
    // memory.
    EXPECT_EQ(taken.capacity(), taken.size());
    EXPECT_EQ(outer.Size(), 0u);
    EXPECT_EQ(SmallBlockGather().Size(), 0u);
}

TEST(MemberGather, TakeConvertsEachMember) {
    // With two ints to a block, five members need three blocks, the last half full; the function
    // given to Take turns each int into a long, in order.
    IFC::MemberGather<int, 2 * sizeof(int)> gathered;
    for (int i = 1; i <= 5; ++i) gathered.Add(i);
    EXPECT_EQ(gathered.Take<long>([](int value) { return value * 10L; }), (std::vector<long>{10, 20, 30, 40, 50}));
}

}  // namespace
