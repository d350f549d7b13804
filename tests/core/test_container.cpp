// The instance container and its string pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/store/MainContainer.h"
#include "ifc/core/store/MemoryPool.h"
#include "tests/support/TestDoubles.h"

namespace {

// Allocations made on this thread while counted.
thread_local bool countAllocations = false;
thread_local size_t allocations = 0;

}  // namespace

// The program's allocator, counting where a test asks (the library's
// allocations come here as well).
void* operator new(std::size_t size) {
    if (countAllocations) ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (countAllocations) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every form that frees what those gave: a sanitizer's allocator stands in
// for each form not replaced here, and its memory must not come to free().
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

int destroyed = 0;

// A minimal rooted class: a GlobalId and a list of references.
class Node : public IFC::IfcComplexType, public IFC::VirtualIfcRoot {
public:
    explicit Node(const wchar_t* type = L"Node") : type(type) {}
    ~Node() { ++destroyed; }
    const wchar_t* GetTypeName() const override { return type; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue& out) override {
        for (IFC::IfcEntity* r : refs) out.push_back({r, true});
    }
    void ReadAttributes(StepParser&) override {}
    void WriteAttributes(StepWriter&) override {}
    bool IsEmptyAggregate() override { return false; }
    void SetRootAttributes(const char* g, IFC::IfcEntity*, const wchar_t*) override {
        if (g) globalId = g;
    }
    const char* GetGlobalId() override { return globalId; }
    void SetGlobalId(const char* text) override { globalId = text; }
    const wchar_t* GetName() override { return L""; }

    const wchar_t* type;
    const char* globalId = "";
    std::vector<IFC::IfcEntity*> refs;
};

std::vector<std::wstring> messages;
int recordMessage(std::string, std::wstring message, int) {
    messages.push_back(message);
    return 0;
}

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        IFC::MainContainer::ResetUniqueMarker();
        messages.clear();
        install = std::make_unique<platform::ScopedInstall>(&boxes);
    }
    void TearDown() override { install.reset(); }

    Node* Make(int marker, const wchar_t* type = L"Node") {
        auto* n = new Node(type);
        n->marker = marker;
        return n;
    }
    platform::ScriptedMessageBoxes boxes;
    std::unique_ptr<platform::ScopedInstall> install;
};

TEST_F(ContainerTest, NumberingKeepsFileNumbersAndNumbersTheRestAfterEverythingSeen) {
    {
        // Another file of the process has seen number 101 already.
        IFC::MainContainer earlier(recordMessage);
        earlier.AddEntity(Make(101));
    }
    IFC::MainContainer c(recordMessage);
    ASSERT_EQ(IFC::MainContainer::UniqueMarker(), 101);

    auto* a = Make(7);
    auto* b = Make(7);
    auto* z = Make(0);
    c.AddEntity(a);
    EXPECT_EQ(a->marker, 7);
    EXPECT_EQ(IFC::MainContainer::UniqueMarker(), 101);
    c.AddEntity(b);
    EXPECT_EQ(b->marker, 102);
    c.AddEntity(z);
    EXPECT_EQ(z->marker, 104);  // takes 102, finds it taken, gets 104
    EXPECT_EQ(IFC::MainContainer::UniqueMarker(), 104);
    EXPECT_EQ(c.markerMap.size(), 3u);
}

TEST_F(ContainerTest, SourceNumbersFiveNineFive) {
    IFC::MainContainer c(recordMessage);
    auto* a = Make(5);
    auto* b = Make(9);
    auto* d = Make(5);
    c.AddEntity(a);
    c.AddEntity(b);
    c.AddEntity(d);
    EXPECT_EQ(d->marker, 10);
}

TEST_F(ContainerTest, DuplicateSourceNumberIsRefusedOnceAndFirstStays) {
    IFC::MainContainer c(recordMessage);
    auto* a = Make(3);
    auto* b = Make(3);
    EXPECT_TRUE(c.AddEntityByOrginalNumber(a, 3));
    EXPECT_FALSE(c.AddEntityByOrginalNumber(b, 3));
    b->Destroy();
    EXPECT_EQ(c.FindByOriginalNumber(3), a);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find(L"Entity with marker: 3 already exists."), std::wstring::npos);
    EXPECT_FALSE(c.AddEntityByOrginalNumber(nullptr, 4));
}

TEST_F(ContainerTest, SecondProjectIsRegisteredButReported) {
    IFC::MainContainer c(recordMessage);
    auto* p1 = Make(1, L"IfcProject");
    auto* p2 = Make(2, L"IfcProject");
    c.AddEntity(p1);
    c.AddEntity(p2);
    EXPECT_EQ(c.markerMap.size(), 2u);
    ASSERT_TRUE(c.projectTree);
    EXPECT_EQ(c.projectTree->project, p1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, L"MainContainer::AddEntity. IfcTree already exists.");
}

