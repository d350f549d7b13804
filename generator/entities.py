#!/usr/bin/env python3
"""The entity part of the schema generator: reads and checks the `entity`
declarations of a schema and emits its entity classes, their creators and the
schema's `RegisterCreators`.

gen.py owns the enumerations, selects and defined types; this module takes the
schema model gen.py has built (`gen.Schema`) and adds the entities to it. The
data form is described in generator/README.md ("Entities"). Standard library
only; the output depends on nothing but the data.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402
import relationships  # noqa: E402

DataError = gen.DataError

# Entity classes per generated translation unit. Every unit parses the
# schema header again (about a second), while each class costs about 50 ms of
# code generation; 220 classes keep the header share small at about 0.5 GB of
# compiler memory per unit.
ENTITIES_PER_UNIT = 220

PLAIN_KINDS = {"narrow", "string", "integer", "real", "logical", "boolean", "binary"}
AGGREGATE_RE = re.compile(r"^(list|set|array|bag)\[(\d+):(\d+|\?)\]$")

# The operations of a relationship that relates a list of objects; a property
# relation is such a relationship too, with more operations.
OBJECT_RELATION = [
    ("void", "AddRelatedObject", "IFC::IfcEntity* object", "AddRelatedObject({L}, object)"),
    ("int", "CollectRelatedObjects", "std::deque<IFC::IfcEntity*>& out", "CollectRelatedObjects({L}, out)"),
    ("size_t", "RelatedObjectCount", "", "RelatedObjectCount({L})"),
]

# The toolkit interfaces an entity may implement, with the operations the
# class gets for each: (result, name, parameters, body call). Every body is a
# template of ifc/core/classes/InterfaceBodies.h called with the object itself; the
# template reaches the attributes by their names. In the call, {W:Attr} is
# the writer of the enumeration that attribute Attr holds, {V} the class's
# own measure attribute (AreaValue, LengthValue ...), and {L} the list of a
# relationship's related end (RelatedObjects, RelatedCoverings ...).
INTERFACES = {
    "VirtualIfcRoot": [
        ("void", "SetRootAttributes", "const char* globalId, IFC::IfcEntity* ownerHistory, const wchar_t* name",
         "SetRootAttributes(*this, globalId, ownerHistory, name)"),
        ("const char*", "GetGlobalId", "", "GetGlobalId(*this)"),
        ("void", "SetGlobalId", "const char* text", "SetGlobalId(*this, text)"),
        ("const wchar_t*", "GetName", "", "GetName(*this)"),
    ],
    "VirtualIfcProduct": [("IFC::VirtualLocalPlacement*", "GetPlacementRoot", "",
                           "GetPlacementRoot<IfcLocalPlacement>(*this)")],
    "VirtualLocalPlacement": [
        ("void", "SetPlacementRelTo", "IFC::IfcEntity* placement", "SetPlacementRelTo(*this, placement)"),
        ("void", "SetRelativePlacement", "IFC::IfcEntity* placement", "SetRelativePlacement(*this, placement)"),
        ("IFC::IfcEntity*", "GetRelativePlacement", "", "GetRelativePlacement(*this)"),
        ("IFC::VirtualLocalPlacement*", "GetRootPlacement", "", "GetRootPlacement(*this)"),
    ],
    "VirtualIfcAxis2Placement3D": [
        ("void", "SetPlacement", "IFC::IfcEntity* location, IFC::IfcEntity* axis, IFC::IfcEntity* refDirection",
         "SetPlacement(*this, location, axis, refDirection)"),
        ("IFC::IfcEntity*", "GetAxis", "", "GetAxis(*this)"),
        ("IFC::IfcEntity*", "GetRefDirection", "", "GetRefDirection(*this)"),
    ],
    "VirtualIfcCartesianPoint": [
        ("void", "SetCoordinates", "std::vector<double> values", "SetCoordinates(*this, std::move(values))"),
        ("std::vector<double>", "GetCoordinates", "", "GetCoordinates(*this)"),
    ],
    "VirtualIfcDirection": [
        ("IFC::DirectionVector", "GetDirectionRatios", "", "GetDirectionRatios(*this)"),
        ("void", "SetDirectionRatios", "double x, double y, double z", "SetDirectionRatios(*this, x, y, z)"),
    ],
    "Prototype": [],
    "VirtualIfcPropertySet": [
        ("void", "AddProperty", "IFC::IfcEntity* property", "AddProperty<IfcProperty>(*this, property)"),
        ("IFC::IfcEntity*", "RemovePropertyByName", "std::wstring name", "RemovePropertyByName(*this, name)"),
        ("void", "ClearProperties", "", "ClearProperties(*this)"),
    ],
    "VirtualObjectRelation": OBJECT_RELATION,
    "VirtualPropertyRelation": OBJECT_RELATION + [
        ("void", "SetRelatingPropertyDefinition", "IFC::IfcEntity* definition",
         "SetRelatingPropertyDefinition<IfcPropertySetDefinition>(*this, definition)"),
        ("bool", "RemoveRelatedObjectByGlobalId", "std::string globalId",
         "RemoveRelatedObjectByGlobalId({L}, globalId)"),
    ],
    "VirtualTypeObject": [
        ("std::vector<IFC::IfcEntity*>", "GetPropertySets", "", "GetPropertySets(*this)"),
        ("bool", "AddPropertySet", "IFC::IfcEntity* set", "AddPropertySet<IfcPropertySetDefinition>(*this, set)"),
    ],
    "VIfcProperty": [
        ("std::wstring", "GetName", "", "GetPropertyName(*this)"),
        ("void", "SetName", "const wchar_t* text", "SetPropertyName(*this, text)"),
    ],
    "VIfcPropertySingleValue": [
        ("bool", "SetLabelValue", "const wchar_t* text", "SetLabelValue<IfcIdentifier>(*this, text)"),
        ("bool", "SetBooleanValue", "bool value", "SetBooleanValue<IfcBoolean>(*this, value)"),
        ("bool", "SetRealValue", "double value", "SetRealValue<IfcReal>(*this, value)"),
        ("IFC::IfcEntity*", "SetSIUnit", "int prefix, int name, bool hasPrefix, int unitType",
         "SetSIUnit<IfcSIUnit>(*this, prefix, name, hasPrefix, unitType)"),
        ("bool", "SetUnit", "IFC::VIfcNamedUnit* unit", "SetUnit(*this, unit)"),
    ],
    "VQuantityProperty": [
        ("std::wstring", "GetName", "", "GetPropertyName(*this)"),
        ("void", "SetName", "const wchar_t* text", "SetPropertyName(*this, text)"),
        ("void", "SetValue", "double value", "SetQuantityValue(*this, {V}, value)"),
        ("IFC::IfcEntity*", "SetSIUnit", "int prefix, int name, bool hasPrefix, int unitType",
         "SetSIUnit<IfcSIUnit>(*this, prefix, name, hasPrefix, unitType)"),
    ],
    "VIfcElementQuantitySet": [
        ("void", "AddQuantity", "IFC::IfcEntity* quantity", "AddQuantity<IfcPhysicalQuantity>(*this, quantity)"),
        ("IFC::IfcEntity*", "RemoveQuantityByName", "std::wstring name", "RemoveQuantityByName(*this, name)"),
    ],
    "VIfcNamedUnit": [
        ("void", "SetUnitType", "int value", "SetUnitType(*this, value)"),
        ("std::wstring", "GetUnitTypeText", "", "GetUnitTypeText(*this, {W:UnitType})"),
    ],
    "VIfcSIUnit": [
        ("std::wstring", "GetUnitText", "", "GetUnitText(*this, {W:Prefix}, {W:Name})"),
        ("std::wstring", "GetNameText", "", "GetNameText(*this, {W:Name})"),
        ("std::wstring", "GetPrefixText", "", "GetPrefixText(*this, {W:Prefix})"),
        ("void", "SetName", "int value", "SetSIName(*this, value)"),
        ("void", "SetPrefix", "IFC::OptionalEnum prefix", "SetPrefix(*this, prefix)"),
    ],
    "VIfcDerivedUnit": [
        ("void", "SetUnitType", "int value", "SetUnitType(*this, value)"),
        ("IFC::IfcEntity*", "AddElement", "IFC::VIfcNamedUnit* unit, int exponent",
         "AddElement<IfcDerivedUnitElement, IfcNamedUnit>(*this, unit, exponent)"),
    ],
    "VIfcConversionBasedUnit": [
        ("std::wstring", "GetName", "", "GetConversionName(*this)"),
        ("IFC::IfcEntity*", "SetConversion", "const wchar_t* name, double value, IFC::VIfcNamedUnit* unit",
         "SetConversion<IfcReal, IfcMeasureWithUnit>(*this, name, value, unit)"),
    ],
    "VIfcMonetaryUnit": [],
    "VirtualIfcUnitAssignment": [("void", "AddUnit", "IFC::IfcUnit* unit", "AddUnit(*this, unit)")],
    "VirtualGeometricRepresentation": [("void", "ScaleDepth", "double factor", "ScaleDepth(*this, factor)")],
    "IfcProjectVirtual": [
        ("void", "SetName", "const wchar_t* text", "SetProjectName(*this, text)"),
        ("void", "SetUnitsInContext", "IFC::IfcEntity* units", "SetUnitsInContext(*this, units)"),
    ],
    "IfcSiteVirtual": [("void", "ClearRepresentation", "", "ClearRepresentation(*this)")],
    "VIfcRelAssigns": [],
    "VIfcConnectionGeometry": [],
}
# Interfaces a class declares as non-virtual bases.
NON_VIRTUAL_INTERFACES = {"IfcProjectVirtual", "IfcSiteVirtual"}
# Interfaces whose objects are clonable: the class needs a clone= kind.
PROTOTYPE_INTERFACES = {"Prototype", "VirtualIfcPropertySet", "VIfcProperty", "VIfcPropertySingleValue",
                        "VQuantityProperty", "VIfcElementQuantitySet"}
CLONE_KINDS = {"null", "fresh", "deep"}
# Interfaces through which a relationship's list takes members.
LIST_INTERFACES = {"VirtualObjectRelation", "VirtualPropertyRelation"}

# The kinds of class the model operations ask about (the flags of the class
# table, named as ifc/core/store/SchemaClasses.h names them). A class is of a
# kind when it is one of the classes listed or a subtype of one; a select
# listed stands for every entity it lists, through its member selects too.
# The oldest schemas have no common supertype of their styles: their select
# of styles, or IfcSurfaceStyle alone, stands for it there.
CLASS_KINDS = [
    ("IFC::kStyleClass",
     ["IfcPresentationStyle", "IfcPresentationStyleAssignment", "IfcPresentationStyleSelect", "IfcSurfaceStyle"]),
    ("IFC::kRepresentationItemClass", ["IfcRepresentationItem"]),
    ("IFC::kRelationshipClass", ["IfcRelationship"]),
    # A relationship among resources: the later schemas' common supertype,
    # and the earlier schemas' classes of the kind, which have none (every
    # class named ...Relationship that is no IfcRelationship, and the
    # documents' references of applied and cost values). A time series'
    # documents, a cost value's components and a draughting callout's
    # related callout (with its subtypes: a dimension's callouts, a
    # dimension pair) are among them.
    ("IFC::kResourceRelationshipClass",
     ["IfcResourceLevelRelationship", "IfcPropertyDependencyRelationship", "IfcMaterialClassificationRelationship",
      "IfcDocumentInformationRelationship", "IfcApprovalRelationship", "IfcApprovalPropertyRelationship",
      "IfcApprovalActorRelationship", "IfcConstraintRelationship", "IfcConstraintAggregationRelationship",
      "IfcPropertyConstraintRelationship", "IfcConstraintClassificationRelationship", "IfcOrganizationRelationship",
      "IfcClassificationItemRelationship", "IfcCurrencyRelationship", "IfcAppliedValueRelationship",
      "IfcCostValueRelationship", "IfcTimeSeriesReferenceRelationship", "IfcDraughtingCalloutRelationship",
      "IfcReferencesValueDocument", "IfcReferencesCostDocument"]),
    # What says something of other resources in such a relationship: a
    # reference, a classification, a constraint, an approval.
    ("IFC::kSaysOfOthersClass",
     ["IfcExternalReference", "IfcClassification", "IfcClassificationNotation", "IfcConstraint", "IfcApproval"]),
]

ENTITY_KEYS = {"supertype", "selects", "interfaces", "clone", "derived", "collect", "hooks", "relating", "related",
               "once", "listedby", "listedonceby"}
# Options of an entity line without a value.
ENTITY_FLAGS = {"abstract"}
# Operations a schema may write by hand (in a .cpp file of its data folder).
HOOKS = {"read", "write", "collect"}


class Attribute:
    def __init__(self, name, optional, aggregates, base, where):
        self.name = name
        self.optional = optional
        self.aggregates = aggregates  # [(kind, lower, upper)], outermost first; upper -1 for "?"
        self.base = base              # plain kind or a type name
        self.where = where
        self.category = None          # plain kind, "type", "enum" or "ref"
        self.cpp_element = None       # C++ type of the innermost value
        self.plain_codec = None       # a defined type held as its plain value: the codec
        self.through_values = False   # a select that takes typed values naming instances

    def is_aggregate(self):
        return bool(self.aggregates)


class Entity:
    def __init__(self, schema, block):
        self.schema = schema
        self.name = block.name
        self.block = block
        self.supertype = None
        self.selects = []
        self.interfaces = []
        self.empty = []          # the IsEmptyAggregate test: [(attribute, live members needed)]
        self.unordered = 0       # UnorderedAttributes: a bit for each written position that is a SET or BAG
        self.clone = None
        self.clone_members = None
        self.derived = []        # inherited attributes derived in this class
        self.collect = None      # own attributes collected, when not all references are
        self.relating = None     # own attribute that is the relating end, for positional names
        self.related = None      # own attributes that are the related ends, for positional names
        self.ends = ([], [])     # a relationship's relating and related ends, inherited ones included
        self.hooks = []          # operations written by hand
        self.abstract = False    # abstract in the schema: no record may instantiate it
        self.once = []           # own attributes an instance stands in through one relationship of the class
        self.listed_by = None    # (class, attribute) one instance of which must name each instance of this one
        self.listed_once_by = None  # (class, attribute) no more than one instance of which may name one of this one
        self.attributes = []

    def where(self):
        return self.block.where()


def parse_attribute_words(words, where):
    """`Name: [opt] [list[l:h] of]... Type` as a list of words."""
    name = words[0][:-1]
    rest = words[1:]
    if not gen.NAME_RE.match(name):
        raise DataError("%s: bad attribute name %s" % (where, name))
    optional = False
    if rest and rest[0] == "opt":
        optional = True
        rest = rest[1:]
    aggregates = []
    while len(rest) >= 2 and rest[1] == "of":
        m = AGGREGATE_RE.match(rest[0])
        if not m:
            raise DataError("%s: bad aggregate %s of %s" % (where, rest[0], name))
        aggregates.append((m.group(1), int(m.group(2)), -1 if m.group(3) == "?" else int(m.group(3))))
        rest = rest[2:]
    if len(rest) != 1:
        raise DataError("%s: attribute %s needs exactly one type, got %s" % (where, name, " ".join(rest) or "none"))
    base = rest[0]
    if base not in PLAIN_KINDS and not gen.NAME_RE.match(base):
        raise DataError("%s: bad type %s of %s" % (where, base, name))
    return Attribute(name, optional, aggregates, base, where)


def parse_entity(schema_name, block):
    e = Entity(schema_name, block)
    if not gen.NAME_RE.match(block.name):
        raise DataError("%s: bad entity name %s" % (block.where(), block.name))
    for key, value in block.options:
        if key in ENTITY_FLAGS and value is None:
            e.abstract = True
            continue
        if key not in ENTITY_KEYS or not value:
            raise DataError("%s: unknown option %s (known: %s=...)" % (block.where(), key, "=..., ".join(sorted(ENTITY_KEYS))))
        if key == "supertype":
            e.supertype = value
        elif key == "selects":
            e.selects = gen.split_list(value)
        elif key == "interfaces":
            e.interfaces = gen.split_list(value)
        elif key == "clone":
            kind, _, members = value.partition(":")
            if kind not in CLONE_KINDS or (kind == "deep") != bool(members):
                raise DataError("%s: clone is null, fresh or deep:AGGREGATE" % block.where())
            e.clone = kind
            e.clone_members = members or None
        elif key == "derived":
            e.derived = gen.split_list(value)
        elif key == "collect":
            e.collect = [] if value == "none" else gen.split_list(value)
        elif key == "relating":
            e.relating = value
        elif key == "related":
            e.related = gen.split_list(value)
        elif key == "once":
            e.once = gen.split_list(value)
        elif key in ("listedby", "listedonceby"):
            owner, _, attribute = value.partition(".")
            if not owner or not attribute:
                raise DataError("%s: %s is CLASS.ATTRIBUTE" % (block.where(), key))
            if key == "listedby":
                e.listed_by = (owner, attribute)
            else:
                e.listed_once_by = (owner, attribute)
        elif key == "hooks":
            e.hooks = gen.split_list(value)
            unknown = [h for h in e.hooks if h not in HOOKS]
            if unknown:
                raise DataError("%s: unknown hook %s (known: %s)" % (block.where(), unknown[0], ", ".join(sorted(HOOKS))))
    current = None
    for word in block.body:
        if word.endswith(":"):
            if current:
                e.attributes.append(parse_attribute_words(current, block.where()))
            current = [word]
        elif current is None:
            raise DataError("%s: the body of %s starts with %s, not an attribute name" % (block.where(), e.name, word))
        else:
            current.append(word)
    if current:
        e.attributes.append(parse_attribute_words(current, block.where()))
    seen = set()
    for a in e.attributes:
        if a.name in seen:
            raise DataError("%s: %s declares %s twice" % (block.where(), e.name, a.name))
        seen.add(a.name)
    return e


# ---------------------------------------------------------------------------
# Resolution and checks

def chain(schema, e):
    """The entity and its supertypes, root first."""
    result = []
    while e is not None:
        result.append(e)
        e = schema.entity_by_name.get(e.supertype) if e.supertype else None
    return list(reversed(result))


def all_attributes(schema, e):
    return [a for c in chain(schema, e) for a in c.attributes]


def resolve_entities(schema):
    ents = schema.entity_by_name
    core_selects = dict((s.name, s.core) for s in schema.selects if s.core)
    for e in schema.entities:
        if e.supertype and e.supertype not in ents:
            raise DataError("%s: the supertype %s of %s is no entity" % (e.where(), e.supertype, e.name))
        if e.name in schema.type_by_name or e.name in schema.select_by_name or e.name in schema.enum_by_name:
            raise DataError("%s: %s is also declared as another kind of type" % (e.where(), e.name))
    for e in schema.entities:
        seen = set()
        s = e
        while s.supertype:
            if s.name in seen:
                raise DataError("%s: the supertypes of %s run in a circle" % (e.where(), e.name))
            seen.add(s.name)
            s = ents[s.supertype]
        for sel in e.selects:
            if sel not in schema.select_by_name:
                raise DataError("%s: %s names %s, which is no select" % (e.where(), e.name, sel))
            if e.name not in schema.select_by_name[sel].members["entities"]:
                raise DataError("%s: %s names %s, which does not list it" % (e.where(), e.name, sel))
        if len(set(e.selects)) != len(e.selects):
            raise DataError("%s: %s names a select twice" % (e.where(), e.name))
        for i in e.interfaces:
            if i not in INTERFACES:
                raise DataError("%s: %s implements the unknown interface %s" % (e.where(), e.name, i))
        for a in e.attributes:
            resolve_attribute(schema, e, a, core_selects)
        names = [a.name for a in e.attributes]
        for n in e.once:
            found = [a for a in e.attributes if a.name == n]
            if not found or found[0].category != "ref":
                raise DataError("%s: once=%s of %s names no own reference attribute" % (e.where(), n, e.name))
        for n in e.collect or []:
            found = [a for a in e.attributes if a.name == n]
            if not found or found[0].category != "ref":
                raise DataError("%s: collect=%s of %s names no own reference attribute" % (e.where(), n, e.name))
        inherited = [a.name for c in chain(schema, e)[:-1] for a in c.attributes]
        for n in e.derived:
            if n not in inherited:
                raise DataError("%s: derived=%s of %s names no inherited attribute" % (e.where(), n, e.name))
        if e.clone == "deep":
            found = [a for a in all_attributes(schema, e) if a.name == e.clone_members]
            if not found or len(found[0].aggregates) != 1 or found[0].category != "ref":
                raise DataError("%s: clone=deep:%s of %s names no aggregate of references" % (e.where(), e.clone_members, e.name))
        del names
    # The listing class's attributes are resolved only now.
    for e in schema.entities:
        for key, listing in (("listedby", e.listed_by), ("listedonceby", e.listed_once_by)):
            if not listing:
                continue
            owner, attribute = listing
            found = [a for a in all_attributes(schema, ents[owner]) if a.name == attribute] if owner in ents else []
            if not found or found[0].category != "ref":
                raise DataError("%s: %s=%s.%s of %s names no reference attribute of an entity"
                                % (e.where(), key, owner, attribute, e.name))
    for e in schema.entities:
        e.empty = empty_test(schema, e)
        e.unordered = unordered_positions(schema, e)
        e.ends = relationship_ends(schema, e)
    for e in schema.entities:
        if takes_members_held_once(schema, e):
            e.interfaces.append("VirtualObjectRelation")
    # Membership both ways: every entity a select lists names the select.
    for sel in schema.selects:
        for member in sel.members["entities"]:
            if member not in ents:
                raise DataError("%s: member %s of %s is no entity" % (sel.where(), member, sel.name))
            if sel.name not in ents[member].selects:
                raise DataError("%s: %s lists %s, whose selects= lack it" % (sel.where(), sel.name, member))
    # A class must not reach one select twice through its bases.
    def select_ancestors(names):
        result = []
        for n in names:
            result.append(n)
            result.extend(select_ancestors(schema.select_by_name[n].parents))
        return result
    for e in schema.entities:
        reached = [s for c in chain(schema, e) for s in select_ancestors(c.selects)]
        doubles = sorted(set(n for n in reached if reached.count(n) > 1 and not schema.select_by_name[n].core))
        if doubles:
            raise DataError("%s: %s reaches %s twice through its bases" % (e.where(), e.name, ", ".join(doubles)))
    check_registration(schema)
    # Clonable classes need a clone kind of their own or inherited.
    for e in schema.entities:
        ifaces = set(i for c in chain(schema, e) for i in c.interfaces)
        if ifaces & PROTOTYPE_INTERFACES and not any(c.clone for c in chain(schema, e)):
            raise DataError("%s: %s is a prototype and needs clone=" % (e.where(), e.name))


def resolve_attribute(schema, e, a, core_selects):
    base = a.base
    where = "%s: %s.%s" % (e.where(), e.name, a.name)
    if base in PLAIN_KINDS:
        a.category = base
        a.cpp_element = {"narrow": "const char*", "string": "const wchar_t*", "integer": "int64_t",
                         "real": "double", "logical": "int32_t", "boolean": "int32_t",
                         "binary": "const char*"}[base]
        if base == "narrow" and (a.aggregates or a.optional):
            raise DataError("%s: a narrow string is single and mandatory" % where)
        if base in ("logical", "boolean") and a.aggregates:
            raise DataError("%s: no aggregates of %s" % (where, base))
    elif base in schema.entity_by_name:
        a.category = "ref"
        a.cpp_element = base + "*"
    elif base in schema.select_by_name:
        a.category = "ref"
        a.cpp_element = (core_selects.get(base) or base) + "*"
        a.through_values = gen.takes_values_naming_instances(schema, base)
    elif base in schema.type_by_name:
        a.category = "type"
        plain = gen.plain_value(schema, base)
        a.cpp_element = plain[0] if plain else base
        a.plain_codec = plain[1] if plain else None
    elif base in schema.enum_by_name:
        a.category = "enum"
        a.cpp_element = "int32_t"
        en = schema.enum_by_name[base]
        if a.aggregates and (en.home.no_read or en.home.no_parse):
            raise DataError("%s: an aggregate of %s needs its token reader" % (where, base))
        # The members of an aggregate are written by the plain writer.
        if a.optional and not a.aggregates and not en.optional_writer.needs_optional:
            raise DataError("%s: %s is held optionally but its enumeration is not declared optional" % (where, base))
    else:
        raise DataError("%s: unknown type %s" % (where, base))
    if len(a.aggregates) > 2:
        raise DataError("%s: at most two aggregate levels" % where)


def check_registration(schema):
    names = registration_order(schema)
    classes = set(e.name for e in schema.entities) | set(t.name for t in schema.types)
    if schema.registration is not None:
        # A written order must name every class once and nothing else.
        where, seen = schema.registration.where(), set()
        for n in names:
            if n not in classes:
                raise DataError("%s: %s is no entity or defined type of %s" % (where, n, schema.name))
            if n in seen:
                raise DataError("%s: %s is registered twice" % (where, n))
            seen.add(n)
        missing = sorted(classes - seen)
        if missing:
            raise DataError("%s: the registration leaves out %s" % (where, ", ".join(missing)))
    upper = [n.upper() for n in names]
    if len(set(upper)) != len(upper):
        raise DataError("%s: two registered names differ only in case" % schema.name)
    # Every entity and defined type exactly once, and nothing else.
    if len(set(names)) != len(names) or set(names) != classes:
        raise DataError("%s: the registration order does not hold every class exactly once" % schema.name)


def registration_order(schema):
    """The order a registration block of the schema states; otherwise the
    members of the selects (selects in name order, their entity and type
    members in name order, or in written order for a schema whose line says
    written-order, each name at its first appearance), then every other
    entity in name order. Names compare byte by byte."""
    if schema.registration is not None:
        return list(schema.registration.body)
    done, result = set(), []
    for sel in sorted(schema.selects, key=lambda s: s.name):
        members = sel.written if schema.written_order else sorted(sel.members["entities"] + sel.members["types"])
        for member in members:
            if member not in done:
                done.add(member)
                result.append(member)
    for e in sorted(schema.entities, key=lambda e: e.name):
        if e.name not in done:
            done.add(e.name)
            result.append(e.name)
    for t in schema.types:
        if t.name not in done:
            raise DataError("%s: the defined type %s is in no select and would not be registered" % (t.where(), t.name))
    return result


# ---------------------------------------------------------------------------
# Emission helpers

def member_type(a):
    t = a.cpp_element
    for _ in a.aggregates:
        t = "IFC::ListHolder<%s>" % t
    if a.optional:
        if a.aggregates:
            return "IFC::OptionalListHolder<%s>" % t[len("IFC::ListHolder<"):-1]
        if a.category == "enum":
            return "IFC::OptionalEnum"
        if a.category in ("ref", "string"):
            return "IFC::OptionalRefHolder<%s>" % t
        return "IFC::OptionalHolder<%s>" % t
    return t


def member_init(a):
    if a.aggregates or a.optional:
        return ""
    if a.category == "type":
        return gen.INITIAL_VALUES.get(a.cpp_element, "")
    return {"narrow": " = nullptr", "string": ' = L""', "integer": " = 0", "real": " = 0.0", "logical": " = 0",
            "boolean": " = 0", "binary": ' = ""', "enum": " = 0", "ref": " = nullptr"}.get(a.category, "")


def codec(schema, a):
    """The element codec of EntityAttributeIO.h for the innermost value."""
    c = a.category
    if c == "ref":
        inner = "IFC::RefCodec<%s>" % a.cpp_element[:-1]
    elif c == "type":
        inner = a.plain_codec or "IFC::TypeCodec<%s>" % a.cpp_element
    elif c in gen.PLAIN_CODECS:
        # Held as a defined type's plain value is, so that a value missing
        # where one is required is reported and written back "$".
        inner = "IFC::HeldCodec<%s>" % gen.PLAIN_CODECS[c]
    elif c == "enum":
        w = schema.enum_by_name[a.base].writer
        inner = "IFC::EnumCodec<&%s, &%s::Write%s>" % (gen.enum_function(schema, a.base, "Read"), w.schema, w.name)
    else:
        return None
    for kind, _, _ in a.aggregates[1:]:
        inner = "IFC::ListCodec<%s, %s>" % (inner, members_order(kind))
    return inner


def members_order(kind):
    """LIST and ARRAY keep their members' places, so one that cannot be read
    leaves the aggregate out whole; SET and BAG lose only the member."""
    return "IFC::Members::Ordered" if kind in ("list", "array") else "IFC::Members::Unordered"


def read_statement(schema, a, m):
    c = a.category
    if c == "narrow":
        return "%s = parser.ReadNarrowString();" % m
    if c == "enum" and not a.aggregates:
        en = schema.enum_by_name[a.base]
        if en.home.no_read:
            # No token reader: the text goes to the enumeration's parser.
            reader = "[](StepParser& p) { return IFC::ReadEnumerationByText(p, &%s::Parse%s, &%s, %d); }" % (
                en.home.schema, en.home.name, gen.enum_function(schema, a.base, "Write"), en.home.fallback)
            if a.optional:
                return "%s = IFC::ReadOptionalEnumeration(parser, %s);" % (m, reader)
            return "%s = (%s)(parser);" % (m, reader)
        reader = gen.enum_function(schema, a.base, "Read")
        if a.optional:
            return "%s = IFC::ReadOptionalEnumeration(parser, &%s);" % (m, reader)
        return "%s = %s(parser);" % (m, reader)
    if c in ("logical", "boolean"):
        reader = gen.enum_function(schema, "LogicalDataType" if c == "logical" else "BooleanDataType", "Read")
        if a.optional:
            return "IFC::ReadOptionalTruthValue(parser, %s, &%s);" % (m, reader)
        return "%s = %s(parser);" % (m, reader)
    k = codec(schema, a)
    if a.aggregates:
        order = members_order(a.aggregates[0][0])
        if a.optional:
            if a.aggregates[0][1] >= 1:
                return "IFC::ReadOptionalListWith<%s, %s, true>(parser, kReferenceSchema, %s);" % (k, order, m)
            return "IFC::ReadOptionalListWith<%s, %s>(parser, kReferenceSchema, %s);" % (k, order, m)
        return "%s = IFC::ReadListWith<%s, %s>(parser, kReferenceSchema);" % (m, k, order)
    if a.optional:
        return "IFC::ReadOptionalValue<%s>(parser, kReferenceSchema, %s);" % (k, m)
    return "%s::Read(parser, kReferenceSchema, %s);" % (k, m)


def write_statement(schema, a, m):
    c = a.category
    if c == "narrow":
        return 'writer.WriteNarrowString(%s ? %s : "");' % (m, m)
    if c == "enum" and not a.aggregates:
        en = schema.enum_by_name[a.base]
        if a.optional:
            w = en.optional_writer
            return "IFC::WriteText(writer, %s::WriteOptional%s(%s));" % (w.schema, w.name, m)
        w = en.writer
        return "IFC::WriteText(writer, %s::Write%s(%s));" % (w.schema, w.name, m)
    if c in ("logical", "boolean"):
        writer = gen.enum_function(schema, "LogicalDataType" if c == "logical" else "BooleanDataType", "Write")
        if a.optional:
            return "if (%s.has) IFC::WriteText(writer, %s(%s.value)); else IFC::WriteUnset(writer);" % (m, writer, m)
        return "IFC::WriteText(writer, %s(%s));" % (writer, m)
    k = codec(schema, a)
    if a.aggregates:
        if a.optional:
            # An aggregate that needs a member and has none left is unset.
            if a.aggregates[0][1] >= 1:
                return "IFC::WriteOptionalListWith<%s, true>(writer, %s);" % (k, m)
            return "IFC::WriteOptionalListWith<%s>(writer, %s);" % (k, m)
        return "IFC::WriteListWith<%s>(writer, %s);" % (k, m)
    if a.optional:
        return "IFC::WriteOptionalValue<%s>(writer, %s);" % (k, m)
    return "%s::Write(writer, %s);" % (k, m)


def collect_statement(a, m):
    if a.category != "ref":
        return None

    def report(entity, optional):
        # A typed value given where the select takes one reports the
        # instances it names, not itself (IFC::CollectThroughValue).
        if a.through_values:
            return "IFC::CollectThroughValue(out, %s, %s);" % (entity, optional)
        return "out.push_back({%s, %s});" % (entity, optional)
    if not a.aggregates:
        if a.optional:
            return "if (%s.has) %s" % (m, report(m + ".value", "true"))
        return "if (%s) %s" % (m, report(m, "false"))
    target = m + (".list" if a.optional else "")
    prefix = "if (%s.has) " % m if a.optional else ""
    if len(a.aggregates) == 1:
        return prefix + "for (auto* member : %s.items) %s" % (target, report("member", "true"))
    return prefix + ("for (const auto& inner : %s.items) for (auto* member : inner.items) %s" % (
        target, report("member", "true")))


def collected_attributes(e):
    """The attributes whose references CollectReferences reports."""
    if e.collect is None:
        return e.attributes
    return [a for name in e.collect for a in e.attributes if a.name == name]


def overrides_collect(schema, e):
    """A class overrides CollectReferences when it has operations of its own
    and either is a root, writes its own, or reports references of its own
    attributes: one that would only call its supertype's inherits it, which
    spares every such class a function and its thunk, and every instance of
    it a call on each pass over the references."""
    if not own_operations(schema, e):
        return False
    if not e.supertype or "collect" in e.hooks:
        return True
    return any(collect_statement(a, a.name) for a in collected_attributes(e))


def needs_members(a):
    """A mandatory aggregate of references whose lower bound asks for at
    least one member: written with fewer live members than that, it would
    break its schema, so its instance is not written (IsEmptyAggregate)."""
    return (len(a.aggregates) == 1 and not a.optional and a.category == "ref" and a.aggregates[0][1] >= 1)


def empty_test(schema, e):
    """The aggregates of e's IsEmptyAggregate test, inherited ones included,
    with the live members each needs (its lower bound). An attribute that e
    derives is written "*", never as an aggregate, and is not tested."""
    return [(a.name, a.aggregates[0][1]) for c in chain(schema, e) for a in c.attributes
            if needs_members(a) and a.name not in e.derived]


def overrides_empty_test(schema, e):
    """A root declares the test; a subtype only when its test differs from
    its supertype's (an aggregate of its own, or one it derives)."""
    if not e.supertype:
        return True
    return e.empty != schema.entity_by_name[e.supertype].empty


