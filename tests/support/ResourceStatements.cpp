/*
 * Turns the text of a STEP file into strings that can be compared between files although their
 * instance numbers differ. Each function that takes a file's text parses it afresh. Records
 * indexes the instances, and its Value writes one by content to a given depth; the statement,
 * place and content functions count or compare those strings. Places adds the way down from chosen
 * objects where content alone is ambiguous, while RequiredUnset goes by the schema's class data.
 * AlikeContents and GlobalIdsOf yield sets that StatementsByPlace can take, and two of the
 * resulting maps go to StatementDifference.
 */
#include "tests/support/ResourceStatements.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "tests/support/ModelFacts.h"
#include "tests/support/OncePerSchema.h"

namespace testsupport::resources {
namespace {

std::string Upper(std::string text) {
    // The cast is needed: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The first quoted string after FILE_SCHEMA, in upper case: FILE_SCHEMA(('Ifc4')) gives IFC4. A
// search that fails hands npos on to the next, so a missing keyword or quote ends in an empty
// string.
std::string SchemaOf(const std::string& text) {
    const size_t at = text.find("FILE_SCHEMA");
    const size_t open = at == std::string::npos ? at : text.find('\'', at);
    const size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
    return close == std::string::npos ? std::string() : Upper(text.substr(open + 1, close - open - 1));
}

// A real outside quoted strings written 12.5 or 1.25E+01 is one value: the
// same text for the same value.
std::string Numbers(const std::string& v) {
    std::string out;
    // A doubled quote within a string ('it''s') flips this twice, so the text after it still
    // counts as quoted.
    bool quoted = false;
    for (size_t i = 0; i < v.size();) {
        const char c = v[i];
        if (c == '\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        // A sign starts a number only with a digit right after it; a lone '-' or '+' is copied as
        // it stands.
        const bool starts = !quoted && (std::isdigit(static_cast<unsigned char>(c)) ||
                                        ((c == '-' || c == '+') && i + 1 < v.size() &&
                                         std::isdigit(static_cast<unsigned char>(v[i + 1]))));
        // The character before tells a value from part of a name: the digits of #12, IFC4 or A_1
        // are copied unchanged. At the start of the text a space stands in for it.
        const char before = i ? v[i - 1] : ' ';
        if (starts && !(std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '#' ||
                        before == '.')) {
            size_t end = i + (c == '-' || c == '+' ? 1 : 0);
            while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end]))) ++end;
            // Only digits with a point after them are rewritten. An integer such as 12 falls
            // through to the append below and stays as written.
            if (end < v.size() && v[end] == '.') {
                ++end;
                while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end]))) ++end;
                if (end < v.size() && (v[end] == 'E' || v[end] == 'e')) {
                    size_t e = end + 1;
                    if (e < v.size() && (v[e] == '-' || v[e] == '+')) ++e;
                    // The exponent is taken only if a digit follows; otherwise `end` stays before
                    // the E, which is then copied as plain text.
                    if (e < v.size() && std::isdigit(static_cast<unsigned char>(v[e]))) {
                        while (e < v.size() && std::isdigit(static_cast<unsigned char>(v[e]))) ++e;
                        end = e;
                    }
                }
                // The shortest text that reads back as the value.
                const double value = std::strtod(v.substr(i, end - i).c_str(), nullptr);
                char number[40];
                // 12.5 and 1.25E+01 both print as 12.5 at 15 digits, where the loop stops at once.
                // 17 significant digits are enough for any double to read back exactly, so the
                // last try needs no check after it.
                for (int digits = 15; digits <= 17; ++digits) {
                    std::snprintf(number, sizeof number, "%.*g", digits, value);
                    if (std::strtod(number, nullptr) == value) break;
                }
                out += number;
                i = end;
                continue;
            }
            out += v.substr(i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The members of a list attribute as written ("#3", "#4").
std::vector<std::string> Members(const std::string& field) {
    // A direct reference, an empty list and a list without a '#' all give no members, so callers
    // can take an empty result as "no list of references". For "(#3,#4)" the outer parentheses are
    // cut off before the split.
    if (field.size() < 3 || field.front() != '(' || field.find('#') == std::string::npos) return {};
    return TopLevel(field.substr(1, field.size() - 2));
}

// The file's records by number, each its class and top-level attributes.
struct Records {
    struct Record {
        std::string type;
        std::vector<std::string> fields;
    };
    // The keys keep their '#', as references write them, so an attribute's text can be looked up
    // unchanged.
    std::unordered_map<std::string, Record> byNumber;
    // The map above has no dependable order, so the walks over a whole file go through this list.
    std::vector<std::string> order;  // numbers in file order

    explicit Records(const std::string& text) : schema(SchemaOf(text)) {
        for (const StepRecord& r : DataRecords(text)) {
            // A record without a type goes into neither container, so a reference to it reads as
            // "#?".
            if (r.type.empty()) continue;
            byNumber[r.number] = {r.type, TopLevel(r.arguments)};
            order.push_back(r.number);
        }
    }

    // An attribute by its content `depth` steps deep: a reference by what
    // it names (below that by class alone), a list's members sorted.
    std::string Value(const std::string& v, int depth) const {
        if (!v.empty() && v[0] == '#') {
            const auto found = byNumber.find(v);
            if (found == byNumber.end()) return "#?";
            // Each reference followed costs one step and a list costs none. This limit is also
            // what ends the recursion where instances name each other in a circle.
            if (depth <= 0) return found->second.type;
            std::string out = found->second.type + "(";
            for (size_t k = 0; k < found->second.fields.size(); ++k)
                out += (k ? "," : "") + Value(found->second.fields[k], depth - 1);
            return out + ")";
        }
        if (v.size() >= 2 && v.front() == '(' && v.back() == ')') {
            std::vector<std::string> members;
            if (v.size() > 2)
                for (const std::string& m : TopLevel(v.substr(1, v.size() - 2))) members.push_back(Value(m, depth));
            // The members are sorted as finished text, not by number: (#3,#4) in one file and
            // (#9,#8) in another read alike if they hold the same contents.
            std::sort(members.begin(), members.end());
            std::string out = "(";
            for (size_t k = 0; k < members.size(); ++k) out += (k ? "," : "") + members[k];
            return out + ")";
        }
        // What is neither a reference nor a list is kept as written, save for the form of its
        // reals.
        return Numbers(v);
    }

    // Depth 2 writes an end with its attributes, what those name with their attributes, and
    // anything below by class alone. AlikeContents and StatementsByPlace use the same depth for an
    // end.
    std::string Statement(const Record& r) const {
        std::string out = r.type + "(";
        for (size_t k = 0; k < r.fields.size(); ++k) out += (k ? "," : "") + Value(r.fields[k], 2);
        return out + ")";
    }

    // The GlobalId of an object, empty for any other instance.
    std::string GlobalIdOf(const std::string& number) const {
        // at() throws for a number that is not in the map, so callers pass one from `order` or
        // look it up first.
        const Record& r = byNumber.at(number);
        // A quoted first attribute is not enough, as a resource's name can stand there too: the
        // class must also descend from IFCROOT. The quotes are cut off the result.
        if (r.fields.empty() || r.fields[0].size() < 2 || r.fields[0][0] != '\'' || !IsRoot(r.type)) return {};
        return r.fields[0].substr(1, r.fields[0].size() - 2);
    }

    // The answer for a class is kept in `roots`, so the subtype question is put once for each
    // class and Records object.
    bool IsRoot(const std::string& type) const {
        auto found = roots.find(type);
        if (found == roots.end()) found = roots.emplace(type, IsSubtypeOf(schema, type, "IFCROOT")).first;
        return found->second;
    }

    std::string schema;

private:
    // Mutable because the const lookups fill it as they go; it changes no answer.
    mutable std::map<std::string, bool> roots;
};

// Where each instance of a file is: the paths to it from the objects of
// chosen GlobalIds, through what holds it (relationships among resources
// hold nothing: they say something of what they name).
class Places {
public:
    // Turns the references round: for each instance named, who names it and by which step. Both
    // arguments are kept by reference and must outlive this object.
    Places(const Records& records, const std::set<std::string>& origins) : records(records), origins(origins) {
        for (const std::string& number : records.order) {
            const Records::Record& r = records.byNumber.at(number);
            if (IsResourceRelationship(r.type)) continue;
            for (size_t i = 0; i < r.fields.size(); ++i) {
                const std::string& field = r.fields[i];
                if (!field.empty() && field[0] == '#') holders[field].push_back({number, std::to_string(i)});
                // Counts alike members within this one attribute. Three members of equal content
                // get turns 0, 1 and 2, so their steps stay distinct without using instance
                // numbers.
                std::map<std::string, int> turns;
                for (const std::string& m : Members(field)) {
                    if (m.empty() || m[0] != '#') continue;
                    const std::string content = records.Value(m, 2);
                    // A direct reference in attribute 5 gives the step "5"; the second of two
                    // alike members of attribute 4 gives "4:", its content and "#1".
                    holders[m].push_back(
                        {number, std::to_string(i) + ":" + content + "#" + std::to_string(turns[content]++)});
                }
            }
        }
    }

    // The paths to the instance, sorted.
    const std::set<std::string>& Of(const std::string& number) {
        auto known = memo.find(number);
        if (known != memo.end()) return known->second;
        std::set<std::string> paths;
        // GlobalIdOf would throw for a reference to an instance the file lacks, hence the count
        // first.
        const std::string id = records.byNumber.count(number) ? records.GlobalIdOf(number) : std::string();
        if (!id.empty()) {
            // An object ends the walk upward whether or not it is an origin: its own holders are
            // not followed, and outside `origins` it contributes no path.
            if (origins.count(id)) paths.insert(id);
        } else if (onPath.insert(number).second) {
            // A holder on the way up already is a cycle's: no path.
            for (const auto& [holder, step] : holders[number])
                for (const std::string& path : Of(holder)) paths.insert(path + "/" + step);
            // Taken off again once its holders are done, so that the set holds just the instances
            // whose walk is still running.
            onPath.erase(number);
        }
        // The reference returned stays valid while later calls add entries, since a std::map
        // doesn't move its elements.
        return memo[number] = std::move(paths);
    }

private:
    const Records& records;
    const std::set<std::string>& origins;
    // From an instance to its holders, each with the step down from it. Of may add empty entries
    // here while it walks another entry's list, which a std::map allows.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> holders;
    std::map<std::string, std::set<std::string>> memo;
    std::set<std::string> onPath;
};

}  // namespace

