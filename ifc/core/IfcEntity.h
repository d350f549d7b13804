// The base of every instance the toolkit reads or writes, whatever its schema.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>

class StepParser;
class StepWriter;

namespace IFC {

class IfcEntity;

// One entity reference held by an instance, as CollectReferences reports it.
struct ReferenceEntry {
    IfcEntity* entity = nullptr;  // may be null: a set optional slot or list member without instance
    bool optional = false;        // true for OPTIONAL attributes and aggregate members
};
using ReferenceQueue = std::deque<ReferenceEntry>;

// A set of instance pointers ordered by pointer value. Most instances are
// referenced by nobody or merged into nothing, so the set costs one pointer
// until its first member arrives.
class EntitySet {
public:
    using Storage = std::set<IfcEntity*>;
    using const_iterator = Storage::const_iterator;

    EntitySet() = default;
    EntitySet(const EntitySet& other) : items(other.items ? std::make_unique<Storage>(*other.items) : nullptr) {}
    EntitySet& operator=(const EntitySet& other) {
        if (this != &other) items = other.items ? std::make_unique<Storage>(*other.items) : nullptr;
        return *this;
    }
    EntitySet(EntitySet&&) noexcept = default;
    EntitySet& operator=(EntitySet&&) noexcept = default;

    bool insert(IfcEntity* e) {
        if (!items) items = std::make_unique<Storage>();
        return items->insert(e).second;
    }
    size_t erase(IfcEntity* e) { return items ? items->erase(e) : 0; }
    bool contains(IfcEntity* e) const { return items && items->count(e) != 0; }
    size_t size() const { return items ? items->size() : 0; }
    bool empty() const { return !items || items->empty(); }
    void clear() { items.reset(); }
    const_iterator begin() const { return items ? items->cbegin() : emptyStorage().cbegin(); }
    const_iterator end() const { return items ? items->cend() : emptyStorage().cend(); }

private:
    static const Storage& emptyStorage() {
        static const Storage empty;
        return empty;
    }
    std::unique_ptr<Storage> items;
};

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
    virtual ~IfcEntity() = default;

    virtual const wchar_t* GetTypeName() const = 0;
    virtual bool IsComplexType() const = 0;
    virtual void CollectReferences(ReferenceQueue& out) = 0;
    virtual void ReadAttributes(StepParser& parser) = 0;
    virtual void WriteAttributes(StepWriter& writer) = 0;
    virtual bool IsEmptyAggregate() = 0;

    // The scalars first and the two flags together: every instance and every
    // value object carries these fields, so no byte goes to padding.
    int32_t marker = 0;
    int32_t visitStamp = 0;
    int32_t connectionCache = 0;
    bool inlineFlag = false;
    bool visited = false;
    EntitySet parents;
    EntitySet mergedParents;
};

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
