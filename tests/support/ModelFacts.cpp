/*
 * Reads the statements of a STEP file's DATA section and derives from them sorted facts or
 * rewritten files that tests can compare. DataRecords cuts the text into statements and TopLevel
 * cuts a statement's arguments into fields; FactsOf and NamedByPlace look these up by instance
 * number, while Numbered changes the statements' own text. Questions about classes go through
 * IsSubtypeOf to SchemaClassesOf, which parses a schema's entity files at the first request and
 * keeps them in a static map under a mutex. FactsOf returns its list sorted because Difference
 * merges two sorted lists. NamedByPlace and Numbered return whole files, so their results can be
 * read again by FactsOf.
 */
#include "tests/support/ModelFacts.h"

#include "tests/support/SmallModels.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

namespace testsupport {
namespace {

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because std::toupper is undefined for a negative char,
    // which a non-ASCII byte may be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The numbers a field names ("(#3,#4)", "#3", "IFCPROPERTYSETDEFINITIONSET((#3,#4))"), in order.
std::vector<std::string> NumbersIn(const std::string& field) {
    std::vector<std::string> found;
    for (size_t at = field.find('#'); at != std::string::npos; at = field.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < field.size() && std::isdigit(static_cast<unsigned char>(field[end]))) ++end;
        // A '#' with no digit after it names nothing and is passed over.
        if (end > at + 1) found.push_back(field.substr(at, end - at));
    }
    return found;
}

// Takes off the first and last characters where the text starts with a quote, so 'W1' gives W1,
// and leaves $ or a number as it is. Doubled quotes inside stay doubled.
std::string Unquoted(const std::string& text) {
    return text.size() >= 2 && text.front() == '\'' ? text.substr(1, text.size() - 2) : text;
}

// .ATSTART. gives ATSTART; a value that does not start with a dot, such as $, comes back
// unchanged.
std::string Bare(const std::string& enumeration) {
    return enumeration.size() >= 2 && enumeration.front() == '.' ? enumeration.substr(1, enumeration.size() - 2)
                                                                  : enumeration;
}

// Each search starts from what the one before found and passes npos on, so a header without a
// quoted schema gives an empty string. FILE_SCHEMA(('IFC4')) gives IFC4; where several schemas are
// listed, the first is taken.
std::string SchemaOf(const std::string& text) {
    const size_t at = text.find("FILE_SCHEMA");
    const size_t open = at == std::string::npos ? at : text.find('\'', at);
    const size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
    return close == std::string::npos ? std::string() : Upper(text.substr(open + 1, close - open - 1));
}

}  // namespace

// The reference returned outlives the lock: entries are not erased, a std::map does not move its
// nodes when others are added, and an entry is filled before the lock is let go and not changed
// after.
const std::map<std::string, SchemaClassData>& SchemaClassesOf(const std::string& schema) {
    static std::mutex lock;
    static std::map<std::string, std::map<std::string, SchemaClassData>> bySchema;
    const std::lock_guard<std::mutex> guard(lock);
    auto known = bySchema.find(schema);
    if (known != bySchema.end()) return known->second;
    // The entry is made before any file is read, so a schema whose directory cannot be opened is
    // remembered as having no classes and is not looked for again.
    std::map<std::string, SchemaClassData>& classes = bySchema[schema];
    // With an error code the iterator of a directory that cannot be opened equals the end iterator
    // instead of throwing, and the loop runs no times.
    std::error_code error;
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(BREVANT_SCHEMA_DATA_DIR) / schema, error)) {
        // A schema's classes may be spread over several files whose names start with "entities";
        // all of them go into the one map.
        if (file.path().filename().string().rfind("entities", 0) != 0) continue;
        std::ifstream in(file.path());
        std::string line;
        SchemaClassData* current = nullptr;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first == "entity") {
                std::string name, option;
                words >> name;
                // The pointer stays good while further classes are added, since map nodes do not
                // move. The attribute lines that follow are added through it.
                current = &classes[Upper(name)];
                while (words >> option) {
                    current->options.push_back(option);
                    // The 10 is the length of "supertype=", so supertype=IfcRoot gives IFCROOT,
                    // the form the map's keys have.
                    if (option.rfind("supertype=", 0) == 0) current->supertype = Upper(option.substr(10));
                }
            } else if (current && line.rfind("    ", 0) == 0 && !first.empty() && first.back() == ':') {
                std::vector<std::string> shape;
                for (std::string word; words >> word;) shape.push_back(word);
                // The colon is cut from the name, which keeps its case, unlike the class names.
                current->attributes.emplace_back(first.substr(0, first.size() - 1), std::move(shape));
            } else if (!first.empty() && first[0] != '#') {
                // Any other word ends the class, so that lines of another kind of block do not add
                // attributes to it. Blank lines and '#' lines leave it open.
                current = nullptr;
            }
        }
    }
    return classes;
}