// IFCMATERIALRELATIONSHIP passes: it ends in the tail and does not start with IFCREL.
// IFCRELATIONSHIP has the tail too but is ruled out by that prefix, as the objectified
// relationships under IfcRoot are.
bool IsResourceRelationship(const std::string& type) {
    const std::string tail = "RELATIONSHIP";
    return (type.size() > tail.size() && type.compare(type.size() - tail.size(), tail.size(), tail) == 0 &&
            type.rfind("IFCREL", 0) != 0) ||
           type == "IFCREFERENCESVALUEDOCUMENT";
}

std::map<std::string, int> Statements(const std::string& text) {
    const Records records(text);
    std::map<std::string, int> out;
    for (const std::string& number : records.order) {
        const Records::Record& r = records.byNumber.at(number);
        if (IsResourceRelationship(r.type)) ++out[records.Statement(r)];
    }
    return out;
}

std::set<std::string> AlikeContents(const std::string& text) {
    const Records records(text);
    std::map<std::string, int> held;
    // Objects are left out, since their GlobalId already tells them apart. The key must be the
    // very text StatementsByPlace builds for an end, depth included, or its lookup in `alike`
    // finds nothing.
    for (const std::string& number : records.order)
        if (!records.IsRoot(records.byNumber.at(number).type)) ++held[records.Value(number, 2)];
    std::set<std::string> alike;
    for (const auto& [content, count] : held)
        if (count > 1) alike.insert(content);
    return alike;
}

