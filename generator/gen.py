#!/usr/bin/env python3
"""Generates the C++ of the schema class sets from the data under ifc/schemas/.

Usage:
    gen.py --data DIR --out DIR             check the data and write the sources
    gen.py --data DIR --out DIR --list      print the files a run writes, one a line
    gen.py --data DIR --check               check the data only

The data format is described in generator/README.md. Only the Python standard
library is used. The output depends on nothing but the data and this script:
the same data gives the same bytes, and a file whose text is unchanged is not
rewritten, so an edit recompiles only the translation units it touches.
"""

import argparse
import os
import re
import sys

if __name__ == "__main__":
    # entities.py imports this module as "gen": let it find this very one.
    sys.modules.setdefault("gen", sys.modules["__main__"])

# The schemas in the order that decides where a shared enumeration's functions
# live: the first schema of this list that has the enumeration with exactly the
# same texts and numbers is its home, and every later one calls the home's
# functions.
SCHEMA_ORDER = [
    "IFC4X1", "IFC2X2_FINAL", "IFC4X2", "IFC2X2_PLATFORM", "IFC2X3",
    "IFC4X3_ADD2", "IFC4X4", "IFC4", "IFC2X_FINAL",
]

# Enumerations per generated translation unit: large enough that the number of
# compiler runs stays small, small enough that two cores share the work.
ENUMS_PER_UNIT = 240

# The reader keeps a type name or an enumeration value of 64 characters at
# most (StepTokenizer::kLongestName) and reads a longer one as one no schema
# has: a longer name here could never be read from a file.
NAME_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]{0,63}$")
VALUE_RE = re.compile(r"^[A-Z][A-Z0-9_]{0,63}$")


class DataError(Exception):
    pass


# ---------------------------------------------------------------------------
# Reading the data files

class Block:
    """One declaration: a keyword line at column 0 and its indented body."""

    def __init__(self, path, line, kind, name, options):
        self.path = path
        self.line = line
        self.kind = kind
        self.name = name
        self.options = options  # list of (key, value or None) in written order
        self.body = []          # whitespace-separated words of the body lines

    def where(self):
        return "%s:%d" % (self.path, self.line)


def read_blocks(path):
    blocks = []
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            if not text[0].isspace():
                words = text.split()
                if len(words) < 2:
                    raise DataError("%s:%d: a declaration needs a keyword and a name" % (path, number))
                options = []
                for word in words[2:]:
                    key, sep, value = word.partition("=")
                    options.append((key, value if sep else None))
                current = Block(path, number, words[0], words[1], options)
                blocks.append(current)
            else:
                if current is None:
                    raise DataError("%s:%d: indented line outside a declaration" % (path, number))
                current.body.extend(text.split())
    return blocks


# ---------------------------------------------------------------------------
# Enumerations

ENUM_FLAGS = {"optional", "no-parse", "no-read", "quiet-text", "quiet-token", "own-writer", "own-optional-writer",
              "own-reader"}
ENUM_KEYS = {"fallback", "writer", "optional-writer", "accept"}


class Enumeration:
    def __init__(self, schema, block):
        self.schema = schema
        self.name = block.name
        self.block = block
        self.values = []   # (text, number) in comparison order
        self.accept = []   # (text, number): accepted after the values, never written
        self.fallback = None
        self.optional = False
        self.no_parse = False
        self.no_read = False
        self.quiet_text = False
        self.quiet_token = False
        self.own_writer = False
        self.own_optional_writer = False
        self.own_reader = False
        self.writer_ref = None           # (schema or None, name) of another enumeration's writer
        self.optional_writer_ref = None
        # Resolved later.
        self.home = None                 # the Enumeration whose functions serve this one
        self.listing = None              # the first Enumeration with this listing: its writers serve this one
        self.writer = None               # Enumeration whose Write<E> writes this one, or None
        self.optional_writer = None      # Enumeration whose WriteOptional<E> writes it, or None
        self.needs_optional = False      # some schema served holds it as an OPTIONAL attribute

    def where(self):
        return self.block.where()

    def signature(self):
        return tuple(self.values)

    def write_map(self):
        return dict((n, t) for t, n in self.values)


def parse_reference(text, where):
    schema, sep, name = text.rpartition("::")
    if sep and schema not in SCHEMA_ORDER:
        raise DataError("%s: unknown schema in %s" % (where, text))
    if not NAME_RE.match(name):
        raise DataError("%s: bad type name %s" % (where, text))
    return (schema or None, name)


def parse_enumeration(schema, block):
    e = Enumeration(schema, block)
    if not NAME_RE.match(block.name):
        raise DataError("%s: bad enumeration name %s" % (block.where(), block.name))
    numbered = None
    seen_texts = set()
    seen_numbers = set()
    for position, word in enumerate(block.body):
        text, sep, number = word.partition("=")
        if not VALUE_RE.match(text):
            raise DataError("%s: bad value text %s" % (block.where(), text))
        if numbered is None:
            numbered = bool(sep)
        elif numbered != bool(sep):
            raise DataError("%s: either every value of %s has a number or none has" % (block.where(), e.name))
        value = int(number) if sep else position
        if text in seen_texts:
            raise DataError("%s: %s lists %s twice" % (block.where(), e.name, text))
        if value in seen_numbers:
            raise DataError("%s: %s gives the number %d twice" % (block.where(), e.name, value))
        if value < 0:
            raise DataError("%s: negative number in %s" % (block.where(), e.name))
        seen_texts.add(text)
        seen_numbers.add(value)
        e.values.append((text, value))
    if not e.values:
        raise DataError("%s: %s has no values" % (block.where(), e.name))
    for key, value in block.options:
        if key in ENUM_FLAGS:
            if value is not None:
                raise DataError("%s: %s takes no value" % (block.where(), key))
            setattr(e, key.replace("-", "_"), True)
        elif key in ENUM_KEYS:
            if not value:
                raise DataError("%s: %s needs a value" % (block.where(), key))
            if key == "fallback":
                if value.isdigit():
                    e.fallback = int(value)
                else:
                    found = [n for t, n in e.values if t == value]
                    if not found:
                        raise DataError("%s: fallback %s is no value of %s" % (block.where(), value, e.name))
                    e.fallback = found[0]
            elif key == "writer":
                e.writer_ref = parse_reference(value, block.where())
            elif key == "optional-writer":
                e.optional_writer_ref = parse_reference(value, block.where())
            elif key == "accept":
                text, sep, target = value.partition(":")
                found = [n for t, n in e.values if t == target]
                if not sep or not found or not VALUE_RE.match(text):
                    raise DataError("%s: accept needs TEXT:VALUE with a value of %s" % (block.where(), e.name))
                if text in seen_texts or any(t == text for t, _ in e.accept):
                    raise DataError("%s: accepted text %s is already listed" % (block.where(), text))
                e.accept.append((text, found[0]))
        else:
            raise DataError("%s: unknown option %s" % (block.where(), key))
    if e.fallback is None:
        # The number of the last value compared.
        e.fallback = e.values[-1][1]
    if e.no_read and e.optional:
        raise DataError("%s: %s has no reader, so no attribute can hold it optionally" % (block.where(), e.name))
    if e.no_parse and not e.quiet_text:
        raise DataError("%s: %s has no value-text parser, so its reader must be quiet-text" % (block.where(), e.name))
    return e