# The aggregate kinds whose members have no order: a SET, and a BAG, which
# may hold a member more than once and has no order either. A LIST or an
# ARRAY says something by its order.
UNORDERED_AGGREGATES = {"set", "bag"}


def unordered_positions(schema, e):
    """The positions, inherited attributes first as WriteAttributes writes
    them, whose attribute is an aggregate without order (its outer
    aggregate: a set of lists is a set whose lists keep their order), as
    the bits of UnorderedAttributes: two instances that hold its members
    in another order hold the same."""
    mask = 0
    for position, a in enumerate(all_attributes(schema, e)):
        if not a.aggregates or a.aggregates[0][0] not in UNORDERED_AGGREGATES:
            continue
        if position >= 64:
            raise DataError("%s: %s of %s stands at position %d; UnorderedAttributes holds 64" % (
                e.where(), a.name, e.name, position))
        mask |= 1 << position
    return mask


def overrides_unordered(schema, e):
    """A class declares UnorderedAttributes where its positions differ from
    its supertype's (the entity base answers none)."""
    inherited = schema.entity_by_name[e.supertype].unordered if e.supertype else 0
    return e.unordered != inherited


def own_ends(e):
    """The own attributes of e that are ends of a relationship: its relating
    end and its related ones. The schemas name them Relating... and
    Related...; a class whose attributes have positional names says which
    are which (relating=, related=)."""
    refs = [a for a in e.attributes if a.category == "ref"]
    by_name = dict((a.name, a) for a in refs)
    if e.relating is not None or e.related is not None:
        for n in ([e.relating] if e.relating else []) + (e.related or []):
            if n not in by_name:
                raise DataError("%s: relating= or related= of %s names %s, no own reference attribute" % (
                    e.where(), e.name, n))
        relating = [by_name[e.relating]] if e.relating else []
        related = [by_name[n] for n in e.related or []]
    else:
        relating = [a for a in refs if a.name.startswith("Relating")]
        related = [a for a in refs if a.name.startswith("Related")]
    for a in relating + related:
        if len(a.aggregates) > 1:
            raise DataError("%s: the end %s of %s is an aggregate of aggregates" % (e.where(), a.name, e.name))
        if a.aggregates and a.through_values:
            raise DataError("%s: the end %s of %s is an aggregate of a select that takes typed values naming "
                            "instances" % (e.where(), a.name, e.name))
    return relating, related