// Climbs from the class to its root, putting each supertype in front, then lists the attributes
// from the root down. The pointers lead into `classes`, which must outlive the result. An unknown
// class gives an empty list, and the bound of 64 ends a climb through supertypes that form a loop.
std::vector<const std::pair<std::string, std::vector<std::string>>*> AllAttributesOf(
    const std::map<std::string, SchemaClassData>& classes, const std::string& name) {
    std::vector<const SchemaClassData*> chain;
    for (auto at = classes.find(name); at != classes.end() && chain.size() < 64; at = classes.find(at->second.supertype))
        chain.insert(chain.begin(), &at->second);
    std::vector<const std::pair<std::string, std::vector<std::string>>*> all;
    for (const SchemaClassData* link : chain)
        for (const auto& attribute : link->attributes) all.push_back(&attribute);
    return all;
}

std::map<std::string, std::vector<std::string>> EntityOptionsOf(const std::string& schema) {
    std::map<std::string, std::vector<std::string>> options;
    for (const auto& [name, data] : SchemaClassesOf(schema)) options[name] = data.options;
    return options;
}

std::vector<StepRecord> DataRecords(const std::string& text) {
    std::vector<StepRecord> records;
    // The section is looked for after the header's ENDSEC; so that a "DATA;" within the header is
    // not taken for its start.
    const size_t header = text.find("ENDSEC;");
    size_t at = header == std::string::npos ? header : text.find("DATA;", header);
    if (at == std::string::npos) return records;
    at += 5;
    auto skipBlank = [&] {
        while (at < text.size()) {
            if (std::isspace(static_cast<unsigned char>(text[at]))) {
                ++at;
            } else if (text.compare(at, 2, "/*") == 0) {
                const size_t end = text.find("*/", at + 2);
                // A comment that is not closed takes up the rest of the text, which ends the
                // reading.
                at = end == std::string::npos ? text.size() : end + 2;
            } else {
                return;
            }
        }
    };
    while (true) {
        skipBlank();
        // The first thing that is not an instance, normally ENDSEC;, ends the reading, so
        // statements after it are not returned.
        if (at >= text.size() || text[at] != '#') return records;
        // The statement up to its ';', which a string may hold.
        std::string statement;
        bool quoted = false;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (!quoted && text.compare(at, 2, "/*") == 0) {
                const size_t end = text.find("*/", at + 2);
                // Stops on the comment's closing '/', which the loop's ++at then steps over. An
                // unclosed comment puts `at` on the last character, so the same step ends the
                // loop.
                at = end == std::string::npos ? text.size() - 1 : end + 1;
                continue;
            }
            // A quote written twice inside a string turns the flag off and on again, so the text
            // after it still counts as quoted.
            if (c == '\'') quoted = !quoted;
            // Line breaks outside strings are dropped, so a statement spread over lines reads the
            // same as one written on a single line. Those inside a string are kept.
            if (!quoted && (c == '\n' || c == '\r')) continue;
            statement += c;
            if (!quoted && c == ';') break;
        }
        ++at;
        StepRecord record;
        record.text = statement;
        // Starts past the '#'. For "#12= IFCWALL('a',$);" the steps below give the number #12, the
        // type IFCWALL and the arguments 'a',$.
        size_t p = 1;
        while (p < statement.size() && std::isdigit(static_cast<unsigned char>(statement[p]))) ++p;
        record.number = statement.substr(0, p);
        while (p < statement.size() && (statement[p] == ' ' || statement[p] == '=' || statement[p] == '\t')) ++p;
        const size_t typeStart = p;
        while (p < statement.size() && (std::isalnum(static_cast<unsigned char>(statement[p])) || statement[p] == '_'))
            ++p;
        // A complex instance, "#5=(IFCA()IFCB());", has a parenthesis where the class would stand,
        // so no letters are read and the type stays empty.
        record.type = Upper(statement.substr(typeStart, p - typeStart));
        // The last ')' closes the outer pair, so nested lists and typed values stay whole within
        // the arguments.
        const size_t open = statement.find('(', p), close = statement.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open)
            record.arguments = statement.substr(open + 1, close - open - 1);
        records.push_back(std::move(record));
    }
}

