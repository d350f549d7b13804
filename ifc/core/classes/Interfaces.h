// Schema-independent interfaces: the model operations and the plugin reach the
// generated classes of every schema only through these, by dynamic_cast from
// IFC::IfcEntity. Each derives virtually from IfcEntity so an instance keeps
// one entity part whatever interfaces it implements.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

// An OPTIONAL enumeration value: has-flag followed by the value's number.
struct OptionalEnum {
    bool has = false;
    int32_t value = 0;
};

struct DirectionVector {
    double x = 0;
    double y = 0;
    double z = 0;
    bool nonZero = false;
};

class VirtualLocalPlacement;
class VIfcNamedUnit;

class VirtualIfcRoot : public virtual IfcEntity {
public:
    virtual void SetRootAttributes(const char* globalId, IfcEntity* ownerHistory, const wchar_t* name) = 0;
    virtual const char* GetGlobalId() = 0;
    virtual void SetGlobalId(const char* text) = 0;
    virtual const wchar_t* GetName() = 0;
};

class VirtualIfcProduct : public virtual IfcEntity {
public:
    virtual VirtualLocalPlacement* GetPlacementRoot() = 0;
};

class VirtualLocalPlacement : public virtual IfcEntity {
public:
    virtual void SetPlacementRelTo(IfcEntity* placement) = 0;
    virtual void SetRelativePlacement(IfcEntity* placement) = 0;
    virtual IfcEntity* GetRelativePlacement() = 0;
    virtual VirtualLocalPlacement* GetRootPlacement() = 0;
};

class VirtualIfcAxis2Placement3D : public virtual IfcEntity {
public:
    virtual void SetPlacement(IfcEntity* location, IfcEntity* axis, IfcEntity* refDirection) = 0;
    virtual IfcEntity* GetAxis() = 0;
    virtual IfcEntity* GetRefDirection() = 0;
};

class VirtualIfcCartesianPoint : public virtual IfcEntity {
public:
    virtual void SetCoordinates(std::vector<double> values) = 0;
    virtual std::vector<double> GetCoordinates() = 0;
};

class VirtualIfcDirection : public virtual IfcEntity {
public:
    virtual DirectionVector GetDirectionRatios() = 0;
    virtual void SetDirectionRatios(double x, double y, double z) = 0;
};

class Prototype : public virtual IfcEntity {
public:
    virtual IfcEntity* Clone() = 0;
};

class VirtualIfcPropertySet : public virtual Prototype {
public:
    virtual void AddProperty(IfcEntity* property) = 0;
    virtual IfcEntity* RemovePropertyByName(std::wstring name) = 0;
    virtual void ClearProperties() = 0;
};

// A relationship that relates a list of objects to one relating instance
// (a property definition, a type object, a material, a classification, a
// whole, a group).
class VirtualObjectRelation : public virtual IfcEntity {
public:
    // Leaves the list as it is when the object is of no class it holds.
    virtual void AddRelatedObject(IfcEntity* object) = 0;
    virtual int CollectRelatedObjects(std::deque<IfcEntity*>& out) = 0;
    // How many the list holds, without reading it.
    virtual size_t RelatedObjectCount() = 0;
};

class VirtualPropertyRelation : public virtual VirtualObjectRelation {
public:
    virtual void SetRelatingPropertyDefinition(IfcEntity* definition) = 0;
    virtual bool RemoveRelatedObjectByGlobalId(std::string globalId) = 0;
};

// A type object's own property sets: those it holds itself, which no
// relationship gives it.
class VirtualTypeObject : public virtual IfcEntity {
public:
    virtual std::vector<IfcEntity*> GetPropertySets() = 0;
    // False, the sets as they were, when the set is of no class they hold.
    virtual bool AddPropertySet(IfcEntity* set) = 0;
};

class VIfcProperty : public virtual Prototype {
public:
    virtual std::wstring GetName() = 0;
    virtual void SetName(const wchar_t* text) = 0;

    int32_t entityNumber = 0;
};

class VIfcPropertySingleValue : public virtual VIfcProperty {
public:
    virtual bool SetLabelValue(const wchar_t* text) = 0;
    virtual bool SetBooleanValue(bool value) = 0;
    virtual bool SetRealValue(double value) = 0;
    virtual IfcEntity* SetSIUnit(int prefix, int name, bool hasPrefix, int unitType) = 0;
    virtual bool SetUnit(VIfcNamedUnit* unit) = 0;
};

class VQuantityProperty : public virtual VIfcProperty {
public:
    virtual void SetValue(double value) = 0;
    virtual IfcEntity* SetSIUnit(int prefix, int name, bool hasPrefix, int unitType) = 0;
};

class VIfcElementQuantitySet : public virtual Prototype {
public:
    virtual void AddQuantity(IfcEntity* quantity) = 0;
    virtual IfcEntity* RemoveQuantityByName(std::wstring name) = 0;
};

// The IfcUnit select of every schema.
class IfcUnit : public virtual IfcEntity {
public:
    int32_t entityNumber = 0;
};

class VIfcNamedUnit : public virtual IfcUnit {
public:
    virtual void SetUnitType(int value) = 0;
    virtual std::wstring GetUnitTypeText() = 0;
};

class VIfcSIUnit : public virtual VIfcNamedUnit {
public:
    virtual std::wstring GetUnitText() = 0;
    virtual std::wstring GetNameText() = 0;
    virtual std::wstring GetPrefixText() = 0;
    virtual void SetName(int value) = 0;
    virtual void SetPrefix(OptionalEnum prefix) = 0;
};

class VIfcDerivedUnit : public virtual IfcUnit {
public:
    virtual void SetUnitType(int value) = 0;
    virtual IfcEntity* AddElement(VIfcNamedUnit* unit, int exponent) = 0;
};

class VIfcConversionBasedUnit : public virtual VIfcNamedUnit {
public:
    virtual std::wstring GetName() = 0;
    virtual IfcEntity* SetConversion(const wchar_t* name, double value, VIfcNamedUnit* unit) = 0;
};

class VIfcMonetaryUnit : public virtual IfcUnit {};

class VirtualIfcUnitAssignment : public virtual IfcUnit {
public:
    virtual void AddUnit(IfcUnit* unit) = 0;

    // Number of the first unit assignment in its source file (later ones
    // carry theirs in the IfcUnit part).
    int32_t entityNumber = 0;
};

class VirtualGeometricRepresentation : public virtual IfcEntity {
public:
    virtual void ScaleDepth(double factor) = 0;
};

class IfcProjectVirtual : public virtual IfcEntity {
public:
    virtual void SetName(const wchar_t* text) = 0;
    // The project's unit assignment becomes `units` (an instance of another
    // class leaves it as it was).
    virtual void SetUnitsInContext(IfcEntity* units) = 0;
};

class IfcSiteVirtual : public virtual IfcEntity {
public:
    virtual void ClearRepresentation() = 0;
};

class VIfcRelAssigns : public virtual IfcEntity {};

class VIfcConnectionGeometry : public virtual IfcEntity {};

class VirtuaIfcParameterValue : public virtual IfcEntity {
public:
    virtual void SetValue(double value) = 0;
};

}  // namespace IFC