def takes_members_held_once(schema, e):
    """Whether e is a relationship whose schema holds each member of its
    related list to one relationship of the class (once= on that list),
    named by name, that no interface of its own or inherited lets take a
    member: it gets the list operations, so that every such class takes the
    member a merge hands on to the relationship its written copy's model
    relates it by, as a covering's model relates it to the wall a later copy
    writes."""
    classes = chain(schema, e)
    if any(set(c.interfaces) & LIST_INTERFACES for c in classes):
        return False
    if any(c.relating is not None or c.related is not None for c in classes):
        return False
    related = set(e.ends[1])
    return any(a.name in e.once and a.name in related and a.aggregates for a in e.attributes)


def relationship_ends(schema, e):
    """The ends by which a relationship (a subtype of IfcRelationship) is
    decided, own and inherited: ([relating], [related]). It goes when its
    relating end, or every instance its related ends name, is deleted,
    whether the schema makes the end required or optional; its other
    references (a connection's geometry, a boundary's parent) are no ends.
    Empty for every other class."""
    classes = chain(schema, e)
    if not any(c.name == "IfcRelationship" for c in classes):
        return ([], [])
    relating, related = [], []
    for c in classes:
        own_relating, own_related = own_ends(c)
        relating += own_relating
        related += own_related
    if len(relating) > 1:
        raise DataError("%s: %s has more than one relating end: %s" % (
            e.where(), e.name, ", ".join(a.name for a in relating)))
    return ([a.name for a in relating], [a.name for a in related])