// Splits at commas outside strings and parentheses, dropping blanks and tabs outside strings: 'a,
// b', (#3,#4),$ gives the three fields 'a, b' and (#3,#4) and $.
std::vector<std::string> TopLevel(const std::string& arguments) {
    std::vector<std::string> fields;
    std::string field;
    int depth = 0;
    bool quoted = false;
    for (char c : arguments) {
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == '(') ++depth;
        if (!quoted && c == ')') --depth;
        if (!quoted && depth == 0 && c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (quoted || (c != ' ' && c != '\t')) {
            field += c;
        }
    }
    // The last field has no comma after it. Empty arguments therefore give one empty field rather
    // than none, so callers can read the first field of any record.
    fields.push_back(field);
    return fields;
}

// Climbs the supertypes from `type`, comparing before each step, so a class counts as its own
// subtype. The bound of 64 ends a climb through supertypes that form a loop.
bool IsSubtypeOf(const std::string& schema, const std::string& type, const std::string& ancestor) {
    const std::map<std::string, SchemaClassData>& classes = SchemaClassesOf(Upper(schema));
    const std::string wanted = Upper(ancestor);
    std::string at = Upper(type);
    for (int step = 0; step < 64 && !at.empty(); ++step) {
        if (at == wanted) return true;
        auto found = classes.find(at);
        if (found == classes.end()) return false;
        at = found->second.supertype;
    }
    return false;
}