# ---------------------------------------------------------------------------
# Selects and defined types

class Select:
    def __init__(self, schema, block):
        self.schema = schema
        self.name = block.name
        self.block = block
        self.parents = []
        self.members = {"selects": [], "entities": [], "types": []}
        self.written = []  # the entity and type members in the order the body lists them
        self.core = None  # a toolkit class that plays the select's part in every schema

    def where(self):
        return self.block.where()


def split_list(value):
    return [v for v in value.split(",") if v]


def parse_select(schema, block):
    sel = Select(schema, block)
    if not NAME_RE.match(block.name):
        raise DataError("%s: bad select name %s" % (block.where(), block.name))
    for key, value in block.options:
        if key == "parents" and value:
            sel.parents = split_list(value)
        elif key == "core" and value:
            sel.core = value
        else:
            raise DataError("%s: unknown option %s" % (block.where(), key))
    group = None
    for word in block.body:
        if word.endswith(":"):
            group = word[:-1]
            if group not in sel.members:
                raise DataError("%s: member group %s: is none of selects:, entities:, types:" % (block.where(), group))
            continue
        if group is None:
            raise DataError("%s: members of %s come after selects:, entities: or types:" % (block.where(), sel.name))
        if not NAME_RE.match(word):
            raise DataError("%s: bad member name %s" % (block.where(), word))
        if any(word in names for names in sel.members.values()):
            raise DataError("%s: %s lists %s twice" % (block.where(), sel.name, word))
        sel.members[group].append(word)
        if group != "selects":
            sel.written.append(word)
    return sel


# Value kinds of defined types: kind -> C++ member type (None: no member).
SIMPLE_KINDS = {
    "real": "double",
    "number": "double",
    # 64 bits hold every 32-bit value a file may give and, beside them, the
    # missing mark (IFC::kMissingInteger).
    "integer": "int64_t",
    # Kept as written in the file ("0FF" with its quotes), written back unchanged.
    "binary": "const char*",
    "string": "const wchar_t*",
    "boolean": "int32_t",
    "logical": "int32_t",
    "list-real": "IFC::ListHolder<double>",
    "list-integer": "IFC::ListHolder<int64_t>",
    "null": None,
}
TYPED_KINDS = {"wraps", "list", "set-of-refs"}
# The enumerations whose values the boolean and logical kinds hold.
UNSET_LISTINGS = {"boolean": "BooleanDataType", "logical": "LogicalDataType"}


class DefinedType:
    def __init__(self, schema, block):
        self.schema = schema
        self.name = block.name
        self.block = block
        self.kind = None
        self.of = None  # the type named by wraps=, list= or set-of-refs=
        self.selects = []
        self.bases = []          # selects the class derives from: its own and those of the types it wraps
        self.unset = None        # boolean and logical: the text an unset value reads as
        self.unset_value = None  # its number, resolved against the schema's listing

    def where(self):
        return self.block.where()


def parse_type(schema, block):
    t = DefinedType(schema, block)
    if not NAME_RE.match(block.name):
        raise DataError("%s: bad type name %s" % (block.where(), block.name))
    if block.body:
        raise DataError("%s: a type has no body" % block.where())
    for key, value in block.options:
        if key == "selects" and value:
            t.selects = split_list(value)
        elif key == "unset" and value:
            t.unset = value
        elif key in SIMPLE_KINDS and value is None or key in TYPED_KINDS and value:
            if t.kind:
                raise DataError("%s: %s has two value kinds" % (block.where(), t.name))
            t.kind = key
            t.of = value
        else:
            raise DataError("%s: unknown option %s" % (block.where(), key))
    if not t.kind:
        raise DataError("%s: %s needs a value kind (one of %s)" % (
            block.where(), t.name, ", ".join(sorted(list(SIMPLE_KINDS) + [k + "=" for k in TYPED_KINDS]))))
    if t.unset and t.kind not in UNSET_LISTINGS:
        raise DataError("%s: unset= serves only the boolean and logical kinds" % block.where())
    return t