TEST_F(ContainerTest, MarkersAreResetThroughReferencesAndRestoredExceptDeleted) {
    IFC::MainContainer c(recordMessage);
    auto* a = Make(1);
    auto* b = Make(2);
    auto* inlineValue = Make(0);
    inlineValue->marker = 77;
    a->refs = {b, inlineValue, nullptr};
    c.AddEntity(a);
    c.AddEntity(b);
    c.Own(inlineValue);
    EXPECT_TRUE(c.ResetAllMarkers());
    EXPECT_EQ(a->marker, 0);
    EXPECT_EQ(b->marker, 0);
    EXPECT_EQ(inlineValue->marker, 0);
    b->marker = IFC::MarkerDeleted;
    c.FillMarkers();
    EXPECT_EQ(a->marker, 1);
    EXPECT_EQ(b->marker, IFC::MarkerDeleted);
}

TEST_F(ContainerTest, MarkersAreResetAndNumberedOnAnyThreadCount) {
    // Instances outside the map, in chains, some reached from many map
    // instances across the shares the walk is split into, one reached only
    // from a number far beyond the others, and one that nothing reaches.
    for (unsigned threads : {1u, 2u, 5u}) {
        IFC::MainContainer c(recordMessage);
        c.passThreads = threads;
        std::vector<Node*> outside;
        auto makeOutside = [&](Node* next) {
            Node* n = Make(0);
            n->marker = 55;
            if (next) n->refs.push_back(next);
            c.Own(n);
            outside.push_back(n);
            return n;
        };
        Node* sharedChain = makeOutside(makeOutside(makeOutside(nullptr)));
        std::vector<Node*> registered;
        for (int i = 1; i <= 1000; ++i) {
            Node* n = Make(i);
            n->refs = {sharedChain, makeOutside(makeOutside(nullptr))};
            if (i > 1) n->refs.push_back(registered.back());
            c.AddEntity(n);
            registered.push_back(n);
        }
        Node* far = Make(2000000000);
        far->refs = {makeOutside(makeOutside(nullptr))};
        c.AddEntity(far);
        registered.push_back(far);
        Node* unreached = Make(0);
        unreached->marker = 55;
        c.Own(unreached);

        EXPECT_TRUE(c.ResetAllMarkers());
        for (Node* n : registered) EXPECT_EQ(n->marker, 0) << threads << " threads";
        for (Node* n : outside) EXPECT_EQ(n->marker, 0) << threads << " threads";
        EXPECT_EQ(unreached->marker, 55);

        // Numbered again from the map, the deleted one left as it is.
        registered[500]->marker = IFC::MarkerDeleted;
        c.FillMarkers();
        for (size_t i = 0; i + 1 < registered.size(); ++i)
            EXPECT_EQ(registered[i]->marker, i == 500 ? IFC::MarkerDeleted : static_cast<int32_t>(i + 1));
        EXPECT_EQ(far->marker, 2000000000);
    }
}

TEST_F(ContainerTest, ResetAllMarkersHandlesDeepChainsWithoutRecursion) {
    IFC::MainContainer c(recordMessage);
    Node* previous = nullptr;
    for (int i = 1; i <= 200000; ++i) {
        auto* n = Make(i);
        if (previous) n->refs.push_back(previous);
        c.AddEntity(n);
        previous = n;
    }
    EXPECT_TRUE(c.ResetAllMarkers());
    EXPECT_EQ(previous->marker, 0);
}

TEST_F(ContainerTest, ParentsLists) {
    IFC::MainContainer c(recordMessage);
    auto* a = Make(1);
    auto* b = Make(2);
    auto* d = Make(3);
    a->refs = {d};
    b->refs = {d, nullptr};
    c.AddEntity(a);
    c.AddEntity(b);
    c.AddEntity(d);
    EXPECT_TRUE(c.FillParentsLists(true, 0, 0, 0, nullptr, false));
    EXPECT_TRUE(c.linksBuilt);
    EXPECT_EQ(d->parents.size(), 2u);
    EXPECT_TRUE(d->parents.contains(a) && d->parents.contains(b));
    EXPECT_TRUE(a->parents.empty());

    // Built again after references changed: lists that lost referrers say
    // so, down to none at all.
    b->refs = {a};
    EXPECT_TRUE(c.FillParentsLists(true, 0, 0, 0, nullptr, false));
    EXPECT_EQ(d->parents.size(), 1u);
    EXPECT_TRUE(d->parents.contains(a));
    EXPECT_FALSE(d->parents.contains(b));
    a->refs = {};
    EXPECT_TRUE(c.FillParentsLists(true, 0, 0, 0, nullptr, false));
    EXPECT_TRUE(d->parents.empty());
    EXPECT_EQ(d->parents.begin(), d->parents.end());
    EXPECT_EQ(a->parents.size(), 1u);
}