// Indexes the records by number first, so a reference may point forward in the file, then makes
// the facts of each record in turn. The index runs in text order (#10 before #2), which does not
// matter since the facts are sorted at the end.
std::vector<std::string> FactsOf(const std::string& text, FactNames names) {
    const bool byGlobalId = names == FactNames::ByGlobalId;
    const std::string schema = SchemaOf(text);
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> records;
    // Complex instances are left out, so a reference to one reads as "?" and its number. Where a
    // number is given twice, the later record stands.
    for (const StepRecord& record : DataRecords(text))
        if (!record.type.empty()) records[record.number] = {record.type, TopLevel(record.arguments)};
    std::map<std::string, bool> rootCache, setCache, relationCache;
    // Remembers the answer for each class, as IsSubtypeOf takes the schema lock and climbs the
    // supertypes anew at each call. The key is the class alone, so each ancestor needs a cache of
    // its own.
    auto kindOf = [&](std::map<std::string, bool>& cache, const std::string& type, const char* ancestor) {
        auto found = cache.find(type);
        if (found == cache.end()) found = cache.emplace(type, IsSubtypeOf(schema, type, ancestor)).first;
        return found->second;
    };
    auto isRelationship = [&](const std::string& type) { return kindOf(relationCache, type, "IFCRELATIONSHIP"); };
    auto isSet = [&](const std::string& type) { return kindOf(setCache, type, "IFCPROPERTYSETDEFINITION"); };
    // An object: an IfcRoot instance that is neither a relationship nor a
    // set, whose GlobalId a copy of the model keeps.
    auto isObject = [&](const std::string& type) {
        // IFCWALL passes; IFCRELAGGREGATES and IFCPROPERTYSET derive from IFCROOT but are turned
        // away by the later tests, and IFCMATERIAL fails the first.
        return kindOf(rootCache, type, "IFCROOT") && !isRelationship(type) && !isSet(type);
    };
    // What an instance holds, the numbers it names given as what they name:
    // an object its GlobalId, anything else what it holds; a list of
    // references in any order. An IfcRoot instance's GlobalId and owner
    // history aside.
    std::map<std::string, std::string> held;
    // Declared ahead of its body because it and fieldHolds call each other.
    std::function<std::string(const std::string&, int)> holds;
    std::function<std::string(const std::string&, int)> fieldHolds = [&](const std::string& field, int depth) {
        if (field.empty()) return field;
        if (field[0] == '#') {
            auto found = records.find(field);
            if (found == records.end()) return "?" + field;
            // An object ends the descent with its GlobalId, so a fact does not take in all that
            // the object in turn refers to.
            if (isObject(found->second.first)) return Unquoted(found->second.second[0]);
            return holds(field, depth + 1);
        }
        const size_t open = field.find('(');
        // Strings, numbers, enumerations and $ stand as written. A list or a typed value such as
        // IFCLABEL('x') goes on and is put together again behind the text before its parenthesis.
        if (field[0] == '\'' || open == std::string::npos || field.back() != ')') return field;
        std::vector<std::string> members;
        bool allReferences = true;
        for (const std::string& member : TopLevel(field.substr(open + 1, field.size() - open - 2))) {
            // One member that is not a reference keeps the order as written, since in (1.,2.,0.)
            // each place has its meaning. An empty list has one empty member, so it stays ().
            allReferences = allReferences && !member.empty() && member[0] == '#';
            members.push_back(fieldHolds(member, depth));
        }
        // Sorts by what the members hold, not by their numbers, so two files that number the same
        // members differently give the same text.
        if (allReferences) std::sort(members.begin(), members.end());
        std::string joined;
        for (const std::string& member : members) joined += (joined.empty() ? "" : ",") + member;
        return field.substr(0, open) + "(" + joined + ")";
    };
    // With #10 a property P of value v1, #9=IFCPROPERTYSET('g',#1,'Pset_A',$,(#10)) gives
    // IFCPROPERTYSET('Pset_A',$,(IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v1'),$))). Each result is
    // kept in `held`, so an instance named from many places is described once.
    holds = [&](const std::string& number, int depth) {
        auto known = held.find(number);
        if (known != held.end()) return known->second;
        auto found = records.find(number);
        if (found == records.end()) return "?" + number;
        // Ends the descent where references form a loop; an instance enters `held` only once its
        // whole description is made, so that map alone would not stop it.
        if (depth > 64) return std::string("...");
        const auto& [type, fields] = found->second;
        const bool root = kindOf(rootCache, type, "IFCROOT");
        std::string joined;
        for (size_t at = root ? 2 : 0; at < fields.size(); ++at)
            joined += (joined.empty() ? "" : ",") + fieldHolds(fields[at], depth);
        return held[number] = type + "(" + joined + ")";
    };
    auto name = [&](const std::string& number) {
        auto found = records.find(number);
        if (found == records.end()) return "?" + number;
        const std::vector<std::string>& fields = found->second.second;
        if (byGlobalId) return isObject(found->second.first) ? Unquoted(fields[0]) : holds(number, 0);
        // A material's Name is its first attribute; an IfcRoot instance's Name follows its
        // GlobalId and owner history.
        const size_t at = found->second.first == "IFCMATERIAL" ? 0 : 2;
        return fields.size() > at ? Unquoted(fields[at]) : "?" + number;
    };
    // By GlobalId a set is told by its content, with its properties in sorted order; by name it is
    // told as "Pset_A {P=v1}", with its properties in the order the set lists them.
    auto setFact = [&](const std::string& set) {
        if (byGlobalId) return holds(set, 0);
        auto found = records.find(set);
        if (found == records.end() || found->second.second.size() < 5) return "?" + set;
        std::string properties;
        for (const std::string& property : NumbersIn(found->second.second[4])) {
            auto value = records.find(property);
            if (value == records.end() || value->second.second.size() < 3) continue;
            // This `held` is the property's value as written and hides the map of the same name.
            // From IFCLABEL('v1') the text between (' and ') is taken, v1; a value without a
            // quoted text, such as IFCREAL(2.), is shown whole.
            const std::string& held = value->second.second[2];
            const size_t open = held.find("('"), close = held.rfind("')");
            properties += (properties.empty() ? "" : ", ") + Unquoted(value->second.second[0]) + "=" +
                          (open == std::string::npos ? held : held.substr(open + 2, close - open - 2));
        }
        return name(set) + " {" + properties + "}";
    };
    // A field of the record a field names, "?" where there is none.
    auto fieldOf = [&](const std::string& named, size_t at) {
        // Where the field names several records, the first is read. A "?" or $ names none, so
        // nested calls pass "?" outwards.
        const std::vector<std::string> numbers = NumbersIn(named);
        auto found = numbers.empty() ? records.end() : records.find(numbers[0]);
        return found == records.end() || found->second.second.size() <= at ? std::string("?")
                                                                            : found->second.second[at];
    };
    // Consulted when naming by Name: an object of a class not listed here gets no fact of its own
    // then, though relationships may still name it.
    static const std::set<std::string> objects = {"IFCWALL",  "IFCCOLUMN", "IFCSPACE",         "IFCBUILDINGSTOREY",
                                                  "IFCBUILDING", "IFCSITE", "IFCOPENINGELEMENT", "IFCWALLTYPE",
                                                  "IFCFURNITURE", "IFCDOOR", "IFCTASK", "IFCACTOR",
                                                  "IFCDISTRIBUTIONPORT", "IFCGROUP", "IFCSTRUCTURALCURVEMEMBER",
                                                  "IFCSTRUCTURALPOINTCONNECTION", "IFCALIGNMENT", "IFCREFERENT"};
    // The relationships told below, one fact for each pair they relate.
    static const std::set<std::string> told = {
        "IFCRELCONNECTSELEMENTS", "IFCRELCONNECTSPATHELEMENTS", "IFCRELSEQUENCE", "IFCRELASSIGNSTOACTOR",
        "IFCRELASSIGNSTOGROUP", "IFCRELCONTAINEDINSPATIALSTRUCTURE", "IFCRELDEFINESBYTYPE",
        "IFCRELASSOCIATESMATERIAL", "IFCRELREFERENCEDINSPATIALSTRUCTURE", "IFCRELDEFINESBYPROPERTIES",
        "IFCRELAGGREGATES", "IFCRELNESTS", "IFCRELVOIDSELEMENT", "IFCRELFILLSELEMENT", "IFCRELSPACEBOUNDARY",
        "IFCRELPOSITIONS"};
    std::vector<std::string> facts;
    for (const auto& [number, entry] : records) {
        const auto& [type, fields] = entry;
        if (byGlobalId ? isObject(type) : objects.count(type) != 0) facts.push_back(type + " " + name(number));
        // The sixth attribute of a type object lists its property sets. They are told under both
        // ways of naming.
        if (fields.size() > 5 && IsSubtypeOf(schema, type, "IFCTYPEOBJECT"))
            for (const std::string& set : NumbersIn(fields[5])) facts.push_back(name(number) + " holds-set " + setFact(set));
        // With objects of GlobalIds A, B and C, IFCRELASSIGNSTOPRODUCT('g',$,$,$,(A,B),$,C) gives
        // "A IFCRELASSIGNSTOPRODUCT $ C" and the same for B. The relationship's own name and
        // description do not enter, as the reading starts at the fifth field.
        if (byGlobalId && !told.count(type) && isRelationship(type)) {
            // A member of its first list related to all else it names.
            std::vector<std::string> members;
            std::string rest;
            for (size_t at = 4; at < fields.size(); ++at) {
                if (members.empty() && !fields[at].empty() && fields[at][0] == '(' && !NumbersIn(fields[at]).empty())
                    members = NumbersIn(fields[at]);
                else
                    rest += " " + fieldHolds(fields[at], 0);
            }
            // Without a list of references there is no member to begin with, so the relationship
            // gives a single fact starting with its class.
            if (members.empty()) facts.push_back(type + rest);
            for (const std::string& member : members) facts.push_back(name(member) + " " + type + rest);
        }
        // Every record that goes on has a fifth and a sixth field, which the code below reads
        // without asking again.
        if (fields.size() < 6) continue;
        // The point lies two references away: the connection geometry's first field names the
        // point, and the point's first field is its coordinates. A connection without geometry
        // ends in "at ?".
        if (type == "IFCRELCONNECTSELEMENTS")
            facts.push_back(name(fields[5]) + " connects " + name(fields[6]) + " at " +
                            fieldOf(fieldOf(fields[4], 0), 0));
        if (type == "IFCRELCONNECTSSTRUCTURALMEMBER" && fields.size() > 9)
            facts.push_back(name(fields[4]) + " joins " + name(fields[5]) + " at " + fieldOf(fieldOf(fields[9], 0), 0));
        // The schema puts the related element's connection type before the relating one's, so the
        // eleventh field is read ahead of the tenth to give the ends in the order the two elements
        // are named.
        if (type == "IFCRELCONNECTSPATHELEMENTS")
            facts.push_back(name(fields[5]) + " path-connects " + name(fields[6]) + " " + Bare(fields[10]) + "/" +
                            Bare(fields[9]) +
                            (fields[7] == "()" && fields[8] == "()" ? ""
                                                                    : " priorities " + fields[7] + "/" + fields[8]));
        if (type == "IFCRELSEQUENCE") {
            // IFC4 names a lag time, its duration IFCDURATION('P1D'); IFC2X3 holds a number.
            const std::string duration = fieldOf(fields[6], 3);
            // From IFCDURATION('P1D') the part between the parentheses is cut, then its quotes,
            // which leaves P1D. Where the lag field holds no reference, it is used as written.
            const std::string lag = NumbersIn(fields[6]).empty()
                                        ? fields[6]
                                        : Unquoted(duration.substr(duration.find('(') + 1,
                                                                   duration.size() - duration.find('(') - 2));
            facts.push_back(name(fields[4]) + " sequence " + name(fields[5]) + " " + Bare(fields[7]) + " lag " + lag);
        }
        if (type == "IFCRELASSIGNSTOACTOR")
            for (const std::string& member : NumbersIn(fields[4]))
                facts.push_back(name(member) + " assigned-to " + name(fields[6]) +
                                (fields[7] == "$" ? "" : " as " + Bare(fieldOf(fields[7], 0))));
        const std::vector<std::string> list = NumbersIn(fields[4]);
        // A set drops repeats, so (#3,#4,#3) leaves two numbers against the list's three. The
        // numbers are compared, not the names, so two objects of the same name do not count as a
        // repeat.
        if (std::set<std::string>(list.begin(), list.end()).size() != list.size()) facts.push_back("list-twice " + type);
        // The related lists stand after the four root attributes (a path
        // connection's priorities, later, may well be empty).
        if (type.rfind("IFCREL", 0) == 0 &&
            std::count(fields.begin() + 4, fields.begin() + std::min<size_t>(fields.size(), 7), "()"))
            facts.push_back("empty-list " + type);
        if (type == "IFCRELASSIGNSTOGROUP" && fields.size() > 6)
            for (const std::string& member : list) facts.push_back(name(member) + " assigned-to " + name(fields[6]));
        // The sixth field is the relating side for containment, typing, materials and property
        // sets, but the related list for aggregation, nesting and positioning. In those branches
        // `relating` holds the parts and the fifth field the whole.
        const std::vector<std::string> relating = NumbersIn(fields[5]);
        if (relating.empty()) continue;
        for (const std::string& member : list) {
            if (type == "IFCRELCONTAINEDINSPATIALSTRUCTURE")
                facts.push_back(name(member) + " contained-in " + name(relating[0]) +
                                (fields[2] == "$" ? "" : " as " + Unquoted(fields[2])));
            if (type == "IFCRELDEFINESBYTYPE") facts.push_back(name(member) + " typed-by " + name(relating[0]));
            if (type == "IFCRELASSOCIATESMATERIAL") facts.push_back(name(member) + " material " + name(relating[0]));
            if (type == "IFCRELREFERENCEDINSPATIALSTRUCTURE")
                facts.push_back(name(member) + " referenced-in " + name(relating[0]));
            // One relationship may give several sets at once, as
            // IFCPROPERTYSETDEFINITIONSET((#3,#4)); each becomes a fact for each member.
            if (type == "IFCRELDEFINESBYPROPERTIES")
                for (const std::string& set : relating) facts.push_back(name(member) + " set " + setFact(set));
        }
        if (type == "IFCRELAGGREGATES")
            for (const std::string& part : relating) facts.push_back(name(part) + " decomposes " + name(fields[4]));
        if (type == "IFCRELNESTS")
            for (const std::string& part : relating) facts.push_back(name(part) + " nested-in " + name(fields[4]));
        if (type == "IFCRELPOSITIONS")
            for (const std::string& product : relating) facts.push_back(name(product) + " positioned-by " + name(fields[4]));
        // The fifth field is the element and the sixth its opening, so the opening comes first in
        // the fact. at(0) throws std::out_of_range where the fifth field names nothing.
        if (type == "IFCRELVOIDSELEMENT")
            facts.push_back(name(relating[0]) + " voids " + name(NumbersIn(fields[4]).at(0)));
        if (type == "IFCRELFILLSELEMENT") facts.push_back(name(relating[0]) + " fills " + name(list.at(0)));
        if (type == "IFCRELSPACEBOUNDARY")
            facts.push_back(name(list.at(0)) + " bounded-by " + name(relating[0]) +
                            (fields[2] == "$" ? "" : " as " + Unquoted(fields[2])));
    }
    // Equal facts are all kept, so a set given by two relationships shows twice and Difference can
    // tell the count.
    std::sort(facts.begin(), facts.end());
    return facts;
}