def end_argument(schema, e, name):
    """How LostItsEnds hands an end to IFC::AllGone: one that may hold a
    typed value naming instances, through the value (IFC::ThroughValue)."""
    a = next(a for a in all_attributes(schema, e) if a.name == name)
    return "IFC::ThroughValue(%s)" % name if a.through_values else name


def member_lists(schema, e):
    """The own lists of instances of a relationship among resources, each
    with its position (inherited attributes first, as WriteAttributes
    writes them): TakeListMember adds a member to one, as a merge hands a
    later copy's member to the written copy of its relationship. Empty for
    every other class."""
    if "IFC::kResourceRelationshipClass" not in kinds_of(schema, e):
        return []
    inherited = len(all_attributes(schema, e)) - len(e.attributes)
    return [(inherited + i, a) for i, a in enumerate(e.attributes)
            if a.category == "ref" and len(a.aggregates) == 1 and not a.through_values]


def overrides_ends_test(schema, e):
    """A relationship declares LostItsEnds where its ends differ from its
    supertype's."""
    if not e.ends[0] and not e.ends[1]:
        return False
    return not e.supertype or e.ends != schema.entity_by_name[e.supertype].ends


def declared_bounds(e, a):
    """Constructor bounds: a mandatory SET of references and the aggregate of
    the empty test get the declared bounds; every other aggregate keeps -1."""
    if not a.aggregates or a.optional or a.category != "ref":
        return None
    kind, lower, upper = a.aggregates[0]
    if kind == "set" or needs_members(a):
        return (lower, upper)
    return None