TEST_F(ContainerTest, ReferrerListsAndCensusAreTheSameOnAnyThreadCount) {
    // More instances than one round of the shared-out walk takes, references
    // back and forth (so that sets receive referrers out of order), repeated
    // and null references, one deleted instance, and a number far beyond the
    // others, which the walk takes last.
    IFC::MainContainer c(recordMessage);
    constexpr int kCount = 270000;
    std::vector<Node*> nodes;
    for (int i = 1; i <= kCount; ++i) nodes.push_back(Make(i));
    nodes.push_back(Make(2000000000));
    uint32_t random = 12345;
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    for (Node* n : nodes) {
        for (uint32_t k = next() % 4; k > 0; --k) n->refs.push_back(nodes[next() % nodes.size()]);
        if (next() % 7 == 0) n->refs.push_back(nullptr);
        if (!n->refs.empty() && next() % 5 == 0) n->refs.push_back(n->refs.front());
    }
    nodes.back()->refs.push_back(nodes.front());
    for (Node* n : nodes) c.AddEntity(n);
    nodes[kCount / 2]->marker = IFC::MarkerDeleted;

    auto build = [&](unsigned threads, IFC::MainContainer::MarkerCensus& census) {
        c.passThreads = threads;
        EXPECT_TRUE(c.FillParentsLists(true, 0, 0, 0, nullptr, false, &census));
        std::vector<std::vector<IFC::IfcEntity*>> lists;
        for (Node* n : nodes) lists.emplace_back(n->parents.begin(), n->parents.end());
        return lists;
    };
    IFC::MainContainer::MarkerCensus alone;
    const auto expected = build(1, alone);
    EXPECT_TRUE(alone.deleted);
    EXPECT_FALSE(alone.emptyAggregate);
    EXPECT_EQ(expected.front(), std::vector<IFC::IfcEntity*>(nodes.front()->parents.begin(),
                                                             nodes.front()->parents.end()));
    EXPECT_TRUE(nodes.front()->parents.contains(nodes.back()));
    for (unsigned threads : {2u, 3u, 8u}) {
        IFC::MainContainer::MarkerCensus shared;
        EXPECT_EQ(build(threads, shared), expected) << threads << " threads";
        EXPECT_EQ(shared.deleted, alone.deleted);
        EXPECT_EQ(shared.numbered, alone.numbered);
        EXPECT_EQ(shared.emptyAggregate, alone.emptyAggregate);
    }
    // Each list is ordered and holds each referrer once.
    for (const auto& list : expected) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), std::less<IFC::IfcEntity*>()));
        EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    }
}

TEST_F(ContainerTest, GlobalIdMapGivesClashesAndMissingIdsNewIds) {
    IFC::MainContainer c(recordMessage);
    auto* a = Make(1);
    auto* b = Make(2);
    auto* e = Make(3);
    auto* dead = Make(4);
    a->globalId = "0123456789012345678901";
    b->globalId = "0123456789012345678901";
    dead->globalId = "0123456789012345678901";
    dead->marker = 4;
    c.AddEntityByOrginalNumber(a, 1);
    c.AddEntityByOrginalNumber(b, 2);
    c.AddEntityByOrginalNumber(e, 3);
    c.AddEntityByOrginalNumber(dead, 4);
    dead->marker = IFC::MarkerDeleted;
    EXPECT_TRUE(c.FillEntitiesGUIDmap());
    EXPECT_STREQ(a->GetGlobalId(), "0123456789012345678901");  // first in the file keeps it
    EXPECT_EQ(std::strlen(b->GetGlobalId()), 22u);
    EXPECT_STRNE(b->GetGlobalId(), a->GetGlobalId());
    EXPECT_EQ(std::strlen(e->GetGlobalId()), 22u);
    EXPECT_EQ(c.guidMap.size(), 3u);
    // The left-out holder enters no map but is a repeat all the same, the
    // third holder in the file, silently: a later model pairs it by its rank.
    EXPECT_STRNE(dead->GetGlobalId(), a->GetGlobalId());
    ASSERT_EQ(c.repeatedGlobalIds.size(), 2u);
    EXPECT_EQ(c.repeatedGlobalIds[0].second, b);
    EXPECT_EQ(c.repeatedGlobalIds[1].second, dead);
    ASSERT_EQ(messages.size(), 2u);
    bool sawClash = false, sawMissing = false;
    for (auto& m : messages) {
        sawClash |= m.find(L"Object with GUID: \"0123456789012345678901\" already exists.") != std::wstring::npos;
        sawMissing |= m.find(L"Object Node has no GUID. Generating new GUID: ") == 0;
    }
    EXPECT_TRUE(sawClash);
    EXPECT_TRUE(sawMissing);
}

