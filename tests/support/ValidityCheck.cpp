#include "tests/support/ValidityCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/SchemaClasses.h"
#include "tests/support/ModelFacts.h"
#include "tests/support/OncePerSchema.h"
#include "tests/support/ResourceStatements.h"

namespace validity {
namespace {

struct Value {
    enum Kind { Ref, List, String, Unset, Derived, Other } kind = Other;
    uint32_t ref = 0;
    std::string text;          // a string's characters as written
    std::vector<Value> items;  // a list's members
};

struct Statement {
    uint32_t number = 0;
    std::string type;  // upper case; empty for a complex instance
    std::vector<Value> attributes;
    std::vector<uint32_t> references;  // every "#n" of the statement
};

// A recursive-descent reader of the DATA section; it stops at the first
// thing it cannot read and says where.
class Scanner {
public:
    explicit Scanner(const std::string& text) : s(text) {}

    bool ReadData(std::vector<Statement>& out, std::string& error) {
        const size_t header = s.find("ENDSEC;");
        size_t data = header == std::string::npos ? header : s.find("DATA;", header);
        if (data == std::string::npos) return Fail(error, "no DATA section");
        at = data + 5;
        while (true) {
            SkipBlank();
            if (s.compare(at, 7, "ENDSEC;") == 0) return true;
            Statement statement;
            if (!ReadStatement(statement)) return Fail(error, "unreadable statement");
            out.push_back(std::move(statement));
        }
    }

    size_t at = 0;

private:
    bool Fail(std::string& error, const char* what) {
        const size_t lineStart = s.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        error = std::string(what) + " at \"" + s.substr(from, 80) + "\"";
        return false;
    }

    void SkipBlank() {
        while (at < s.size()) {
            if (std::isspace(static_cast<unsigned char>(s[at]))) {
                ++at;
            } else if (s.compare(at, 2, "/*") == 0) {
                const size_t end = s.find("*/", at + 2);
                at = end == std::string::npos ? s.size() : end + 2;
            } else {
                return;
            }
        }
    }

    bool Take(char c) {
        SkipBlank();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    std::string Keyword() {
        SkipBlank();
        const size_t from = at;
        while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_')) ++at;
        std::string word = s.substr(from, at - from);
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return word;
    }

    bool Number(uint32_t& out) {
        const size_t from = at;
        uint64_t value = 0;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
            value = value * 10 + static_cast<uint64_t>(s[at++] - '0');
        out = static_cast<uint32_t>(value);
        return at > from;
    }

    bool ReadStatement(Statement& out) {
        if (!Take('#') || !Number(out.number) || !Take('=')) return false;
        SkipBlank();
        if (at < s.size() && s[at] == '(') {
            // A complex instance: "(A(...)B(...))"; only its references count.
            ++at;
            while (!Take(')')) {
                if (Keyword().empty()) return false;
                std::vector<Value> ignored;
                if (!ReadList(ignored, out.references)) return false;
            }
        } else {
            out.type = Keyword();
            if (out.type.empty() || !ReadList(out.attributes, out.references)) return false;
        }
        return Take(';');
    }

    // "(" values ")"
    bool ReadList(std::vector<Value>& out, std::vector<uint32_t>& references) {
        if (!Take('(')) return false;
        if (Take(')')) return true;
        do {
            Value value;
            if (!ReadValue(value, references)) return false;
            out.push_back(std::move(value));
        } while (Take(','));
        return Take(')');
    }

    bool ReadValue(Value& out, std::vector<uint32_t>& references) {
        SkipBlank();
        if (at >= s.size()) return false;
        const char c = s[at];
        if (c == '#') {
            ++at;
            out.kind = Value::Ref;
            if (!Number(out.ref)) return false;
            references.push_back(out.ref);
            return true;
        }
        if (c == '\'') {
            out.kind = Value::String;
            for (++at; at < s.size(); ++at) {
                if (s[at] != '\'') {
                    out.text += s[at];
                } else if (at + 1 < s.size() && s[at + 1] == '\'') {
                    out.text += '\'';
                    ++at;
                } else {
                    ++at;
                    return true;
                }
            }
            return false;
        }
        if (c == '$' || c == '*') {
            ++at;
            out.kind = c == '$' ? Value::Unset : Value::Derived;
            return true;
        }
        if (c == '(') {
            out.kind = Value::List;
            return ReadList(out.items, references);
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            // A typed value: IFCLABEL('x'), IFCBOOLEAN(.T.) ..., its values
            // as a list's members (a set of property sets given inline).
            out.text = Keyword();
            return ReadList(out.items, references);
        }
        // Numbers, enumeration values and binaries: up to the next separator.
        const size_t from = at;
        if (c == '"') {
            const size_t end = s.find('"', at + 1);
            if (end == std::string::npos) return false;
            at = end + 1;
        } else {
            while (at < s.size() && s[at] != ',' && s[at] != ')') ++at;
        }
        out.text = s.substr(from, at - from);
        return at > from;
    }

    const std::string& s;
};

std::string SchemaOf(const std::string& text) {
    const size_t at = text.find("FILE_SCHEMA");
    if (at == std::string::npos) return {};
    const size_t open = text.find('\'', at);
    const size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
    if (close == std::string::npos) return {};
    return text.substr(open + 1, close - open - 1);
}

// Whether the instances of a STEP type name are IfcRoot instances, asked of
// the schema's class set: one instance of each type is made and cast.
class RootTypes {
public:
    explicit RootTypes(const std::string& schema) : parser(false) {
        known = parser.SelectSchema(std::wstring(schema.begin(), schema.end()));
        this->schema = std::string(parser.selectedSchema.begin(), parser.selectedSchema.end());
    }
    bool known = false;
    std::string schema;  // the schema whose class set reads the file ("IFC4X3_ADD2")
    bool IsRoot(const std::string& type) { return Is<IFC::VirtualIfcRoot>(type, cache); }
    bool IsTypeObject(const std::string& type) { return Is<IFC::VirtualTypeObject>(type, types); }

private:
    template <typename Interface>
    bool Is(const std::string& type, std::unordered_map<std::string, bool>& answers) {
        auto found = answers.find(type);
        if (found != answers.end()) return found->second;
        bool is = false;
        auto creator = parser.creatorMap.find(type);
        if (creator != parser.creatorMap.end()) {
            std::unique_ptr<IFC::IfcEntity> instance(creator->second(nullptr));
            is = dynamic_cast<Interface*>(instance.get()) != nullptr;
        }
        answers.emplace(type, is);
        return is;
    }