HEADER_NOTE = gen.HEADER_NOTE


def ordered_entities(schema):
    done, result = set(), []

    def visit(e):
        if e.name in done:
            return
        if e.supertype:
            visit(schema.entity_by_name[e.supertype])
        done.add(e.name)
        result.append(e)
    for e in schema.entities:
        visit(e)
    return result


def class_table_order(schema):
    """Every entity right before its subtypes, roots and siblings by name:
    the subtypes of a class are the entries that follow it."""
    children = {}
    for e in schema.entities:
        children.setdefault(e.supertype, []).append(e)
    result = []

    def visit(e):
        result.append(e)
        for child in sorted(children.get(e.name, []), key=lambda c: c.name):
            visit(child)
    for root in sorted(children.get(None, []), key=lambda c: c.name):
        visit(root)
    return result


def select_entities(schema, name, seen=None):
    """The entities a select lists, directly or through its member selects."""
    seen = set() if seen is None else seen
    if name in seen:
        return set()
    seen.add(name)
    sel = schema.select_by_name[name]
    found = set(sel.members["entities"])
    for member in sel.members["selects"]:
        found |= select_entities(schema, member, seen)
    return found


# The roles in which a relationship holds an instance once (an inverse
# attribute the schema bounds to one names it), as ifc/core/store/
# SchemaClasses.h names their flags; a subtype that declares nothing of its
# own holds them as its supertype does.
HELD_ONCE_FLAGS = ("IFC::kHoldsMembersOnce", "IFC::kHoldsRelatedOnce", "IFC::kHoldsRelatingOnce",
                   "IFC::kHoldsFirstOnce")
INHERITS_ONCE_FLAG = "IFC::kHoldsOnceAsSupertype"


