// The deletion over random small models with random walls and spaces left out: what it
// writes is whole and holds nothing only left-out instances used, and every
// object it leaves out is taken by a rule. A fixed seed and a bounded number
// of models, so that a failure names a model that can be built again. Each
// model is read in IFC4 and, without the classes the earlier schema lacks,
// in IFC2X3.
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tests/core/test_ifc4x1_support.h"

namespace {

using namespace ifc4x1test;
using IFC::IfcEntity;
using IFC::MarkerDeleted;

// What the generator made each numbered instance as.
enum class Role {
    Resource,
    Listed,          // a wall contained in the storey or a space of it: listed by the host
    ReferencedWall,  // only referenced in the storey: not listed
    Relationship,
    PropertySet,
    Type,
    Group,
    CostItem,
    Spatial,
    Template,  // a property set template and the property templates it holds
};

struct RandomModel {
    std::string data;
    std::map<uint32_t, Role> roles;
    std::vector<uint32_t> listed;  // the objects the host lists under the storey
    std::map<uint32_t, std::vector<uint32_t>> membersOf;   // group: its members
    std::map<uint32_t, std::vector<uint32_t>> definingOf;  // property set: the relationships and types giving it
    std::map<uint32_t, std::vector<uint32_t>> typingOf;    // type: its typing relationships
    std::map<uint32_t, std::vector<uint32_t>> assignedBy;  // cost item: the assignments naming it
    std::set<uint32_t> declaredTypes;                      // the types a project library declares
    std::map<uint32_t, std::vector<uint32_t>> heldBy;      // template: what gives it (relationships, its set template)
};

class Builder {
public:
    // ifc4: the model may hold what only IFC4 has (a project library, templates).
    explicit Builder(uint32_t seed, bool ifc4 = true) : random(seed), ifc4(ifc4) {}