TEST_F(ContainerTest, EraseUnknownNumberChangesNothingAndEveryInstanceIsFreedOnce) {
    destroyed = 0;
    {
        IFC::MainContainer c(recordMessage);
        auto* a = Make(1);
        auto* b = Make(2);
        auto* owned = Make(0);
        c.AddEntity(a);
        c.AddEntity(b);
        c.Own(owned);
        c.Own(a);  // registered and owned: still freed once
        c.EraseEntity(99);
        EXPECT_EQ(c.markerMap.size(), 2u);
        c.EraseEntity(2);  // erased from the map, still freed with the container
        EXPECT_EQ(c.markerMap.size(), 1u);
    }
    EXPECT_EQ(destroyed, 3);
}

// A container is torn down also when memory has run out (a model that did
// not fit is dropped): freeing its instances must not allocate.
TEST_F(ContainerTest, TeardownAllocatesNothing) {
    destroyed = 0;
    auto c = std::make_unique<IFC::MainContainer>(recordMessage);
    std::vector<IFC::IfcEntity*> handedOver;
    for (int i = 1; i <= 5; ++i) {
        Node* n = Make(i);
        c->AddEntity(n);
        c->Own(n);  // registered and owned
    }
    for (int i = 0; i < 40; ++i) {
        Node* n = Make(0);
        handedOver.push_back(n);
        if (i % 2 == 0) c->Own(n);  // adopted and owned
    }
    for (int i = 0; i < 40; ++i) c->Own(Make(0));
    c->Adopt(handedOver);
    countAllocations = true;
    allocations = 0;
    c.reset();
    countAllocations = false;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(destroyed, 85);  // each once
}

TEST(MemoryPoolTest, InterningGivesOneCopyPerText) {
    MemoryPool pool(64);
    const char* a = pool.InternNarrow("abc");
    const char* b = pool.InternNarrow(std::string("abc"));
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "abc");
    const wchar_t* w = pool.InternWide(L"Straße");
    EXPECT_EQ(w, pool.InternWide(L"Straße"));
    EXPECT_STREQ(pool.EmptyNarrow(), "");
    EXPECT_STREQ(pool.EmptyWide(), L"");

    // Enough texts to grow the table several times, with prefixes of each
    // other and texts of equal length: each keeps its one copy.
    std::vector<const char*> first;
    for (int i = 0; i < 5000; ++i) first.push_back(pool.InternNarrow(std::to_string(i) + "ab"));
    for (int i = 0; i < 5000; ++i) {
        const std::string text = std::to_string(i) + "ab";
        EXPECT_EQ(pool.InternNarrow(text), first[i]) << text;
        EXPECT_STREQ(first[i], text.c_str());
        EXPECT_NE(pool.InternNarrow(text.substr(0, text.size() - 1)), first[i]);
    }
    EXPECT_EQ(pool.InternNarrow(""), pool.InternNarrow(std::string()));
}

// A pool starts with a small block and doubles its blocks up to the block
// size: a small file's pool stays small, a large one's takes few blocks,
// and every text stays as it was pooled.
TEST(MemoryPoolTest, BlocksGrowWithWhatThePoolHolds) {
    MemoryPool pool;
    EXPECT_EQ(pool.BlockCount(), 1u);
    std::vector<std::pair<std::string, const char*>> texts;
    for (int i = 0; i < 50; ++i) {
        std::string text = "text " + std::to_string(i);
        texts.emplace_back(text, pool.InternNarrow(text));
    }
    EXPECT_EQ(pool.BlockCount(), 1u);
    // 30 MiB of texts: blocks of 4 KiB to 8 MiB, then of 10 MiB.
    for (int i = 0; i < 30 * 1024; ++i) {
        std::string text = std::to_string(i) + std::string(1000, 'x');
        texts.emplace_back(text, pool.InternNarrow(text));
    }
    EXPECT_GE(pool.BlockCount(), 13u);
    EXPECT_LE(pool.BlockCount(), 16u);
    for (const auto& [text, pooled] : texts) ASSERT_STREQ(pooled, text.c_str());
}

TEST(MemoryPoolTest, ExactFitOpensNewBlockAndOversizedTextGetsItsOwnBlock) {
    MemoryPool pool(32);
    size_t before = pool.BlockCount();
    // The pool's constructor used 1 byte (empty narrow) + 4 padding/wide bytes.
    std::string big(200, 'x');
    const char* stored = pool.InternNarrow(big);
    EXPECT_EQ(std::string(stored), big);
    EXPECT_EQ(pool.BlockCount(), before + 1);
    const char* next = pool.InternNarrow("after");  // the current block goes on serving small texts
    EXPECT_STREQ(next, "after");
    EXPECT_STREQ(stored, big.c_str());

    MemoryPool exact(16);
    size_t blocks = exact.BlockCount();
    // 16 bytes: 1 (empty narrow) + 3 padding + 4 (empty wide) = 8 used, 8 free.
    exact.AllocateNarrow(7);  // needs exactly the 8 free bytes: a new block
    EXPECT_EQ(exact.BlockCount(), blocks + 1);
}

}  // namespace