def check_selects_and_types(schema):
    sels, types = schema.select_by_name, schema.type_by_name
    for sel in schema.selects:
        if sel.core and (sel.parents or sel.members["selects"] or sel.members["types"]):
            raise DataError("%s: %s is the toolkit's %s; only entities can be its members" % (sel.where(), sel.name, sel.core))
        for parent in sel.parents:
            if parent not in sels or sels[parent].core:
                raise DataError("%s: parent %s of %s is no select with a class" % (sel.where(), parent, sel.name))
            if sel.name not in sels[parent].members["selects"]:
                raise DataError("%s: %s names %s as parent, but %s does not list it" % (sel.where(), sel.name, parent, parent))
        for member in sel.members["selects"]:
            if member not in sels or sels[member].core:
                raise DataError("%s: member %s of %s is no select with a class" % (sel.where(), member, sel.name))
            if sel.name not in sels[member].parents:
                raise DataError("%s: %s lists %s, whose parents= lack it" % (sel.where(), sel.name, member))
        for member in sel.members["types"]:
            if member not in types:
                raise DataError("%s: member %s of %s is no defined type" % (sel.where(), member, sel.name))
            if sel.name not in types[member].selects:
                raise DataError("%s: %s lists %s, whose selects= lack it" % (sel.where(), sel.name, member))
        if schema.entity_names:
            for member in sel.members["entities"]:
                if member not in schema.entity_names:
                    raise DataError("%s: member %s of %s is no entity" % (sel.where(), member, sel.name))
    for t in schema.types:
        if len(set(t.selects)) != len(t.selects):
            raise DataError("%s: %s names a select twice" % (t.where(), t.name))
        for name in t.selects:
            if name not in sels or sels[name].core:
                raise DataError("%s: %s names %s, which is no select" % (t.where(), t.name, name))
            if t.name not in sels[name].members["types"]:
                raise DataError("%s: %s names %s, which does not list it" % (t.where(), t.name, name))
        if t.kind in ("wraps", "list"):
            inner = types.get(t.of)
            if inner is None:
                raise DataError("%s: %s holds %s, which is no defined type" % (t.where(), t.name, t.of))
            if t.kind == "wraps" and inner.kind not in ("real", "integer", "number"):
                raise DataError("%s: %s can wrap only a numeric defined type" % (t.where(), t.name))
        if t.kind == "set-of-refs" and schema.entity_names and t.of not in schema.entity_names:
            raise DataError("%s: %s refers to %s, which is no entity" % (t.where(), t.name, t.of))
        if t.unset:
            listing = schema.enum_by_name.get(UNSET_LISTINGS[t.kind])
            found = [n for text, n in listing.values if text == t.unset] if listing else []
            if not found:
                raise DataError("%s: unset=%s of %s is no value of %s" % (t.where(), t.unset, t.name, UNSET_LISTINGS[t.kind]))
            t.unset_value = found[0]
    # A class must not reach one select twice through non-virtual bases, or
    # casts to that select would be ambiguous.
    def ancestors(names, depth=0):
        if depth > len(sels):
            raise DataError("%s: the select parents run in a circle" % schema.name)
        result = []
        for n in names:
            result.append(n)
            result.extend(ancestors(sels[n].parents, depth + 1))
        return result
    # A defined type over another is a specialisation of it: its value stands
    # wherever the wider type's may (IfcPositiveLengthMeasure where a select
    # lists IfcLengthMeasure), so its class derives from the selects of every
    # type it wraps as well. A select it reaches already, or one that would
    # make it reach a select twice, is left out: such a value is then a value
    # the position cannot take, which the reader reports.
    for t in schema.types:
        t.bases = list(t.selects)
        inner = t
        while inner.kind == "wraps" and inner.of in types:
            inner = types[inner.of]
            for name in inner.selects:
                reached = set(ancestors(t.bases))
                if name not in reached and not set(ancestors([name])) & reached:
                    t.bases.append(name)
    for owner, bases in [(s.name, s.parents) for s in schema.selects] + [(t.name, t.bases) for t in schema.types]:
        reached = ancestors(bases)
        if owner in reached:
            raise DataError("%s: the select parents of %s run in a circle" % (schema.name, owner))
        doubles = sorted(set(n for n in reached if reached.count(n) > 1))
        if doubles:
            raise DataError("%s: %s reaches %s twice through its bases" % (schema.name, owner, ", ".join(doubles)))
    # Wrapped and listed types must not run in a circle either.
    for t in schema.types:
        seen = {t.name}
        inner = t
        while inner.kind in ("wraps", "list"):
            inner = types[inner.of]
            if inner.name in seen:
                raise DataError("%s: %s holds itself" % (t.where(), t.name))
            seen.add(inner.name)


# ---------------------------------------------------------------------------
# One schema's data

SCHEMA_KEYS = {"enumerations", "own-enumerations", "selects", "types", "entities", "registered"}
# Flags of the schema line. written-order: the registration takes the members
# of each select in the order its body lists them, not in name order.
# refuse-bare-integer: a bare INTEGER where a reference stands is a wrong
# argument, also where dimensional exponents are expected.
SCHEMA_FLAGS = {"written-order", "refuse-bare-integer"}


class Schema:
    def __init__(self, name):
        self.name = name
        self.expect = {}
        self.written_order = False
        self.refuse_bare_integer = False
        self.enumerations = []
        self.enum_by_name = {}
        self.selects = []
        self.select_by_name = {}
        self.types = []
        self.type_by_name = {}
        self.entity_names = set()  # filled by entities.attach from the entity blocks
        self.entity_blocks = []
        self.entities = []
        self.entity_by_name = {}
        self.registration = None   # the block that states the registration order, if the data gives one