    RandomModel Make() {
        RandomModel m;
        model = &m;
        Add(1, Role::Resource, "IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
        Add(2, Role::Resource, "IFCUNITASSIGNMENT((#1))");
        Add(3, Role::Resource, "IFCCARTESIANPOINT((0.,0.,0.))");
        Add(4, Role::Resource, "IFCAXIS2PLACEMENT3D(#3,$,$)");
        Add(5, Role::Resource, "IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$)");
        Add(6, Role::Spatial, "IFCPROJECT(" + Id() + ",$,'P',$,$,$,$,(#5),#2)");
        Add(7, Role::Resource, "IFCLOCALPLACEMENT($,#4)");
        // Two owner histories of one user, whose organisation lists the
        // address the building may have too.
        Add(20, Role::Resource, "IFCPERSON($,'U',$,$,$,$,$,$)");
        Add(21, Role::Resource, "IFCPOSTALADDRESS($,$,$,$,('Street 1'),$,'Town',$,$,'Land')");
        Add(22, Role::Resource, "IFCORGANIZATION($,'O',$,$,(#21))");
        Add(23, Role::Resource, "IFCPERSONANDORGANIZATION(#20,#22,$)");
        Add(24, Role::Resource, "IFCAPPLICATION(#22,'1','A','A')");
        Add(25, Role::Resource, "IFCOWNERHISTORY(#23,#24,$,.ADDED.,$,$,$,0)");
        Add(26, Role::Resource, "IFCOWNERHISTORY(#23,#24,$,.MODIFIED.,$,$,$,1)");
        Add(8, Role::Spatial,
            "IFCBUILDING(" + Id() + "," + History() + ",'B',$,$,#7,$,$,.ELEMENT.,$,$," + (Chance(2) ? "#21" : "$") +
                ")");
        Add(9, Role::Relationship, "IFCRELAGGREGATES(" + Id() + "," + History() + ",$,$,#6,(#8))");
        Add(10, Role::Spatial, "IFCBUILDINGSTOREY(" + Id() + "," + History() + ",'S',$,$,#7,$,$,.ELEMENT.,0.)");
        Add(11, Role::Relationship, "IFCRELAGGREGATES(" + Id() + "," + History() + ",$,$,#8,(#10))");
        next = 100;

        std::vector<uint32_t> walls, listed, referenced, placements{7};
        const int wallCount = 2 + Below(5);
        for (int i = 0; i < wallCount; ++i) {
            uint32_t placement;
            if (placements.size() > 1 && Chance(4)) {
                placement = placements[1 + Below(static_cast<int>(placements.size()) - 1)];  // shared
            } else {
                placement = Add(Role::Resource, "IFCLOCALPLACEMENT(#" + std::to_string(Pick(placements)) + ",#4)");
                placements.push_back(placement);
            }
            const uint32_t point = Add(Role::Resource, "IFCCARTESIANPOINT((" + std::to_string(i) + ".,0.,0.))");
            const uint32_t body =
                Add(Role::Resource, "IFCSHAPEREPRESENTATION(#5,'Body','PointCloud',(#" + std::to_string(point) + "))");
            const uint32_t shape =
                Add(Role::Resource, "IFCPRODUCTDEFINITIONSHAPE($,$,(#" + std::to_string(body) + "))");
            const bool isListed = i == 0 || !Chance(4);
            const uint32_t wall = Add(isListed ? Role::Listed : Role::ReferencedWall,
                                      "IFCWALL(" + Id() + "," + History() + ",'W" + std::to_string(i) + "',$,$,#" +
                                          std::to_string(placement) + ",#" + std::to_string(shape) + ",$,$)");
            walls.push_back(wall);
            (isListed ? listed : referenced).push_back(wall);
        }
        m.listed = listed;
        Add(Role::Relationship,
            "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + Id() + "," + History() + ",$,$," + List(listed) + ",#10)");
        if (!referenced.empty())
            Add(Role::Relationship,
                "IFCRELREFERENCEDINSPATIALSTRUCTURE(" + Id() + "," + History() + ",$,$," + List(referenced) + ",#10)");

        // Spaces with boundaries to the walls, some naming another boundary
        // as their parent or corresponding one.
        std::vector<uint32_t> spaces;
        for (int i = 0, n = Below(3); i < n; ++i) {
            spaces.push_back(Add(Role::Listed, "IFCSPACE(" + Id() + "," + History() + ",'R" + std::to_string(i) +
                                                   "',$,$,#7,$,$,.ELEMENT.,.INTERNAL.,$)"));
            m.listed.push_back(spaces.back());
        }
        if (!spaces.empty()) {
            Add(Role::Relationship, "IFCRELAGGREGATES(" + Id() + ",$,$,$,#10," + List(spaces) + ")");
            std::vector<uint32_t> first, second;
            for (int i = 0, n = Below(5); i < n; ++i) {
                const bool isFirst = Chance(2);
                std::vector<uint32_t>& earlier = isFirst ? first : second;
                const std::string other = earlier.empty() || Chance(3) ? "$" : "#" + std::to_string(Pick(earlier));
                const std::string ends = "#" + std::to_string(Pick(spaces)) + ",#" + std::to_string(Pick(walls));
                earlier.push_back(Add(Role::Relationship,
                                      std::string(isFirst ? "IFCRELSPACEBOUNDARY1STLEVEL(" : "IFCRELSPACEBOUNDARY2NDLEVEL(") +
                                          Id() + ",$,$,$," + ends + ",$,.PHYSICAL.,.INTERNAL.," +
                                          (isFirst ? other : "$," + other) + ")"));
            }
        }
        // Property sets, some sharing a property, some classified with a
        // wall. Sets of one name give other walls (each wall its own common
        // set); no wall is given two of a name.
        std::vector<uint32_t> properties, sets;
        std::map<std::string, std::set<uint32_t>> givenTo;  // a set name: the walls given a set of it
        for (int i = 0, n = Below(4); i < n; ++i) {
            if (properties.empty() || Chance(2))
                properties.push_back(
                    Add(Role::Resource, "IFCPROPERTYSINGLEVALUE('P" + std::to_string(i) + "',$,IFCLABEL('v'),$)"));
            std::string name = Chance(2) ? "Pset_WallCommon" : "Pset" + std::to_string(i);
            std::vector<uint32_t> free;
            for (uint32_t wall : walls)
                if (!givenTo[name].count(wall)) free.push_back(wall);
            if (free.empty()) {
                name = "Pset" + std::to_string(i);
                free = walls;
            }
            const std::vector<uint32_t> given = Some(free);
            givenTo[name].insert(given.begin(), given.end());
            const uint32_t set = Add(Role::PropertySet, "IFCPROPERTYSET(" + Id() + "," + History() + ",'" + name +
                                                            "',$,(#" + std::to_string(Pick(properties)) + "))");
            sets.push_back(set);
            const uint32_t relation =
                Add(Role::Relationship, "IFCRELDEFINESBYPROPERTIES(" + Id() + "," + History() + ",$,$," +
                                            List(given) + ",#" + std::to_string(set) + ")");
            m.definingOf[set].push_back(relation);
            if (Chance(3)) {
                const uint32_t reference = Add(Role::Resource, "IFCCLASSIFICATIONREFERENCE($,'X',$,$,$,$)");
                std::vector<uint32_t> classified{set};
                if (Chance(2)) classified.push_back(Pick(walls));
                Add(Role::Relationship, "IFCRELASSOCIATESCLASSIFICATION(" + Id() + ",$,$,$," + List(classified) + ",#" +
                                            std::to_string(reference) + ")");
            }
        }
        // Types, some with a property set of their own.
        for (int i = 0, n = Below(3); i < n; ++i) {
            std::string own = "$";
            uint32_t given = 0;
            if (!sets.empty() && Chance(2)) {
                given = Pick(sets);
                own = "(#" + std::to_string(given) + ")";
            }
            const uint32_t type = Add(Role::Type, "IFCWALLTYPE(" + Id() + "," + History() + ",'T" + std::to_string(i) +
                                                      "',$,$," + own + ",$,$,$,.STANDARD.)");
            if (given) m.definingOf[given].push_back(type);
            const uint32_t typing = Add(Role::Relationship, "IFCRELDEFINESBYTYPE(" + Id() + ",$,$,$," +
                                                                List(Some(walls)) + ",#" + std::to_string(type) + ")");
            m.typingOf[type].push_back(typing);
        }
        // Groups of walls and of earlier groups.
        std::vector<uint32_t> groups;
        for (int i = 0, n = Below(4); i < n; ++i) {
            std::vector<uint32_t> candidates = walls;
            candidates.insert(candidates.end(), groups.begin(), groups.end());
            const std::vector<uint32_t> members = Some(candidates);
            const uint32_t group =
                Add(Role::Group, "IFCGROUP(" + Id() + "," + History() + ",'G" + std::to_string(i) + "',$,$)");
            Add(Role::Relationship,
                "IFCRELASSIGNSTOGROUP(" + Id() + ",$,$,$," + List(members) + ",$,#" + std::to_string(group) + ")");
            m.membersOf[group] = members;
            groups.push_back(group);
        }
        // A cost item whose quantity is also a wall's.
        if (Chance(2)) {
            const uint32_t quantity = Add(Role::Resource, "IFCQUANTITYLENGTH('L',$,$,1.,$)");
            const uint32_t quantities = Add(
                Role::PropertySet, "IFCELEMENTQUANTITY(" + Id() + ",$,'Q',$,$,(#" + std::to_string(quantity) + "))");
            m.definingOf[quantities].push_back(Add(Role::Relationship, "IFCRELDEFINESBYPROPERTIES(" + Id() +
                                                                           ",$,$,$,(#" + std::to_string(Pick(walls)) +
                                                                           "),#" + std::to_string(quantities) + ")"));
            const uint32_t item = Add(Role::CostItem, "IFCCOSTITEM(" + Id() + "," + History() + ",'C',$,$,$,$,$,(#" +
                                                          std::to_string(quantity) + "))");
            m.assignedBy[item].push_back(Add(Role::Relationship, "IFCRELASSIGNSTOCONTROL(" + Id() + ",$,$,$," +
                                                                     List(Some(walls)) + ",$,#" + std::to_string(item) +
                                                                     ")"));
        }
        AddDescriptions(walls, sets);
        return m;
    }

    bool Chance(int oneIn) { return Below(oneIn) == 0; }

private:
    // What describes the walls and property sets without being the reason
    // they stay: a document association, a type that types nothing, and in
    // IFC4 a project library declaring types and a template relationship.
    void AddDescriptions(const std::vector<uint32_t>& walls, const std::vector<uint32_t>& sets) {
        if (Chance(2)) {
            std::vector<uint32_t> described = Some(walls);
            if (!sets.empty() && Chance(2)) described.push_back(Pick(sets));
            const uint32_t document = Add(Role::Resource, "IFCDOCUMENTREFERENCE($,'D',$,$,$)");
            Add(Role::Relationship, "IFCRELASSOCIATESDOCUMENT(" + Id() + ",$,$,$," + List(described) + ",#" +
                                        std::to_string(document) + ")");
        }
        if (Chance(2)) {
            const uint32_t type = Add(Role::Type, "IFCWALLTYPE(" + Id() + ",$,'Untyped',$,$,$,$,$,$,.STANDARD.)");
            model->typingOf[type];
        }
        if (!ifc4) return;
        if (Chance(2)) {
            const uint32_t library = Add(Role::Spatial, "IFCPROJECTLIBRARY(" + Id() + ",$,'L',$,$,$,$,$,$)");
            Add(Role::Relationship, "IFCRELDECLARES(" + Id() + ",$,$,$,#6,(#" + std::to_string(library) + "))");
            std::vector<uint32_t> declared;
            for (const auto& [type, typing] : model->typingOf)
                if (Chance(2)) declared.push_back(type);
            if (!declared.empty()) {
                Add(Role::Relationship,
                    "IFCRELDECLARES(" + Id() + ",$,$,$,#" + std::to_string(library) + "," + List(declared) + ")");
                model->declaredTypes.insert(declared.begin(), declared.end());
            }
        }
        if (!sets.empty() && Chance(2)) {
            const uint32_t property =
                Add(Role::Template, "IFCSIMPLEPROPERTYTEMPLATE(" + Id() + ",$,'P',$,$,$,$,$,$,$,$,$)");
            const uint32_t set = Add(Role::Template, "IFCPROPERTYSETTEMPLATE(" + Id() + ",$,'Pset',$,$,$,(#" +
                                                         std::to_string(property) + "))");
            model->heldBy[property].push_back(set);
            model->heldBy[set].push_back(Add(Role::Relationship, "IFCRELDEFINESBYTEMPLATE(" + Id() + ",$,$,$," +
                                                                     List(Some(sets)) + ",#" + std::to_string(set) +
                                                                     ")"));
        }
    }

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    uint32_t Pick(const std::vector<uint32_t>& from) { return from[Below(static_cast<int>(from.size()))]; }
    std::vector<uint32_t> Some(const std::vector<uint32_t>& from) {
        std::vector<uint32_t> some;
        for (uint32_t x : from)
            if (Chance(2)) some.push_back(x);
        if (some.empty()) some.push_back(Pick(from));
        return some;
    }
    static std::string List(const std::vector<uint32_t>& numbers) {
        std::string text = "(";
        for (uint32_t n : numbers) text += (text.size() > 1 ? ",#" : "#") + std::to_string(n);
        return text + ")";
    }
    std::string Id() {
        std::string digits = std::to_string(++ids);
        return "'0" + std::string(21 - digits.size(), '0') + digits + "'";
    }
    std::string History() {
        const int which = Below(3);
        return which == 0 ? "$" : which == 1 ? "#25" : "#26";
    }
    void Add(uint32_t number, Role role, const std::string& record) {
        model->roles[number] = role;
        model->data += "#" + std::to_string(number) + "=" + record + ";\n";
    }
    uint32_t Add(Role role, const std::string& record) {
        Add(next, role, record);
        return next++;
    }

    std::mt19937 random;
    bool ifc4;
    RandomModel* model = nullptr;
    uint32_t next = 100;
    int ids = 0;
};

// Objects that are written as the whole of kept parts when left out, each
// drawn: an assembly aggregating two members, a space containing an element.
// Added to a random model under GlobalIds of their own; each part hangs
// under its whole in the host's tree, the wholes under the storey.
struct Wholes {
    std::map<uint32_t, uint32_t> parentOf;  // listed object: its parent in the host's tree
};

Wholes AddWholes(RandomModel& m) {
    Wholes w;
    uint32_t next = m.roles.rbegin()->first + 1;
    int ids = 0;
    auto add = [&](Role role, const std::string& record) {
        m.roles[next] = role;
        m.data += "#" + std::to_string(next) + "=" + record + ";\n";
        return next++;
    };
    auto id = [&] {
        const std::string digits = std::to_string(++ids);
        return "'1" + std::string(21 - digits.size(), '0') + digits + "'";
    };
    auto body = [&] {
        const uint32_t point = add(Role::Resource, "IFCCARTESIANPOINT((" + std::to_string(next) + ".,1.,0.))");
        const uint32_t shape =
            add(Role::Resource, "IFCSHAPEREPRESENTATION(#5,'Body','PointCloud',(#" + std::to_string(point) + "))");
        return "#" + std::to_string(add(Role::Resource, "IFCPRODUCTDEFINITIONSHAPE($,$,(#" + std::to_string(shape) + "))"));
    };
    auto listed = [&](uint32_t object, uint32_t parent) {
        w.parentOf[object] = parent;
        return "#" + std::to_string(object);
    };
    const uint32_t assembly = add(Role::Listed, "IFCELEMENTASSEMBLY(" + id() + ",$,'A',$,$,#7," + body() + ",$,$,.TRUSS.)");
    std::string members;
    for (int i = 0; i < 2; ++i) {
        const uint32_t member = add(Role::Listed, "IFCBUILDINGELEMENTPROXY(" + id() + ",$,'M',$,$,#7," + body() + ",$,$)");
        members += (i ? "," : "") + listed(member, assembly);
    }
    add(Role::Relationship, "IFCRELAGGREGATES(" + id() + ",$,$,$,#" + std::to_string(assembly) + ",(" + members + "))");
    add(Role::Relationship, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + id() + ",$,$,$,(" + listed(assembly, 10) + "),#10)");
    const uint32_t space =
        add(Role::Listed, "IFCSPACE(" + id() + ",$,'R',$,$,#7," + body() + ",$,.ELEMENT.,.INTERNAL.,$)");
    add(Role::Relationship, "IFCRELAGGREGATES(" + id() + ",$,$,$,#10,(" + listed(space, 10) + "))");
    const uint32_t element = add(Role::Listed, "IFCBUILDINGELEMENTPROXY(" + id() + ",$,'F',$,$,#7," + body() + ",$,$)");
    add(Role::Relationship, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + id() + ",$,$,$,(" + listed(element, space) + "),#" +
                                std::to_string(space) + ")");
    // Each whole has a set of its own, which a cut copy keeps.
    for (const uint32_t whole : {assembly, space}) {
        const uint32_t value = add(Role::Resource, "IFCPROPERTYSINGLEVALUE('Mark',$,IFCLABEL('v'),$)");
        const uint32_t set =
            add(Role::PropertySet, "IFCPROPERTYSET(" + id() + ",$,'Pset_Whole',$,(#" + std::to_string(value) + "))");
        m.definingOf[set].push_back(add(Role::Relationship, "IFCRELDEFINESBYPROPERTIES(" + id() + ",$,$,$,(#" +
                                                                std::to_string(whole) + "),#" + std::to_string(set) +
                                                                ")"));
    }
    return w;
}

// The written statements of a file's DATA section by the GlobalId they hold.
std::map<std::string, std::vector<std::string>> StatementsByGlobalId(const std::string& written) {
    std::map<std::string, std::vector<std::string>> statements;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("('");
        if (open == std::string::npos || line.size() < open + 25 || line[open + 24] != '\'') continue;
        statements[line.substr(open + 2, 22)].push_back(line);
    }
    return statements;
}

// The GlobalId each instance of a model's data holds, by number.
std::map<uint32_t, std::string> GlobalIdsOf(const std::string& data) {
    std::map<uint32_t, std::string> ids;
    for (const auto& [id, lines] : StatementsByGlobalId(data))
        for (const std::string& line : lines) ids[static_cast<uint32_t>(std::stoul(line.substr(1)))] = id;
    return ids;
}

// The representation a written product names: its seventh attribute.
std::string RepresentationOf(const std::string& statement) {
    std::vector<std::string> fields;
    std::istringstream in(statement.substr(statement.find('(') + 1));
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields.size() > 6 ? fields[6] : std::string();
}

// The attributes of a record TYPE(a,b,...) at its top level, and its type.
std::vector<std::string> Arguments(const std::string& record, std::string& type) {
    const size_t open = record.find('(');
    type = record.substr(0, open);
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (size_t i = open + 1; i + 1 < record.size(); ++i) {
        const char c = record[i];
        if (c == ',' && depth == 0) {
            arguments.emplace_back();
            continue;
        }
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        arguments.back() += c;
    }
    return arguments;
}

// Calls fn(number, type, arguments) for every record of the data.
template <class Fn>
void ForEachRecord(const std::string& data, Fn&& fn) {
    std::istringstream lines(data);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        std::string type;
        std::vector<std::string> arguments = Arguments(line.substr(equals + 1, line.size() - equals - 2), type);
        fn(static_cast<uint32_t>(std::stoul(line.substr(1, equals - 1))), type, arguments);
    }
}

// The records of a written file's DATA section, or of a model's data.
std::string RecordsOf(const std::string& text) {
    std::string records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '#') records += line + "\n";
    return records;
}