namespace {

TEST(NumberMapTest, AscendingOrderAcrossDenseAndFarNumbers) {
    IFC::NumberMap map;
    std::vector<std::unique_ptr<Node>> nodes;
    auto node = [&]() {
        nodes.push_back(std::make_unique<Node>());
        return nodes.back().get();
    };
    Node* far = node();
    Node* five = node();
    Node* three = node();
    EXPECT_TRUE(map.Insert(2000000000u, far));  // far beyond the rest: no huge vector
    EXPECT_TRUE(map.Insert(5, five));
    EXPECT_TRUE(map.Insert(3, three));
    EXPECT_FALSE(map.Insert(5, node()));  // taken
    EXPECT_FALSE(map.Insert(7, nullptr));
    EXPECT_EQ(map.size(), 3u);

    std::vector<uint32_t> order;
    for (auto& [number, x] : map) order.push_back(number);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 5, 2000000000u}));
    EXPECT_EQ(map.upper_bound(3)->first, 5u);
    EXPECT_EQ(map.upper_bound(5)->first, 2000000000u);
    EXPECT_EQ(map.upper_bound(2000000000u), map.end());

    EXPECT_EQ(map.erase(5), 1u);
    EXPECT_EQ(map.erase(5), 0u);
    EXPECT_EQ(map.Find(5), nullptr);
    map.Set(3, five);
    EXPECT_EQ(map.Find(3), five);
    map.Set(3, nullptr);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(2000000000u), far);
    EXPECT_THROW(map.at(3), std::out_of_range);
}

TEST(NumberMapTest, SeveralFarNumbersKeepTheirOrder) {
    IFC::NumberMap map;
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 3; ++i) nodes.push_back(std::make_unique<Node>());
    map.Insert(3000000, nodes[0].get());  // beyond the dense limit while the map is small
    map.Insert(2999999, nodes[1].get());
    map.Insert(1, nodes[2].get());
    std::vector<uint32_t> order;
    for (auto& [number, x] : map) order.push_back(number);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2999999, 3000000}));
    EXPECT_EQ(map.Find(3000000), nodes[0].get());
}

// What the map promises, through numberings files have: every number found
// and no other, ascending order through every walk, the next entry after
// each number, and a side map (a tree node per entry) only for numbers
// outside the run.
TEST(NumberMapTest, NumberingPatterns) {
    auto run = [](uint32_t first, uint32_t count, uint32_t step = 1) {
        std::vector<uint32_t> numbers;
        for (uint32_t i = 0; i < count; ++i) numbers.push_back(first + i * step);
        return numbers;
    };
    auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto reversed = [](std::vector<uint32_t> a) {
        std::reverse(a.begin(), a.end());
        return a;
    };
    auto shuffled = [](std::vector<uint32_t> a) {
        uint64_t state = 12345;
        for (size_t i = a.size(); i > 1; --i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(a[i - 1], a[(state >> 33) % i]);
        }
        return a;
    };
    const uint32_t n = 100000;
    const struct {
        const char* name;
        std::vector<uint32_t> numbers;
        size_t maxSlots;
        size_t maxOutside;  // entries in the side map
    } cases[] = {
        {"from 1", run(1, n), 2 * n, 0},
        {"from 0", run(0, n), 2 * n, 0},
        {"from #10000000", run(10000000, n), 2 * n, 0},
        {"from #10000000 downwards", reversed(run(10000000, n)), 2 * n, 0},
        {"from #10000000 in any order", shuffled(run(10000000, n)), 2 * n, n / 100},
        {"up to the highest number", run(UINT32_MAX - n + 1, n), 2 * n, 0},
        {"a stray far number first", join({2000000000u}, run(1, n)), 2 * n, 2},
        {"a few low numbers before a high run", join(run(1, 10), run(10000000, n)), 2 * n, 21},
        {"a stray high number amid the run", join(join(run(1, 5000), {2000000000u}), run(5001, n)), 2 * n, 1},
        // A few thousand instances numbered up to a million: no slot per number.
        {"sparse", run(1, 3000, 333), 100000, 3000},
        // A large file with gaps: the vector ends near its numbers' span,
        // not half as large again.
        {"every fourth number", run(4, 600000, 4), 2400000 + 2400000 / 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entity = [](uint32_t number) { return reinterpret_cast<IFC::IfcEntity*>((uintptr_t{number} + 1) * 16); };
        IFC::NumberMap map;
        for (uint32_t number : c.numbers) ASSERT_TRUE(map.Insert(number, entity(number))) << number;
        std::vector<uint32_t> sorted = c.numbers;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(map.size(), sorted.size());

        size_t outside = 0;
        map.ForEachOutsideSlots([&](uint32_t, IFC::IfcEntity*) { ++outside; });
        EXPECT_LE(outside, c.maxOutside);
        EXPECT_LE(map.SlotCount(), c.maxSlots);

        std::vector<uint32_t> walked;
        size_t strangers = 0;
        for (const auto& [number, x] : map) {
            walked.push_back(number);
            strangers += x != entity(number);
        }
        EXPECT_EQ(walked, sorted);
        EXPECT_EQ(strangers, 0u);
        std::vector<uint32_t> inPieces;
        auto note = [&](uint32_t number, IFC::IfcEntity*) { inPieces.push_back(number); };
        map.ForEachBelowSlots(note);
        map.ForEachInSlots(0, map.SlotCount() / 3, note);
        map.ForEachInSlots(map.SlotCount() / 3, map.SlotCount(), note);
        map.ForEachBeyondSlots(note);
        EXPECT_EQ(inPieces, sorted);

        // Counted, not asserted one by one: the rows hold a million numbers.
        size_t notFound = 0, wrongNext = 0, foundBetween = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            notFound += map.Find(sorted[i]) != entity(sorted[i]);
            auto next = map.upper_bound(sorted[i]);
            if (i + 1 < sorted.size())
                wrongNext += next == map.end() || next->first != sorted[i + 1];
            else
                wrongNext += next != map.end();
            // The numbers between two entries are none.
            if (i + 1 < sorted.size() && sorted[i] + 1 < sorted[i + 1]) foundBetween += map.Find(sorted[i] + 1) != nullptr;
        }
        EXPECT_EQ(notFound, 0u);
        EXPECT_EQ(wrongNext, 0u);
        EXPECT_EQ(foundBetween, 0u);
        if (sorted.front() > 0) {
            EXPECT_EQ(map.Find(sorted.front() - 1), nullptr);
            EXPECT_EQ(map.upper_bound(sorted.front() - 1)->first, sorted.front());
        }
        if (sorted.back() < UINT32_MAX) {
            EXPECT_EQ(map.Find(sorted.back() + 1), nullptr);
        }

        // Half of the entries removed: the others stay found and in order.
        std::vector<uint32_t> kept;
        size_t notErased = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i % 2) {
                notErased += map.erase(sorted[i]) != 1 || map.Find(sorted[i]) != nullptr;
            } else {
                kept.push_back(sorted[i]);
            }
        }
        EXPECT_EQ(notErased, 0u);
        walked.clear();
        map.ForEach([&](uint32_t number, IFC::IfcEntity*) { walked.push_back(number); });
        EXPECT_EQ(walked, kept);
        EXPECT_EQ(map.size(), kept.size());
    }
}