def load_schema(root, name):
    folder = os.path.join(root, name)
    schema = Schema(name)
    files = sorted(f for f in os.listdir(folder) if f.endswith(".txt"))
    for file in files:
        for block in read_blocks(os.path.join(folder, file)):
            if block.kind == "schema":
                if block.name != name:
                    raise DataError("%s: schema %s declared in the folder of %s" % (block.where(), block.name, name))
                for key, value in block.options:
                    if key in SCHEMA_FLAGS and value is None:
                        setattr(schema, key.replace("-", "_"), True)
                        continue
                    if key not in SCHEMA_KEYS or value is None or not value.isdigit():
                        raise DataError("%s: expected count KEY=N with KEY one of %s, or a flag of %s" % (
                            block.where(), sorted(SCHEMA_KEYS), sorted(SCHEMA_FLAGS)))
                    # The schema line may be split over the files of a
                    # folder, but each count is stated once: a second value
                    # would silently replace the first.
                    if key in schema.expect:
                        raise DataError("%s: the count %s is already given for %s" % (block.where(), key, name))
                    schema.expect[key] = int(value)
            elif block.kind == "enum":
                e = parse_enumeration(name, block)
                if e.name in schema.enum_by_name:
                    raise DataError("%s: %s declared twice (first at %s)" % (e.where(), e.name, schema.enum_by_name[e.name].where()))
                schema.enumerations.append(e)
                schema.enum_by_name[e.name] = e
            elif block.kind == "select":
                sel = parse_select(name, block)
                if sel.name in schema.select_by_name or sel.name in schema.type_by_name:
                    raise DataError("%s: %s declared twice" % (sel.where(), sel.name))
                schema.selects.append(sel)
                schema.select_by_name[sel.name] = sel
            elif block.kind == "type":
                t = parse_type(name, block)
                if t.name in schema.type_by_name or t.name in schema.select_by_name:
                    raise DataError("%s: %s declared twice" % (t.where(), t.name))
                schema.types.append(t)
                schema.type_by_name[t.name] = t
            elif block.kind == "entity":
                schema.entity_blocks.append(block)
            elif block.kind == "registration":
                if block.name != name:
                    raise DataError("%s: registration of %s in the folder of %s" % (block.where(), block.name, name))
                if block.options:
                    raise DataError("%s: a registration takes no options" % block.where())
                if schema.registration is not None:
                    raise DataError("%s: the registration order of %s is already given at %s" % (
                        block.where(), name, schema.registration.where()))
                schema.registration = block
            else:
                raise DataError("%s: unknown declaration %s" % (block.where(), block.kind))
    if not schema.expect:
        raise DataError("%s: no schema line with the counts to check" % folder)
    return schema


# ---------------------------------------------------------------------------
# Resolution and checks across schemas

def resolve(schemas):
    by_name = dict((s.name, s) for s in schemas)
    ordered = [by_name[n] for n in SCHEMA_ORDER if n in by_name]

    def reading(e):
        return (e.accept, e.fallback, e.no_parse, e.no_read, e.quiet_text, e.quiet_token)

    # Homes: the first schema in the order with the same listing.
    homes = {}  # (name, signature) -> Enumeration
    readers = {}  # (name, signature) -> the enumerations that read it with functions of their own, in order
    for schema in ordered:
        for e in schema.enumerations:
            key = (e.name, e.signature())
            home = homes.get(key)
            if home is None:
                if e.own_reader:
                    raise DataError("%s: %s is read by its own functions already; own-reader serves only a listing "
                                    "that an earlier schema has" % (e.where(), e.name))
                homes[key] = e
                readers[key] = [e]
                e.home = e
                e.listing = e
            elif e.own_reader:
                # Its own reading of a shared listing; the writers stay the
                # earlier schema's.
                e.home = e
                e.listing = home
                readers[key].append(e)
            else:
                # Read by the first schema that reads the listing the same
                # way: the home, or an earlier schema with a reader of its own.
                same = [r for r in readers[key] if reading(r) == reading(e)]
                if not same:
                    raise DataError("%s: %s lists the texts of %s::%s but reads them differently; "
                                    "give it other texts or the same reading options" % (e.where(), e.name, home.schema, e.name))
                e.home = same[0]
                e.listing = home

    def find(ref, e, what):
        schema_name, name = ref
        if schema_name is None:
            schema_name = e.schema
        schema = by_name.get(schema_name)
        if schema is None:
            raise DataError("%s: the %s %s::%s belongs to a schema without data" % (e.where(), what, schema_name, name))
        target = schema.enum_by_name.get(name)
        if target is None:
            raise DataError("%s: the %s %s::%s does not exist" % (e.where(), what, schema_name, name))
        return target

    def check_same_texts(e, w):
        if w.write_map() != e.write_map():
            raise DataError("%s: %s::%s writes other texts or numbers than %s lists" % (e.where(), w.schema, w.name, e.name))

    # The schema that holds each writer: the home, unless a schema keeps one of
    # its own for a shared listing.
    for schema in ordered:
        for e in schema.enumerations:
            e.writes_itself = e.own_writer or e.listing is e
            e.writes_optional_itself = e.own_writer or e.own_optional_writer or e.listing is e

    for schema in ordered:
        for e in schema.enumerations:
            if e.writer_ref:
                target = find(e.writer_ref, e, "writer")
                w = target if target.writes_itself else target.listing
                if w.writer_ref or w is e:
                    raise DataError("%s: the writer of %s must be an enumeration that writes itself" % (e.where(), e.name))
                check_same_texts(e, w)
                e.writer = w
            elif e.writes_itself:
                e.writer = e
            else:
                e.writer = e.listing.writer  # an earlier schema's, already resolved
            if e.optional_writer_ref:
                target = find(e.optional_writer_ref, e, "optional writer")
                w = target if target.writes_optional_itself else target.listing
                if w.optional_writer_ref or w is e:
                    raise DataError("%s: the optional writer of %s must be an enumeration that writes itself" % (e.where(), e.name))
                check_same_texts(e, w)
                e.optional_writer = w
            elif e.writes_optional_itself:
                e.optional_writer = e
            else:
                e.optional_writer = e.listing.optional_writer
            if e.optional:
                e.optional_writer.needs_optional = True

    # A select played by a toolkit class has one reader, in the first schema
    # that declares it; every other select has its own in each schema.
    core_readers = set()
    for schema in ordered:
        for sel in schema.selects:
            sel.emits_reader = not sel.core or sel.core not in core_readers
            if sel.core:
                core_readers.add(sel.core)

    return ordered


def check_counts(schema):
    import entities
    counts = {
        "enumerations": len(schema.enumerations),
        "own-enumerations": sum(1 for e in schema.enumerations if e.home is e),
        "selects": sum(1 for sel in schema.selects if not sel.core),
        "types": len(schema.types),
        "entities": len(schema.entities),
        "registered": len(entities.registration_order(schema)) if schema.entities else 0,
    }
    for key, expected in sorted(schema.expect.items()):
        if key not in counts:
            raise DataError("%s: no data of kind %s is generated yet, so its count cannot be checked" % (schema.name, key))
        if counts[key] != expected:
            raise DataError("%s: %d %s, expected %d" % (schema.name, counts[key], key, expected))