// The sets each object is given through IfcRelDefinesByProperties, by the
// object's GlobalId: each set's name with the labels its properties hold.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> SetsByObject(const std::string& text) {
    std::map<uint32_t, std::pair<std::string, std::vector<std::string>>> records;
    const std::string data = RecordsOf(text);
    ForEachRecord(data, [&](uint32_t number, const std::string& type, const std::vector<std::string>& arguments) {
        records[number] = {type, arguments};
    });
    auto numbers = [](const std::string& argument) {
        std::vector<uint32_t> found;
        for (size_t at = argument.find('#'); at != std::string::npos; at = argument.find('#', at + 1))
            found.push_back(static_cast<uint32_t>(std::stoul(argument.substr(at + 1))));
        return found;
    };
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> sets;
    for (const auto& [number, record] : records) {
        if (record.first != "IFCRELDEFINESBYPROPERTIES") continue;
        const auto& set = records.at(numbers(record.second[5]).at(0));
        std::string labels;
        for (uint32_t property : numbers(set.second[set.first == "IFCELEMENTQUANTITY" ? 5 : 4])) {
            const auto& value = records.at(property).second;
            if (value.size() > 2) labels += value[2];
        }
        for (uint32_t object : numbers(record.second[4]))
            sets[records.at(object).second[0].substr(1, 22)].emplace_back(set.second[2], labels);
    }
    return sets;
}