std::map<std::string, int> StatementsByPlace(const std::string& text, const std::set<std::string>& alike,
                                             const std::set<std::string>& origins) {
    const Records records(text);
    Places places(records, origins);
    // Writes one end: its content alone where that is unambiguous, otherwise with its sorted
    // paths, as in "IFCMATERIAL('Steel')@{id/5}". An end that no origin leads to gets "@{}". Two
    // files compare properly only with the same `alike` and `origins` for both.
    auto end = [&](const std::string& v) {
        std::string named = records.Value(v, 2);
        if (!alike.count(named)) return named;
        named += "@{";
        bool first = true;
        for (const std::string& path : places.Of(v)) named += (first ? "" : " ") + path, first = false;
        return named + "}";
    };
    std::map<std::string, int> out;
    for (const std::string& number : records.order) {
        const Records::Record& r = records.byNumber.at(number);
        if (!IsResourceRelationship(r.type)) continue;
        std::string statement = r.type + "(";
        for (size_t k = 0; k < r.fields.size(); ++k) {
            const std::string& field = r.fields[k];
            std::string value;
            if (!field.empty() && field[0] == '#') {
                value = end(field);
            } else if (const std::vector<std::string> members = Members(field); !members.empty()) {
                std::vector<std::string> named;
                for (const std::string& m : members) named.push_back(m[0] == '#' ? end(m) : records.Value(m, 2));
                // Sorted after the places are added, so that members alike in content also come in
                // an order free of instance numbers.
                std::sort(named.begin(), named.end());
                for (const std::string& n : named) value += (value.empty() ? "(" : ",") + n;
                value += ")";
            } else {
                value = records.Value(field, 2);
            }
            statement += (k ? "," : "") + value;
        }
        ++out[statement + ")"];
    }
    return out;
}