# ---------------------------------------------------------------------------
# Emission

def wide(text):
    return 'L"' + text + '"'


def table_name(e):
    return "k" + e.name


def enum_table(e, out):
    """The constant tables of one enumeration, in an unnamed namespace."""
    t = table_name(e)
    out.append("constexpr IFC::EnumerationValue %sValues[] = {" % t)
    for text, number in e.values:
        out.append("    {%s, %d}," % (wide(text), number))
    out.append("};")
    if e.accept:
        out.append("constexpr IFC::EnumerationValue %sAccepted[] = {" % t)
        for text, number in e.accept:
            out.append("    {%s, %d}," % (wide(text), number))
        out.append("};")
    size = max(n for _, n in e.values) + 1
    by_number = e.write_map()
    out.append("constexpr const wchar_t* %sTexts[] = {" % t)
    for n in range(size):
        out.append("    %s," % (wide("." + by_number[n] + ".,") if n in by_number else "nullptr"))
    out.append("};")
    out.append("constexpr IFC::EnumerationTable %s = {" % t)
    out.append("    %s, %sValues, %d, %s, %d, %sTexts, %d, %d, %s, %s," % (
        wide(e.name), t, len(e.values),
        (t + "Accepted") if e.accept else "nullptr", len(e.accept),
        t, size, e.fallback,
        "true" if e.quiet_text else "false", "true" if e.quiet_token else "false"))
    out.append("};")


def functions_of(e):
    """The functions that e's schema emits for e, by kind."""
    result = []
    if not e.no_parse and e.home is e:
        result.append("parse")
    if not e.no_read and e.home is e:
        result.append("read")
    if e.writer is e:
        result.append("write")
    if e.optional_writer is e and e.needs_optional:
        result.append("optional")
    return result


def declarations(e):
    lines = []
    for kind in functions_of(e):
        if kind == "parse":
            lines.append("int Parse%s(StepParser& parser, std::wstring text);" % e.name)
        elif kind == "read":
            lines.append("int Read%s(StepParser& parser);" % e.name)
        elif kind == "write":
            lines.append("std::wstring Write%s(int value);" % e.name)
        elif kind == "optional":
            lines.append("std::wstring WriteOptional%s(IFC::OptionalEnum value);" % e.name)
    return lines


def definitions(e):
    t = table_name(e)
    lines = []
    for kind in functions_of(e):
        if kind == "parse":
            lines.append("int Parse%s(StepParser& parser, std::wstring text) { return IFC::ParseEnumeration(%s, parser, text); }" % (e.name, t))
        elif kind == "read":
            lines.append("int Read%s(StepParser& parser) { return IFC::ReadEnumeration(%s, parser); }" % (e.name, t))
        elif kind == "write":
            lines.append("std::wstring Write%s(int value) { return IFC::WriteEnumeration(%s, value); }" % (e.name, t))
        elif kind == "optional":
            if e.writer is e:
                lines.append("std::wstring WriteOptional%s(IFC::OptionalEnum value) { return IFC::WriteOptionalEnumeration(%s, value); }" % (e.name, t))
            else:
                # The writer of the equal listing writes the set value.
                lines.append("std::wstring WriteOptional%s(IFC::OptionalEnum value) {" % e.name)
                lines.append('    return value.has ? %s::Write%s(value.value) : std::wstring(L"$,");' % (e.writer.schema, e.writer.name))
                lines.append("}")
    return lines


HEADER_NOTE = "// Generated by generator/gen.py from ifc/schemas/%s/. Do not edit.\n"


def emit_schema(schema):
    """Returns {relative path: text} for one schema's enumeration functions."""
    files = {}
    emitted = [e for e in schema.enumerations if functions_of(e)]
    foreign = sorted(set(e.writer.schema for e in emitted if e.writer is not e and e.writer.schema != schema.name))
    # Header: the functions that live in this schema's namespace.
    h = [HEADER_NOTE % schema.name, "#pragma once", "", "#include <string>", ""]
    h.append("class StepParser;")
    h.append("namespace IFC { struct OptionalEnum; }")
    h.append("")
    h.append("namespace %s {" % schema.name)
    h.append("")
    for e in emitted:
        h.extend(declarations(e))
    h.append("")
    h.append("}  // namespace %s" % schema.name)
    files["%s/Enumerations.h" % schema.name] = "\n".join(h) + "\n"

    units = [emitted[i:i + ENUMS_PER_UNIT] for i in range(0, len(emitted), ENUMS_PER_UNIT)] or [[]]
    for index, unit in enumerate(units):
        c = [HEADER_NOTE % schema.name, '#include "%s/Enumerations.h"' % schema.name]
        for other in foreign:
            c.append('#include "%s/Enumerations.h"' % other)
        c.append('#include "ifc/core/classes/EnumerationIO.h"')
        c.append('#include "ifc/core/classes/Interfaces.h"')
        c.append("")
        c.append("namespace %s {" % schema.name)
        c.append("namespace {")
        c.append("")
        for e in unit:
            enum_table(e, c)
            c.append("")
        c.append("}  // namespace")
        c.append("")
        for e in unit:
            c.extend(definitions(e))
        c.append("")
        c.append("}  // namespace %s" % schema.name)
        files["%s/Enumerations_%d.cpp" % (schema.name, index)] = "\n".join(c) + "\n"
    return files


# ---------------------------------------------------------------------------
# Emission of selects and defined types

TYPES_PER_UNIT = 120


def ordered_selects(schema):
    """Parents before the selects that derive from them; otherwise data order."""
    done, result = set(), []

    def visit(sel):
        if sel.name in done:
            return
        for parent in sel.parents:
            visit(schema.select_by_name[parent])
        done.add(sel.name)
        result.append(sel)
    for sel in schema.selects:
        visit(sel)
    return result