// The model as IFC2X3 holds it: every rooted instance with an owner
// history (the schema requires one), walls without a predefined type, plain
// space boundaries, and the shorter references, quantities and cost items.
std::string AsIfc2x3(const std::string& data) {
    const std::map<std::string, std::pair<std::string, size_t>> shorter = {
        {"IFCWALL", {"IFCWALL", 8}},
        {"IFCRELSPACEBOUNDARY1STLEVEL", {"IFCRELSPACEBOUNDARY", 9}},
        {"IFCRELSPACEBOUNDARY2NDLEVEL", {"IFCRELSPACEBOUNDARY", 9}},
        {"IFCCLASSIFICATIONREFERENCE", {"IFCCLASSIFICATIONREFERENCE", 4}},
        {"IFCDOCUMENTREFERENCE", {"IFCDOCUMENTREFERENCE", 3}},
        {"IFCQUANTITYLENGTH", {"IFCQUANTITYLENGTH", 4}},
        {"IFCCOSTITEM", {"IFCCOSTITEM", 5}},
    };
    std::string out;
    ForEachRecord(data, [&](uint32_t number, std::string type, std::vector<std::string> arguments) {
        if (arguments[0].size() == 24 && arguments[0][0] == '\'' && arguments[1] == "$") arguments[1] = "#25";
        auto found = shorter.find(type);
        if (found != shorter.end()) {
            type = found->second.first;
            arguments.resize(found->second.second);
        }
        out += "#" + std::to_string(number) + "=" + type + "(";
        for (size_t i = 0; i < arguments.size(); ++i) out += (i ? "," : "") + arguments[i];
        out += ");\n";
    });
    return out;
}

