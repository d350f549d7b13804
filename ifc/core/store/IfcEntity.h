// The base of every instance the toolkit reads or writes, whatever its schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class StepParser;
class StepWriter;

namespace IFC {

class IfcEntity;

// One entity reference held by an instance, as CollectReferences reports it.
struct ReferenceEntry {
    IfcEntity* entity = nullptr;  // may be null: a set optional slot or list member without instance
    bool optional = false;        // true for OPTIONAL attributes and aggregate members
    // A member of a typed value that the instance holds where its attribute
    // takes one (a set of property sets given inline): it stands where the
    // value does, as what that attribute names.
    bool inTypedValue = false;
};

// The references CollectReferences reports, in the order it reports them. A
// plain growing array whose push_back is inlined into the generated classes,
// which call it for every reference of every instance in every pass.
class ReferenceQueue {
public:
    using value_type = ReferenceEntry;
    using iterator = ReferenceEntry*;
    using const_iterator = const ReferenceEntry*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ReferenceQueue() = default;
    ReferenceQueue(const ReferenceQueue& other) { *this = other; }
    ReferenceQueue& operator=(const ReferenceQueue& other) {
        if (this != &other) {
            clear();
            reserve(other.count);
            for (const ReferenceEntry& entry : other) push_back(entry);
        }
        return *this;
    }
    ReferenceQueue(ReferenceQueue&& other) noexcept
        : items(other.items), count(other.count), capacity(other.capacity) {
        other.items = nullptr;
        other.count = other.capacity = 0;
    }
    ReferenceQueue& operator=(ReferenceQueue&& other) noexcept {
        if (this != &other) {
            Release();
            items = other.items;
            count = other.count;
            capacity = other.capacity;
            other.items = nullptr;
            other.count = other.capacity = 0;
        }
        return *this;
    }
    ~ReferenceQueue() { Release(); }

