// The bodies of the schema-independent interfaces, written once for every
// schema. The generated classes forward each interface operation to the
// template of the same name, handing over the object itself; the template
// reaches the attributes by their schema names (GlobalId, Name, ObjectPlacement,
// HasProperties ...), which are the same in every schema that has the class.
// Where a body makes an instance of a schema class, the class comes in as a
// template argument; where it needs an enumeration's text, the writer comes in
// as an argument.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/classes/ValueHolders.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

class MainContainer;

// The container that owns what interface operations create, while one is
// active on this thread: instances get a number there, inline values are
// owned by it, and texts are interned in its pool. Model operations that call
// the interfaces open a scope around the calls.
class CreationScope {
public:
    explicit CreationScope(MainContainer* container);
    ~CreationScope();
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;

private:
    MainContainer* previous;
};

// The active container of this thread, or null.
MainContainer* CreationContainer();

// The text in a pool that lives at least as long as the instances that will
// point at it: the active container's pool, or a pool that lives as long as
// the process when no container is active. Null stays null.
const wchar_t* PoolText(const wchar_t* text);
const char* PoolNarrow(const char* text);

// A new instance made by an interface operation: numbered in the active
// container. Without one the caller owns it and enters it into its container.
void AdoptInstance(IfcEntity* instance);
// A new value written inline (IFCREAL(...) in a property): marked inline and
// owned by the active container, or kept until the process ends.
void AdoptValue(IfcEntity* value);

// A copy made by Clone starts as a new instance: no number, no referrers, not
// inline, no entity numbers of its interfaces.
void ResetEntityPart(IfcEntity& copy);
// A new pooled GlobalId; the empty text when the platform gives no GUID.
const char* NewGlobalId();

namespace Bodies {

template <class P>
using Pointee = std::remove_pointer_t<P>;

template <class Target>
Target* CastTo(IfcEntity* entity) {
    return entity ? dynamic_cast<Target*>(entity) : nullptr;
}

// The number inside a numeric defined-type value object (a select's value),
// through wrapped types (IfcPositiveLengthMeasure holds an IfcLengthMeasure);
// an attribute holds the plain number, which is its own number.
template <class T>
auto& NumberOf(T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
        return value;
    } else if constexpr (std::is_arithmetic_v<decltype(value.value)>) {
        return value.value;
    } else {
        return NumberOf(value.value);
    }
}

template <class Holder>
void SetOptionalReference(Holder& holder, IfcEntity* entity) {
    auto* target = CastTo<Pointee<decltype(holder.value)>>(entity);
    holder.value = target;
    holder.has = target != nullptr;
}

template <class Text>
std::wstring TextOf(const Text* text) {
    return text ? std::wstring(text) : std::wstring();
}

// ---- root: GlobalId, owner history, name ----

// Where the owner history is mandatory (IFC2X3 and older) it is a plain
// pointer: an instance of another class leaves it as it was, since a null
// one would leave the written statement without its owner history.
template <class S>
void SetRootAttributes(S& self, const char* globalId, IfcEntity* ownerHistory, const wchar_t* name) {
    if (globalId) self.GlobalId = PoolNarrow(globalId);
    if constexpr (std::is_pointer_v<decltype(self.OwnerHistory)>) {
        if (auto* history = CastTo<Pointee<decltype(self.OwnerHistory)>>(ownerHistory)) self.OwnerHistory = history;
    } else {
        if (ownerHistory) SetOptionalReference(self.OwnerHistory, ownerHistory);
    }
    if (name) {
        self.Name.value = PoolText(name);
        self.Name.has = true;
    }
}

template <class S>
const char* GetGlobalId(S& self) {
    return self.GlobalId;
}

template <class S>
void SetGlobalId(S& self, const char* text) {
    self.GlobalId = PoolNarrow(text);
}

template <class S>
const wchar_t* GetName(S& self) {
    return self.Name.has && self.Name.value ? self.Name.value : L"";
}

// The project's name (IfcProjectVirtual).
template <class S>
void SetProjectName(S& self, const wchar_t* text) {
    self.Name.value = PoolText(text);
    self.Name.has = true;
}

// The project's unit assignment (IfcProjectVirtual), mandatory in IFC2X3
// and older, optional since.
template <class S>
void SetUnitsInContext(S& self, IfcEntity* units) {
    if constexpr (std::is_pointer_v<decltype(self.UnitsInContext)>) {
        if (auto* assignment = CastTo<Pointee<decltype(self.UnitsInContext)>>(units)) self.UnitsInContext = assignment;
    } else if (auto* assignment = CastTo<Pointee<decltype(self.UnitsInContext.value)>>(units)) {
        self.UnitsInContext.value = assignment;
        self.UnitsInContext.has = true;
    }
}