def held_once_roles(schema, e):
    """The held-once flags e's own once= attributes give, in the terms the
    merge reads a relationship by: a member of its related aggregate; its
    related instance, the last of the instances it must name; its relating
    instance, where that is the one instance it must name beside its
    aggregate; or the first of several it must name (a port's connection to
    its element), or both the first and the last (a port's connection to
    another port, which holds each port once). An owner history, which
    every root may name, is none of them. An optional attribute is a role
    no flag holds, and a class that is no objectified relationship has none
    (whole_of_one reads its once=)."""
    if not e.once or not is_relationship(schema, e):
        return []
    named = [a for a in all_attributes(schema, e) if a.category == "ref" and not a.aggregates and not a.optional
             and a.base != "IfcOwnerHistory"]
    roles = set()
    for n in e.once:
        a = [x for x in e.attributes if x.name == n][0]
        if a.aggregates:
            roles.add(HELD_ONCE_FLAGS[0])
        elif a.optional or a not in named:
            continue
        elif len(named) > 1 and a is named[-1]:
            roles.add(HELD_ONCE_FLAGS[1])
        elif len(named) == 1:
            roles.add(HELD_ONCE_FLAGS[2])
        elif a is named[0]:
            roles.add(HELD_ONCE_FLAGS[3])
    return [f for f in HELD_ONCE_FLAGS if f in roles]


def whole_of_one(schema, e):
    """Whether e is a relationship among resources whose whole the schema
    lets be the whole of one relationship of the class only: the data's
    once= on its whole's attribute (a material's RelatesTo, a document's
    IsPointer, a classification item's IsClassifyingItemIn are bounded to
    one). An organization or an approval relates to any number of others.
    Such a once= gives no held-once flag: those are objectified
    relationships' roles."""
    whole = whole_of_resources(schema, e)
    return bool(whole) and any(whole.name in c.once for c in chain(schema, e))


def held_once_flags(schema, e):
    """e's own held-once flags, or, where it declares no attribute, those
    of its supertype with the mark that they are its supertype's."""
    own = held_once_roles(schema, e)
    if own or e.attributes or not e.supertype:
        return own
    inherited = held_once_flags(schema, schema.entity_by_name[e.supertype])
    return [f for f in inherited if f != INHERITS_ONCE_FLAG] + [INHERITS_ONCE_FLAG] if inherited else []


def is_relationship(schema, e):
    """Whether e is an objectified relationship (CLASS_KINDS)."""
    return any(c.name == "IfcRelationship" for c in chain(schema, e))


def kinds_of(schema, e):
    """The CLASS_KINDS e is of, as their C++ flags."""
    ancestors = set(c.name for c in chain(schema, e))
    flags = []
    for flag, names in CLASS_KINDS:
        roots = set()
        for name in names:
            if name in schema.select_by_name:
                roots |= select_entities(schema, name)
            elif name in schema.entity_by_name:
                roots.add(name)
        if ancestors & roots:
            flags.append(flag)
    return flags


def class_kinds(schema, e):
    """The flags of e's class table entry, as C++ ("0" for none): its
    CLASS_KINDS, then whether it is abstract (a flag of the class alone,
    which its subtypes do not inherit)."""
    ancestors = set(c.name for c in chain(schema, e))
    flags = kinds_of(schema, e)
    if whole_of_one(schema, e):
        flags.append("IFC::kWholeOfOneClass")
    flags += held_once_flags(schema, e)
    if e.abstract:
        flags.append("IFC::kAbstractClass")
    flags += relationships.policy_flags(schema, e, ancestors)
    return " | ".join(flags) or "0"


def listed_by(schema, e, once=False):
    """The class one instance of which the schema requires to name each
    instance of e (an inverse attribute bounded from one, whose referrer is
    a resource: a segment is listed by a composite curve), as e or its
    nearest supertype declares it (listedby=), or None. With `once`, the
    class no more than one instance of which may name one of e (an inverse
    attribute bounded to one, whose referrer is no relationship: an IFC2X3
    property set is listed by one type; listedonceby=)."""
    for c in reversed(chain(schema, e)):
        listing = c.listed_once_by if once else c.listed_by
        if listing:
            return listing[0]
    return None


def emit_class_table(schema, c):
    """The schema's class table (SchemaClasses.h) and its registration."""
    relationships.check_policy(schema, lambda e: is_relationship(schema, e))
    order = class_table_order(schema)
    index = dict((e.name, i) for i, e in enumerate(order))
    subtypes = [0] * len(order)
    for e in order:
        s = e.supertype
        while s:
            subtypes[index[s]] += 1
            s = schema.entity_by_name[s].supertype
    c.append("// Every entity class, each right before its subtypes.")
    c.append("const IFC::SchemaClass kClasses[%d] = {" % len(order))
    for i, e in enumerate(order):
        supertype = "&kClasses[%d]" % index[e.supertype] if e.supertype else "nullptr"
        listed, listed_once = listed_by(schema, e), listed_by(schema, e, once=True)
        listed = ", &kClasses[%d]" % index[listed] if listed else (", nullptr" if listed_once else "")
        listed += ", &kClasses[%d]" % index[listed_once] if listed_once else ""
        c.append('    {L"%s", %s, %d, %s%s},' % (e.name, supertype, subtypes[i], class_kinds(schema, e), listed))
    c.append("};")
    c.append("const std::type_info* const kCppClasses[%d] = {" % len(order))
    for e in order:
        c.append("    &typeid(%s)," % e.name)
    c.append("};")
    c.append('const IFC::SchemaClassTable kClassTable = {L"%s", kClasses, kCppClasses, %d};' % (schema.name, len(order)))
    c.append("const IFC::ClassTableRegistration kClassRegistration(kClassTable);")


def class_bases(schema, e):
    bases = ["public virtual IFC::IfcComplexType"]
    if e.supertype:
        bases.append("public %s" % e.supertype)
    for sel in e.selects:
        core = schema.select_by_name[sel].core
        bases.append("public virtual %s" % core if core else "public %s" % sel)
    for i in e.interfaces:
        if i in NON_VIRTUAL_INTERFACES:
            bases.append("public IFC::%s" % i)
        else:
            bases.append("public virtual IFC::%s" % i)
    return bases


def own_operations(schema, e):
    """Whether the class needs its own attribute operations."""
    return bool(e.attributes) or not e.supertype or bool(e.derived) or bool(e.hooks) or e.collect is not None


def clone_of(schema, e):
    """The clone kind that applies to e (its own or the nearest inherited)."""
    for c in reversed(chain(schema, e)):
        if c.clone:
            return c
    return None


def is_rooted(schema, e):
    return any(a.name == "GlobalId" and a.category == "narrow" for a in all_attributes(schema, e))


# Relationships among resources of one class that make neither end a whole:
# an exchange rate relates two currencies as equals, and a unit may take
# part in any number of them.
RELATING_AS_EQUALS = {"IfcCurrencyRelationship"}


# The attributes of a relationship among resources that name a total and
# what makes it up, under names of their own (IFC2X2 and IFC2X3's applied
# value relationship: a cost is the sum of its components).
WHOLE_OF_COMPONENTS = ("ComponentOfTotal", "Components")


def whole_of_resources(schema, e):
    """The attribute of a relationship among resources (an entity without
    GlobalId) that names the resource it makes a whole of the others it
    relates: its Relating... attribute, when its Related... attribute names
    resources of that same class (a composite material and its constituents,
    a document and its children, an approval or organization and the ones
    related to it). A kept whole keeps them, whoever else used them. A
    relationship whose relating resource is of another class than the related
    ones (an external reference, a constraint or an approval attached to
    resources) only attaches it to them, and one of RELATING_AS_EQUALS makes
    no whole: None. A total and its components (WHOLE_OF_COMPONENTS) are a
    whole and its parts too. Declared where the two attributes are; a subtype
    inherits it."""
    if is_rooted(schema, e) or e.name in RELATING_AS_EQUALS:
        return None
    relating = [a for a in e.attributes if (a.name.startswith("Relating") or a.name == WHOLE_OF_COMPONENTS[0])
                and a.category == "ref" and not a.aggregates and a.base in schema.entity_by_name]
    related = [a for a in e.attributes if (a.name.startswith("Related") or a.name == WHOLE_OF_COMPONENTS[1])
               and a.category == "ref"]
    if len(relating) != 1 or len(related) != 1 or related[0].base != relating[0].base:
        return None
    return relating[0]


# The attributes of a relationship among resources that name what it says
# something of, where that is no whole of the others it relates: the
# resources a reference, an approval or a constraint is attached to, the
# constraint a classification classifies, the time series or the values a
# document is referenced by. The other ends (the reference, the approval,
# the constraint, the classification, the document) are what it says.
SUBJECT_ATTRIBUTES = {"RelatedResourceObjects", "ClassifiedConstraint", "ReferencedTimeSeries", "ReferencingValues"}