// Calls fn(number, relating, related) for each relationship of the data,
// with whether its relating end and one of its related ends are written.
void ForEachRelationshipByItsEnds(const std::string& data, const std::function<bool(uint32_t)>& written,
                                  const std::function<void(uint32_t, bool, bool)>& fn) {
    // Where the relationships the builder makes hold their two ends.
    struct EndsAt {
        size_t relating;
        size_t related;
    };
    const std::map<std::string, EndsAt> ends = {
        {"IFCRELAGGREGATES", {4, 5}},
        {"IFCRELCONTAINEDINSPATIALSTRUCTURE", {5, 4}},
        {"IFCRELREFERENCEDINSPATIALSTRUCTURE", {5, 4}},
        {"IFCRELSPACEBOUNDARY", {4, 5}},
        {"IFCRELSPACEBOUNDARY1STLEVEL", {4, 5}},
        {"IFCRELSPACEBOUNDARY2NDLEVEL", {4, 5}},
        {"IFCRELDEFINESBYPROPERTIES", {5, 4}},
        {"IFCRELDEFINESBYTYPE", {5, 4}},
        {"IFCRELDEFINESBYTEMPLATE", {5, 4}},
        {"IFCRELASSOCIATESCLASSIFICATION", {5, 4}},
        {"IFCRELASSOCIATESDOCUMENT", {5, 4}},
        {"IFCRELASSIGNSTOGROUP", {6, 4}},
        {"IFCRELASSIGNSTOCONTROL", {6, 4}},
        {"IFCRELDECLARES", {4, 5}},
    };
    auto anyWritten = [&](const std::string& argument) {
        bool any = false;
        for (size_t at = argument.find('#'); at != std::string::npos; at = argument.find('#', at + 1))
            any = any || written(static_cast<uint32_t>(std::stoul(argument.substr(at + 1))));
        return any;
    };
    ForEachRecord(data, [&](uint32_t number, const std::string& type, const std::vector<std::string>& arguments) {
        auto found = ends.find(type);
        if (found == ends.end()) {
            ASSERT_NE(type.rfind("IFCREL", 0), 0u) << "#" << number << ": the ends of " << type << " are not known";
            return;
        }
        fn(number, anyWritten(arguments[found->second.relating]), anyWritten(arguments[found->second.related]));
    });
}

// A relationship is written while its relating end and one of its related
// ends are, and goes once either side has gone, whether the schema requires
// that end or not.
void ExpectRelationshipsDecidedByTheirEnds(const std::string& data, const std::function<bool(uint32_t)>& written) {
    ForEachRelationshipByItsEnds(data, written, [&](uint32_t number, bool relating, bool related) {
        EXPECT_EQ(written(number), relating && related)
            << "relationship #" << number << (written(number) ? " is written, " : " is not written, ")
            << (relating ? "its relating end is" : "its relating end is not") << " and "
            << (related ? "a related one is" : "no related one is");
    });
}

class DeletionProperties : public SchemaModelTest {};