// ---- product placement ----

// The topmost local placement above this one, or null when there is none;
// never the placement itself. A cyclic PlacementRelTo chain ends where it
// comes back to a placement already passed.
template <class S>
VirtualLocalPlacement* GetRootPlacement(S& self) {
    std::unordered_set<const IfcEntity*> passed;
    passed.insert(static_cast<IfcEntity*>(&self));
    VirtualLocalPlacement* root = nullptr;
    const S* current = &self;
    while (current && current->PlacementRelTo.has) {
        IfcEntity* parent = current->PlacementRelTo.value;
        auto* local = CastTo<VirtualLocalPlacement>(parent);
        if (!local || !passed.insert(parent).second) break;
        root = local;
        current = CastTo<S>(parent);
        if (!current) {
            // A local placement of another class walks on by itself.
            if (VirtualLocalPlacement* above = local->GetRootPlacement()) root = above;
            break;
        }
    }
    return root;
}

template <class LocalPlacement, class S>
VirtualLocalPlacement* GetPlacementRoot(S& self) {
    if (self.ObjectPlacement.has) {
        auto* local = CastTo<VirtualLocalPlacement>(self.ObjectPlacement.value);
        if (!local) return nullptr;
        VirtualLocalPlacement* root = local->GetRootPlacement();
        return root ? root : local;
    }
    auto* made = new LocalPlacement();
    made->marker = MarkerCreatedPlacement;
    self.ObjectPlacement.value = made;
    self.ObjectPlacement.has = true;
    return made;
}

template <class S>
void SetPlacementRelTo(S& self, IfcEntity* placement) {
    SetOptionalReference(self.PlacementRelTo, placement);
}

template <class S>
void SetRelativePlacement(S& self, IfcEntity* placement) {
    self.RelativePlacement = CastTo<Pointee<decltype(self.RelativePlacement)>>(placement);
}

template <class S>
IfcEntity* GetRelativePlacement(S& self) {
    return self.RelativePlacement;
}

template <class S>
void SetPlacement(S& self, IfcEntity* location, IfcEntity* axis, IfcEntity* refDirection) {
    self.Location = CastTo<Pointee<decltype(self.Location)>>(location);
    SetOptionalReference(self.Axis, axis);
    SetOptionalReference(self.RefDirection, refDirection);
}

template <class S>
IfcEntity* GetAxis(S& self) {
    return self.Axis.has ? static_cast<IfcEntity*>(self.Axis.value) : nullptr;
}

template <class S>
IfcEntity* GetRefDirection(S& self) {
    return self.RefDirection.has ? static_cast<IfcEntity*>(self.RefDirection.value) : nullptr;
}

template <class S>
void SetCoordinates(S& self, std::vector<double> values) {
    using Value = typename decltype(self.Coordinates.items)::value_type;
    self.Coordinates.items.clear();
    for (double v : values) {
        Value value;
        NumberOf(value) = v;
        self.Coordinates.items.push_back(value);
    }
}

template <class S>
std::vector<double> GetCoordinates(S& self) {
    std::vector<double> result;
    result.reserve(self.Coordinates.items.size());
    for (auto value : self.Coordinates.items) result.push_back(NumberOf(value));
    return result;
}

// Missing ratios of a short list count as 0.
template <class S>
DirectionVector GetDirectionRatios(S& self) {
    const auto& ratios = self.DirectionRatios.items;
    DirectionVector d;
    d.x = ratios.size() > 0 ? NumberOf(ratios[0]) : 0.0;
    d.y = ratios.size() > 1 ? NumberOf(ratios[1]) : 0.0;
    d.z = ratios.size() > 2 ? NumberOf(ratios[2]) : 0.0;
    d.nonZero = !(d.x == 0.0) || !(d.y == 0.0) || !(d.z == 0.0);
    return d;
}

template <class S>
void SetDirectionRatios(S& self, double x, double y, double z) {
    using Value = typename decltype(self.DirectionRatios.items)::value_type;
    self.DirectionRatios.items.clear();
    for (double v : {x, y, z}) {
        Value value;
        NumberOf(value) = v;
        self.DirectionRatios.items.push_back(value);
    }
}