// Both lists must be sorted, as std::set_difference requires. Repeats are counted: a fact expected
// twice and written once leaves one "- " line. An empty result means the lists are equal.
std::string Difference(const std::vector<std::string>& expected, const std::vector<std::string>& written) {
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), written.begin(), written.end(), std::back_inserter(missing));
    std::set_difference(written.begin(), written.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::string text;
    for (const std::string& fact : missing) text += "- " + fact + "\n";
    for (const std::string& fact : extra) text += "+ " + fact + "\n";
    return text;
}

// Takes every record apart and writes it again from its fields, changing the names of products
// alone. Numbers and order are kept, so references still hold.
std::string NamedByPlace(const std::string& text) {
    const std::vector<StepRecord> records = DataRecords(text);
    std::map<std::string, std::vector<std::string>> fields;
    std::map<std::string, std::string> types;
    for (const StepRecord& r : records) {
        fields[r.number] = TopLevel(r.arguments);
        types[r.number] = r.type;
    }
    // An unknown or empty number reads as a record without fields, and a field past the end as $.
    // A chain of lookups can thus run through a missing link without a test at each step.
    auto field = [&](const std::string& number, size_t k) {
        const auto& f = fields[number];
        return k < f.size() ? f[k] : std::string("$");
    };
    // Gives the field where it is a reference and an empty string for $, * or a list, which the
    // lookups take as "none".
    auto number = [&](const std::string& written) { return written.size() > 1 && written[0] == '#' ? written : ""; };
    // The numbers a point or direction holds ("((1.,0.,0.))"), three of them.
    auto triple = [&](const std::string& record, std::array<double, 3> fallback) {
        if (record.empty()) return fallback;
        std::string coordinates = field(record, 0);
        std::replace(coordinates.begin(), coordinates.end(), ',', ' ');
        std::replace(coordinates.begin(), coordinates.end(), '(', ' ');
        std::replace(coordinates.begin(), coordinates.end(), ')', ' ');
        std::istringstream in(coordinates);
        // Coordinates that are not given count as 0, so a point (5.,2.) in the plane reads as 5,
        // 2, 0.
        std::array<double, 3> at = {0, 0, 0};
        for (double& c : at)
            if (!(in >> c)) c = 0;
        return at;
    };
    using Vector = std::array<double, 3>;
    auto unit = [](Vector v) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A vector of no length stays as it is instead of being divided by zero.
        if (length > 0)
            for (double& c : v) c /= length;
        return v;
    };
    auto cross = [](const Vector& a, const Vector& b) {
        return Vector{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // Where a placement stands in the world and which way its axes point:
    // each local placement's own place and axes taken into the frame of the
    // one it is placed relative to, so that a product turned about its own
    // origin reads as turned, and one placed in a turned frame as moved.
    struct Frame {
        Vector origin{0, 0, 0};
        Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // x, y, z
    };
    auto local = [&](const std::string& axisPlacement) {
        Frame f;
        if (axisPlacement.empty()) return f;
        // A 2D placement has its x direction as second field and no z axis; a 3D one has z second
        // and x third.
        const bool flat = types[axisPlacement] == "IFCAXIS2PLACEMENT2D";
        f.origin = triple(number(field(axisPlacement, 0)), {0, 0, 0});
        const Vector z = flat ? Vector{0, 0, 1} : unit(triple(number(field(axisPlacement, 1)), {0, 0, 1}));
        Vector x = triple(number(field(axisPlacement, flat ? 1 : 2)), {1, 0, 0});
        // The part of x that runs along z is taken away, since the reference direction need not
        // stand square to the axis: with z (0,0,1), a direction (1,0,1) becomes (1,0,0).
        const double along = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
        for (int k = 0; k < 3; ++k) x[k] -= along * z[k];
        x = unit(x);
        f.axes[0] = x;
        // In a right-handed frame y is z cross x; the other order would turn it round.
        f.axes[1] = cross(z, x);
        f.axes[2] = z;
        return f;
    };
    auto placed = [&](std::string placement) {
        std::vector<Frame> chain;  // the product's own first
        // Follows the first field, the placement this one is relative to, until there is none. The
        // guard ends a chain that loops.
        for (int guard = 0; !placement.empty() && types[placement] == "IFCLOCALPLACEMENT" && guard < 100; ++guard) {
            chain.push_back(local(number(field(placement, 1))));
            placement = number(field(placement, 0));
        }
        Frame world;
        // Goes from the outermost placement inwards, as each one's origin and axes are given in
        // the frame of the one around it.
        for (auto f = chain.rbegin(); f != chain.rend(); ++f) {
            Frame next;
            for (int k = 0; k < 3; ++k) {
                next.origin[k] = world.origin[k];
                // In a frame at 1000,0,0 whose x axis points along the world's y, an origin of
                // 500,0,0 comes to 1000,500,0.
                for (int j = 0; j < 3; ++j) next.origin[k] += world.axes[j][k] * f->origin[j];
            }
            for (int a = 0; a < 3; ++a)
                for (int k = 0; k < 3; ++k) {
                    next.axes[a][k] = 0;
                    for (int j = 0; j < 3; ++j) next.axes[a][k] += world.axes[j][k] * f->axes[a][j];
                }
            // Replaced only now, since the origin and all three axes above are worked out from the
            // frame before this step.
            world = next;
        }
        return world;
    };
    // "5000,0,0", and where the axes are not the world's, which way they
    // point after it: "5000,0,0", " x(0,1,0) z(0,0,1)".
    auto location = [&](const std::string& placement) {
        const Frame f = placed(placement);
        std::string text = std::to_string(std::llround(f.origin[0])) + "," + std::to_string(std::llround(f.origin[1])) +
                           "," + std::to_string(std::llround(f.origin[2]));
        auto direction = [](const Vector& v) {
            std::string out;
            for (int k = 0; k < 3; ++k) {
                // Rounding to thousandths keeps the small errors of the arithmetic out of the
                // name. A rounded -0 is written as 0, or an axis that is not turned could read as
                // (1,-0,0).
                const double rounded = std::round(v[k] * 1000) / 1000;
                char written[32];
                std::snprintf(written, sizeof written, "%g", rounded == 0 ? 0.0 : rounded);
                out += (k ? "," : "") + std::string(written);
            }
            return "(" + out + ")";
        };
        // The y axis need not be compared, because it follows from x and z.
        const std::string x = direction(f.axes[0]), z = direction(f.axes[2]);
        const std::string turned = x != "(1,0,0)" || z != "(0,0,1)" ? " x" + x + " z" + z : "";
        return std::make_pair(text, turned);
    };
    // The first member of a list attribute ("(#93,#94)": #93).
    auto firstOf = [&](const std::string& list) { return number(list.substr(1, list.find_first_of(",)") - 1)); };
    // Goes from the shape to its first representation, that one's first item, and the item's
    // depth: 4000. gives /4000, with any fraction cut off. Any other kind of item adds nothing to
    // the name.
    auto depth = [&](const std::string& shape) -> std::string {
        const std::string item = firstOf(field(firstOf(field(shape, 2)), 3));
        if (types[item] != "IFCEXTRUDEDAREASOLID") return "";
        return "/" + std::to_string(static_cast<long>(std::stod(field(item, 3))));
    };
    std::string out;
    for (const StepRecord& r : records) {
        // A copy, so the table keeps the fields as the file has them while names are changed.
        std::vector<std::string> f = fields[r.number];
        // A product is known by its fields, not its class: a GlobalId of 22 characters in quotes,
        // a local placement as sixth field, and a quoted name. One whose name is $ is written
        // unchanged.
        const bool product = f.size() > 6 && f[0].size() == 24 && f[0][0] == '\'' && !number(f[5]).empty() &&
                             types[f[5]] == "IFCLOCALPLACEMENT" && f[2].size() > 1 && f[2][0] == '\'';
        if (product) {
            const auto [at, turned] = location(f[5]);
            // The addition goes in before the closing quote: 'W' becomes 'W@5000,0,0'.
            f[2] = f[2].substr(0, f[2].size() - 1) + "@" + at + (number(f[6]).empty() ? "" : depth(f[6])) + turned +
                   "'";
        }
        std::string arguments;
        for (size_t k = 0; k < f.size(); ++k) arguments += (k ? "," : "") + f[k];
        out += r.number + "=" + r.type + "(" + arguments + ");\n";
    }
    // The text before DATA; is taken over as it is. What follows is written anew, so comments and
    // line breaks between the records are not kept.
    const size_t data = text.find("DATA;", text.find("ENDSEC;"));
    return text.substr(0, data) + "DATA;\n" + out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::string Numbered(const std::string& text, bool reversed, char exporter) {
    const std::string schema = SchemaOf(text);
    std::vector<StepRecord> records = DataRecords(text);
    // Each statement keeps its own number, so turning the order round leaves the references right.
    if (reversed) std::reverse(records.begin(), records.end());
    std::string data;
    size_t k = 0;
    for (const StepRecord& record : records) {
        std::string statement = record.text;
        if (!record.type.empty() && (IsSubtypeOf(schema, record.type, "IfcRelationship") ||
                                     IsSubtypeOf(schema, record.type, "IfcPropertySetDefinition"))) {
            // The GlobalId is the first attribute, so the first quoted string of the statement is
            // the one to replace. The quotes themselves stay.
            const size_t open = statement.find('\''), close = statement.find('\'', open + 1);
            // The counter goes up only for the records numbered here, in the order written, so in
            // a reversed file the last relationship or set gets number 1.
            statement.replace(open + 1, close - open - 1, NumberedGlobalId(++k, exporter));
        }
        data += statement + "\n";
    }
    // The 5 takes in "DATA;" itself, so the kept header ends with it and it is not written again.
    const size_t header = text.find("DATA;", text.find("ENDSEC;")) + 5;
    return text.substr(0, header) + "\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

}  // namespace testsupport