TEST_F(DeletionProperties, WhatIsWrittenIsWholeAndEveryLeftOutObjectHasItsRule) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    // 150 models in IFC4, then 150 in IFC2X3.
    for (uint32_t run = 0; run < 300; ++run) {
        const uint32_t seed = run % 150 + 1;
        const bool ifc4 = run < 150;
        const char* schema = ifc4 ? "IFC4" : "IFC2X3";
        Builder builder(seed, ifc4);
        RandomModel m = builder.Make();
        if (!ifc4) m.data = AsIfc2x3(m.data);
        ObjectList toKeep{{8, 6}, {10, 8}}, toDelete;
        std::set<uint32_t> leftOut;
        for (uint32_t object : m.listed) {
            const bool left = builder.Chance(2);
            (left ? toDelete : toKeep).emplace_back(static_cast<int32_t>(object), 10);
            if (left) leftOut.insert(object);
        }
        std::ostringstream trace;
        trace << schema << ", seed " << seed << ", left out:";
        for (uint32_t wall : leftOut) trace << " #" << wall;
        trace << "\n" << m.data;
        SCOPED_TRACE(trace.str());

        auto model = Load(m.data, schema);
        ASSERT_TRUE(model->IsParsed());
        model->container->ResetAllMarkers();
        ASSERT_TRUE(model->DeleteObjects(toDelete, toKeep, false, false, 1));
        auto entity = [&](uint32_t n) { return model->container->FindByOriginalNumber(n); };
        auto written = [&](uint32_t n) { return entity(n)->marker != MarkerDeleted; };
        std::map<IfcEntity*, uint32_t> numberOf;
        for (const auto& [number, role] : m.roles) numberOf[entity(number)] = number;
        auto isRoot = [&](IfcEntity* x) { return m.roles.at(numberOf.at(x)) != Role::Resource; };

        for (const auto& [number, role] : m.roles) {
            IfcEntity* x = entity(number);
            if (!written(number)) continue;
            // A written instance names only written instances, but for
            // objects, relationships and property sets that their rules
            // took, which lists and optional places lose.
            IFC::ReferenceQueue references;
            x->CollectReferences(references);
            for (const IFC::ReferenceEntry& r : references) {
                if (!r.entity || r.entity->marker != MarkerDeleted) continue;
                EXPECT_TRUE(isRoot(r.entity) && r.optional)
                    << "#" << number << " names #" << numberOf.at(r.entity) << ", which is not written";
            }
            // What is neither an object nor a relationship is written only
            // when a written instance uses it.
            if (role == Role::Resource && number != 7 && !x->parents.empty()) {
                bool used = false;
                for (IfcEntity* p : x->parents) used = used || (p && p->marker != MarkerDeleted);
                EXPECT_TRUE(used) << "#" << number << " is written though only left-out instances use it";
            }
        }
        auto allGone = [&](const std::vector<uint32_t>& numbers) {
            for (uint32_t n : numbers)
                if (written(n)) return false;
            return true;
        };
        for (const auto& [number, role] : m.roles) {
            if (written(number)) continue;
            switch (role) {
                case Role::Listed:
                    EXPECT_TRUE(leftOut.count(number)) << "kept object #" << number << " is not written";
                    break;
                case Role::ReferencedWall:
                case Role::Spatial:
                    ADD_FAILURE() << "#" << number << " is not written";
                    break;
                case Role::Relationship:
                    break;  // decided by its ends, below
                case Role::PropertySet:
                    EXPECT_TRUE(allGone(m.definingOf.at(number))) << "property set #" << number << " still defines";
                    break;
                case Role::Type:
                    EXPECT_TRUE(allGone(m.typingOf.at(number))) << "type #" << number << " still types";
                    EXPECT_FALSE(m.typingOf.at(number).empty()) << "type #" << number << " typed nothing";
                    EXPECT_FALSE(m.declaredTypes.count(number)) << "type #" << number << " is declared by a library";
                    break;
                case Role::Template:
                    EXPECT_TRUE(allGone(m.heldBy.at(number))) << "template #" << number << " is still given";
                    break;
                case Role::Group:
                    EXPECT_TRUE(allGone(m.membersOf.at(number))) << "group #" << number << " has a member";
                    break;
                case Role::CostItem:
                    EXPECT_TRUE(allGone(m.assignedBy.at(number))) << "cost item #" << number << " is assigned";
                    break;
                case Role::Resource:
                    break;  // the first loop found whether a written instance needed it
            }
        }
        // And the other way round: what a rule takes is not written.
        for (const auto& [group, members] : m.membersOf)
            if (allGone(members)) {
                EXPECT_FALSE(written(group)) << "group #" << group << " lost its members";
            }
        for (const auto& [type, typing] : m.typingOf)
            if (!typing.empty() && allGone(typing) && !m.declaredTypes.count(type)) {
                EXPECT_FALSE(written(type)) << "type #" << type << " types nothing";
            }
        for (const auto& [x, holders] : m.heldBy)
            if (allGone(holders)) {
                EXPECT_FALSE(written(x)) << "template #" << x << " is given by nothing";
            }
        ExpectRelationshipsDecidedByTheirEnds(m.data, written);
        for (const auto& [set, defining] : m.definingOf)
            if (allGone(defining)) {
                EXPECT_FALSE(written(set)) << "property set #" << set << " defines nothing";
            }
        if (::testing::Test::HasFailure()) break;
    }
}

