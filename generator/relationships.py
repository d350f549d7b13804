"""What no schema says of a relationship class: the policy file
generator/relationships.txt, read once, and the class-table flags it gives
each class of a schema. What a schema's own data says of its relationships
(their ends, and which of them it bounds to one) the entity module reads."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

DataError = gen.DataError

# The file read; a check of the generator may name another.
POLICY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relationships.txt")
# Each property of the file, as the flag ifc/core/store/SchemaClasses.h names.
POLICY_FLAGS = {
    "joins-one-by-one": "IFC::kJoinsMembersOneByOne",
    "gives-sets": "IFC::kGivesSets",
    "names-only": "IFC::kNamesOnly",
    "types": "IFC::kTypesObjects",
    "describes-only": "IFC::kDescribesOnly",
}
_policy = {}


def read_policy(path):
    """The file's entries, in its order: (class, flag, for the class alone)."""
    rules = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] in seen:
                raise DataError("%s:%d: %s is named twice" % (path, number, words[0]))
            seen.add(words[0])
            if len(words) < 2:
                raise DataError("%s:%d: %s is given no property" % (path, number, words[0]))
            for word in words[1:]:
                alone = word.startswith("=")
                name = word[1:] if alone else word
                if name not in POLICY_FLAGS:
                    raise DataError("%s:%d: unknown property %s (known: %s)" % (
                        path, number, name, ", ".join(sorted(POLICY_FLAGS))))
                rules.append((words[0], POLICY_FLAGS[name], alone))
    return rules


def policy():
    path = POLICY_FILE
    if path not in _policy:
        _policy[path] = read_policy(path)
    return _policy[path]


def check_policy(schema, is_relationship):
    """Every class the policy names that the schema has is a relationship."""
    for name, _, _ in policy():
        e = schema.entity_by_name.get(name)
        if e is not None and not is_relationship(e):
            raise DataError("%s: %s is no relationship in %s" % (POLICY_FILE, name, schema.name))


def policy_flags(schema, e, ancestors):
    """The flags the policy gives e: those named for its class, and those
    named for a supertype (any of `ancestors`) that are not for the class
    alone."""
    flags = []
    for name, flag, alone in policy():
        if (e.name == name if alone else name in ancestors) and flag not in flags:
            flags.append(flag)
    return flags