def ordered_types(schema):
    """Held types before the types that hold them; otherwise data order."""
    done, result = set(), []

    def visit(t):
        if t.name in done:
            return
        if t.kind in ("wraps", "list"):
            visit(schema.type_by_name[t.of])
        done.add(t.name)
        result.append(t)
    for t in schema.types:
        visit(t)
    return result


def enum_function(schema, enum_name, kind):
    """The qualified name of an enumeration function as this schema calls it."""
    e = schema.enum_by_name.get(enum_name)
    if e is None:
        raise DataError("%s: BOOLEAN and LOGICAL values need the enumeration %s" % (schema.name, enum_name))
    owner = e.home if kind == "Read" else e.writer
    return "%s::%s%s" % (owner.schema, kind, owner.name)


def reference_element(schema, t):
    # The members are held as entity instances of any class: the reader does
    # not narrow them to the declared entity.
    return "IFC::IfcComplexType"


# The codecs of EntityAttributeIO.h that read and write one plain value of
# a kind, and the value a new C++ variable of each held type starts with.
PLAIN_CODECS = {"real": "IFC::RealCodec", "number": "IFC::NumberCodec", "integer": "IFC::IntegerCodec",
                "string": "IFC::StringCodec", "binary": "IFC::BinaryCodec"}
INITIAL_VALUES = {"double": " = 0.0", "int32_t": " = 0", "int64_t": " = 0", "const wchar_t*": ' = L""', "const char*": ' = ""'}


def plain_value(schema, type_name):
    """How an attribute of a defined type that holds one plain value (a
    number, a text, a truth value, itself or through wraps=) holds it: the
    value itself, not a value object, which weighs ten times a number and
    would be held millions of times in a large model. Returns (C++ type,
    codec of EntityAttributeIO.h), or None for a type that holds more (a
    list, a set of references) or nothing."""
    t = schema.type_by_name.get(type_name)
    while t is not None and t.kind == "wraps":
        t = schema.type_by_name.get(t.of)
    if t is None:
        return None
    if t.kind in ("boolean", "logical"):
        listing = "BooleanDataType" if t.kind == "boolean" else "LogicalDataType"
        plain = "IFC::EnumCodec<&%s, &%s>" % (enum_function(schema, listing, "Read"), enum_function(schema, listing, "Write"))
        return (SIMPLE_KINDS[t.kind], "IFC::HeldCodec<%s, %d>" % (plain, t.unset_value or 0))
    if t.kind in PLAIN_CODECS:
        return (SIMPLE_KINDS[t.kind], "IFC::HeldCodec<%s>" % PLAIN_CODECS[t.kind])
    return None


def names_instances(schema, type_name):
    """Whether a value of the defined type names entity instances (a set of
    references, as a set of property sets)."""
    t = schema.type_by_name.get(type_name)
    return t is not None and t.kind == "set-of-refs"


def takes_values_naming_instances(schema, select_name):
    """Whether a select, itself or through its member selects, takes a
    defined type whose value names instances. Such a value is given in place
    and is no instance of the model: whatever holds it names its instances
    through it, and every walk over references must see them."""
    sel = schema.select_by_name[select_name]
    return (any(names_instances(schema, n) for n in sel.members["types"]) or
            any(takes_values_naming_instances(schema, n) for n in sel.members["selects"]))


def member_declaration(schema, t):
    if t.kind in SIMPLE_KINDS:
        cpp = SIMPLE_KINDS[t.kind]
        if cpp is None:
            return None
        init = INITIAL_VALUES.get(cpp, "")
        return "%s value%s;" % (cpp, init)
    if t.kind == "wraps":
        return "%s value;" % t.of
    if t.kind == "list":
        plain = plain_value(schema, t.of)
        return "IFC::ListHolder<%s> value;" % (plain[0] if plain else t.of)
    if t.kind == "set-of-refs":
        return "IFC::ListHolder<%s*> value;" % reference_element(schema, t)
    raise AssertionError(t.kind)


def read_statement(schema, t):
    k = t.kind
    if k in ("real", "number"):
        return "value = parser.ReadNumber();"
    if k == "integer":
        return "value = parser.ReadInteger();"
    if k == "binary":
        return "value = parser.ReadBinaryText();"
    if k == "string":
        return "value = IFC::ReadTextValue(parser);"
    if k == "boolean":
        return "value = %s(parser);" % enum_function(schema, "BooleanDataType", "Read")
    if k == "logical":
        return "value = %s(parser);" % enum_function(schema, "LogicalDataType", "Read")
    if k == "list-real":
        return "value = parser.ReadRealList();"
    if k == "list-integer":
        return "value = parser.ReadIntegerList();"
    if k == "null":
        return "IFC::ReadNullValue(parser);"
    if k == "wraps":
        return "value = Read%s(parser);" % t.of
    if k == "list":
        plain = plain_value(schema, t.of)
        if plain:
            return "value = IFC::ReadListWith<%s, IFC::Members::Ordered>(parser, kReferenceSchema);" % plain[1]
        return "value = IFC::ReadDefinedValueList<%s>(parser);" % t.of
    if k == "set-of-refs":
        return "value = IFC::ReadReferenceList<%s>(parser, kReferenceSchema, IFC::Members::Unordered);" % (
            reference_element(schema, t))
    raise AssertionError(k)