// A file numbered from a high start takes the vector of its twin numbered
// from 1: the same slots, no side entries.
TEST(NumberMapTest, HighStartCostsWhatItsTwinFromOneDoes) {
    auto entity = [](uint32_t number) { return reinterpret_cast<IFC::IfcEntity*>((uintptr_t{number} + 1) * 16); };
    IFC::NumberMap fromOne;
    IFC::NumberMap fromHigh;
    fromOne.reserve(50000);
    fromHigh.reserve(50000);
    for (uint32_t i = 0; i < 300000; ++i) {
        fromOne.Insert(1 + i, entity(i));
        fromHigh.Insert(10000000 + i, entity(i));
    }
    size_t outside = 0;
    fromHigh.ForEachOutsideSlots([&](uint32_t, IFC::IfcEntity*) { ++outside; });
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(fromHigh.SlotCount(), fromOne.SlotCount());
}

}  // namespace

namespace {

// Pointers that are only compared, never followed.
IFC::IfcEntity* Fake(uintptr_t n) { return reinterpret_cast<IFC::IfcEntity*>(n * 16); }

std::vector<IFC::IfcEntity*> Members(const IFC::EntitySet& set) { return {set.begin(), set.end()}; }

}  // namespace

TEST(EntitySetTest, AgreesWithAnOrderedSetThroughEveryShape) {
    // The set changes shape (empty, one member in place, an array) as it
    // grows and shrinks; each step is checked against std::set.
    struct Step {
        char op;  // i: insert, e: erase
        uintptr_t value;
    };
    const std::vector<Step> steps = {{'i', 5}, {'i', 5}, {'i', 3}, {'e', 5}, {'e', 4}, {'i', 9}, {'i', 1},
                                     {'i', 7}, {'i', 2}, {'i', 8}, {'e', 1}, {'e', 9}, {'e', 2}, {'e', 7},
                                     {'e', 8}, {'e', 3}, {'e', 3}, {'i', 6}};
    IFC::EntitySet set;
    std::set<IFC::IfcEntity*> model;
    for (const Step& step : steps) {
        IFC::IfcEntity* e = Fake(step.value);
        if (step.op == 'i') {
            EXPECT_EQ(set.insert(e), model.insert(e).second) << step.value;
        } else {
            EXPECT_EQ(set.erase(e), model.erase(e)) << step.value;
        }
        EXPECT_EQ(Members(set), std::vector<IFC::IfcEntity*>(model.begin(), model.end())) << step.op << step.value;
        EXPECT_EQ(set.size(), model.size());
        for (uintptr_t v = 1; v <= 9; ++v) EXPECT_EQ(set.contains(Fake(v)), model.count(Fake(v)) == 1);
    }
    EXPECT_FALSE(set.insert(nullptr));
    EXPECT_FALSE(set.contains(nullptr));

    // Copies are deep, moves leave the source empty.
    IFC::EntitySet many;
    for (uintptr_t v : {4, 2, 6}) many.insert(Fake(v));
    IFC::EntitySet copy = many;
    many.erase(Fake(2));
    EXPECT_EQ(Members(copy), (std::vector<IFC::IfcEntity*>{Fake(2), Fake(4), Fake(6)}));
    IFC::EntitySet moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.size(), 3u);
}