std::set<std::string> GlobalIdsOf(const std::string& text) {
    const Records records(text);
    std::set<std::string> ids;
    for (const std::string& number : records.order)
        if (std::string id = records.GlobalIdOf(number); !id.empty()) ids.insert(std::move(id));
    return ids;
}

std::string StatementDifference(const std::map<std::string, int>& expected, const std::map<std::string, int>& written,
                                bool asSets) {
    std::string out;
    for (const auto& [statement, count] : written) {
        const auto found = expected.find(statement);
        const int wanted = found == expected.end() ? 0 : found->second;
        // With 3 written and 1 expected, the counted form reports "more 2" and the set form
        // nothing. With none expected both report 3.
        if (asSets ? wanted == 0 : count > wanted)
            out += "more " + std::to_string(asSets ? count : count - wanted) + ": " + statement + "\n";
    }
    for (const auto& [statement, count] : expected) {
        const auto found = written.find(statement);
        const int got = found == written.end() ? 0 : found->second;
        if (asSets ? got == 0 : count > got)
            out += "fewer " + std::to_string(asSets ? count : count - got) + ": " + statement + "\n";
    }
    return out;
}

std::vector<std::string> EndsNamedTwice(const std::string& text) {
    const Records records(text);
    // Keyed by what the relationship says apart from one list, and by the member's number as
    // written. R(#1,(#3,#4)) and R(#1,(#4,#5)) share the first part, so #4 is counted twice.
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const std::string& number : records.order) {
        const Records::Record& r = records.byNumber.at(number);
        if (!IsResourceRelationship(r.type)) continue;
        for (size_t i = 0; i < r.fields.size(); ++i) {
            const std::vector<std::string> members = Members(r.fields[i]);
            if (members.empty()) continue;
            std::string rest = r.type + "(";
            // The comma depends on the text so far, not on j, because the attribute skipped may be
            // the first.
            for (size_t j = 0; j < r.fields.size(); ++j)
                if (j != i) rest += (rest.back() == '(' ? "" : ",") + records.Value(r.fields[j], 2);
            rest += ")";
            for (const std::string& m : members) ++seen[{rest, m}];
        }
    }
    std::vector<std::string> twice;
    for (const auto& [key, count] : seen)
        if (count > 1)
            twice.push_back(key.first + " said " + std::to_string(count) + " times of " + key.second + " " +
                            records.Value(key.second, 1));
    return twice;
}