def write_statement(schema, t):
    k = t.kind
    if k == "real":
        return "writer.WriteReal(value);"
    if k == "number":
        return "writer.WriteNumber(value);"
    if k == "integer":
        return "writer.WriteInteger(value);"
    if k == "binary":
        return "writer.WriteBinaryText(value);"
    if k == "string":
        return "writer.WriteString(value ? value : IFC::EmptyText());"
    if k == "boolean":
        return "IFC::WriteText(writer, %s(value));" % enum_function(schema, "BooleanDataType", "Write")
    if k == "logical":
        return "IFC::WriteText(writer, %s(value));" % enum_function(schema, "LogicalDataType", "Write")
    if k == "list-real":
        return "writer.WriteRealList(value);"
    if k == "list-integer":
        return "writer.WriteIntegerList(value);"
    if k == "null":
        return 'IFC::WriteText(writer, L".NULL.,");'
    if k == "wraps":
        return "value.WriteAttributes(writer);"
    if k == "list":
        plain = plain_value(schema, t.of)
        if plain:
            return "IFC::WriteListWith<%s>(writer, value);" % plain[1]
        return "IFC::WriteDefinedValueList(writer, value);"
    if k == "set-of-refs":
        return "writer.WriteReferenceList(value);"
    raise AssertionError(k)