TEST(EntitySetTest, AppendedMembersAreOrderedAndUniqueOnceNormalized) {
    IFC::EntitySet set;
    // In ascending order the set stays ordered and says nothing.
    EXPECT_FALSE(set.Append(Fake(1)));
    EXPECT_FALSE(set.Append(Fake(3)));
    EXPECT_FALSE(set.Append(Fake(3)));  // the last member again is not added
    // The first member out of order is reported once.
    EXPECT_TRUE(set.Append(Fake(2)));
    EXPECT_FALSE(set.Append(Fake(1)));
    EXPECT_TRUE(set.contains(Fake(2)));
    set.Normalize();
    EXPECT_EQ(Members(set), (std::vector<IFC::IfcEntity*>{Fake(1), Fake(2), Fake(3)}));
    // An unordered set is put in order before an insert or an erase.
    IFC::EntitySet other;
    other.Append(Fake(9));
    other.Append(Fake(4));
    EXPECT_TRUE(other.insert(Fake(6)));
    EXPECT_FALSE(other.insert(Fake(9)));
    EXPECT_EQ(Members(other), (std::vector<IFC::IfcEntity*>{Fake(4), Fake(6), Fake(9)}));
    other.Append(Fake(1));
    EXPECT_EQ(other.erase(Fake(9)), 1u);
    EXPECT_EQ(Members(other), (std::vector<IFC::IfcEntity*>{Fake(1), Fake(4), Fake(6)}));
}