    [[gnu::always_inline]] inline void push_back(const ReferenceEntry& entry) {
        if (count == capacity) Grow(count + 1);
        items[count++] = entry;
    }
    void pop_back() { --count; }
    void clear() { count = 0; }
    void reserve(size_t wanted) {
        if (wanted > capacity) Grow(wanted);
    }
    // Shorter keeps the first n entries; longer adds empty entries.
    void resize(size_t n) {
        reserve(n);
        for (size_t i = count; i < n; ++i) items[i] = ReferenceEntry{};
        count = n;
    }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    ReferenceEntry& operator[](size_t i) { return items[i]; }
    const ReferenceEntry& operator[](size_t i) const { return items[i]; }
    ReferenceEntry& front() { return items[0]; }
    const ReferenceEntry& front() const { return items[0]; }
    ReferenceEntry& back() { return items[count - 1]; }
    const ReferenceEntry& back() const { return items[count - 1]; }
    ReferenceEntry* data() { return items; }
    const ReferenceEntry* data() const { return items; }
    iterator begin() { return items; }
    iterator end() { return items + count; }
    const_iterator begin() const { return items; }
    const_iterator end() const { return items + count; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    // Room for at least `wanted` entries (the array may move).
    void Grow(size_t wanted);
    void Release();

    ReferenceEntry* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

// A set of instance pointers ordered by pointer value. Most instances are
// referenced by one instance or none, so the set is one pointer wide and
// holds a single member in place; more members live in one sorted array.
class EntitySet {
public:
    using const_iterator = IfcEntity* const*;

    EntitySet() = default;
    EntitySet(const EntitySet& other) { CopyFrom(other); }
    EntitySet& operator=(const EntitySet& other) {
        if (this != &other) {
            clear();
            CopyFrom(other);
        }
        return *this;
    }
    EntitySet(EntitySet&& other) noexcept : word(other.word) { other.word = nullptr; }
    EntitySet& operator=(EntitySet&& other) noexcept {
        if (this != &other) {
            clear();
            word = other.word;
            other.word = nullptr;
        }
        return *this;
    }
    ~EntitySet() { clear(); }

    // True when e was not a member; null is never a member.
    bool insert(IfcEntity* e);
    size_t erase(IfcEntity* e);
    // Takes out every member of [first, last), which is ordered by pointer
    // value (repeats allowed), in one pass over the set: many referrers
    // leaving one list cost the list once, not once each. The set is left
    // as the same erase calls one by one would leave it.
    size_t EraseSorted(IfcEntity* const* first, IfcEntity* const* last);
    // Puts in every member of other, in one pass over the members that
    // follow the first one new here: another set's many members joining a
    // large one cost the two once, not the large one once each. The set is
    // left as the same insert calls one by one would leave it; the number
    // put in is returned.
    size_t InsertAll(const EntitySet& other);
    bool contains(IfcEntity* e) const;
    size_t size() const { return IsMany() ? GetMany()->size : (word ? 1 : 0); }
    bool empty() const { return word == nullptr; }
    void clear();
    const_iterator begin() const { return IsMany() ? GetMany()->Items() : &word; }
    const_iterator end() const { return IsMany() ? GetMany()->Items() + GetMany()->size : &word + (word ? 1 : 0); }

    // Building many sets at once: Append adds e without keeping the order
    // (e equal to the last member added is not added twice) and says whether
    // the set has just become unordered; such a set must be given Normalize,
    // which restores the order and drops duplicates, before it is read.
    bool Append(IfcEntity* e);
    void Normalize();
    // Filling many sets again: EmptyKeepingRoom empties the set but keeps
    // its array (true when there was one), so that the refill allocates
    // nothing; until Settle follows the refill, such a set may answer
    // empty() with false while it holds nothing.
    bool EmptyKeepingRoom();
    void Settle();

private:
    struct Many {
        uint32_t size;
        uint32_t capacity;
        uint64_t ordered;  // as wide as a pointer: the members follow aligned
        IfcEntity** Items() { return reinterpret_cast<IfcEntity**>(this + 1); }
        IfcEntity* const* Items() const { return reinterpret_cast<IfcEntity* const*>(this + 1); }
    };
    static_assert(sizeof(Many) % alignof(IfcEntity*) == 0);

    bool IsMany() const { return (reinterpret_cast<uintptr_t>(word) & 1) != 0; }
    Many* GetMany() const { return reinterpret_cast<Many*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t{1}); }
    void SetMany(Many* many) { word = reinterpret_cast<IfcEntity*>(reinterpret_cast<uintptr_t>(many) | 1); }
    static Many* NewMany(uint32_t capacity);
    // Room for one more member, or for `total` members (the array may move).
    Many* Reserve();
    Many* ReserveFor(size_t total);
    // Back to a single member in place once only one is left.
    void Shrink();
    void CopyFrom(const EntitySet& other);

    // Null, the single member, or the array tagged in its lowest bit.
    IfcEntity* word = nullptr;
};

// The members a merge withdrew from relationships, by relationship: the
// writer leaves them out of that relationship's lists. A pass may take
// thousands of members out of one list in any order, so each relationship's
// are hashed, not kept sorted.
using WithdrawnSet = std::unordered_set<IfcEntity*>;
using WithdrawnMembers = std::unordered_map<IfcEntity*, WithdrawnSet>;

// A fresh value for visitStamp: a pass over the instances marks each one it
// has met with its own stamp, so that no pass needs a set of those it met.
int32_t NewVisitStamp();

// Marker values besides positive entity numbers.
enum Marker : int32_t {
    MarkerUndecided = 0,
    MarkerKeep = 1,
    MarkerOffsetPlacement = -5,
    MarkerCreatedPlacement = -6,
    MarkerDeleted = -9,
};

class IfcEntity {
public:
    IfcEntity() = default;
    IfcEntity(const IfcEntity&) = default;
    IfcEntity& operator=(const IfcEntity&) = default;

    // Destroys and frees the instance: each class answers for itself (see
    // DestroyExactly). An instance is never deleted through a base pointer,
    // which is why the destructor is not virtual: a virtual destructor gives
    // every class a destructor entry, and its thunks, in the table of each
    // select and interface it derives from, some fifteen functions per class
    // that took a third of the compile time of the generated classes.
    virtual void Destroy() = 0;