def emit_selects_and_types(schema, files):
    if not schema.selects and not schema.types:
        return
    ns = schema.name
    h = [HEADER_NOTE % ns, "#pragma once", "", '#include "ifc/core/store/IfcEntity.h"', "", "namespace %s {" % ns, ""]
    h.append("// Select classes: no data; they make the members of a select one type.")
    for sel in ordered_selects(schema):
        if sel.core:
            continue
        bases = ", ".join("public %s" % p for p in sel.parents) or "public virtual IFC::IfcEntity"
        h.append("class %s : %s {};" % (sel.name, bases))
    h.append("")
    h.append("}  // namespace %s" % ns)
    files["%s/Selects.h" % ns] = "\n".join(h) + "\n"

    types = ordered_types(schema)
    lists = sorted(set(t.of for t in types if t.kind == "list"))
    pending = sorted(set(t.of for t in types if t.kind == "set-of-refs" and t.of in schema.entity_names))
    h = [HEADER_NOTE % ns, "#pragma once", "", "#include <cstdint>", "#include <string>", "",
         '#include "%s/Selects.h"' % ns, '#include "ifc/core/classes/ValueHolders.h"', "",
         "class MemoryPool;", "class StepParser;", "class StepWriter;",
         "namespace IFC { struct ReferenceSchema; class IfcUnit; }", "",
         "namespace %s {" % ns, ""]
    for name in pending:
        h.append("class %s;" % name)
    h.append("// Defined types: one value each, read and written by kind.")
    for t in types:
        bases = ["public IFC::IfcSimpleType"] + ["public %s" % s for s in t.bases]
        h.append("class %s : %s {" % (t.name, ", ".join(bases)))
        h.append("public:")
        h.append("    %s() = default;" % t.name)
        h.append("    %s(const %s&) = default;" % (t.name, t.name))
        h.append("    // Copies the value and the marker; the inline flag and the sets stay.")
        h.append("    %s& operator=(const %s& other);" % (t.name, t.name))
        h.append('    const wchar_t* GetTypeName() const override { return L"%s"; }' % t.name)
        h.append("    void Destroy() override { IFC::DestroyExactly(this); }")
        h.append("    void ReadAttributes(StepParser& parser) override;")
        h.append("    void WriteAttributes(StepWriter& writer) override;")
        if t.kind == "set-of-refs":
            h.append("    void CollectReferences(IFC::ReferenceQueue& out) override;")
        member = member_declaration(schema, t)
        if member:
            h.append("    bool HoldsNoValue() const override { return IFC::IsMissingValue(value); }")
            h.append("")
            h.append("    " + member)
        if t.unset_value is not None:
            h.append("    // What a value that is not given reads as (IFC::ReadDefinedValue).")
            h.append("    static constexpr int32_t kUnsetValue = %d;" % t.unset_value)
        h.append("};")
        h.append("")
    h.append("// Readers and writers of the defined-type values.")
    for t in types:
        n = t.name
        h.append("%s Read%s(StepParser& parser);" % (n, n))
        h.append("IFC::OptionalHolder<%s> ReadOptional%s(StepParser& parser);" % (n, n))
        h.append("void Write%s(StepWriter& writer, const %s& value);" % (n, n))
        h.append("void WriteOptional%s(StepWriter& writer, const IFC::OptionalHolder<%s>& value);" % (n, n))
        h.append("IFC::IfcEntity* Create%s(MemoryPool* pool);" % n)
    for n in lists:
        h.append("IFC::ListHolder<%s> ReadListOf%s(StepParser& parser);" % (n, n))
        h.append("void WriteListOf%s(StepWriter& writer, const IFC::ListHolder<%s>& value);" % (n, n))
    h.append("")
    h.append("// Reference readers of the selects.")
    for sel in schema.selects:
        if sel.emits_reader:
            h.append("%s* ReadRef%s(StepParser& parser);" % (sel.core or sel.name, sel.name))
    h.append("")
    h.append("// What the reference readers make of a bare REAL and a bare INTEGER.")
    h.append("extern const IFC::ReferenceSchema kReferenceSchema;")
    h.append("")
    h.append("struct NamedCreator {")
    h.append("    const char* name;  // the STEP name, upper case")
    h.append("    IFC::IfcEntity* (*create)(MemoryPool* pool);")
    h.append("};")
    h.append("// The creators of the defined types, in the order of their names.")
    h.append("extern const NamedCreator kDefinedTypeCreators[%d];" % len(types))
    h.append("")
    h.append("}  // namespace %s" % ns)
    files["%s/DefinedTypes.h" % ns] = "\n".join(h) + "\n"

    enum_headers = sorted(set(
        '#include "%s/Enumerations.h"' % enum_function(schema, n, k).split("::")[0]
        for t in types for n, k in [("BooleanDataType", "Read"), ("BooleanDataType", "Write"),
                                    ("LogicalDataType", "Read"), ("LogicalDataType", "Write")]
        if t.kind in ("boolean", "logical")))
    units = [types[i:i + TYPES_PER_UNIT] for i in range(0, len(types), TYPES_PER_UNIT)]
    for index, unit in enumerate(units):
        # The entity classes complete the referenced types of set-of-refs
        # values and give the creator of the dimensional exponents.
        entity_header = ['#include "%s/Entities.h"' % ns] if schema.entities else []
        c = [HEADER_NOTE % ns, '#include "%s/DefinedTypes.h"' % ns] + entity_header + enum_headers + [
            '#include "ifc/core/classes/EntityAttributeIO.h"', '#include "ifc/core/classes/GeneratedValueIO.h"', '#include "ifc/core/classes/Interfaces.h"', '#include "ifc/core/io/StepParser.h"',
            '#include "ifc/core/io/StepWriter.h"', "",
            "namespace %s {" % ns, ""]
        for t in unit:
            n = t.name
            c.append("%s& %s::operator=(const %s& other) {" % (n, n, n))
            c.append("    marker = other.marker;")
            if member_declaration(schema, t):
                c.append("    if (this != &other) value = other.value;")
            c.append("    return *this;")
            c.append("}")
            c.append("void %s::ReadAttributes(StepParser& parser) { %s }" % (n, read_statement(schema, t)))
            c.append("void %s::WriteAttributes(StepWriter& writer) { %s }" % (n, write_statement(schema, t)))
            if t.kind == "set-of-refs":
                c.append("void %s::CollectReferences(IFC::ReferenceQueue& out) {" % n)
                c.append("    // The members are optional entries: they keep what they reference alive.")
                c.append("    for (auto* member : value.items) out.push_back({member, true});")
                c.append("}")
            c.append("%s Read%s(StepParser& parser) { return IFC::ReadDefinedValue<%s>(parser); }" % (n, n, n))
            c.append("IFC::OptionalHolder<%s> ReadOptional%s(StepParser& parser) { return IFC::ReadOptionalDefinedValue<%s>(parser); }" % (n, n, n))
            c.append("void Write%s(StepWriter& writer, const %s& value) { IFC::WriteDefinedValue(writer, value); }" % (n, n))
            c.append("void WriteOptional%s(StepWriter& writer, const IFC::OptionalHolder<%s>& value) { IFC::WriteOptionalDefinedValue(writer, value); }" % (n, n))
            c.append("IFC::IfcEntity* Create%s(MemoryPool*) { return new %s(); }" % (n, n))
            if n in lists:
                c.append("IFC::ListHolder<%s> ReadListOf%s(StepParser& parser) { return IFC::ReadDefinedValueList<%s>(parser); }" % (n, n, n))
                c.append("void WriteListOf%s(StepWriter& writer, const IFC::ListHolder<%s>& value) { IFC::WriteDefinedValueList(writer, value); }" % (n, n))
            c.append("")
        if index == 0:
            for sel in schema.selects:
                if sel.emits_reader:
                    c.append("%s* ReadRef%s(StepParser& parser) { return IFC::ReadReference<%s>(parser, kReferenceSchema); }" % (
                        sel.core or sel.name, sel.name, sel.core or sel.name))
            c.append("")
            c.append("namespace {")
            parameter = schema.type_by_name.get("IfcParameterValue")
            if parameter is not None and parameter.kind == "real":
                c.append("IFC::IfcEntity* MakeParameterValue(double number) {")
                c.append("    auto* made = new IfcParameterValue();")
                c.append("    made->value = number;")
                c.append("    return made;")
                c.append("}")
                make_parameter = "MakeParameterValue"
            else:
                make_parameter = "nullptr"
            make_exponents = "nullptr"
            if "IfcDimensionalExponents" in schema.entity_names and not schema.refuse_bare_integer:
                c.append("IFC::IfcEntity* MakeDimensionalExponents() { return CreateIfcDimensionalExponents(nullptr); }")
                make_exponents = "MakeDimensionalExponents"
            c.append("}  // namespace")
            c.append("")
            c.append("const IFC::ReferenceSchema kReferenceSchema = {%s, %s};" % (make_parameter, make_exponents))
            c.append("")
            c.append("const NamedCreator kDefinedTypeCreators[%d] = {" % len(types))
            for t in sorted(schema.types, key=lambda t: t.name.upper()):
                c.append('    {"%s", Create%s},' % (t.name.upper(), t.name))
            c.append("};")
            c.append("")
        c.append("}  // namespace %s" % ns)
        files["%s/DefinedTypes_%d.cpp" % (ns, index)] = "\n".join(c) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            if f.read() == text:
                return False
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    try:
        with open(tmp, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(tmp, path)
    except OSError:
        # A cut file would be taken for a whole one by the next build.
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise
    return True


def generate(root):
    names = [n for n in SCHEMA_ORDER if os.path.isdir(os.path.join(root, n))]
    unknown = [n for n in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, n)) and n not in SCHEMA_ORDER]
    if unknown:
        raise DataError("%s: unknown schema folders %s" % (root, ", ".join(unknown)))
    import entities
    schemas = [load_schema(root, n) for n in names]
    ordered = resolve(schemas)
    for schema in ordered:
        entities.attach(schema, schema.entity_blocks)
        check_selects_and_types(schema)
        if schema.entities:
            entities.resolve_entities(schema)
        check_counts(schema)
    files = {}
    for schema in ordered:
        files.update(emit_schema(schema))
        emit_selects_and_types(schema, files)
        entities.emit_entities(schema, files)
    return files


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, help="the folder that holds one folder per schema")
    parser.add_argument("--out", help="the folder the sources are written to")
    parser.add_argument("--list", action="store_true", help="print the paths that a run writes")
    parser.add_argument("--check", action="store_true", help="check the data and write nothing")
    args = parser.parse_args(argv)
    try:
        files = generate(args.data)
    except DataError as error:
        print("gen.py: error: %s" % error, file=sys.stderr)
        return 1
    if args.check:
        return 0
    if not args.out:
        parser.error("--out is needed unless --check is given")
    if args.list:
        for path in sorted(files):
            print(os.path.join(args.out, path).replace("\\", "/"))
        return 0
    for path in sorted(files):
        target = os.path.join(args.out, path)
        try:
            write_if_changed(target, files[path])
        except OSError as error:
            print("gen.py: cannot write %s: %s" % (target, error.strerror or error), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