    StepParser parser;
    std::unordered_map<std::string, bool> cache, types;
};

std::string Ref(uint32_t number) { return "#" + std::to_string(number); }

// The attributes that must hold a member when they are given, by class:
// read from the schema's class data, where an attribute "Name: list[1:?] of
// T" or "Name: opt set[1:?] of T" (a lower bound above 0) is one, its
// position counted after the supertypes' attributes. An optional one may be
// "$", never "()".
class MandatoryLists {
public:
    struct Attribute {
        size_t position;
        std::string name;
    };

    explicit MandatoryLists(const std::string& schema) {
        const std::map<std::string, testsupport::SchemaClassData>& classes = testsupport::SchemaClassesOf(schema);
        for (const auto& [name, data] : classes) {
            std::vector<Attribute>& mandatory = byClass[name];
            size_t position = 0;
            for (const auto* attribute : testsupport::AllAttributesOf(classes, name)) {
                // The shape after an optional "opt": an aggregate whose lower
                // bound is above 0.
                const std::vector<std::string>& words = attribute->second;
                const size_t at = !words.empty() && words[0] == "opt" ? 1 : 0;
                const std::string shape = at < words.size() ? words[at] : std::string();
                const size_t bracket = shape.find('[');
                if (bracket != std::string::npos && shape.compare(bracket + 1, 1, "0") != 0)
                    mandatory.push_back({position, attribute->first});
                ++position;
            }
        }
    }