def subjects_of_resources(schema, e):
    """The own attributes of a relationship among resources (an entity
    without GlobalId) that name what it says something of (SUBJECT_ATTRIBUTES):
    it is written where one of them is, with the others of its ends, and
    its lists of them hold those written. None for a relationship that makes
    a whole of the others it relates (the whole is what it says something
    of) and for every other class. A subtype inherits them."""
    if is_rooted(schema, e) or whole_of_resources(schema, e):
        return []
    return [a for a in e.attributes if a.name in SUBJECT_ATTRIBUTES and a.category == "ref"]


# The attributes of a relationship among resources that name a value of what
# it says rather than what it says it of: an exchange rate's date and
# source, an approval actor's actor and role. Such a value is written with
# the relationship, whoever else named it (the date of a left-out wall's
# approval that the project's rate was also taken on), and never makes it go.
VALUE_ATTRIBUTES = {"RateDateTime", "RateSource", "Actor", "Role"}


def values_of_resources(schema, e):
    """The own reference attributes of a relationship among resources (an
    entity of the resource relationship kind, without GlobalId) that name a
    value of its statement (VALUE_ATTRIBUTES). A subtype inherits them."""
    if is_rooted(schema, e) or "IFC::kResourceRelationshipClass" not in kinds_of(schema, e):
        return []
    return [a for a in e.attributes if a.name in VALUE_ATTRIBUTES and a.category == "ref" and not a.aggregates]


def end_named_once(schema, e):
    """The single end of a relationship among resources, other than its
    whole, that the schema lets be named by one relationship of the class
    only: the data's once= on it (an IFC2X3 time series documented by one
    reference relationship, a material classified by one). Declared where
    the attribute is; a subtype inherits it."""
    if is_rooted(schema, e) or "IFC::kResourceRelationshipClass" not in kinds_of(schema, e) or not e.once:
        return None
    whole = whole_of_resources(schema, e)
    for a in e.attributes:
        if a.name in e.once and a.category == "ref" and not a.aggregates and not a.optional and a is not whole:
            return a
    return None


def emit_entities(schema, files):
    if not schema.entities:
        return
    ns = schema.name
    ents = ordered_entities(schema)
    h = [HEADER_NOTE % ns, "#pragma once", "", "#include <cstdint>", "#include <deque>", "#include <string>",
         "#include <vector>", "", '#include "%s/DefinedTypes.h"' % ns, '#include "ifc/core/classes/Interfaces.h"', "",
         "namespace %s {" % ns, ""]
    for e in sorted(schema.entities, key=lambda e: e.name):
        h.append("class %s;" % e.name)
    h.append("")
    for e in ents:
        h.append("class %s : %s {" % (e.name, ", ".join(class_bases(schema, e))))
        h.append("public:")
        needs_ctor = any(declared_bounds(e, a) for a in e.attributes)
        if needs_ctor:
            h.append("    %s();" % e.name)
        h.append("    const wchar_t* GetTypeName() const override;")
        h.append("    void Destroy() override;")
        if overrides_collect(schema, e):
            h.append("    void CollectReferences(IFC::ReferenceQueue& out) override;")
        if own_operations(schema, e):
            h.append("    void ReadAttributes(StepParser& parser) override;")
            h.append("    void WriteAttributes(StepWriter& writer) override;")
        if overrides_empty_test(schema, e):
            h.append("    bool IsEmptyAggregate() override;")
        if whole_of_resources(schema, e):
            h.append("    IFC::IfcEntity* WholeOfRelatedResources() override;")
        if subjects_of_resources(schema, e):
            h.append("    void SubjectsOfRelatedResources(std::vector<IFC::IfcEntity*>& out) override;")
        if values_of_resources(schema, e):
            h.append("    void ValuesOfRelatedResources(std::vector<IFC::IfcEntity*>& out) override;")
        if end_named_once(schema, e):
            h.append("    IFC::IfcEntity* EndNamedOnce() override;")
        if overrides_unordered(schema, e):
            h.append("    uint64_t UnorderedAttributes() const override;")
        if overrides_ends_test(schema, e):
            h.append("    bool LostItsEnds() override;")
        if member_lists(schema, e):
            h.append("    bool TakeListMember(size_t position, IFC::IfcEntity* member) override;")
        for i in e.interfaces:
            for ret, name, params, _ in INTERFACES[i]:
                h.append("    %s %s(%s) override;" % (ret, name, params))
        if e.clone:
            h.append("    IFC::IfcEntity* Clone() override;")
        if e.attributes or e.derived:
            h.append("")
        for a in e.attributes:
            h.append("    %s %s%s;" % (member_type(a), a.name, member_init(a)))
        if e.derived:
            # A new instance derives them all; reading says which were given.
            h.append("    // The inherited attributes that were given as derived (\"*\") or not at all.")
            h.append("    uint32_t derivedUnset = %du;" % ((1 << len(e.derived)) - 1))
        h.append("};")
        h.append("")
    h.append("// The creators of the entity classes.")
    for e in sorted(schema.entities, key=lambda e: e.name):
        h.append("IFC::IfcEntity* Create%s(MemoryPool* pool);" % e.name)
    h.append("")
    h.append("// Enters every entity and defined-type creator under its upper-case name.")
    h.append("void RegisterCreators(StepParser* parser, void* unused);")
    h.append("// The upper-case names RegisterCreators enters, in its order.")
    h.append("extern const NamedCreator kRegisteredCreators[%d];" % len(registration_order(schema)))
    h.append("")
    h.append("}  // namespace %s" % ns)
    files["%s/Entities.h" % ns] = "\n".join(h) + "\n"

    enum_schemas = sorted(set(e2.schema for e2 in schema.enumerations for e2 in [e2.home, e2.writer, e2.optional_writer] if e2))
    includes = ['#include "%s/Entities.h"' % ns] + ['#include "%s/Enumerations.h"' % s for s in enum_schemas] + [
        '#include "ifc/core/classes/EntityAttributeIO.h"', '#include "ifc/core/classes/GeneratedValueIO.h"', '#include "ifc/core/classes/InterfaceBodies.h"',
        '#include "ifc/core/io/StepParser.h"', '#include "ifc/core/io/StepWriter.h"']
    units = [ents[i:i + ENTITIES_PER_UNIT] for i in range(0, len(ents), ENTITIES_PER_UNIT)]
    for index, unit in enumerate(units):
        c = [HEADER_NOTE % ns] + includes + ["", "namespace %s {" % ns, ""]
        for e in unit:
            emit_class_body(schema, e, c)
        c.append("}  // namespace %s" % ns)
        files["%s/Entities_%d.cpp" % (ns, index)] = "\n".join(c) + "\n"

    order = registration_order(schema)
    c = [HEADER_NOTE % ns, "#include <typeinfo>", "", '#include "%s/Entities.h"' % ns,
         '#include "ifc/core/io/StepParser.h"', '#include "ifc/core/store/SchemaClasses.h"', "",
         "namespace %s {" % ns, ""]
    c.append("const NamedCreator kRegisteredCreators[%d] = {" % len(order))
    for n in order:
        c.append('    {"%s", Create%s},' % (n.upper(), n))
    c.append("};")
    c.append("")
    c.append("void RegisterCreators(StepParser* parser, void*) {")
    c.append("    for (const NamedCreator& entry : kRegisteredCreators) parser->creatorMap[entry.name] = entry.create;")
    c.append("}")
    c.append("")
    c.append("namespace {")
    c.append('const SchemaRegistration kRegistration(L"%s", RegisterCreators);' % ns)
    c.append("")
    emit_class_table(schema, c)
    c.append("}  // namespace")
    c.append("")
    c.append("}  // namespace %s" % ns)
    files["%s/Registration.cpp" % ns] = "\n".join(c) + "\n"


def append_collector(c, n, method, attrs, supertype=None):
    """A method putting the instances `attrs` name into `out`: a list's
    members, an optional attribute where it is set, any other where it is
    not null; the supertype's own first where it has some."""
    c.append("void %s::%s(std::vector<IFC::IfcEntity*>& out) {" % (n, method))
    if supertype:
        c.append("    %s::%s(out);" % (supertype, method))
    for a in attrs:
        if a.is_aggregate():
            c.append("    for (auto* member : %s.items) out.push_back(member);" % a.name)
        elif a.optional:
            c.append("    if (%s.has && %s.value) out.push_back(%s.value);" % (a.name, a.name, a.name))
        else:
            c.append("    if (%s) out.push_back(%s);" % (a.name, a.name))
    c.append("}")