TEST(EntitySetTest, ErasingManyAtOnceLeavesWhatErasingEachWould) {
    // Each row: the members (appended as given, so that a row out of order
    // makes an unordered array) and those that leave, in order.
    const struct {
        const char* name;
        std::vector<uintptr_t> members;
        std::vector<uintptr_t> leaving;
    } rows[] = {
        {"empty", {}, {2}},
        {"one member leaves", {2}, {1, 2, 3}},
        {"one member stays", {2}, {1, 3}},
        {"some of an array, repeated", {1, 2, 3, 4, 5, 6}, {2, 2, 5, 7}},
        {"all but one of an array", {1, 2, 3}, {1, 3}},
        {"all of an array", {1, 2, 3}, {0, 1, 2, 3}},
        {"none of an array", {2, 4, 6}, {1, 3, 5, 7}},
        {"the first and the last", {1, 2, 3, 4}, {1, 4}},
        {"an unordered array", {5, 1, 4, 1, 3}, {1, 4}},
        {"nothing leaves", {1, 2}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IFC::EntitySet together, oneByOne;
        for (uintptr_t v : row.members) {
            together.Append(Fake(v));
            oneByOne.Append(Fake(v));
        }
        std::vector<IFC::IfcEntity*> leaving;
        for (uintptr_t v : row.leaving) leaving.push_back(Fake(v));
        size_t erased = 0;
        for (IFC::IfcEntity* e : leaving) erased += oneByOne.erase(e);
        EXPECT_EQ(together.EraseSorted(leaving.data(), leaving.data() + leaving.size()), erased);
        EXPECT_EQ(Members(together), Members(oneByOne));
        EXPECT_EQ(together.size(), oneByOne.size());
        EXPECT_EQ(together.empty(), oneByOne.empty());
        // Whatever shape it was left in, it grows again as any set does.
        EXPECT_TRUE(together.insert(Fake(8)));
        EXPECT_TRUE(together.contains(Fake(8)));
    }
}

TEST(EntitySetTest, InsertingManyAtOnceLeavesWhatInsertingEachWould) {
    // Each row: the members and the newcomers, each appended as given (a
    // row out of order makes an unordered array, a repeat is kept there).
    const struct {
        const char* name;
        std::vector<uintptr_t> members;
        std::vector<uintptr_t> newcomers;
    } rows[] = {
        {"into an empty set", {}, {3, 1, 2}},
        {"into one member", {2}, {1, 3}},
        {"one newcomer", {1, 3}, {2}},
        {"all above", {1, 2}, {3, 4, 5}},
        {"all below", {7, 8}, {1, 2, 3}},
        {"between and around, some already members", {2, 4, 6, 8}, {1, 4, 5, 8, 9}},
        {"none new", {1, 2, 3}, {3, 1}},
        {"newcomers unordered and repeated", {5, 10}, {9, 1, 9, 6, 1}},
        {"an unordered set", {6, 2, 4}, {3, 5, 7}},
        {"nothing comes", {1, 2}, {}},
        {"many into many", {2, 4, 6, 8, 10, 12, 14, 16, 18}, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IFC::EntitySet together, oneByOne, newcomers;
        for (uintptr_t v : row.members) {
            together.Append(Fake(v));
            oneByOne.Append(Fake(v));
        }
        for (uintptr_t v : row.newcomers) newcomers.Append(Fake(v));
        size_t inserted = 0;
        for (IFC::IfcEntity* e : Members(newcomers)) inserted += oneByOne.insert(e) ? 1 : 0;
        EXPECT_EQ(together.InsertAll(newcomers), inserted);
        EXPECT_EQ(Members(together), Members(oneByOne));
        EXPECT_EQ(together.size(), oneByOne.size());
        // It goes on as any set does.
        EXPECT_TRUE(together.insert(Fake(30)));
        EXPECT_EQ(together.erase(Fake(30)), 1u);
        EXPECT_EQ(Members(together), Members(oneByOne));
    }
    IFC::EntitySet self;
    for (uintptr_t v : {1, 2, 3}) self.insert(Fake(v));
    EXPECT_EQ(self.InsertAll(self), 0u);
    EXPECT_EQ(self.size(), 3u);
}

TEST_F(ContainerTest, InstancesReadIntoAContainerLiveInItsArena) {
    const int before = destroyed;
    {
        IFC::MainContainer c(recordMessage);
        Node* inside = nullptr;
        Node* nested = nullptr;
        {
            IFC::ArenaScope scope(&c.arena);
            inside = Make(1);
            {
                // A scope without an arena sends instances to the heap.
                IFC::ArenaScope none(nullptr);
                nested = Make(2);
            }
            EXPECT_EQ(IFC::ArenaScope::Current(), &c.arena);
        }
        EXPECT_EQ(IFC::ArenaScope::Current(), nullptr);
        Node* outside = Make(3);
        EXPECT_TRUE(IFC::InstanceArena::Owns(inside));
        EXPECT_FALSE(IFC::InstanceArena::Owns(nested));
        EXPECT_FALSE(IFC::InstanceArena::Owns(outside));
        EXPECT_EQ(c.arena.BlockCount(), 1u);
        // Deleting an arena instance runs its destructor and gives nothing
        // back to the heap; the others go as usual.
        nested->Destroy();
        EXPECT_EQ(destroyed, before + 1);
        c.AddEntity(inside);
        c.AddEntity(outside);
    }
    // The container frees what it holds before its arena goes.
    EXPECT_EQ(destroyed, before + 3);
}

// A small model's arena holds one small block; a large one's blocks double
// up to their largest size, so that the arena reserves in proportion to
// what it holds. Every piece handed out is the arena's until it goes.
TEST(InstanceArenaTest, BlocksGrowWithWhatTheArenaHolds) {
    std::vector<void*> taken;
    {
        IFC::InstanceArena arena;
        for (int i = 0; i < 1000; ++i) taken.push_back(arena.Allocate(40));
        EXPECT_EQ(arena.BlockCount(), 1u);
        // 40 MiB more: blocks of 64 KiB to 32 MiB, ten in all.
        for (size_t i = 0; i < (size_t{40} << 20) / 256; ++i) taken.push_back(arena.Allocate(250));
        EXPECT_EQ(arena.BlockCount(), 10u);
        for (void* piece : taken) {
            ASSERT_TRUE(IFC::InstanceArena::Owns(piece)) << piece;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u) << piece;
        }
        const auto heap = std::make_unique<char[]>(64);
        EXPECT_FALSE(IFC::InstanceArena::Owns(heap.get()));
    }
    for (void* piece : {taken.front(), taken[taken.size() / 2], taken.back()})
        EXPECT_FALSE(IFC::InstanceArena::Owns(piece)) << piece;
}

// A class that does not answer Destroy itself would be destroyed as its base:
// the wrong destructor and the wrong size. The program stops instead.
class NodeWithoutDestroy : public Node {
public:
    int extra = 0;
};

TEST(DestroyTest, AnInstanceDestroyedAsAnotherClassStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* x = new NodeWithoutDestroy();
            static_cast<IFC::IfcEntity*>(x)->Destroy();
        },
        "destroyed as");
    auto* exact = new Node();
    const int before = destroyed;
    IFC::DestroyEntity(exact);
    IFC::DestroyEntity(nullptr);
    EXPECT_EQ(destroyed, before + 1);
}