// ---- aggregates edited through interfaces: a failed cast adds nothing ----

template <class Member, class List>
bool AppendCast(List& list, IfcEntity* entity) {
    auto* member = CastTo<Member>(entity);
    if (member) list.items.push_back(member);
    return member != nullptr;
}

template <class List, class NameOf>
IfcEntity* RemoveFirstNamed(List& list, const std::wstring& name, NameOf nameOf) {
    for (auto it = list.items.begin(); it != list.items.end(); ++it) {
        if (nameOf(*it) == name) {
            IfcEntity* removed = *it;
            list.items.erase(it);
            return removed;
        }
    }
    return nullptr;
}

template <class Property, class S>
void AddProperty(S& self, IfcEntity* property) {
    AppendCast<Property>(self.HasProperties, property);
}

template <class S>
IfcEntity* RemovePropertyByName(S& self, const std::wstring& name) {
    return RemoveFirstNamed(self.HasProperties, name, [](auto* p) { return TextOf(p->Name); });
}

template <class S>
void ClearProperties(S& self) {
    self.HasProperties.items.clear();
}

template <class Quantity, class S>
void AddQuantity(S& self, IfcEntity* quantity) {
    AppendCast<Quantity>(self.Quantities, quantity);
}

template <class S>
IfcEntity* RemoveQuantityByName(S& self, const std::wstring& name) {
    return RemoveFirstNamed(self.Quantities, name, [](auto* q) { return TextOf(q->Name); });
}

// A relationship's list of what it relates to its one end, which the
// generator names for each class (its related objects, the coverings of an
// element, the controls of a flow element ...). The list's own element type
// decides what it takes: it differs from class to class and schema to
// schema (objects, definitions, roots, a select).
template <class List>
bool AddRelatedObject(List& list, IfcEntity* object) {
    return AppendCast<Pointee<typename std::remove_reference_t<decltype(list.items)>::value_type>>(list, object);
}
// An OPTIONAL list is given by the member it takes.
template <class T>
bool AddRelatedObject(OptionalListHolder<T>& list, IfcEntity* object) {
    if (!AddRelatedObject(list.list, object)) return false;
    list.has = true;
    return true;
}

template <class Definition, class S>
void SetRelatingPropertyDefinition(S& self, IfcEntity* definition) {
    self.RelatingPropertyDefinition = CastTo<Definition>(definition);
}

template <class List>
int CollectRelatedObjects(const List& list, std::deque<IfcEntity*>& out) {
    for (auto* object : list.items) out.push_back(object);
    return static_cast<int>(list.items.size());
}

template <class List>
size_t RelatedObjectCount(const List& list) {
    return list.items.size();
}

template <class List>
bool RemoveRelatedObjectByGlobalId(List& list, const std::string& globalId) {
    auto& items = list.items;
    for (auto it = items.begin(); it != items.end(); ++it) {
        auto* root = CastTo<VirtualIfcRoot>(*it);
        const char* id = root ? root->GetGlobalId() : nullptr;
        if (id && globalId == id) {
            items.erase(it);
            return true;
        }
    }
    return false;
}

// ---- a type object's own property sets ----

template <class S>
std::vector<IfcEntity*> GetPropertySets(S& self) {
    if (!self.HasPropertySets.has) return {};
    const auto& sets = self.HasPropertySets.list.items;
    return std::vector<IfcEntity*>(sets.begin(), sets.end());
}

template <class Definition, class S>
bool AddPropertySet(S& self, IfcEntity* set) {
    auto* definition = CastTo<Definition>(set);
    if (!definition) return false;
    self.HasPropertySets.list.items.push_back(definition);
    self.HasPropertySets.has = true;
    return true;
}

// ---- properties and quantities ----

template <class S>
std::wstring GetPropertyName(S& self) {
    return TextOf(self.Name);
}

template <class S>
void SetPropertyName(S& self, const wchar_t* text) {
    self.Name = PoolText(text);
}

// Where the nominal value is required (IFC2X2_PLATFORM) it is a plain pointer.
template <class Value, class S>
void SetNominalValue(S& self, Value* value) {
    AdoptValue(value);
    if constexpr (std::is_pointer_v<decltype(self.NominalValue)>) {
        self.NominalValue = value;
    } else {
        self.NominalValue.value = value;
        self.NominalValue.has = true;
    }
}

template <class Identifier, class S>
bool SetLabelValue(S& self, const wchar_t* text) {
    auto* value = new Identifier();
    value->value = PoolText(text ? text : L"");
    SetNominalValue(self, value);
    return true;
}