    // An instance made while a reader fills a container lives in that
    // container's arena (see InstanceArena.h); any other on the heap.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p, std::size_t size) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // The class's name, a text of the program that is never freed: passes
    // that answer a question once per class keep the answer by its address.
    virtual const wchar_t* GetTypeName() const = 0;
    virtual bool IsComplexType() const = 0;
    virtual void CollectReferences(ReferenceQueue& out) = 0;
    virtual void ReadAttributes(StepParser& parser) = 0;
    virtual void WriteAttributes(StepWriter& writer) = 0;
    virtual bool IsEmptyAggregate() = 0;
    // A value object (a defined type's instance) that holds its missing mark
    // (MissingValues.h): such a value is written "$" as a whole, never as a
    // type name around a "$". Entities always hold their attributes.
    virtual bool HoldsNoValue() const { return false; }
    // A relationship among resources that makes one resource a whole of the
    // others it relates (a composite material of its constituents, a
    // document of its children) answers that resource: a kept whole keeps
    // what it is made of. Null for every other class (the generator decides
    // from the schema's attributes which classes answer).
    virtual IfcEntity* WholeOfRelatedResources() { return nullptr; }
    // A relationship among resources that attaches what it says to others
    // (a reference to the materials it classifies, an approval to what it
    // approves) adds those others, what it says something of, to `out`.
    // Nothing for every other class, a whole's among them.
    virtual void SubjectsOfRelatedResources(std::vector<IfcEntity*>& /*out*/) {}
    // A relationship among resources that names a value of what it says (an
    // exchange rate's date and source, an approval actor's actor and role)
    // adds those values to `out`: they are written with it, whoever else
    // named them. Nothing for every other class.
    virtual void ValuesOfRelatedResources(std::vector<IfcEntity*>& /*out*/) {}
    // A relationship among resources whose single end, other than a whole,
    // the schema lets be named by one relationship of the class only (an
    // IFC2X3 time series documented by one reference relationship, a
    // material classified by one) answers that end. Null for the others.
    virtual IfcEntity* EndNamedOnce() { return nullptr; }
    // A relationship whose relating end, or every instance its related ends
    // name, is marked deleted: it says nothing any more, whether its schema
    // requires those ends or not. False for every other class (the generator
    // reads a relationship's ends from the schema's attributes).
    virtual bool LostItsEnds() { return false; }
    // The attributes whose members have no order, the schema's SETs (and
    // BAGs): bit i stands for the i-th attribute WriteAttributes writes,
    // inherited ones first. Two instances holding such members in another
    // order hold the same. None for every other class (the generator reads
    // them from the schema's attributes).
    virtual uint64_t UnorderedAttributes() const { return 0; }
    // Adds member to the list of instances written at `position` (counted
    // as UnorderedAttributes counts), where this class is a relationship
    // among resources that lists instances of member's class there: a merge
    // hands a later copy's member to the written copy of its relationship.
    // False, and nothing added, for any other position or class.
    virtual bool TakeListMember(size_t /*position*/, IfcEntity* /*member*/) { return false; }

    // The scalars first and the two flags together: every instance and every
    // value object carries these fields, so no byte goes to padding.
    int32_t marker = 0;
    int32_t visitStamp = 0;
    // The order in which instances were first registered in a container
    // (0: never): passes that must pick one of several equal instances pick
    // by it, so that the choice never depends on where memory was allocated.
    uint32_t serial = 0;
    int8_t connectionCache = 0;
    bool inlineFlag = false;
    bool visited = false;
    EntitySet parents;

protected:
    ~IfcEntity() = default;
};

// Aborts when x's class is not the one named: an instance destroyed as
// another class would run the wrong destructor and free the wrong size.
void CheckDestroyedClass(const IfcEntity* x, const std::type_info& as);

// The body of Destroy in a class T: called from T's own override, so the
// instance is a T and no other class.
template <class T>
void DestroyExactly(T* self) {
    CheckDestroyedClass(self, typeid(T));
    self->~T();
    T::operator delete(self, sizeof(T));
}

// Destroys x unless it is null.
inline void DestroyEntity(IfcEntity* x) {
    if (x) x->Destroy();
}

// Base of every entity class.
class IfcComplexType : public virtual IfcEntity {
public:
    const wchar_t* GetTypeName() const override { return L"IfcComplexType"; }
    bool IsComplexType() const final { return true; }
};

// Base of every defined type: reads, writes and references nothing by itself.
class IfcSimpleType : public virtual IfcEntity {
public:
    const wchar_t* GetTypeName() const override { return L"IfcSimpleType"; }
    bool IsComplexType() const final { return false; }
    void CollectReferences(ReferenceQueue&) override {}
    void ReadAttributes(StepParser&) override {}
    void WriteAttributes(StepWriter&) override {}
    bool IsEmptyAggregate() override { return false; }
};

}  // namespace IFC

// A unique_ptr of the entity base destroys through Destroy.
template <>
struct std::default_delete<IFC::IfcEntity> {
    void operator()(IFC::IfcEntity* x) const { IFC::DestroyEntity(x); }
};