std::vector<std::string> BoundsBroken(const std::string& text) {
    // The ends that name an instance at most once, by the schemas' inverse
    // attributes bounded [0:1]: the class and the attribute's position.
    struct Bound {
        const char* type;
        // Counted from 0. The relating document is at 0 in the earlier table and at 2 in the later
        // one.
        size_t position;
        const char* inverse;
    };
    static const Bound earlier[] = {
        {"IFCCLASSIFICATIONITEMRELATIONSHIP", 0, "IfcClassificationItem.IsClassifyingItemIn"},
        {"IFCCLASSIFICATIONITEMRELATIONSHIP", 1, "IfcClassificationItem.IsClassifiedItemIn"},
        {"IFCDOCUMENTINFORMATIONRELATIONSHIP", 0, "IfcDocumentInformation.IsPointer"},
        {"IFCMATERIALCLASSIFICATIONRELATIONSHIP", 1, "IfcMaterial.ClassifiedAs"},
        {"IFCTIMESERIESREFERENCERELATIONSHIP", 0, "IfcTimeSeries.DocumentedBy"},
    };
    static const Bound later[] = {
        {"IFCDOCUMENTINFORMATIONRELATIONSHIP", 2, "IfcDocumentInformation.IsPointer"},
        {"IFCMATERIALRELATIONSHIP", 2, "IfcMaterial.RelatesTo"},
    };
    const std::string schema = SchemaOf(text);
    // Goes by prefix: IFC4 and names that begin with it, such as IFC4X3, use the later table, and
    // any other schema the earlier one.
    const bool isEarlier = schema.rfind("IFC4", 0) != 0;
    const Records records(text);
    // The address of the table's entry is part of the key, which keeps two bounds on one class
    // apart. The loops below must therefore take each Bound by reference, as a copy would have
    // another address.
    std::map<std::pair<const Bound*, std::string>, int> named;
    for (const std::string& number : records.order) {
        const Records::Record& r = records.byNumber.at(number);
        auto count = [&](const Bound& b) {
            if (r.type != b.type || b.position >= r.fields.size()) return;
            const std::string& field = r.fields[b.position];
            // An end may be a single reference or a list; Members gives nothing for the former, so
            // neither is counted twice.
            if (!field.empty() && field[0] == '#') ++named[{&b, field}];
            for (const std::string& m : Members(field)) ++named[{&b, m}];
        };
        if (isEarlier)
            for (const Bound& b : earlier) count(b);
        else
            for (const Bound& b : later) count(b);
    }
    std::vector<std::string> broken;
    for (const auto& [key, count] : named)
        if (count > 1)
            broken.push_back(std::string(key.first->inverse) + " holds " + std::to_string(count) + ": " + key.second +
                             " " + records.Value(key.second, 1));
    return broken;
}

namespace {

// Whether each attribute of each class is required, by position (after the
// supertypes' attributes), from the schema's class data.
class RequiredAttributes {
public:
    explicit RequiredAttributes(const std::string& schema) {
        const std::map<std::string, SchemaClassData>& classes = SchemaClassesOf(schema);
        for (const auto& [name, data] : classes) {
            std::vector<std::pair<std::string, bool>>& all = byClass[name];
            // An attribute is optional only if its description starts with "opt"; one with an
            // empty description counts as required.
            for (const auto* attribute : AllAttributesOf(classes, name))
                all.push_back({attribute->first, attribute->second.empty() || attribute->second[0] != "opt"});
        }
    }
    // Null for a class the schema data does not have, which the caller must check.
    const std::vector<std::pair<std::string, bool>>* Of(const std::string& type) const {
        const auto found = byClass.find(type);
        return found == byClass.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, std::vector<std::pair<std::string, bool>>> byClass;
};

const RequiredAttributes& RequiredIn(const std::string& schema) {
    return testsupport::OncePerSchema<RequiredAttributes>(schema);
}

}  // namespace

std::vector<std::string> RequiredUnset(const std::string& text) {
    const RequiredAttributes& required = RequiredIn(SchemaOf(text));
    std::vector<std::string> unset;
    for (const StepRecord& r : DataRecords(text)) {
        const auto* attributes = required.Of(r.type);
        if (!attributes) continue;
        const std::vector<std::string> fields = TopLevel(r.arguments);
        // A wrong count gets a line of its own, and the attributes that both sides have are still
        // checked: with 3 written of 4, the first 3.
        if (fields.size() != attributes->size())
            unset.push_back(r.type + " of " + std::to_string(fields.size()) + " attributes, not " +
                            std::to_string(attributes->size()) + " " + r.number);
        for (size_t k = 0; k < fields.size() && k < attributes->size(); ++k)
            if (fields[k] == "$" && (*attributes)[k].second)
                unset.push_back(r.type + "." + (*attributes)[k].first + " " + r.number);
    }
    return unset;
}

std::map<std::string, int> ResourceContents(const std::string& text) {
    const std::string schema = SchemaOf(text);
    const Records records(text);
    std::map<std::string, bool> rooted;
    std::map<std::string, int> out;
    for (const std::string& number : records.order) {
        const Records::Record& r = records.byNumber.at(number);
        auto found = rooted.find(r.type);
        if (found == rooted.end()) found = rooted.emplace(r.type, IsSubtypeOf(schema, r.type, "IFCROOT")).first;
        if (found->second || IsResourceRelationship(r.type)) continue;
        // At depth 1 the instance's own values are written out and what it references appears by
        // class alone: IFCLOCALPLACEMENT(#12,#7) can read
        // IFCLOCALPLACEMENT(IFCLOCALPLACEMENT,IFCAXIS2PLACEMENT3D).
        ++out[records.Value(number, 1)];
    }
    return out;
}

}  // namespace testsupport::resources