template <class Boolean, class S>
bool SetBooleanValue(S& self, bool flag) {
    auto* value = new Boolean();
    value->value = flag ? 0 : 1;  // T is numbered 0, F 1
    SetNominalValue(self, value);
    return true;
}

template <class Real, class S>
bool SetRealValue(S& self, double number) {
    auto* value = new Real();
    NumberOf(*value) = number;
    SetNominalValue(self, value);
    return true;
}

template <class SIUnit, class S>
IfcEntity* SetSIUnit(S& self, int prefix, int name, bool hasPrefix, int unitType) {
    auto* unit = new SIUnit();
    unit->UnitType = unitType;
    if (hasPrefix) unit->Prefix = OptionalEnum{true, prefix};
    unit->Name = name;
    AdoptInstance(unit);
    self.Unit.value = unit;
    self.Unit.has = true;
    return unit;
}

template <class S>
bool SetUnit(S& self, VIfcNamedUnit* unit) {
    SetOptionalReference(self.Unit, unit);
    return self.Unit.has;
}

template <class S, class Measure>
void SetQuantityValue(S&, Measure& measure, double value) {
    NumberOf(measure) = value;
}

// ---- units ----

template <class S>
void SetUnitType(S& self, int value) {
    self.UnitType = value;
}

template <class S>
std::wstring GetUnitTypeText(S& self, std::wstring (*write)(int)) {
    return write(self.UnitType);
}

template <class S>
std::wstring GetUnitText(S& self, std::wstring (*writePrefix)(int), std::wstring (*writeName)(int)) {
    return self.Prefix.has ? writePrefix(self.Prefix.value) : writeName(self.Name);
}

template <class S>
std::wstring GetNameText(S& self, std::wstring (*writeName)(int)) {
    return writeName(self.Name);
}

template <class S>
std::wstring GetPrefixText(S& self, std::wstring (*writePrefix)(int)) {
    return self.Prefix.has ? writePrefix(self.Prefix.value) : std::wstring();
}

template <class S>
void SetSIName(S& self, int value) {
    self.Name = value;
}

template <class S>
void SetPrefix(S& self, OptionalEnum prefix) {
    self.Prefix = prefix;
}

template <class Element, class NamedUnit, class S>
IfcEntity* AddElement(S& self, VIfcNamedUnit* unit, int exponent) {
    auto* element = new Element();
    element->Exponent = exponent;
    element->Unit = CastTo<NamedUnit>(unit);
    AdoptInstance(element);
    self.Elements.items.push_back(element);
    return element;
}

template <class S>
std::wstring GetConversionName(S& self) {
    return TextOf(self.Name);
}

template <class Real, class MeasureWithUnit, class S>
IfcEntity* SetConversion(S& self, const wchar_t* name, double value, VIfcNamedUnit* unit) {
    auto* number = new Real();
    NumberOf(*number) = value;
    auto* measure = new MeasureWithUnit();
    measure->ValueComponent = number;
    measure->UnitComponent = unit;  // null stays null
    self.Name = PoolText(name ? name : L"");
    AdoptValue(number);
    AdoptInstance(measure);
    self.ConversionFactor = measure;
    return measure;
}

template <class S>
void AddUnit(S& self, IfcUnit* unit) {
    if (unit) self.Units.items.push_back(unit);
}

// ---- geometry, site ----

template <class S>
void ScaleDepth(S& self, double factor) {
    NumberOf(self.Depth) *= factor;
}

template <class S>
void ClearRepresentation(S& self) {
    self.Representation.value = nullptr;
    self.Representation.has = false;
}

// ---- clones ----

// Replaces the members of a copied aggregate by clones of them; members that
// clone to nothing (or to another class) are left out.
template <class T>
void CloneMembers(ListHolder<T*>& list) {
    std::vector<T*> clones;
    for (T* member : list.items) {
        auto* prototype = CastTo<Prototype>(member);
        IfcEntity* copy = prototype ? prototype->Clone() : nullptr;
        T* typed = CastTo<T>(copy);
        if (typed) {
            AdoptInstance(copy);
            clones.push_back(typed);
        } else {
            DestroyEntity(copy);
        }
    }
    list.items = std::move(clones);
    list.lower = -1;
    list.upper = -1;
}

template <class S>
void GiveNewGlobalId(S& self) {
    self.GlobalId = NewGlobalId();
}

}  // namespace Bodies
}  // namespace IFC