    const std::vector<Attribute>* Of(const std::string& type) const {
        const auto found = byClass.find(type);
        return found == byClass.end() || found->second.empty() ? nullptr : &found->second;
    }

private:
    std::map<std::string, std::vector<Attribute>> byClass;
};

// Statements that write "()" where the schema requires a member.
void CheckMandatoryLists(const std::vector<Statement>& statements, const std::string& schema, Report& report) {
    const MandatoryLists& lists = testsupport::OncePerSchema<MandatoryLists>(schema);
    Breach breach{kNoEmptyMandatoryList, 0, {}};
    for (const Statement& s : statements) {
        const std::vector<MandatoryLists::Attribute>* mandatory = lists.Of(s.type);
        if (!mandatory) continue;
        for (const MandatoryLists::Attribute& attribute : *mandatory) {
            if (attribute.position >= s.attributes.size()) continue;
            const Value& value = s.attributes[attribute.position];
            if (value.kind != Value::List || !value.items.empty()) continue;
            if (breach.count++ == 0) breach.example = Ref(s.number) + " " + s.type + " " + attribute.name;
        }
    }
    if (breach.count) report.breaches.push_back(breach);
}

// The references of a statement's attribute (0-based position): a list's
// members that are references, or the one reference it is.
std::vector<uint32_t> ListedReferences(const Statement& statement, size_t position) {
    std::vector<uint32_t> out;
    if (position >= statement.attributes.size()) return out;
    const Value& value = statement.attributes[position];
    if (value.kind == Value::Ref) out.push_back(value.ref);
    for (const Value& member : value.items)
        if (member.kind == Value::Ref) out.push_back(member.ref);
    return out;
}

// An inverse relationship that allows one relationship per instance: each
// instance a relationship of `type` names at `relatedAt` (a list or a single
// reference) may stand in one such relationship only (the other end, shown
// in the example, at `relatingAt`).
void CheckOnce(const std::vector<Statement>& statements, const char* type, size_t relatedAt, size_t relatingAt,
               const char* rule, Report& report) {
    std::map<uint32_t, std::vector<uint32_t>> relationsOf;  // related instance -> its relationships
    for (const Statement& statement : statements) {
        if (statement.type != type) continue;
        // A member the list names twice is one relationship of it, which
        // the rule of members named once reports.
        for (uint32_t related : ListedReferences(statement, relatedAt)) {
            std::vector<uint32_t>& relations = relationsOf[related];
            if (relations.empty() || relations.back() != statement.number) relations.push_back(statement.number);
        }
    }
    Breach breach{rule, 0, {}};
    for (const auto& [related, relations] : relationsOf) {
        if (relations.size() < 2) continue;
        if (++breach.count > 1) continue;
        breach.example = Ref(related) + " in ";
        for (size_t i = 0; i < relations.size(); ++i) {
            const uint32_t relating = [&] {
                for (const Statement& s : statements) {
                    if (s.number != relations[i]) continue;
                    const std::vector<uint32_t> other = ListedReferences(s, relatingAt);
                    return other.empty() ? 0u : other[0];
                }
                return 0u;
            }();
            breach.example += (i ? ", " : "") + Ref(relations[i]) + " (to " + Ref(relating) + ")";
        }
    }
    if (breach.count) report.breaches.push_back(breach);
}

// A set listed by two types, where the schema's class data says that one
// type at most lists it (a type object's sets are its sixth attribute in
// every schema).
void CheckListedByOneType(const std::vector<Statement>& statements, RootTypes& roots, Report& report) {
    const IFC::SchemaClass* set =
        IFC::FindSchemaClass(std::wstring(roots.schema.begin(), roots.schema.end()).c_str(), L"IfcPropertySetDefinition");
    if (!set || !set->listedOnceBy) return;
    std::map<uint32_t, std::vector<uint32_t>> typesOf;
    for (const Statement& s : statements)
        if (roots.IsTypeObject(s.type))
            for (uint32_t listed : ListedReferences(s, 5)) {
                std::vector<uint32_t>& types = typesOf[listed];
                if (types.empty() || types.back() != s.number) types.push_back(s.number);
            }
    Breach breach{kListedByOneType, 0, {}};
    for (const auto& [listed, types] : typesOf)
        if (types.size() > 1 && breach.count++ == 0)
            breach.example = Ref(listed) + " listed by " + Ref(types[0]) + " and " + Ref(types[1]);
    if (breach.count) report.breaches.push_back(breach);
}

// The property sets an object is given (through IfcRelDefinesByProperties,
// one set or an inline set of sets) hold one name each.
void CheckOneSetPerName(const std::vector<Statement>& statements,
                        const std::unordered_map<uint32_t, const Statement*>& byNumber, Report& report) {
    std::map<uint32_t, std::map<std::string, uint32_t>> setsOf;  // object -> set name -> first set
    Breach breach{kOneSetPerName, 0, {}};
    for (const Statement& s : statements) {
        if (s.type != "IFCRELDEFINESBYPROPERTIES") continue;
        std::vector<uint32_t> sets = ListedReferences(s, 5);
        if (s.attributes.size() > 5)
            for (const Value& member : s.attributes[5].items)
                for (const Value& inner : member.items)
                    if (inner.kind == Value::Ref) sets.push_back(inner.ref);
        for (uint32_t set : sets) {
            auto found = byNumber.find(set);
            if (found == byNumber.end() || found->second->attributes.size() < 3) continue;
            const Value& name = found->second->attributes[2];
            if (name.kind != Value::String) continue;
            for (uint32_t object : ListedReferences(s, 4)) {
                auto [first, fresh] = setsOf[object].emplace(name.text, set);
                if (fresh || first->second == set) continue;
                if (breach.count++ == 0)
                    breach.example = Ref(object) + " has " + Ref(first->second) + " and " + Ref(set) + " named '" +
                                     name.text + "'";
            }
        }
    }
    if (breach.count) report.breaches.push_back(breach);
}

// An opening is written only with the element it voids, a port only with
// the element it serves (connected to it, or nested in it).
void CheckFeaturesHaveElements(const std::vector<Statement>& statements, Report& report) {
    std::unordered_set<uint32_t> attached;
    for (const Statement& s : statements) {
        if (s.type == "IFCRELVOIDSELEMENT")
            for (uint32_t x : ListedReferences(s, 5)) attached.insert(x);
        else if (s.type == "IFCRELCONNECTSPORTTOELEMENT")
            for (uint32_t x : ListedReferences(s, 4)) attached.insert(x);
        else if (s.type == "IFCRELNESTS")
            for (uint32_t x : ListedReferences(s, 5)) attached.insert(x);
    }
    Breach breach{kFeatureWithElement, 0, {}};
    for (const Statement& s : statements) {
        const bool feature = s.type == "IFCOPENINGELEMENT" || s.type == "IFCOPENINGSTANDARDCASE" ||
                             s.type == "IFCDISTRIBUTIONPORT";
        if (!feature || attached.count(s.number)) continue;
        if (breach.count++ == 0) breach.example = Ref(s.number) + " " + s.type;
    }
    if (breach.count) report.breaches.push_back(breach);
}

// What a relationship among resources says something of, by its class and
// the attributes that name it: used where one of them is used (every one,
// for `all`). The rest it names is what it says of them (a reference, an
// approval, a constraint, an actor, a rate's date and source), its own where
// nothing else uses it. Of a composition, the whole and its parts say
// something of each other; of a rate, either currency; a dependency says
// something of its two properties together. A class not listed says
// something of every end.
struct SubjectsOfAClass {
    const char* type;
    std::vector<const char*> attributes;
    bool all;
};
const SubjectsOfAClass kSubjectsOfRelationships[] = {
    {"IFCEXTERNALREFERENCERELATIONSHIP", {"RelatedResourceObjects"}, false},
    {"IFCRESOURCEAPPROVALRELATIONSHIP", {"RelatedResourceObjects"}, false},
    {"IFCRESOURCECONSTRAINTRELATIONSHIP", {"RelatedResourceObjects"}, false},
    {"IFCMATERIALCLASSIFICATIONRELATIONSHIP", {"ClassifiedMaterial"}, false},
    {"IFCCONSTRAINTCLASSIFICATIONRELATIONSHIP", {"ClassifiedConstraint"}, false},
    {"IFCAPPROVALPROPERTYRELATIONSHIP", {"ApprovedProperties"}, false},
    {"IFCPROPERTYCONSTRAINTRELATIONSHIP", {"RelatedProperties"}, false},
    {"IFCREFERENCESVALUEDOCUMENT", {"ReferencingValues"}, false},
    {"IFCTIMESERIESREFERENCERELATIONSHIP", {"ReferencedTimeSeries"}, false},
    {"IFCAPPROVALACTORRELATIONSHIP", {"Approval"}, false},
    {"IFCCURRENCYRELATIONSHIP", {"RelatingMonetaryUnit", "RelatedMonetaryUnit"}, false},
    {"IFCPROPERTYDEPENDENCYRELATIONSHIP", {"DependingProperty", "DependantProperty"}, true},
};

// The positions of what each relationship among resources of a schema says
// something of, from the schema's class data.
class RelationshipSubjects {
public:
    struct Of {
        std::vector<size_t> positions;  // of the attributes naming what it says something of
        bool all = false;
    };
    explicit RelationshipSubjects(const std::string& schema) {
        const std::map<std::string, testsupport::SchemaClassData>& classes = testsupport::SchemaClassesOf(schema);
        for (const SubjectsOfAClass& row : kSubjectsOfRelationships) {
            if (!classes.count(row.type)) continue;
            Of& of = byClass[row.type];
            of.all = row.all;
            size_t position = 0;
            for (const auto* attribute : testsupport::AllAttributesOf(classes, row.type)) {
                for (const char* name : row.attributes)
                    if (attribute->first == name) of.positions.push_back(position);
                ++position;
            }
        }
    }
    // What d says something of: the instances it names there, each group
    // one attribute's, and whether each group must be used. One that names
    // nothing there (its list written empty) breaks the rule of mandatory
    // lists, not this one as well: it says something of every end.
    struct Said {
        std::vector<std::vector<uint32_t>> groups;
        bool all = false;
    };
    Said SubjectsOf(const Statement& d) const {
        Said said;
        const auto found = byClass.find(d.type);
        size_t named = 0;
        if (found != byClass.end()) {
            said.all = found->second.all;
            for (const size_t position : found->second.positions) {
                std::vector<uint32_t>& group = said.groups.emplace_back();
                if (position >= d.attributes.size()) continue;
                const Value& v = d.attributes[position];
                if (v.kind == Value::Ref) group.push_back(v.ref);
                for (const Value& member : v.items)
                    if (member.kind == Value::Ref) group.push_back(member.ref);
                named += group.size();
            }
        }
        if (!named) said = {{d.references}, false};
        return said;
    }

private:
    std::map<std::string, Of> byClass;
};

const RelationshipSubjects& RelationshipSubjectsIn(const std::string& schema) {
    return testsupport::OncePerSchema<RelationshipSubjects>(schema);
}

// Nothing is written that no object uses. Used is what the objects (the
// IfcRoot instances) reach through their references. A statement that is no
// object and that nothing refers to describes others from outside (a styled
// item, a layer assignment, a shape aspect, a style assignment, a
// material's representation): it is used when it names an object, or a used
// instance that a statement besides those refers to, and what it names that
// only such statements refer to (its styles, an aspect's representation) is
// then used with it. A relationship among resources is such a statement,
// used where what it says something of is (RelationshipSubjects), whoever
// else names that. A style counts as its namer's own wherever it is named.
// Counted: every statement of no object that is not used.
void CheckDeadDescriptions(const std::vector<Statement>& statements,
                           const std::unordered_map<uint32_t, const Statement*>& byNumber, RootTypes& roots,
                           Report& report) {
    const RelationshipSubjects& subjects = RelationshipSubjectsIn(roots.schema);
    std::unordered_set<uint32_t> referred, describable;
    for (const Statement& s : statements) referred.insert(s.references.begin(), s.references.end());
    auto isObject = [&](uint32_t n) {
        auto found = byNumber.find(n);
        return found != byNumber.end() && roots.IsRoot(found->second->type);
    };
    auto isStyle = [&](uint32_t n) {
        auto found = byNumber.find(n);
        if (found == byNumber.end()) return false;
        const std::string& type = found->second->type;
        return type.find("STYLE") != std::string::npos && type.find("STYLED") == std::string::npos;
    };
    for (const Statement& s : statements)
        if (referred.count(s.number) || roots.IsRoot(s.type))
            describable.insert(s.references.begin(), s.references.end());
    // What a layer assignment or a styled item names is what it describes
    // (its AssignedItems, the third attribute; its Item, the first), never
    // its own, even where nothing else names it.
    for (const Statement& s : statements) {
        const bool layer = s.type == "IFCPRESENTATIONLAYERASSIGNMENT" || s.type == "IFCPRESENTATIONLAYERWITHSTYLE";
        if (!layer && s.type != "IFCSTYLEDITEM") continue;
        for (uint32_t r : ListedReferences(s, layer ? 2 : 0)) describable.insert(r);
    }
    auto described = [&](uint32_t n) { return describable.count(n) && !isStyle(n); };

    std::unordered_set<uint32_t> used;
    auto reach = [&](std::vector<uint32_t> stack) {
        while (!stack.empty()) {
            auto found = byNumber.find(stack.back());
            stack.pop_back();
            if (found == byNumber.end()) continue;
            for (uint32_t r : found->second->references)
                if (!isObject(r) && used.insert(r).second) stack.push_back(r);
        }
    };
    std::vector<uint32_t> objects;
    std::vector<const Statement*> descriptions;
    for (const Statement& s : statements) {
        if (roots.IsRoot(s.type)) {
            objects.push_back(s.number);
        } else if (!referred.count(s.number)) {
            descriptions.push_back(&s);
        }
    }
    reach(objects);
    for (bool more = true; more;) {
        more = false;
        for (const Statement*& d : descriptions) {
            if (!d) continue;
            bool describesUsed = false;
            if (testsupport::resources::IsResourceRelationship(d->type)) {
                const RelationshipSubjects::Said said = subjects.SubjectsOf(*d);
                auto groupUsed = [&](const std::vector<uint32_t>& group) {
                    return std::any_of(group.begin(), group.end(),
                                       [&](uint32_t r) { return isObject(r) || used.count(r); });
                };
                describesUsed = said.all ? std::all_of(said.groups.begin(), said.groups.end(), groupUsed)
                                         : std::any_of(said.groups.begin(), said.groups.end(), groupUsed);
            } else {
                describesUsed = std::any_of(d->references.begin(), d->references.end(),
                                            [&](uint32_t r) { return isObject(r) || (used.count(r) && described(r)); });
            }
            if (!describesUsed) continue;
            used.insert(d->number);
            std::vector<uint32_t> own;
            for (uint32_t r : d->references)
                if (!isObject(r) && !described(r) && used.insert(r).second) own.push_back(r);
            reach(own);
            d = nullptr;
            more = true;
        }
    }
    Breach breach{kNoDeadDescriptions, 0, {}};
    for (const Statement& s : statements) {
        if (roots.IsRoot(s.type) || used.count(s.number)) continue;
        if (breach.count++ == 0) breach.example = Ref(s.number) + " " + s.type;
    }
    if (breach.count) report.breaches.push_back(breach);
}

// What each instance holds, as one number: its class and attributes, with
// an object (an IfcRoot instance) it refers to by its number and any other
// instance by what that one holds. Equal instances of two models come out
// equal whatever their numbers.
class Contents {
public:
    // With `byGlobalId`, an object is known by its GlobalId instead of its
    // number, which compares the instances of two files.
    Contents(const std::unordered_map<uint32_t, const Statement*>& byNumber, RootTypes& roots, bool byGlobalId = false)
        : byNumber(byNumber), roots(roots), byGlobalId(byGlobalId) {}