// A model merged, answered keep, with a copy of itself that leaves out a
// random set of its own: an object that either copy keeps is written once,
// with its body, also where the other copy writes it only as the whole of
// its kept parts; one that both leave out is written once without its body
// where a copy needs it as a whole, and not at all otherwise; a relationship
// is written once when its ends are, whichever copies keep them (a space's
// boundary to a wall, the walls of one copy and the space of the other); no
// instance is written twice or given a new GlobalId.
TEST_F(DeletionProperties, AnObjectEitherOfTwoCopiesKeepsIsWrittenOnceAndWhole) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Builder builder(seed, true);
        RandomModel m = builder.Make();
        const Wholes wholes = AddWholes(m);
        std::vector<uint32_t> listed = m.listed;
        for (const auto& [object, parent] : wholes.parentOf) listed.push_back(object);
        const std::map<uint32_t, std::string> ids = GlobalIdsOf(m.data);
        // The second copy is a later export whose property values differ and,
        // for every other seed, whose sets and the relationships that give
        // them carry other GlobalIds: what it writes of them is decided by
        // name, below, and so are the relationships that name a set.
        const bool reexported = seed % 2 == 0;
        std::string later;
        std::set<uint32_t> byName;
        ForEachRecord(m.data, [&](uint32_t number, const std::string& type, std::vector<std::string> arguments) {
            const bool definition = type == "IFCPROPERTYSET" || type == "IFCELEMENTQUANTITY";
            if (definition || (type.rfind("IFCREL", 0) == 0 && [&] {
                    for (const std::string& argument : arguments)
                        for (size_t at = argument.find('#'); at != std::string::npos; at = argument.find('#', at + 1))
                            if (m.roles.at(static_cast<uint32_t>(std::stoul(argument.substr(at + 1)))) ==
                                Role::PropertySet)
                                return true;
                    return false;
                }()))
                byName.insert(number);
            if (reexported && (definition || type == "IFCRELDEFINESBYPROPERTIES")) arguments[0][1] = '2';
            later += "#" + std::to_string(number) + "=" + type + "(";
            for (size_t i = 0; i < arguments.size(); ++i)
                later += (i ? "," : "") + (arguments[i] == "IFCLABEL('v')" ? std::string("IFCLABEL('w')") : arguments[i]);
            later += ");\n";
        });
        std::map<std::string, std::string> originals;
        for (const auto& [id, lines] : StatementsByGlobalId(m.data)) originals[id] = lines[0];

        std::unique_ptr<IfcModel> copies[2];
        std::set<uint32_t> leftOut[2];
        std::set<uint32_t> written[2];
        std::ostringstream trace;
        trace << "seed " << seed;
        for (int c = 0; c < 2; ++c) {
            ObjectList toKeep{{8, 6}, {10, 8}}, toDelete;
            for (uint32_t object : listed) {
                const bool left = builder.Chance(2);
                auto parent = wholes.parentOf.find(object);
                (left ? toDelete : toKeep)
                    .emplace_back(static_cast<int32_t>(object), parent == wholes.parentOf.end() ? 10 : parent->second);
                if (left) leftOut[c].insert(object);
            }
            trace << ", left out of copy " << c + 1 << ":";
            for (uint32_t object : leftOut[c]) trace << " #" << object;
            copies[c] = Load(c == 0 ? m.data : later, "IFC4");
            ASSERT_TRUE(copies[c]->IsParsed());
            copies[c]->container->ResetAllMarkers();
            ASSERT_TRUE(copies[c]->DeleteObjects(toDelete, toKeep, false, false, 2));
            for (const auto& [number, id] : ids)
                if (Entity(*copies[c], number)->marker != MarkerDeleted) written[c].insert(number);
        }
        trace << "\n" << m.data;
        SCOPED_TRACE(trace.str());

        guidAnswer = 0;
        const bool merged = copies[0]->Merge(*copies[1], stepProgress, [](int) { return 0; }, &localisationTexts, 0, false);
        guidAnswer = -1;
        ASSERT_TRUE(merged);
        const std::string text = Written(*copies[0], "merged.ifc");
        const std::map<std::string, std::vector<std::string>> statements = StatementsByGlobalId(text);
        // A resource at an end (a document or classification reference) is
        // written with what names it.
        std::set<uint32_t> endsWritten;
        ForEachRelationshipByItsEnds(
            m.data, [&](uint32_t end) { return !ids.count(end) || statements.count(ids.at(end)); },
            [&](uint32_t number, bool relating, bool related) {
                if (relating && related) endsWritten.insert(number);
            });

        std::set<std::string> known;
        for (const auto& [number, id] : ids) {
            known.insert(id);
            if (byName.count(number)) continue;
            auto found = statements.find(id);
            const size_t times = found == statements.end() ? 0 : found->second.size();
            const bool either = m.roles.at(number) == Role::Relationship
                                    ? endsWritten.count(number) != 0
                                    : written[0].count(number) || written[1].count(number);
            EXPECT_EQ(times, either ? 1u : 0u) << "#" << number;
            if (times != 1 || m.roles.at(number) != Role::Listed) continue;
            // Drawn in the model, it is drawn where either copy keeps it.
            const bool kept = !leftOut[0].count(number) || !leftOut[1].count(number);
            const bool drawn = RepresentationOf(originals.at(id)) != "$";
            EXPECT_EQ(RepresentationOf(found->second[0]) != "$", drawn && kept) << found->second[0];
        }
        // A set or a relationship naming one may be written under a GlobalId
        // of its own: the later copy's set with other values, beside the first
        // copy's that kept objects still have.
        for (const auto& [id, written] : statements)
            EXPECT_TRUE(known.count(id) || written[0].find("=IFCPROPERTYSET(") != std::string::npos ||
                        written[0].find("=IFCELEMENTQUANTITY(") != std::string::npos ||
                        written[0].find("=IFCREL") != std::string::npos)
                << "a new GlobalId: " << written[0];
        // Each object written has the sets the model gives it, one of each
        // name, as the copy whose object is written holds them: the second
        // copy's where the first does not write the object, or writes it
        // only as a whole of kept parts and the second keeps it; the first
        // copy's otherwise.
        const auto expected = SetsByObject(m.data);
        const auto setsWritten = SetsByObject(text);
        for (const auto& [number, id] : ids) {
            auto given = expected.find(id);
            if (given == expected.end() || !statements.count(id)) continue;
            std::set<std::string> names;
            for (const auto& [name, labels] : given->second) names.insert(name);
            std::multiset<std::string> mergedNames;
            const bool laterWritten =
                !written[0].count(number) || (leftOut[0].count(number) && !leftOut[1].count(number));
            auto found = setsWritten.find(id);
            if (found != setsWritten.end())
                for (const auto& [name, labels] : found->second) {
                    mergedNames.insert(name);
                    EXPECT_EQ(labels.find(laterWritten ? "'v'" : "'w'"), std::string::npos)
                        << "#" << number << "'s " << name << " holds the values of the copy not written: " << labels;
                }
            EXPECT_EQ(mergedNames, std::multiset<std::string>(names.begin(), names.end())) << "#" << number;
        }
        const validity::Report report = validity::CheckStepText(text);
        EXPECT_EQ(report.Count(validity::kOneSetPerName), 0u) << report.Describe();
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace

namespace {

using namespace ifc4x1test;
using IFC::IfcEntity;

// A kept and a left-out wall; the left-out wall's property set is also
// classified, so the sweep's cascade takes the set while a live
// classification still names it. Padded to the size at which the sweep
// tells its progress every second instance.
std::string CancelledModel() {
    std::string data =
        "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
        "#2=IFCUNITASSIGNMENT((#1));\n"
        "#3=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n"
        "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#4,$);\n"
        "#6=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,(#5),#2);\n"
        "#7=IFCLOCALPLACEMENT($,#4);\n"
        "#8=IFCWALL('0000000000000000000002',$,'Kept',$,$,#7,$,$,$);\n"
        "#9=IFCWALL('0000000000000000000003',$,'Gone',$,$,#7,$,$,$);\n"
        "#10=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n"
        "#11=IFCPROPERTYSET('0000000000000000000004',$,'Pset',$,(#10));\n"
        "#12=IFCRELDEFINESBYPROPERTIES('0000000000000000000005',$,$,$,(#9),#11);\n"
        "#13=IFCCLASSIFICATIONREFERENCE($,'X',$,$,$,$);\n"
        "#14=IFCRELASSOCIATESCLASSIFICATION('0000000000000000000006',$,$,$,(#11),#13);\n"
        "#15=IFCRELAGGREGATES('0000000000000000000007',$,$,$,#6,(#8,#9));\n";
    for (int i = 16; i < 70; ++i) data += "#" + std::to_string(i) + "=IFCCARTESIANPOINT((" + std::to_string(i) + ".,0.,0.));\n";
    return data;
}

// The instance whose deletion the progress callback waits for before it
// answers "cancel" in the sweep.
IfcEntity* cancelOnceGone = nullptr;

bool CancelInTheSweep(int, int, const std::wstring* text, bool, int) {
    return !(text && *text == L"2/3" && cancelOnceGone && cancelOnceGone->marker == IFC::MarkerDeleted);
}

class DeletionRuns : public SchemaModelTest {};

// What a deletion collects is its own: one cancelled in its sweep, after
// its cascade took a property set that a classification still names,
// leaves nothing the next deletion, of another model, acts on. That model
// comes out as a deletion in a fresh process leaves it, and the cancelled
// model, kept or freed as the plugin frees a cancelled run's models, is not
// touched or read.
TEST_F(DeletionRuns, ACancelledDeletionLeavesNothingForTheNext) {
    if (!StepParser::FindSchema(L"IFC4")) GTEST_SKIP() << "the toolkit has no IFC4 classes";
    const std::string data = CancelledModel();
    auto markersOf = [](IfcModel& model) {
        std::map<uint32_t, int32_t> markers;
        for (const auto& [number, x] : model.container->idMap) markers[number] = x->marker;
        return markers;
    };
    auto lists = [] { return std::pair<ObjectList, ObjectList>{{{9, 6}}, {{8, 6}}}; };

    auto fresh = Load(data, "IFC4");
    ASSERT_TRUE(fresh->IsParsed());
    fresh->container->ResetAllMarkers();
    auto [freshDelete, freshKeep] = lists();
    ASSERT_TRUE(fresh->DeleteObjects(freshDelete, freshKeep, false, false, 1));
    const std::map<uint32_t, int32_t> expected = markersOf(*fresh);
    ASSERT_EQ(expected.at(11), IFC::MarkerDeleted);  // the set goes with its wall
    ASSERT_EQ(expected.at(14), IFC::MarkerDeleted);  // and the classification of nothing else

    for (bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "the cancelled model freed" : "the cancelled model kept");
        auto cancelled = Load(data, "IFC4");
        ASSERT_TRUE(cancelled->IsParsed());
        cancelled->container->ResetAllMarkers();
        cancelled->progressCallback = CancelInTheSweep;
        cancelOnceGone = Entity(*cancelled, 12);
        activeLocalisation = &localisationTexts;
        boxes.defaultQuestionAnswer = platform::BoxAnswer::Yes;
        auto [toDelete, toKeep] = lists();
        EXPECT_FALSE(cancelled->DeleteObjects(toDelete, toKeep, false, false, 1));
        cancelOnceGone = nullptr;
        boxes.defaultQuestionAnswer = platform::BoxAnswer::No;
        activeLocalisation = nullptr;
        quietLevel = 0;  // the next merge of the process starts afresh
        ASSERT_EQ(Entity(*cancelled, 11)->marker, IFC::MarkerDeleted);  // taken before the cancel
        ASSERT_NE(Entity(*cancelled, 14)->marker, IFC::MarkerDeleted);
        const std::map<uint32_t, int32_t> left = markersOf(*cancelled);
        if (freed) cancelled.reset();

        auto next = Load(data, "IFC4");
        ASSERT_TRUE(next->IsParsed());
        next->container->ResetAllMarkers();
        auto [nextDelete, nextKeep] = lists();
        ASSERT_TRUE(next->DeleteObjects(nextDelete, nextKeep, false, false, 1));
        EXPECT_EQ(markersOf(*next), expected);
        if (cancelled) {
            EXPECT_EQ(markersOf(*cancelled), left);
        }
    }
}

}  // namespace