def emit_class_body(schema, e, c):
    n = e.name
    c.append('const wchar_t* %s::GetTypeName() const { return L"%s"; }' % (n, n))
    c.append("void %s::Destroy() { IFC::DestroyExactly(this); }" % n)
    c.append("IFC::IfcEntity* Create%s(MemoryPool*) { return new %s(); }" % (n, n))
    bounds = [(a, declared_bounds(e, a)) for a in e.attributes if declared_bounds(e, a)]
    if bounds:
        c.append("%s::%s() {" % (n, n))
        for a, (lower, upper) in bounds:
            c.append("    %s.lower = %d;" % (a.name, lower))
            c.append("    %s.upper = %d;" % (a.name, upper))
        c.append("}")
    if own_operations(schema, e):
        sup = e.supertype
        if "collect" not in e.hooks and overrides_collect(schema, e):
            c.append("void %s::CollectReferences(IFC::ReferenceQueue& out) {" % n)
            if sup:
                c.append("    %s::CollectReferences(out);" % sup)
            for a in collected_attributes(e):
                s = collect_statement(a, a.name)
                if s:
                    c.append("    " + s)
            c.append("}")
        if e.derived:
            emit_derived_io(schema, e, c)
        else:
            if "read" not in e.hooks:
                c.append("void %s::ReadAttributes(StepParser& parser) {" % n)
                if sup:
                    c.append("    %s::ReadAttributes(parser);" % sup)
                for a in e.attributes:
                    c.append("    " + read_statement(schema, a, a.name))
                c.append("}")
            if "write" not in e.hooks:
                c.append("void %s::WriteAttributes(StepWriter& writer) {" % n)
                if sup:
                    c.append("    %s::WriteAttributes(writer);" % sup)
                for a in e.attributes:
                    c.append("    " + write_statement(schema, a, a.name))
                c.append("}")
    if overrides_empty_test(schema, e):
        tests = " || ".join("IFC::HasTooFewLive(%s, %d)" % (x, needed) for x, needed in e.empty)
        c.append("bool %s::IsEmptyAggregate() { return %s; }" % (n, tests or "false"))
    if overrides_ends_test(schema, e):
        tests = ["IFC::AllGone(%s)" % ", ".join(end_argument(schema, e, n) for n in names) for names in e.ends if names]
        c.append("bool %s::LostItsEnds() { return %s; }" % (n, " || ".join(tests)))
    if overrides_unordered(schema, e):
        c.append("uint64_t %s::UnorderedAttributes() const { return 0x%xu; }" % (n, e.unordered))
    lists = member_lists(schema, e)
    if lists:
        c.append("bool %s::TakeListMember(size_t position, IFC::IfcEntity* member) {" % n)
        c.append("    switch (position) {")
        for position, a in lists:
            c.append("    case %d: return IFC::Bodies::AddRelatedObject(%s, member);" % (position, a.name))
        c.append("    default: return %s;" % (
            "%s::TakeListMember(position, member)" % e.supertype if e.supertype else "false"))
        c.append("    }")
        c.append("}")
    whole = whole_of_resources(schema, e)
    if whole:
        c.append("IFC::IfcEntity* %s::WholeOfRelatedResources() { return %s; }" % (n, whole.name))
    subjects = subjects_of_resources(schema, e)
    if subjects:
        append_collector(c, n, "SubjectsOfRelatedResources", subjects)
    once = end_named_once(schema, e)
    if once:
        c.append("IFC::IfcEntity* %s::EndNamedOnce() { return %s; }" % (n, once.name))
    values = values_of_resources(schema, e)
    if values:
        inherited = e.supertype and values_of_resources(schema, schema.entity_by_name[e.supertype])
        append_collector(c, n, "ValuesOfRelatedResources", values, e.supertype if inherited else None)
    for i in e.interfaces:
        for ret, name, params, call in INTERFACES[i]:
            call = "IFC::Bodies::" + interface_call(schema, e, call)
            c.append("%s %s::%s(%s) { %s%s; }" % (ret, n, name, params, "" if ret == "void" else "return ", call))
    if e.clone:
        if e.clone == "null":
            c.append("IFC::IfcEntity* %s::Clone() { return nullptr; }" % n)
        else:
            c.append("IFC::IfcEntity* %s::Clone() {" % n)
            c.append("    auto* copy = new %s(*this);" % n)
            c.append("    IFC::ResetEntityPart(*copy);")
            if is_rooted(schema, e):
                c.append("    IFC::Bodies::GiveNewGlobalId(*copy);")
            if e.clone == "deep":
                c.append("    IFC::Bodies::CloneMembers(copy->%s);" % e.clone_members)
            c.append("    return copy;")
            c.append("}")
    # Descendants of a cloning class clone as their own class.
    parent_clone = clone_of(schema, e)
    if not e.clone and parent_clone and parent_clone.clone != "null":
        raise DataError("%s: %s inherits clone=%s of %s and needs its own clone= so that a copy keeps its class" % (
            e.where(), n, parent_clone.clone, parent_clone.name))
    c.append("")


def interface_call(schema, e, call):
    """Resolves the placeholders of a body call for class e."""
    attrs = dict((a.name, a) for a in all_attributes(schema, e))

    def writer(match):
        a = attrs.get(match.group(1))
        if a is None or a.category != "enum":
            raise DataError("%s: %s needs an enumeration attribute %s for its interface" % (e.where(), e.name, match.group(1)))
        w = schema.enum_by_name[a.base].writer
        return "&%s::Write%s" % (w.schema, w.name)
    call = re.sub(r"\{W:(\w+)\}", writer, call)
    if "{V}" in call:
        values = [a.name for a in e.attributes if a.category == "type" and a.name.endswith("Value") and not a.optional]
        if len(values) != 1:
            raise DataError("%s: %s needs exactly one own measure attribute ...Value for its interface" % (e.where(), e.name))
        call = call.replace("{V}", values[0])
    if "{L}" in call:
        related = set(e.ends[1])
        lists = [a.name for a in all_attributes(schema, e) if a.name in related and a.aggregates]
        if len(lists) != 1:
            raise DataError("%s: %s needs exactly one related end that is a list for its interface, has %s"
                            % (e.where(), e.name, lists))
        call = call.replace("{L}", lists[0])
    return call


def emit_derived_io(schema, e, c):
    """A class whose inherited attributes are derived reads and writes its
    whole record itself: a derived position left unset ("*" or "$"), or whose
    value cannot be read (a reference to nothing, a value of another kind),
    is written back "*"."""
    n = e.name
    attrs = all_attributes(schema, e)
    if len(e.derived) > 32:
        raise DataError("%s: too many derived attributes" % e.where())
    bit = dict((name, 1 << i) for i, name in enumerate(e.derived))
    c.append("void %s::ReadAttributes(StepParser& parser) {" % n)
    c.append("    derivedUnset = 0;")
    for a in attrs:
        if a.name in bit:
            c.append("    if (IFC::TakeUnset(parser) || !IFC::ReadDerived(parser, [&] {")
            c.append("            " + read_statement(schema, a, a.name))
            c.append("            return IFC::HoldsDerivedValue(%s);" % a.name)
            c.append("        })) {")
            c.append("        derivedUnset |= %du;" % bit[a.name])
            c.append("        %s%s;" % (a.name, member_init(a) or " = {}"))
            c.append("    }")
        else:
            c.append("    " + read_statement(schema, a, a.name))
    c.append("}")
    c.append("void %s::WriteAttributes(StepWriter& writer) {" % n)
    for a in attrs:
        if a.name in bit:
            c.append("    if (derivedUnset & %du) IFC::WriteDerived(writer); else %s" % (bit[a.name], write_statement(schema, a, a.name)))
        else:
            c.append("    " + write_statement(schema, a, a.name))
    c.append("}")


# ---------------------------------------------------------------------------
# Loading

def attach(schema, blocks):
    """Adds the entity declarations of one schema to gen's schema model."""
    schema.entities = []
    schema.entity_by_name = {}
    for block in blocks:
        e = parse_entity(schema.name, block)
        if e.name in schema.entity_by_name:
            raise DataError("%s: %s declared twice" % (e.where(), e.name))
        schema.entities.append(e)
        schema.entity_by_name[e.name] = e
    schema.entity_names = set(schema.entity_by_name)


def main(argv):
    """Runs the whole generator (gen.py), which reads the entities through
    this module."""
    return gen.main(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