    // What stands for the instance where another one refers to it.
    uint64_t Of(uint32_t number) {
        auto known = memo.find(number);
        if (known != memo.end()) return known->second;
        auto found = byNumber.find(number);
        if (found == byNumber.end()) return Mix(0x6d697373, number);
        const Statement& s = *found->second;
        if (IsObject(s)) {
            const bool named = byGlobalId && !s.attributes.empty();
            return memo[number] = named ? Mix(0x726f6f74, std::hash<std::string>{}(s.attributes[0].text))
                                        : Mix(0x726f6f74, number);
        }
        memo[number] = 0;  // a cycle meets this value
        return memo[number] = Held(s);
    }

    // What the instance holds: its class and attributes.
    uint64_t Held(const Statement& s) {
        uint64_t h = std::hash<std::string>{}(s.type);
        if (s.type.empty()) {
            for (uint32_t r : s.references) h = Mix(h, Of(r));
        } else {
            for (const Value& v : s.attributes) h = Mix(h, OfValue(v));
        }
        return h;
    }

    bool IsObject(const Statement& s) { return !s.type.empty() && roots.IsRoot(s.type); }

    uint64_t OfValue(const Value& v) {
        uint64_t h = Mix(static_cast<uint64_t>(v.kind), std::hash<std::string>{}(v.text));
        if (v.kind == Value::Ref) h = Mix(h, Of(v.ref));
        for (const Value& item : v.items) h = Mix(h, OfValue(item));
        return h;
    }

private:
    static uint64_t Mix(uint64_t a, uint64_t b) {
        a ^= b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2);
        return a * 0xff51afd7ed558ccdull;
    }
    const std::unordered_map<uint32_t, const Statement*>& byNumber;
    RootTypes& roots;
    bool byGlobalId;
    std::unordered_map<uint32_t, uint64_t> memo;
};

bool NamesAnInstance(const Value& v) {
    return v.kind == Value::Ref || std::any_of(v.items.begin(), v.items.end(), NamesAnInstance);
}

// Relationships (IfcRoot instances of the IFCREL classes) of one class that
// name the same instances, each by what Contents makes of it, and hold the
// same values of their own (where a connection is made, a sequence's
// type); the GlobalId, name and description are not compared.
void CheckRepeats(const std::vector<Statement>& statements, Contents& contents, RootTypes& roots, Report& report) {
    constexpr size_t kLabels = 4;  // GlobalId, owner history, name, description
    std::map<std::pair<std::string, std::vector<uint64_t>>, uint32_t> first;
    Breach breach{kNoRepeats, 0, {}};
    for (const Statement& s : statements) {
        if (s.type.compare(0, 6, "IFCREL") != 0 || !roots.IsRoot(s.type)) continue;
        // An instance an attribute names alone keeps its place (a
        // connection from W1 to W2 is not one from W2 to W1); the members
        // of lists count in any order.
        std::vector<uint64_t> named, inAnyOrder;
        std::function<void(const Value&)> collect = [&](const Value& v) {
            if (v.kind == Value::Ref) inAnyOrder.push_back(contents.Of(v.ref));
            for (const Value& item : v.items) collect(item);
        };
        for (size_t i = 0; i < s.attributes.size(); ++i) {
            const Value& attribute = s.attributes[i];
            if (i >= kLabels && attribute.kind == Value::Ref) named.push_back(contents.Of(attribute.ref));
            else if (NamesAnInstance(attribute)) collect(attribute);
            else if (i >= kLabels) named.push_back(contents.OfValue(attribute));
        }
        std::sort(inAnyOrder.begin(), inAnyOrder.end());
        named.push_back(0);
        named.insert(named.end(), inAnyOrder.begin(), inAnyOrder.end());
        auto [it, fresh] = first.emplace(std::make_pair(s.type, std::move(named)), s.number);
        if (!fresh && breach.count++ == 0) breach.example = Ref(s.number) + " repeats " + Ref(it->second);
    }
    if (breach.count) report.breaches.push_back(breach);
}

// A relationship (an IfcRoot instance of the IFCREL classes) whose list
// names a member twice: a list attribute, or a list inside one (the sets
// of IFCPROPERTYSETDEFINITIONSET, given inline together).
void CheckMembersOnce(const std::vector<Statement>& statements, RootTypes& roots, Report& report) {
    Breach breach{kMemberOnce, 0, {}};
    std::function<void(const Statement&, const Value&)> check = [&](const Statement& s, const Value& value) {
        std::unordered_set<uint32_t> named;
        for (const Value& member : value.items) {
            if (member.kind == Value::Ref && !named.insert(member.ref).second && breach.count++ == 0)
                breach.example = Ref(s.number) + " " + s.type + " names " + Ref(member.ref) + " twice";
            check(s, member);
        }
    };
    for (const Statement& s : statements) {
        if (s.type.compare(0, 6, "IFCREL") != 0 || !roots.IsRoot(s.type)) continue;
        for (const Value& attribute : s.attributes) check(s, attribute);
    }
    if (breach.count) report.breaches.push_back(breach);
}

}  // namespace

std::string Report::Describe() const {
    if (Valid()) return "valid";
    std::string text;
    for (const Breach& b : breaches)
        text += "broken: " + b.rule + " (" + std::to_string(b.count) + " times, e.g. " + b.example + ")\n";
    return text;
}

bool Report::Breaks(const std::string& what) const {
    for (const Breach& b : breaches)
        if (b.rule.find(what) != std::string::npos) return true;
    return false;
}

size_t Report::Count(const std::string& rule) const {
    for (const Breach& b : breaches)
        if (b.rule == rule) return b.count;
    return 0;
}

Report Report::Without(const std::string& rule) const {
    Report rest = *this;
    std::erase_if(rest.breaches, [&](const Breach& b) { return b.rule == rule; });
    return rest;
}

Report CheckStepText(const std::string& text) {
    Report report;
    report.schema = SchemaOf(text);
    std::vector<Statement> statements;
    std::string error;
    Scanner scanner(text);
    if (!scanner.ReadData(statements, error)) {
        report.breaches.push_back({kReadable, 1, error});
        return report;
    }
    report.instances = statements.size();
    RootTypes roots(report.schema);
    if (!roots.known) {
        report.breaches.push_back({kReadable, 1, "no class set for FILE_SCHEMA '" + report.schema + "'"});
        return report;
    }

    std::unordered_map<uint32_t, const Statement*> byNumber;
    for (const Statement& s : statements) byNumber.emplace(s.number, &s);

    Breach projects{kOneProject, 0, {}};  // count: the projects found
    for (const Statement& s : statements)
        if (s.type == "IFCPROJECT") projects.example += (projects.count++ ? ", " : "") + Ref(s.number);
    if (projects.count != 1) {
        if (projects.count == 0) projects.example = "none";
        report.breaches.push_back(projects);
    }

    Breach ids{kUniqueGlobalIds, 0, {}};
    std::unordered_map<std::string, uint32_t> owner;
    for (const Statement& s : statements) {
        if (s.type.empty() || s.attributes.empty() || s.attributes[0].kind != Value::String || !roots.IsRoot(s.type))
            continue;
        auto [it, fresh] = owner.emplace(s.attributes[0].text, s.number);
        if (!fresh && ids.count++ == 0)
            ids.example = Ref(it->second) + " and " + Ref(s.number) + " share '" + s.attributes[0].text + "'";
    }
    if (ids.count) report.breaches.push_back(ids);

    Breach dangling{kReferencesResolve, 0, {}};
    for (const Statement& s : statements)
        for (uint32_t r : s.references)
            if (!byNumber.count(r) && dangling.count++ == 0) dangling.example = Ref(s.number) + " names " + Ref(r);
    if (dangling.count) report.breaches.push_back(dangling);

    // Attribute positions are the same in every schema: GlobalId, OwnerHistory,
    // Name, Description, then the relationship's own two.
    CheckOnce(statements, "IFCRELAGGREGATES", 5, 4, kDecomposesOnce, report);
    CheckOnce(statements, "IFCRELNESTS", 5, 4, kNestedOnce, report);
    CheckOnce(statements, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 4, 5, kContainedOnce, report);
    CheckOnce(statements, "IFCRELDEFINESBYTYPE", 4, 5, kTypedOnce, report);
    CheckOnce(statements, "IFCRELVOIDSELEMENT", 5, 4, kVoidsOnce, report);
    CheckOnce(statements, "IFCRELFILLSELEMENT", 5, 4, kFillsOnce, report);
    // A set defines objects through one relationship where the schema
    // bounds it so; the later schemas let it define them through several.
    if (const IFC::SchemaClass* defining =
            IFC::FindSchemaClass(std::wstring(roots.schema.begin(), roots.schema.end()).c_str(),
                                 L"IfcRelDefinesByProperties");
        defining && defining->Is(IFC::kHoldsRelatingOnce))
        CheckOnce(statements, "IFCRELDEFINESBYPROPERTIES", 5, 4, kDefinesOnce, report);
    CheckOnce(statements, "IFCRELDEFINESBYTYPE", 5, 4, kTypeOfOnce, report);
    CheckListedByOneType(statements, roots, report);
    CheckOnce(statements, "IFCRELASSOCIATESMATERIAL", 4, 5, kOneMaterial, report);
    CheckFeaturesHaveElements(statements, report);
    CheckOneSetPerName(statements, byNumber, report);
    CheckDeadDescriptions(statements, byNumber, roots, report);
    Contents contents(byNumber, roots);
    CheckRepeats(statements, contents, roots, report);
    CheckMembersOnce(statements, roots, report);
    CheckMandatoryLists(statements, roots.schema, report);
    return report;
}

Report CheckFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Report report;
        report.breaches.push_back({kReadable, 1, "cannot open " + path.string()});
        return report;
    }
    std::stringstream text;
    text << file.rdbuf();
    return CheckStepText(text.str());
}

namespace {

// Each instance of a text by what it holds: how many, of which class.
struct HeldInstances {
    std::vector<Statement> statements;
    std::unordered_map<uint32_t, const Statement*> byNumber;
    std::map<uint64_t, std::pair<size_t, std::string>> held;
};

std::string ReadHeld(const std::string& text, RootTypes& roots, HeldInstances& side) {
    std::string error;
    Scanner scanner(text);
    if (!scanner.ReadData(side.statements, error)) return error;
    for (const Statement& s : side.statements) side.byNumber.emplace(s.number, &s);
    Contents contents(side.byNumber, roots, true);
    for (const Statement& s : side.statements) {
        auto& entry = side.held[contents.Held(s)];
        ++entry.first;
        entry.second = s.type;
    }
    return "";
}

size_t TimesHeld(const HeldInstances& side, uint64_t what) {
    auto found = side.held.find(what);
    return found == side.held.end() ? 0 : found->second.first;
}

std::string ByClass(const std::map<std::string, size_t>& byClass, size_t total, const std::string& what) {
    if (!total) return "";
    std::string text = std::to_string(total) + " instances " + what + ":";
    for (const auto& [type, n] : byClass) text += " " + type + " " + std::to_string(n);
    return text + "\n";
}

}  // namespace

std::string CompareInstances(const std::string& expected, const std::string& actual) {
    HeldInstances sides[2];
    const std::string* texts[2] = {&expected, &actual};
    RootTypes roots(SchemaOf(expected));
    if (!roots.known) return "no class set for FILE_SCHEMA '" + SchemaOf(expected) + "'";
    for (int i = 0; i < 2; ++i)
        if (std::string error = ReadHeld(*texts[i], roots, sides[i]); !error.empty())
            return (i ? "actual: " : "expected: ") + error;
    std::string text;
    for (int i = 0; i < 2; ++i) {
        std::map<std::string, size_t> byClass;
        size_t total = 0;
        for (const auto& [what, entry] : sides[i].held) {
            const size_t there = TimesHeld(sides[1 - i], what);
            if (entry.first <= there) continue;
            byClass[entry.second] += entry.first - there;
            total += entry.first - there;
        }
        text += ByClass(byClass, total, std::string("only in the ") + (i ? "actual" : "expected") + " text");
    }
    return text;
}

std::string LostInstances(const std::string& model, const std::string& reference, const std::string& actual) {
    HeldInstances sides[3];
    const std::string* texts[3] = {&model, &reference, &actual};
    RootTypes roots(SchemaOf(model));
    if (!roots.known) return "no class set for FILE_SCHEMA '" + SchemaOf(model) + "'";
    for (int i = 0; i < 3; ++i)
        if (std::string error = ReadHeld(*texts[i], roots, sides[i]); !error.empty()) return error;
    std::map<std::string, size_t> byClass;
    size_t total = 0;
    for (const auto& [what, entry] : sides[0].held) {
        const size_t wanted = std::min(entry.first, TimesHeld(sides[1], what));
        const size_t there = TimesHeld(sides[2], what);
        if (there >= wanted) continue;
        byClass[entry.second] += wanted - there;
        total += wanted - there;
    }
    return ByClass(byClass, total, "of the model lost");
}

}  // namespace validity
